#include "console/key_sequences.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

#include "console/key_decoder_step.hpp"

namespace keyseq::key_decoding {
namespace {

constexpr SequenceRow SequenceRows[] = {
    // Cursor keys: CSI in normal cursor mode, SS3 in application mode (xterm,
    // VT220, Linux console, tmux, kitty).
    {"[A", Key::Up},
    {"[B", Key::Down},
    {"[C", Key::Right},
    {"[D", Key::Left},
    {"[H", Key::Home},
    {"[F", Key::End},
    {"OA", Key::Up},
    {"OB", Key::Down},
    {"OC", Key::Right},
    {"OD", Key::Left},
    {"OH", Key::Home},
    {"OF", Key::End},
    // Keypad 5 without Num Lock, which has no grey key of its own: the keypad
    // key, for Num Lock and Shift to decide (kitty sends Shift+keypad 5 as
    // CSI 1;2E).
    {"[E", Key::Keypad5},
    {"[G", Key::Keypad5},
    {"OE", Key::Keypad5},
    // rxvt: Shift+arrows as CSI a-d, Ctrl+arrows as SS3 a-d.
    {"[a", Key::Up, mods::Shift},
    {"[b", Key::Down, mods::Shift},
    {"[c", Key::Right, mods::Shift},
    {"[d", Key::Left, mods::Shift},
    {"Oa", Key::Up, mods::Ctrl},
    {"Ob", Key::Down, mods::Ctrl},
    {"Oc", Key::Right, mods::Ctrl},
    {"Od", Key::Left, mods::Ctrl},
    // xterm's Shift+Tab.
    {"[Z", Key::Tab, mods::Shift},
    // F1-F4: SS3 alone, CSI with modifiers (CSI 1;m R is F3 too), VT220 numbers.
    {"OP", Key::F1},
    {"OQ", Key::F2},
    {"OR", Key::F3},
    {"OS", Key::F4},
    {"[P", Key::F1},
    {"[Q", Key::F2},
    {"[R", Key::F3},
    {"[S", Key::F4},
    {"[11~", Key::F1},
    {"[12~", Key::F2},
    {"[13~", Key::F3},
    {"[14~", Key::F4},
    // The Linux console's F1-F5 ("ESC [ [ A").
    {"[[A", Key::F1},
    {"[[B", Key::F2},
    {"[[C", Key::F3},
    {"[[D", Key::F4},
    {"[[E", Key::F5},
    // VT220 editing keys, with rxvt's Home (7) and End (8).
    {"[1~", Key::Home},
    {"[2~", Key::Insert},
    {"[3~", Key::Delete},
    {"[4~", Key::End},
    {"[5~", Key::PgUp},
    {"[6~", Key::PgDn},
    {"[7~", Key::Home},
    {"[8~", Key::End},
    // VT220 F5-F12.
    {"[15~", Key::F5},
    {"[17~", Key::F6},
    {"[18~", Key::F7},
    {"[19~", Key::F8},
    {"[20~", Key::F9},
    {"[21~", Key::F10},
    {"[23~", Key::F11},
    {"[24~", Key::F12},
    // VT220's F13-F20 (Help and Do among them): rxvt sends them for Shift+F3
    // ... Shift+F10; from any other terminal they are keys no PC keyboard has
    // (xterm sends CSI 29~ for its Menu key). The rxvt rows come first.
    {"[25~", Key::F3, mods::Shift, false, TerminalFamily::Rxvt},
    {"[26~", Key::F4, mods::Shift, false, TerminalFamily::Rxvt},
    {"[28~", Key::F5, mods::Shift, false, TerminalFamily::Rxvt},
    {"[29~", Key::F6, mods::Shift, false, TerminalFamily::Rxvt},
    {"[31~", Key::F7, mods::Shift, false, TerminalFamily::Rxvt},
    {"[32~", Key::F8, mods::Shift, false, TerminalFamily::Rxvt},
    {"[33~", Key::F9, mods::Shift, false, TerminalFamily::Rxvt},
    {"[34~", Key::F10, mods::Shift, false, TerminalFamily::Rxvt},
    {"[25~", Key::OtherFunction},
    {"[26~", Key::OtherFunction},
    {"[28~", Key::OtherFunction},
    {"[29~", Key::OtherFunction},
    {"[31~", Key::OtherFunction},
    {"[32~", Key::OtherFunction},
    {"[33~", Key::OtherFunction},
    {"[34~", Key::OtherFunction},
    // The application keypad (SS3). The digit and full-stop keys are marked
    // numLock: xterm sends them with Num Lock on, st and rxvt with it off
    // (see TerminalFamily).
    {"OM", Key::KeypadEnter},
    {"Oj", Key::KeypadMultiply},
    {"Ok", Key::KeypadPlus},
    {"Om", Key::KeypadMinus},
    {"Oo", Key::KeypadDivide},
    {"OX", Key::KeypadEquals},
    {"Op", Key::Keypad0, 0, true},
    {"Oq", Key::Keypad1, 0, true},
    {"Or", Key::Keypad2, 0, true},
    {"Os", Key::Keypad3, 0, true},
    {"Ot", Key::Keypad4, 0, true},
    {"Ou", Key::Keypad5, 0, true},
    {"Ov", Key::Keypad6, 0, true},
    {"Ow", Key::Keypad7, 0, true},
    {"Ox", Key::Keypad8, 0, true},
    {"Oy", Key::Keypad9, 0, true},
    {"On", Key::KeypadDecimal, 0, true},
};

// st's own sequences for the editing keys, which it sends while the
// application keypad is off (Shift+Home always). Matched whole, parameter and
// all: they carry no modifier parameter. A bare CSI P is Delete only outside
// the kitty protocol (see KeyProtocol).
constexpr SequenceRow StRows[] = {
    {"[4h", Key::Insert},
    {"[4l", Key::Insert, mods::Shift},
    {"[L", Key::Insert, mods::Ctrl},
    {"[P", Key::Delete},
    {"[2K", Key::Delete, mods::Shift},
    {"[M", Key::Delete, mods::Ctrl},
    {"[2J", Key::Home, mods::Shift},
    {"[K", Key::End, mods::Shift},
    {"[J", Key::End, mods::Ctrl},
};

// rxvt's replacements for '~': the same key with these modifiers.
struct SuffixRow {
  std::uint8_t suffix;
  std::uint8_t modifiers;
};
constexpr SuffixRow SuffixRows[] = {
    {'~', 0},
    {'$', mods::Shift},
    {'^', mods::Ctrl},
    {'@', mods::Ctrl | mods::Shift},
};

// Keys reported by their Unicode code: kitty's functional keys, and the codes
// of CSI 27;m;k~ and CSI k;m u. Codes not listed are characters, or (in
// kitty's private-use range) keys no PC has.
struct CodeRow {
  std::uint32_t first, last;
  Key key;  // for a range, the key of `first`; the others follow in order
};
constexpr CodeRow CodeRows[] = {
    {9, 9, Key::Tab},
    {13, 13, Key::Enter},
    {27, 27, Key::Esc},
    {127, 127, Key::Backspace},
    {57361, 57361, Key::PrintScreen},
    {57362, 57362, Key::Pause},
    {57399, 57408, Key::Keypad0},  // keypad 0-9
    {57409, 57409, Key::KeypadDecimal},
    {57410, 57410, Key::KeypadDivide},
    {57411, 57411, Key::KeypadMultiply},
    {57412, 57412, Key::KeypadMinus},
    {57413, 57413, Key::KeypadPlus},
    {57414, 57414, Key::KeypadEnter},
    {57415, 57415, Key::KeypadEquals},
    // The keypad's keys as they are without Num Lock (KP_Left, ...): the
    // keypad keys in their place, for Num Lock and Shift to decide.
    {57417, 57417, Key::Keypad4},
    {57418, 57418, Key::Keypad6},
    {57419, 57419, Key::Keypad8},
    {57420, 57420, Key::Keypad2},
    {57421, 57421, Key::Keypad9},
    {57422, 57422, Key::Keypad3},
    {57423, 57423, Key::Keypad7},
    {57424, 57424, Key::Keypad1},
    {57425, 57425, Key::Keypad0},
    {57426, 57426, Key::KeypadDecimal},
    {57427, 57427, Key::Keypad5},
    {57441, 57452, Key::Modifier},         // each modifier key; all are one here
    {0xE000, 0xF8FF, Key::OtherFunction},  // the rest of the private-use area
};

// The legacy control bytes, before the erase character is considered.
constexpr auto MakeControlKeys() {
  std::array<KeyEvent, 0x20> keys{};
  for (std::size_t b = 0x01; b <= 0x1A; ++b) {
    keys[b] = {.text = static_cast<char32_t>('a' + b - 1), .modifiers = mods::Ctrl};
  }
  keys[0x00] = {.text = '2', .modifiers = mods::Ctrl};  // also Ctrl+Space, Ctrl+@
  keys[0x09] = {.key = Key::Tab};
  keys[0x0D] = {.key = Key::Enter};
  keys[0x1B] = {.key = Key::Esc};
  keys[0x1C] = {.text = '\\', .modifiers = mods::Ctrl};
  keys[0x1D] = {.text = ']', .modifiers = mods::Ctrl};
  keys[0x1E] = {.text = '6', .modifiers = mods::Ctrl};
  keys[0x1F] = {.text = '-', .modifiers = mods::Ctrl};
  return keys;
}
constexpr auto ControlKeys = MakeControlKeys();

}  // namespace

const SequenceRow* LookUpSequence(std::string_view canonical, TerminalFamily family) {
  for (const SequenceRow& row : SequenceRows) {
    if (row.spelling == canonical && row.family.value_or(family) == family) return &row;
  }
  return nullptr;
}

const SequenceRow* LookUpStSequence(std::string_view whole) {
  for (const SequenceRow& row : StRows) {
    if (row.spelling == whole) return &row;
  }
  return nullptr;
}

// kitty's Left Alt and Right Alt.
bool IsAltKeyCode(std::uint32_t code) { return code == 57443 || code == 57449; }

std::optional<std::uint8_t> SuffixModifiers(std::uint8_t final) {
  const auto suffix = std::find_if(std::begin(SuffixRows), std::end(SuffixRows),
                                   [&](const SuffixRow& row) { return row.suffix == final; });
  if (suffix == std::end(SuffixRows)) return std::nullopt;
  return suffix->modifiers;
}

std::optional<Key> KeyForCode(std::uint32_t code) {
  for (const CodeRow& row : CodeRows) {
    if (code >= row.first && code <= row.last) {
      if (row.key == Key::Modifier || row.key == Key::OtherFunction) return row.key;
      return static_cast<Key>(static_cast<std::uint32_t>(row.key) + (code - row.first));
    }
  }
  if (!IsTypable(code)) return std::nullopt;
  return Key::Character;
}

KeyEvent ControlKey(std::uint8_t byte) { return ControlKeys[byte]; }

bool IsKeypad(Key key) { return key >= Key::Keypad0 && key <= Key::KeypadEquals; }

std::optional<std::uint8_t> KeypadDigit(Key key) {
  if (key < Key::Keypad0 || key > Key::Keypad9) return std::nullopt;
  return static_cast<std::uint8_t>(static_cast<int>(key) - static_cast<int>(Key::Keypad0));
}

}  // namespace keyseq::key_decoding
