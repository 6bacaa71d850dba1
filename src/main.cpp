// keyseq: a full-screen editor for PC key sequence files.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string_view>
#include <utility>

#include "command_line.hpp"
#include "console/console_device.hpp"
#include "console/terminal.hpp"
#include "console/terminal_modes.hpp"
#include "dos_player/dos_player.hpp"
#include "editor/emergency_save.hpp"
#include "editor/key_file.hpp"
#include "editor/main_loop.hpp"
#include "key_check/key_check.hpp"
#include "player/player.hpp"
#include "system/messages.hpp"
#include "text/text_commands.hpp"

namespace {

// The program's one editor: the list and the state, for the life of the program.
// Initialised by the compiler, so that the key list and the undo journal stay
// in untouched zero pages until the editor uses them.
constinit keyseq::EditorState Editor{};

// Called when SIGTERM or SIGHUP ends the program, after the terminal is given back.
void SaveOnTermination(int signal) { keyseq::EmergencySave(Editor, signal); }

// The exit status when memory runs out: 2 until a mode starts and, in the
// editor, until it has taken the terminal (nothing has been done then), 1 in
// a mode's work.
int OutOfMemoryStatus = 2;

// The new handler: out of memory ends every mode at once, without an
// exception that may itself find no memory (before main the runtime could not
// set any aside). A terminal that was taken is given back first, and unsaved
// changes to the list are saved as at SIGTERM; the editor core itself has no
// heap. Nothing here allocates.
void OutOfMemory() {
  static bool ending = false;
  if (!std::exchange(ending, true)) {
    if (keyseq::ConsoleDevice* device = keyseq::InstallConsoleDevice(nullptr)) {
      device->Restore();
      keyseq::EmergencySave(Editor, 0);
    } else if (keyseq::terminal_modes::Taken()) {  // the key check's
      keyseq::terminal_modes::GiveBackAtEnd();
      keyseq::terminal_modes::ResumeOutput();
    }
    keyseq::ReportMessage("out of memory");
  }
  std::_Exit(OutOfMemoryStatus);
}

// The editor and the key check need a terminal on both sides. Returns whether
// there is one; says why not.
bool HasTerminal() {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return true;
  keyseq::ReportMessage(isatty(STDIN_FILENO) ? "standard output is not a terminal"
                                             : "standard input is not a terminal");
  return false;
}

int RunEditorMode(const keyseq::EditorSettings& settings) {
  // What is wrong with the file is told before the terminal is taken. A
  // longer name does not fit the name the editor loads and saves under, and
  // the opening refuses it.
  const std::string_view name =
      settings.file != nullptr ? std::string_view(settings.file) : std::string_view();
  keyseq::KeyFileOpening opening = keyseq::OpenKeyFile(name);
  if (opening.error == ENAMETOOLONG) {
    keyseq::ReportMessage("a file name may have at most 255 characters: ", name);
    return 2;
  }
  if (opening.error != 0) {
    keyseq::ReportMessage("cannot open ", name, " for reading", opening.error);
    return 2;
  }
  if (!HasTerminal()) return 2;
  keyseq::InstallConsoleDevice(&keyseq::OpenTerminal());
  OutOfMemoryStatus = 1;
  keyseq::SetTerminationHook(&SaveOnTermination);
  keyseq::RunEditor(Editor, settings.file, std::move(opening.file), settings.realTime);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(OutOfMemory);
  const keyseq::CommandLine line = keyseq::ParseCommandLine(argc, argv);
  using Mode = keyseq::CommandLine::Mode;
  if (line.mode != Mode::Editor) OutOfMemoryStatus = 1;
  switch (line.mode) {
    case Mode::Editor:
      return RunEditorMode(line.editor);
    case Mode::KeyCheck:
      return HasTerminal() ? keyseq::RunKeyCheck() : 2;
    case Mode::ToText:
    case Mode::FromText:
      return keyseq::RunTextCommand(line.text);
    case Mode::Play:
      return keyseq::PlayKeyFile(line.play);
    case Mode::DosPlayer:
      return keyseq::WriteDosPlayer(line.dosPlayer.directory);
    case Mode::Help:
      return keyseq::PrintHelp();
    case Mode::Version:
      return keyseq::PrintVersion();
    case Mode::Refused:
      break;
  }
  return keyseq::RefuseCommandLine(line.error);
}
