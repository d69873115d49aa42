#pragma once
// Who may read a file, for warnings about secrets kept in one.

namespace kestrune {

// Whether users outside the file's owner and group may read it (the others' read bit). Always
// false on Windows, whose rights are access lists: the installer sets those of the Infos folder.
bool IsReadableByOthers(const char* path);

}  // namespace kestrune
