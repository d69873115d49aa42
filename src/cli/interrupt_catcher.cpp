/*
 * Keeps Ctrl-C as a pending flag instead of ending the process. OnInterrupt sets g_interrupted and
 * raises the stop flag a catcher was given; Take clears the pending flag. Both globals are shared,
 * so a new catcher replaces the stop flag of the one before.
 */
#include "cli/interrupt_catcher.h"

#include <thread>

namespace kestrune::cli {

namespace {

// A signal handler may only store to lock-free atomics.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::atomic<int>*>::is_always_lock_free);

std::atomic<bool> g_interrupted{false};
std::atomic<std::atomic<int>*> g_stop{nullptr};

extern "C" void OnInterrupt(int) {
  g_interrupted = true;
  if (std::atomic<int>* stop = g_stop.load()) stop->store(1);
}

}  // namespace

InterruptCatcher::InterruptCatcher(std::atomic<int>* stop) {
  g_stop = stop;
  m_previous = SetInterruptHandler(OnInterrupt);
  // A Ctrl-C already pending, including one caught just after the handler was set, raises the stop
  // flag at once.
  if (stop != nullptr && g_interrupted.load()) stop->store(1);
}

InterruptCatcher::~InterruptCatcher() {
  // The previous handler goes back before g_stop is cleared, so this catcher's handler cannot
  // store into a flag after the catcher is gone.
  SetInterruptHandler(m_previous);
  g_stop = nullptr;
  g_interrupted = false;
}

bool InterruptCatcher::Take() {
  return g_interrupted.exchange(false);
}

void InterruptCatcher::Raise() {
  OnInterrupt(0);
}

bool InterruptCatcher::TakeWithin(std::chrono::milliseconds grace) {
  const auto end = std::chrono::steady_clock::now() + grace;
  while (!Take()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace kestrune::cli
