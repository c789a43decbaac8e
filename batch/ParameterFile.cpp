/*
 * Turns .prm files into filter settings and back, and finds the installed presets. Reading takes
 * one fixed-size record from the file, has it checked, converted and clamped, and hands over the
 * settings only if all of that succeeds. Writing packs a complete parameter set into such a record
 * and passes it through a temporary from OutputFile, so a failed write leaves an existing file as
 * it was. The preset functions deal only with folders and names and open no parameter file.
 */
#include "batch/ParameterFile.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/UserTexts.h"
#include "batch/OutputFile.h"
#include "params/FileRecord.h"

// The record is used only once its check has passed, and clamping follows the swapped copy because
// it needs the converted values. On refusal *settings stays untouched.
bool SettingsOfFileRecord(const uint8_t* bytes, size_t length, FilterSettings* settings,
                          std::string* refusal) {
  ParameterBlock record;
  const int32_t check = UnpackFileRecord(bytes, length, record);
  if (check != kRecordAccepted) {
    *refusal = OneLineText(UserText(check));
    return false;
  }
  ParameterSet set;
  CopyParameterSetSwapped(record.set, set);
  ClampParameterSet(set);
  *settings = set.settings;
  return true;
}

bool ReadParameterFile(const std::string& path, FilterSettings* settings, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t bytes[kFileRecordSize];
  // Bytes past the record's size are ignored, and a shorter file is no error here: its length goes
  // on to the unpacking.
  const size_t length = std::fread(bytes, 1, sizeof bytes, file);
  // Asked before fclose, after which the stream may not be used.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    *error = path + ": cannot read the file";
    return false;
  }
  // The block the plug-in keeps in the host's handle begins with its signature in native order.
  uint32_t signature = 0;
  // Copied rather than cast, since the byte array need not be aligned for a 32-bit read.
  if (length >= 4) std::memcpy(&signature, bytes, 4);
  // Tested before unpacking, so that this mix-up gets its own message instead of a general
  // refusal.
  if (signature == kBlockSignature) {
    *error = path + ": this is a host parameter block (as hushgrain-params writes), not a .prm "
                    "file saved by the plug-in";
    return false;
  }
  std::string refusal;
  if (SettingsOfFileRecord(bytes, length, settings, &refusal)) return true;
  *error = path + ": " + refusal;
  return false;
}

bool WriteParameterFile(const std::string& path, const FilterSettings& settings, bool overwrite,
                        std::string* error) {
  // The set as the dialog holds it when the user saves, with the file's name in the record.
  ParameterSet set;
  ResetParameterSet(set);
  set.name[0] = 0;  // so that no characters of another name follow the file's in the record
  set.settings = settings;
  ShortString name;
  FileNamePart(path.c_str(), -1, name);
  uint8_t bytes[kFileRecordSize];
  PackParameterFileRecord(set, name, bytes);

  TemporaryFile file;
  if (!CreateTemporaryFor(path, &file, error)) return false;
  size_t written = 0;
  // write may take fewer bytes than asked, so each round goes on from where the last one stopped;
  // a call interrupted by a signal is repeated.
  while (written < sizeof bytes) {
    const ssize_t count = write(file.fd, bytes + written, sizeof bytes - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += size_t(count);
  }
  // Read before close, which can set errno itself.
  const int writeError = written == sizeof bytes ? 0 : errno;
  // Some file systems report a failed write only at close, so the temporary gets its final name
  // only after close succeeds.
  const bool closed = close(file.fd) == 0;
  file.fd = -1;
  if (writeError != 0 || !closed) {
    *error = std::string("cannot write the file: ") +
             std::strerror(writeError != 0 ? writeError : errno);
    DiscardTemporary(&file);
    return false;
  }
  // On failure this removes the temporary itself, so no discard is needed here.
  return CommitTemporary(&file, path, overwrite, error);
}

std::string PresetsFolder() {
  // The executable's own path, symbolic links resolved, so that a link to it elsewhere finds
  // the presets of its installation.
  char exe[4096];
  // readlink adds no terminator; the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return "share/hushgrain/presets";
  const std::string path(exe, size_t(length));
  // Two parts are cut off: "/usr/bin/tool" gives "/usr/bin", then "/usr", and so
  // "/usr/share/hushgrain/presets".
  const std::string bin = path.substr(0, path.rfind('/'));
  const size_t slash = bin.rfind('/');
  const std::string prefix = slash == std::string::npos ? "." : bin.substr(0, slash);
  return prefix + "/share/hushgrain/presets";
}

// A folder that cannot be opened gives an empty list, not an error.
std::vector<std::string> PresetNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    const std::string extension = ".prm";
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // The name must be longer than the extension, so something is left after cutting: "soft.prm"
      // has 8 characters and gives "soft". The match is case-sensitive.
      if (name.size() > extension.size() && name[0] != '.' &&
          name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
        names.push_back(name.substr(0, name.size() - extension.size()));
      }
    }
    closedir(dir);
  }
  // readdir returns entries in no particular order.
  std::sort(names.begin(), names.end());
  return names;
}

// The names PresetNames returns all pass this test; "../x" fails, while dots further in, as in
// "a..b", are allowed.
bool IsPlainPresetName(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}
