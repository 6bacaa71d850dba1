// keyseq: a full-screen editor for PC key sequence files.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "console/terminal.hpp"
#include "dos_player/dos_player.hpp"
#include "editor/emergency_save.hpp"
#include "editor/key_file.hpp"
#include "editor/main_loop.hpp"
#include "editor/text_commands.hpp"
#include "modes/key_check.hpp"
#include "player/play_command.hpp"
#include "editor/messages.hpp"

namespace {

constexpr std::string_view Usage =
    "usage: keyseq [--help] [--version] [--] [FILE]\n"
    "       keyseq --to-text [FILE...]\n"
    "       keyseq --from-text [TEXT] [-o FILE]\n"
    "       keyseq --keys\n"
    "       keyseq --play FILE --qmp SOCKET [--speed X] [--strict] [--numlock on|off]\n"
    "       keyseq --dos-player DIR\n"
    "Edit the PC key sequence file FILE: record keys by pressing them, insert,\n"
    "delete and retime them, and save the list.\n"
    "  any other key  record it at the bar     Up, Down  move the bar\n"
    "  Ins, any key   insert that key          Del       delete the record\n"
    "  Right          set the record's time    F5        set the time step\n"
    "  F2             save under a name        Esc       quit (asks Y/N)\n"
    "\n"
    "--to-text writes each key file as text, a row a record; --from-text reads\n"
    "such text and writes the key file to FILE, or to standard output when that is\n"
    "no terminal. A FILE or TEXT that is missing or - is standard input.\n"
    "--keys shows for each key pressed what the terminal sends and the code keyseq\n"
    "records (three Esc presses end it).\n"
    "--play types FILE into a running QEMU machine through its QMP socket\n"
    "(-qmp unix:SOCKET,server=on,wait=off), at the recorded times:\n"
    "  --speed X         X times as fast; 0 types without waiting (default 1)\n"
    "  --strict          type nothing when a record cannot be typed\n"
    "  --numlock on|off  the guest's Num Lock state (default off); Caps Lock off\n"
    "--dos-player writes KSPLAY.COM into DIR: run inside DOS, KSPLAY FILE plays\n"
    "FILE into the program started next (KSPLAY /U stops it).\n"
    "See keyseq(1) for the key file format, the text form and playing.\n";

constexpr std::string_view Version = "keyseq " KEYSEQ_VERSION "\n";

void Print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// The program's one editor: the list and the state, for the life of the program.
keyseq::EditorState Editor;

// Called when SIGTERM or SIGHUP ends the program, after the terminal is given back.
void SaveOnTermination(int signal) { keyseq::EmergencySave(Editor, signal); }

}  // namespace

int main(int argc, char** argv) {
  // The conversions to and from text take the whole command line.
  if (const auto status = keyseq::RunTextCommand(argc, argv, Usage, Version)) return *status;
  const char* file = nullptr;
  bool keyCheck = false;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--help") {
      Print(stdout, Usage);
      return 0;
    } else if (options && arg == "--version") {
      Print(stdout, Version);
      return 0;
    } else if (options && arg == "--keys") {
      keyCheck = true;
    } else if (options && (arg == "--dos-player" || arg.starts_with("--dos-player="))) {
      // keyseq --dos-player DIR, or --dos-player=DIR, and nothing else.
      const bool joined = arg != "--dos-player";
      const std::string_view directory =
          joined ? arg.substr(arg.find('=') + 1) : std::string_view(argc > 2 ? argv[2] : "");
      if (i != 1 || argc != (joined ? 2 : 3) || directory.empty()) {
        keyseq::ReportMessage("--dos-player takes one directory and nothing else");
        Print(stderr, Usage);
        return 2;
      }
      return keyseq::WriteDosPlayer(directory);
    } else if (options && keyseq::IsPlayOption(arg)) {
      return keyseq::RunPlayCommand(argc, argv, Usage);
    } else if (options && !arg.empty() && arg.front() == '-') {
      keyseq::ReportMessage("unknown option '", arg, "'");
      Print(stderr, Usage);
      return 2;
    } else if (file == nullptr) {
      file = argv[i];  // further arguments are ignored
    }
  }
  if (keyCheck && file != nullptr) {
    keyseq::ReportMessage("--keys takes no file");
    Print(stderr, Usage);
    return 2;
  }
  // What is wrong with the file is told before the terminal is taken. A
  // longer name would name another file: the first 79 characters.
  const std::string_view name = file != nullptr ? std::string_view(file) : std::string_view();
  if (name.size() > keyseq::UsableNameLength) {
    keyseq::ReportMessage("a file name may have at most 79 characters: ", name);
    return 2;
  }
  keyseq::KeyFileOpening opening = keyseq::OpenKeyFile(name);
  if (opening.error != 0) {
    keyseq::ReportMessage("cannot open ", name, " for reading", opening.error);
    return 2;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    keyseq::ReportMessage(isatty(STDIN_FILENO) ? "standard output is not a terminal"
                                               : "standard input is not a terminal");
    return 2;
  }
  if (keyCheck) return keyseq::RunKeyCheck();
  keyseq::InstallConsoleDevice(&keyseq::OpenTerminal());
  keyseq::SetTerminationHook(&SaveOnTermination);
  keyseq::RunEditor(Editor, file, std::move(opening.file));
}
