// Undo and redo through the whole editor, headless: every kind of change taken
// back and made again, with the screen and the saved bytes checked; a long
// random session against a model list; the journal's bound.
#include "editor/undo.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "editor/emergency_save.hpp"
#include "editor_fixture.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

// The whole screen: every row's characters and attributes.
struct ScreenShot {
  std::vector<std::string> rows;
  std::vector<std::string> attrs;
  friend bool operator==(const ScreenShot&, const ScreenShot&) = default;
};

ScreenShot Shoot() {
  ScreenShot shot;
  for (int row = 1; row <= ScreenHeight; ++row) {
    shot.rows.push_back(HeadlessConsole::Row(row));
    shot.attrs.push_back(AttrMap(row));
  }
  return shot;
}

// Where two screens differ, for a failure message.
std::string Difference(const ScreenShot& a, const ScreenShot& b) {
  std::string text;
  for (std::size_t i = 0; i < a.rows.size(); ++i) {
    if (a.rows[i] != b.rows[i] || a.attrs[i] != b.attrs[i]) {
      text += "row " + std::to_string(i + 1) + ":\n  " + a.rows[i] + "\n  " + b.rows[i] + "\n  " +
              a.attrs[i] + "\n  " + b.attrs[i] + "\n";
    }
  }
  return text;
}

class UndoTest : public EditorTest {
 protected:
  // Every record that the page of `shot` (ViewTop `top`) and the screen now
  // both show stands alike on both, and every row of the page now past the
  // end of the list is blank.
  void ExpectSamePage(const ScreenShot& shot, int top) {
    for (int row = 3; row <= 23; ++row) {
      const int index = editor.ViewTop + row - 3;
      const int shotRow = index - top + 3;
      if (index >= editor.KeyCount) {
        EXPECT_EQ(Text(3, 36, row), std::string(34, ' ')) << "row " << row;
      } else if (shotRow >= 3 && shotRow <= 23) {
        EXPECT_EQ(Text(3, 36, row), shot.rows[static_cast<std::size_t>(shotRow - 1)].substr(2, 34))
            << "row " << row << ", record " << index;
      }
    }
  }

  // Starts the editor on `records` loaded from a file and runs the loop once,
  // so that the bar and the status cells show.
  void StartOn(const std::vector<KeyRecord>& records) {
    WriteFile(file, KeyFileBytesOf(records));
    Start(file.c_str());
    Loop({});
  }
  std::optional<int> Command(CommandKey command) {
    console.Command(command);
    return Loop({});
  }
  // F12, the record number and Enter: the bar to record `number` (1-based).
  void GoTo(int number) {
    console.Command(CommandKey::GoToRecord);
    console.Type(std::to_string(number));
    Loop({keys::Enter});
  }
  // F2 and Enter: saves under the offered name, the file loaded.
  void Save() { Loop({keys::F2, keys::Enter}); }
  std::vector<KeyRecord> List() {
    return std::vector<KeyRecord>(editor.KeyList.begin(), editor.KeyList.begin() + editor.KeyCount);
  }

  TempDir dir;
  const std::string file = dir / "list.keys";
};

// Each kind of change, made with the editor's keys at record `at` (1-based;
// the append position is count + 1) of a loaded list of `count` records.
struct ChangeCase {
  const char* name;
  int count;
  int at;
  std::vector<KeyCode> keys;
};

TEST_F(UndoTest, EveryChangeIsUndoneToTheLoadedListAndRedone) {
  const ChangeCase cases[] = {
      {"a key typed over a record", 30, 12, {LetterKey('Q')}},
      {"a key typed at the append position", 30, 31, {LetterKey('Q')}},
      {"a key typed into an empty list", 0, 1, {LetterKey('Q')}},
      {"Ins and a key in the middle", 30, 12, {keys::Ins, keys::F2}},
      {"Ins and a key at the first record", 30, 1, {keys::Ins, keys::Esc}},
      {"Ins and a key at the append position", 30, 31, {keys::Ins, keys::Del}},
      {"Del in the middle", 30, 12, {keys::Del}},
      {"Del of the last record", 30, 30, {keys::Del}},
      {"Del of the only record", 1, 1, {keys::Del}},
      {"a time set with Right",
       30,
       12,
       {keys::Right, keys::Backspace, keys::Backspace, keys::Backspace, PlainKeyCode('7'),
        keys::Enter}},
      {"a key typed over the last row of a page", 40, 21, {LetterKey('Q')}},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<KeyRecord> original = GeneratedRecords(c.count);
    StartOn(original);
    if (c.at > 1) GoTo(c.at);
    const ScreenShot before = Shoot();
    const int beforeTop = editor.ViewTop;
    for (const KeyCode key : c.keys) console.Key(key);
    Loop({});
    const std::vector<KeyRecord> changed = List();
    const ScreenShot after = Shoot();
    const int afterTop = editor.ViewTop;
    ASSERT_NE(changed, original);
    EXPECT_TRUE(editor.ListChanged);
    EXPECT_EQ(Text(64, 70, 1), "changed");

    Command(CommandKey::Undo);
    EXPECT_EQ(List(), original);
    EXPECT_FALSE(editor.ListChanged);
    EXPECT_EQ(CursorIndex(editor), c.at - 1) << "the bar on the record that changed";
    EXPECT_EQ(AttrMap(editor.CursorRow), BarAttrMap());
    ExpectSamePage(before, beforeTop);
    Command(CommandKey::Undo);  // nothing more to undo
    EXPECT_EQ(List(), original);
    // Seen from where the change was made, the screen is as it was then.
    Command(CommandKey::FirstRecord);
    if (c.at > 1) GoTo(c.at);
    EXPECT_EQ(Shoot(), before) << Difference(Shoot(), before);

    Command(CommandKey::Redo);
    EXPECT_EQ(List(), changed);
    EXPECT_TRUE(editor.ListChanged);
    EXPECT_EQ(CursorIndex(editor), c.at - 1);
    EXPECT_EQ(AttrMap(editor.CursorRow), BarAttrMap());
    ExpectSamePage(after, afterTop);
    EXPECT_EQ(Text(46, 80, 1), after.rows[0].substr(45)) << "the status cells but the bar's record";
    Command(CommandKey::Redo);  // nothing more to redo
    EXPECT_EQ(List(), changed);

    // Back to the loaded list and saved: the file is the original byte for byte.
    Command(CommandKey::Undo);
    Save();
    EXPECT_EQ(ReadFile(file), KeyFileBytesOf(original));
    EXPECT_FALSE(editor.ListChanged);
  }
}

