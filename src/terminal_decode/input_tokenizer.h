// The one reader of what a terminal sends: input bytes to typed tokens (a key,
// the answers to the questions a program asks the terminal, strings, bracketed
// paste marks, mouse reports). Keys and the start's questions both read it, so
// where one ends and the other begins is decided here alone.
//
// NextToken is a pure function of the bytes received so far and a value state:
// it reports the token at their start, or that more bytes are needed to tell.
// When no further byte comes in time (a lone Esc, a sequence cut off), the
// caller asks again with force set and gets a final answer; a sequence or string
// cut off that way has the rest of it dropped when it comes, never typed.
//
// A terminal's answer is never a key:
//  - the device attributes (CSI ? ... c), mode reports (CSI ? n ; v $ y), OSC
//    strings (ESC ] ... BEL or ST), DCS strings (ESC P ... ST, the DECRQSS reply
//    among them), APC and PM strings and mouse reports have no form a key has;
//    they are recognised whenever they come;
//  - a string that is not terminated (cut off by the wait, broken off by a
//    control byte or another sequence) is an answer cut short while any answer
//    is owed, and dropped with its rest; once every answer is in (the device
//    attributes settle them all) it was typed: Alt+P, Alt+], Alt+_ or Alt+^ and
//    the keys after it, each as it would be on its own;
//  - the cursor position report (CSI row ; column R) has the form of a modified
//    F3: it is taken as the report while one is owed (TokenizerState::owed), and
//    as F3 only when it is not and its form is one a key has.
// Answers come in the order asked, so the device attributes answer, asked last,
// settles every answer still owed.
//
// ESC before a key is Alt only where the BIOS has an Alt code for the key
// (letters, digits, - and =); before any other key it is Esc, then that key:
// Esc and Enter typed together are Esc and Enter. UTF-8 text comes as its code
// page 437 codes.
//
// A bracketed paste is text for a field, never a series of commands: it goes to
// the field that is open when it begins (text_field_open), up to its first line
// end, which is given as one Enter; the rest of it is dropped. With no field
// open the whole paste is dropped.
//
// Folder src/terminal_decode: may use src/machine only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quelt {

// The answers a terminal can owe, as bits of TokenizerState::owed.
namespace owed_answer {
constexpr uint8_t kCursorPosition = 1;    // CSI 6 n
constexpr uint8_t kDeviceAttributes = 2;  // CSI c, asked last
constexpr uint8_t kModeReport = 4;        // DECRQM
constexpr uint8_t kStatusString = 8;      // DECRQSS
constexpr uint8_t kPalette = 16;          // OSC 4 ; n ; ?
}  // namespace owed_answer

struct TokenizerState {
  bool in_paste = false;          // between the bracketed-paste start and end marks
  bool paste_kept = false;        // the paste began with a field open: it is typed
  bool paste_line_ended = false;  // the paste's first line end was given: drop the rest
  bool text_field_open = false;   // set by the caller: a field takes typed text now
  // A string or control sequence was cut off by a wait: the rest of it is
  // dropped when it comes (up to the string's terminator, the sequence's final).
  bool in_string = false;
  bool string_escape = false;  // in_string, and the ESC of its terminator has come
  bool in_sequence = false;
  uint8_t owed = 0;  // owed_answer bits: questions asked and not answered yet
  bool operator==(const TokenizerState&) const = default;
};

enum class TokenKind {
  kNeedMore,          // the bytes may be the start of a longer token (or there are none)
  kKey,               // key holds the BIOS key word
  kIgnored,           // the consumed bytes stand for nothing (unknown, broken, dropped)
  kCursorReport,      // row and column (1-based)
  kDeviceAttributes,  // DA1: CSI ? ... c
  kModeReport,        // DECRPM: mode and mode_value (1 set, 2 reset, 0 unknown mode)
  kStatusString,      // DECRQSS reply: text is what follows "$r"; status_valid
  kOsc,               // text is the string between ESC ] and the terminator
  kDcs,               // another device control string: text is its body
  kPaste,             // a bracketed paste's start or end mark
  kMouse,             // a mouse report
};

struct Token {
  TokenKind kind = TokenKind::kNeedMore;
  size_t consumed = 0;  // bytes of input taken (0 for kNeedMore)
  uint16_t key = 0;
  int row = 0, column = 0;
  int mode = 0, mode_value = 0;
  bool status_valid = false;
  std::string_view text;  // a view into the input given
  TokenizerState next;    // the state for the bytes after the consumed ones
};

Token NextToken(std::string_view input, TokenizerState state, bool force);

// Whether the bytes waiting (those NextToken answered kNeedMore for) may be the
// start of an answer or a string rather than a key: the caller then gives them
// longer to complete before it forces them, since the terminal's answer may
// arrive split. ESC [ and CSI ? always may; the start of a string while any
// answer is owed (owed holds owed_answer bits); a lone ESC or another CSI only
// when answer_due (answers are owed and expected about now).
bool MayBeAnswer(std::string_view input, uint8_t owed, bool answer_due);

}  // namespace quelt
