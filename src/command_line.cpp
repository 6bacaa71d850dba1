#include "command_line.hpp"

#include <getopt.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "editor/key_file.hpp"
#include "system/messages.hpp"

namespace keyseq {
namespace {

// The help: at most 24 lines, for a terminal of 24 rows.
constexpr std::string_view Help =
    "usage: keyseq [-h|--help] [-V|--version] [--real-time] [--] [FILE]\n"
    "       keyseq --to-text [FILE...]\n"
    "       keyseq --from-text [TEXT] [-o FILE]\n"
    "       keyseq --keys\n"
    "       keyseq --dos-player DIR\n"
    "       keyseq --play FILE --qmp SOCKET [PLAY OPTION...]\n"
    "Edit the PC key sequence file FILE (any path up to 255 characters) by its keys:\n"
    "  any other key  record it at the bar     Up, Down  move the bar\n"
    "  Ins, any key   insert that key          Del       delete the record\n"
    "  Right          set the record's time    F5        set the time step (first 0)\n"
    "  F2             save under a name        Esc       quit (asks Y/N)\n"
    "  Alt+Backspace  undo    Alt+Delete  redo    Ctrl+Up, Ctrl+Down  a page up, down\n"
    "  Alt+Home, Alt+End  first, last record  F12  go to record  F11  real time\n"
    "--to-text writes key files as text, a row a record; --from-text writes such text\n"
    "as a key file to FILE, or to standard output when that is no terminal. A FILE or\n"
    "TEXT missing or - is stdin; --keys shows what keys send and record (3 Esc end).\n"
    "--play types FILE into a running QEMU (-qmp unix:SOCKET,server=on,wait=off):\n"
    "  --speed X          X times as fast; 0 types without waiting (default 1)\n"
    "  --strict           type nothing when a record cannot be typed\n"
    "  --numlock on|off   the guest's Num Lock state (default off); Caps Lock off\n"
    "  --timeout SECONDS  give up when the machine takes no key for that long\n"
    "--dos-player DIR writes KSPLAY.COM (plays key files inside DOS). See keyseq(1).\n"
    "SIGINT, SIGTERM and SIGHUP end every mode whatever it waits for, terminal given\n"
    "back; at SIGTERM or SIGHUP the editor first saves unsaved changes to FILE.save.\n";

constexpr std::string_view Version = "keyseq " KEYSEQ_VERSION "\n";

using Mode = CommandLine::Mode;

// Sets an option's setting from its `value` (null for an option that takes
// none). Returns false with the one line that says why when `value` will not
// do.
using Setter = bool (*)(CommandLine& line, const char* value, std::string& error);

// A number as a person writes it: decimal digits with a fraction or an
// exponent if need be, nothing before or after, no sign. Not hexadecimal,
// not "inf" or "nan", no blanks. Read by strtod once its form is checked
// (std::from_chars of a double would bring in the maths library for its
// rounding mode, and with it a library more to load at every start).
std::optional<double> ReadNumber(const char* text) {
  const char* at = text;
  const auto Digits = [&at] {
    const char* from = at;
    while (*at >= '0' && *at <= '9') ++at;
    return at > from;
  };
  bool mantissa = Digits();
  if (*at == '.') {
    ++at;
    mantissa = Digits() || mantissa;
  }
  if (!mantissa) return std::nullopt;
  if (*at == 'e' || *at == 'E') {
    ++at;
    if (*at == '+' || *at == '-') ++at;
    if (!Digits()) return std::nullopt;
  }
  if (*at != '\0') return std::nullopt;
  errno = 0;
  const double value = std::strtod(text, nullptr);
  if (errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool SetToText(CommandLine& line, const char*, std::string&) {
  line.text.direction = TextSettings::Direction::ToText;
  return true;
}

bool SetFromText(CommandLine& line, const char*, std::string&) {
  line.text.direction = TextSettings::Direction::FromText;
  return true;
}

bool SetRealTime(CommandLine& line, const char*, std::string&) {
  line.editor.realTime = true;
  return true;
}

bool SetOutput(CommandLine& line, const char* value, std::string& error) {
  const std::string_view name = value;
  if (name.empty()) {
    error = "-o needs a file name";
    return false;
  }
  // The editor could neither open nor save the file under a longer name.
  if (name.size() > UsableNameLength) {
    error = "the name after -o is longer than the 255 characters of a key file name";
    return false;
  }
  line.text.output = value;
  return true;
}

// Makes `value` the name in `setting`; an empty one is refused with `refusal`.
bool TakeName(std::string& setting, const char* value, const char* refusal, std::string& error) {
  if (*value == '\0') {
    error = refusal;
    return false;
  }
  setting = value;
  return true;
}

bool SetPlayFile(CommandLine& line, const char* value, std::string& error) {
  // The player reads regular files only: a pipe cannot be played.
  if (std::string_view(value) == "-") {
    error = "--play cannot type standard input ('-'); write ./- for a file named -";
    return false;
  }
  return TakeName(line.play.file, value, "--play needs a file name", error);
}

bool SetDosPlayerDirectory(CommandLine& line, const char* value, std::string& error) {
  return TakeName(line.dosPlayer.directory, value, "--dos-player needs a directory", error);
}

bool SetSocket(CommandLine& line, const char* value, std::string& error) {
  return TakeName(line.play.socket, value, "--qmp needs the name of a socket", error);
}

bool SetSpeed(CommandLine& line, const char* value, std::string& error) {
  const std::optional<double> speed = ReadNumber(value);
  if (!speed) {
    error = "--speed takes a number of 0 or more, not '" + std::string(value) + "'";
    return false;
  }
  line.play.speed = *speed;
  return true;
}

bool SetStrict(CommandLine& line, const char*, std::string&) {
  line.play.strict = true;
  return true;
}

bool SetNumLock(CommandLine& line, const char* value, std::string& error) {
  const std::string_view state = value;
  if (state != "on" && state != "off") {
    error = "--numlock takes 'on' or 'off', not '" + std::string(value) + "'";
    return false;
  }
  line.play.numLock = state == "on";
  return true;
}

bool SetTimeout(CommandLine& line, const char* value, std::string& error) {
  const std::optional<double> seconds = ReadNumber(value);
  if (!seconds || *seconds <= 0) {
    error = "--timeout takes a number of seconds above 0, not '" + std::string(value) + "'";
    return false;
  }
  // Past 1e9 s (some 31 years) a limit is as good as none, and its
  // milliseconds still fit the clock's range. Rounded up by hand: std::ceil
  // is a call into the maths library, a library more to load at every start.
  const double ms = std::min(*seconds, 1e9) * 1000;
  auto whole = static_cast<long long>(ms);
  if (static_cast<double>(whole) < ms) ++whole;
  line.play.timeout = std::chrono::milliseconds(whole);
  return true;
}

struct Option {
  const char* name;  // the long name, without "--"; null: none
  char letter;       // the short name; 0: none
  bool takesValue;   // the next argument, or the rest after '=' or the letter
  Mode mode;         // the mode or answer it names, or the mode it belongs to
  bool namesMode;    // it chooses `mode`, rather than belonging to it
  Setter set;        // null: it only names its mode
};

// Every option of every mode; each may be given once. The parser, the
// messages and the checks all follow this table:
// - an option of a mode is a row here, its setter above and its setting in
//   the mode's settings;
// - a mode is a value of CommandLine::Mode, the row of the option that names
//   it (with the setter that takes its value, if it has one), its settings in
//   CommandLine, its operands in CheckWhole and its case in main's dispatch.
constexpr Option Options[] = {
    {"help", 'h', false, Mode::Help, true, nullptr},
    {"version", 'V', false, Mode::Version, true, nullptr},
    {"real-time", 0, false, Mode::Editor, false, SetRealTime},
    {"keys", 0, false, Mode::KeyCheck, true, nullptr},
    {"to-text", 0, false, Mode::ToText, true, SetToText},
    {"from-text", 0, false, Mode::FromText, true, SetFromText},
    {nullptr, 'o', true, Mode::FromText, false, SetOutput},
    {"play", 0, true, Mode::Play, true, SetPlayFile},
    {"qmp", 0, true, Mode::Play, false, SetSocket},
    {"speed", 0, true, Mode::Play, false, SetSpeed},
    {"strict", 0, false, Mode::Play, false, SetStrict},
    {"numlock", 0, true, Mode::Play, false, SetNumLock},
    {"timeout", 0, true, Mode::Play, false, SetTimeout},
    {"dos-player", 0, true, Mode::DosPlayer, true, SetDosPlayerDirectory},
};
constexpr std::size_t OptionCount = std::size(Options);

// getopt_long's value for a long option: its row, past every letter.
constexpr int LongOptionValue = 256;

// How the messages name an option.
std::string OptionName(const Option& option) {
  return option.name != nullptr ? std::string("--") + option.name : std::string{'-', option.letter};
}

// How the messages name a mode: by the option that names it.
std::string ModeName(Mode mode) {
  for (const Option& row : Options) {
    if (row.namesMode && row.mode == mode) return OptionName(row);
  }
  return "the editor";
}

// The table as getopt_long takes it: the long options, ending in a row of
// zeros, and the letters with a ':' after those that take a value. The
// letters string starts with "-": operands come back in order, as option 1,
// so that the ones after "--" are known; then ':': a missing value comes
// back as ':', told apart from an unknown option.
struct GetoptTable {
  std::array<option, OptionCount + 1> longOptions{};
  // "-:", each letter with its ':' (at most two characters an option), a NUL.
  std::array<char, 2 + 2 * OptionCount + 1> letters{};
};

// Made by the compiler: the program starts without building it.
constexpr GetoptTable MakeGetoptTable() {
  GetoptTable table;
  std::size_t count = 0;
  std::size_t length = 0;
  table.letters[length++] = '-';
  table.letters[length++] = ':';
  for (std::size_t i = 0; i < OptionCount; ++i) {
    const Option& row = Options[i];
    if (row.name != nullptr) {
      table.longOptions[count++] = {row.name, row.takesValue ? required_argument : no_argument,
                                    nullptr, LongOptionValue + static_cast<int>(i)};
    }
    if (row.letter != 0) {
      table.letters[length++] = row.letter;
      if (row.takesValue) table.letters[length++] = ':';
    }
  }
  return table;
}
constexpr GetoptTable Getopt = MakeGetoptTable();

// The row of getopt_long's answer `value`: a letter or LongOptionValue + row.
const Option* RowOf(int value) {
  if (value >= LongOptionValue) {
    const auto row = static_cast<std::size_t>(value - LongOptionValue);
    return row < OptionCount ? &Options[row] : nullptr;
  }
  for (const Option& row : Options) {
    if (row.letter != 0 && row.letter == value) return &row;
  }
  return nullptr;
}

// What is wrong with an option that getopt_long did not take: `letter`, or
// when that is 0 the long option `arg`, an abbreviation that fits no option
// or several.
std::string UnknownOption(std::string_view arg, int letter) {
  if (letter != 0) return "unknown option '-" + std::string(1, static_cast<char>(letter)) + "'";
  const std::string_view name = arg.substr(2, arg.find('=') - 2);
  std::string matches;
  for (const Option& row : Options) {
    if (row.name != nullptr && std::string_view(row.name).starts_with(name)) {
      matches += std::string(matches.empty() ? "" : ", ") + "--" + row.name;
    }
  }
  if (matches.empty() || name.empty()) return "unknown option '" + std::string(arg) + "'";
  return "option '--" + std::string(name) + "' is ambiguous: " + matches;
}

// An operand, and whether it came after "--".
struct Operand {
  std::string_view text;
  bool afterEnd;
};

// The checks that need the whole command line: the options that go with
// another mode, the operands, the options a mode needs. Returns false with
// the first fault in `error`.
bool CheckWhole(CommandLine& line, Mode mode, std::span<const Option* const> given,
                std::span<const Operand> operands, std::string& error) {
  for (const Option* option : given) {
    if (!option->namesMode && option->mode != mode) {
      error = OptionName(*option) + " goes with " + ModeName(option->mode);
      return false;
    }
  }
  const auto unexpected = [&](const Operand& operand, std::string_view why) {
    error = "unexpected argument '" + std::string(operand.text) + "': " + std::string(why);
    return false;
  };
  for (std::size_t i = 0; i < operands.size(); ++i) {
    const Operand& operand = operands[i];
    switch (mode) {
      case Mode::Editor:
        if (operand.text == "-" && !operand.afterEnd) {
          error = "the editor cannot edit standard input ('-'); write ./- for a file named -";
          return false;
        }
        if (i > 0) return unexpected(operand, "the editor edits one FILE");
        line.editor.file = operand.text.data();
        break;
      case Mode::KeyCheck:
        error = "--keys takes no file";
        return false;
      case Mode::FromText:
        if (i > 0) {
          error = "--from-text reads one text";
          return false;
        }
        line.text.names.push_back(operand.text);
        break;
      case Mode::ToText:
        line.text.names.push_back(operand.text);
        break;
      case Mode::Play:
        return unexpected(operand, "the file to play follows --play");
      case Mode::DosPlayer:
        return unexpected(operand, "the directory follows --dos-player");
      case Mode::Help:
      case Mode::Version:
      case Mode::Refused:
        break;
    }
  }
  if (mode == Mode::Play && line.play.socket.empty()) {
    error = "playing needs both --play FILE and --qmp SOCKET";
    return false;
  }
  return true;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  const auto refuse = [&line](std::string error) {
    line.mode = CommandLine::Mode::Refused;
    line.error = std::move(error);
    return line;
  };
  const Option* modeOption = nullptr;  // the option that named the mode
  std::vector<const Option*> given;    // in the order given
  std::vector<Operand> operands;
  opterr = 0;  // the messages are this program's own
  optind = 0;  // start afresh (glibc's way to reset its state)
  for (;;) {
    const int found =
        getopt_long(argc, argv, Getopt.letters.data(), Getopt.longOptions.data(), nullptr);
    if (found == -1) break;
    if (found == 1) {
      operands.push_back({optarg, false});
      continue;
    }
    const Option* option = RowOf(found == '?' || found == ':' ? optopt : found);
    if (found == ':' && option != nullptr) {
      return refuse("option '" + OptionName(*option) + "' needs a value");
    }
    if (found == '?' && optopt >= LongOptionValue) {
      return refuse("option '" + OptionName(*option) + "' takes no value");
    }
    if (found == '?' || option == nullptr) {
      // A long option that getopt_long did not take is the argument it
      // has just passed.
      return refuse(UnknownOption(argv[optind - 1], optopt));
    }
    if (option->mode == Mode::Help || option->mode == Mode::Version) {
      line.mode = option->mode;
      return line;
    }
    for (const Option* earlier : given) {
      if (earlier == option) return refuse("option '" + OptionName(*option) + "' given twice");
    }
    given.push_back(option);
    if (option->namesMode) {
      if (modeOption != nullptr) {
        return refuse(OptionName(*modeOption) + " and " + OptionName(*option) +
                      " exclude each other");
      }
      modeOption = option;
    }
    std::string error;
    if (option->set != nullptr && !option->set(line, optarg, error)) return refuse(error);
  }
  for (int i = optind; i < argc; ++i) operands.push_back({argv[i], true});
  const Mode mode = modeOption != nullptr ? modeOption->mode : Mode::Editor;
  std::string error;
  if (!CheckWhole(line, mode, given, operands, error)) return refuse(error);
  line.mode = mode;
  return line;
}

int PrintHelp() {
  std::fwrite(Help.data(), 1, Help.size(), stdout);
  return 0;
}

int PrintVersion() {
  std::fwrite(Version.data(), 1, Version.size(), stdout);
  return 0;
}

int RefuseCommandLine(std::string_view error) {
  ReportMessage("", error);
  std::fputs("Try 'keyseq --help' for more information.\n", stderr);
  return 2;
}

}  // namespace keyseq
