#include "console/key_decoder.hpp"

#include <algorithm>
#include <string_view>

namespace keyseq {

namespace {

constexpr std::uint8_t Esc = 0x1B;

// ---------------------------------------------------------------------------
// The canonical forms of the cursor, editing and function keys.
//
// Every CSI and SS3 key sequence is first collapsed to its canonical spelling:
// the introducer ('[' for CSI, 'O' for SS3), then for the numbered forms the
// number and '~', else the final byte. The modifier parameter ("1;m" or
// "n;m") and rxvt's $ ^ @ suffixes are taken off first and become modifiers:
// "ESC [ 1 ; 5 A" is "[A" with Ctrl, rxvt's "ESC [ 5 ^" is "[5~" with Ctrl.
// Only canonical spellings are looked up here.
struct SequenceRow {
  std::string_view spelling;
  Key key;
  std::uint8_t modifiers = 0;
  bool numLock = false;
};

constexpr SequenceRow SequenceRows[] = {
    // Cursor keys: CSI in normal cursor mode, SS3 in application mode (xterm,
    // VT220, Linux console, tmux, kitty).
    {"[A", Key::Up},
    {"[B", Key::Down},
    {"[C", Key::Right},
    {"[D", Key::Left},
    {"[H", Key::Home},
    {"[F", Key::End},
    {"[E", Key::Begin},
    {"[G", Key::Begin},
    {"OA", Key::Up},
    {"OB", Key::Down},
    {"OC", Key::Right},
    {"OD", Key::Left},
    {"OH", Key::Home},
    {"OF", Key::End},
    {"OE", Key::Begin},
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
    // VT220 F5-F12, then F13-F20, Help and Do, which no PC has.
    {"[15~", Key::F5},
    {"[17~", Key::F6},
    {"[18~", Key::F7},
    {"[19~", Key::F8},
    {"[20~", Key::F9},
    {"[21~", Key::F10},
    {"[23~", Key::F11},
    {"[24~", Key::F12},
    {"[25~", Key::OtherFunction},
    {"[26~", Key::OtherFunction},
    {"[28~", Key::OtherFunction},
    {"[29~", Key::OtherFunction},
    {"[31~", Key::OtherFunction},
    {"[32~", Key::OtherFunction},
    {"[33~", Key::OtherFunction},
    {"[34~", Key::OtherFunction},
    // The application keypad (SS3): its digits are sent for the digit.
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
    // Keypad keys without Num Lock are the grey keys in their place.
    {57417, 57417, Key::Left},
    {57418, 57418, Key::Right},
    {57419, 57419, Key::Up},
    {57420, 57420, Key::Down},
    {57421, 57421, Key::PgUp},
    {57422, 57422, Key::PgDn},
    {57423, 57423, Key::Home},
    {57424, 57424, Key::End},
    {57425, 57425, Key::Insert},
    {57426, 57426, Key::Delete},
    {57427, 57427, Key::Begin},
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

const SequenceRow* LookUp(std::string_view canonical) {
  for (const SequenceRow& row : SequenceRows) {
    if (row.spelling == canonical) return &row;
  }
  return nullptr;
}

bool IsKeypad(Key key) { return key >= Key::Keypad0 && key <= Key::KeypadEquals; }

// A character a key may type: not a control character, not a surrogate.
bool IsTypable(std::uint32_t c) {
  return c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
}

}  // namespace

// ---------------------------------------------------------------------------
// One parse step.

struct KeyDecoder::Step {
  enum class Outcome : std::uint8_t {
    Complete,  // `length` bytes form one item (which may be nothing to report)
    Partial,   // the bytes so far may begin an item: wait for more
    NotMine,   // the bytes are not what this parser reads
  };
  enum class Item : std::uint8_t {
    Nothing,
    Key,
    KittyFlagsReply,
    DeviceAttributesReply,
    PasteStart,
    PasteEnd,
    SkipControlSequence,  // an overlong CSI: skip the rest of it
  };
  Outcome outcome;
  std::size_t length;
  Item item;
  KeyEvent event;
  std::size_t moreCount = 0;               // Item::Key from kitty: further characters typed,
  std::array<char32_t, MaxText> moreText;  // of which only the first moreCount are set

