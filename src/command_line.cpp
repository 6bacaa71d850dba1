#include "command_line.hpp"

#include <getopt.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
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
    "       keyseq --play FILE --qmp SOCKET [--speed X] [--strict] [--numlock on|off]\n"
    "                     [--timeout SECONDS]\n"
    "Edit the PC key sequence file FILE: record keys by pressing them (--real-time:\n"
    "stamped with the real time), insert, delete and retime them, save the list.\n"
    "  any other key  record it at the bar     Up, Down  move the bar\n"
    "  Ins, any key   insert that key          Del       delete the record\n"
    "  Right          set the record's time    F5        set the time step\n"
    "  F2             save under a name        Esc       quit (asks Y/N)\n"
    "--to-text writes each key file as text, a row a record; --from-text reads\n"
    "such text and writes the key file to FILE, or to standard output when that is\n"
    "no terminal. A FILE or TEXT that is missing or - is standard input.\n"
    "--keys shows for each key pressed what the terminal sends and the code keyseq\n"
    "records (three Esc presses end it).\n"
    "--play types FILE into a running QEMU machine through its QMP socket\n"
    "(-qmp unix:SOCKET,server=on,wait=off), at the recorded times:\n"
    "  --speed X          X times as fast; 0 types without waiting (default 1)\n"
    "  --strict           type nothing when a record cannot be typed\n"
    "  --numlock on|off   the guest's Num Lock state (default off); Caps Lock off\n"
    "  --timeout SECONDS  give up when the machine takes no key for that long\n"
    "See keyseq(1) for the key file format, the text form and playing.\n";

constexpr std::string_view Version = "keyseq " KEYSEQ_VERSION "\n";

// What the command line can ask for: the modes, --from-text and --to-text
// apart, and the two answers.
enum class Part : std::uint8_t { Editor, KeyCheck, ToText, FromText, Play, Help, Version };

// How the messages name a mode.
std::string_view PartName(Part part) {
  constexpr std::array<std::string_view, 7> Names = {
      "the editor", "--keys", "--to-text", "--from-text", "--play", "--help", "--version"};
  return Names[static_cast<std::size_t>(part)];
}

// Sets an option's setting from its `value` (null for an option that takes
// none). Returns false with the one line that says why when `value` will not
// do.
using Setter = bool (*)(CommandLine& line, const char* value, std::string& error);

