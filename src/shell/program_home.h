// The program's own folders: where QUELT.CFG is kept and where the player is
// looked for. Never the folder QUELT is started in, which holds whatever came
// with the modules: a DMP or QUELT.CFG there is a file like any other.
#pragma once

#include <string>

namespace quelt {

struct ProgramHome {
  std::string config_dir;  // DOS path of the folder that holds QUELT.CFG
  std::string player_dir;  // DOS path of the folder whose DMP is the player; empty: none
};

// QUELT_HOME (when set and not empty, a host path, relative ones taken from the
// current directory) is the program's own folder: its QUELT.CFG is the settings
// and its DMP, when there is one, the player. Otherwise QUELT.CFG lives in
// $XDG_CONFIG_HOME/quelt (an absolute XDG_CONFIG_HOME, else $HOME/.config),
// made here when missing (folders created with mode 0700), and the player is
// the installed dmp alone. A configuration folder that cannot be made is still
// given, by the DOS path it would have: opening or creating QUELT.CFG in it
// then fails, and the shell says so where it reports such a failure.
//
// False, with *error set, when QUELT_HOME names no directory that has a DOS path,
// or when neither it, XDG_CONFIG_HOME nor HOME names a folder.
// Needs the drives set up (InitDosDisk).
bool FindProgramHome(ProgramHome* home, std::string* error);

}  // namespace quelt