  // No initializer for moreText: a step is made for every byte decoded.
  Step(Outcome o, std::size_t n, Item i, const KeyEvent& e = {})
      : outcome(o), length(n), item(i), event(e) {}

  static Step Partial() { return {Outcome::Partial, 0, Item::Nothing}; }
  static Step NotMine() { return {Outcome::NotMine, 0, Item::Nothing}; }
  static Step Complete(std::size_t length, Item item = Item::Nothing) {
    return {Outcome::Complete, length, item};
  }
  static Step Press(std::size_t length, const KeyEvent& event) {
    return {Outcome::Complete, length, Item::Key, event};
  }
};

namespace {

using Step = KeyDecoder::Step;
using Outcome = Step::Outcome;
using Item = Step::Item;

// The bytes a parse step looks at: the undecoded input up to where it may
// grow.
struct View {
  std::span<const std::uint8_t> bytes;

  std::size_t size() const { return bytes.size(); }
  std::uint8_t operator[](std::size_t i) const { return bytes[i]; }
  View From(std::size_t i) const { return {bytes.subspan(i)}; }
};

// ---------------------------------------------------------------------------
// Parameters of a control sequence: up to three ';'-separated fields of up to
// MaxText ':'-separated numbers, each possibly empty.

constexpr std::uint32_t Empty = static_cast<std::uint32_t>(-1);
constexpr std::size_t MaxFields = 3;

struct Field {
  std::array<std::uint32_t, KeyDecoder::MaxText> values{};
  std::size_t count = 0;
  std::uint32_t Value(std::size_t i, std::uint32_t otherwise) const {
    return i < count && values[i] != Empty ? values[i] : otherwise;
  }
  bool Has(std::size_t i) const { return i < count && values[i] != Empty; }
};

struct Params {
  std::array<Field, MaxFields> fields{};
  std::size_t count = 0;
  // A field of one number (or empty), as the legacy forms have.
  bool IsPlain(std::size_t i) const { return i >= count || fields[i].count <= 1; }
};

// Pre: `text` holds only parameter bytes (30h-3Fh). Gives nullopt for what no
// key report has: too many fields or numbers, numbers too large, < = > ?.
std::optional<Params> ParseParams(std::string_view text) {
  Params params;
  params.count = 1;
  params.fields[0].count = 1;
  params.fields[0].values[0] = Empty;
  for (const char c : text) {
    Field& field = params.fields[params.count - 1];
    std::uint32_t& value = field.values[field.count - 1];
    if (c >= '0' && c <= '9') {
      const std::uint32_t digit = static_cast<std::uint32_t>(c - '0');
      if (value == Empty) value = 0;
      if (value > 99'999'999) return std::nullopt;
      value = value * 10 + digit;
    } else if (c == ':') {
      if (field.count == field.values.size()) return std::nullopt;
      field.values[field.count++] = Empty;
    } else if (c == ';') {
      if (params.count == MaxFields) return std::nullopt;
      Field& next = params.fields[params.count++];
      next.count = 1;
      next.values[0] = Empty;
    } else {
      return std::nullopt;
    }
  }
  if (text.empty()) params.count = 0;
  return params;
}

// The modifier parameter m[:event]: 1 + the bits Shift 1, Alt 2, Ctrl 4,
// Super 8, Hyper 16, Meta 32, Caps Lock 64, Num Lock 128.
struct Modifiers {
  std::uint8_t modifiers = 0;
  bool numLock = false;
  bool release = false;
};

Modifiers ParseModifiers(const Params& params, std::size_t fieldIndex) {
  if (fieldIndex >= params.count) return {};
  const Field& field = params.fields[fieldIndex];
  const std::uint32_t bits = field.Value(0, 1) > 0 ? field.Value(0, 1) - 1 : 0;
  Modifiers result;
  if (bits & 1) result.modifiers |= mods::Shift;
  if (bits & 2) result.modifiers |= mods::Alt;
  if (bits & 4) result.modifiers |= mods::Ctrl;
  if (bits & (8 | 16 | 32)) result.modifiers |= mods::Super;
  result.numLock = (bits & 128) != 0;
  result.release = field.Value(1, 1) == 3;  // 1 press, 2 repeat (a press too), 3 release
  return result;
}

// ---------------------------------------------------------------------------
// Key reports by Unicode code (kitty, CSI 27;m;k~, CSI k;m u).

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

struct KeyReport {
  std::uint32_t code = 0;
  std::uint32_t shifted = Empty;
  std::uint32_t base = Empty;
  Modifiers modifiers;
  std::span<const std::uint32_t> text;  // the text field's code points
};

// A release, or a modifier key pressed alone, reports nothing.
Step DecodeKeyReport(std::size_t length, const KeyReport& report) {
  const std::optional<Key> key = KeyForCode(report.code);
  if (!key || *key == Key::Modifier || report.modifiers.release) return Step::Complete(length);
  KeyEvent event{.key = *key, .modifiers = report.modifiers.modifiers};
  if (IsKeypad(*key)) event.numLock = report.modifiers.numLock;
  Step step = Step::Press(length, event);
  if (*key != Key::Character) return step;

  // The character typed: the text field, else the shifted code under Shift,
  // else the code. The key for Ctrl and Alt: the code, or the US-layout base.
  for (const std::uint32_t c : report.text) {
    if (!IsTypable(c)) continue;
    if (step.event.text == 0) {
      step.event.text = c;
    } else {
      step.moreText[step.moreCount++] = c;
    }
  }
  if (step.event.text == 0) {
    const bool shifted =
        (event.modifiers & mods::Shift) && report.shifted != Empty && IsTypable(report.shifted);
    step.event.text = shifted ? report.shifted : report.code;
  }
  if (report.code < 0x80) {
    step.event.base = report.code;
  } else if (report.base != Empty && report.base >= 0x20 && report.base < 0x7F) {
    step.event.base = report.base;
  }
  return step;
}

// CSI code[:shifted[:base]] [; m[:event]] [; text] u
Step DecodeKittyKey(std::size_t length, const Params& params) {
  if (params.count == 0 || !params.fields[0].Has(0) || params.fields[0].count > 3) {
    return Step::Complete(length);
  }
  const Field& key = params.fields[0];
  KeyReport report{.code = key.values[0],
                   .shifted = key.Value(1, Empty),
                   .base = key.Value(2, Empty),
                   .modifiers = ParseModifiers(params, 1),
                   .text = {}};
  std::array<std::uint32_t, KeyDecoder::MaxText> text{};
  std::size_t textCount = 0;
  if (params.count > 2) {
    for (std::size_t i = 0; i < params.fields[2].count; ++i) {
      if (params.fields[2].values[i] != Empty) text[textCount++] = params.fields[2].values[i];
    }
  }
  report.text = std::span(text).first(textCount);
  return DecodeKeyReport(length, report);
}

// CSI 27 ; m ; k ~ (xterm modifyOtherKeys)
Step DecodeModifyOtherKeys(std::size_t length, const Params& params) {
  if (params.count != 3 || !params.IsPlain(1) || !params.IsPlain(2) || !params.fields[2].Has(0)) {
    return Step::Complete(length);
  }
  return DecodeKeyReport(
      length,
      {.code = params.fields[2].values[0], .modifiers = ParseModifiers(params, 1), .text = {}});
}

// A CSI or SS3 key in one of the forms of the canonical table. `introducer` is
// '[' or 'O'.
Step DecodeFunctionKey(std::size_t length, char introducer, const Params& params,
                       std::uint8_t final) {
  if (params.count > 2 || !params.IsPlain(0)) return Step::Complete(length);
  char spelling[16];
  std::size_t size = 0;
  spelling[size++] = introducer;
  std::uint8_t suffixModifiers = 0;
  const auto suffix = std::find_if(std::begin(SuffixRows), std::end(SuffixRows),
                                   [&](const SuffixRow& row) { return row.suffix == final; });
  if (suffix != std::end(SuffixRows) && introducer == '[') {
    // The numbered form "n[;m]~".
    if (!params.fields[0].Has(0)) return Step::Complete(length);
    const std::uint32_t number = params.fields[0].values[0];
    if (number > 99) return Step::Complete(length);
    if (number >= 10) spelling[size++] = static_cast<char>('0' + number / 10);
    spelling[size++] = static_cast<char>('0' + number % 10);
    spelling[size++] = '~';
    suffixModifiers = suffix->modifiers;
  } else {
    // The lettered form "[1;m]X": a first parameter, if any, is 1.
    if (params.count > 0 && params.fields[0].Value(0, 1) != 1) return Step::Complete(length);
    spelling[size++] = static_cast<char>(final);
  }
  const SequenceRow* row = LookUp({spelling, size});
  if (row == nullptr) return Step::Complete(length);
  const Modifiers modifiers = ParseModifiers(params, 1);
  if (modifiers.release) return Step::Complete(length);
  return Step::Press(length, {.key = row->key,
                              .modifiers = static_cast<std::uint8_t>(
                                  row->modifiers | suffixModifiers | modifiers.modifiers),
                              .numLock = row->numLock});
}

// A complete control sequence: ESC [ marker? params intermediates? final.
Step DecodeControlSequence(std::size_t length, std::uint8_t marker, std::string_view paramText,
                           bool intermediates, std::uint8_t final) {
  // Replies to the start-up query.
  if (marker == '?' && final == 'u') return Step::Complete(length, Item::KittyFlagsReply);
  if (marker == '?' && final == 'c') return Step::Complete(length, Item::DeviceAttributesReply);
  if (marker != 0 || intermediates) return Step::Complete(length);
  const std::optional<Params> params = ParseParams(paramText);
  if (!params) return Step::Complete(length);
  if (final == 'u') return DecodeKittyKey(length, *params);
  if (final == '~' && params->count >= 1 && params->IsPlain(0)) {
    const std::uint32_t first = params->fields[0].Value(0, Empty);
    if (first == 27) return DecodeModifyOtherKeys(length, *params);
    if (first == 200 && params->count == 1) return Step::Complete(length, Item::PasteStart);
    if (first == 201 && params->count == 1) return Step::Complete(length, Item::PasteEnd);
  }
  return DecodeFunctionKey(length, '[', *params, final);
}

// ---------------------------------------------------------------------------
// The parsers. Each looks at the undecoded bytes and gives one of three
// outcomes: Complete (this many bytes are one item), Partial (they may begin
// one: wait for more bytes or the timeout) or NotMine (they are not this
// parser's; the caller tries another reading).

bool IsParameter(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// Pre: the view starts with ESC [.
Step ParseControlSequence(const View& in) {
  std::size_t i = 2;
  if (i == in.size()) return Step::Partial();
  if (in[i] == '[') {
    // The Linux console's function keys: ESC [ [ A-E.
    if (in.size() < 4) return Step::Partial();
    if (!IsFinal(in[3])) return Step::NotMine();
    const char spelling[] = {'[', '[', static_cast<char>(in[3])};
    const SequenceRow* row = LookUp({spelling, sizeof spelling});
    return row == nullptr ? Step::Complete(4) : Step::Press(4, {.key = row->key});
  }
  std::uint8_t marker = 0;
  if (in[i] >= '<' && in[i] <= '?') marker = in[i++];
  const std::size_t paramsBegin = i;
  std::size_t paramsEnd = 0;
  bool intermediates = false;
  for (;; ++i) {
    if (i >= KeyDecoder::MaxSequenceLength) return Step::Complete(i, Item::SkipControlSequence);
    if (i == in.size()) return Step::Partial();
    const std::uint8_t b = in[i];
    if (IsParameter(b) && !intermediates) continue;
    if (paramsEnd == 0) paramsEnd = i;
    // rxvt ends its Shift forms with '$' after one number (CSI 2$ is
    // Shift+Insert); anywhere else '$' is an intermediate byte (CSI 2;1$y).
    const auto params = in.bytes.subspan(paramsBegin, paramsEnd - paramsBegin);
    const bool rxvtFinal = b == '$' && marker == 0 && !intermediates && !params.empty() &&
                           std::all_of(params.begin(), params.end(),
                                       [](std::uint8_t c) { return c >= '0' && c <= '9'; });
    if (IsIntermediate(b) && !rxvtFinal) {
      intermediates = true;
      continue;
    }
    if (!IsFinal(b) && !rxvtFinal) return Step::NotMine();  // cut short
    return DecodeControlSequence(i + 1, marker,
                                 {reinterpret_cast<const char*>(params.data()), params.size()},
                                 intermediates, b);
  }
}

// Pre: the view starts with ESC O. SS3 is followed by exactly one final byte.
Step ParseSs3(const View& in) {
  if (in.size() < 3) return Step::Partial();
  if (!IsFinal(in[2])) return Step::NotMine();
  return DecodeFunctionKey(3, 'O', {}, in[2]);
}

// ESC [ and ESC O begin the only sequences a terminal sends as keys or as
// replies to the start-up query. Every other byte after ESC stands for a key
// with Alt, ESC ] and ESC P included: no query is answered by a string.
bool StartsSequence(std::uint8_t b) { return b == '[' || b == 'O'; }

// Pre: the view starts with ESC and a byte that StartsSequence.
Step ParseSequence(const View& in) {
  return in[1] == '[' ? ParseControlSequence(in) : ParseSs3(in);
}

// One UTF-8 character. Malformed bytes are Complete with nothing to report:
// the longest prefix that could have begun a character, at least one byte.
Step ParseUtf8(const View& in, char32_t& c) {
  const std::uint8_t lead = in[0];
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return Step::Complete(1);
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i == in.size()) return Step::Partial();
    const std::uint8_t b = in[i];
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return Step::Complete(i);
    c = (c << 6) | (b & 0x3F);
  }
  return Step::Complete(length, Item::Key);
}

// A key sent as a legacy byte or UTF-8 character (not ESC).
Step ParseLegacy(const View& in, std::uint8_t erase) {
  const std::uint8_t b = in[0];
  if (b == erase) return Step::Press(1, {.key = Key::Backspace});
  if (b < 0x20) return Step::Press(1, ControlKeys[b]);
  if (b == 0x7F) return Step::Press(1, {.key = Key::Backspace, .modifiers = mods::Ctrl});
  if (b < 0x80) return Step::Press(1, {.text = b});
  char32_t c = 0;
  Step step = ParseUtf8(in, c);
  if (step.item != Item::Key) return step;
  if (!IsTypable(c)) return Step::Complete(step.length);  // a C1 control
  step.event = {.text = c};
  return step;
}

Step WithAlt(Step step) {
  step.length += 1;
  step.event.modifiers |= mods::Alt;
  return step;
}

// A key outside a paste. Pre: the view is not empty.
Step ParseKey(const View& in, std::uint8_t erase) {
  if (in[0] != Esc) return ParseLegacy(in, erase);
  const Step esc = Step::Press(1, {.key = Key::Esc});
  if (in.size() == 1) return Step::Partial();
  const std::uint8_t next = in[1];
  if (StartsSequence(next)) {
    const Step step = ParseSequence(in);
    if (step.outcome != Outcome::NotMine) return step;
  } else if (next == Esc) {
    // ESC before a key sequence is Alt; before anything else it is Esc.
    if (in.size() == 2) return Step::Partial();
    if (!StartsSequence(in[2])) return esc;
    const Step step = ParseSequence(in.From(1));
    if (step.outcome == Outcome::Partial) return step;
    if (step.outcome == Outcome::NotMine) return esc;
    switch (step.item) {
      case Item::Key:
        return WithAlt(step);
      case Item::Nothing:
      case Item::SkipControlSequence: {
        Step dropped = step;
        dropped.length += 1;
        return dropped;
      }
      default:  // a reply or a paste bracket: not a key Alt could modify
        return esc;
    }
  }
  // ESC and the key of the next byte or character: Alt + that key. Malformed
  // bytes or a C1 control go with the ESC: neither is a key.
  const Step key = ParseLegacy(in.From(1), erase);
  if (key.outcome == Outcome::Partial) return key;
  if (key.item != Item::Key) return Step::Complete(1 + key.length);
  return WithAlt(key);
}

// The keys the bytes of a sequence cut short stand for: ESC and the next byte
// are Alt + that byte's key; the rest is decoded afresh. An incomplete UTF-8
// character, after ESC or not, is dropped. Pre: not empty.
Step CutShort(const View& in, std::uint8_t erase) {
  if (in[0] != Esc) return Step::Complete(1);  // an incomplete UTF-8 character
  if (in.size() == 1 || in[1] == Esc) return Step::Press(1, {.key = Key::Esc});
  const Step key = ParseLegacy(in.From(1), erase);
  if (key.outcome == Outcome::Partial) return Step::Complete(in.size());
  if (key.item != Item::Key) return Step::Complete(1 + key.length);
  return WithAlt(key);
}

// An escape sequence inside a paste, where ESC begins no key: the replies to
// the start-up query are handed out as replies whenever they come, the closing
// bracket ends the paste, and anything else is dropped whole: a control
// sequence up to its final byte, SS3 and its byte, ESC with its intermediate
// bytes and final byte. A sequence cut short is dropped up to the byte that
// cut it, which is read afresh. Pre: the view starts with ESC.
Step ParsePastedSequence(const View& in) {
  if (in.size() == 1) return Step::Partial();
  if (in[1] == '[') {
    const Step step = ParseControlSequence(in);
    switch (step.outcome) {
      case Outcome::Partial:
        return step;
      case Outcome::Complete:
        switch (step.item) {
          case Item::PasteEnd:
          case Item::KittyFlagsReply:
          case Item::DeviceAttributesReply:
          case Item::SkipControlSequence:
            return step;
          default:  // a key or an opening bracket: not pasted text
            return Step::Complete(step.length);
        }
      case Outcome::NotMine:
        break;
    }
    // Cut short: where ParseControlSequence found a byte that cannot continue.
    if (in[2] == '[') return Step::Complete(3);
    std::size_t i = 2;
    while (i < in.size() && IsParameter(in[i])) ++i;
    while (i < in.size() && IsIntermediate(in[i])) ++i;
    return Step::Complete(i);
  }
  if (in[1] == 'O') {
    if (in.size() < 3) return Step::Partial();
    return Step::Complete(IsFinal(in[2]) ? 3 : 2);
  }
  std::size_t i = 1;
  while (i < in.size() && i < KeyDecoder::MaxSequenceLength && IsIntermediate(in[i])) ++i;
  if (i == in.size()) return Step::Partial();
  return Step::Complete(in[i] >= 0x30 && in[i] <= 0x7E ? i + 1 : i);
}

// Inside a paste: characters, line breaks as Enter, Tab; other controls are
// dropped, and so are escape sequences other than replies and the closing
// bracket (see ParsePastedSequence).
Step ParsePasted(const View& in) {
  const std::uint8_t b = in[0];
  if (b == Esc) return ParsePastedSequence(in);
  if (b == '\r' || b == '\n') return Step::Press(1, {.key = Key::Enter});
  if (b == '\t') return Step::Press(1, {.key = Key::Tab});
  if (b < 0x20 || b == 0x7F) return Step::Complete(1);
  if (b < 0x80) return Step::Press(1, {.text = b});
  char32_t c = 0;
  Step step = ParseUtf8(in, c);
  if (step.item != Item::Key) return step;
  if (!IsTypable(c)) return Step::Complete(step.length);
  step.event = {.text = c};
  return step;
}

}  // namespace

// ---------------------------------------------------------------------------

// An erase character of 00h means none (_POSIX_VDISABLE): 7Fh then.
KeyDecoder::KeyDecoder(std::uint8_t eraseChar) : erase_(eraseChar != 0 ? eraseChar : 0x7F) {}

void KeyDecoder::Reset(std::uint8_t eraseChar) { *this = KeyDecoder(eraseChar); }

void KeyDecoder::Feed(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  // Drop what was decoded; indexes move with the bytes.
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(start_));
  timedOutEnd_ = timedOutEnd_ > start_ ? timedOutEnd_ - start_ : 0;
  start_ = 0;
  input_.insert(input_.end(), bytes.begin(), bytes.end());
  idle_ = std::chrono::milliseconds{0};
}