TEST_F(UndoTest, UndoGoesBackPastTheSavedStateAndMarksItChangedAgain) {
  const std::vector<KeyRecord> original = GeneratedRecords(10);
  StartOn(original);
  Loop({LetterKey('x')});  // record 1
  Save();
  const std::vector<KeyRecord> saved = List();
  EXPECT_EQ(Text(64, 70, 1), "       ");
  Loop({LetterKey('y')});  // record 2
  EXPECT_TRUE(editor.ListChanged);

  Command(CommandKey::Undo);
  EXPECT_EQ(List(), saved);
  EXPECT_FALSE(editor.ListChanged) << "the saved state again";
  EXPECT_EQ(Text(64, 70, 1), "       ");
  // Unchanged: a signal to end saves nothing.
  EmergencySave(editor, SIGTERM);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"list.keys"});

  Command(CommandKey::Undo);
  EXPECT_EQ(List(), original);
  EXPECT_TRUE(editor.ListChanged) << "the file on disk holds the x";
  EXPECT_EQ(Text(64, 70, 1), "changed");

  Command(CommandKey::Redo);
  EXPECT_FALSE(editor.ListChanged);

  // A new change after an undo forgets the redo, and the saved state with it
  // when it lay there.
  Command(CommandKey::Undo);
  GoTo(5);
  Loop({LetterKey('z')});
  Command(CommandKey::Redo);
  EXPECT_EQ(Slot(4).Ascii, 'z');
  Command(CommandKey::Undo);
  EXPECT_EQ(List(), original);
  EXPECT_TRUE(editor.ListChanged) << "the saved state is out of reach";
}

// A file ending in a partial record leaves its bytes in the slot after the
// list; undo puts back every slot as it was, that one included.
TEST_F(UndoTest, TheSlotAfterTheListComesBackToo) {
  Bytes bytes = KeyFileBytesOf(GeneratedRecords(5));
  bytes.pop_back();
  bytes.pop_back();
  bytes.insert(bytes.end(), {'p', 0x19});  // half a record: 'p', scan 19h
  WriteFile(file, bytes);
  Start(file.c_str());
  Loop({});
  ASSERT_EQ(editor.KeyCount, 5);
  const auto slots = editor.KeyList;
  const ScreenShot before = Shoot();
  const std::vector<std::vector<KeyCode>> changes = {
      {keys::Ins, LetterKey('q')},
      {keys::Del},
      {keys::Down, keys::Down, keys::Down, keys::Down, keys::Del}};
  for (const auto& keysOfChange : changes) {
    for (const KeyCode key : keysOfChange) console.Key(key);
    Loop({});
    Command(CommandKey::Undo);
    EXPECT_EQ(editor.KeyList, slots);
    Command(CommandKey::FirstRecord);
    EXPECT_EQ(Shoot(), before) << Difference(Shoot(), before);
  }
}

// After undo the bar stands on the record that changed, and the page scrolls
// to show it.
TEST_F(UndoTest, TheBarGoesToTheChangedRecordAndThePageShowsIt) {
  StartOn(GeneratedRecords(200));
  GoTo(150);
  Loop({LetterKey('Q')});
  Command(CommandKey::FirstRecord);
  ASSERT_EQ(editor.ViewTop, 0);
  Command(CommandKey::Undo);
  EXPECT_EQ(CursorIndex(editor), 149);
  EXPECT_EQ(editor.CursorRow, 23) << "scrolled just far enough";
  EXPECT_EQ(ListRow(23), "t        116  20  1341   74.5");
  EXPECT_EQ(AttrMap(23), BarAttrMap());
  Command(CommandKey::LastRecord);
  GoTo(100);
  Command(CommandKey::Redo);
  EXPECT_EQ(CursorIndex(editor), 149);
  EXPECT_EQ(ListRow(editor.CursorRow), "Q         81  16  1332   74.0");
}

