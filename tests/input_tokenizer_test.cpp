// The terminal input tokenizer: byte sequences of the common terminals to BIOS
// key words and the terminal's answers, fed whole and split at every byte (a key
// must come out the same however the bytes arrive), with the forced answer after
// the timeout.
#include "terminal_decode/input_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "machine/bios_keys.h"

namespace quelt {
namespace {

namespace key = bios_key;

struct Decoded {
  std::vector<uint16_t> keys;
  std::vector<std::pair<int, int>> reports;
  std::vector<TokenKind> answers;  // every token that is neither a key nor ignored
  std::vector<std::string> texts;  // the text of each string or status answer
  TokenizerState state;
};

// Feeds the chunks one after another, decoding as far as possible after each
// without forcing, then forces what is left (the timeout after the last byte).
// With wait_between, what is left after each chunk is forced too: the next
// chunk came only after the timeout.
Decoded DecodeChunks(const std::vector<std::string>& chunks, TokenizerState state = {},
                     bool wait_between = false) {
  Decoded out;
  std::string buffer;
  auto drain = [&](bool force) {
    for (int guard = 0; guard < 1000; ++guard) {
      Token r = NextToken(buffer, state, force);
      if (r.kind == TokenKind::kNeedMore) {
        if (force && !buffer.empty()) ADD_FAILURE() << "a forced decode asked for more bytes";
        return;
      }
      EXPECT_GT(r.consumed, 0u);
      EXPECT_LE(r.consumed, buffer.size());
      state = r.next;
      if (r.kind == TokenKind::kKey) out.keys.push_back(r.key);
      if (r.kind == TokenKind::kCursorReport) out.reports.emplace_back(r.row, r.column);
      if (r.kind != TokenKind::kKey && r.kind != TokenKind::kIgnored) out.answers.push_back(r.kind);
      if (r.kind == TokenKind::kOsc || r.kind == TokenKind::kDcs ||
          r.kind == TokenKind::kStatusString)
        out.texts.emplace_back(r.text);
      buffer.erase(0, r.consumed);
    }
    ADD_FAILURE() << "the tokenizer made no progress";
  };
  for (const std::string& chunk : chunks) {
    buffer += chunk;
    drain(wait_between);
  }
  drain(true);
  out.state = state;
  return out;
}

int KeyCodeOf(uint16_t word) {
  uint8_t ch = word & 0xFF;
  return ch != 0 ? ch : -(word >> 8);
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<uint16_t> keys;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Characters and the editing keys that send control codes.
      {"letter", "a", {0x1E61}},
      {"capital", "D", {0x2044}},
      {"digit", "1", {0x0231}},
      {"space", " ", {key::Space}},
      {"enter", "\r", {key::Enter}},
      {"line feed as enter", "\n", {key::Enter}},
      {"tab", "\t", {key::Tab}},
      {"backspace as DEL", "\x7f", {key::Backspace}},
      {"backspace as BS", "\x08", {key::Backspace}},
      {"ctrl+c is a character", "\x03", {key::CtrlC}},
      {"ctrl+space", std::string("\0", 1), {0x0300}},
      {"lone esc after the timeout", "\x1b", {key::Esc}},
      // F1-F4: SS3, CSI ~, Linux console, kitty.
      {"F1 ss3", "\x1bOP", {key::F1}},
      {"F1 csi 11~", "\x1b[11~", {key::F1}},
      {"F1 linux", "\x1b[[A", {key::F1}},
      {"F1 csi P", "\x1b[P", {key::F1}},
      {"F2 ss3", "\x1bOQ", {key::F2}},
      {"F2 csi", "\x1b[12~", {key::F2}},
      {"F2 linux", "\x1b[[B", {key::F2}},
      {"F3 ss3", "\x1bOR", {key::F3}},
      {"F3 csi", "\x1b[13~", {key::F3}},
      {"F3 linux", "\x1b[[C", {key::F3}},
      {"F4 ss3", "\x1bOS", {key::F4}},
      {"F4 csi", "\x1b[14~", {key::F4}},
      {"F4 linux", "\x1b[[D", {key::F4}},
      {"F5 csi", "\x1b[15~", {key::F5}},
      {"F5 linux", "\x1b[[E", {key::F5}},
      {"F6", "\x1b[17~", {key::F6}},
      {"F7", "\x1b[18~", {key::F7}},
      {"F8", "\x1b[19~", {key::F8}},
      {"F9", "\x1b[20~", {key::F9}},
      {"F10", "\x1b[21~", {key::F10}},
      {"F11", "\x1b[23~", {key::F11}},
      {"F12", "\x1b[24~", {key::F12}},
      // Function keys with modifiers.
      {"shift+F1 xterm", "\x1b[1;2P", {0x5400}},
      {"ctrl+F1 xterm", "\x1b[1;5P", {0x5E00}},
      {"shift+F1 konsole ss3", "\x1bO2P", {0x5400}},
      {"shift+F3 when no position report is due", "\x1b[1;2R", {0x5600}},
      {"ctrl+F3 when no position report is due", "\x1b[1;5R", {0x6000}},
      {"alt+F5", "\x1b[15;3~", {0x6C00}},
      {"ctrl+F12", "\x1b[24;5~", {0x8A00}},
      {"rxvt shift+F3", "\x1b[25~", {0x5600}},
      {"alt+F2 as ESC prefix", "\x1b\x1bOQ", {0x6900}},
      // Cursor keys.
      {"up csi", "\x1b[A", {key::Up}},
      {"up ss3", "\x1bOA", {key::Up}},
      {"down", "\x1b[B", {key::Down}},
      {"right", "\x1bOC", {key::Right}},
      {"left", "\x1b[D", {key::Left}},
      {"shift+up is up", "\x1b[1;2A", {key::Up}},
      {"ctrl+left", "\x1b[1;5D", {key::CtrlLeft}},
      {"alt+down", "\x1b[1;3B", {0xA000}},
      {"rxvt ctrl+left", "\x1bOd", {key::CtrlLeft}},
      {"rxvt shift+up", "\x1b[a", {key::Up}},
      {"alt+up as ESC prefix", "\x1b\x1b[A", {0x9800}},
      // Home, End, PgUp, PgDn, Ins, Del.
      {"home csi H", "\x1b[H", {key::Home}},
      {"home ss3", "\x1bOH", {key::Home}},
      {"home vt220", "\x1b[1~", {key::Home}},
      {"home rxvt", "\x1b[7~", {key::Home}},
      {"ctrl+home rxvt", "\x1b[7^", {0x7700}},
      {"ctrl+home xterm", "\x1b[1;5H", {0x7700}},
      {"end csi F", "\x1b[F", {key::End}},
      {"end ss3", "\x1bOF", {key::End}},
      {"end vt220", "\x1b[4~", {key::End}},
      {"end rxvt", "\x1b[8~", {key::End}},
      {"pgup", "\x1b[5~", {key::PgUp}},
      {"pgdn", "\x1b[6~", {key::PgDn}},
      {"shift+pgup rxvt", "\x1b[5$", {key::PgUp}},
      {"ins", "\x1b[2~", {key::Ins}},
      {"del", "\x1b[3~", {key::Del}},
      {"ctrl+del", "\x1b[3;5~", {0x9300}},
      {"shift+tab", "\x1b[Z", {0x0F00}},
      // Alt as an ESC prefix: the key's scan code, no character.
      {"alt+d",
       "\x1b"
       "d",
       {key::AltD}},
      {"alt+D",
       "\x1b"
       "D",
       {key::AltD}},
      {"alt+x", "\x1bx", {0x2D00}},
      // Esc and a digit 1-8 typed together (Alt+digit) are F1-F8.
      {"alt+1 is F1",
       "\x1b"
       "1",
       {key::F1}},
      {"alt+8 is F8",
       "\x1b"
       "8",
       {key::F8}},
      {"alt+9",
       "\x1b"
       "9",
       {0x8000}},
      {"kitty alt+3 is F3", "\x1b[51;3u", {key::F3}},
      {"alt+minus", "\x1b-", {0x8200}},
      {"alt+equals", "\x1b=", {0x8300}},
      {"alt+0",
       "\x1b"
       "0",
       {0x8100}},
      {"esc esc", "\x1b\x1b", {key::Esc, key::Esc}},
      {"esc then ctrl+c", "\x1b\x03", {key::Esc, key::CtrlC}},
      // Esc before a key with no Alt code is Esc, then that key.
      {"esc then enter", "\x1b\r", {key::Esc, key::Enter}},
      {"esc then line feed", "\x1b\n", {key::Esc, key::Enter}},
      {"esc then backspace", "\x1b\x7f", {key::Esc, key::Backspace}},
      {"esc then tab", "\x1b\t", {key::Esc, key::Tab}},
      {"esc then space", "\x1b ", {key::Esc, key::Space}},
      {"esc then a symbol", "\x1b;", {key::Esc, 0x273B}},
      {"esc then e acute", "\x1b\xc3\xa9", {key::Esc, 0x0082}},
      {"esc, enter, then the answer typed ahead",
       "\x1b\r\x1b\r",
       {key::Esc, key::Enter, key::Esc, key::Enter}},
      // The numeric keypad in application mode.
      {"keypad enter", "\x1bOM", {key::Enter}},
      {"keypad 0", "\x1bOp", {0x5230}},
      {"keypad minus", "\x1bOm", {0x4A2D}},
      // kitty and modifyOtherKeys forms.
      {"kitty esc", "\x1b[27u", {key::Esc}},
      {"kitty alt+d", "\x1b[100;3u", {key::AltD}},
      {"modifyOtherKeys ctrl+a", "\x1b[27;5;97~", {0x1E01}},
      // UTF-8 text to code page 437.
      {"e acute", "\xc3\xa9", {0x0082}},
      {"u umlaut", "\xc3\xbc", {0x0081}},
      {"one half", "\xc2\xbd", {0x00AB}},
      {"light shade", "\xe2\x96\x91", {0x00B0}},
      {"euro sign has no code", "\xe2\x82\xac", {}},
      {"emoji has no code", "\xf0\x9f\x98\x80", {}},
      {"smiley glyph types no control code", "\xe2\x98\xba", {}},
      {"stray continuation byte", "\x80x", {0x2D78}},
      {"utf-8 cut by a character", "\xe2\x96x", {0x2D78}},
      // Unknown or broken sequences are swallowed whole.
      {"unknown tilde number", "\x1b[99~x", {0x2D78}},
      {"device attributes reply", "\x1b[?1;2cx", {0x2D78}},
      {"late position report", "\x1b[12;40Rx", {0x2D78}},
      {"late position report of row 1, column 1", "\x1b[1;1Rx", {0x2D78}},
      {"focus event", "\x1b[Ix", {0x2D78}},
      {"sequence cut by ctrl+c", "\x1b[1;5\x03", {key::CtrlC}},
      {"sequence cut off at the end", "\x1b[1;5", {}},
      {"linux form broken", "\x1b[[Zx", {0x2D78}},
      {"overlong sequence", "\x1b[" + std::string(80, '1') + "~x", {0x2D78}},
      // Mouse reports are no keys, whatever their bytes look like.
      {"x10 mouse press", "\x1b[M !!x", {0x2D78}},
      {"x10 mouse release far out", "\x1b[M#\xff\xc3x", {0x2D78}},
      {"x10 mouse report of control bytes", "\x1b[M`\r\x1bx", {0x2D78}},
      {"x10 mouse report cut off at the end", "\x1b[M ", {}},
      {"sgr mouse press", "\x1b[<0;10;5Mx", {0x2D78}},
      {"sgr mouse release", "\x1b[<0;10;5mx", {0x2D78}},
      {"sgr mouse wheel", "\x1b[<64;200;100Mx", {0x2D78}},
      {"urxvt mouse report", "\x1b[32;10;5Mx", {0x2D78}},
      {"x10 mouse report behind alt", "\x1b\x1b[M !!x", {0x2D78}},
      // The terminal's answers and strings are never keys, wanted or not.
      {"mode report", "\x1b[?69;2$yx", {0x2D78}},
      {"palette report", "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\x", {0x2D78}},
      {"osc ended by bel", "\x1b]11;rgb:00/00/00\ax", {0x2D78}},
      {"status string report", "\x1bP1$r0;48;5;153m\x1b\\x", {0x2D78}},
      {"application program command", "\x1b_Gi=1;OK\x1b\\x", {0x2D78}},
      {"esc then ] typed together", "\x1b]", {key::Esc, 0x1B5D}},
      {"alt+p", "\x1bP", {0x1900}},
      {"alt+p then enter", "\x1bP\r", {0x1900, key::Enter}},
      // Bracketed paste with no field open: dropped whole, never keys or commands.
      {"paste with no field", "\x1b[200~ab\r\n c\x1b[201~", {}},
      {"paste with no field drops sequences", "\x1b[200~\x1bOP\x1b[A\r\x1b[201~", {}},
      {"keys after a dropped paste", "\x1b[200~a \r\x1b[201~\x1bOP", {key::F1}},
      // Several keys in one read.
      {"mixed", "a\x1bOPb\x1b[3~", {0x1E61, key::F1, 0x3062, key::Del}},
  };
  return cases;
}

TEST(InputTokenizer, EveryCaseWhole) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(DecodeChunks({c.bytes}).keys, c.keys) << c.name;
  }
}

