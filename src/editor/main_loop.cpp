#include "editor/main_loop.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "console/console.hpp"
#include "console/video_buffer.hpp"
#include "editor/key_file.hpp"
#include "editor/list_page.hpp"
#include "editor/list_view.hpp"
#include "editor/real_time.hpp"
#include "editor/save_dialog.hpp"
#include "editor/status_cells.hpp"
#include "editor/time_commands.hpp"
#include "editor/travel.hpp"
#include "editor/undo.hpp"
#include "screen/drawing.hpp"
#include "screen/scan_codes.hpp"

namespace keyseq {
namespace {

constexpr std::string_view Header = " Key   Scan code   Time/18  Time";
constexpr std::string_view CommandLine =
    " F2-Save F5-Time increasing Esc-End  Ins-Insert key Del-Delete -> Set time";
constexpr std::string_view QuitPrompt = "Are you sure (Y/N)?";
constexpr std::string_view ExitBanner = "  \n";

// Matched on the whole code: keypad full stop and 0 with Num Lock on are keys.
constexpr KeyCode DeleteCode = scan::Delete << 8;
constexpr KeyCode InsertCode = scan::Insert << 8;

void ClearScreen() { ClearRectangle(1, 1, ScreenWidth, ScreenHeight); }

// Del: removes the record under the bar; nothing on the append position.
void DeleteCommand(EditorState& editor) {
  const int index = CursorIndex(editor);
  if (index < editor.KeyCount) {
    const ListChange change = NoteChange(editor, ListChange::Kind::Remove, index);
    DeleteKey(editor, index);
    JournalChange(editor, change);
    RedrawList(editor);
  }
}

// Ins: the next key, whatever it is, goes into the list at the bar with the
// time of the record before it. The bar stays on it.
void InsertCommand(EditorState& editor) {
  const ConsoleKey key = ReadPcKey();
  if (editor.KeyCount == MaxKeys) return;
  NoteRecordedKey(editor, key);
  const int index = CursorIndex(editor);
  ListChange change;
  if (index < editor.KeyCount) {
    change = NoteChange(editor, ListChange::Kind::Insert, index);
    InsertSlot(editor, index);
    // Overwrites the old record, which now also stands one slot higher.
    StoreKey(editor, key.code, 0);
    ++editor.KeyCount;
  } else {
    change = NoteStore(editor, index);
    StoreKey(editor, key.code, 0);  // appends and counts it
  }
  JournalChange(editor, change);
  RedrawList(editor);
}

// Any key that is no command is recorded at the bar, which then moves down.
void RecordCommand(EditorState& editor, const ConsoleKey& key) {
  if (editor.KeyCount < MaxKeys) {
    const ListChange change = NoteStore(editor, CursorIndex(editor));
    StoreKey(editor, key.code, RecordingStep(editor, key));
    JournalChange(editor, change);
    CursorDown(editor);
  }
}

// Esc: asks "Are you sure (Y/N)?" and waits for Y, A or N in either case.
void QuitConfirmation(EditorState& /*editor*/) {
  DrawBox(45, 15, 70, 18);
  WriteAt(48, 17, QuitPrompt);
  for (;;) {
    std::uint8_t answer = AsciiOf(ReadKeyCode());
    if (answer >= 'a' && answer <= 'z') answer = static_cast<std::uint8_t>(answer - 'a' + 'A');
    if (answer == 'A' || answer == 'Y') {
      ClearScreen();
      SetCursorShape(CursorShape::Underline);
      EndProgram(0, ExitBanner);  // gives the terminal back first, then writes the banner
    }
    if (answer == 'N') {
      ClearRectangle(45, 15, 70, 19);
      return;
    }
  }
}

// The keys of the main loop other than Delete and Insert, by scan code.
struct Command {
  std::uint8_t scan;
  void (*run)(EditorState& editor);
};
// clang-format off
constexpr Command Commands[] = {
    {scan::Up, CursorUp},
    {scan::Down, CursorDown},
    {scan::Right, SetTimeCommand},  // the time of the record under the bar
    {scan::F5, TimeStepDialog},
    {scan::F2, SaveDialog},
    {scan::Esc, QuitConfirmation},
};
// clang-format on

// The command keys, which the PC never reports.
struct KeyCommand {
  CommandKey key;
  void (*run)(EditorState& editor);
};
// clang-format off
constexpr KeyCommand KeyCommands[] = {
    {CommandKey::Undo, UndoCommand},
    {CommandKey::Redo, RedoCommand},
    {CommandKey::PageUp, PageUpCommand},
    {CommandKey::PageDown, PageDownCommand},
    {CommandKey::FirstRecord, FirstRecordCommand},
    {CommandKey::LastRecord, LastRecordCommand},
    {CommandKey::GoToRecord, GoToRecordDialog},
    {CommandKey::RealTimeToggle, RealTimeToggle},
};
// clang-format on

}  // namespace

void StartEditor(EditorState& editor, const char* fileName, FileDescriptor file) {
  InitEditorState(editor);
  SetCursorShape(CursorShape::Hidden);
  // Ctrl+Break needs nothing: the terminal is taken with its signal
  // characters off, and Ctrl+Break arrives as the key 0000h like any other.
  editor.FileName.Assign(fileName != nullptr ? std::string_view(fileName) : std::string_view());
  CurrentAttr = NormalAttr;
  ClearScreen();
  WriteAt(1, 1, Header);
  DrawBox(2, 2, 38, 23);
  WriteAt(1, 25, CommandLine);
  // Without a file the list area stays blank as the frame left it.
  if (LoadKeyFile(editor, std::move(file))) RedrawList(editor);
  editor.CursorRow = FirstListRow;
  MarkListSaved(editor);
}

void RunEditor(EditorState& editor, const char* fileName, FileDescriptor file, bool realTime) {
  StartEditor(editor, fileName, std::move(file));
  editor.RealTime = realTime;
  MainLoop(editor);
}

void MainLoop(EditorState& editor) {
  for (;;) {
    HighlightBar(editor);
    ShowStatusCells(editor);
    const ConsoleKey key = ReadKeyOrCommand();
    if (key.isCommand) {
      ClearBar(editor);
      std::ranges::find(KeyCommands, key.command, &KeyCommand::key)->run(editor);
      continue;
    }
    // Delete and Insert never move the bar, so they leave it marked.
    if (key.code == DeleteCode) {
      DeleteCommand(editor);
      continue;
    }
    if (key.code == InsertCode) {
      InsertCommand(editor);
      continue;
    }
    ClearBar(editor);
    // The commands are matched on the scan code alone, whatever the ASCII code.
    const auto command = std::ranges::find(Commands, ScanOf(key.code), &Command::scan);
    if (command != std::end(Commands)) {
      command->run(editor);
    } else {
      RecordCommand(editor, key);
    }
  }
}

}  // namespace keyseq
