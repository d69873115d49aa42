/*
 * Passes every event on to the front end's RunEvents while building a RunTimes record of the run.
 * PhaseStarted closes the open phase, stores its duration, and opens a new PhaseRecord; Progress
 * updates the newest record's byte count. The run clock starts at the first Status, Planned,
 * PhaseStarted, AwaitingDevice or Finished. Finished stores the total duration and the result.
 */
#include "job/run_timeline.h"

namespace kestrune {
namespace {

double SecondsSince(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

void RunTimeline::Started() {
  // Only the first call sets the start, so the run's duration counts from its earliest event.
  if (m_started) return;
  m_started = true;
  m_runStart = Clock::now();
}

void RunTimeline::EndPhase() {
  if (!m_phaseOpen) return;
  m_phaseOpen = false;
  m_record.phases.back().seconds = SecondsSince(m_phaseStart);
}

void RunTimeline::Status(const std::string& text) {
  Started();
  m_shown.Status(text);
}

void RunTimeline::Planned(const RunPlan& plan) {
  Started();
  m_shown.Planned(plan);
}

void RunTimeline::PhaseStarted(RunPhase phase, std::uint32_t totalBytes) {
  Started();
  EndPhase();
  m_phaseStart = Clock::now();
  m_phaseOpen = true;
  m_record.phases.push_back({phase, totalBytes, 0, 0});
  m_shown.PhaseStarted(phase, totalBytes);
}

void RunTimeline::Progress(std::uint32_t bytesDone) {
  // Progress that comes before any phase has no record to land in and is only passed on.
  if (!m_record.phases.empty()) m_record.phases.back().bytesDone = bytesDone;
  m_shown.Progress(bytesDone);
}

void RunTimeline::Failed(const std::string& text) {
  EndPhase();
  m_shown.Failed(text);
}

void RunTimeline::Aborted() {
  EndPhase();
  m_shown.Aborted();
}

void RunTimeline::Succeeded() {
  EndPhase();
  m_shown.Succeeded();
}

void RunTimeline::Warning(const std::string& text) {
  m_shown.Warning(text);
}

void RunTimeline::AwaitingDevice() {
  Started();
  m_shown.AwaitingDevice();
}

JobDevice RunTimeline::CurrentDevice() {
  return m_shown.CurrentDevice();
}

void RunTimeline::Finished(const RunResult& result) {
  Started();
  EndPhase();
  m_record.seconds = SecondsSince(m_runStart);
  m_record.result = result;
  m_shown.Finished(result);
}

}  // namespace kestrune
