// Any bytes as the text of a key file: reading must neither crash nor read
// past the text, and give the same however the text is cut; what it reads
// must come back the same from its own text; and an error must name a line of
// the text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "text/key_text.hpp"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// The slots of a key file: the records read, and an empty slot after them.
std::array<keyseq::KeyRecord, keyseq::SlotCount> Slots;
std::array<keyseq::KeyRecord, keyseq::MaxKeys> Again;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keyseq;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::span<KeyRecord, MaxKeys> Records = std::span(Slots).first<MaxKeys>();
  const KeyTextRead read = ReadKeyText(text, Records);
  // The same text cut in two, where its first byte says, reads the same.
  KeyTextReader reader(Again);
  const std::size_t cut = size == 0 ? 0 : data[0] % size;
  if (reader.Feed(text.substr(0, cut))) reader.Feed(text.substr(cut));
  const KeyTextRead& pieces = reader.Finish();
  Check(pieces.errorLine == read.errorLine && pieces.count == read.count &&
        pieces.error == read.error);
  for (std::size_t i = 0; i < read.count; ++i) Check(Again[i] == Records[i]);
  if (read.errorLine != 0) {
    std::size_t lines = 1;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    Check(read.errorLine <= lines && !read.error.empty());
    return 0;
  }
  std::string written;
  Slots[read.count] = KeyRecord{};
  AppendKeyText(written, Slots,
                DecodedKeyFile{static_cast<std::uint16_t>(read.count), KeyFileEnd::Terminator, 0},
                "fuzz");
  const KeyTextRead back = ReadKeyText(written, Again);
  Check(back.errorLine == 0 && back.count == read.count);
  for (std::size_t i = 0; i < read.count; ++i) Check(Again[i] == Records[i]);
  return 0;
}
