// keyseq: a full-screen editor for PC key sequence files.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "console/terminal.hpp"
#include "editor/emergency_save.hpp"
#include "editor/key_file.hpp"
#include "editor/main_loop.hpp"
#include "editor/messages.hpp"

namespace {

constexpr std::string_view Usage =
    "usage: keyseq [--help] [--version] [--] [FILE]\n"
    "Edit the PC key sequence file FILE: record keys by pressing them, insert,\n"
    "delete and retime them, and save the list.\n"
    "\n"
    "  any other key  record it at the bar     Up, Down  move the bar\n"
    "  Ins, any key   insert that key          Del       delete the record\n"
    "  Right          set the record's time    F5        set the time step\n"
    "  F2             save under a name        Esc       quit (asks Y/N)\n"
    "\n"
    "See keyseq(1) for the key file format and the emergency save.\n";

void Print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// The program's one editor: the list and the state, for the life of the program.
keyseq::EditorState Editor;

// Called when SIGTERM or SIGHUP ends the program, after the terminal is given back.
void SaveOnTermination(int signal) { keyseq::EmergencySave(Editor, signal); }

}  // namespace

int main(int argc, char** argv) {
  const char* file = nullptr;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--help") {
      Print(stdout, Usage);
      return 0;
    } else if (options && arg == "--version") {
      Print(stdout, "keyseq " KEYSEQ_VERSION "\n");
      return 0;
    } else if (options && !arg.empty() && arg.front() == '-') {
      keyseq::ReportMessage("unknown option '", arg, "'");
      Print(stderr, Usage);
      return 2;
    } else if (file == nullptr) {
      file = argv[i];  // further arguments are ignored
    }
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
  keyseq::InstallConsoleDevice(&keyseq::OpenTerminal());
  keyseq::SetTerminationHook(&SaveOnTermination);
  keyseq::RunEditor(Editor, file, std::move(opening.file));
}
