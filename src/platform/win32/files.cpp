/*
 * Carries out the Win32 side of the path and file helpers, on ANSI paths. A drive letter is
 * checked against GetLogicalDrives before the file system is asked anything, and kinds come from
 * the file attributes. The readers open with FILE_SHARE_READ alone, and they reject handles that
 * are not disk files. CreateDirectoryPath resolves the full path with GetFullPathNameA, skips the
 * drive root or the \\server\share prefix, and walks the rest through folder_walk with the
 * callbacks defined here. IsReadableByOthers always answers false.
 */
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "platform/file_bytes.h"
#include "platform/file_rights.h"
#include "platform/folder_walk.h"
#include "platform/platform.h"
#include "support/bounded_text.h"

namespace kestrune {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// A path that starts with a letter and ':' names a drive; the drive must exist.
bool NamesDrive(const char* path) {
  // Only the colon is tested here; it is DrivePresent that rejects a first character that is not a
  // letter.
  return path[0] != '\0' && path[1] == ':';
}

bool DrivePresent(char letter) {
  if (letter >= 'a' && letter <= 'z') {
    letter = static_cast<char>(letter - 'a' + 'A');
  }
  // GetLogicalDrives returns a bit mask with bit 0 for A: 'c' becomes 'C', and bit 2 is tested.
  return letter >= 'A' && letter <= 'Z' && (GetLogicalDrives() >> (letter - 'A') & 1u) != 0;
}

// The absolute form of the path, or an empty text when it does not fit the path limit.
std::string FullPath(const char* path) {
  char buffer[kMaxPath];
  const DWORD n = GetFullPathNameA(path, kMaxPath, buffer, nullptr);
  // A result of kMaxPath or more is the size the buffer would need, so the full path did not fit;
  // on success n is the length without the terminator.
  if (n == 0 || n >= static_cast<DWORD>(kMaxPath)) {
    return {};
  }
  return std::string(buffer, n);
}

folder_walk::Probe ProbePath(const std::string& path) {
  // Any failure, a denied access included, probes as Missing.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return folder_walk::Probe::Missing;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? folder_walk::Probe::Folder
                                                 : folder_walk::Probe::Other;
}

bool MakeFolder(const std::string& path) {
  // A folder that already exists, made earlier or by another process, counts as made.
  return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

bool IsAbsolutePath(const char* path) {
  if (path == nullptr) return false;
  const auto slash = [](char c) { return c == '\\' || c == '/'; };
  const bool drive =
      std::isalpha(static_cast<unsigned char>(path[0])) != 0 && path[1] == ':' && slash(path[2]);
  // Two leading separators of either kind mark a share path, "\\server\share" or "//server/share".
  return drive || (slash(path[0]) && slash(path[1]));
}

PathKind GetPathKind(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    return kPathMissing;
  }
  if (NamesDrive(path)) {
    if (!DrivePresent(path[0])) {
      return kPathMissing;
    }
    // "C:\" or "C:/" and nothing more is a root, and is known without asking the file system.
    if (IsSeparator(path[2]) && path[3] == '\0') {
      return kPathDriveRoot;
    }
    if (path[2] == '\0') {
      // "C:" is the drive's current folder, which may be its root.
      const std::string full = FullPath(path);
      // A drive root resolves to "C:\", which has three characters; anything longer is a folder
      // below the root.
      return full.size() == 3 ? kPathDriveRoot : kPathDirectory;
    }
  }
  // Every other path, including "C:x" and drive paths that go on past the root, is left to
  // GetFileAttributesA.
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return kPathMissing;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kPathDirectory : kPathFile;
}

std::int64_t GetPlainFileSize(const char* path) {
  // Asked by name, without the wildcards a directory search would honour.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path == nullptr || !GetFileAttributesExA(path, GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return -1;
  }
  // The two 32-bit halves are joined: a high part of 1 and a low part of 0 give 4294967296 bytes.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 |
                                   data.nFileSizeLow);
}

bool IsReadableByOthers(const char*) {
  return false;
}

ReadOnlyFile::ReadOnlyFile(const char* path) {
  // Granting only FILE_SHARE_READ makes any other open for writing fail while this handle lives.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return;
  }
  // This rejects pipes, consoles and character devices; a folder already fails CreateFileA, which
  // opens one only with FILE_FLAG_BACKUP_SEMANTICS.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return;
  }
  m_file = reinterpret_cast<std::intptr_t>(file);
}

ReadOnlyFile::~ReadOnlyFile() {
  if (m_file != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(m_file));
  }
}

std::size_t ReadOnlyFile::Read(std::uint8_t* bytes, std::size_t room) {
  std::size_t done = 0;
  while (m_file != -1 && done < room) {
    // ReadFile takes a DWORD count, so each call asks for at most 1 GiB and larger rooms take
    // several rounds.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(room - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(m_file), bytes + done, chunk, &got, nullptr) ||
        got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

// Reads with a single ReadFile call, not with the loop that ReadOnlyFile::Read uses.
std::size_t ReadFileBytes(const char* path, char* bytes, std::size_t room) {
  DWORD done = 0;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    // A failed read that delivered bytes still counts with what it delivered.
    ReadFile(file, bytes, static_cast<DWORD>(room), &done, nullptr);
    CloseHandle(file);
  }
  return done;
}

std::int32_t CreateDirectoryPath(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    return kFolderFailed;
  }
  // A path on a drive that is not present fails at once, before GetFullPathNameA resolves it.
  if (NamesDrive(path) && !DrivePresent(path[0])) {
    return kFolderFailed;
  }
  std::string full = FullPath(path);
  if (full.empty()) {
    return kFolderFailed;
  }
  const std::size_t length = full.size();
  // A full path that is only a drive root, such as "C:\", exists already.
  if (length >= 3 && full[length - 2] == ':' && IsSeparator(full[length - 1])) {
    return kFolderPresent;
  }
  if (IsSeparator(full.back())) {
    full.pop_back();
  }
  std::size_t start = 0;
  // Example: for "\\srv\data\a\b", server is 5 and share is 10, so start is 11 and the walk begins
  // at "a".
  if (full.size() >= 2 && full[0] == '\\' && full[1] == '\\') {
    // \\server\share\...: the server and the share are never created.
    const std::size_t server = full.find_first_of("\\/", 2);
    if (server == std::string::npos) {
      // "\\srv" with nothing behind it leaves nothing to create.
      return kFolderPresent;
    }
    const std::size_t share = full.find_first_of("\\/", server + 1);
    // For "\\srv\data" alone, start equals the length and no folder is walked.
    start = share == std::string::npos ? full.size() : share + 1;
  } else if (full.size() >= 2 && full[1] == ':') {
    start = 3;  // behind "C:\"
  }
  static const folder_walk::FileSystem kWin32{IsSeparator, ProbePath, MakeFolder};
  return folder_walk::CreateMissingFolders(full, start, kWin32);
}

std::int32_t GetModulePath(char* buffer, std::int32_t capacity) {
  if (capacity < 1) {
    return 0;
  }
  // With a null module the call names the running executable. A buffer that is too small gets a
  // cut path and a return value of `capacity`, so n >= capacity counts as cut.
  const DWORD n = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(capacity));
  if (n == 0 || n >= static_cast<DWORD>(capacity)) {
    buffer[0] = '\0';  // failed, or cut: a cut path names something else
    return 0;
  }
  buffer[n] = '\0';
  return static_cast<std::int32_t>(n);
}

}  // namespace kestrune
