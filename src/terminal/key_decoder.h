// Terminal input bytes to BIOS key words (scan code << 8 | character).
//
// DecodeKey is a pure function of the bytes received so far: it reports the key
// at their start, that those bytes form no key (an unknown or broken sequence,
// swallowed whole), or that more bytes are needed to tell. When no further byte
// comes in time (a lone Esc, a sequence cut off), the caller asks again with
// force set and gets a final answer.
//
// It understands the forms of xterm, VTE, rxvt, the Linux console, tmux and
// screen for F1-F12, the cursor and editing keys with or without modifiers,
// Alt as an ESC prefix, UTF-8 text (as its code page 437 code), bracketed paste
// and the cursor position report and mouse reports (never keys).
//
// ESC before a key is Alt only where the BIOS has an Alt code for the key
// (letters, digits, - and =); before any other key it is Esc, then that key:
// Esc and Enter typed together are Esc and Enter.
//
// A bracketed paste is text for a field, never a series of commands: it goes to
// the field that is open when it begins (text_field_open), up to its first line
// end, which is given as one Enter; the rest of it is dropped. With no field
// open the whole paste is dropped.
//
// Folder src/terminal: may use src/machine only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quelt {

struct DecoderState {
  bool in_paste = false;               // between the bracketed-paste start and end marks
  bool paste_kept = false;             // the paste began with a field open: it is typed
  bool paste_line_ended = false;       // the paste's first line end was given: drop the rest
  bool text_field_open = false;        // set by the caller: a field takes typed text now
  bool cursor_report_pending = false;  // a cursor position query has not been answered yet
  bool operator==(const DecoderState&) const = default;
};

enum class DecodeKind {
  kNeedMore,      // the bytes may be the start of a longer sequence (or there are none)
  kKey,           // key holds the BIOS key word
  kSwallowed,     // the consumed bytes stand for no key
  kCursorReport,  // the answer to a cursor position query: row and column
};

struct DecodeResult {
  DecodeKind kind = DecodeKind::kNeedMore;
  size_t consumed = 0;  // bytes of input taken (0 for kNeedMore)
  uint16_t key = 0;
  int row = 0, column = 0;
  DecoderState next;  // the state for the bytes after the consumed ones
};

DecodeResult DecodeKey(std::string_view input, DecoderState state, bool force);

}  // namespace quelt
