// keyseq --dos-player DIR: writes KSPLAY.COM, the program that plays key
// files inside DOS, into a directory.
#pragma once

#include <string_view>

namespace keyseq {

// The name of the DOS player in the directory it is written to.
inline constexpr std::string_view DosPlayerName = "KSPLAY.COM";

// Writes KSPLAY.COM into `directory` as a new file (an existing file or a
// symbolic link of that name is left alone and refused) and says on standard
// output where it wrote it. Returns 0, or 1 after one message on standard
// error; a file written in part is removed.
int WriteDosPlayer(std::string_view directory);

}  // namespace keyseq
