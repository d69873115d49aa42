#include "platform/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/clock.h"

namespace kestrune {
namespace {

std::string Failure(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Retries a call that a signal interrupted.
template <typename Call>
auto Retrying(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

constexpr std::uint32_t kLockPollMs = 5;

// A new file is read and written by its owner and its folder's group, nobody else, whatever the
// umask: the stations of a line, and the operators of a bench, write it under accounts of their
// own. A user outside the folder's group leaves the file in the user's group, which is all it can.
void ShareWithFolderGroup(int fd, const std::string& path) {
  ::fchmod(fd, 0660);
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  struct stat info;
  if (::stat(folder.c_str(), &info) == 0) {
    [[maybe_unused]] const int changed = ::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
  }
}

// Opens the file as `opening` says; -1 with errno on failure.
int OpenFile(const std::string& path, LockedFile::Opening opening) {
  for (;;) {
    int fd = -1;
    if (opening != LockedFile::Opening::NewOnly) {
      fd = Retrying([&] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); });
      if (fd >= 0 || errno != ENOENT || opening == LockedFile::Opening::ExistingOnly) return fd;
    }
    fd =
        Retrying([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660); });
    if (fd >= 0) {
      ShareWithFolderGroup(fd, path);
      return fd;
    }
    if (errno != EEXIST || opening == LockedFile::Opening::NewOnly) return -1;
    // Another process created it just now: open that one.
  }
}

}  // namespace

LockedFile::LockedFile(const std::string& path, Access access, std::uint32_t waitMs,
                       Opening opening) {
  const int fd = OpenFile(path, opening);
  if (fd < 0) {
    m_error = Failure("cannot open", path);
    return;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    m_error = "not a plain file: " + path;
    ::close(fd);
    return;
  }
  // Polled rather than blocking, so that a lock held on a hung share ends in an error.
  const int operation = (access == Access::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  Clock& clock = SystemClock();
  const std::uint32_t start = clock.TickCount();
  while (::flock(fd, operation) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || clock.TickCount() - start >= waitMs) {
      m_heldElsewhere = errno == EWOULDBLOCK;
      m_error = Failure("cannot lock", path);
      ::close(fd);
      return;
    }
    clock.Sleep(kLockPollMs);
  }
  m_handle = fd;
}

LockedFile::~LockedFile() {
  if (IsOpen()) ::close(static_cast<int>(m_handle));  // closing releases the lock
}

bool LockedFile::ReadAll(std::string& content, std::size_t limit) {
  const int fd = static_cast<int>(m_handle);
  content.clear();
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = Retrying([&] { return ::read(fd, buffer, sizeof buffer); });
    if (n < 0) return false;
    if (n == 0) return true;
    if (content.size() + static_cast<std::size_t>(n) > limit) return false;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

bool LockedFile::ReadLast(std::string& tail, std::size_t count) {
  const int fd = static_cast<int>(m_handle);
  tail.clear();
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) return false;
  const off_t start = end > static_cast<off_t>(count) ? end - static_cast<off_t>(count) : 0;
  tail.resize(static_cast<std::size_t>(end - start));
  std::size_t done = 0;
  while (done < tail.size()) {
    const ssize_t n = Retrying([&] {
      return ::pread(fd, tail.data() + done, tail.size() - done, start + static_cast<off_t>(done));
    });
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool LockedFile::Append(std::string_view text) {
  const int fd = static_cast<int>(m_handle);
  if (::lseek(fd, 0, SEEK_END) < 0) return false;
  while (!text.empty()) {
    const ssize_t n = Retrying([&] { return ::write(fd, text.data(), text.size()); });
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return ::fsync(fd) == 0;
}

bool LockedFile::Truncate() {
  const int fd = static_cast<int>(m_handle);
  return ::ftruncate(fd, 0) == 0;
}

}  // namespace kestrune
