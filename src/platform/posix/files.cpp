/*
 * Carries out the POSIX side of the path and file helpers declared in platform.h: it classifies
 * paths with stat, reads plain files, checks the others' read bit, creates folders and finds the
 * executable's path. Both readers, ReadOnlyFile and ReadFileBytes, open through OpenPlainFile, so
 * folders, pipes and devices are refused before any byte is read. CreateDirectoryPath makes the
 * path absolute against the working folder and hands it to folder_walk::CreateMissingFolders,
 * together with the three callbacks defined here: the separator test, the probe and mkdir.
 */
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_bytes.h"
#include "platform/file_rights.h"
#include "platform/folder_walk.h"
#include "platform/platform.h"
#include "support/bounded_text.h"

namespace kestrune {
namespace {

// Opens a plain file for reading; never blocks on a pipe or device. -1 on failure.
int OpenPlainFile(const char* path, struct stat& info) {
  // O_NONBLOCK keeps open from waiting on a FIFO that has no writer; reads of a regular file are
  // not affected by it.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  // The check runs on the open descriptor rather than on the path, so the file checked is the one
  // that will be read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool IsSlash(char c) {
  return c == '/';
}

folder_walk::Probe ProbePath(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, so a link to a folder probes as Folder.
  if (::stat(path.c_str(), &info) != 0) {
    return folder_walk::Probe::Missing;
  }
  return S_ISDIR(info.st_mode) ? folder_walk::Probe::Folder : folder_walk::Probe::Other;
}

bool MakeFolder(const std::string& path) {
  // EEXIST counts as success, so a folder made by another process between the probe and this call
  // does not stop the walk; the umask reduces mode 0777.
  return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

}  // namespace

bool IsAbsolutePath(const char* path) {
  return path != nullptr && path[0] == '/';
}

PathKind GetPathKind(const char* path) {
  struct stat info;
  // A stat failure of any kind, including a denied permission, reads as kPathMissing.
  if (path == nullptr || path[0] == '\0' || ::stat(path, &info) != 0) {
    return kPathMissing;
  }
  if (!S_ISDIR(info.st_mode)) {
    return kPathFile;
  }
  struct stat root;
  // The root is recognised by device and inode rather than by spelling, so "//", "/." or a link to
  // "/" also give kPathDriveRoot.
  if (::stat("/", &root) == 0 && root.st_dev == info.st_dev && root.st_ino == info.st_ino) {
    return kPathDriveRoot;
  }
  return kPathDirectory;
}

std::int64_t GetPlainFileSize(const char* path) {
  struct stat info;
  // Anything that is not a folder, a FIFO or a device included, reports its st_size.
  if (path == nullptr || ::stat(path, &info) != 0 || S_ISDIR(info.st_mode)) {
    return -1;
  }
  return static_cast<std::int64_t>(info.st_size);
}

bool IsReadableByOthers(const char* path) {
  struct stat info;
  // A path that cannot be stat'ed reads as not readable by others.
  return path != nullptr && ::stat(path, &info) == 0 && (info.st_mode & S_IROTH) != 0;
}

ReadOnlyFile::ReadOnlyFile(const char* path) {
  struct stat info;
  const int fd = OpenPlainFile(path, info);
  if (fd >= 0) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_file = fd;
  }
}

ReadOnlyFile::~ReadOnlyFile() {
  if (m_file != -1) {
    ::close(static_cast<int>(m_file));
  }
}

std::size_t ReadOnlyFile::Read(std::uint8_t* bytes, std::size_t room) {
  std::size_t done = 0;
  // read may return fewer bytes than asked, so the loop repeats until `room` is full; EINTR is
  // retried, and end of file or an error stops it with what was gathered so far.
  while (m_file != -1 && done < room) {
    const ssize_t got = ::read(static_cast<int>(m_file), bytes + done, room - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// Uses the same loop as ReadOnlyFile::Read on a descriptor of its own, closed before returning; a
// 10-byte file with room 4 gives 4.
std::size_t ReadFileBytes(const char* path, char* bytes, std::size_t room) {
  struct stat info;
  const int fd = OpenPlainFile(path, info);
  std::size_t done = 0;
  if (fd >= 0) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    while (done < room) {
      const ssize_t n = ::read(fd, bytes + done, room - done);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        break;  // end of file, or an error after what was read so far
      }
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  return done;
}

std::int32_t CreateDirectoryPath(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    return kFolderFailed;
  }
  std::string full;
  // A relative path is joined to the working folder: "a/b" inside /home/x becomes "/home/x/a/b".
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
      return kFolderFailed;
    }
    full = cwd;
    full += '/';
  }
  full += path;
  // The check covers the joined path, so nothing is created for a path that would not fit
  // kMaxPath.
  if (full.size() >= static_cast<std::size_t>(kMaxPath)) {
    return kFolderFailed;
  }
  // A path made only of slashes, such as "///", names the root.
  if (full.find_first_not_of('/') == std::string::npos) {
    return kFolderPresent;  // the root
  }
  // Only one trailing slash is dropped: "/tmp/a/" is walked as "/tmp/a".
  if (full.back() == '/') {
    full.pop_back();
  }
  static const folder_walk::FileSystem kPosix{IsSlash, ProbePath, MakeFolder};
  // The walk starts at index 1, behind the leading slash, because the root itself always exists.
  return folder_walk::CreateMissingFolders(full, 1, kPosix);
}

std::int32_t GetModulePath(char* buffer, std::int32_t capacity) {
  if (capacity < 1) {
    return 0;
  }
  // /proc/self/exe is the Linux link to the running program. readlink writes no terminator and may
  // fill all `capacity` bytes, so a result that long may have been cut.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, static_cast<std::size_t>(capacity));
  if (n <= 0 || n >= capacity) {
    buffer[0] = '\0';  // failed, or cut: a cut path names something else
    return 0;
  }
  // This fits, because n < capacity here.
  buffer[n] = '\0';
  return static_cast<std::int32_t>(n);
}

}  // namespace kestrune
