#include "console/command_keys.hpp"

#include "console/key_codes.hpp"

namespace keyseq {
namespace {

struct CommandRow {
  Key key;
  std::uint8_t modifiers;  // exactly these of Shift, Ctrl and Alt
  CommandKey command;
  std::string_view name;
};

// Each row is "—" in the PC key table: Alt with Backspace and with the grey
// keys, Ctrl with Up and Down, and F11 and F12 are never reported.
// clang-format off
constexpr CommandRow CommandRows[] = {
    {Key::Backspace, mods::Alt, CommandKey::Undo, "undo"},
    {Key::Delete, mods::Alt, CommandKey::Redo, "redo"},
    {Key::Up, mods::Ctrl, CommandKey::PageUp, "a page up"},
    {Key::Down, mods::Ctrl, CommandKey::PageDown, "a page down"},
    {Key::Home, mods::Alt, CommandKey::FirstRecord, "the first record"},
    {Key::End, mods::Alt, CommandKey::LastRecord, "the last record"},
    {Key::F12, 0, CommandKey::GoToRecord, "go to a record"},
    {Key::F11, 0, CommandKey::RealTimeToggle, "real time on or off"},
};
// clang-format on

constexpr std::uint8_t ShiftCtrlAlt = mods::Shift | mods::Ctrl | mods::Alt;

}  // namespace

std::optional<CommandKey> ToCommandKey(const KeyEvent& event) {
  const std::uint8_t modifiers = event.modifiers & ShiftCtrlAlt;
  for (const CommandRow& row : CommandRows) {
    if (row.key == event.key && row.modifiers == modifiers) return row.command;
  }
  return std::nullopt;
}

std::string_view CommandKeyName(CommandKey command) {
  for (const CommandRow& row : CommandRows) {
    if (row.command == command) return row.name;
  }
  return {};
}

std::optional<KeyOrCommand> ToKeyOrCommand(const KeyEvent& event) {
  if (const std::optional<KeyCode> code = ToKeyCode(event)) return KeyOrCommand{.code = *code};
  if (const std::optional<CommandKey> command = ToCommandKey(event)) {
    return KeyOrCommand{.isCommand = true, .command = *command};
  }
  return std::nullopt;
}

}  // namespace keyseq
