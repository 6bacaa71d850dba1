#include "player/guest_keyboard.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "console/key_decoder.hpp"

namespace keyseq {
namespace {

using nlohmann::json;

json Qcode(std::string_view name) { return {{"type", "qcode"}, {"data", name}}; }

json KeyMove(std::string_view qcode, bool down) {
  return {{"type", "key"}, {"data", {{"down", down}, {"key", Qcode(qcode)}}}};
}

// Modifiers are pressed in this order and released in the reverse one.
constexpr std::uint8_t ModifierOrder[] = {mods::Shift, mods::Ctrl, mods::Alt};

void SendChord(QmpClient& qmp, const KeyStrokes& strokes) {
  json keys = json::array();
  for (const std::uint8_t modifier : ModifierOrder) {
    if (strokes.modifiers & modifier) keys.push_back(Qcode(ModifierQcode(modifier)));
  }
  keys.push_back(Qcode(strokes.key));
  qmp.Execute("send-key", {{"keys", keys}, {"hold-time", HoldTime.count()}});
}

void SendAltKeypad(QmpClient& qmp, const KeyStrokes& strokes) {
  const std::string_view alt = ModifierQcode(mods::Alt);
  json events = json::array();
  events.push_back(KeyMove(alt, true));
  for (const char digit : std::to_string(strokes.number)) {
    const std::string_view key = KeypadDigitQcode(digit - '0');
    events.push_back(KeyMove(key, true));
    events.push_back(KeyMove(key, false));
  }
  events.push_back(KeyMove(alt, false));
  qmp.Execute("input-send-event", {{"events", events}});
}

// Two 16-bit words of guest memory at physical address `address`, or nullopt
// when the monitor's answer is not the one expected
// ("000000000000041a: 0x001e 0x001e").
std::optional<std::array<unsigned, 2>> ReadWords(QmpClient& qmp, unsigned address) {
  char command[32];
  std::snprintf(command, sizeof command, "xp /2hx 0x%x", address);
  const json answer = qmp.Execute("human-monitor-command", {{"command-line", command}});
  if (!answer.is_string()) return std::nullopt;
  const std::string text = answer.get<std::string>();
  unsigned where = 0;
  std::array<unsigned, 2> words{};
  if (std::sscanf(text.c_str(), "%x: %x %x", &where, &words[0], &words[1]) != 3 ||
      where != address || words[0] > 0xFFFF || words[1] > 0xFFFF) {
    return std::nullopt;
  }
  return words;
}

}  // namespace

void TypeStrokes(QmpClient& qmp, const KeyStrokes& strokes) {
  if (strokes.kind == KeyStrokes::Kind::AltKeypad) {
    SendAltKeypad(qmp, strokes);
  } else {
    SendChord(qmp, strokes);
  }
}

std::chrono::milliseconds SendingTime(const KeyStrokes& strokes) {
  if (strokes.kind == KeyStrokes::Kind::AltKeypad) return std::chrono::milliseconds(0);
  int keys = 1;
  for (const std::uint8_t modifier : ModifierOrder) {
    if (strokes.modifiers & modifier) ++keys;
  }
  return 2 * keys * HoldTime;  // a wait after every press and every release
}

BiosKeyBuffer ReadBiosKeyBuffer(QmpClient& qmp) {
  // Offsets in segment 0040h: the next key to read and the next free slot,
  // then the buffer's start and its end (one past it).
  constexpr unsigned HeadAndTail = 0x41A;
  constexpr unsigned StartAndEnd = 0x480;
  std::optional<std::array<unsigned, 2>> pointers, bounds;
  try {
    pointers = ReadWords(qmp, HeadAndTail);
    bounds = ReadWords(qmp, StartAndEnd);
  } catch (const QmpErrorReply&) {
    return {BiosKeyBuffer::State::NoMonitor};
  }
  if (!pointers || !bounds) return {};
  // Plain variables, not structured bindings: clang 14 refuses a lambda that
  // captures structured bindings.
  const unsigned head = (*pointers)[0];
  const unsigned tail = (*pointers)[1];
  const unsigned start = (*bounds)[0];
  const unsigned end = (*bounds)[1];
  const auto inside = [&](unsigned offset) {
    return offset >= start && offset < end && (offset - start) % 2 == 0;
  };
  if (start >= end || (end - start) % 2 != 0 || end - start < 4 || !inside(head) || !inside(tail)) {
    return {};
  }
  const unsigned size = end - start;
  const int waiting = static_cast<int>(((tail + size - head) % size) / 2);
  // One slot stays free: a full buffer's tail stands just before its head.
  return {BiosKeyBuffer::State::Known, waiting, static_cast<int>(size / 2 - 1)};
}

}  // namespace keyseq
