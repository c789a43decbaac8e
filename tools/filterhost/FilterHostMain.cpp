// filterhost: a command-line host for 32-bit 8bf filter modules.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "FilterRun.h"
#include "HostOptions.h"

int main(int argc, char** argv) {
  // Plain newlines, as scripts and tests reading the output expect.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  HostOptions options;
  std::string error;
  if (ParseHostOptions(argc, argv, &options, &error) != 0) {
    std::fprintf(stderr, "filterhost: %s\n%s", error.c_str(), kHostUsage);
    return 2;
  }
  const int status = options.command == "info"    ? InfoCommand(options)
                     : options.command == "about" ? AboutCommand(options)
                                                  : RunFilterCommand(options);
  std::fflush(stdout);
  return status;
}
