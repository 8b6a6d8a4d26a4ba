// quelt-make-demo DIR: writes the small modules of the demo folder into DIR.
#include <cstdio>
#include <string>

#include "songwriter/module_writer.h"

// Builds three demo songs in memory, each in a different module format, then saves them in turn
// under the directory given as the sole argument.
int main(int argc, char** argv) {
  using namespace quelt::songwriter;
  if (argc != 2) {
    std::fprintf(stderr, "usage: quelt-make-demo DIR\n");
    return 1;
  }
  std::string dir = argv[1];
  struct Output {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Output outputs[] = {
      {"AURORA.MOD", WriteMod(DemoSongAurora())},
      {"BLUENITE.S3M", WriteS3m(DemoSongBlueNight())},
      {"CANYON.XM", WriteXm(DemoSongCanyon())},
  };
  for (const Output& out : outputs) {
    std::string path = dir + "/" + out.name;
    // The first failed save ends the run with status 1; modules saved before it are not removed.
    if (!SaveBytes(path, out.bytes)) {
      std::fprintf(stderr, "quelt-make-demo: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
