// Unpacking a packed module: the input is the whole of a file or stream as
// standard input would give it, taken for a zip archive or a gzip, bzip2 or xz
// stream whatever its first bytes are (and told apart by them as the player
// does). Invariants: no crash, leak or overflow (ASan); what unpacks is told as
// packed by its first bytes; a success gives a module of 1 to
// kMaxStreamedModuleBytes bytes and no error, and a note only with the name of
// the input; a failure gives a reason that names the input, and no bytes.
// (Names inside an archive may hold any byte: the messages are made safe where
// they are printed.)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "player/packed_module.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelt::player;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool packed = IsPacked(input.substr(0, kPackedHeadBytes));
  UnpackedModule out;
  std::string error;
  if (UnpackModule(-1, input, "INPUT", out, error)) {
    Check(error.empty(), "an error with a success");
    Check(packed, "unpacked what the player takes for a module that is not packed");
    Check(!out.bytes.empty(), "an empty module");
    Check(out.bytes.size() <= kMaxStreamedModuleBytes, "a module over the limit");
    Check(out.note.empty() || out.note.rfind("INPUT ", 0) == 0,
          "a note that does not name the input");
  } else {
    Check(!error.empty(), "a failure without a reason");
    Check(error.find("INPUT") != std::string::npos, "a reason that does not name the input");
    Check(out.bytes.empty() && out.note.empty(), "a failure that leaves bytes");
  }
  return 0;
}