TEST(InputTokenizer, EveryCaseSplitAtEveryByte) {
  for (const Case& c : Cases()) {
    for (size_t split = 1; split < c.bytes.size(); ++split) {
      Decoded d = DecodeChunks({c.bytes.substr(0, split), c.bytes.substr(split)});
      EXPECT_EQ(d.keys, c.keys) << c.name << " split at " << split;
    }
    std::vector<std::string> bytes;
    for (char ch : c.bytes) bytes.emplace_back(1, ch);
    EXPECT_EQ(DecodeChunks(bytes).keys, c.keys) << c.name << " byte by byte";
  }
}

TEST(InputTokenizer, PrefixesWaitForMoreUntilForced) {
  for (std::string prefix :
       {"\x1b", "\x1b[", "\x1bO", "\x1b[1;5", "\x1b[[", "\x1b\x1b", "\xe2\x96"}) {
    Token r = NextToken(prefix, {}, false);
    EXPECT_EQ(r.kind, TokenKind::kNeedMore) << prefix.size();
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_NE(NextToken(prefix, {}, true).kind, TokenKind::kNeedMore);
  }
  // A following byte decides at once, without the timeout.
  Token r = NextToken("\x1bx", {}, false);
  EXPECT_EQ(r.kind, TokenKind::kKey);
  EXPECT_EQ(r.key, 0x2D00);
  EXPECT_EQ(NextToken("", {}, true).kind, TokenKind::kNeedMore);
}

