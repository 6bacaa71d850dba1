#include "editor/save_dialog.hpp"

#include <gtest/gtest.h>

#include <string>

#include "editor/key_file.hpp"
#include "editor_fixture.hpp"
#include "screen/drawing.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

const std::string DialogTop = "\xC9" + std::string(39, '\xCD') + "\xBB";
const std::string DialogBottom = "\xC8" + std::string(39, '\xCD') + "\xBC";

// The file bytes of the first `count` generated records and the terminator.
Bytes KeyFileOf(int count) { return KeyFileBytesOf(GeneratedRecords(count)); }

class SaveDialogTest : public EditorTest {
 protected:
  SaveDialogTest() {
    Start();
    FillList(5);
    editor.ListChanged = true;
  }

  // The 37 cells of the name field.
  static std::string Field() { return Text(42, 78, 12); }
  static std::string FieldOf(std::string text) {
    text.resize(37, ' ');
    return text;
  }
  // True when columns 40..80 of rows 10..14 are blanks in 07h.
  static bool DialogAreaCleared() {
    for (int row = 10; row <= 14; ++row) {
      if (Text(40, 80, row) != std::string(41, ' ')) return false;
      if (AttrMap(row, 40, 80) != std::string(41, '.')) return false;
    }
    return true;
  }

  // Runs SaveDialog; true when it returned, false when the key script ran out.
  bool RunDialog() {
    try {
      SaveDialog(editor);
    } catch (const HeadlessConsole::ScriptEnded&) {
      return false;
    }
    return true;
  }

  TempDir dir;
};

TEST_F(SaveDialogTest, ShowsTheFrameTheLabelAndTheNameInTheField) {
  editor.FileName.Assign(dir / "a.keys");
  EXPECT_FALSE(RunDialog());  // waits in the field
  EXPECT_EQ(Text(40, 80, 10), DialogTop);
  EXPECT_EQ(Text(40, 80, 11), "\xBA Save as :" + std::string(29, ' ') + "\xBA");
  EXPECT_EQ(Text(40, 41, 12), "\xBA ");
  EXPECT_EQ(Field(), FieldOf(dir / "a.keys"));
  EXPECT_EQ(Text(79, 80, 12), " \xBA");
  EXPECT_EQ(Text(40, 80, 13), DialogBottom);
  EXPECT_EQ(AttrMap(12, 40, 80), ".." + std::string(37, '#') + "..");
  EXPECT_EQ(AttrMap(11, 40, 80), std::string(41, '.'));
  EXPECT_EQ(TheScreen().cursorShape, CursorShape::Underline);
  EXPECT_EQ(TheScreen().cursorCol, 41);  // at the start of the name
  EXPECT_EQ(TheScreen().cursorRow, 11);
  // The field takes every character, not only digits.
  console.Type("x.5");
  EXPECT_FALSE(RunDialog());
  EXPECT_EQ(Field(), FieldOf("x.5"));
}

TEST_F(SaveDialogTest, EnterSavesAndClearsTheDialogArea) {
  editor.FileName.Assign(dir / "a.keys");
  WriteAt(40, 14, "row 14");
  WriteAt(39, 12, "|");
  console.Keys({keys::Enter});
  ASSERT_TRUE(RunDialog());
  EXPECT_TRUE(ReadFile(dir / "a.keys") == KeyFileOf(5));
  EXPECT_EQ(editor.FileName.View(), dir / "a.keys");
  EXPECT_FALSE(editor.ListChanged);
  EXPECT_EQ(editor.KeyCount, 5);
  EXPECT_TRUE(DialogAreaCleared());
  EXPECT_EQ(Text(39, 39, 12), "|");  // left of the area
  EXPECT_EQ(ListRow(3), "a         97  30     0    0.0");
  EXPECT_EQ(TheScreen().cursorShape, CursorShape::Hidden);
  EXPECT_EQ(CurrentAttr, NormalAttr);
}

TEST_F(SaveDialogTest, AFailingNameBringsTheFieldBackWithTheOldName) {
  editor.FileName.Assign(dir / "a.keys");
  console.Type(dir / "no/such/b.keys");
  console.Keys({keys::Enter});
  EXPECT_FALSE(RunDialog());  // waits in the field again
  EXPECT_EQ(Field(), FieldOf(dir / "a.keys"));
  EXPECT_EQ(editor.FileName.View(), dir / "a.keys");
  EXPECT_EQ(Text(40, 80, 10), DialogTop);
  EXPECT_EQ(dir.Names(), std::set<std::string>{});

  // Then Esc: nothing is written and FileName is unchanged.
  Start();
  editor.FileName.Assign(dir / "a.keys");
  FillList(5);
  console.Type(dir / "no/such/b.keys");
  console.Keys({keys::Enter, keys::Esc});
  ASSERT_TRUE(RunDialog());
  EXPECT_EQ(editor.FileName.View(), dir / "a.keys");
  EXPECT_TRUE(DialogAreaCleared());
  EXPECT_EQ(dir.Names(), std::set<std::string>{});
}

