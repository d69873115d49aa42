// Kestrune.exe: the dialog program.

#include <windows.h>

#include "win32/programmer_app.h"

namespace {

// Libraries load from the system folder only: a DLL put beside a portable copy of the program, or
// in the working folder, is never taken for a system one. Looked up at run time, since Windows 7
// has the call only with an update; without it the libraries loaded by name stay unloaded.
void LoadLibrariesFromSystemFolderOnly() {
  using SetDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const auto setDirectories = reinterpret_cast<SetDirectoriesFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32"), "SetDefaultDllDirectories")));
  if (setDirectories != nullptr) setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  LoadLibrariesFromSystemFolderOnly();
  kestrune::win32::ProgrammerApp().InitInstance();
  return 0;
}
