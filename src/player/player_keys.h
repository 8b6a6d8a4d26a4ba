// What the keys do while a song plays. The keys come from the terminal layer's
// key decoder as BIOS key words (scan code << 8 | character), as the shell's do.
#pragma once

#include <cstdint>

namespace quelt::player {

enum class PlayerKey {
  kStop,
  kPause,
  kPreviousOrder,
  kNextOrder,
  kPreviousSubsong,
  kNextSubsong,
  kVolumeUp,
  kVolumeDown,
  kSeekBack,  // 5 s
  kSeekForward,
  kSeekBackLong,  // 30 s
  kSeekForwardLong,
  kHelp,
  kNextView,
  kSolo,      // the channel of the digit that follows
  kSoundAll,  // every channel sounds again
  kNextFile,
  kPreviousFile,
  kOther
};

// Esc, Q and Ctrl+C stop; Space pauses; Left and Right (also with Ctrl or Alt)
// step through the orders, Up and Down (or PgUp and PgDn) through the subsongs;
// + (or =) and - (or _), on the main keys or the keypad, change the volume;
// , and . seek back and forward 5 s, < and > 30 s; F1, ? and h show the help;
// Tab goes to the next view; n and p go to the next and the previous file.
PlayerKey PlayerKeyOf(uint16_t word);

// The channel a digit key stands for (1-9 channels 1-9, 0 channel 10), from 0;
// -1 for any other key. A digit mutes its channel or sounds it again; after s
// it plays that channel alone; u sounds every channel.
int ChannelKeyOf(uint16_t word);

// What the cursor keys do in a list view: Up and Down scroll by a line, PgUp and
// PgDn by a page, Home and End to the first and the last line.
enum class ScrollKey { kNone, kLineUp, kLineDown, kPageUp, kPageDown, kHome, kEnd };
ScrollKey ScrollKeyOf(uint16_t word);

}  // namespace quelt::player