TEST(InputTokenizer, CursorPositionReportIsNeverAKey) {
  TokenizerState waiting;
  waiting.owed = owed_answer::kCursorPosition;
  // The report looks like Shift+F3 (row 1, column 2); it ends the wait for it.
  for (const char* bytes : {"\x1b[1;2R", "\x1b[24;80R"}) {
    Decoded d = DecodeChunks({"a", bytes, "b"}, waiting);
    EXPECT_EQ(d.keys, (std::vector<uint16_t>{0x1E61, 0x3062})) << bytes;
    ASSERT_EQ(d.reports.size(), 1u) << bytes;
    EXPECT_EQ(d.state.owed, 0);
  }
  Decoded d = DecodeChunks({"\x1b[24;80R"}, waiting);
  EXPECT_EQ(d.reports, (std::vector<std::pair<int, int>>{{24, 80}}));
  // F3 itself stays F3 while the report is due.
  EXPECT_EQ(DecodeChunks({"\x1bOR"}, waiting).keys, (std::vector<uint16_t>{key::F3}));
}

// Every answer is recognised, with the keys around it kept, whether it comes in
// one read or split anywhere; split by a wait (a late or slow terminal) it is
// still never typed: what came after the wait is dropped up to its end. A wait
// within the answer's first two bytes is the caller's (MayBeAnswer).
TEST(InputTokenizer, AnswersAreNeverKeysHoweverTheyArrive) {
  struct Answer {
    const char* name;
    std::string bytes;
    TokenKind kind;
    std::string text;  // of a string or status answer
  };
  const std::string st = "\x1b\\";
  const std::vector<Answer> answers = {
      {"device attributes", "\x1b[?64;1;2;6;22c", TokenKind::kDeviceAttributes, ""},
      {"mode report", "\x1b[?69;2$y", TokenKind::kModeReport, ""},
      {"status string", "\x1bP1$r0;48:2::171:205:239m" + st, TokenKind::kStatusString,
       "0;48:2::171:205:239m"},
      {"status string of an invalid request", "\x1bP0$r" + st, TokenKind::kStatusString, ""},
      {"palette report", "\x1b]4;1;rgb:cdcd/0000/0000" + st, TokenKind::kOsc,
       "4;1;rgb:cdcd/0000/0000"},
      {"palette report ended by bel", "\x1b]4;15;rgb:ff/ff/ff\a", TokenKind::kOsc,
       "4;15;rgb:ff/ff/ff"},
      {"another device control string", "\x1bP>|xterm(388)" + st, TokenKind::kDcs, ">|xterm(388)"},
      {"cursor position owed", "\x1b[24;80R", TokenKind::kCursorReport, ""},
      {"cursor position owed at row 1, column 1", "\x1b[1;1R", TokenKind::kCursorReport, ""},
      {"cursor position owed, looking like shift+F3", "\x1b[1;2R", TokenKind::kCursorReport, ""},
      {"sgr mouse report", "\x1b[<0;10;5M", TokenKind::kMouse, ""},
  };
  const std::vector<uint16_t> around = {0x1E61, 0x3062};  // a, b
  TokenizerState owed;
  owed.owed = owed_answer::kCursorPosition | owed_answer::kDeviceAttributes |
              owed_answer::kModeReport | owed_answer::kStatusString | owed_answer::kPalette;
  for (const Answer& a : answers) {
    const std::string bytes = "a" + a.bytes + "b";
    Decoded whole = DecodeChunks({bytes}, owed);
    EXPECT_EQ(whole.keys, around) << a.name;
    EXPECT_EQ(whole.answers, std::vector<TokenKind>{a.kind}) << a.name;
    if (!a.text.empty()) {
      EXPECT_EQ(whole.texts, std::vector<std::string>{a.text}) << a.name;
    }
    for (size_t split = 1; split < bytes.size(); ++split) {
      const std::vector<std::string> parts = {bytes.substr(0, split), bytes.substr(split)};
      Decoded d = DecodeChunks(parts, owed);
      EXPECT_EQ(d.keys, around) << a.name << " split at " << split;
      EXPECT_EQ(d.answers, std::vector<TokenKind>{a.kind}) << a.name << " split at " << split;
      if (split <= 3) continue;  // "a", then the first two bytes of the answer
      EXPECT_EQ(DecodeChunks(parts, owed, /*wait_between=*/true).keys, around)
          << a.name << " split by a wait at " << split;
    }
  }
}

