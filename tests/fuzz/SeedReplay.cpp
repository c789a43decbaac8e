// Runs a fuzz target over every file of the folders given, as libFuzzer replays a corpus: the
// seeds of each target are run by the ordinary tests, under the sanitizers. A target that
// finds a fault aborts.
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes->clear();
  uint8_t chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes->insert(bytes->end(), chunk, chunk + got);
  std::fclose(file);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    DIR* folder = opendir(argv[i]);
    if (folder == nullptr) {
      std::fprintf(stderr, "cannot open the seed folder %s\n", argv[i]);
      return 2;
    }
    while (const dirent* entry = readdir(folder)) {
      if (entry->d_name[0] == '.') continue;
      const std::string path = std::string(argv[i]) + "/" + entry->d_name;
      std::vector<uint8_t> bytes;
      if (!ReadFile(path, &bytes)) continue;
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++files;
    }
    closedir(folder);
  }
  std::printf("%d seeds run\n", files);
  return files > 0 ? 0 : 1;
}
