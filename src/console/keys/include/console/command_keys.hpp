// The editor's command keys: keys the PC keyboard service never reports, so
// that taking them for commands takes no key away from recording.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/key_decoder.hpp"

namespace keyseq {

enum class CommandKey : std::uint8_t {
  Undo,            // Alt+Backspace
  Redo,            // Alt+Delete
  PageUp,          // Ctrl+Up
  PageDown,        // Ctrl+Down
  FirstRecord,     // Alt+Home
  LastRecord,      // Alt+End
  GoToRecord,      // F12
  RealTimeToggle,  // F11
};

// The command key `event` stands for: its key with exactly the modifiers of
// one row of the command table (Super, Hyper and Meta ignored), or nullopt.
// Every row is a key the PC does not report (ToKeyCode gives nullopt for it).
std::optional<CommandKey> ToCommandKey(const KeyEvent& event);

// What the command does in the editor, in a few words ("undo").
std::string_view CommandKeyName(CommandKey command);

// What a key event gives the editor: the PC's code (ToKeyCode) whenever the PC
// reports the key, else its command key, else nothing.
struct KeyOrCommand {
  bool isCommand = false;
  std::uint16_t code = 0;                 // the KeyCode, when not a command
  CommandKey command = CommandKey::Undo;  // when a command
};
std::optional<KeyOrCommand> ToKeyOrCommand(const KeyEvent& event);

}  // namespace keyseq
