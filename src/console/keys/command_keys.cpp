#include "console/command_keys.hpp"

#include "console/key_codes.hpp"

namespace keyseq {
namespace {

struct CommandRow {
  Key key;
  std::uint8_t modifiers;  // exactly these of Shift, Ctrl and Alt
  CommandKey command;
};

// Each row is "—" in the PC key table: Alt with Backspace and with the grey
// keys, Ctrl with Up and Down, and F11 and F12 are never reported.
constexpr CommandRow CommandRows[] = {
    {Key::Backspace, mods::Alt, CommandKey::Undo},   {Key::Delete, mods::Alt, CommandKey::Redo},
    {Key::Up, mods::Ctrl, CommandKey::PageUp},       {Key::Down, mods::Ctrl, CommandKey::PageDown},
    {Key::Home, mods::Alt, CommandKey::FirstRecord}, {Key::End, mods::Alt, CommandKey::LastRecord},
    {Key::F12, 0, CommandKey::GoToRecord},           {Key::F11, 0, CommandKey::RealTimeToggle},
};

constexpr std::uint8_t ShiftCtrlAlt = mods::Shift | mods::Ctrl | mods::Alt;

}  // namespace

std::optional<CommandKey> ToCommandKey(const KeyEvent& event) {
  const std::uint8_t modifiers = event.modifiers & ShiftCtrlAlt;
  for (const CommandRow& row : CommandRows) {
    if (row.key == event.key && row.modifiers == modifiers) return row.command;
  }
  return std::nullopt;
}

std::optional<KeyOrCommand> ToKeyOrCommand(const KeyEvent& event) {
  if (const std::optional<KeyCode> code = ToKeyCode(event)) return KeyOrCommand{.code = *code};
  if (const std::optional<CommandKey> command = ToCommandKey(event)) {
    return KeyOrCommand{.isCommand = true, .command = *command};
  }
  return std::nullopt;
}

}  // namespace keyseq
