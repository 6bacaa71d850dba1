#include "console/control_sequences.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "console/key_codes.hpp"
#include "console/key_sequences.hpp"

namespace keyseq::key_decoding {
namespace {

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

struct KeyReport {
  std::uint32_t code = 0;
  std::uint32_t shifted = Empty;
  std::uint32_t base = Empty;
  Modifiers modifiers;
  std::span<const std::uint32_t> text;  // the text field's code points
};

// A release gives nothing, but for Alt's, which ends an Alt+keypad entry. A
// modifier key pressed alone is Item::Modifier, a keypad digit pressed with
// Alt part of an Alt+keypad entry.
Step DecodeKeyReport(std::size_t length, const KeyReport& report) {
  const std::optional<Key> key = KeyForCode(report.code);
  if (!key) return Step::Complete(length);
  if (report.modifiers.release) {
    return Step::Complete(length, IsAltKeyCode(report.code) ? Item::AltRelease : Item::Release);
  }
  KeyEvent event{.key = *key, .modifiers = report.modifiers.modifiers};
  if (*key == Key::Modifier) return {Outcome::Complete, length, Item::Modifier, event};
  if (IsKeypad(*key)) event.numLock = report.modifiers.numLock;
  Step step = Step::Press(length, event);
  if (KeypadDigit(*key) && (event.modifiers & mods::Alt)) step.item = Item::AltKeypadDigit;
  if (*key != Key::Character) return step;

  // The character typed: the text field, else under Shift the shifted code or,
  // when the terminal does not report it, what Shift types on a US keyboard,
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
    step.event.text = report.code;
    if (event.modifiers & mods::Shift) {
      if (report.shifted != Empty && IsTypable(report.shifted)) {
        step.event.text = report.shifted;
      } else if (const std::optional<char32_t> shifted = ShiftedOnUsKeyboard(report.code)) {
        step.event.text = *shifted;
      }
    }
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

// One of st's own editing-key sequences, spelled whole: CSI, the first
// parameter if any, the final byte. Pre: no more than one parameter.
const SequenceRow* StSequence(const Params& params, std::uint8_t final, const Dialect& dialect) {
  char spelling[16];
  std::size_t size = 0;
  spelling[size++] = '[';
  if (params.count == 1) {
    const std::uint32_t number = params.fields[0].Value(0, Empty);
    if (number > 9) return nullptr;  // st's parameters are single digits
    spelling[size++] = static_cast<char>('0' + number);
  }
  spelling[size++] = static_cast<char>(final);
  const std::string_view whole(spelling, size);
  if (whole == "[P" && dialect.protocol == KeyProtocol::Kitty) return nullptr;  // kitty's F1
  return LookUpStSequence(whole);
}

// A CSI or SS3 key in one of the forms of the canonical table, or one of st's
// own. `introducer` is '[' or 'O'; SS3 has only the lettered form.
Step DecodeFunctionKey(std::size_t length, char introducer, const Params& params,
                       std::uint8_t final, const Dialect& dialect) {
  if (params.count > 2 || !params.IsPlain(0)) return Step::Complete(length);
  char spelling[16];
  std::size_t size = 0;
  spelling[size++] = introducer;
  std::uint8_t suffixModifiers = 0;
  const std::optional<std::uint8_t> suffix = SuffixModifiers(final);
  const SequenceRow* row = nullptr;
  if (suffix && introducer == '[') {
    // The numbered form "n[;m]~".
    if (!params.fields[0].Has(0)) return Step::Complete(length);
    const std::uint32_t number = params.fields[0].values[0];
    if (number > 99) return Step::Complete(length);
    if (number >= 10) spelling[size++] = static_cast<char>('0' + number / 10);
    spelling[size++] = static_cast<char>('0' + number % 10);
    spelling[size++] = '~';
    suffixModifiers = *suffix;
  } else if (introducer == '[' && params.count <= 1 &&
             (row = StSequence(params, final, dialect)) != nullptr) {
    // st's own.
  } else {
    // The lettered form "[1;m]X": a first parameter, if any, is 1.
    if (params.count > 0 && params.fields[0].Value(0, 1) != 1) return Step::Complete(length);
    spelling[size++] = static_cast<char>(final);
  }
  if (row == nullptr) row = LookUpSequence({spelling, size}, dialect.family);
  if (row == nullptr) return Step::Complete(length);
  const Modifiers modifiers = ParseModifiers(params, 1);
  if (modifiers.release) return Step::Complete(length, Item::Release);
  // st and rxvt send the keypad's SS3 digits with Num Lock off.
  return Step::Press(length, {.key = row->key,
                              .modifiers = static_cast<std::uint8_t>(
                                  row->modifiers | suffixModifiers | modifiers.modifiers),
                              .numLock = row->numLock && dialect.family == TerminalFamily::Other});
}

// The first number of a reply's parameters, or nullopt when there is none.
std::optional<std::uint32_t> ReplyNumber(std::string_view paramText, std::size_t field) {
  const std::optional<Params> params = ParseParams(paramText);
  if (!params || field >= params->count || !params->fields[field].Has(0)) return std::nullopt;
  return params->fields[field].values[0];
}

// A complete control sequence: ESC [ marker? params intermediates? final.
Step DecodeControlSequence(std::size_t length, std::uint8_t marker, std::string_view paramText,
                           bool intermediates, std::uint8_t final, const Dialect& dialect) {
  // Replies to the start-up queries.
  if (marker == '?' && final == 'u') {
    return Step::Reply(length, Item::KittyFlagsReply, ReplyNumber(paramText, 0).value_or(0));
  }
  if (marker == '?' && final == 'c') return Step::Reply(length, Item::DeviceAttributesReply);
  if (marker == '>' && final == 'm' && !intermediates && ReplyNumber(paramText, 0) == 4u) {
    return Step::Reply(length, Item::ModifyOtherKeysReply, ReplyNumber(paramText, 1).value_or(0));
  }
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
  return DecodeFunctionKey(length, '[', *params, final, dialect);
}

}  // namespace

Step ParseControlSequence(const View& in, const Dialect& dialect) {
  std::size_t i = 2;
  if (i == in.size()) return Step::Partial();
  if (in[i] == '[') {
    // The Linux console's function keys: ESC [ [ A-E.
    if (in.size() < 4) return Step::Partial();
    if (!IsFinal(in[3])) return Step::NotMine();
    const char spelling[] = {'[', '[', static_cast<char>(in[3])};
    const SequenceRow* row = LookUpSequence({spelling, sizeof spelling}, dialect.family);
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
                                 intermediates, b, dialect);
  }
}

Step ParseSs3(const View& in, const Dialect& dialect) {
  // A modifier parameter between SS3 and the final byte (konsole's F1-F4, ESC
  // O 5 P for Ctrl+F1; xterm's and VTE's application keypad, ESC O 5 w for
  // Ctrl+keypad 7) is read as SS3 1 ; m final: the SS3 key with modifiers m.
  constexpr std::size_t MaxModifierDigits = 3;
  std::size_t i = 2;
  while (i < in.size() && i < 2 + MaxModifierDigits && in[i] >= '0' && in[i] <= '9') ++i;
  if (i == in.size()) return Step::Partial();
  if (!IsFinal(in[i])) return Step::NotMine();
  if (i == 2) return DecodeFunctionKey(3, 'O', {}, in[2], dialect);
  char text[2 + MaxModifierDigits] = {'1', ';'};
  std::copy(in.bytes.begin() + 2, in.bytes.begin() + static_cast<std::ptrdiff_t>(i), text + 2);
  const std::optional<Params> params = ParseParams({text, i});
  if (!params) return Step::Complete(i + 1);
  return DecodeFunctionKey(i + 1, 'O', *params, in[i], dialect);
}

}  // namespace keyseq::key_decoding
