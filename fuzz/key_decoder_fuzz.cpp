// Any bytes, fed in any pieces with any pauses between them, in any key
// protocol: the key decoder must neither crash nor hang, must give the same
// inputs from the same bytes whether they come in pieces or one at a time,
// must hold nothing once the Esc timeout has passed, and every key it gives
// maps to nothing or to a code of the PC key table (Alt+keypad entry's codes
// with scan 00 among them).
//
// The input: byte 0 is the erase character; byte 1 the terminal: bits 0-1 the
// protocol (legacy, modifyOtherKeys, kitty, kitty), bit 2 a terminal family
// that sends its SS3 keypad keys without Num Lock (bit 4 off: st, on: rxvt),
// bit 3 dropped input reported. Then each control byte c is followed by
// (c & 31) + 1 bytes to feed, and c >> 5 says what happens next: 0-3 nothing,
// 4 wait as long as TimeToWait says, 5 a pause shorter than the timeout, 6 the
// full timeout, 7 reset both decoders (and set their protocol again).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "console/cp437.hpp"
#include "console/key_codes.hpp"
#include "console/key_decoder.hpp"

namespace {

using keyseq::DecodedInput;
using keyseq::KeyDecoder;
using keyseq::KeyProtocol;
using keyseq::TerminalFamily;
using std::chrono::milliseconds;

// An input and the bytes it came from.
struct Taken {
  DecodedInput input;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const Taken&, const Taken&) = default;
};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Takes every input; checks each key's code and that decoding ends.
void Drain(KeyDecoder& decoder, std::size_t bytesFed, std::vector<Taken>& out) {
  while (const std::optional<DecodedInput> input = decoder.Next()) {
    const auto bytes = decoder.LastBytes();
    Check(bytes.size() <= bytesFed);
    out.push_back({*input, {bytes.begin(), bytes.end()}});
    // Each input uses up at least one byte (a kitty report typing several
    // characters takes more bytes than it gives characters).
    Check(out.size() <= bytesFed);
    if (input->kind == DecodedInput::Kind::Key) {
      const keyseq::KeyEvent& event = input->event;
      if (const auto code = keyseq::ToKeyCode(event)) {
        Check(keyseq::IsReportedKeyCode(*code));
        // Scan 00: an Alt+keypad entry's number, or a character off the US
        // keyboard as its code page 437 code.
        if (*code >> 8 == 0 && *code != 0) {
          Check(event.key == keyseq::Key::AltKeypadEntry
                    ? *code == event.text
                    : event.key == keyseq::Key::Character &&
                          keyseq::UnicodeFromCp437(static_cast<std::uint8_t>(*code)) == event.text);
        }
      }
    }
  }
  const auto wait = decoder.TimeToWait();
  Check(!wait || (*wait >= milliseconds{0} && *wait <= KeyDecoder::EscTimeout));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::span<const std::uint8_t> input(data, size);
  constexpr KeyProtocol Protocols[] = {KeyProtocol::Legacy, KeyProtocol::ModifyOtherKeys,
                                       KeyProtocol::Kitty, KeyProtocol::Kitty};
  const KeyProtocol protocol = Protocols[input[1] & 3];
  const TerminalFamily family = (input[1] & 4) == 0    ? TerminalFamily::Other
                                : (input[1] & 16) == 0 ? TerminalFamily::St
                                                       : TerminalFamily::Rxvt;
  KeyDecoder pieces(input[0], family);  // fed the pieces as they come
  KeyDecoder bytes(input[0], family);   // fed the same bytes one at a time
  for (KeyDecoder* decoder : {&pieces, &bytes}) {
    decoder->SetProtocol(protocol);
    decoder->ReportDropped((input[1] & 8) != 0);
  }
  std::vector<Taken> fromPieces, fromBytes;
  std::size_t fed = 0;

  for (std::size_t at = 2; at < input.size();) {
    const std::uint8_t control = input[at++];
    const std::span<const std::uint8_t> piece =
        input.subspan(at, std::min<std::size_t>((control & 31) + 1, input.size() - at));
    at += piece.size();
    fed += piece.size();
    pieces.Feed(piece);
    Drain(pieces, fed, fromPieces);
    for (std::size_t i = 0; i < piece.size(); ++i) {
      bytes.Feed(piece.subspan(i, 1));
      Drain(bytes, fed, fromBytes);
    }

    switch (control >> 5) {
      case 4: {
        const auto wait = pieces.TimeToWait();
        if (!wait) break;
        pieces.Elapse(*wait);
        bytes.Elapse(*wait);
        break;
      }
      case 5:
        pieces.Elapse(milliseconds{control & 31});
        bytes.Elapse(milliseconds{control & 31});
        break;
      case 6:
        pieces.Elapse(KeyDecoder::EscTimeout);
        bytes.Elapse(KeyDecoder::EscTimeout);
        Drain(pieces, fed, fromPieces);
        Drain(bytes, fed, fromBytes);
        // Everything held has timed out and been decoded.
        Check(!pieces.TimeToWait());
        Check(!bytes.TimeToWait());
        break;
      case 7:
        pieces.Reset(input[0]);
        bytes.Reset(input[0]);
        Check(!pieces.TimeToWait() && !bytes.TimeToWait());
        Check(pieces.Protocol() == KeyProtocol::Legacy);
        pieces.SetProtocol(protocol);
        bytes.SetProtocol(protocol);
        break;
      default:
        break;
    }
    Drain(pieces, fed, fromPieces);
    Drain(bytes, fed, fromBytes);
  }
  pieces.Elapse(KeyDecoder::EscTimeout);
  bytes.Elapse(KeyDecoder::EscTimeout);
  Drain(pieces, fed, fromPieces);
  Drain(bytes, fed, fromBytes);
  Check(!pieces.TimeToWait() && !bytes.TimeToWait());
  Check(fromPieces == fromBytes);
  return 0;
}
