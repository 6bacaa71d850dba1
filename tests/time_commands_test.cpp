/*
 * Drives the editor's two time settings through scripted keys: Right on a record edits its time in
 * place, and F5 opens a dialog for the time step given to keys typed later. A test queues its keys
 * on the console first and then calls Loop, which plays them through the main loop and any field
 * they open. Checks then read the shared editor state, the list slots and the screen. Because a
 * field can be left open when the keys run out, InField tells whether the command ended.
 */
#include "editor/time_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "editor/key_file.hpp"
#include "editor_fixture.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

// Forwards to a console and notes what `probe` reads off the screen before
// every key is read.
class ReadProbe : public ConsoleDevice {
 public:
  // Takes the place of the fixture's console as the installed device, so a probe must be created
  // after the fixture has set that console up. Only a reference is kept, and the console has to
  // outlive the probe.
  ReadProbe(HeadlessConsole& console, std::function<std::string()> probe)
      : console_(console), probe_(std::move(probe)) {
    InstallConsoleDevice(this);
  }
  // Puts the wrapped console back, so that no pointer to this local object stays installed once
  // the test body ends.
  ~ReadProbe() override { InstallConsoleDevice(&console_); }

  // The probe runs before the key is fetched, so an entry shows the screen as the previous key
  // left it. The last read, which finds the script used up, is noted too: n scripted keys give n +
  // 1 entries.
  ConsoleKey ReadKey(Screen& screen) override {
    seen.push_back(probe_());
    return console_.ReadKey(screen);
  }
  void Restore() override { console_.Restore(); }
  void WriteStandardOutput(std::string_view bytes) override { console_.WriteStandardOutput(bytes); }
  [[noreturn]] void Exit(int status) override {
    console_.Exit(status);
    std::abort();  // Exit does not return
  }

  // One entry per key read, in order, whether the main loop or a field asked for the key.
  std::vector<std::string> seen;

 private:
  HeadlessConsole& console_;
  std::function<std::string()> probe_;
};

class TimeCommandsTest : public EditorTest {
 protected:
  // Three records at times 0, 9, 18, the bar on the second (row 4).
  TimeCommandsTest() {
    Start();
    FillList(3);
    PlaceBar(1, 4);
  }

  // Adds typed text and keys to the script.
  void Script(std::string_view typed, std::initializer_list<KeyCode> after = {}) {
    // The typed text is queued ahead of the keys in `after`, whatever the order in which a test
    // thinks of them.
    console.Type(typed);
    console.Keys(after);
  }
  // True while the editor waits in a field (the cursor is shown only there).
  static bool InField() { return TheScreen().cursorShape == CursorShape::Underline; }
};

