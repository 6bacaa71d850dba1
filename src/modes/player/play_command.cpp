/*
 * Parses the command line of a play and starts it. RunPlayCommand scans the arguments once, left
 * to right, gathering the options, file and socket, and calls PlayKeyFile only when the whole line
 * has passed. The first error ends the scan with a message, the usage text on standard error and
 * status 2; a --help reached before that prints the usage on standard output and returns 0.
 */
#include "player/play_command.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "player/player.hpp"
#include "system/messages.hpp"

namespace keyseq {
namespace {

constexpr int BadCommandLine = 2;

// Options that take a value, and the ones that do not.
constexpr std::string_view Play = "--play", Qmp = "--qmp", Speed = "--speed", NumLock = "--numlock",
                           Timeout = "--timeout", Strict = "--strict", Help = "--help";

void Print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

std::optional<double> ParseSpeed(const char* text) {
  char* end = nullptr;
  const double speed = std::strtod(text, &end);
  // Text without a number, trailing characters as in 2x, inf, nan and numbers too large for a
  // double such as 1e999 are refused; 0 passes, and the schedule then makes every record due at
  // once.
  if (end == text || *end != '\0' || !std::isfinite(speed) || speed < 0) return std::nullopt;
  return speed;
}

// --timeout's seconds: more than 0, and few enough that their milliseconds fit.
std::optional<std::chrono::milliseconds> ParseTimeout(const char* text) {
  const std::optional<double> seconds = ParseSpeed(text);
  if (!seconds || *seconds <= 0 || *seconds > 1e9) return std::nullopt;
  // Rounding up keeps a tiny timeout from becoming zero, which the player takes as no limit:
  // 0.0001 s is 0.1 ms and becomes 1 ms.
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(*seconds * 1000)));
}

}  // namespace

// --help is left out, though RunPlayCommand accepts it.
bool IsPlayOption(std::string_view arg) {
  return arg == Play || arg == Qmp || arg == Speed || arg == NumLock || arg == Timeout ||
         arg == Strict;
}

int RunPlayCommand(int argc, char** argv, std::string_view usage) {
  PlayOptions options;
  std::optional<std::string> file, socket;
  bool speedGiven = false, numLockGiven = false, strictGiven = false, timeoutGiven = false;
  const auto bad = [&](const std::string& message) {
    ReportMessage("", message);
    Print(stderr, usage);
    return BadCommandLine;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == Help) {
      Print(stdout, usage);
      return 0;
    }
    if (arg == Strict) {
      if (strictGiven) return bad("option '--strict' given twice");
      strictGiven = options.strict = true;
      continue;
    }
    // No positional arguments are taken, so -- passes only as the last argument.
    if (arg == "--") {
      if (i + 1 == argc) break;
      return bad("unexpected argument '" + std::string(argv[i + 1]) +
                 "': the file to play follows --play");
    }
    if (arg != Play && arg != Qmp && arg != Speed && arg != NumLock && arg != Timeout) {
      if (!arg.empty() && arg.front() == '-') {
        return bad("unknown option '" + std::string(arg) + "'");
      }
      return bad("unexpected argument '" + std::string(arg) + "': the file to play follows --play");
    }
    if (i + 1 == argc) return bad("option '" + std::string(arg) + "' needs a value");
    // The next argument is the value whatever it looks like: in --play --qmp, the file is named
    // --qmp.
    const char* value = argv[++i];
    bool twice = false;
    if (arg == Play) {
      twice = file.has_value();
      file = value;
    } else if (arg == Qmp) {
      twice = socket.has_value();
      socket = value;
    } else if (arg == Speed) {
      twice = speedGiven;
      speedGiven = true;
      const std::optional<double> speed = ParseSpeed(value);
      if (!speed) {
        return bad("--speed takes a number of 0 or more, not '" + std::string(value) + "'");
      }
      options.speed = *speed;
    } else if (arg == Timeout) {
      twice = timeoutGiven;
      timeoutGiven = true;
      const std::optional<std::chrono::milliseconds> timeout = ParseTimeout(value);
      if (!timeout) {
        return bad("--timeout takes a number of seconds above 0, not '" + std::string(value) + "'");
      }
      options.timeout = *timeout;
    } else {
      twice = numLockGiven;
      numLockGiven = true;
      const std::string_view state = value;
      if (state != "on" && state != "off") {
        return bad("--numlock takes 'on' or 'off', not '" + std::string(value) + "'");
      }
      options.numLock = state == "on";
    }
    // Checked after the value is parsed, so a repeated option with a bad value is reported for the
    // value.
    if (twice) return bad("option '" + std::string(arg) + "' given twice");
  }
  // An empty value still counts as given here.
  if (!file || !socket) return bad("playing needs both --play FILE and --qmp SOCKET");
  options.file = *file;
  options.socket = *socket;
  return PlayKeyFile(options);
}

}  // namespace keyseq