void KeyDecoder::Elapse(std::chrono::milliseconds elapsed) {
  idle_ += elapsed;
  if (idle_ < EscTimeout) return;
  timedOutEnd_ = input_.size();
  skipping_ = false;
}

std::optional<std::chrono::milliseconds> KeyDecoder::TimeToWait() const {
  const bool holding = start_ < input_.size() || skipping_;
  // Inside a paste what is held is the start of an escape sequence, perhaps of
  // the closing bracket, and it waits for the bytes that decide it (the ESC of
  // the closing bracket cuts any other short): a timeout there could leave the
  // paste open for good.
  if (!holding || inPaste_) return std::nullopt;
  if (start_ < timedOutEnd_) return std::chrono::milliseconds{0};
  return std::max(EscTimeout - idle_, std::chrono::milliseconds{0});
}

void KeyDecoder::Apply(const Step& step) {
  start_ += step.length;
  switch (step.item) {
    case Item::PasteStart:
      inPaste_ = true;
      pasteAfterCr_ = false;
      break;
    case Item::PasteEnd:
      inPaste_ = false;
      break;
    case Item::SkipControlSequence:
      skipping_ = true;
      break;
    default:
      break;
  }
}

std::optional<DecodedInput> KeyDecoder::Next() {
  for (;;) {
    if (moreNext_ < moreCount_) {
      return DecodedInput{.event = {.text = moreText_[moreNext_++]}};
    }
    if (start_ == input_.size()) return std::nullopt;

    // The rest of an overlong control sequence: up to its final byte.
    if (skipping_) {
      const std::uint8_t b = input_[start_];
      if (IsParameter(b) || IsIntermediate(b)) {
        ++start_;
      } else {
        if (IsFinal(b)) ++start_;
        skipping_ = false;
      }
      continue;
    }

    // Bytes that timed out are decoded as they stand: nothing will follow them.
    // (Not inside a paste: see TimeToWait.)
    const bool timedOut = start_ < timedOutEnd_ && !inPaste_;
    const std::size_t end = timedOut ? timedOutEnd_ : input_.size();
    const View view{std::span(input_).subspan(start_, end - start_)};
    Step step = inPaste_ ? ParsePasted(view) : ParseKey(view, erase_);
    if (step.outcome == Outcome::Partial) {
      if (!timedOut) return std::nullopt;
      step = CutShort(view, erase_);
    }
    Apply(step);
    if (step.item == Item::KittyFlagsReply) {
      return DecodedInput{.kind = DecodedInput::Kind::KittyFlagsReply};
    }
    if (step.item == Item::DeviceAttributesReply) {
      return DecodedInput{.kind = DecodedInput::Kind::DeviceAttributesReply};
    }
    if (step.item != Item::Key) continue;
    if (inPaste_) {
      // CR, LF and CR LF are each one line break.
      const bool lf = input_[start_ - 1] == '\n';
      const bool joined = lf && pasteAfterCr_;
      pasteAfterCr_ = input_[start_ - 1] == '\r';
      if (joined) continue;
    }
    std::copy_n(step.moreText.begin(), step.moreCount, moreText_.begin());
    moreCount_ = step.moreCount;
    moreNext_ = 0;
    return DecodedInput{.event = step.event};
  }
}

}  // namespace keyseq