TEST(InputTokenizer, AnswersSettleWhatIsOwed) {
  TokenizerState all;
  all.owed = owed_answer::kCursorPosition | owed_answer::kDeviceAttributes |
             owed_answer::kModeReport | owed_answer::kStatusString | owed_answer::kPalette;
  // Each answer settles its own question; the device attributes, asked last,
  // settle every one: a position report after them is the key it looks like.
  EXPECT_EQ(DecodeChunks({"\x1b[?69;1$y"}, all).state.owed, all.owed & ~owed_answer::kModeReport);
  EXPECT_EQ(DecodeChunks({"\x1bP1$rm\x1b\\"}, all).state.owed,
            all.owed & ~owed_answer::kStatusString);
  EXPECT_EQ(DecodeChunks({"\x1b[3;4R"}, all).state.owed, all.owed & ~owed_answer::kCursorPosition);
  Decoded settled = DecodeChunks({"\x1b[?1;2c\x1b[1;2R"}, all);
  EXPECT_EQ(settled.state.owed, 0);
  EXPECT_EQ(settled.keys, std::vector<uint16_t>{0x5600});
  EXPECT_TRUE(settled.reports.empty());
}

// A string that is not terminated where it stops was typed unless the terminal
// owes an answer: then it is taken for that answer cut short, and dropped.
// Typed, its introducer is Alt with the key (or Esc and the key, where the BIOS
// has no Alt code) and every byte after it a key of its own, however the bytes
// were split.
TEST(InputTokenizer, AStringNotTerminatedIsTypedUnlessAnAnswerIsOwed) {
  struct Unterminated {
    const char* name;
    std::string bytes;
    std::vector<uint16_t> typed, owed;  // the keys with nothing owed, with an answer owed
  };
  const uint16_t a = 0x1E61, b = 0x3062, c = 0x2E63, x = 0x2D78, y = 0x1579, z = 0x2C7A;
  const uint16_t alt_p = 0x1900, bracket = 0x1B5D, semicolon = 0x273B;
  const std::vector<Unterminated> cases = {
      {"alt+p, then text and backspace",
       "\x1bPabc\x7fxyz",
       {alt_p, a, b, c, key::Backspace, x, y, z},
       {}},
      {"osc broken off by enter",
       "\x1b]4;1\rx",
       {key::Esc, bracket, 0x0534, semicolon, 0x0231, key::Enter, x},
       {key::Enter, x}},
      {"osc broken off by a key",
       "\x1b]2;t\x1bOP",
       {key::Esc, bracket, 0x0332, semicolon, 0x1474, key::F1},
       {key::F1}},
      {"dcs cut off inside its terminator", "\x1bPa\x1b", {alt_p, a, key::Esc}, {}},
      {"apc", "\x1b_ab", {key::Esc, 0x0C5F, a, b}, {}},
      {"pm", "\x1b^x", {key::Esc, 0x075E, x}, {}},
  };
  // The device attributes are owed until they come, last of all.
  TokenizerState owed;
  owed.owed = owed_answer::kDeviceAttributes;
  for (const Unterminated& t : cases) {
    EXPECT_EQ(DecodeChunks({t.bytes}).keys, t.typed) << t.name;
    EXPECT_EQ(DecodeChunks({t.bytes}, owed).keys, t.owed) << t.name << " owed";
    for (size_t split = 1; split < t.bytes.size(); ++split) {
      const std::vector<std::string> parts = {t.bytes.substr(0, split), t.bytes.substr(split)};
      EXPECT_EQ(DecodeChunks(parts).keys, t.typed) << t.name << " split at " << split;
      // A wait after a lone Esc is the caller's (MayBeAnswer); one after the
      // string's end falls in the keys that follow it.
      if (split < 2 || split > t.bytes.find_first_of("\r\x1b", 2)) continue;
      EXPECT_EQ(DecodeChunks(parts, {}, /*wait_between=*/true).keys, t.typed)
          << t.name << " split by a wait at " << split;
    }
  }
  // Typed, it leaves nothing to drop: the Esc typed next is Esc.
  Decoded typed = DecodeChunks({"\x1bPabc", "\x1b"}, {}, /*wait_between=*/true);
  EXPECT_EQ(typed.keys, (std::vector<uint16_t>{alt_p, a, b, c, key::Esc}));
  EXPECT_EQ(typed.state, TokenizerState());
}

