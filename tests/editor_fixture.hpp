// A headless editor for tests: a HeadlessConsole, the editor state at its start
// values, helpers to build a list, to run the editor on a script of keys, and
// to read the screen back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/video_buffer.hpp"
#include "editor/key_file.hpp"
#include "editor/key_list.hpp"
#include "editor/key_record.hpp"
#include "editor/list_view.hpp"
#include "editor/main_loop.hpp"
#include "headless_console.hpp"
#include "screen/drawing.hpp"
#include "screen/scan_codes.hpp"

namespace keyseq::test {

// Key codes as the PC keyboard service reports them (high byte scan code).
namespace keys {
inline constexpr KeyCode CtrlBreak = 0x0000;
inline constexpr KeyCode Esc = 0x011B;
inline constexpr KeyCode Backspace = 0x0E08;
inline constexpr KeyCode Tab = 0x0F09;
inline constexpr KeyCode Enter = 0x1C0D;
inline constexpr KeyCode Space = 0x3920;
inline constexpr KeyCode F2 = 0x3C00;
inline constexpr KeyCode F5 = 0x3F00;
inline constexpr KeyCode Home = 0x4700;
inline constexpr KeyCode Up = 0x4800;
inline constexpr KeyCode Left = 0x4B00;
inline constexpr KeyCode Right = 0x4D00;
inline constexpr KeyCode End = 0x4F00;
inline constexpr KeyCode Down = 0x5000;
inline constexpr KeyCode Ins = 0x5200;
inline constexpr KeyCode Del = 0x5300;
}  // namespace keys

// The key code of a letter typed plainly ('a') or with Shift ('A'), from the
// console's PC key table.
inline KeyCode LetterKey(char letter) { return PlainKeyCode(letter); }

// Record i of the generated lists: the letters a..z over and over, `step`
// ticks apart from time 0.
inline KeyRecord GeneratedRecord(int i, std::uint16_t step = 9) {
  const KeyCode key = LetterKey(static_cast<char>('a' + i % 26));
  return KeyRecord{AsciiOf(key), ScanOf(key), static_cast<std::uint16_t>(i * step)};
}

// The first `count` generated records.
inline std::vector<KeyRecord> GeneratedRecords(int count, std::uint16_t step = 9) {
  std::vector<KeyRecord> records;
  for (int i = 0; i < count; ++i) records.push_back(GeneratedRecord(i, step));
  return records;
}

// The key file of `records`, written out by hand: Ascii, Scan, Time low and
// high byte, then the two zero bytes of the terminator.
inline std::vector<std::uint8_t> KeyFileBytesOf(const std::vector<KeyRecord>& records) {
  std::vector<std::uint8_t> bytes;
  for (const KeyRecord& r : records) {
    bytes.insert(bytes.end(), {r.Ascii, r.Scan, static_cast<std::uint8_t>(r.Time & 0xFF),
                               static_cast<std::uint8_t>(r.Time >> 8)});
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// Columns 3..36 of a list row, without its trailing blanks.
inline std::string ListRow(int row) {
  std::string text = HeadlessConsole::Text(3, 36, row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The attributes of columns x1..x2 of `row`: '.' for 07h, '#' for 70h, '?' for others.
inline std::string AttrMap(int row, int x1 = 1, int x2 = ScreenWidth) {
  std::string map;
  for (int x = x1; x <= x2; ++x) {
    const std::uint8_t attr = HeadlessConsole::AttrAt(x, row);
    map.push_back(attr == NormalAttr ? '.' : attr == ReverseAttr ? '#' : '?');
  }
  return map;
}

// The attribute map of a full row with the cursor bar on it (columns 3..36).
inline std::string BarAttrMap() {
  return std::string(2, '.') + std::string(34, '#') + std::string(ScreenWidth - 36, '.');
}

// Runs `body` and tells how it ended: nullopt when it returned or the key
// script ran out, else the exit status the program ended with.
template <typename Body>
std::optional<int> ExitStatusOf(Body&& body) {
  try {
    std::forward<Body>(body)();
  } catch (const HeadlessConsole::ScriptEnded&) {
    return std::nullopt;
  } catch (const HeadlessConsole::ProgramExit& exit) {
    return exit.status;
  }
  return std::nullopt;
}

class EditorTest : public ::testing::Test {
 protected:
  EditorTest() { InitEditorState(editor); }

  // Start-up (the screen painted, `fileName` loaded when not null), no loop.
  void Start(const char* fileName = nullptr) { StartEditor(editor, fileName, Opened(fileName)); }

  KeyRecord& Slot(int index) { return keyseq::Slot(editor, index); }

  // Replaces the list by `records` (KeyCount their number) and draws the page
  // from ViewTop, as loading a file does.
  void SetList(std::initializer_list<KeyRecord> records) {
    ClearList();
    int index = 0;
    for (const KeyRecord& record : records) Slot(index++) = record;
    editor.KeyCount = static_cast<std::uint16_t>(records.size());
    RedrawList(editor);
  }

  // Replaces the list by `count` generated records and draws the page.
  void FillList(int count, std::uint16_t step = 9) {
    ClearList();
    for (int i = 0; i < count; ++i) Slot(i) = GeneratedRecord(i, step);
    editor.KeyCount = static_cast<std::uint16_t>(count);
    RedrawList(editor);
  }

  // Puts the bar on record `index` with the page scrolled so that the bar
  // stands on screen row `row`, and redraws the page. Pre: index >= row - 3.
  void PlaceBar(int index, int row) {
    editor.CursorRow = static_cast<std::uint8_t>(row);
    editor.ViewTop = static_cast<std::uint16_t>(index - (row - 3));
    RedrawList(editor);
  }

  // Adds `keys` to the script and runs the main loop until the script ends
  // (nullopt) or the program exits (its status).
  std::optional<int> Loop(std::initializer_list<KeyCode> keys) {
    console.Keys(keys);
    return ExitStatusOf([this] { MainLoop(editor); });
  }

  // Start-up and the main loop on `keys`.
  std::optional<int> Run(std::initializer_list<KeyCode> keys, const char* fileName = nullptr) {
    console.Keys(keys);
    return ExitStatusOf([this, fileName] { RunEditor(editor, fileName, Opened(fileName)); });
  }

  // The key file `fileName` opened for loading, as the program opens it.
  static FileDescriptor Opened(const char* fileName) {
    return fileName != nullptr ? OpenKeyFile(fileName).file : FileDescriptor();
  }

  static std::string Row(int row) { return HeadlessConsole::Row(row); }
  static std::string Text(int x1, int x2, int row) { return HeadlessConsole::Text(x1, x2, row); }

  EditorState editor;
  HeadlessConsole console;

 private:
  void ClearList() {
    for (int i = 0; i < static_cast<int>(SlotCount); ++i) Slot(i) = KeyRecord{};
  }
};

}  // namespace keyseq::test
