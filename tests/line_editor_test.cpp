/*
 * Checks the one-line input field by queuing key codes on a headless console and running EditLine
 * on them. Two helpers do the running: one expects the script to end the field and gives back the
 * edited text, the other lets the script run dry in the middle of editing so that the painted
 * field can be looked at. A large table covers the editing rules, and the tests after it cover
 * cells, attributes, cursor and bells. The screen and the current attribute are shared state,
 * which is why a fresh console is set up before each run.
 */
#include "screen/line_editor.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/video_buffer.hpp"
#include "headless_console.hpp"

namespace keyseq::test {
namespace {

// The high byte of a code is the scan code and the low byte the ASCII code: 0x1C0D is scan code
// 0x1C with ASCII 13. Keys without a character, such as Right, have 0 in the low byte.
constexpr KeyCode Enter = 0x1C0D;
constexpr KeyCode Esc = 0x011B;
constexpr KeyCode Backspace = 0x0E08;
constexpr KeyCode Right = 0x4D00;
constexpr KeyCode Left = 0x4B00;
constexpr KeyCode Delete = 0x5300;
constexpr KeyCode Home = 0x4700;
constexpr KeyCode End = 0x4F00;
constexpr KeyCode Up = 0x4800;
constexpr KeyCode Insert = 0x5200;
constexpr KeyCode F1 = 0x3B00;
constexpr KeyCode CtrlG = 0x2207;
// Shares ASCII code 8 with Backspace but has another scan code, as CtrlM does with Enter and
// CtrlLeftBracket with Esc. These codes show that such keys are told apart by the ASCII code
// alone.
constexpr KeyCode CtrlH = 0x2308;
constexpr KeyCode CtrlJ = 0x240A;
constexpr KeyCode CtrlM = 0x320D;
constexpr KeyCode CtrlLeftBracket = 0x1A1B;
constexpr KeyCode Tab = 0x0F09;
constexpr KeyCode KeypadPoint = 0x532E;  // Num Lock on: scan of Delete, ASCII '.'
constexpr KeyCode Keypad6 = 0x4D36;      // Num Lock on: scan of Right, ASCII '6'

// A key that types `c`. Only the ASCII code decides for such keys, so the scan
// code is left 0.
constexpr KeyCode Ch(char c) { return static_cast<KeyCode>(static_cast<unsigned char>(c)); }

// The text as edited with its control characters shown, or "(cancelled)".
std::string Show(const std::optional<std::string>& edited) {
  // A cancelled field and one emptied by the user are different results, so they must not print
  // alike.
  if (!edited) return "(cancelled)";
  const std::string_view text = *edited;
  std::string shown;
  for (const char c : text) {
    // Where char is signed, a byte from 128 up would be negative: it would pass for less than 32
    // and be printed with extra F digits.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      shown += hex;
    } else {
      shown += c;
    }
  }
  return shown;
}

constexpr FieldKind Digits = FieldKind::Digits;
constexpr FieldKind Any = FieldKind::AnyCharacter;

// Runs EditLine(x, y, maxLen) on `preset` with `keys`; the script must end the
// field. Returns the text as edited, or nothing when the field was cancelled.
std::optional<std::string> Edit(HeadlessConsole& console, std::string_view preset, FieldKind kind,
                                int maxLen, const std::vector<KeyCode>& keys, int x = 10,
                                int y = 5) {
  // The whole script is queued first, because EditLine does not return until a key ends the field.
  for (const KeyCode key : keys) console.Key(key);
  std::optional<ShortString> edited;
  try {
    // EditLine returns nothing when the field is cancelled. If the keys run out instead, the
    // console throws and the result stays empty as well, so the handler reports a failure to keep
    // the two apart.
    edited = EditLine(x, y, maxLen, preset, kind);
  } catch (const HeadlessConsole::ScriptEnded&) {
    ADD_FAILURE() << "the field did not end";
  }
  // Keys left over mean that a key in the middle of the script ended the field, which the returned
  // text alone might not show.
  EXPECT_EQ(console.keysLeft(), 0u) << "the field ended before the script";
  if (!edited) return std::nullopt;
  return std::string(edited->View());
}

// Runs EditLine until the script runs out, leaving the screen as painted
// before the read that found no key.
void EditUntilScriptEnds(HeadlessConsole& console, std::string_view preset, FieldKind kind,
                         int maxLen, const std::vector<KeyCode>& keys, int x, int y) {
  for (const KeyCode key : keys) console.Key(key);
  // The field paints before it reads a key, so when the read finds none the screen already shows
  // the effect of the last key.
  EXPECT_THROW(EditLine(x, y, maxLen, preset, kind), HeadlessConsole::ScriptEnded);
}

// A preset starts out fresh: the first character accepted replaces it. An action that takes
// effect, such as Right or Delete, ends that state, and typing then inserts at the cursor. Keys
// that are refused or do nothing leave the preset fresh.
TEST(LineEditor, EditsTheBufferKeyByKey) {
  // Longer than the 37 characters the field allows: a preset is not cut to fit.
  const std::string longName(40, 'x');
  struct Case {
    const char* what;
    std::string preset;
    FieldKind kind;
    int maxLen;
    std::vector<KeyCode> keys;
    std::optional<std::string> expected;  // nothing: cancelled
  };
  // Positions count from 1. In "Left then insert" the cursor goes from 1 to 3 and back to 2, so
  // the 9 lands before the 2 and gives 1923. With the 40-character preset, three deletions leave
  // 37, which is still full, so 'a' is refused; a fourth leaves 36 and 'b' goes in at the front. A
  // full preset also refuses the first character, although it is fresh.
  const Case cases[] = {
      {"the first digit replaces the preset", "12", Digits, 5, {Ch('7'), Enter}, "7"},
      {"Right keeps the preset and inserts after it",
       "12",
       Digits,
       5,
       {Right, Ch('7'), Enter},
       "172"},
      {"Delete keeps the rest", "12", Digits, 5, {Delete, Ch('7'), Enter}, "72"},
      {"Left at position 1 keeps fresh", "12", Digits, 5, {Left, Ch('7'), Enter}, "7"},
      {"a full preset refuses typing", "12345", Digits, 5, {Ch('6'), Enter}, "12345"},
      {"a full preset refuses typing after Right",
       "12345",
       Digits,
       5,
       {Right, Ch('6'), Enter},
       "12345"},
      {"Delete on a full preset makes room", "12345", Digits, 5, {Delete, Ch('6'), Enter}, "62345"},
      {"Backspace at position 1 does nothing, fresh stays",
       "12",
       Digits,
       5,
       {Backspace, Ch('7'), Enter},
       "7"},
      {"Right stops one place after the end",
       "12",
       Digits,
       5,
       {Right, Right, Right, Ch('7'), Enter},
       "127"},
      {"Backspace removes the character before the cursor",
       "123",
       Digits,
       5,
       {Right, Right, Backspace, Enter},
       "13"},
      {"Delete removes the character at the cursor",
       "123",
       Digits,
       5,
       {Right, Delete, Enter},
       "13"},
      {"Left then insert", "123", Digits, 5, {Right, Right, Left, Ch('9'), Enter}, "1923"},
      {"Enter on an untouched preset", "0042", Digits, 5, {Enter}, "0042"},
      {"removing every character gives the empty text",
       "12",
       Digits,
       5,
       {Delete, Delete, Enter},
       ""},
      {"Backspace to the start", "12", Digits, 5, {Right, Right, Backspace, Backspace, Enter}, ""},
      {"Esc after typing", "12", Digits, 5, {Ch('3'), Ch('4'), Esc}, std::nullopt},
      {"Esc on an untouched preset", "a.keys", Any, 37, {Esc}, std::nullopt},
      {"digits only: letters, blanks and punctuation refused",
       "",
       Digits,
       5,
       {Ch('a'), Ch(' '), Ch('.'), Ch('-'), Ch('5'), Enter},
       "5"},
      {"a refused key keeps fresh", "12", Digits, 5, {Ch('x'), Ch('7'), Enter}, "7"},
      {"the keypad full stop is a character, not Delete",
       "12",
       Digits,
       5,
       {KeypadPoint, Ch('7'), Enter},
       "7"},
      {"the keypad full stop with any character", "12", Any, 5, {KeypadPoint, Enter}, "."},
      {"the keypad 6 is a digit, not Right", "12", Digits, 5, {Keypad6, Enter}, "6"},
      {"other extended keys do nothing",
       "12",
       Digits,
       5,
       {Home, End, Up, Insert, F1, Ch('7'), Enter},
       "7"},
      {"control characters are stored",
       "",
       Any,
       37,
       {CtrlG, CtrlJ, Tab, Ch('a'), Enter},
       "\x07\x0A\x09"
       "a"},
      {"Ctrl+H is Backspace", "ab", Any, 37, {Right, Right, CtrlH, Enter}, "a"},
      {"Ctrl+M is Enter", "ab", Any, 37, {CtrlM}, "ab"},
      {"Ctrl+[ is Esc", "ab", Any, 37, {CtrlLeftBracket}, std::nullopt},
      {"a name", "old.keys", Any, 37, {Ch('n'), Ch('e'), Ch('w'), Enter}, "new"},
      {"a preset longer than the field refuses typing",
       longName,
       Any,
       37,
       {Ch('a'), Enter},
       longName},
      {"a preset longer than the field takes typing once shorter than it",
       longName,
       Any,
       37,
       {Delete, Delete, Delete, Ch('a'), Delete, Ch('b'), Enter},
       "b" + std::string(36, 'x')},
      {"typing stops at maxLen", "", Any, 3, {Ch('a'), Ch('b'), Ch('c'), Ch('d'), Enter}, "abc"},
      {"insertion in the middle is refused once full",
       "",
       Digits,
       3,
       {Ch('1'), Ch('2'), Ch('3'), Left, Ch('9'), Enter},
       "123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessConsole console;
    EXPECT_EQ(Show(Edit(console, c.preset, c.kind, c.maxLen, c.keys)), Show(c.expected));
    // Holds after Enter and after Esc alike: the reverse video of the field must not leak into
    // what is written next.
    EXPECT_EQ(CurrentAttr, NormalAttr);
  }
}

TEST(LineEditor, PaintsTheFieldInReverseVideoWithTheCursorOnPos) {
  HeadlessConsole console;
  // Hidden beforehand, so that finding the underline shape at the end proves that the field turned
  // the cursor on itself.
  SetCursorShape(CursorShape::Hidden);
  EditUntilScriptEnds(console, "123", Digits, 5, {Right}, 10, 5);
  // The text is padded with blanks up to the 5 places of the field, and the blanks are reversed
  // like the text.
  EXPECT_EQ(HeadlessConsole::Text(10, 14, 5), "123  ");
  for (int x = 10; x <= 14; ++x) EXPECT_EQ(HeadlessConsole::AttrAt(x, 5), ReverseAttr) << x;
  // The cells next to the field on both sides keep their attribute, so the reverse video covers
  // columns 10..14 exactly.
  EXPECT_EQ(HeadlessConsole::AttrAt(9, 5), NormalAttr);
  EXPECT_EQ(HeadlessConsole::AttrAt(15, 5), NormalAttr);
  EXPECT_EQ(TheScreen().cursorCol, 10);  // 1-based column 11: the character at pos 2
  EXPECT_EQ(TheScreen().cursorRow, 4);
  EXPECT_EQ(TheScreen().cursorShape, CursorShape::Underline);
  // The first read takes Right, the second finds the script empty and throws.
  EXPECT_EQ(console.reads(), 2);  // painted again before the second key
}

// The limit on the text and the width of the painted field are separate: 60 characters are allowed
// here, but the reversed blanks end at column 51.
TEST(LineEditor, FieldWidthIsCappedAt51) {
  HeadlessConsole console;
  EditUntilScriptEnds(console, "", Any, 60, {}, 1, 7);
  for (int x = 1; x <= 51; ++x) EXPECT_EQ(HeadlessConsole::AttrAt(x, 7), ReverseAttr) << x;
  EXPECT_EQ(HeadlessConsole::AttrAt(52, 7), NormalAttr);
  EXPECT_EQ(TheScreen().cursorCol, 0);
}

TEST(LineEditor, LeavesItsLastPictureAndTheCursorVisibleOnReturn) {
  HeadlessConsole console;
  // The two Right keys take the cursor past the preset and end its fresh state, so the 3 is added;
  // typed at once, it would replace the 12.
  EXPECT_EQ(Edit(console, "12", Digits, 5, {Right, Right, Ch('3'), Enter}, 20, 8), "123");
  EXPECT_EQ(HeadlessConsole::Text(20, 24, 8), "123  ");
  // The last of the five columns is still reversed: returning does not repaint the field, it just
  // sets the current attribute back.
  EXPECT_EQ(HeadlessConsole::AttrAt(24, 8), ReverseAttr);
  EXPECT_EQ(CurrentAttr, NormalAttr);
  EXPECT_EQ(TheScreen().cursorShape, CursorShape::Underline);
  // After the 3 the cursor is at position 4, which is column 23 in a field that starts at 20, or
  // 22 counted from 0.
  EXPECT_EQ(TheScreen().cursorCol, 22);  // the last paint put it after the text
}

TEST(LineEditor, LongTextRunsPastColumn80AndLeavesOldCellsWhenShorter) {
  HeadlessConsole console;
  // From column 42 on, 39 of the 45 characters fit in the row and the other six go to the next
  // one. The Z marks the end of the text, so that a cell left over from an earlier paint can be
  // told from a new one.
  std::string name(45, 'n');
  name.back() = 'Z';
  // Delete the first character: the repaint is one shorter, the Z written by
  // the first paint at row 13, column 6 stays.
  EditUntilScriptEnds(console, name, Any, 37, {Delete}, 42, 12);
  EXPECT_EQ(HeadlessConsole::Text(42, 80, 12), std::string(39, 'n'));
  // The second paint has 44 characters and puts "nnnnZ" in row 13; the sixth cell is the Z of the
  // first paint. No blanks are written behind a text longer than the field.
  EXPECT_EQ(HeadlessConsole::Text(1, 6, 13), "nnnnZZ");
  EXPECT_EQ(HeadlessConsole::AttrAt(80, 12), ReverseAttr);
  EXPECT_EQ(HeadlessConsole::AttrAt(5, 13), ReverseAttr);
  EXPECT_EQ(TheScreen().cursorCol, 41);  // pos 1 again
  EXPECT_EQ(TheScreen().cursorRow, 11);
}

// The text is written through the ordinary output, where a bell sounds and a line feed moves down,
// so a control character in the field acts again at each repaint. The returned string still holds
// both characters.
TEST(LineEditor, ControlCharactersActAsBellAndLineFeedAtEveryPaint) {
  HeadlessConsole console;
  const auto edited = Edit(console, "", Any, 37, {CtrlG, CtrlJ, Ch('x'), Enter}, 10, 5);
  // Three paints with the bell in the text: after Ctrl+G, Ctrl+J and x.
  EXPECT_EQ(console.bells(), 3);
  EXPECT_EQ(edited, std::string("\x07\x0Ax"));
  EXPECT_EQ(HeadlessConsole::Text(10, 12, 5), "   ");  // bell and line feed show no glyph
  // Neither control character moves the cursor to the right, so the x lands in the column where
  // the field starts, one row down.
  EXPECT_EQ(HeadlessConsole::Text(10, 10, 6), "x");    // the line feed kept the column
  EXPECT_EQ(HeadlessConsole::AttrAt(10, 6), ReverseAttr);
}

}  // namespace
}  // namespace keyseq::test