// How long the caller lets waiting bytes stall: longer for what may be the start
// of an answer, so that a split answer is not cut at its first bytes.
TEST(InputTokenizer, WaitingBytesThatMayBeAnAnswer) {
  struct Waiting {
    std::string bytes;
    uint8_t owed;
    bool answer_due, may_be_answer;
  };
  constexpr uint8_t kAll =
      owed_answer::kStatusString | owed_answer::kPalette | owed_answer::kDeviceAttributes;
  const std::vector<Waiting> cases = {
      {"\x1b", 0, false, false},
      {"\x1b", kAll, true, true},
      {"\x1b]", kAll, false, true},
      {"\x1b]4;1;rgb", owed_answer::kPalette, false, true},
      {"\x1bP", owed_answer::kDeviceAttributes, false, true},
      {"\x1bP1$r0", kAll, false, true},
      {"\x1b_G", kAll, false, true},
      // A string while no answer is owed waits as a key does.
      {"\x1b]", 0, false, false},
      {"\x1bPabc", 0, false, false},
      {"\x1b^", 0, false, false},
      {"\x1b[", 0, false, true},
      {"\x1b[?64;1", 0, false, true},
      {"\x1b[1;2", 0, false, false},
      {"\x1b[24;8", kAll, true, true},
      {"\x1bO", kAll, true, false},
      {"\xe2\x96", kAll, true, false},
  };
  for (const Waiting& c : cases) {
    EXPECT_EQ(MayBeAnswer(c.bytes, c.owed, c.answer_due), c.may_be_answer)
        << ::testing::PrintToString(c.bytes) << " owed " << int{c.owed} << " due " << c.answer_due;
  }
}

