// Parameter files (.prm) and the per-user last-used settings file: file dialogs, folder lookup
// and file access. Results: 0, -43, -192 or a positive system error code.
#pragma once

#include <cstdint>

#include "params/ParameterRecord.h"

// A last-used settings path that does not fit in 255 characters is refused with this code
// (the folder cannot be reached); it is never cut to name another place.
constexpr int32_t kSettingsPathTooLong = -43;

// The dialog's Load... and Save... commands on the current set: a file dialog owned by `owner`
// (the parameter dialog's window, an HWND), which stays disabled while it is open, then the
// path-taking forms. A cancelled dialog gives 0.
int32_t LoadParameterFile(void* owner);
int32_t SaveParameterFile(void* owner);
// Reads a parameter file into the current set; a refused file shows its warning and gives 0.
int32_t LoadParameterFileFromPath(const char* path);
// Writes the current set to a new file; the name field takes the path's file-name part, which
// starts at `fileNameOffset` (as the save dialog reports it).
int32_t SaveParameterFileToPath(const char* path, int32_t fileNameOffset);

// The last-used settings file, read into and written from a locked host block in native order.
int32_t ReadLastUsedSettings(ParameterBlock& block);
int32_t WriteLastUsedSettings(const ParameterBlock& block);
// Opens (creating when missing) the last-used settings file; `file` receives a Windows HANDLE.
int32_t OpenLastUsedFile(void** file);
// The settings folder as a ShortString path ending with a backslash, folders created when missing.
int32_t BuildSettingsFolder(uint8_t* path);
// The same below a given base folder.
int32_t BuildSettingsFolderFrom(const char* baseFolder, uint8_t* path);
// The per-user application data folder, or the Windows directory; returns the length, 0 for none.
// `buffer` holds at least 260 characters.
int32_t GetSettingsBaseFolder(char* buffer);
