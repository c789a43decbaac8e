/*
 * Creates an output under a hidden name and moves it to its target once complete. The caller
 * creates the temporary, writes to its descriptor and closes it, then commits or discards it.
 * Meanwhile its path sits in a global table, whose slots threads claim through atomic flags and
 * from which a signal handler can unlink whatever is unfinished.
 */
#include "batch/OutputFile.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Paths of the temporaries in the making, for RemovePendingTemporaries: fixed slots that a
// signal handler can read without locks.
constexpr int kSlots = 256;
constexpr size_t kPathCapacity = 4096;
char pendingPaths[kSlots][kPathCapacity];
std::atomic<bool> pendingUsed[kSlots];

// Claims a slot by compare-exchange, so that two threads cannot take the same one; -1 when the
// path and its terminator do not fit or no slot is free.
int Remember(const std::string& path) {
  if (path.size() >= kPathCapacity) return -1;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!pendingUsed[i].load() && pendingUsed[i].compare_exchange_strong(expected, true)) {
      std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
      return i;
    }
  }
  return -1;
}

void Forget(const std::string& path) {
  for (int i = 0; i < kSlots; ++i) {
    if (pendingUsed[i].load() && path == pendingPaths[i]) {
      // Emptied before the flag is cleared, so that the slot's next owner shows an empty path
      // until its own is copied in.
      pendingPaths[i][0] = 0;
      pendingUsed[i].store(false);
      return;
    }
  }
}

// "out/a.png" gives "out", "/a.png" gives "/" and "a.png" gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// open applies the umask itself.
constexpr mode_t NewFileMode() { return 0666; }

}  // namespace

bool CreateTemporaryFor(const std::string& target, TemporaryFile* file, std::string* error) {
  // The name is remembered before the file exists, so that a signal at any moment finds it.
  static std::atomic<uint32_t> counter{0};
  // In the target's own folder, because rename cannot cross file systems: "out/a.png" in process
  // 41 first becomes "out/.a.png.hushgrain-41-0".
  const std::string stem = FolderOf(target) + "/." + NameOf(target) + ".hushgrain-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%d-%u", int(getpid()), unsigned(counter++));
    file->path = stem + suffix;
    if (Remember(file->path) < 0) {
      *error = "too many files at once, or a path too long";
      file->path.clear();
      return false;
    }
    // O_EXCL refuses a name that exists, such as a leftover of an earlier process with the same
    // id; the loop then tries the next counter value.
    const int fd = open(file->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NewFileMode());
    if (fd >= 0) {
      file->fd = fd;
      return true;
    }
    // Saved at once, as the calls below may change errno.
    const int reason = errno;
    Forget(file->path);
    file->path.clear();
    if (reason != EEXIST) {
      *error = "cannot create a file in " + FolderOf(target) + ": " + std::strerror(reason);
      return false;
    }
  }
  *error = "cannot create a file in " + FolderOf(target) + ": too many leftover temporaries";
  return false;
}

bool CommitTemporary(TemporaryFile* file, const std::string& target, bool overwrite,
                     std::string* error) {
  int result = 0;
  if (overwrite) {
    result = rename(file->path.c_str(), target.c_str());
  } else {
    // The check for an existing target and the rename are one step, so a file that appears
    // meanwhile is not overwritten.
    result = renameat2(AT_FDCWD, file->path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
      // A file system without the no-replace rename: a hard link fails as well when the
      // target exists.
      result = link(file->path.c_str(), target.c_str());
      if (result == 0) unlink(file->path.c_str());
    }
  }
  if (result != 0) {
    *error = errno == EEXIST ? "exists (give --overwrite to replace it)"
                             : std::string("cannot take its name: ") + std::strerror(errno);
    DiscardTemporary(file);
    return false;
  }
  // With the path cleared, a later DiscardTemporary does nothing.
  Forget(file->path);
  file->path.clear();
  return true;
}

void DiscardTemporary(TemporaryFile* file) {
  if (file->path.empty()) return;
  // Unlinked before it is forgotten, so that a signal in between still finds the path.
  unlink(file->path.c_str());
  Forget(file->path);
  file->path.clear();
}

void RemovePendingTemporaries() {
  for (int i = 0; i < kSlots; ++i) {
    // A slot just claimed may have no path yet, hence the second test.
    if (pendingUsed[i].load() && pendingPaths[i][0] != 0) unlink(pendingPaths[i]);
  }
}