// Esc and a digit are F1-F8 only when typed together: a digit after the wait
// for Esc's next byte is Esc, then the digit.
TEST(InputTokenizer, EscThenADigitAfterTheWaitIsEscAndTheDigit) {
  for (char digit = '1'; digit <= '8'; ++digit) {
    const std::string d(1, digit);
    EXPECT_EQ(DecodeChunks({"\x1b" + d}).keys,
              std::vector<uint16_t>{static_cast<uint16_t>(key::F1 + (digit - '1') * 0x100)});
    EXPECT_EQ(DecodeChunks({"\x1b", d}, {}, /*wait_between=*/true).keys,
              (std::vector<uint16_t>{
                  key::Esc, static_cast<uint16_t>(0x0200 + (digit - '1') * 0x100 + digit)}))
        << digit;
  }
}

// A key sequence cut off by a wait leaves no character of its tail behind.
TEST(InputTokenizer, SequenceCutByAWaitDropsItsTail) {
  const std::string ctrl_left = "\x1b[1;5D";
  for (size_t split = 3; split < ctrl_left.size(); ++split) {
    Decoded d = DecodeChunks({ctrl_left.substr(0, split), ctrl_left.substr(split) + "x"}, {},
                             /*wait_between=*/true);
    EXPECT_EQ(d.keys, std::vector<uint16_t>{0x2D78}) << split;
  }
}

