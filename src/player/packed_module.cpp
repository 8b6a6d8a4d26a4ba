#include "player/packed_module.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <new>

namespace quelt::player {

namespace {

constexpr size_t kChunkBytes = 65536;

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// What libarchive reads: `head` first, then `fd` to its end. The last bytes
// read are kept: a gzip stream ends in the check of what it unpacks to.
struct Source {
  int fd = -1;
  std::string_view head;
  bool head_given = false;
  char buffer[kChunkBytes];
  char tail[8] = {};
  size_t tail_size = 0;

  void KeepTail(const char* data, size_t size) {
    const size_t keep = std::min(size, sizeof tail);
    const size_t old = std::min(tail_size, sizeof tail - keep);
    std::memmove(tail, tail + tail_size - old, old);
    std::memcpy(tail + old, data + size - keep, keep);
    tail_size = old + keep;
  }
};

la_ssize_t ReadSource(archive* a, void* client, const void** out) {
  Source& source = *static_cast<Source*>(client);
  if (!source.head_given) {
    source.head_given = true;
    if (!source.head.empty()) {
      source.KeepTail(source.head.data(), source.head.size());
      *out = source.head.data();
      return static_cast<la_ssize_t>(source.head.size());
    }
  }
  if (source.fd < 0) return 0;
  while (true) {
    const ssize_t n = read(source.fd, source.buffer, sizeof source.buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      archive_set_error(a, errno, "%s", std::strerror(errno));
      return -1;
    }
    source.KeepTail(source.buffer, static_cast<size_t>(n));
    *out = source.buffer;
    return n;
  }
}

uint32_t LittleEndian32(const char* bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

// libarchive does not check the CRC-32 and length that end a gzip stream; a
// damaged stream can unpack to other bytes without an error. They are checked
// here, against the stream's last member (a file of several members, as
// `cat a.gz b.gz` makes, fails the check).
bool GzipCheckHolds(const Source& source, const std::vector<char>& bytes) {
  if (source.tail_size < sizeof source.tail) return false;
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t at = 0; at < bytes.size(); at += kChunkBytes) {
    const size_t n = std::min(kChunkBytes, bytes.size() - at);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(n));
  }
  return LittleEndian32(source.tail) == static_cast<uint32_t>(crc) &&
         LittleEndian32(source.tail + 4) == static_cast<uint32_t>(bytes.size());
}

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// libarchive's reason, as one line.
std::string Reason(archive* a) {
  const char* text = archive_error_string(a);
  std::string reason = text != nullptr && *text != '\0' ? text : "unreadable data";
  for (char& c : reason) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return reason;
}

// Reads up to `want` more bytes of the entry into `bytes`; returns how many
// came (fewer only at the entry's end), or -1 on damaged data.
la_ssize_t ReadEntry(archive* a, std::vector<char>& bytes, size_t want) {
  size_t got = 0;
  char chunk[kChunkBytes];
  while (got < want) {
    const la_ssize_t n = archive_read_data(a, chunk, std::min(sizeof chunk, want - got));
    if (n < 0) return -1;
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
    got += static_cast<size_t>(n);
  }
  return static_cast<la_ssize_t>(got);
}

enum class Probe { kModule, kOther, kDamaged };

// Reads the start of the entry into `head` and asks the library whether it is
// a module; `ended` tells whether that was the whole entry.
Probe ProbeEntry(archive* a, std::vector<char>& head, bool& ended) {
  const size_t want = openmpt::probe_file_header_get_recommended_size();
  head.clear();
  const la_ssize_t got = ReadEntry(a, head, want);
  if (got < 0) return Probe::kDamaged;
  ended = static_cast<size_t>(got) < want;
  if (head.empty()) return Probe::kOther;
  const auto* data = reinterpret_cast<const std::uint8_t*>(head.data());
  const int result = ended ? openmpt::probe_file_header(openmpt::probe_file_header_flags_default2,
                                                        data, head.size(), head.size())
                           : openmpt::probe_file_header(openmpt::probe_file_header_flags_default2,
                                                        data, head.size());
  return result == openmpt::probe_file_header_result_success ? Probe::kModule : Probe::kOther;
}

class Unpacker {
 public:
  Unpacker(archive* a, const Source& source, const std::string& name, UnpackedModule& out,
           std::string& error)
      : a_(a), source_(source), name_(name), out_(out), error_(error) {}

