// What QUELT (quelt), its command interpreter (quelt-command) and its player
// (dmp) hand one another when one starts the other: every environment variable
// and descriptor that passes between them, each with its format, the program
// that writes it and the one that reads it. Every writer and reader takes the
// name from here; docs/handover.md tells the hand-over as a whole.
//
// A play runs quelt -> quelt-command /C -> dmp: the interpreter passes on what
// is meant for the player untouched. F7 runs quelt -> quelt-command -> the
// user's shell, and gets none of quelt's; the interpreter hands that shell its
// start-up file and the variables the file reads, which the file removes.
//
// A reader takes a variable once and removes it from its environment where
// noted, so that the programs it starts in turn never see it. No reader trusts
// a value: a descriptor named is checked before it is used.
#pragma once

namespace quelt {

// --- quelt to dmp ---------------------------------------------------------

// QUELT_ALTERNATE_SCREEN: set ("1") while QUELT shows its alternate screen, so
// that the player it starts draws over that screen instead of switching
// screens; the reader looks only at whether it is set.
// Writer: quelt (src/host/terminal_machine: set when it takes the terminal,
// removed when it gives it back; withheld from F7's interpreter).
// Reader: dmp (src/player/player).
inline constexpr char kAlternateScreenVariable[] = "QUELT_ALTERNATE_SCREEN";

// QUELT_TERMINAL_PROFILE: what the terminal can show as QUELT decided it at its
// start, so that the player draws alike without asking the terminal again:
// space-separated name=value pairs, "colours=" truecolor, 256, 16 or mono, then
// "palette=" and "margins=" yes or no (ProfileSetting in
// src/terminal_link/terminal_link.h); a reader takes the pairs it knows.
// Writer: quelt (src/host/terminal_machine, after its probe; withheld from F7's
// interpreter). Reader: dmp (src/terminal_link/terminal_link, when its set-up
// takes a handed profile; a setting without valid colours is ignored).
inline constexpr char kDecidedProfileVariable[] = "QUELT_TERMINAL_PROFILE";

// --- quelt to quelt-command (a play; never F7's run) ----------------------

// QUELT_REPORT_FD: the decimal number (3 or more) of a descriptor open for
// writing, the write end of a pipe QUELT reads once the interpreter has ended.
// The interpreter writes one line there and closes it: the exit status of the
// program it ran, a space and the last line of that program's error output;
// nothing else is ever written there.
// Writer: quelt (src/dos/child_program, SpawnChild asked for a report).
// Reader: quelt-command (src/command/child_report, removed at once).
inline constexpr char kChildReportVariable[] = "QUELT_REPORT_FD";

// QUELT_DOS_NAMES_FD: the decimal number (3 or more) of a memory file holding
// the DOS aliases QUELT has given so far, each with the identity (device and
// inode) of the file it named, after an 8-byte mark (ExportDosNames in
// src/dos/dos_names). The interpreter takes a name only for that very file.
// Writer: quelt (src/dos/child_program, from ExportDosNames).
// Reader: quelt-command (src/dos/dos_names, ImportDosNames; removed at once).
inline constexpr char kDosNamesVariable[] = "QUELT_DOS_NAMES_FD";

// QUELT_DRIVE_<letter> (QUELT_DRIVE_Q, ...): one for each drive QUELT made for a
// program too deep for a DOS path (from Q: on), the host path of its root.
// Writer: quelt (src/dos/dos_paths, ProgramDriveSettings, given by
// src/dos/child_program). Reader: quelt-command (src/dos/dos_paths,
// ImportProgramDrives: an absolute path of a folder only; removed at once).
inline constexpr char kProgramDriveVariable[] = "QUELT_DRIVE_";

// --- quelt-command to the user's shell (its interactive form, F7) ----------

// Descriptor 9: the start-up file quelt-command writes for bash (--rcfile
// /dev/fd/9) and for a POSIX shell (ENV=/dev/fd/9), a memory file; the file
// closes the descriptor first thing, so no program the shell runs inherits it.
// Writer: quelt-command (src/command/interactive_shell). Reader: the shell.
inline constexpr int kStartupFileDescriptor = 9;

// QUELT_USER_ENV: the user's own ENV while ENV names the start-up file; the
// start-up file puts it back in ENV, sources it and removes the variable.
// Writer: quelt-command (src/command/interactive_shell, only when ENV was set).
// Reader: the start-up file of a POSIX shell.
inline constexpr char kUserEnvVariable[] = "QUELT_USER_ENV";

// QUELT_USER_ZDOTDIR: the user's own ZDOTDIR (unset when the user had none)
// while ZDOTDIR names the private directory of zsh's start-up files; they put
// it back and remove the variable.
// Writer: quelt-command (src/command/interactive_shell). Reader: the .zshenv
// and .zshrc in QUELT_COMMAND_DIR.
inline constexpr char kUserZdotdirVariable[] = "QUELT_USER_ZDOTDIR";

// QUELT_COMMAND_DIR: the private directory (under TMPDIR) that holds zsh's
// start-up files, kept in ZDOTDIR between the .zshenv and the .zshrc; the
// .zshrc removes the directory and the variable.
// Writer: quelt-command (src/command/interactive_shell). Reader: the .zshenv
// and .zshrc in it.
inline constexpr char kCommandDirVariable[] = "QUELT_COMMAND_DIR";

}  // namespace quelt