// A paste that begins while a field is open: its text up to the first line end
// and one Enter; what follows the line end is dropped up to the end mark.
TEST(InputTokenizer, PasteIntoAFieldEndsAtItsFirstLineEnd) {
  const std::vector<Case> cases = {
      {"text", "\x1b[200~ab\x1b[201~", {0x1E61, 0x3062}},
      {"two lines",
       "\x1b[200~dir1\r\ndir2\r\n\x1b[201~",
       {0x2064, 0x1769, 0x1372, 0x0231, key::Enter}},
      {"line feeds", "\x1b[200~a\nb\n\x1b[201~", {0x1E61, key::Enter}},
      {"carriage returns", "\x1b[200~a\rb\r\x1b[201~", {0x1E61, key::Enter}},
      {"a line end first", "\x1b[200~\r\nabc\x1b[201~", {key::Enter}},
      {"escapes and controls dropped",
       "\x1b[200~x\x1b[Ay\x03\x1b[201~",
       {0x2D78, 0x1A5B, 0x1E41, 0x1579}},
      {"sequences after the line end dropped",
       "\x1b[200~a\r\x1bOP\x1b[B\x1b[201~",
       {0x1E61, key::Enter}},
      {"utf-8", "\x1b[200~\xc3\xa9\x1b[201~", {0x0082}},
      {"keys after the paste",
       "\x1b[200~a\rb\x1b[201~\x1bOPc",
       {0x1E61, key::Enter, key::F1, 0x2E63}},
      {"a second paste",
       "\x1b[200~a\rb\x1b[201~\x1b[200~c\rd\x1b[201~",
       {0x1E61, key::Enter, 0x2E63, key::Enter}},
  };
  TokenizerState field;
  field.text_field_open = true;
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeChunks({c.bytes}, field).keys, c.keys) << c.name;
    for (size_t split = 1; split < c.bytes.size(); ++split) {
      EXPECT_EQ(DecodeChunks({c.bytes.substr(0, split), c.bytes.substr(split)}, field).keys, c.keys)
          << c.name << " split at " << split;
    }
  }
}

