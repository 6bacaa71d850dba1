#include "console/key_protocol.hpp"

#include "console/terminal_modes.hpp"

namespace keyseq {

bool KeyProtocolHandshake::Start(bool linuxConsole) {
  linuxConsole_ = linuxConsole;
  state_ = State::Waiting;
  deviceAttributesReplies_ = 0;
  // The Linux console's application keypad sends SS3 for its keypad keys in
  // both Num Lock states, which could not be told apart: it keeps its own.
  const bool modes =
      linuxConsole || (terminal_modes::Change("\x1B=",          // application keypad on
                                              "\x1B>") &&       // application keypad off
                       terminal_modes::Change("\x1B[?1035s"     // save xterm's Num Lock mode
                                              "\x1B[?1035l",    // xterm's Num Lock mode off
                                              "\x1B[?1035r"));  // restore xterm's Num Lock mode
  return modes && terminal_modes::Send(
                      "\x1B[?u"   // query the kitty keyboard flags
                      "\x1B[c");  // query the primary device attributes
}

bool KeyProtocolHandshake::OnReply(const DecodedInput& reply) {
  switch (reply.kind) {
    case DecodedInput::Kind::KittyFlagsReply:
      if (state_ != State::Waiting) return true;
      state_ = State::Kitty;
      return terminal_modes::Change("\x1B[>31u",  // push kitty flags 1+2+4+8+16
                                    "\x1B[<u");   // pop the kitty flags
    case DecodedInput::Kind::DeviceAttributesReply:
      ++deviceAttributesReplies_;
      // No kitty reply came before it: the terminal knows no kitty protocol.
      if (state_ != State::Waiting) return true;
      if (linuxConsole_) {
        state_ = State::Legacy;
        return true;
      }
      state_ = State::ModifyOtherKeysAsked;
      {
        // The mode and its queries in one write, so that they follow at once.
        // A terminal answers in order: the second device attributes reply
        // comes after any answer to the modifyOtherKeys query.
        terminal_modes::BeginBatch();
        const bool asked = terminal_modes::Change("\x1B[>4;2m",   // modifyOtherKeys 2
                                                  "\x1B[>4m") &&  // reset modifyOtherKeys
                           terminal_modes::Send(
                               "\x1B[?4m"  // query modifyOtherKeys
                               "\x1B[c");  // query the device attributes
        return terminal_modes::EndBatch() && asked;
      }
    case DecodedInput::Kind::ModifyOtherKeysReply:
      if (state_ == State::ModifyOtherKeysAsked && reply.value == 2) {
        state_ = State::ModifyOtherKeys;
      }
      return true;
    case DecodedInput::Kind::Key:
    case DecodedInput::Kind::Dropped:
      return true;
  }
  return true;
}

bool KeyProtocolHandshake::Settled() const {
  switch (state_) {
    case State::NotStarted:
    case State::Legacy:
      return true;
    case State::Kitty:
      return deviceAttributesReplies_ >= 1;
    case State::ModifyOtherKeysAsked:
    case State::ModifyOtherKeys:
      return deviceAttributesReplies_ >= 2;
    case State::Waiting:
      return false;
  }
  return true;
}

KeyProtocol KeyProtocolHandshake::Protocol() const {
  switch (state_) {
    case State::Kitty:
      return KeyProtocol::Kitty;
    case State::ModifyOtherKeys:
      return KeyProtocol::ModifyOtherKeys;
    default:
      return KeyProtocol::Legacy;
  }
}

}  // namespace keyseq