// Five digits can hold values above the 16-bit range, so the limit has to be checked before the
// number is narrowed: 99999 cut to 16 bits would be stored as 34463. A refusal keeps the field
// open with the stored 9 in it, which is why the refused cases need one more Enter to leave.
TEST_F(TimeCommandsTest, SetTimeAcceptsWholeValuesUpTo65534) {
  struct Case {
    const char* what;
    std::string typed;
    std::vector<KeyCode> keys;  // after the typed text
    std::uint16_t time;         // the record's time afterwards
  };
  const Case cases[] = {
      {"65534 is stored", "65534", {keys::Enter}, 65534},
      {"0 is stored", "0", {keys::Enter}, 0},
      {"leading zeros", "00012", {keys::Enter}, 12},
      {"Enter on the offered value keeps it", "", {keys::Enter}, 9},
      {"65535 is refused, the stored value comes back", "65535", {keys::Enter, keys::Enter}, 9},
      {"99999 is refused", "99999", {keys::Enter, keys::Enter}, 9},
      {"the empty text is refused", "", {keys::Del, keys::Enter, keys::Enter}, 9},
      {"Esc brings the stored value back and editing goes on", "4", {keys::Esc, keys::Enter}, 9},
      {"after Esc a new value", "4", {keys::Esc, PlainKeyCode('7'), keys::Enter}, 7},
      {"letters are refused", "a5", {keys::Enter}, 5},
      {"at most five digits", "123456", {keys::Enter}, 12345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh editor and list, because the previous case may have changed
    // the time of record 1.
    Start();
    FillList(3);
    PlaceBar(1, 4);
    console.Keys({keys::Right});
    console.Type(c.typed);
    for (const KeyCode key : c.keys) console.Key(key);
    EXPECT_EQ(Loop({}), std::nullopt);
    EXPECT_FALSE(InField()) << "still in the field";
    EXPECT_EQ(Slot(1).Time, c.time);
    // The neighbours keep 0 and 18: a new time is not carried over to the records after it.
    EXPECT_EQ(Slot(0).Time, 0);
    EXPECT_EQ(Slot(2).Time, 18);
    EXPECT_EQ(editor.KeyCount, 3);
    EXPECT_EQ(editor.CursorRow, 4);
  }
}

TEST_F(TimeCommandsTest, SetTimeFieldSitsOnTheTicks) {
  console.Keys({keys::Right});
  EXPECT_EQ(Loop({}), std::nullopt);
  ASSERT_TRUE(InField());
  // The offered value is left-aligned in the field, while the list shows its ticks right-aligned.
  // The same five columns therefore read differently inside and outside the field, and the probes
  // below rely on that.
  EXPECT_EQ(Text(20, 24, 4), "9    ");
  EXPECT_EQ(AttrMap(4), std::string(19, '.') + std::string(5, '#') + std::string(56, '.'));
  EXPECT_EQ(ListRow(4), "b         98  48 9        0.5");  // the field over the ticks
  // The cursor is counted from 0 and Text from 1, so column 20 of row 4 is cursor position 19, 3.
  EXPECT_EQ(TheScreen().cursorCol, 19);
  EXPECT_EQ(TheScreen().cursorRow, 3);
  // The field takes digits only: the letter is refused, the digit replaces the time.
  console.Keys({keys::Right});
  console.Type("x5");
  EXPECT_EQ(Loop({}), std::nullopt);
  EXPECT_EQ(Text(20, 24, 4), "5    ");
}

TEST_F(TimeCommandsTest, SetTimeRepaintsTheList) {
  console.Keys({keys::Right});
  Script("65534", {keys::Enter});
  EXPECT_EQ(Loop({}), std::nullopt);
  EXPECT_FALSE(InField());
  // Seconds are ticks divided by 18: 65534 / 18 = 3640.78, shown as 3640.8.
  EXPECT_EQ(ListRow(4), "b         98  48 65534 3640.8");
  EXPECT_EQ(AttrMap(4), BarAttrMap());  // repainted, and the bar marked again
  EXPECT_TRUE(editor.ListChanged);
}

TEST_F(TimeCommandsTest, EnterOnTheOfferedTimeChangesNothing) {
  // Cleared after the setup, so that a true value at the end could only come from this run.
  editor.ListChanged = false;
  console.Keys({keys::Right, keys::Enter});
  EXPECT_EQ(Loop({}), std::nullopt);
  EXPECT_FALSE(InField());
  EXPECT_EQ(Slot(1).Time, 9);
  EXPECT_FALSE(editor.ListChanged) << "nothing to lose, nothing to save";
}

TEST_F(TimeCommandsTest, SetTimeOffersTheStoredValueAgainAfterARefusal) {
  ReadProbe field(console, [] { return Text(20, 24, 4); });
  console.Keys({keys::Right});
  Script("65535", {keys::Enter, keys::Esc, keys::Enter});
  EXPECT_EQ(Loop({}), std::nullopt);
  EXPECT_EQ(Slot(1).Time, 9);
  // Nine keys give ten entries. The first and last are the list's own right-aligned ticks; the two
  // left-aligned 9s near the end are the field after the refused 65535 and again after Esc, which
  // does not close it.
  const std::vector<std::string> expected = {"    9", "9    ", "6    ", "65   ", "655  ",
                                             "6553 ", "65535", "9    ", "9    ", "    9"};
  EXPECT_EQ(field.seen, expected);
}

TEST_F(TimeCommandsTest, ARecordAt65535CanBeLeftOnlyWithAnotherValue) {
  SetList({{'a', 30, 0}, {'b', 48, 65535}});
  PlaceBar(1, 4);
  ReadProbe field(console, [] { return Text(20, 24, 4); });
  // A full field takes no digit until one is removed.
  console.Keys({keys::Right, keys::Enter, keys::Esc, PlainKeyCode('1')});
  console.Keys({keys::Del, keys::Del, keys::Del, keys::Del, keys::Del});
  Script("1", {keys::Enter});
  EXPECT_EQ(Loop({}), std::nullopt);
  EXPECT_FALSE(InField());
  EXPECT_EQ(Slot(1).Time, 1);
  EXPECT_EQ(editor.KeyCount, 2);
  // Before each key: the main loop, then the field, then the loop again.
  const std::vector<std::string> expected = {"65535", "65535", "65535", "65535", "65535", "5535 ",
                                             "535  ", "35   ", "5    ", "     ", "1    ", "    1"};
  EXPECT_EQ(field.seen, expected);
}

TEST_F(TimeCommandsTest, SetTimeDoesNothingOnAnEmptySlot) {
  PlaceBar(3, 6);  // the append position
  const std::string row6 = Row(6);
  console.Keys({keys::Right});
  EXPECT_EQ(Loop({}), std::nullopt);
  EXPECT_FALSE(InField());
  // One read for Right and one that finds the script used up. An open field would give the same
  // count, so it takes the InField check as well to show that the second read was the main loop's.
  EXPECT_EQ(console.reads(), 2);  // the loop read the next key at once
  EXPECT_EQ(Row(6), row6);
  EXPECT_EQ(editor.KeyCount, 3);
  EXPECT_TRUE(Slot(3).Empty());
  EXPECT_EQ(Slot(3).Time, 0);
}

TEST_F(TimeCommandsTest, SetTimeEditsAPartialRecordAfterTheList) {
  TempDir dir;
  // One whole record of four bytes, then three bytes of a second one that lacks the high byte of
  // its time. The count is 1, yet slot 1 holds the rest and can be edited; the edit does not turn
  // it into a counted record.
  WriteFile(dir / "seven", {0x61, 0x1E, 0x00, 0x00, 0x62, 0x30, 0x05});
  Start((dir / "seven").c_str());
  ASSERT_EQ(editor.KeyCount, 1);
  console.Keys({keys::Down, keys::Right});
  Script("44", {keys::Enter});
  EXPECT_EQ(Loop({}), std::nullopt);
  EXPECT_FALSE(InField());
  EXPECT_EQ(Slot(1).Time, 44);
  EXPECT_EQ(editor.KeyCount, 1);
  EXPECT_EQ(ListRow(4), "b         98  48    44    2.4");
}

TEST_F(TimeCommandsTest, TimeStepDialogShowsItsFrame) {
  editor.TimeStep = 7;
  console.Keys({keys::F5});
  EXPECT_EQ(Loop({}), std::nullopt);
  ASSERT_TRUE(InField());
  // The box is 35 columns wide, 45 to 79, and column 80 beside it is blanked too, which makes the
  // 36 characters compared in each row.
  EXPECT_EQ(Text(45, 80, 5), "\xC9" + std::string(33, '\xCD') + "\xBB ");
  EXPECT_EQ(Text(45, 80, 6), "\xBAIncr. time in 1/18 s. (1..999):  \xBA ");
  EXPECT_EQ(Text(45, 80, 7),
            "\xBA" + std::string(14, ' ') + "7    " + std::string(14, ' ') + "\xBA ");
  EXPECT_EQ(Text(45, 80, 8), "\xC8" + std::string(33, '\xCD') + "\xBC ");
  EXPECT_EQ(AttrMap(7, 45, 80), std::string(15, '.') + std::string(5, '#') + std::string(16, '.'));
  EXPECT_EQ(TheScreen().cursorCol, 59);
  EXPECT_EQ(TheScreen().cursorRow, 6);
  // The field takes digits only: the letter is refused, the digit replaces the step.
  console.Keys({keys::F5});
  console.Type("x5");
  EXPECT_EQ(Loop({}), std::nullopt);
  EXPECT_EQ(Text(60, 64, 7), "5    ");
}

TEST_F(TimeCommandsTest, TimeStepDialogClearsItsArea) {
  editor.TimeStep = 7;
  WriteAt(45, 9, "row 9");
  // This mark lies in the blank column beside the box and must vanish with it, while the text in
  // row 9, just below the box, must survive.
  WriteAt(80, 5, "x");
  console.Keys({keys::F5, keys::Esc});
  EXPECT_EQ(Loop({}), std::nullopt);
  EXPECT_FALSE(InField());
  EXPECT_EQ(editor.TimeStep, 7);
  for (int row = 5; row <= 8; ++row) {
    EXPECT_EQ(Text(45, 80, row), std::string(36, ' ')) << row;
    EXPECT_EQ(AttrMap(row, 45, 80), std::string(36, '.')) << row;
  }
  EXPECT_EQ(Text(44, 49, 9), " row 9");
  EXPECT_EQ(ListRow(4), "b         98  48     9    0.5");
}

// The field is wider than the largest step, so 1000 can be typed and is refused only at Enter.
// Unlike in the time field, Esc here closes the dialog and keeps the old step.
TEST_F(TimeCommandsTest, TimeStepAcceptsZeroTo999) {
  struct Case {
    const char* what;
    std::string typed;
    std::vector<KeyCode> keys;
    std::uint16_t step;
  };
  const Case cases[] = {
      {"5", "5", {keys::Enter}, 5},
      {"999", "999", {keys::Enter}, 999},
      {"0 although the prompt names 1..999", "0", {keys::Enter}, 0},
      {"leading zeros", "0042", {keys::Enter}, 42},
      {"a letter is refused", "x8", {keys::Enter}, 8},
      {"1000 is refused, then Esc", "1000", {keys::Enter, keys::Esc}, 7},
      {"empty is refused, then Enter on the offered step",
       "",
       {keys::Del, keys::Enter, keys::Enter},
       7},
      {"Esc", "12", {keys::Esc}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    editor.TimeStep = 7;
    console.Keys({keys::F5});
    console.Type(c.typed);
    for (const KeyCode key : c.keys) console.Key(key);
    EXPECT_EQ(Loop({}), std::nullopt);
    EXPECT_FALSE(InField()) << "still in the field";
    EXPECT_EQ(editor.TimeStep, c.step);
    // The list stays empty, so no digit or letter meant for the dialog was taken as a key to
    // record.
    EXPECT_EQ(editor.KeyCount, 0);
    EXPECT_EQ(Text(45, 80, 6), std::string(36, ' '));
  }
}

TEST_F(TimeCommandsTest, ARefusedStepOffersTheStepAgain) {
  editor.TimeStep = 7;
  ReadProbe field(console, [] { return Text(60, 64, 7); });
  console.Keys({keys::F5});
  Script("1000", {keys::Enter, keys::Esc});
  EXPECT_EQ(Loop({}), std::nullopt);
  EXPECT_EQ(editor.TimeStep, 7);
  // The blanks at both ends are the main loop's reads, before the dialog opens and after it is
  // cleared away. The second 7 is the old step offered again after 1000 was refused.
  const std::vector<std::string> expected = {"     ", "7    ", "1    ", "10   ",
                                             "100  ", "1000 ", "7    ", "     "};
  EXPECT_EQ(field.seen, expected);
}

TEST_F(TimeCommandsTest, TheStepAppliesToKeysTypedAfterwards) {
  Start();
  console.Keys({keys::F5});
  Script("9", {keys::Enter});
  Script("abc");
  EXPECT_EQ(Loop({}), std::nullopt);
  ASSERT_EQ(editor.KeyCount, 3);
  // The first record of an empty list gets time 0, not the step; each later one adds 9 to the time
  // before it, giving 9 and 18.
  EXPECT_EQ(Slot(0).Time, 0);
  EXPECT_EQ(Slot(1).Time, 9);
  EXPECT_EQ(Slot(2).Time, 18);
  EXPECT_EQ(ListRow(5), "c         99  46    18    1.0");
  EXPECT_EQ(editor.CursorRow, 6);
}

TEST_F(TimeCommandsTest, TheStepLeavesRecordsAlreadyInTheList) {
  console.Keys({keys::F5});
  Script("5", {keys::Enter});
  EXPECT_EQ(Loop({}), std::nullopt);
  EXPECT_EQ(editor.TimeStep, 5);
  // Times worked out anew with a step of 5 would be 5 and 10 here.
  EXPECT_EQ(Slot(1).Time, 9);
  EXPECT_EQ(Slot(2).Time, 18);
}

}  // namespace
}  // namespace keyseq::test