TEST(InputTokenizer, PasteGoesWhereItBegan) {
  TokenizerState field;
  field.text_field_open = true;
  Decoded open = DecodeChunks({"\x1b[200~abc"}, field);
  EXPECT_TRUE(open.state.in_paste);
  // Inside the paste an F1 sequence is text: ESC dropped, the rest typed, even
  // when the field has closed meanwhile.
  open.state.text_field_open = false;
  Decoded inside = DecodeChunks({"\x1bOP\x1b[201~"}, open.state);
  EXPECT_EQ(inside.keys, (std::vector<uint16_t>{0x184F, 0x1950}));
  EXPECT_FALSE(inside.state.in_paste);
  // A paste begun with no field open stays dropped when a field opens.
  Decoded closed = DecodeChunks({"\x1b[200~abc"});
  EXPECT_TRUE(closed.state.in_paste);
  closed.state.text_field_open = true;
  Decoded rest = DecodeChunks({"def\r\x1b[201~g"}, closed.state);
  EXPECT_EQ(rest.keys, (std::vector<uint16_t>{0x2267}));
  EXPECT_FALSE(rest.state.in_paste);
}

// The KeyCodes the shell acts on, through the
// usual xterm bytes.
TEST(InputTokenizer, GivesTheShellsKeyCodes) {
  const std::vector<std::pair<std::string, int>> table = {
      {"\x7f", 8},
      {"\t", 9},
      {"\r", 13},
      {"\x1b", 27},
      {" ", 32},
      {"C", 67},
      {"q", 113},
      {"\x1b"
       "d",
       -32},
      {"\x1bOP", -59},
      {"\x1bOQ", -60},
      {"\x1bOR", -61},
      {"\x1bOS", -62},
      {"\x1b[15~", -63},
      {"\x1b[17~", -64},
      {"\x1b[18~", -65},
      {"\x1b[19~", -66},
      {"\x1b[20~", -67},
      {"\x1b[H", -71},
      {"\x1b[A", -72},
      {"\x1b[D", -75},
      {"\x1b[C", -77},
      {"\x1b[F", -79},
      {"\x1b[B", -80},
      {"\x1b[2~", -82},
      {"\x1b[3~", -83},
      {"\xc3\xbf", 152},  // ÿ
  };
  for (const auto& [bytes, code] : table) {
    Decoded d = DecodeChunks({bytes});
    ASSERT_EQ(d.keys.size(), 1u) << code;
    EXPECT_EQ(KeyCodeOf(d.keys[0]), code);
  }
}

}  // namespace
}  // namespace quelt
