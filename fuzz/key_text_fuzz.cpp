// Any bytes as the text of a key file: reading must neither crash nor read
// past the text; what it reads must come back the same from its own text; and
// an error must name a line of the text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/key_text.hpp"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::array<keyseq::KeyRecord, keyseq::MaxKeys> Records;
std::array<keyseq::KeyRecord, keyseq::MaxKeys> Again;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keyseq;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const KeyTextRead read = ReadKeyText(text, Records);
  if (read.errorLine != 0) {
    std::size_t lines = 1;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    Check(read.errorLine <= lines && !read.error.empty());
    return 0;
  }
  std::string written;
  AppendKeyText(written, KeyFileView{std::span(Records.data(), read.count)}, "fuzz");
  const KeyTextRead back = ReadKeyText(written, Again);
  Check(back.errorLine == 0 && back.count == read.count);
  for (std::size_t i = 0; i < read.count; ++i) Check(Again[i] == Records[i]);
  return 0;
}
