// Output files that appear only complete: the bytes go to a temporary file in the target's
// folder, which then takes the target's name in one rename.
#pragma once

#include <string>

struct TemporaryFile {
  std::string path;
  int fd = -1;
};

// Creates a temporary next to target (a hidden name in its folder), with the permissions a new
// file gets from the umask.
bool CreateTemporaryFor(const std::string& target, TemporaryFile* file, std::string* error);
// Gives the (closed) temporary the target's name; an existing target is replaced only when
// overwrite is set. On failure the temporary is removed.
bool CommitTemporary(TemporaryFile* file, const std::string& target, bool overwrite,
                     std::string* error);
// Removes the temporary (its descriptor is already closed).
void DiscardTemporary(TemporaryFile* file);

// Removes every temporary still in the making: for a signal handler, async-signal-safe.
void RemovePendingTemporaries();
