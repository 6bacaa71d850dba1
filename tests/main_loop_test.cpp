// The editor headless: scripts of keys in, the screen and the editor state out.
#include "editor/main_loop.hpp"

#include <gtest/gtest.h>

#include <string>

#include "editor_fixture.hpp"

namespace keyseq::test {
namespace {

// Compared with whole screen rows once the program has cleared the screen on its way out.
const std::string Blanks80(80, ' ');

// Takes its argument by value and resizes that copy to the 80 columns a screen row has, so the
// constants and expected rows below can leave out their trailing blanks. Text longer than 80 would
// be cut.
std::string Padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

// The list frame's rows: top edge, inside, bottom edge.
const std::string FrameTop = Padded(" \xC9" + std::string(34, '\xCD') + "\xBB");
// The edges stand in columns 2 and 37, which leaves the 34 cells of columns 3..36 for the list.
const std::string FrameInside = Padded(" \xBA" + std::string(34, ' ') + "\xBA");
const std::string FrameBottom = Padded(" \xC8" + std::string(34, '\xCD') + "\xBC");

// The tests place the bar by record index and screen row. Row 3 shows record ViewTop, so the bar
// is on record ViewTop + CursorRow - 3, and an index equal to KeyCount is the append position. A
// script that runs out while the editor still wants a key gives std::nullopt, a quit gives exit
// status 0.
class MainLoopTest : public EditorTest {
 protected:
  // Start-up with no file, then a list of `count` generated records.
  void StartWithList(int count, std::uint16_t step = 9) {
    // Start must come first: it empties the table and resets the count, so records filled in
    // before it would be lost.
    Start();
    FillList(count, step);
  }
  // True when nothing is drawn right of the list frame (columns 38..80) but
  // the status cells (row 1, columns 40..80).
  static bool NoDialogShown() {
    if (Text(38, 39, 1) != "  ") return false;
    // Stops at row 24 because row 25 holds the command line, which reaches past column 38.
    for (int row = 2; row <= 24; ++row) {
      if (Text(38, 80, row) != std::string(43, ' ')) return false;
    }
    return true;
  }
};

TEST_F(MainLoopTest, StartUpPaintsHeaderFrameAndCommandLine) {
  Start();
  EXPECT_EQ(Row(1), Padded(" Key   Scan code   Time/18  Time"));
  EXPECT_EQ(Row(2), FrameTop);
  for (int row = 3; row <= 23; ++row) EXPECT_EQ(Row(row), FrameInside) << "row " << row;
  EXPECT_EQ(Row(24), FrameBottom);
  EXPECT_EQ(Row(25),
            Padded(" F2-Save F5-Time increasing Esc-End  Ins-Insert key Del-Delete -> Set time"));
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(AttrMap(row), std::string(80, '.')) << row;
  EXPECT_EQ(TheScreen().cursorShape, CursorShape::Hidden);
  EXPECT_EQ(CurrentAttr, NormalAttr);
  EXPECT_EQ(editor.CursorRow, 3);
  EXPECT_EQ(editor.KeyCount, 0);
  EXPECT_FALSE(editor.ListChanged);
  EXPECT_TRUE(editor.FileName.Empty());
}

TEST_F(MainLoopTest, StartUpClearsWhatTheScreenAndTheStateHeld) {
  FillList(40);
  editor.TimeStep = 5;
  editor.ViewTop = 7;
  editor.CursorRow = 12;
  editor.ListChanged = true;
  WriteAt(50, 10, "left over");
  Start();
  EXPECT_EQ(editor.KeyCount, 0);
  EXPECT_EQ(editor.ViewTop, 0);
  EXPECT_EQ(editor.TimeStep, 0);
  EXPECT_EQ(editor.CursorRow, 3);
  EXPECT_FALSE(editor.ListChanged);
  // Record 39 was the last one filled in, so this shows that the table itself is wiped and not
  // just KeyCount set to 0.
  EXPECT_TRUE(Slot(39).Empty());
  EXPECT_EQ(Row(10), FrameInside);
}

TEST_F(MainLoopTest, FileNameKeepsTheFirst255Characters) {
  const std::string name(300, 'n');
  Start(name.c_str());
  EXPECT_EQ(editor.FileName.View(), name.substr(0, 255));
}

TEST_F(MainLoopTest, TheLoopMarksTheBarBeforeItWaits) {
  EXPECT_EQ(Run({}), std::nullopt);
  EXPECT_EQ(AttrMap(3), BarAttrMap());
  for (int row = 4; row <= 25; ++row) EXPECT_EQ(AttrMap(row), std::string(80, '.')) << row;
  // The one read is the wait that finds the script empty, and the bar is already on row 3 by then.
  EXPECT_EQ(console.reads(), 1);
}

TEST_F(MainLoopTest, TheRoadOfOneTypedKey) {
  StartWithList(4);  // times 0, 9, 18, 27
  PlaceBar(4, 7);    // the append position
  editor.TimeStep = 9;
  // The high byte of a key code is the scan code (1Eh) and the low byte the ASCII code (61h); the
  // record stores them apart.
  EXPECT_EQ(Loop({0x1E61}), std::nullopt);  // a, without Shift
  EXPECT_EQ(console.reads(), 2);            // that key, then the wait for the next
  EXPECT_EQ(editor.KeyCount, 5);
  // The time is that of the record before plus TimeStep: 27 + 9 = 36, shown as 36 / 18 = 2.0.
  EXPECT_EQ(Slot(4), (KeyRecord{0x61, 0x1E, 36}));
  EXPECT_EQ(ListRow(7), "a         97  30    36    2.0");
  EXPECT_EQ(AttrMap(7), std::string(80, '.'));
  EXPECT_EQ(editor.CursorRow, 8);
  EXPECT_EQ(AttrMap(8), BarAttrMap());
  EXPECT_EQ(ListRow(8), "");
  EXPECT_TRUE(editor.ListChanged);
}

TEST_F(MainLoopTest, AnEmptyListIgnoresMovesAndDeleteAndTakesAKey) {
  Start();
  EXPECT_EQ(Loop({keys::Up, keys::Down, keys::Del}), std::nullopt);
  EXPECT_EQ(editor.CursorRow, 3);
  EXPECT_EQ(editor.ViewTop, 0);
  EXPECT_EQ(editor.KeyCount, 0);
  EXPECT_FALSE(editor.ListChanged);
  for (int row = 3; row <= 23; ++row) EXPECT_EQ(Row(row), FrameInside) << "row " << row;

  // The first record has none before it to count from, so it gets time 0 and the step of 30 has no
  // effect.
  editor.TimeStep = 30;
  EXPECT_EQ(Loop({LetterKey('a')}), std::nullopt);
  EXPECT_EQ(ListRow(3), "a         97  30     0    0.0");
  EXPECT_EQ(editor.KeyCount, 1);
  EXPECT_EQ(editor.CursorRow, 4);
  EXPECT_EQ(AttrMap(4), BarAttrMap());
}

TEST_F(MainLoopTest, DownScrollsAtRow23AndStopsOnTheAppendPosition) {
  StartWithList(30);
  PlaceBar(20, 23);
  EXPECT_EQ(Loop({keys::Down}), std::nullopt);
  EXPECT_EQ(editor.ViewTop, 1);
  EXPECT_EQ(editor.CursorRow, 23);
  EXPECT_EQ(ListRow(3), "b         98  48     9    0.5");  // record 1
  EXPECT_EQ(Text(3, 3, 23), "v");                          // record 21
  EXPECT_EQ(AttrMap(23), BarAttrMap());
  // The text moves up one row in a scroll but the bar's attribute must not go with it, or two rows
  // would look marked.
  EXPECT_EQ(AttrMap(22), std::string(80, '.'));

  // Nine more moves take the bar from index 21 to 30, which equals KeyCount. ViewTop follows from
  // 1 to 10 because the bar stays on row 23.
  EXPECT_EQ(Loop({keys::Down, keys::Down, keys::Down, keys::Down, keys::Down, keys::Down,
                  keys::Down, keys::Down, keys::Down}),
            std::nullopt);
  EXPECT_EQ(editor.ViewTop, 10);
  EXPECT_EQ(CursorIndex(editor), 30);
  EXPECT_EQ(Text(3, 3, 22), "d");  // record 29
  EXPECT_EQ(Text(3, 36, 23), std::string(34, ' '));

  // Past the append position there is nowhere to go, so neither the page nor the bar moves.
  EXPECT_EQ(Loop({keys::Down}), std::nullopt);
  EXPECT_EQ(editor.ViewTop, 10);
  EXPECT_EQ(editor.CursorRow, 23);
}

TEST_F(MainLoopTest, UpScrollsAtRow3AndStopsOnTheFirstRecord) {
  StartWithList(30);
  PlaceBar(5, 3);
  EXPECT_EQ(Loop({keys::Up}), std::nullopt);
  EXPECT_EQ(editor.ViewTop, 4);
  EXPECT_EQ(editor.CursorRow, 3);
  EXPECT_EQ(ListRow(3), "e        101  18    36    2.0");
  EXPECT_EQ(Text(3, 3, 23), "y");  // record 24

  // Four of the five moves scroll ViewTop from 4 to 0; the fifth finds the first record under the
  // bar and changes nothing.
  EXPECT_EQ(Loop({keys::Up, keys::Up, keys::Up, keys::Up, keys::Up}), std::nullopt);
  EXPECT_EQ(editor.ViewTop, 0);
  EXPECT_EQ(editor.CursorRow, 3);
  // Away from the edge rows the bar moves and the page stands still: row 3 to 5, then back to 4.
  EXPECT_EQ(Loop({keys::Down, keys::Down, keys::Up}), std::nullopt);
  EXPECT_EQ(editor.ViewTop, 0);
  EXPECT_EQ(editor.CursorRow, 4);
}

// The new record lands at index 20 on row 23, and the bar's step to index 21 then scrolls it up to
// row 22. TimeStep is 0 after start-up, so its time equals that of record 19: 19 * 9 = 171.
TEST_F(MainLoopTest, TypingOnTheAppendPositionOfRow23Scrolls) {
  StartWithList(20);
  PlaceBar(20, 23);
  EXPECT_EQ(Loop({LetterKey('B')}), std::nullopt);
  EXPECT_EQ(editor.KeyCount, 21);
  EXPECT_EQ(editor.ViewTop, 1);
  EXPECT_EQ(editor.CursorRow, 23);
  EXPECT_EQ(CursorIndex(editor), 21);
  EXPECT_EQ(ListRow(22), "B         66  48   171    9.5");
  EXPECT_EQ(Text(3, 36, 23), std::string(34, ' '));
  EXPECT_EQ(AttrMap(23), BarAttrMap());
}

TEST_F(MainLoopTest, TypingOverARecordRetimesItAndMovesDown) {
  StartWithList(5, 10);  // times 0, 10, 20, 30, 40
  PlaceBar(2, 5);
  editor.TimeStep = 7;
  EXPECT_EQ(Loop({LetterKey('z')}), std::nullopt);
  EXPECT_EQ(editor.KeyCount, 5);
  // The old time of 20 is dropped for the time of record 1 plus the step, 10 + 7 = 17. Record 3
  // keeps its 30, so retiming does not ripple down the list.
  EXPECT_EQ(Slot(2), (KeyRecord{'z', 0x2C, 17}));
  EXPECT_EQ(Slot(3), GeneratedRecord(3, 10));
  EXPECT_EQ(ListRow(5), "z        122  44    17    0.9");
  EXPECT_EQ(ListRow(6), "d        100  32    30    1.7");
  EXPECT_EQ(editor.CursorRow, 6);
}

TEST_F(MainLoopTest, DeleteRemovesTheRecordUnderTheBarAndKeepsTheBar) {
  StartWithList(5);
  PlaceBar(1, 4);
  EXPECT_EQ(Loop({keys::Del}), std::nullopt);
  EXPECT_EQ(editor.KeyCount, 4);
  // The later records close the gap with their times unchanged.
  EXPECT_EQ(Slot(1), GeneratedRecord(2));
  EXPECT_EQ(editor.CursorRow, 4);
  EXPECT_EQ(AttrMap(4), BarAttrMap());
  EXPECT_EQ(Text(3, 3, 4), "c");
  EXPECT_EQ(Text(3, 36, 7), std::string(34, ' '));  // the vacated row

  // Index 4 equals KeyCount here, so there is no record under the bar to delete.
  PlaceBar(4, 7);  // the append position
  EXPECT_EQ(Loop({keys::Del}), std::nullopt);
  EXPECT_EQ(editor.KeyCount, 4);
}

TEST_F(MainLoopTest, InsertInTheMiddleTakesThePreviousTime) {
  StartWithList(5, 10);
  PlaceBar(2, 5);
  editor.TimeStep = 50;  // not used by Insert
  EXPECT_EQ(Loop({keys::Ins, LetterKey('x')}), std::nullopt);
  EXPECT_EQ(editor.KeyCount, 6);
  // Time 10 is that of record 1 as it stands, without the step. The records behind move one slot
  // on and keep their times, so the list stays in time order.
  EXPECT_EQ(Slot(2), (KeyRecord{'x', 0x2D, 10}));
  for (int i = 2; i < 5; ++i) EXPECT_EQ(Slot(i + 1), GeneratedRecord(i, 10)) << "slot " << i + 1;
  EXPECT_TRUE(Slot(6).Empty());
  // Unlike typing over a record, Insert leaves the bar on the new record.
  EXPECT_EQ(editor.CursorRow, 5);
  EXPECT_EQ(AttrMap(5), BarAttrMap());
  EXPECT_EQ(ListRow(5), "x        120  45    10    0.6");
  EXPECT_EQ(ListRow(6), "c         99  46    20    1.1");
  EXPECT_EQ(ListRow(8), "e        101  18    40    2.2");
  EXPECT_EQ(ListRow(9), "");
}

TEST_F(MainLoopTest, InsertAtTheStartAndAtTheEnd) {
  StartWithList(3, 10);
  PlaceBar(0, 3);
  EXPECT_EQ(Loop({keys::Ins, keys::Enter}), std::nullopt);
  EXPECT_EQ(editor.KeyCount, 4);
  // With no record before it, an insert at the start takes time 0.
  EXPECT_EQ(Slot(0), (KeyRecord{13, 0x1C, 0}));
  EXPECT_EQ(Slot(1), GeneratedRecord(0, 10));
  EXPECT_EQ(ListRow(3), "Enter     13  28     0    0.0");

  PlaceBar(4, 7);
  EXPECT_EQ(Loop({keys::Ins, LetterKey('x')}), std::nullopt);
  EXPECT_EQ(editor.KeyCount, 5);
  // At the append position the record before is the old record 2, now in slot 3, with time 20.
  EXPECT_EQ(Slot(4), (KeyRecord{'x', 0x2D, 20}));
  EXPECT_EQ(editor.CursorRow, 7);
  EXPECT_EQ(ListRow(7), "x        120  45    20    1.1");
}

// After Ins the next key is data, even when it is a command elsewhere. Time 9 is that of record 1,
// and the check for dialogs shows that none of these keys also ran its command.
TEST_F(MainLoopTest, InsertTakesTheNextKeyLiterally) {
  struct Case {
    const char* name;
    KeyCode key;
    KeyRecord expected;
  };
  const Case cases[] = {
      {"F2", keys::F2, {0, 0x3C, 9}},       {"F5", keys::F5, {0, 0x3F, 9}},
      {"Esc", keys::Esc, {27, 0x01, 9}},    {"Ins", keys::Ins, {0, 0x52, 9}},
      {"Del", keys::Del, {0, 0x53, 9}},     {"Up", keys::Up, {0, 0x48, 9}},
      {"Right", keys::Right, {0, 0x4D, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartWithList(2);
    PlaceBar(2, 5);
    EXPECT_EQ(Loop({keys::Ins, c.key}), std::nullopt);
    EXPECT_EQ(editor.KeyCount, 3);
    EXPECT_EQ(Slot(2), c.expected);
    EXPECT_EQ(editor.CursorRow, 5);
    EXPECT_TRUE(NoDialogShown());
    EXPECT_EQ(console.keysLeft(), 0u);
  }
}

TEST_F(MainLoopTest, TheBarStaysMarkedWhileInsertWaits) {
  StartWithList(3);
  PlaceBar(1, 4);
  // The script ends inside Insert's own wait for a key, so the screen is seen as it is at that
  // moment.
  EXPECT_EQ(Loop({keys::Ins}), std::nullopt);
  EXPECT_EQ(AttrMap(4), BarAttrMap());
}

// Up and Down go by the scan code, so the digit Num Lock adds does not matter. Del, Ins and Esc
// need the whole code: 532Eh shares scan code 53h with Del but carries a full stop, so it is typed
// into the list. Typed keys get time 0 + 3.
TEST_F(MainLoopTest, KeysAreMatchedOnTheWholeCodeOrTheScanCode) {
  struct Case {
    const char* name;
    KeyCode key;
    int cursorRow;
    KeyRecord slot1;
  };
  const KeyRecord unchanged = GeneratedRecord(1);
  const Case cases[] = {
      {"keypad 8 with Num Lock: Up", 0x4838, 3, unchanged},
      {"keypad 2 with Num Lock: Down", 0x5032, 5, unchanged},
      {"keypad full stop with Num Lock: a key", 0x532E, 5, {'.', 0x53, 3}},
      {"keypad 0 with Num Lock: a key", 0x5230, 5, {'0', 0x52, 3}},
      {"Ctrl+[: an Esc key", 0x1A1B, 5, {27, 0x1A, 3}},
      {"Shift+Tab", 0x0F00, 5, {0, 0x0F, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartWithList(3);
    PlaceBar(1, 4);
    editor.TimeStep = 3;
    EXPECT_EQ(Loop({c.key}), std::nullopt);
    EXPECT_EQ(editor.CursorRow, c.cursorRow);
    EXPECT_EQ(editor.KeyCount, 3);
    EXPECT_EQ(Slot(1), c.slot1);
    EXPECT_TRUE(NoDialogShown());
  }
}

TEST_F(MainLoopTest, Keypad6WithNumLockSetsTheTimeLikeRight) {
  StartWithList(3);
  PlaceBar(1, 4);
  // Right is matched on its scan code 4Dh, so the '6' in the low byte is neither typed into the
  // list nor taken as part of the time.
  EXPECT_EQ(Loop({0x4D36, 0x0837, 0x1C0D}), std::nullopt);  // keypad 6, 7, Enter
  EXPECT_EQ(editor.KeyCount, 3);
  EXPECT_EQ(Slot(1).Time, 7);
  EXPECT_EQ(Slot(1).Ascii, GeneratedRecord(1).Ascii);
}

TEST_F(MainLoopTest, AFullListIgnoresTypingAndInsertButDeletes) {
  StartWithList(MaxKeys);
  PlaceBar(2, 5);
  // Insert reads its key even when the list is full and then drops it. Otherwise the last Esc
  // would reach the loop and open the quit dialog.
  EXPECT_EQ(Loop({LetterKey('q'), keys::Ins, LetterKey('q'), keys::Ins, keys::Esc}), std::nullopt);
  EXPECT_EQ(editor.KeyCount, MaxKeys);
  EXPECT_EQ(Slot(2), GeneratedRecord(2));
  EXPECT_EQ(editor.CursorRow, 5);
  EXPECT_FALSE(editor.ListChanged);
  EXPECT_TRUE(NoDialogShown());
  EXPECT_EQ(console.keysLeft(), 0u);

  EXPECT_EQ(Loop({keys::Del}), std::nullopt);
  EXPECT_EQ(editor.KeyCount, MaxKeys - 1);
  EXPECT_EQ(Slot(2), GeneratedRecord(3));
  EXPECT_EQ(editor.CursorRow, 5);
}

TEST_F(MainLoopTest, TheAppendPositionOfAFullListIsSlot15000) {
  StartWithList(MaxKeys);
  // This makes ViewTop 14979, one short of the last page.
  PlaceBar(14999, 23);
  EXPECT_EQ(Loop({keys::Down}), std::nullopt);
  EXPECT_EQ(editor.ViewTop, 14980);
  EXPECT_EQ(CursorIndex(editor), 15000);
  EXPECT_EQ(Text(3, 36, 23), std::string(34, ' '));
  // RedrawList accepts ViewTop 14980 but ends with error 201 at 14981, so a second Down must not
  // scroll. Slot 15000 has to stay empty, since it is what the append position shows.
  EXPECT_EQ(Loop({keys::Down, LetterKey('a'), keys::Del, keys::Ins, LetterKey('a')}), std::nullopt);
  EXPECT_EQ(editor.ViewTop, 14980);
  EXPECT_EQ(editor.CursorRow, 23);
  EXPECT_EQ(editor.KeyCount, MaxKeys);
  EXPECT_TRUE(Slot(15000).Empty());
}

TEST_F(MainLoopTest, ACtrlBreakRecordEndsTheDisplayedList) {
  StartWithList(5);
  PlaceBar(2, 5);
  EXPECT_EQ(Loop({keys::Ins, keys::CtrlBreak}), std::nullopt);
  EXPECT_EQ(editor.KeyCount, 6);
  // Both codes are 0, which is what an empty slot looks like, so RedrawList blanks row 5 and stops
  // there although KeyCount counts the record.
  EXPECT_EQ(Slot(2), (KeyRecord{0, 0, 9}));
  EXPECT_EQ(Text(3, 3, 4), "b");
  EXPECT_EQ(Text(3, 36, 5), std::string(34, ' '));
  // Rows below the empty record are not repainted.
  EXPECT_EQ(Text(3, 3, 6), "d");
  // Slot 4 holds d after the insert, but the row still shows the e painted before it.
  EXPECT_EQ(Text(3, 3, 7), "e");

  // Typed, it shows with the short name and counts as a record; column 31
  // keeps the last digit of the row that stood there.
  EXPECT_EQ(Loop({keys::Down, keys::CtrlBreak}), std::nullopt);
  EXPECT_EQ(editor.KeyCount, 6);
  // This replaces the c that the insert had moved here. Its time is 9 + 0, taken from the
  // Ctrl+Break record in slot 2.
  EXPECT_EQ(Slot(3), (KeyRecord{0, 0, 9}));
  EXPECT_EQ(ListRow(6), "Alt+      0   0     9    0.55");
  EXPECT_EQ(editor.CursorRow, 7);
}

TEST_F(MainLoopTest, TheQuitDialogAsksAndWaits) {
  StartWithList(3);
  EXPECT_EQ(Loop({keys::Esc}), std::nullopt);
  // The box covers columns 45..69; the blank at column 70 shows that it ends there.
  EXPECT_EQ(Text(45, 70, 15), "\xC9" + std::string(23, '\xCD') + "\xBB ");
  EXPECT_EQ(Text(45, 70, 16), "\xBA" + std::string(23, ' ') + "\xBA ");
  EXPECT_EQ(Text(45, 70, 17), "\xBA  Are you sure (Y/N)?  \xBA ");
  EXPECT_EQ(Text(45, 70, 18), "\xBA" + std::string(23, ' ') + "\xBA ");
  EXPECT_EQ(Text(45, 70, 19), "\xC8" + std::string(23, '\xCD') + "\xBC ");
  EXPECT_EQ(AttrMap(3), std::string(80, '.'));  // the bar is cleared before the dialog
}

TEST_F(MainLoopTest, YesOrAQuitsWithTheBanner) {
  for (const char answer : {'y', 'Y', 'a', 'A'}) {
    SCOPED_TRACE(answer);
    // A new device for each answer, so that restored() and standardOutput() tell of this exit
    // alone.
    HeadlessConsole device;
    StartWithList(3);
    editor.ListChanged = true;  // nothing is saved all the same
    device.Keys({keys::Esc, LetterKey(answer)});
    EXPECT_EQ(ExitStatusOf([this] { MainLoop(editor); }), 0);
    EXPECT_TRUE(device.restored());
    EXPECT_EQ(device.standardOutput(), "  \n");
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(Row(row), Blanks80) << "row " << row;
    EXPECT_EQ(TheScreen().cursorShape, CursorShape::Underline);
  }
}

// Records the order in which the terminal is given back and written to.
class RecordingConsole : public HeadlessConsole {
 public:
  // Looks at the screen and cursor before handing on to the base class, so clearing them after the
  // terminal is given back would be noticed.
  void Restore() override {
    log += "restore;";
    screenBlankAtRestore = HeadlessConsole::Row(1) == Blanks80;
    cursorAtRestore = TheScreen().cursorShape;
    HeadlessConsole::Restore();
  }
  void WriteStandardOutput(std::string_view bytes) override {
    log += "write '" + std::string(bytes) + "';";
    HeadlessConsole::WriteStandardOutput(bytes);
  }
  std::string log;
  // Both start at the values the test rejects, so a run that skips Restore cannot pass.
  bool screenBlankAtRestore = false;
  CursorShape cursorAtRestore = CursorShape::Hidden;
};

TEST_F(MainLoopTest, TheBannerIsWrittenAfterTheTerminalIsGivenBack) {
  RecordingConsole device;
  device.Keys({LetterKey('a'), keys::Esc, LetterKey('y')});
  EXPECT_EQ(ExitStatusOf([this] { RunEditor(editor, nullptr, FileDescriptor()); }), 0);
  // The exact match also proves that each of the two happens once.
  EXPECT_EQ(device.log, "restore;write '  \n';");
  EXPECT_TRUE(device.screenBlankAtRestore);
  EXPECT_EQ(device.cursorAtRestore, CursorShape::Underline);
}

TEST_F(MainLoopTest, NoClosesTheDialogAndTheLoopGoesOn) {
  for (const char answer : {'n', 'N'}) {
    SCOPED_TRACE(answer);
    StartWithList(3);
    PlaceBar(3, 6);
    // The z after the answer shows that the loop reads on. It lands at index 3 with the time of
    // record 2, 18, as the step is 0.
    EXPECT_EQ(Loop({keys::Esc, LetterKey(answer), LetterKey('z')}), std::nullopt);
    for (int row = 15; row <= 19; ++row) {
      EXPECT_EQ(Text(38, 80, row), std::string(43, ' ')) << "row " << row;
    }
    // The full-screen window is back: the typed key lands on its row.
    EXPECT_EQ(Row(6), Padded(" \xBAz        122  44    18    1.0     \xBA"));
    EXPECT_EQ(editor.KeyCount, 4);
    EXPECT_EQ(editor.CursorRow, 7);
    EXPECT_EQ(AttrMap(7), BarAttrMap());
  }
}

// The Alt keys carry the scan codes of Y, N and A with ASCII code 0, so the dialog must go by the
// ASCII code. Eleven reads for eleven keys show that it takes them one at a time until Y, and the
// unchanged count that Del and Ins do not reach the list.
TEST_F(MainLoopTest, TheQuitDialogIgnoresEveryOtherKey) {
  StartWithList(3);
  EXPECT_EQ(
      Loop({keys::Esc, keys::Esc, 0x1500 /* Alt+Y */, 0x3100 /* Alt+N */, 0x1E00 /* Alt+A */,
            LetterKey('x'), keys::Enter, keys::Del, keys::Ins, keys::CtrlBreak, LetterKey('Y')}),
      0);
  EXPECT_EQ(console.reads(), 11);
  EXPECT_EQ(editor.KeyCount, 3);
}

}  // namespace
}  // namespace keyseq::test
