// The editor's command keys take no key from recording: every key event the
// PC reports gives the code it gave before, a command comes only from a key
// the PC never reports, and the editor records every reported code as before.
#include "console/command_keys.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_codes.hpp"
#include "console/key_decoder.hpp"
#include "editor_fixture.hpp"

namespace keyseq::test {
namespace {

// Every key event worth telling apart: each key with every combination of
// Shift, Alt, Ctrl and Super and both Num Lock states; each character up to
// U+25FF (code page 437's last) typed with every combination, and with the
// US-layout base of every ASCII key (as kitty reports a key of another layout);
// and each Alt+keypad entry number.
template <typename Visit>
void ForEveryKeyEvent(Visit visit) {
  for (std::size_t kind = 0; kind < KeyKindCount; ++kind) {
    const Key key = static_cast<Key>(kind);
    for (std::uint8_t modifiers = 0; modifiers < 16; ++modifiers) {
      if (key == Key::Character) {
        for (char32_t c = 0; c < 0x2600; ++c)
          visit(KeyEvent{.key = key, .text = c, .modifiers = modifiers});
        for (char32_t base = 1; base < 0x80; ++base) {
          visit(KeyEvent{.key = key, .text = 0x0444, .base = base, .modifiers = modifiers});
        }
      } else if (key == Key::AltKeypadEntry) {
        for (char32_t n = 0; n < 0x100; ++n)
          visit(KeyEvent{.key = key, .text = n, .modifiers = modifiers});
      } else {
        for (const bool numLock : {false, true}) {
          visit(KeyEvent{.key = key, .modifiers = modifiers, .numLock = numLock});
        }
      }
    }
  }
}

std::string Describe(const KeyEvent& event) {
  char text[96];
  std::snprintf(text, sizeof text, "key %d text U+%04X base %02X modifiers %d numLock %d",
                static_cast<int>(event.key), static_cast<unsigned>(event.text),
                static_cast<unsigned>(event.base), event.modifiers, event.numLock ? 1 : 0);
  return text;
}

// FNV-1a over what ToKeyCode gives for every event of ForEveryKeyEvent, in its
// order (the code, or 10000h for "not reported"), computed with the key table
// as it stood before the editor had command keys. The table is unchanged as
// long as this holds.
constexpr std::uint64_t KeyTableDigest = 2816279933656474733u;

TEST(CommandKeys, TheKeyTableGivesWhatItGaveBefore) {
  std::uint64_t digest = 0xCBF29CE484222325u;
  long events = 0;
  ForEveryKeyEvent([&](const KeyEvent& event) {
    const std::optional<KeyCode> code = ToKeyCode(event);
    const std::uint32_t value = code ? *code : 0x10000u;
    for (int byte = 0; byte < 3; ++byte) {
      digest ^= (value >> (8 * byte)) & 0xFFu;
      digest *= 0x100000001B3u;
    }
    ++events;
  });
  EXPECT_EQ(digest, KeyTableDigest) << events << " events";
}

TEST(CommandKeys, EveryReportedKeyGivesItsCodeAndOnlyUnreportedKeysAreCommands) {
  long commands = 0;
  ForEveryKeyEvent([&](const KeyEvent& event) {
    const std::optional<KeyCode> code = ToKeyCode(event);
    const std::optional<KeyOrCommand> given = ToKeyOrCommand(event);
    if (code) {
      if (!given || given->isCommand || given->code != *code) {
        ADD_FAILURE() << Describe(event) << ": the PC reports " << *code << ", the seam gives "
                      << (!given             ? "nothing"
                          : given->isCommand ? "a command"
                                             : "another code");
      }
      return;
    }
    if (given && !given->isCommand) ADD_FAILURE() << Describe(event) << ": a code from nowhere";
    if (given) ++commands;
    if (given.has_value() != ToCommandKey(event).has_value()) {
      ADD_FAILURE() << Describe(event) << ": not the command table's answer";
    }
  });
  // Each of the 8 commands, with Super (Hyper, Meta) or without, with Num Lock or without.
  EXPECT_EQ(commands, 8 * 2 * 2);
}

// The bytes terminals send for the command keys, decoded as the terminal
// device decodes them.
TEST(CommandKeys, TerminalsSendThemSo) {
  const struct {
    const char* name;
    std::string_view bytes;
    std::optional<CommandKey> command;
  } rows[] = {
      {"Alt+Backspace, ESC DEL", "\x1B\x7F", CommandKey::Undo},
      {"Alt+Backspace, kitty", "\x1B[127;3u", CommandKey::Undo},
      {"Alt+Delete, xterm", "\x1B[3;3~", CommandKey::Redo},
      {"Alt+Delete, Linux console", "\x1B\x1B[3~", CommandKey::Redo},
      {"Ctrl+Up, xterm", "\x1B[1;5A", CommandKey::PageUp},
      {"Ctrl+Down, xterm", "\x1B[1;5B", CommandKey::PageDown},
      {"Ctrl+Up, rxvt", "\x1BOa", CommandKey::PageUp},
      {"Alt+Home, xterm", "\x1B[1;3H", CommandKey::FirstRecord},
      {"Alt+End, xterm", "\x1B[1;3F", CommandKey::LastRecord},
      {"F12", "\x1B[24~", CommandKey::GoToRecord},
      {"F11", "\x1B[23~", CommandKey::RealTimeToggle},
      {"Shift+F12: no command", "\x1B[24;2~", std::nullopt},
      {"Ctrl+Alt+Backspace: no command", "\x1B[127;7u", std::nullopt},
      {"Alt+Shift+Up: no command", "\x1B[1;4A", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KeyDecoder decoder;
    decoder.Feed(
        std::span(reinterpret_cast<const std::uint8_t*>(row.bytes.data()), row.bytes.size()));
    const std::optional<DecodedInput> input = decoder.Next();
    ASSERT_TRUE(input.has_value());
    ASSERT_EQ(input->kind, DecodedInput::Kind::Key);
    EXPECT_FALSE(ToKeyCode(input->event).has_value()) << "the PC reports it";
    EXPECT_EQ(ToCommandKey(input->event), row.command);
    if (row.command) {
      EXPECT_NE(CommandKeyName(*row.command), "") << "a name for the key check";
    }
    EXPECT_FALSE(decoder.Next().has_value());
  }
}

// The main loop's own keys, which act and record nothing.
bool MainLoopCommand(KeyCode code) {
  constexpr std::uint8_t CommandScans[] = {0x48, 0x50, 0x4D, 0x3F, 0x3C, 0x01};
  for (const std::uint8_t scan : CommandScans) {
    if (ScanOf(code) == scan) return true;
  }
  return code == keys::Del || code == keys::Ins;
}

class RecordingTest : public EditorTest {};

// Every code the PC reports, typed into the editor, is recorded as it comes,
// and Ins records the main loop's own keys.
TEST_F(RecordingTest, EveryReportedCodeIsRecordedAsBefore) {
  Start();
  std::vector<KeyCode> codes;
  for (unsigned code = 0; code < 0x10000; ++code) {
    if (IsReportedKeyCode(static_cast<KeyCode>(code))) codes.push_back(static_cast<KeyCode>(code));
  }
  ASSERT_LT(codes.size(), MaxKeys);
  for (const KeyCode code : codes) {
    if (MainLoopCommand(code)) {
      console.Keys({keys::Ins, code, keys::Down});
    } else {
      console.Key(code);
    }
  }
  Loop({});
  ASSERT_EQ(editor.KeyCount, codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const KeyRecord& record = Slot(static_cast<int>(i));
    EXPECT_EQ(record.Ascii, AsciiOf(codes[i])) << "record " << i;
    EXPECT_EQ(record.Scan, ScanOf(codes[i])) << "record " << i;
  }
}

}  // namespace
}  // namespace keyseq::test