  bool Run() {
    archive_entry* entry = nullptr;
    while (true) {
      const int status = archive_read_next_header(a_, &entry);
      if (status == ARCHIVE_EOF) return NoModule();
      // An encrypted entry cannot always be passed over either.
      if (status < ARCHIVE_WARN) return encrypted_.empty() ? Damaged(Reason(a_)) : Encrypted();
      if (!CheckFormat()) return false;
      if (archive_entry_filetype(entry) != AE_IFREG) continue;
      ++files_;
      // Its data cannot be read without a passphrase, which is never asked for.
      const char* path = archive_entry_pathname(entry);
      const std::string inner = path != nullptr ? path : "";
      if (archive_entry_is_data_encrypted(entry)) {
        if (encrypted_.empty()) encrypted_ = inner;
        continue;
      }
      bool ended = false;
      const Probe probe = ProbeEntry(a_, out_.bytes, ended);
      if (probe == Probe::kDamaged) return EntryDamaged(inner);
      if (probe == Probe::kOther) continue;
      if (!ended && !ReadRest(inner)) return false;
      // Read to its end: a stream's check has been read with it.
      if (raw_ && archive_filter_code(a_, 0) == ARCHIVE_FILTER_GZIP &&
          !GzipCheckHolds(source_, out_.bytes))
        return Damaged("CRC error");
      NoteOtherModule(inner);
      return true;
    }
  }

 private:
  archive* a_;
  const Source& source_;
  const std::string& name_;
  UnpackedModule& out_;
  std::string& error_;
  int files_ = 0;
  std::string encrypted_;  // the first encrypted file
  bool raw_ = false;       // a compressed stream, not an archive

  // A compressed stream is read as one entry without a name; what was taken
  // for one but is neither an archive nor a stream libarchive reads is damaged.
  bool CheckFormat() {
    raw_ = archive_format(a_) == ARCHIVE_FORMAT_RAW;
    if (raw_ && archive_filter_count(a_) < 2)
      return Damaged("neither an archive nor a stream that can be unpacked");
    return true;
  }

  bool Damaged(const std::string& reason) {
    error_ = name_ + " is a damaged archive (" + reason + ")";
    return false;
  }

  // The data of an entry (of the stream itself when raw) cannot be unpacked.
  bool EntryDamaged(const std::string& inner) {
    return Damaged(raw_ ? Reason(a_) : "cannot unpack " + inner + ": " + Reason(a_));
  }

  bool Encrypted() {
    error_ = name_ + " holds no module that can be read (" + encrypted_ +
             " is encrypted, and no passphrase is taken)";
    return false;
  }

  bool NoModule() {
    if (raw_) {
      error_ = name_ + " holds no module (what it unpacks to is not one)";
    } else if (files_ == 0) {
      error_ = name_ + " holds no module (it holds no file)";
    } else if (!encrypted_.empty()) {
      return Encrypted();
    } else {
      error_ = name_ + (files_ == 1 ? std::string(" holds no module (its one file is not a module)")
                                    : " holds no module (none of its " + std::to_string(files_) +
                                          " files is one)");
    }
    return false;
  }

