#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "console/key_codes.hpp"
#include "console/key_decoder.hpp"
#include "player/key_strokes.hpp"

namespace keyseq::test {
namespace {

std::string Hex(KeyCode code) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", code);
  return text;
}

std::string Describe(const std::optional<KeyStrokes>& strokes) {
  if (!strokes) return "no key";
  if (strokes->kind == KeyStrokes::Kind::AltKeypad) {
    return "Alt+keypad " + std::to_string(strokes->number);
  }
  std::string text;
  for (const std::uint8_t modifier : {mods::Shift, mods::Ctrl, mods::Alt}) {
    if (strokes->modifiers & modifier) text += std::string(ModifierQcode(modifier)) + "+";
  }
  return text + std::string(strokes->key);
}

struct Row {
  KeyCode code;
  bool numLock;
  const char* strokes;  // as Describe writes them
};

TEST(KeyStrokes, EachCodeHasItsSimplestKeys) {
  const Row rows[] = {
      // Letters in all four columns.
      {0x1E61, false, "a"},
      {0x1E41, false, "shift+a"},
      {0x1E01, false, "ctrl+a"},
      {0x1E00, false, "alt+a"},
      {0x2C5A, false, "shift+z"},
      // Digits and punctuation: Shift gives the upper character.
      {0x0221, false, "shift+1"},
      {0x0300, false, "ctrl+2"},
      {0x071E, false, "ctrl+6"},
      {0x8300, false, "alt+equal"},
      {0x2822, false, "shift+apostrophe"},
      {0x297E, false, "shift+grave_accent"},
      {0x2B1C, false, "ctrl+backslash"},
      // Plain before Shift before Ctrl before Alt where several give a code.
      {0x0E08, false, "backspace"},
      {0x3920, false, "spc"},
      {0x011B, false, "esc"},
      {0x0F00, false, "shift+tab"},
      {0x0E7F, false, "ctrl+backspace"},
      {0x1C0A, false, "ctrl+ret"},
      // Function keys.
      {0x3B00, false, "f1"},
      {0x5D00, false, "shift+f10"},
      {0x5E00, false, "ctrl+f1"},
      {0x7100, false, "alt+f10"},
      // The grey keys before the keypad keys that give the same code, in
      // either Num Lock state; Enter and / before their keypad twins.
      {0x4700, false, "home"},
      {0x4700, true, "home"},
      {0x5300, true, "delete"},
      {0x7700, false, "ctrl+home"},
      {0x8400, true, "ctrl+pgup"},
      {0x1C0D, false, "ret"},
      {0x352F, false, "slash"},
      // The keypad: its operators in both states, its digits with Num Lock.
      {0x372A, false, "kp_multiply"},
      {0x4E2B, true, "kp_add"},
      {0x4A2D, false, "kp_subtract"},
      {0x4737, true, "kp_7"},
      {0x4C35, true, "kp_5"},
      {0x532E, true, "kp_decimal"},
      // Ctrl+Break, Ctrl+Print Screen.
      {0x0000, false, "ctrl+pause"},
      {0x7200, false, "ctrl+print"},
      // Scan code 00: Alt+keypad entry of the ASCII code.
      {0x0082, false, "Alt+keypad 130"},
      {0x0041, true, "Alt+keypad 65"},
      {0x0001, false, "Alt+keypad 1"},
      {0x00FF, false, "Alt+keypad 255"},
      // Codes no key gives.
      {0x1E99, false, "no key"},
      {0x8500, false, "no key"},  // F11
      {0x8D00, false, "no key"},  // Ctrl+Up
      {0x4C00, false, "no key"},  // keypad 5 without Num Lock
      {0x0100, false, "no key"},  // Alt+Esc
      {0xFF00, false, "no key"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Hex(row.code) + (row.numLock ? " with Num Lock" : ""));
    EXPECT_EQ(Describe(StrokesFor(row.code, row.numLock)), row.strokes);
  }
}

TEST(KeyStrokes, EveryCodeTheKeyTableReportsCanBeTyped) {
  for (unsigned code = 0; code <= 0xFFFF; ++code) {
    const auto key = static_cast<KeyCode>(code);
    const bool typeable = StrokesFor(key, false) || StrokesFor(key, true);
    if (IsReportedKeyCode(key)) {
      EXPECT_TRUE(typeable) << Hex(key);
    } else if (typeable) {
      // Only Alt+keypad entry gives codes the table has no key for.
      EXPECT_EQ(key >> 8, 0) << Hex(key) << ": " << Describe(StrokesFor(key, false));
    }
  }
}

TEST(KeyStrokes, NumLockChangesOnlyTheKeypadDigits) {
  for (unsigned code = 0; code <= 0xFFFF; ++code) {
    const auto key = static_cast<KeyCode>(code);
    const std::optional<KeyStrokes> off = StrokesFor(key, false);
    const std::optional<KeyStrokes> on = StrokesFor(key, true);
    if (off == on) continue;
    SCOPED_TRACE(Hex(key) + ": " + Describe(off) + " / " + Describe(on));
    ASSERT_TRUE(on);
    EXPECT_EQ(on->kind, KeyStrokes::Kind::Chord);
    EXPECT_EQ(on->modifiers, 0);
    EXPECT_EQ(on->key.substr(0, 3), "kp_");
  }
}

}  // namespace
}  // namespace keyseq::test
