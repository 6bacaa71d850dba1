#include "console/key_decoder.hpp"

#include <algorithm>
#include <string_view>

#include "console/control_sequences.hpp"
#include "console/cp437.hpp"
#include "console/key_decoder_step.hpp"
#include "console/key_sequences.hpp"

namespace keyseq {

using namespace key_decoding;

namespace {

// The parse steps the decoder takes, defined at the end of this file.
Step ParseKey(const View& in, const Dialect& dialect);
Step CutShort(const View& in, const Dialect& dialect);
Step ParsePasted(const View& in, const Dialect& dialect);

}  // namespace

TerminalFamily TerminalFamilyOf(std::string_view term) {
  if (term == "st" || term.starts_with("st-") || term.starts_with("stterm")) {
    return TerminalFamily::St;
  }
  if (term.starts_with("rxvt")) return TerminalFamily::Rxvt;
  return TerminalFamily::Other;
}

// An erase character of 00h means none (_POSIX_VDISABLE): 7Fh then.
KeyDecoder::KeyDecoder(std::uint8_t eraseChar, TerminalFamily family)
    : erase_(eraseChar != 0 ? eraseChar : 0x7F), family_(family) {}

void KeyDecoder::Reset(std::uint8_t eraseChar) {
  const bool reportDropped = reportDropped_;
  const std::uint32_t pastes = pastes_;
  *this = KeyDecoder(eraseChar, family_);
  reportDropped_ = reportDropped;
  pastes_ = pastes;  // a paste after it is another paste
}

void KeyDecoder::Feed(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  // Drop what was decoded; indexes move with the bytes.
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(start_));
  timedOutEnd_ = timedOutEnd_ > start_ ? timedOutEnd_ - start_ : 0;
  start_ = 0;
  lastBegin_ = lastEnd_ = 0;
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

std::optional<DecodedInput> KeyDecoder::Next() {
  for (;;) {
    if (moreNext_ < moreCount_) {
      lastBegin_ = lastEnd_ = start_;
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
    const Dialect dialect{.erase = erase_, .protocol = protocol_, .family = family_};
    Step step = inPaste_ ? ParsePasted(view, dialect) : ParseKey(view, dialect);
    if (step.outcome == Outcome::Partial) {
      if (!timedOut) return std::nullopt;
      step = CutShort(view, dialect);
    }
    const std::size_t begin = start_;
    Apply(step);
    DecodedInput input;
    switch (step.item) {
      case Item::KittyFlagsReply:
        input = {.kind = DecodedInput::Kind::KittyFlagsReply, .value = step.value};
        break;
      case Item::DeviceAttributesReply:
        input = {.kind = DecodedInput::Kind::DeviceAttributesReply};
        break;
      case Item::ModifyOtherKeysReply:
        input = {.kind = DecodedInput::Kind::ModifyOtherKeysReply, .value = step.value};
        break;
      case Item::Nothing:
      case Item::SkipControlSequence:
        if (!reportDropped_) continue;
        input = {.kind = DecodedInput::Kind::Dropped};
        break;
      case Item::Key:
      case Item::Modifier:
      case Item::AltKeypadDigit:
      case Item::AltRelease:
        if (!TakeKey(step)) continue;
        input = {.event = step.event};
        break;
      case Item::Release:
      case Item::PasteStart:
      case Item::PasteEnd:
        continue;
    }
    lastBegin_ = begin;
    lastEnd_ = start_;
    return input;
  }
}

std::span<const std::uint8_t> KeyDecoder::LastBytes() const {
  return std::span(input_).subspan(lastBegin_, lastEnd_ - lastBegin_);
}

void KeyDecoder::Apply(const Step& step) {
  start_ += step.length;
  switch (step.item) {
    case Item::PasteStart:
      inPaste_ = true;
      pasteAfterCr_ = false;
      ++pastes_;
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

bool KeyDecoder::TakeKey(Step& step) {
  switch (step.item) {
    case Item::Modifier:
      return reportDropped_;  // a modifier key held is no key: the entry goes on
    case Item::AltRelease:
      if (!altEntry_) return false;
      step.event = {.key = Key::AltKeypadEntry, .text = altNumber_};
      altEntry_ = false;
      altNumber_ = 0;
      return true;
    case Item::AltKeypadDigit:
      // The number is kept modulo 256, as the PC keeps it in a byte.
      altNumber_ = static_cast<std::uint8_t>(altNumber_ * 10 + *KeypadDigit(step.event.key));
      altEntry_ = true;
      break;
    default:  // any other key ends the entry without a number
      altEntry_ = false;
      altNumber_ = 0;
      if (inPaste_) {
        // CR, LF and CR LF are each one line break.
        const bool lf = input_[start_ - 1] == '\n';
        const bool joined = lf && pasteAfterCr_;
        pasteAfterCr_ = input_[start_ - 1] == '\r';
        if (joined) return false;
      }
      break;
  }
  std::copy_n(step.moreText.begin(), step.moreCount, moreText_.begin());
  moreCount_ = step.moreCount;
  moreNext_ = 0;
  return true;
}

// ---------------------------------------------------------------------------
// The parse steps.

namespace {

// ESC [ and ESC O begin the only sequences a terminal sends as keys or as
// replies to the start-up query. Every other byte after ESC stands for a key
// with Alt, ESC ] and ESC P included: no query is answered by a string.
bool StartsSequence(std::uint8_t b) { return b == '[' || b == 'O'; }

// Pre: the view starts with ESC and a byte that StartsSequence.
Step ParseSequence(const View& in, const Dialect& dialect) {
  return in[1] == '[' ? ParseControlSequence(in, dialect) : ParseSs3(in, dialect);
}

// A character typed, ASCII or UTF-8. Pre: the view starts with a byte of
// 20h or more other than 7Fh. Malformed bytes are Complete with nothing to
// report: the longest prefix that could have begun a character, at least one
// byte. A C1 control is no character: dropped.
Step ParseCharacter(const View& in) {
  const std::uint8_t b = in[0];
  if (b < 0x80) return Step::Press(1, {.text = b});
  const Utf8Character character = DecodeUtf8(in.bytes);
  switch (character.kind) {
    case Utf8Character::Kind::Partial:
      return Step::Partial();
    case Utf8Character::Kind::Malformed:
      return Step::Complete(character.length);
    case Utf8Character::Kind::Character:
      break;
  }
  if (!IsTypable(character.c)) return Step::Complete(character.length);
  return Step::Press(character.length, {.text = character.c});
}

// A key sent as a legacy byte or UTF-8 character (not ESC).
Step ParseLegacy(const View& in, const Dialect& dialect) {
  const std::uint8_t b = in[0];
  if (b == dialect.erase) return Step::Press(1, {.key = Key::Backspace});
  // With modifyOtherKeys confirmed, Ctrl+H comes as CSI 27;5;104~, and 08h
  // from a terminal whose Backspace sends 7Fh is its Ctrl+Backspace.
  if (b == 0x08 && dialect.erase == 0x7F && dialect.protocol == KeyProtocol::ModifyOtherKeys) {
    return Step::Press(1, {.key = Key::Backspace, .modifiers = mods::Ctrl});
  }
  if (b < 0x20) return Step::Press(1, ControlKey(b));
  if (b == 0x7F) return Step::Press(1, {.key = Key::Backspace, .modifiers = mods::Ctrl});
  return ParseCharacter(in);
}

Step WithAlt(Step step) {
  step.length += 1;
  step.event.modifiers |= mods::Alt;
  return step;
}

// A key outside a paste. Pre: the view is not empty.
Step ParseKey(const View& in, const Dialect& dialect) {
  if (in[0] != Esc) return ParseLegacy(in, dialect);
  const Step esc = Step::Press(1, {.key = Key::Esc});
  if (in.size() == 1) return Step::Partial();
  const std::uint8_t next = in[1];
  if (StartsSequence(next)) {
    const Step step = ParseSequence(in, dialect);
    if (step.outcome != Outcome::NotMine) return step;
  } else if (next == Esc) {
    // ESC before a key sequence is Alt; before anything else it is Esc.
    if (in.size() == 2) return Step::Partial();
    if (!StartsSequence(in[2])) return esc;
    const Step step = ParseSequence(in.From(1), dialect);
    if (step.outcome == Outcome::Partial) return step;
    if (step.outcome == Outcome::NotMine) return esc;
    switch (step.item) {
      case Item::Key:
      case Item::Modifier:
        return WithAlt(step);
      case Item::AltKeypadDigit: {
        // kitty, whose digits make an Alt+keypad entry, sends no ESC before
        // its reports: this is a key like any other.
        Step key = WithAlt(step);
        key.item = Item::Key;
        return key;
      }
      case Item::Nothing:
      case Item::SkipControlSequence:
      case Item::Release:
      case Item::AltRelease: {
        Step dropped = step;
        dropped.length += 1;
        return dropped;
      }
      case Item::KittyFlagsReply:
      case Item::DeviceAttributesReply:
      case Item::ModifyOtherKeysReply:
      case Item::PasteStart:
      case Item::PasteEnd:  // not a key Alt could modify
        return esc;
    }
  }
  // ESC and the key of the next byte or character: Alt + that key. Malformed
  // bytes or a C1 control go with the ESC: neither is a key.
  const Step key = ParseLegacy(in.From(1), dialect);
  if (key.outcome == Outcome::Partial) return key;
  if (key.item != Item::Key) return Step::Complete(1 + key.length);
  return WithAlt(key);
}

// The keys the bytes of a sequence cut short stand for: ESC and the next byte
// are Alt + that byte's key; the rest is decoded afresh. An incomplete UTF-8
// character, after ESC or not, is dropped. Pre: not empty.
Step CutShort(const View& in, const Dialect& dialect) {
  if (in[0] != Esc) return Step::Complete(1);  // an incomplete UTF-8 character
  if (in.size() == 1 || in[1] == Esc) return Step::Press(1, {.key = Key::Esc});
  const Step key = ParseLegacy(in.From(1), dialect);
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
Step ParsePastedSequence(const View& in, const Dialect& dialect) {
  if (in.size() == 1) return Step::Partial();
  if (in[1] == '[') {
    const Step step = ParseControlSequence(in, dialect);
    switch (step.outcome) {
      case Outcome::Partial:
        return step;
      case Outcome::Complete:
        switch (step.item) {
          case Item::PasteEnd:
          case Item::KittyFlagsReply:
          case Item::DeviceAttributesReply:
          case Item::ModifyOtherKeysReply:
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
Step ParsePasted(const View& in, const Dialect& dialect) {
  const std::uint8_t b = in[0];
  if (b == Esc) return ParsePastedSequence(in, dialect);
  if (b == '\r' || b == '\n') return Step::Press(1, {.key = Key::Enter});
  if (b == '\t') return Step::Press(1, {.key = Key::Tab});
  if (b < 0x20 || b == 0x7F) return Step::Complete(1);
  return ParseCharacter(in);
}

}  // namespace
}  // namespace keyseq
