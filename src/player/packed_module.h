// Packed modules: a module inside a zip archive (.mdz, .s3z, .xmz, .itz, .zip) or
// compressed whole (.gz, .bz2, .xz), told by their first bytes, not by name.
// They are unpacked into memory through libarchive and nothing else: the names
// inside an archive are only shown, never used as paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelt::player {

// The most a module may take when its size is not known before it is read
// (from standard input, or unpacked): the bytes are counted as they come, and
// one past this refuses the module without keeping more.
constexpr uint64_t kMaxStreamedModuleBytes = uint64_t{64} << 20;

// How many of a file's first bytes IsPacked needs to tell.
constexpr size_t kPackedHeadBytes = 10;

// True when `head`, the first bytes of a file (kPackedHeadBytes of them, or the
// whole file when it is shorter), start a zip archive or a gzip, bzip2 or xz
// stream.
bool IsPacked(std::string_view head);

struct UnpackedModule {
  std::vector<char> bytes;
  // Set when the archive holds more than one module: one line that says which
  // of them plays (the first).
  std::string note;
};

// Unpacks the module that `name` (a file name, or "standard input", for the
// messages) holds: the bytes `head`, then those read from `fd` to its end (-1:
// `head` is all). The module is the one file of a zip archive that the library
// takes for a module (the first of them when there are several), or the whole
// stream of a compressed one. On failure returns false and sets `error` to one
// line: a damaged archive, one without a module, a module larger than
// kMaxStreamedModuleBytes, memory running out; `out` is left empty then.
bool UnpackModule(int fd, std::string_view head, const std::string& name, UnpackedModule& out,
                  std::string& error);

}  // namespace quelt::player