TEST_F(SaveDialogTest, EscLeavesTheFileAndTheNameAlone) {
  WriteFile(dir / "old.keys", KeyFileOf(9));
  editor.FileName.Assign(dir / "old.keys");
  console.Type("x");
  console.Keys({keys::Esc});
  ASSERT_TRUE(RunDialog());
  EXPECT_TRUE(ReadFile(dir / "old.keys") == KeyFileOf(9));
  EXPECT_EQ(editor.FileName.View(), dir / "old.keys");
  EXPECT_TRUE(editor.ListChanged);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"old.keys"});
  EXPECT_TRUE(DialogAreaCleared());
  EXPECT_EQ(TheScreen().cursorShape, CursorShape::Hidden);
}

TEST_F(SaveDialogTest, AnEmptyNameIsRefused) {
  editor.FileName.Assign(dir / "a.keys");
  for (std::size_t i = 0; i < editor.FileName.Size(); ++i) console.Keys({keys::Del});
  console.Keys({keys::Enter});
  EXPECT_FALSE(RunDialog());
  EXPECT_EQ(Field(), FieldOf(dir / "a.keys"));
  EXPECT_TRUE(console.standardOutput().empty());
  EXPECT_EQ(dir.Names(), std::set<std::string>{});
}

TEST_F(SaveDialogTest, ASecondF2OffersTheNewName) {
  editor.FileName.Assign(dir / "a.keys");
  console.Keys({keys::F2});
  console.Type(dir / "b.keys");  // the first character replaces the offered name
  console.Keys({keys::Enter, keys::F2});
  EXPECT_EQ(Loop({}), std::nullopt);
  EXPECT_EQ(Field(), FieldOf(dir / "b.keys"));  // the second dialog waits in its field
  EXPECT_EQ(editor.FileName.View(), dir / "b.keys");
  EXPECT_EQ(dir.Names(), std::set<std::string>{"b.keys"});
  EXPECT_EQ(editor.KeyCount, 5);  // the dialog's keys were not recorded
}

TEST_F(SaveDialogTest, ALongPresetRunsOntoRow13AndStaysLeftOfTheArea) {
  // 85 characters: 39 on row 12 (columns 42..80), 46 on row 13 from column 1.
  std::string name = dir / "";
  name += std::string(85 - name.size(), 'L');
  editor.FileName.Assign(name);
  EXPECT_FALSE(RunDialog());
  EXPECT_EQ(Text(42, 80, 12), name.substr(0, 39));
  EXPECT_EQ(Text(1, 46, 13), name.substr(39));
  EXPECT_EQ(AttrMap(13, 1, 47), std::string(46, '#') + ".");
  EXPECT_EQ(Text(47, 80, 13), DialogBottom.substr(7));

  console.Keys({keys::Enter});
  Start();
  FillList(5);
  editor.FileName.Assign(name);
  ASSERT_TRUE(RunDialog());
  // Saved under the whole name, which FileName keeps.
  EXPECT_TRUE(ReadFile(name) == KeyFileOf(5));
  EXPECT_EQ(editor.FileName.View(), name);
  EXPECT_TRUE(DialogAreaCleared());
  // Left of column 40 the name's characters stay, over the list frame.
  EXPECT_EQ(Text(1, 39, 13), name.substr(39, 39));
  EXPECT_EQ(ListRow(3), "a         97  30     0    0.0");
}

TEST_F(SaveDialogTest, SaveThenStartOnTheFileGivesTheSameList) {
  FillList(40, 7);
  Slot(3).Time = 65535;
  const auto saved = editor.KeyList;
  editor.FileName.Assign(dir / "round.keys");
  console.Keys({keys::F2, keys::Enter});
  EXPECT_EQ(Loop({}), std::nullopt);
  InitEditorState(editor);
  Start((dir / "round.keys").c_str());
  EXPECT_EQ(editor.KeyCount, 40);
  EXPECT_TRUE(editor.KeyList == saved);
  EXPECT_EQ(ListRow(6), "d        100  32 65535 3640.8");
}

}  // namespace
}  // namespace keyseq::test