// A number as a person writes it: decimal digits with a fraction or an
// exponent if need be, nothing before or after, no sign. Not hexadecimal,
// not "inf" or "nan", no blanks.
std::optional<double> ReadNumber(std::string_view text) {
  if (text.empty() || (text.front() != '.' && (text.front() < '0' || text.front() > '9'))) {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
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
  // The editor would save under the first 79 characters: another file.
  if (UsableName(name) != name) {
    error = "the name after -o is longer than the 79 characters of a key file name";
    return false;
  }
  line.text.output = value;
  return true;
}

bool SetPlayFile(CommandLine& line, const char* value, std::string&) {
  line.play.file = value;
  return true;
}

bool SetSocket(CommandLine& line, const char* value, std::string&) {
  line.play.socket = value;
  return true;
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
  line.play.timeout = *seconds;
  return true;
}

struct Option {
  const char* name;  // the long name, without "--"; null: none
  char letter;       // the short name; 0: none
  bool takesValue;   // the next argument, or the rest after '=' or the letter
  Part part;         // the mode or answer it names, or the mode it belongs to
  bool namesPart;    // it chooses `part`, rather than belonging to it
  Setter set;        // null: it only names its part
};

// Every option of every mode. Adding an option is adding a row (and its
// setter and setting); the parser, the messages and the checks follow the
// table. Every option may be given once.
constexpr Option Options[] = {
    {"help", 'h', false, Part::Help, true, nullptr},
    {"version", 'V', false, Part::Version, true, nullptr},
    {"real-time", 0, false, Part::Editor, false, SetRealTime},
    {"keys", 0, false, Part::KeyCheck, true, nullptr},
    {"to-text", 0, false, Part::ToText, true, nullptr},
    {"from-text", 0, false, Part::FromText, true, nullptr},
    {nullptr, 'o', true, Part::FromText, false, SetOutput},
    {"play", 0, true, Part::Play, true, SetPlayFile},
    {"qmp", 0, true, Part::Play, false, SetSocket},
    {"speed", 0, true, Part::Play, false, SetSpeed},
    {"strict", 0, false, Part::Play, false, SetStrict},
    {"numlock", 0, true, Part::Play, false, SetNumLock},
    {"timeout", 0, true, Part::Play, false, SetTimeout},
};
constexpr std::size_t OptionCount = std::size(Options);

// getopt_long's value for a long option: its row, past every letter.
constexpr int LongOptionValue = 256;

// How the messages name an option.
std::string OptionName(const Option& option) {
  return option.name != nullptr ? std::string("--") + option.name : std::string{'-', option.letter};
}

// The table as getopt_long takes it: the long options, ending in a row of
// zeros, and the letters with a ':' after those that take a value. The
// letters string starts with "-": operands come back in order, as option 1,
// so that the ones after "--" are known; then ':': a missing value comes
// back as ':', told apart from an unknown option.
struct GetoptTable {
  std::array<option, OptionCount + 1> longOptions{};
  std::string letters = "-:";
};

GetoptTable MakeGetoptTable() {
  GetoptTable table;
  std::size_t count = 0;
  for (std::size_t i = 0; i < OptionCount; ++i) {
    const Option& row = Options[i];
    if (row.name != nullptr) {
      table.longOptions[count++] = {row.name, row.takesValue ? required_argument : no_argument,
                                    nullptr, LongOptionValue + static_cast<int>(i)};
    }
    if (row.letter != 0) {
      table.letters += row.letter;
      if (row.takesValue) table.letters += ':';
    }
  }
  return table;
}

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

// What is wrong with the argument `arg`, an option that getopt_long did not
// take, `letter` the letter it found unknown (0 for a long option).
std::string UnknownOption(std::string_view arg, int letter) {
  if (letter != 0 || !arg.starts_with("--")) {
    return "unknown option '-" + std::string(1, static_cast<char>(letter)) + "'";
  }
  const std::string_view name = arg.substr(2, arg.find('=') - 2);
  std::string matches;
  for (const Option& row : Options) {
    if (row.name != nullptr && std::string_view(row.name).starts_with(name)) {
      matches += std::string(matches.empty() ? "" : ", ") + "--" + row.name;
    }
  }
  // Any other answer is an abbreviation that fits several options.
  if (matches.empty()) return "unknown option '--" + std::string(name) + "'";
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
bool CheckWhole(CommandLine& line, Part part, std::span<const Option* const> given,
                std::span<const Operand> operands, std::string& error) {
  for (const Option* option : given) {
    if (!option->namesPart && option->part != part) {
      error = OptionName(*option) + " goes with " + std::string(PartName(option->part));
      return false;
    }
  }
  const auto unexpected = [&](const Operand& operand, std::string_view why) {
    error = "unexpected argument '" + std::string(operand.text) + "': " + std::string(why);
    return false;
  };
  for (std::size_t i = 0; i < operands.size(); ++i) {
    const Operand& operand = operands[i];
    switch (part) {
      case Part::Editor:
        if (operand.text == "-" && !operand.afterEnd) {
          error = "the editor cannot edit standard input ('-'); write ./- for a file named -";
          return false;
        }
        if (i > 0) return unexpected(operand, "the editor edits one FILE");
        line.editor.file = operand.text.data();
        break;
      case Part::KeyCheck:
        error = "--keys takes no file";
        return false;
      case Part::FromText:
        if (i > 0) {
          error = "--from-text reads one text";
          return false;
        }
        line.text.names.push_back(operand.text);
        break;
      case Part::ToText:
        line.text.names.push_back(operand.text);
        break;
      case Part::Play:
        return unexpected(operand, "the file to play follows --play");
      case Part::Help:
      case Part::Version:
        break;
    }
  }
  if (part == Part::Play && line.play.socket.empty()) {
    error = "playing needs both --play FILE and --qmp SOCKET";
    return false;
  }
  return true;
}

CommandLine::Mode ModeOf(Part part) {
  switch (part) {
    case Part::Editor:
      return CommandLine::Mode::Editor;
    case Part::KeyCheck:
      return CommandLine::Mode::KeyCheck;
    case Part::ToText:
    case Part::FromText:
      return CommandLine::Mode::Text;
    case Part::Play:
      return CommandLine::Mode::Play;
    case Part::Help:
      return CommandLine::Mode::Help;
    case Part::Version:
      break;
  }
  return CommandLine::Mode::Version;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  static const GetoptTable table = MakeGetoptTable();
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
  optind = 0;  // start afresh
  for (;;) {
    const int found =
        getopt_long(argc, argv, table.letters.c_str(), table.longOptions.data(), nullptr);
    if (found == -1) break;
    if (found == 1) {
      operands.push_back({optarg, false});
      continue;
    }
    // The argument getopt_long has just passed: the option, its value, or
    // the letters of several.
    const std::string_view arg = argv[optind - 1];
    const Option* option = RowOf(found == '?' || found == ':' ? optopt : found);
    if (found == ':' && option != nullptr) {
      return refuse("option '" + OptionName(*option) + "' needs a value");
    }
    if (found == '?' && option != nullptr && option->name != nullptr && optopt >= LongOptionValue) {
      return refuse("option '" + OptionName(*option) + "' takes no value");
    }
    if (found == '?' || option == nullptr) return refuse(UnknownOption(arg, optopt));
    if (option->part == Part::Help || option->part == Part::Version) {
      line.mode = ModeOf(option->part);
      return line;
    }
    for (const Option* earlier : given) {
      if (earlier == option) return refuse("option '" + OptionName(*option) + "' given twice");
    }
    given.push_back(option);
    if (option->namesPart) {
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
  const Part part = modeOption != nullptr ? modeOption->part : Part::Editor;
  std::string error;
  if (!CheckWhole(line, part, given, operands, error)) return refuse(error);
  line.mode = ModeOf(part);
  line.text.direction =
      part == Part::FromText ? TextSettings::Direction::FromText : TextSettings::Direction::ToText;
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
