/*
 * Moves one fixed-size record at a time between a file and either the current set or a caller's
 * block. The two dialog commands only obtain a path, then hand it to the path-taking functions,
 * which work on the current set. The last-used pair works on a block instead, and both reach their
 * file through OpenLastUsedFile, which finds the base folder, builds the folders below it and
 * opens the file. Each transfer closes its file before it returns, so no handle outlives a call.
 */
#include "params_win/ParameterFiles.h"

#include <windows.h>
// After windows.h, which they need.
#include <commdlg.h>
#include <shlobj.h>

#include <cstddef>
#include <cstring>

#include "host/PluginServices.h"
#include "params/FileRecord.h"

namespace {

// The open and save dialogs use the structure without the Windows 2000 extension fields: up to
// and including lpTemplateName, 76 bytes in 32 bits and 136 in 64.
constexpr DWORD kOpenFileNameSize =
    DWORD(offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(OPENFILENAMEA::lpTemplateName));
static_assert(kOpenFileNameSize == (sizeof(void*) == 4 ? 76 : 136), "OPENFILENAMEA up to 2000");
constexpr DWORD kFileFlags = FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL;

// The system's last error; `fallback` when the system reports none, so a failure never reads 0.
int32_t LastErrorOr(int32_t fallback) {
  // Must run right after the failed call: a later system call, such as the callers' CloseHandle,
  // could replace the code.
  const DWORD error = GetLastError();
  return error != 0 ? int32_t(error) : fallback;
}

// Reads up to one record from the file's current position; missing bytes stay zero.
int32_t ReadRecordBytes(HANDLE file, uint8_t* bytes, DWORD* count) {
  std::memset(bytes, 0, kFileRecordSize);
  *count = 0;
  while (*count < DWORD(kFileRecordSize)) {
    // ReadFile may deliver less than asked, so the loop goes on until the record is full or the
    // file ends. Reaching the end early is no error here; the caller passes the count to
    // UnpackFileRecord.
    DWORD got = 0;
    if (!ReadFile(file, bytes + *count, DWORD(kFileRecordSize) - *count, &got, nullptr)) {
      return LastErrorOr(ERROR_READ_FAULT);
    }
    if (got == 0) break;
    *count += got;
  }
  return 0;
}

int32_t WriteRecordBytes(HANDLE file, const uint8_t* bytes) {
  DWORD written = 0;
  if (!WriteFile(file, bytes, DWORD(kFileRecordSize), &written, nullptr)) {
    return LastErrorOr(ERROR_WRITE_FAULT);
  }
  // A write that succeeds but stores fewer bytes is a failure too.
  return written == DWORD(kFileRecordSize) ? 0 : LastErrorOr(ERROR_WRITE_FAULT);
}

// Creates a folder with default security; an existing folder is fine.
void CreateFolder(const uint8_t* path) {
  char folder[256];
  ShortStringToCString(path, folder);
  SECURITY_ATTRIBUTES security = {};
  security.nLength = sizeof security;
  security.lpSecurityDescriptor = nullptr;
  security.bInheritHandle = FALSE;
  // The result is ignored because an existing folder also makes the call fail. A folder that is
  // really missing shows up later, when the file in it cannot be opened.
  CreateDirectoryA(folder, &security);
}

bool AppendPathText(const char* text, uint8_t* path) {
  ShortString part;
  CStringToShortString(text, part);
  return AppendPathPart(part, path);
}

}  // namespace

namespace {

// The file dialog's record for a .prm file, owned by `owner`, its name into fileName.
OPENFILENAMEA ParameterFileDialog(void* owner, const char* filter, DWORD flags,
                                  char (&fileName)[256]) {
  OPENFILENAMEA dialog = {};
  dialog.lStructSize = kOpenFileNameSize;
  dialog.hwndOwner = static_cast<HWND>(owner);
  dialog.lpstrFilter = filter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = fileName;
  // The array reference keeps the size at 256 here; a plain pointer would give the size of a
  // pointer.
  dialog.nMaxFile = sizeof fileName;
  dialog.Flags = flags;
  dialog.lpstrDefExt = "prm";
  return dialog;
}

}  // namespace

