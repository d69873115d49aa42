/*
 * Carries out LockedFile on Win32. The file is opened with read, write and delete sharing, so
 * every station can open it and they exclude one another only through LockFileEx over the largest
 * range. The lock is tried without blocking every 5 ms until waitMs has passed, so a hung share
 * ends in an error. Reads and writes move the single handle's file pointer explicitly before use,
 * and the destructor unlocks the same range before closing.
 */
#include "platform/locked_file.h"

#include <windows.h>

#include "platform/clock.h"

namespace kestrune {
namespace {

std::string Failure(const char* what, const std::string& path) {
  // GetLastError must still hold the failing call's code, so Failure has to be called before any
  // other API call.
  return std::string(what) + " " + path + " (error " + std::to_string(GetLastError()) + ")";
}

HANDLE Handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

constexpr std::uint32_t kLockPollMs = 5;

// This maps Opening to a creation disposition for CreateFileA.
DWORD Disposition(LockedFile::Opening opening) {
  switch (opening) {
    case LockedFile::Opening::ExistingOnly:
      return OPEN_EXISTING;
    case LockedFile::Opening::NewOnly:
      return CREATE_NEW;
    case LockedFile::Opening::OpenOrCreate:
      break;
  }
  // OpenOrCreate, and any value outside the enum, open the file or create it.
  return OPEN_ALWAYS;
}

}  // namespace

LockedFile::LockedFile(const std::string& path, Access access, std::uint32_t waitMs,
                       Opening opening) {
  // All three share modes let other processes open the file at the same time; exclusion comes only
  // from the lock below, so every user of the file must go through LockedFile.
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  Disposition(opening), FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    m_error = Failure("cannot open", path);
    return;
  }
  // This turns away pipes and devices that CreateFileA can open.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    m_error = "not a plain file: " + path;
    CloseHandle(file);
    return;
  }
  // The whole file, however long it grows; polled so that a hung share ends in an error.
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY |
                      (access == Access::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : DWORD{0});
  Clock& clock = SystemClock();
  const std::uint32_t start = clock.TickCount();
  for (;;) {
    OVERLAPPED at{};
    // A zeroed OVERLAPPED means offset 0, and a length of MAXDWORD:MAXDWORD (2^64 - 1 bytes)
    // covers every byte the file can reach, so bytes appended later are under the lock as well.
    if (LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &at)) break;
    // Only ERROR_LOCK_VIOLATION means another holder has the lock; other errors stop at once. The
    // unsigned subtraction survives the tick count wrapping: a start of 0xFFFFFFF0 and a time of
    // 0x10 give 32 ms.
    if (GetLastError() != ERROR_LOCK_VIOLATION || clock.TickCount() - start >= waitMs) {
      m_heldElsewhere = GetLastError() == ERROR_LOCK_VIOLATION;
      m_error = Failure("cannot lock", path);
      CloseHandle(file);
      return;
    }
    // A wait of 1000 ms therefore makes about 200 tries.
    clock.Sleep(kLockPollMs);
  }
  m_handle = reinterpret_cast<std::intptr_t>(file);
}

LockedFile::~LockedFile() {
  if (!IsOpen()) return;
  OVERLAPPED at{};
  // This releases the same range that was locked: offset 0, with the length in two MAXDWORD
  // halves.
  UnlockFileEx(Handle(m_handle), 0, MAXDWORD, MAXDWORD, &at);
  CloseHandle(Handle(m_handle));
}

bool LockedFile::ReadAll(std::string& content, std::size_t limit) {
  content.clear();
  // Earlier reads and appends leave the shared pointer anywhere, so it goes back to the start
  // first.
  if (SetFilePointer(Handle(m_handle), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    return false;
  }
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(Handle(m_handle), buffer, sizeof buffer, &n, nullptr)) return false;
    if (n == 0) return true;
    // Once the limit would be passed, the call returns false, and `content` keeps what was read
    // before.
    if (content.size() + n > limit) return false;
    content.append(buffer, n);
  }
}

bool LockedFile::ReadLast(std::string& tail, std::size_t count) {
  tail.clear();
  LARGE_INTEGER end{};
  if (!GetFileSizeEx(Handle(m_handle), &end)) return false;
  LARGE_INTEGER start{};
  // Example: with a 100-byte file, a count of 30 starts at 70 and reads 30 bytes; a count of 200
  // starts at 0 and reads 100.
  start.QuadPart =
      end.QuadPart > static_cast<LONGLONG>(count) ? end.QuadPart - static_cast<LONGLONG>(count) : 0;
  if (!SetFilePointerEx(Handle(m_handle), start, nullptr, FILE_BEGIN)) return false;
  tail.resize(static_cast<std::size_t>(end.QuadPart - start.QuadPart));
  std::size_t done = 0;
  while (done < tail.size()) {
    DWORD n = 0;
    if (!ReadFile(Handle(m_handle), tail.data() + done, static_cast<DWORD>(tail.size() - done), &n,
                  nullptr) ||
        n == 0) {
      return false;
    }
    done += n;
  }
  return true;
}

bool LockedFile::Append(std::string_view text) {
  LARGE_INTEGER end{};
  // The pointer moves to the end first because reads may have left it anywhere; under an exclusive
  // lock no other holder can move the end meanwhile.
  if (!SetFilePointerEx(Handle(m_handle), end, nullptr, FILE_END)) return false;
  while (!text.empty()) {
    DWORD n = 0;
    if (!WriteFile(Handle(m_handle), text.data(), static_cast<DWORD>(text.size()), &n, nullptr) ||
        n == 0) {
      return false;
    }
    text.remove_prefix(n);
  }
  // true comes only once the written bytes have been flushed through to the disk.
  return FlushFileBuffers(Handle(m_handle)) != 0;
}

bool LockedFile::Truncate() {
  LARGE_INTEGER start{};
  // SetEndOfFile cuts the file at the pointer, which has just been set to 0, and leaves the
  // pointer there.
  return SetFilePointerEx(Handle(m_handle), start, nullptr, FILE_BEGIN) &&
         SetEndOfFile(Handle(m_handle));
}

}  // namespace kestrune
