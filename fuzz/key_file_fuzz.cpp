// Any bytes as a key file: loading must neither crash nor read or write past
// the key list, and the list must hold exactly the file's first 60000 bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "console/headless_console.hpp"
#include "editor/key_file.hpp"
#include "editor/key_list.hpp"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keyseq;
  static HeadlessConsole console;
  static const int fd = memfd_create("keyseq-fuzz", 0);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) return 0;
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) return 0;
    done += static_cast<std::size_t>(n);
  }
  const std::string name = "/proc/self/fd/" + std::to_string(fd);

  InitEditorState();
  KeyList[0] = KeyRecord{1, 2, 3};  // replaced by any successful load
  LoadKeyFile(name);

  const std::size_t used = size < 60000 ? size : 60000;
  Check(KeyCount == used / 4);
  Check(!ListChanged);
  for (std::size_t i = 0; i < SlotCount; ++i) {
    const KeyRecord& r = KeyList[i];
    const std::size_t at = 4 * i;
    const auto byte = [&](std::size_t k) -> std::uint8_t { return k < used ? data[k] : 0; };
    Check(r.Ascii == byte(at));
    Check(r.Scan == byte(at + 1));
    Check(r.Time == (byte(at + 2) | byte(at + 3) << 8));
  }
  return 0;
}