// A model of the list: its states after each change, the one shown, and the
// one saved.
struct Model {
  std::vector<std::vector<KeyRecord>> states;
  std::size_t at = 0;
  std::size_t saved = 0;
  void Change(std::vector<KeyRecord> list) {
    if (list == states[at]) return;  // no change, nothing to undo
    states.resize(at + 1);
    if (saved > at) saved = SIZE_MAX;
    states.push_back(std::move(list));
    ++at;
  }
};

TEST_F(UndoTest, ALongRandomSessionMatchesAModelList) {
  std::mt19937 random(20261225);
  StartOn(GeneratedRecords(30));
  Loop({keys::F5, keys::Backspace, PlainKeyCode('3'), keys::Enter});  // a step of 3
  Model model;
  model.states.push_back(List());
  for (int op = 0; op < 3000; ++op) {
    SCOPED_TRACE("operation " + std::to_string(op));
    std::vector<KeyRecord> list = model.states[model.at];
    const int count = static_cast<int>(list.size());
    const int at = static_cast<int>(random() % static_cast<unsigned>(count + 1));
    const KeyCode key = LetterKey(static_cast<char>('a' + random() % 4));
    const KeyRecord record{AsciiOf(key), ScanOf(key), 0};
    const auto timeAfter = [&](int index, std::uint16_t step) {
      return index == 0 ? std::uint16_t{0}
                        : static_cast<std::uint16_t>(list[index - 1].Time + step);
    };
    const unsigned kind = random() % 8;
    SCOPED_TRACE("kind " + std::to_string(kind) + " at " + std::to_string(at) + " of " +
                 std::to_string(count));
    switch (kind) {
      case 0:
      case 1:  // type a key
        GoTo(at + 1);
        Loop({key});
        if (at == count) list.push_back({});
        list[at] = {record.Ascii, record.Scan, timeAfter(at, 3)};
        model.Change(list);
        break;
      case 2:  // insert a key
        GoTo(at + 1);
        Loop({keys::Ins, key});
        list.insert(list.begin() + at, KeyRecord{record.Ascii, record.Scan, timeAfter(at, 0)});
        model.Change(list);
        break;
      case 3:  // delete
        GoTo(at + 1);
        Loop({keys::Del});
        if (at < count) list.erase(list.begin() + at);
        model.Change(list);
        break;
      case 4: {  // retime (the append position has no time to set)
        if (at == count) break;
        GoTo(at + 1);
        const std::uint16_t ticks = static_cast<std::uint16_t>(random() % 40);
        console.Key(keys::Right);
        for (int i = 0; i < 5; ++i) console.Key(keys::Backspace);
        console.Type(std::to_string(ticks));
        Loop({keys::Enter});
        list[at].Time = ticks;
        model.Change(list);
        break;
      }
      case 5:
      case 6:  // undo
        Command(CommandKey::Undo);
        if (model.at > 0) --model.at;
        break;
      case 7:  // redo, now and then a save
        if (random() % 8 == 0) {
          Save();
          model.saved = model.at;
          ASSERT_EQ(ReadFile(file), KeyFileBytesOf(model.states[model.at]));
        } else {
          Command(CommandKey::Redo);
          if (model.at + 1 < model.states.size()) ++model.at;
        }
        break;
    }
    ASSERT_EQ(List(), model.states[model.at]);
    ASSERT_EQ(editor.ListChanged, model.at != model.saved);
    ASSERT_TRUE(Slot(editor.KeyCount).Empty());
  }
}

// The journal holds the latest UndoJournalEntries changes: older ones are
// forgotten, and the memory it takes is fixed.
TEST_F(UndoTest, TheJournalKeepsTheLatestChangesInFixedMemory) {
  EXPECT_EQ(UndoJournalBytes, 12u * UndoJournalEntries + 32u);
  StartOn(GeneratedRecords(3));
  constexpr int Extra = 10;
  constexpr int Changes = static_cast<int>(UndoJournalEntries) + Extra;
  for (int i = 0; i < Changes; ++i) {
    console.Keys({LetterKey(i % 2 == 0 ? 'x' : 'y'), keys::Up});
  }
  Loop({});
  EXPECT_EQ(Slot(0).Ascii, 'y');
  for (int i = 0; i < static_cast<int>(UndoJournalEntries) + 5; ++i)
    console.Command(CommandKey::Undo);
  Loop({});
  // The state after the first Extra changes: the last of them typed 'y'.
  EXPECT_EQ(Slot(0).Ascii, 'y');
  EXPECT_TRUE(editor.ListChanged);
  console.Command(CommandKey::Redo);
  Loop({});
  EXPECT_EQ(Slot(0).Ascii, 'x');
}

}  // namespace
}  // namespace keyseq::test
