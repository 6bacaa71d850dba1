#include "console/console.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace keyseq {
namespace {

ConsoleDevice* Device = nullptr;

}  // namespace

ConsoleDevice* InstallConsoleDevice(ConsoleDevice* device) {
  ConsoleDevice* const previous = Device;
  Device = device;
  return previous;
}

ConsoleKey ReadPcKey() {
  for (;;) {
    const ConsoleKey key = Device->ReadKey(TheScreen());
    if (!key.isCommand) return key;  // a command key is no key of the PC: it never arrives
  }
}

KeyCode ReadKeyCode() { return ReadPcKey().code; }

ConsoleKey ReadKeyOrCommand() { return Device->ReadKey(TheScreen()); }

void EndProgram(int status, std::string_view banner) {
  Device->Restore();
  Device->WriteStandardOutput(banner);
  Device->Exit(status);
  std::abort();  // Exit does not return
}

// The place is SSSS:OOOO with SSSS the number of the failing check and OOOO
// the source line of the check, both in hexadecimal.
void RuntimeError(int number, std::uint16_t check, unsigned line) {
  Device->Restore();
  char message[48];
  const int length = std::snprintf(message, sizeof message, "Runtime error %03d at %04X:%04X.\n",
                                   number, static_cast<unsigned>(check), line & 0xFFFFu);
  Device->WriteStandardOutput(std::string_view(message, static_cast<std::size_t>(length)));
  Device->Exit(number);
  std::abort();  // Exit does not return
}

int FileErrorNumber(int error) {
  switch (error) {
    case ENOENT:
      return 2;
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case EBADF:
      return 6;
    case EROFS:
      return 150;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return 152;
    case EIO:
      return 154;
    default:
      return 162;
  }
}

}  // namespace keyseq
