// Any bytes as a key file: decoding must neither crash nor write past the
// slots, the slots must hold exactly the first 60000 bytes, and encoding the
// records decoded must give their bytes back, followed by the terminator.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "editor/key_file_format.hpp"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keyseq;
  static std::array<KeyRecord, SlotCount> slots;
  static KeyFileBytes encoded;
  slots.fill(KeyRecord{1, 2, 3});  // decoding writes every slot
  const std::span<const std::uint8_t> bytes(data, size);
  const DecodedKeyFile found = DecodeKeyFile(bytes, slots);

  const std::size_t used = size < MaxKeyFileRead ? size : MaxKeyFileRead;
  Check(found.count == used / 4);
  const std::size_t records = 4u * found.count;
  const bool terminated = size == records + 2 && data[records] == 0 && data[records + 1] == 0;
  const KeyFileEnd end = terminated              ? KeyFileEnd::Terminator
                         : size > MaxKeyFileRead ? KeyFileEnd::PastLimit
                         : used % 4 != 0         ? KeyFileEnd::PartialRecord
                                                 : KeyFileEnd::NoTerminator;
  Check(found.end == end);
  Check(found.partial == (end == KeyFileEnd::PartialRecord ? used % 4 : 0));
  for (std::size_t i = 0; i < SlotCount; ++i) {
    const KeyRecord& r = slots[i];
    const std::size_t at = 4 * i;
    const auto byte = [&](std::size_t k) -> std::uint8_t { return k < used ? data[k] : 0; };
    Check(r.Ascii == byte(at));
    Check(r.Scan == byte(at + 1));
    Check(r.Time == (byte(at + 2) | byte(at + 3) << 8));
  }

  const std::span<const std::uint8_t> written =
      EncodeKeyFile(std::span<const KeyRecord>(slots.data(), found.count), encoded);
  Check(written.size() == records + 2);
  Check(records == 0 || std::memcmp(written.data(), data, records) == 0);
  Check(written[records] == 0 && written[records + 1] == 0);
  return 0;
}
