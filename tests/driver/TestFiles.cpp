/*
 * Gives the driver tests their files and records: paths to the per-user settings file, whole-file
 * reads and writes, a temporary folder and the bytes of a settings record. A set built in memory
 * by MakeSet can be laid out as file bytes by FileRecordBytes, while BigEndianAt and NameOf take
 * single values back out for comparison. The scratch folder lives exactly as long as its object.
 */
#include "TestFiles.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <cstring>

std::string SettingsFolderPath() {
  char base[MAX_PATH] = {};
  SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base);
  std::string path = base;
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path + "orvanta\\PS Filters";
}

std::string LastUsedFilePath() { return SettingsFolderPath() + "\\Hushgrain"; }

bool FileExists(const std::string& path) {
  // Folders have attributes as well as files, so a folder at this path also counts as existing.
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// An independent reference: reads through the system's own calls, not the tools' file code.
bool ReadFileBytes(const std::string& path, Bytes& bytes) {
  bytes.clear();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  uint8_t chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  CloseHandle(file);
  return true;
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (file != INVALID_HANDLE_VALUE) {
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }
}

void DeleteFileAt(const std::string& path) { DeleteFileA(path.c_str()); }

namespace {

void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = folder + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // Contents go first because RemoveDirectoryA deletes only an empty folder.
        RemoveTree(path);
      } else {
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &found));
    // An open search handle would keep the folder in use and stop its removal below.
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

}  // namespace

ScratchFolder::ScratchFolder() {
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  std::string base = temp;
  if (!base.empty() && base.back() == '\\') base.pop_back();
  for (unsigned n = GetTickCount() ^ GetCurrentProcessId();; ++n) {
    path = base + "\\hushgrain-driver-" + std::to_string(n);
    // Creation fails when the name is taken, so the next number is tried and the folder obtained
    // is a new, empty one.
    if (CreateDirectoryA(path.c_str(), nullptr)) break;
  }
}

ScratchFolder::~ScratchFolder() { RemoveTree(path); }

namespace {

void PutBigEndian(Bytes& bytes, size_t offset, uint32_t value) {
  bytes[offset] = uint8_t(value >> 24);
  bytes[offset + 1] = uint8_t(value >> 16);
  bytes[offset + 2] = uint8_t(value >> 8);
  bytes[offset + 3] = uint8_t(value);
}

}  // namespace

Bytes FileRecordBytes(uint32_t signature, uint32_t recordType, int32_t formatVersion,
                      const ParameterSet& set, uint32_t reserved) {
  Bytes bytes(300, 0);
  PutBigEndian(bytes, 0, signature);
  PutBigEndian(bytes, 4, recordType);
  PutBigEndian(bytes, 8, uint32_t(formatVersion));
  PutBigEndian(bytes, 12, kBlockEditionTag);
  PutBigEndian(bytes, 16, uint32_t(kBlockEditionNumber));
  PutBigEndian(bytes, 20, reserved);
  PutBigEndian(bytes, 24, uint32_t(set.showDialog));
  // The name is a length byte followed by its characters. At its longest, 255 characters, it takes
  // 256 bytes and ends at 28 + 256 = 284, where the settings begin; the 300 bytes leave room for
  // four of them.
  std::memcpy(&bytes[28], set.name, size_t(set.name[0]) + 1);
  for (int i = 0; i < kSettingCount; ++i) {
    PutBigEndian(bytes, 284 + 4 * size_t(i), uint32_t(set.settings.value[i]));
  }
  return bytes;
}

uint32_t BigEndianAt(const Bytes& bytes, size_t offset) {
  // Each byte is widened before its shift, since a byte of 128 or more moved up 24 bits would not
  // fit a signed int.
  return uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 |
         uint32_t(bytes[offset + 2]) << 8 | uint32_t(bytes[offset + 3]);
}

ParameterSet MakeSet(int32_t showDialog, const std::string& name, FilterSettings settings) {
  ParameterSet set;
  std::memset(&set, 0, sizeof set);
  set.showDialog = showDialog;
  // The length must fit one byte, so the name may have at most 255 characters.
  set.name[0] = uint8_t(name.size());
  std::memcpy(set.name + 1, name.data(), name.size());
  set.settings = settings;
  return set;
}

std::string NameOf(const uint8_t* name) { return std::string(name + 1, name + 1 + name[0]); }
