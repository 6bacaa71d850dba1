// The program's command line: one table of options for every mode, read with
// getopt_long, and the settings it gives each mode. A mode gets its settings
// from here and never reads argv itself.
//   keyseq [--real-time] [--] [FILE]    the editor
//   keyseq --keys                       the key check
//   keyseq --to-text [FILE...]          key files as text
//   keyseq --from-text [TEXT] [-o FILE] text as a key file
//   keyseq --play FILE --qmp SOCKET ... a key file typed into a QEMU machine
//   keyseq --dos-player DIR             the DOS player written into DIR
// Options may come in any order, before or after the operands, as
// --name=value or --name value (-o FILE or -oFILE); "--" ends them, so that a
// name after it that starts with '-' is a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "player/player.hpp"
#include "text/text_commands.hpp"

namespace keyseq {

// What the editor is started with.
struct EditorSettings {
  const char* file = nullptr;  // the key file to edit; null: none named
  bool realTime = false;       // stamp recorded keys with the real time
};

// Where the DOS player is written.
struct DosPlayerSettings {
  std::string directory;
};

struct CommandLine {
  // What the command line asks for: a mode, an answer, or a refusal.
  enum class Mode : std::uint8_t {
    Editor,
    KeyCheck,
    ToText,
    FromText,
    Play,
    DosPlayer,
    Help,
    Version,
    Refused
  };
  Mode mode = Mode::Editor;
  EditorSettings editor;        // Editor
  TextSettings text;            // ToText and FromText
  PlaySettings play;            // Play
  DosPlayerSettings dosPlayer;  // DosPlayer
  std::string error;            // Refused: the one line that says why
};

// Reads the command line `argv` (argc entries). Every fault is found here:
// what comes back with a mode is what that mode can run with.
CommandLine ParseCommandLine(int argc, char** argv);

// Writes the help to standard output; returns the exit status 0.
int PrintHelp();

// Writes the program's name and version to standard output; returns 0.
int PrintVersion();

// Writes "keyseq: " and `error`, and the line that points to --help, to
// standard error; returns the exit status of a bad command line, 2.
int RefuseCommandLine(std::string_view error);

}  // namespace keyseq
