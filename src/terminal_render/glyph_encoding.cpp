#include "terminal_render/glyph_encoding.h"

#include <errno.h>
#include <iconv.h>

#include <cctype>
#include <cstring>

#include "machine/cp437.h"

namespace quelt {

namespace {

// Stand-ins for the codes outside printable ASCII, in code order: shapes by
// shape (corners and crossings '+', lines '-' '=' '|', shades and blocks
// '.' ':' '#'), letters by their base letter, symbols by the nearest sign.
constexpr char kLowStandIns[33] = " oo****.#o#mfdd*><|!PS-|^v><L-^v";
constexpr char kHighStandIns[129] =
    "CueaaaaceeeiiiAA"   // 80
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--%%!<>"   // A0
    ".:#|++++++|+++++"   // B0
    "++++-++++++++=++"   // C0
    "+++++++++++#,##\""  // D0
    "aBGpSsutFTOd8fen"   // E0
    "=+><()/~o..vn2# ";  // F0

// The DEC special graphics character that draws a Unicode character, or 0.
// The set has single lines only: double and mixed lines are drawn single.
char DecGraphicFor(char32_t ch) {
  switch (ch) {
    case 0x2500:
    case 0x2550:  // ─ ═
      return 'q';
    case 0x2502:
    case 0x2551:  // │ ║
      return 'x';
    case 0x250C:
    case 0x2554:
    case 0x2552:
    case 0x2553:
      return 'l';
    case 0x2510:
    case 0x2557:
    case 0x2555:
    case 0x2556:
      return 'k';
    case 0x2514:
    case 0x255A:
    case 0x2558:
    case 0x2559:
      return 'm';
    case 0x2518:
    case 0x255D:
    case 0x255B:
    case 0x255C:
      return 'j';
    case 0x251C:
    case 0x2560:
    case 0x255E:
    case 0x255F:
      return 't';
    case 0x2524:
    case 0x2563:
    case 0x2561:
    case 0x2562:
      return 'u';
    case 0x252C:
    case 0x2566:
    case 0x2564:
    case 0x2565:
      return 'w';
    case 0x2534:
    case 0x2569:
    case 0x2567:
    case 0x2568:
      return 'v';
    case 0x253C:
    case 0x256C:
    case 0x256A:
    case 0x256B:
      return 'n';
    case 0x2591:
    case 0x2592:
    case 0x2593:  // the shades: the checker board
      return 'a';
    case 0x2588:  // full block (acsc '0', where the terminal has it)
      return '0';
    case 0x2666:  // ♦
      return '`';
    case 0x00B0:
      return 'f';
    case 0x00B1:
      return 'g';
    case 0x2264:
      return 'y';
    case 0x2265:
      return 'z';
    case 0x03C0:
      return '{';
    case 0x00A3:
      return '}';
    case 0x00B7:
    case 0x2219:
      return '~';
    default:
      return 0;
  }
}

// Converts between one Unicode character and a single-byte character set.
class SingleByteSet {
 public:
  explicit SingleByteSet(std::string_view codeset) {
    std::string name(codeset);
    to_set_ = iconv_open(name.c_str(), "UTF-32LE");
    iconv_t from_set = iconv_open("UTF-32LE", name.c_str());
    if (to_set_ == reinterpret_cast<iconv_t>(-1) || from_set == reinterpret_cast<iconv_t>(-1)) {
      usable_ = false;
    } else {
      // A byte of the upper half that starts a longer character makes this a
      // multibyte set, whose bytes cannot be sent one glyph at a time.
      for (int byte = 0xA0; byte <= 0xFF && usable_; ++byte) {
        char in = static_cast<char>(byte);
        char out[8];
        char* in_ptr = &in;
        char* out_ptr = out;
        size_t in_left = 1, out_left = sizeof out;
        iconv(from_set, nullptr, nullptr, nullptr, nullptr);
        if (iconv(from_set, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1) &&
            errno == EINVAL) {
          usable_ = false;
        }
      }
    }
    if (from_set != reinterpret_cast<iconv_t>(-1)) iconv_close(from_set);
  }
  ~SingleByteSet() {
    if (to_set_ != reinterpret_cast<iconv_t>(-1)) iconv_close(to_set_);
  }
  SingleByteSet(const SingleByteSet&) = delete;
  SingleByteSet& operator=(const SingleByteSet&) = delete;

