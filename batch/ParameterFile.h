// The batch tool's parameter files: .prm files read as the plug-in's Load... reads them and
// written as its Save... writes them, and the installed presets, which are such files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "params/ParameterRecord.h"

// The settings of a .prm file's first bytes (missing ones count as zero), clamped as the plug-in
// clamps a stored block; false with the plug-in's refusal, on one line.
bool SettingsOfFileRecord(const uint8_t* bytes, size_t length, FilterSettings* settings,
                          std::string* refusal);

// The settings of a .prm file: its first 300 bytes (missing ones count as zero), refused with
// the plug-in's messages, clamped as the plug-in clamps a stored block. false with the reason,
// the path first.
bool ReadParameterFile(const std::string& path, FilterSettings* settings, std::string* error);

// Writes settings as a .prm file named by its path's last part, through a temporary that then
// takes the path's name; an existing file is replaced only with `overwrite`. false with the
// reason.
bool WriteParameterFile(const std::string& path, const FilterSettings& settings, bool overwrite,
                        std::string* error);

// The installed presets: share/hushgrain/presets beside the executable's bin folder, as the
// installation lays them out and the build tree copies them.
std::string PresetsFolder();

// The presets in `folder`: the names of its .prm files without the extension, sorted.
std::vector<std::string> PresetNames(const std::string& folder);

// A name that can only stand for a file inside the presets folder: not empty, no '/', not
// starting with '.' (so neither '..' nor a hidden file).
bool IsPlainPresetName(const std::string& name);
