#pragma once
// What is checked of a module's file before the dynamic loader maps it: the loader follows the
// file's headers blindly, so a file cut short dies of a bus error when a page that is not there
// is touched, and a FIFO in the module's place blocks the loader for ever.
#include <string>

namespace platform {

// Files beyond this size are no module of ours.
inline constexpr long long kMaxModuleBytes = 1LL << 30;

// Empty when path is a regular file of plausible size holding a whole shared object for this
// machine (an ELF header of this class, byte order and machine, of a shared object, whose program
// headers and loaded segments all lie within the file); otherwise why not, in words (UTF-8). The
// file is opened without blocking.
std::string ModuleFileProblem(const std::string& path);

// Empty when path may be stored as a module's path: valid UTF-8 without control characters, the
// file system's encoding, so that the path read back names the same file.
std::string ModulePathProblem(const std::string& path);

}  // namespace platform