  // The byte (0xA0-0xFF) that stands for ch, or -1.
  int ByteFor(char32_t ch) {
    if (!usable_) return -1;
    unsigned char in[4] = {static_cast<unsigned char>(ch), static_cast<unsigned char>(ch >> 8),
                           static_cast<unsigned char>(ch >> 16),
                           static_cast<unsigned char>(ch >> 24)};
    char out[8];
    char* in_ptr = reinterpret_cast<char*>(in);
    char* out_ptr = out;
    size_t in_left = sizeof in, out_left = sizeof out;
    iconv(to_set_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(to_set_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1))
      return -1;
    if (out_ptr - out != 1) return -1;
    int byte = static_cast<unsigned char>(out[0]);
    return byte >= 0xA0 ? byte : -1;
  }

 private:
  iconv_t to_set_ = reinterpret_cast<iconv_t>(-1);
  bool usable_ = true;
};

}  // namespace

bool IsUtf8Codeset(std::string_view codeset) {
  std::string name;
  for (char c : codeset) {
    if (c != '-' && c != '_')
      name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return name == "utf8";
}

char AsciiStandIn(uint8_t code) {
  if (code < 0x20) return kLowStandIns[code];
  if (code == 0x7F) return '^';  // ⌂
  if (code >= 0x80) return kHighStandIns[code - 0x80];
  return static_cast<char>(code);
}

GlyphEncoding MakeGlyphEncoding(std::string_view codeset, std::string_view acsc,
                                std::string_view enter, std::string_view exit) {
  GlyphEncoding encoding;
  if (IsUtf8Codeset(codeset)) return encoding;
  encoding.utf8 = false;
  const bool line_drawing = !acsc.empty() && !enter.empty() && !exit.empty();
  if (line_drawing) {
    encoding.enter_line_drawing = std::string(enter);
    encoding.exit_line_drawing = std::string(exit);
  }
  // acsc pairs the line-drawing names with what the terminal is sent for them.
  auto terminal_char = [&](char name) -> char {
    for (size_t i = 0; i + 1 < acsc.size(); i += 2) {
      if (acsc[i] == name) return acsc[i + 1];
    }
    return 0;
  };
  SingleByteSet set(codeset);
  encoding.bytes.resize(256);
  for (int code = 0; code < 256; ++code) {
    const uint8_t c = static_cast<uint8_t>(code);
    std::string& out = encoding.bytes[c];
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c == 0x00 || c == 0xFF) {
      out.push_back(' ');
      continue;
    }
    const char32_t ch = Cp437ToUnicode(c);
    int byte = set.ByteFor(ch);
    if (byte >= 0) {
      out.push_back(static_cast<char>(byte));
      continue;
    }
    char dec = line_drawing ? DecGraphicFor(ch) : 0;
    char sent = dec ? terminal_char(dec) : 0;
    // Only a printable ASCII byte can go out in the line-drawing set.
    if (sent >= 0x21 && sent <= 0x7E) {
      out.push_back(sent);
      encoding.line_drawing[c] = true;
      continue;
    }
    out.push_back(AsciiStandIn(c));
  }
  return encoding;
}

std::string EncodeLine(const GlyphEncoding& encoding, std::string_view cp437_text) {
  if (encoding.utf8) return Cp437ToUtf8(cp437_text);
  std::string out;
  for (char ch : cp437_text) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (encoding.LineDrawing(c)) {
      out.push_back(AsciiStandIn(c));
    } else {
      out.append(encoding.bytes[c]);
    }
  }
  return out;
}

}  // namespace quelt
