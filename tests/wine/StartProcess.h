// Starting a process from a Windows test under Wine.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// The file name of a command line's program, its quotes and folders left out.
inline std::string ProgramOf(const std::string& command) {
  const bool quoted = !command.empty() && command[0] == '"';
  const size_t end = command.find(quoted ? '"' : ' ', quoted ? 1 : 0);
  const std::string program = command.substr(quoted ? 1 : 0, end - (quoted ? 1 : 0));
  const size_t slash = program.find_last_of("\\/");
  return slash == std::string::npos ? program : program.substr(slash + 1);
}

// CreateProcessA, tried once more when it fails: under a heavy load Wine now and then cannot start
// a process. The retry is never silent, as cmake/wine-run's is not: it is said on the standard
// error and, when HUSHGRAIN_WINE_RETRIES names a file, added to it with the test that ran it
// (HUSHGRAIN_TEST).
inline bool StartProcess(const std::string& command, bool inheritHandles, STARTUPINFOA* startup,
                         PROCESS_INFORMATION* process) {
  const auto start = [&] {
    std::string line = command;  // CreateProcessA may write into its command line
    return CreateProcessA(nullptr, &line[0], nullptr, nullptr, inheritHandles, 0, nullptr, nullptr,
                          startup, process) != 0;
  };
  if (start()) return true;
  const DWORD first = GetLastError();
  const bool started = start();
  const DWORD second = started ? 0 : GetLastError();
  const char* test = std::getenv("HUSHGRAIN_TEST");
  const std::string note =
      (test != nullptr ? std::string(test) + ": " : std::string()) + ProgramOf(command) +
      " could not be started (error " + std::to_string(first) + "), and was started once more: " +
      (started ? std::string("started") : "error " + std::to_string(second));
  std::fprintf(stderr, "StartProcess: %s\n", note.c_str());
  if (const char* retries = std::getenv("HUSHGRAIN_WINE_RETRIES")) {
    // A Unix path, on Wine's drive of the whole file system.
    const std::string path = retries[0] == '/' ? std::string("Z:") + retries : retries;
    if (FILE* file = std::fopen(path.c_str(), "ab")) {
      std::fprintf(file, "%s\n", note.c_str());
      std::fclose(file);
    }
  }
  return started;
}
