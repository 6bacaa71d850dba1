#include "editor/main_loop.hpp"

#include <string_view>

#include "console/console.hpp"
#include "console/scan_codes.hpp"
#include "console/video_buffer.hpp"
#include "editor/key_file.hpp"
#include "editor/key_list.hpp"
#include "editor/save_dialog.hpp"
#include "editor/time_commands.hpp"
#include "screen/drawing.hpp"
#include "screen/key_names.hpp"
#include "screen/list_page.hpp"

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

constexpr std::uint8_t FirstListRow = 3;
constexpr std::uint8_t LastListRow = 23;
// The bar: 0-based column 1 + i for i = 1..34, i.e. columns 3..36.
constexpr int BarX = 1;
constexpr int BarLength = 34;

void ClearScreen() { ClearRectangle(1, 1, ScreenWidth, ScreenHeight); }

// Del: removes the record under the bar; nothing on the append position.
void DeleteCommand() {
  if (CursorIndex() < KeyCount) {
    DeleteKey(CursorIndex());
    RedrawList();
  }
}

// Ins: the next key, whatever it is, goes into the list at the bar with the
// time of the record before it. The bar stays on it.
void InsertCommand() {
  LastKey = ReadKeyCode();
  if (KeyCount == MaxKeys) return;
  if (CursorIndex() < KeyCount) {
    InsertSlot(CursorIndex());
    StoreKey(0);  // overwrites the old record, which now also stands one slot higher
    ++KeyCount;
  } else {
    StoreKey(0);  // appends and counts it
  }
  RedrawList();
}

// Any key that is no command is recorded at the bar, which then moves down.
void RecordCommand() {
  if (KeyCount < MaxKeys) {
    StoreKey(TimeStep);
    CursorDown();
  }
}

// Esc: asks "Are you sure (Y/N)?" and waits for Y, A or N in either case.
void QuitConfirmation() {
  DrawBox(45, 15, 70, 18);
  WriteAt(48, 17, QuitPrompt);
  for (;;) {
    LastKey = ReadKeyCode();
    std::uint8_t answer = AsciiOf(LastKey);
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

}  // namespace

void StartEditor(const char* fileName) {
  InitEditorState();
  SetCursorShape(CursorShape::Hidden);
  KeyBreakOff();
  FileName.Assign(fileName != nullptr ? std::string_view(fileName) : std::string_view());
  CurrentAttr = NormalAttr;
  ClearScreen();
  WriteAt(1, 1, Header);
  DrawBox(2, 2, 38, 23);
  WriteAt(1, 25, CommandLine);
  if (!FileName.Empty()) LoadKeyFile(FileName.View());  // draws the page when it loads
  CursorRow = FirstListRow;
  ListChanged = false;
}

void RunEditor(const char* fileName) {
  StartEditor(fileName);
  MainLoop();
}

void MainLoop() {
  for (;;) {
    HighlightBar(BarX, CursorRow - 1, BarLength);
    LastKey = ReadKeyCode();
    // Delete and Insert never move the bar, so they leave it marked.
    if (LastKey == DeleteCode) {
      DeleteCommand();
      continue;
    }
    if (LastKey == InsertCode) {
      InsertCommand();
      continue;
    }
    ClearBar(BarX, CursorRow - 1, BarLength);
    switch (ScanOf(LastKey)) {
      case scan::Up:
        CursorUp();
        break;
      case scan::Down:
        CursorDown();
        break;
      case scan::Right:
        SetTimeCommand();
        break;
      case scan::F5:
        TimeStepDialog();
        break;
      case scan::F2:
        SaveDialog();
        break;
      case scan::Esc:
        QuitConfirmation();
        break;
      default:
        RecordCommand();
        break;
    }
  }
}

void HighlightBar(int x, int y, int len) {
  for (int i = 1; i <= len; ++i) SetCellAttr(x + i, y, ReverseAttr);
}

void ClearBar(int x, int y, int len) {
  for (int i = 1; i <= len; ++i) SetCellAttr(x + i, y, NormalAttr);
}

void CursorUp() {
  if (CursorRow > FirstListRow) {
    --CursorRow;
  } else if (ViewTop > 0) {
    --ViewTop;
    RedrawList();
  }
}

void CursorDown() {
  if (CursorIndex() >= KeyCount) return;  // the append position is the last stop
  if (CursorRow < LastListRow) {
    ++CursorRow;
  } else {
    ++ViewTop;
    RedrawList();
  }
}

void StoreKey(std::uint16_t step) {
  if (KeyCount == MaxKeys) return;
  ShowKeyName(3, CursorRow, AsciiOf(LastKey), ScanOf(LastKey));
  const std::uint16_t index = CursorIndex();
  PutKey(index, LastKey, step);
  WriteTimes(Slot(index).Time);  // right after the key field
}

void RedrawList() { RedrawList(KeyList, ViewTop); }

}  // namespace keyseq
