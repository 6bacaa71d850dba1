// The key protocol handshake: the modes that let a terminal tell more keys
// apart, the queries sent at start-up, and what their replies decide. Each mode
// set here registers its undo where it is set (see terminal_modes), so the
// terminal gets it back on every way out.
#pragma once

#include <cstdint>

#include "console/key_decoder.hpp"

namespace keyseq {

class KeyProtocolHandshake {
 public:
  enum class State : std::uint8_t {
    NotStarted,
    Waiting,               // the queries are out; no reply has come yet
    Kitty,                 // the kitty flags reply came first: the flags are pushed
    ModifyOtherKeysAsked,  // the device attributes reply came first: modifyOtherKeys
                           // level 2 asked for and queried (with the device
                           // attributes again after it), not confirmed (yet)
    ModifyOtherKeys,       // ... and confirmed at level 2
    Legacy,                // the Linux console answered: it is asked for nothing more
  };

  // Pre: the terminal is taken. Turns on the application keypad and turns off
  // xterm's Num Lock mode (neither on the Linux console, `linuxConsole`), then
  // sends the kitty flags query and the device attributes query. The replies
  // come later as decoded input: hand them to OnReply. Returns false with errno
  // set when a write failed; the modes written so far have their undo.
  bool Start(bool linuxConsole);

  // Acts on a reply to the queries; other input is ignored. A kitty flags
  // reply before the device attributes reply pushes the kitty flags with
  // event types; a device attributes reply first asks for modifyOtherKeys
  // level 2 and queries it, then the device attributes again (not on the
  // Linux console); a reply confirming level 2 makes it the protocol. Replies
  // after the handshake has settled change nothing. Returns false with errno
  // set when a write failed.
  bool OnReply(const DecodedInput& reply);

  State Current() const { return state_; }

  // Whether every reply that can still come has come: the device attributes
  // reply, which a terminal sends after its answers to the queries before it,
  // to the last device attributes query sent. A terminal that answers nothing
  // never settles. Before Start, nothing is outstanding.
  bool Settled() const;

  // The protocol the key decoder reads by.
  KeyProtocol Protocol() const;

 private:
  State state_ = State::NotStarted;
  bool linuxConsole_ = false;
  int deviceAttributesReplies_ = 0;  // since Start
};

}  // namespace keyseq