  // The rest of the module after its head, counted as it comes: one byte past
  // the limit refuses it. The room for all of it is taken at once (the pages
  // are only used as they are filled), so that growing never holds two copies.
  bool ReadRest(const std::string& inner) {
    const std::string what = raw_ ? name_ : inner + " in " + name_;
    try {
      out_.bytes.reserve(kMaxStreamedModuleBytes + kChunkBytes);
    } catch (const std::bad_alloc&) {
      error_ = "not enough memory to unpack " + what;
      return false;
    }
    char chunk[kChunkBytes];
    while (true) {
      const la_ssize_t n = archive_read_data(a_, chunk, sizeof chunk);
      if (n < 0) return EntryDamaged(inner);
      if (n == 0) return true;
      if (out_.bytes.size() + static_cast<size_t>(n) > kMaxStreamedModuleBytes) {
        error_ = what + " is too large for a module file (it unpacks to more than " +
                 std::to_string(kMaxStreamedModuleBytes >> 20) + " MiB)";
        return false;
      }
      out_.bytes.insert(out_.bytes.end(), chunk, chunk + n);
    }
  }

  // Looks on through the archive for another module, to say which one plays.
  // Whatever stops the looking (a damaged entry further on) leaves the module
  // found to play.
  void NoteOtherModule(const std::string& inner) {
    if (raw_) return;
    archive_entry* entry = nullptr;
    std::vector<char> head;
    while (archive_read_next_header(a_, &entry) >= ARCHIVE_WARN) {
      if (archive_entry_filetype(entry) != AE_IFREG) continue;
      bool ended = false;
      const Probe probe = ProbeEntry(a_, head, ended);
      if (probe == Probe::kDamaged) return;
      if (probe == Probe::kModule) {
        out_.note = name_ + " holds more than one module; playing the first, " + inner;
        return;
      }
    }
  }
};

}  // namespace

bool IsPacked(std::string_view head) {
  using std::literals::string_view_literals::operator""sv;
  // The zip starts are those libarchive's zip reader takes: every one it would
  // unpack is told apart from a module here.
  constexpr std::string_view kStarts[] = {
      "PK\x03\x04"sv,                // a zip archive
      "PK\x05\x06"sv,                // an empty one
      "PK\x06\x06"sv,                // an empty one of the 64-bit form
      "PK\x01\x02"sv,                // one that starts at its directory
      "PK\x07\x08"sv,                // a split one
      "PK00"sv,                      // a split one that fitted on one disk
      "\x1f\x8b\x08"sv,              // gzip (deflate)
      "\xfd\x37\x7a\x58\x5a\x00"sv,  // xz
  };
  for (std::string_view start : kStarts) {
    if (StartsWith(head, start)) return true;
  }
  // bzip2: "BZh", the block size, then the first block's or the end's magic.
  return head.size() >= 10 && StartsWith(head, "BZh") && head[3] >= '1' && head[3] <= '9' &&
         (head.substr(4, 6) == "\x31\x41\x59\x26\x53\x59"sv ||
          head.substr(4, 6) == "\x17\x72\x45\x38\x50\x90"sv);
}

bool UnpackModule(int fd, std::string_view head, const std::string& name, UnpackedModule& out,
                  std::string& error) {
  out = {};
  ArchivePtr a(archive_read_new());
  if (!a) {
    error = "not enough memory to unpack " + name;
    return false;
  }
  archive_read_support_filter_gzip(a.get());
  archive_read_support_filter_bzip2(a.get());
  archive_read_support_filter_xz(a.get());
  archive_read_support_format_zip_streamable(a.get());
  archive_read_support_format_raw(a.get());
  auto source = std::make_unique<Source>();
  source->fd = fd;
  source->head = head;
  if (archive_read_open(a.get(), source.get(), nullptr, ReadSource, nullptr) != ARCHIVE_OK) {
    error = name + " is a damaged archive (" + Reason(a.get()) + ")";
    return false;
  }
  bool ok = false;
  try {
    ok = Unpacker(a.get(), *source, name, out, error).Run();
  } catch (const std::bad_alloc&) {
    error = "not enough memory to unpack " + name;
  }
  if (!ok) out = {};
  return ok;
}

}  // namespace quelt::player
