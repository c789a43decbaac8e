// Files for the tests: a scratch folder of the test's own and the last-used settings file,
// located independently of the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "params/ParameterRecord.h"

using Bytes = std::vector<uint8_t>;

// The per-user application data folder, "orvanta\PS Filters", and the file "Hushgrain".
std::string SettingsFolderPath();
std::string LastUsedFilePath();
bool FileExists(const std::string& path);
bool ReadFileBytes(const std::string& path, Bytes& bytes);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
void DeleteFileAt(const std::string& path);

// An empty folder below the system's temporary folder, removed with its files by the destructor.
struct ScratchFolder {
  ScratchFolder();
  ~ScratchFolder();
  std::string path;  // ends without a backslash
  std::string File(const std::string& name) const { return path + "\\" + name; }
};

// A record in file order as the program writes one: header words and set big-endian.
Bytes FileRecordBytes(uint32_t signature, uint32_t recordType, int32_t formatVersion,
                      const ParameterSet& set, uint32_t reserved = 0);
uint32_t BigEndianAt(const Bytes& bytes, size_t offset);
ParameterSet MakeSet(int32_t showDialog, const std::string& name, FilterSettings settings);
std::string NameOf(const uint8_t* name);
