// The shell's directory texts (StartDir, WorkDir) and the DOS current directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quelt {

// The DOS path of a directory text: a root kept as drive letter and colon alone
// ("C:") stands for the drive's root ("C:\"), not for the drive's current directory.
std::string DirectoryPath(const std::string& dir);

// dir, a backslash and name; a root that keeps its backslash ("C:\") is joined
// without doubling it.
std::string JoinDosPath(const std::string& dir, std::string_view name);

// Makes a directory text current (a kept root included); the DOS result code.
uint16_t ChangeToDirectory(const std::string& dir);

// True when the DOS current directory is WorkDir (and WorkDir still exists).
// False after WorkDir could not be made current again, for instance when it was
// removed from the command interpreter, or moved away and made anew.
bool CurrentDirIsWorkDir();

}  // namespace quelt