int32_t LoadParameterFile(void* owner) {
  char fileName[256] = {};
  // The filter is a list of label and pattern pairs closed by an empty string: the last written
  // null ends the pattern, the literal's own null ends the list.
  OPENFILENAMEA dialog = ParameterFileDialog(owner, "Parameters (*.prm)\0*.prm\0Any (*.*)\0*.*\0",
                                             OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, fileName);
  if (!GetOpenFileNameA(&dialog)) return 0;
  return LoadParameterFileFromPath(fileName);
}

int32_t SaveParameterFile(void* owner) {
  char fileName[256] = {};
  OPENFILENAMEA dialog =
      ParameterFileDialog(owner, "Parameters (*.prm)\0*.prm\0",
                          OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, fileName);
  if (!GetSaveFileNameA(&dialog)) return 0;
  return SaveParameterFileToPath(fileName, dialog.nFileOffset);
}

int32_t LoadParameterFileFromPath(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, kFileFlags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastErrorOr(fnfErr);

  uint8_t bytes[kFileRecordSize];
  DWORD count = 0;
  int32_t result = ReadRecordBytes(file, bytes, &count);
  CloseHandle(file);
  if (result != 0) return result;

  // Unpacked into a local first, so a read error or a refused record leaves the current set as it
  // was.
  ParameterBlock record;
  const int32_t check = UnpackFileRecord(bytes, count, record);
  if (check != kRecordAccepted) {
    // The refusal code doubles as the number of the warning to show.
    ShowWarningMessage(int16_t(check));
    return 0;
  }
  CopyParameterSetSwapped(record.set, CurrentParameterSet());
  return 0;
}

int32_t SaveParameterFileToPath(const char* path, int32_t fileNameOffset) {
  // CREATE_ALWAYS empties an existing file, so nothing of a longer old one remains behind the new
  // record.
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, CREATE_ALWAYS, kFileFlags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastErrorOr(fnfErr);

  ShortString name;
  FileNamePart(path, fileNameOffset, name);
  uint8_t bytes[kFileRecordSize];
  PackParameterFileRecord(CurrentParameterSet(), name, bytes);
  const int32_t result = WriteRecordBytes(file, bytes);
  CloseHandle(file);
  return result;
}

int32_t GetSettingsBaseFolder(char* buffer) {
  buffer[0] = 0;
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    IMalloc* allocator = nullptr;
    if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator != nullptr) {
      LPITEMIDLIST items = nullptr;
      bool found = false;
      if (SUCCEEDED(
              SHGetSpecialFolderLocation(static_cast<HWND>(HostWindow()), CSIDL_APPDATA, &items)) &&
          items != nullptr) {
        found = SHGetPathFromIDListA(items, buffer) && buffer[0] != 0;
        // The shell allocated the item list, so it goes back through the shell's allocator, before
        // that is released.
        allocator->Free(items);
      }
      allocator->Release();
      if (found) return int32_t(std::strlen(buffer));
    }
  }
  // A failed lookup above may have left text in the buffer.
  buffer[0] = 0;
  const UINT length = GetWindowsDirectoryA(buffer, MAX_PATH);
  // A length of MAX_PATH or more is the size the folder would need: none was written.
  if (length >= MAX_PATH) {
    buffer[0] = 0;
    return 0;
  }
  return int32_t(length);
}

// On success the path ends with a backslash, ready for a file name. A base of "C:\Data" (7) grows
// to 8 with the separator, 15 with the first folder, 26 with the second and 27 with the closing
// backslash. After a failure the path may hold only a part and must not be used.
int32_t BuildSettingsFolderFrom(const char* baseFolder, uint8_t* path) {
  path[0] = 0;
  const size_t baseLength = std::strlen(baseFolder);
  if (baseLength == 0) return fnfErr;
  if (baseLength > 255) return kSettingsPathTooLong;
  CStringToShortString(baseFolder, path);
  // Characters start at index 1, so path[path[0]] is the last one; the base is known not to be
  // empty. A root such as "C:\" gets no second backslash.
  if (path[path[0]] != '\\' && !AppendPathText("\\", path)) return kSettingsPathTooLong;
  if (!AppendPathText("orvanta", path)) return kSettingsPathTooLong;
  const uint8_t vendorLength = path[0];
  if (!AppendPathText("\\PS Filters", path)) return kSettingsPathTooLong;
  const uint8_t filtersLength = path[0];
  if (!AppendPathText("\\", path)) return kSettingsPathTooLong;
  // The folders are created only once the whole path is known to fit.
  ShortString folder;
  CopyShortString(path, folder);
  // Shortening the length byte cuts the copy back to the outer folder, 15 in the example, then 26
  // for the inner one. The outer must come first, since CreateDirectoryA makes a single level.
  folder[0] = vendorLength;
  CreateFolder(folder);
  folder[0] = filtersLength;
  CreateFolder(folder);
  return 0;
}

int32_t BuildSettingsFolder(uint8_t* path) {
  char base[MAX_PATH + 1];
  if (GetSettingsBaseFolder(base) == 0) {
    path[0] = 0;
    return fnfErr;
  }
  return BuildSettingsFolderFrom(base, path);
}

int32_t OpenLastUsedFile(void** file) {
  *file = INVALID_HANDLE_VALUE;
  ShortString path;
  int32_t result = BuildSettingsFolder(path);
  if (result != 0) return result;

  char name[31];
  // The file's name is a string resource of this module, cut by LoadStringA to 30 characters and a
  // null.
  if (LoadStringA(static_cast<HINSTANCE>(ModuleInstance()), UINT(kPluginNameString), name,
                  sizeof name) <= 0 ||
      name[0] == 0) {
    return resNotFound;
  }
  if (!AppendPathText(name, path)) return kSettingsPathTooLong;

  char fullPath[256];
  ShortStringToCString(path, fullPath);
  // Share mode 0 keeps the file exclusive while it is open, so a second open meanwhile fails.
  // OPEN_ALWAYS makes a missing file, which then reads as 0 bytes.
  HANDLE handle = CreateFileA(fullPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              kFileFlags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastErrorOr(fnfErr);
  *file = handle;
  return 0;
}

int32_t ReadLastUsedSettings(ParameterBlock& block) {
  void* file = nullptr;
  int32_t result = OpenLastUsedFile(&file);
  if (result != 0) return result;

  uint8_t bytes[kFileRecordSize];
  DWORD count = 0;
  result = ReadRecordBytes(static_cast<HANDLE>(file), bytes, &count);
  CloseHandle(static_cast<HANDLE>(file));
  if (result != 0) return result;

  ParameterBlock record;
  // A refused record still gives 0 and leaves the block's values alone, so CreateHostBlock keeps
  // its defaults. The block's signature and version fields are not taken from the file, and the
  // values are clamped by that caller, not here.
  if (UnpackFileRecord(bytes, count, record) == kRecordAccepted) {
    block.reserved = record.reserved;
    CopyParameterSetSwapped(record.set, block.set);
  }
  return 0;
}

int32_t WriteLastUsedSettings(const ParameterBlock& block) {
  void* file = nullptr;
  int32_t result = OpenLastUsedFile(&file);
  if (result != 0) return result;

  uint8_t bytes[kFileRecordSize];
  PackLastUsedRecord(block, bytes);
  // The file is not emptied on opening: the record overwrites it from the start, and any bytes
  // beyond stay but are not read back.
  result = WriteRecordBytes(static_cast<HANDLE>(file), bytes);
  CloseHandle(static_cast<HANDLE>(file));
  return result;
}
