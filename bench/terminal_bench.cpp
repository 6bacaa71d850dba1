// Measures keyseq as a person meets it: the real binary in a pseudo-terminal,
// its output read back through libvterm. Prints a Markdown table of bytes per
// key and per changed cell, paste and start-up times and resident memory, with
// the same start-up and typing figures of vim beside them when it is there.
//
// Usage: terminal_bench KEYSEQ [--vim PATH] [--starts N] [--keys N]
//                              [--steps N] [--paste N] [--quiet-ms N]
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pty_terminal.hpp"

namespace {

using keyseq::testing::ProcessEnd;
using keyseq::testing::PtyTerminal;
using keyseq::testing::TerminalCell;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view Header = " Key   Scan code   Time/18  Time";
constexpr std::string_view CommandLine =
    " F2-Save F5-Time increasing Esc-End  Ins-Insert key Del-Delete -> Set time";
constexpr int MaxKeys = 15000;
constexpr int ListRows = 21;  // rows 3..23
constexpr int TimeStepOfFile = 4;

// Terminal bytes of the keys the benchmark presses (xterm).
constexpr std::string_view DownKey = "\x1B[B";
constexpr std::string_view F2Key = "\x1BOQ";
constexpr std::string_view EnterKey = "\r";
constexpr std::string_view PasteStart = "\x1B[200~";
constexpr std::string_view PasteEnd = "\x1B[201~";

// The PC scan codes of the letters a..z.
constexpr std::uint8_t ScanOfLetter[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

char LetterAt(int index) { return static_cast<char>('a' + index % 26); }

struct Options {
  std::string keyseq;
  std::string vim = "/usr/bin/vim";
  int starts = 20;      // start-ups per program, of which the median is shown
  int keys = 200;       // letters typed one at a time
  int steps = 2000;     // Down presses through the long list
  int paste = MaxKeys;  // characters in the bracketed paste
  // A frame is settled when the program has written nothing for this long.
  std::chrono::milliseconds quiet = 10ms;
  // The same after a paste, a burst or a start.
  std::chrono::milliseconds settle = 100ms;
};

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Processes output until the program has written nothing for `quiet` (counted
// from now at the earliest). Returns false when that has not happened within
// `limit`.
bool Settle(PtyTerminal& terminal, std::chrono::milliseconds quiet,
            std::chrono::milliseconds limit = 30s) {
  const Clock::time_point since = Clock::now();
  const Clock::time_point deadline = since + limit;
  for (;;) {
    const Clock::time_point last = std::max(terminal.LastOutputTime(), since);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(last + quiet - Clock::now());
    if (left.count() <= 0) return true;
    if (Clock::now() >= deadline) return false;
    terminal.Pump(left);
  }
}

// The screen's cells, row by row.
std::vector<TerminalCell> Snapshot(const PtyTerminal& terminal) {
  std::vector<TerminalCell> cells;
  cells.reserve(static_cast<std::size_t>(terminal.Cols() * terminal.Rows()));
  for (int row = 1; row <= terminal.Rows(); ++row) {
    for (int col = 1; col <= terminal.Cols(); ++col) cells.push_back(terminal.Cell(col, row));
  }
  return cells;
}

bool SameCell(const TerminalCell& a, const TerminalCell& b) {
  return a.text == b.text && a.foreground == b.foreground && a.background == b.background &&
         a.bold == b.bold && a.reverse == b.reverse && a.blink == b.blink;
}

long ChangedCells(const std::vector<TerminalCell>& before, const std::vector<TerminalCell>& after) {
  long changed = 0;
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
    if (!SameCell(before[i], after[i])) ++changed;
  }
  return changed;
}

// Bytes written and cells changed over a number of keys, each in its own frame.
struct Tally {
  long keys = 0;
  long bytes = 0;
  long cells = 0;
  double BytesPerKey() const { return keys > 0 ? static_cast<double>(bytes) / keys : 0; }
  double BytesPerCell() const { return cells > 0 ? static_cast<double>(bytes) / cells : 0; }
};

// Sends one key and waits for its frame to settle; adds what it cost to `tally`.
void KeyFrame(PtyTerminal& terminal, std::string_view bytes, const Options& options, Tally& tally) {
  const std::vector<TerminalCell> before = Snapshot(terminal);
  const std::size_t mark = terminal.RawOutput().size();
  terminal.SendBytes(bytes);
  if (!terminal.WaitFor([&] { return terminal.RawOutput().size() > mark; }, 2s)) {
    Fail("no frame after a key");
  }
  if (!Settle(terminal, options.quiet)) Fail("the frame after a key did not settle");
  ++tally.keys;
  tally.bytes += static_cast<long>(terminal.RawOutput().size() - mark);
  tally.cells += ChangedCells(before, Snapshot(terminal));
}

long StatusKilobytes(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
  }
  return -1;
}

// A key file of `count` records: the letters a..z over and over, each
// `TimeStepOfFile` ticks after the one before.
void WriteKeyFile(const std::filesystem::path& path, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    const int time = i * TimeStepOfFile;
    bytes += LetterAt(i);
    bytes += static_cast<char>(ScanOfLetter[i % 26]);
    bytes += static_cast<char>(time & 0xFF);
    bytes += static_cast<char>(time >> 8);
  }
  bytes += std::string(2, '\0');
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out.flush()) Fail("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether list row `row` shows the letter that record `index` of the
// benchmark's key file holds.
bool RowShowsRecord(const PtyTerminal& terminal, int row, int index) {
  return terminal.Cell(3, row).text == std::string(1, LetterAt(index));
}

// Whether the list page shows the benchmark's records from `viewTop` on, of
// `count` records, with the bar on `barRow`: each row the letter of its record,
// the row after the last record blank, and the bar's cells marked.
bool PageShows(const PtyTerminal& terminal, int viewTop, int count, int barRow) {
  for (int row = 3; row < 3 + ListRows; ++row) {
    const int index = viewTop + row - 3;
    if (index >= count) {
      for (int col = 3; col <= 36; ++col) {
        if (terminal.Cell(col, row).text != " ") return false;
      }
      break;
    }
    if (!RowShowsRecord(terminal, row, index)) return false;
  }
  const TerminalCell normal = terminal.Cell(3, 1);
  for (const int col : {3, 20, 36}) {
    if (terminal.Cell(col, barRow).background == normal.background &&
        terminal.Cell(col, barRow).reverse == normal.reverse) {
      return false;
    }
  }
  return true;
}

bool KeyseqReady(const PtyTerminal& terminal) {
  return terminal.Row(1).starts_with(Header) && terminal.Row(25).starts_with(CommandLine);
}

// Waits for `program` to end and fails unless it exited with status 0.
void ExpectCleanExit(PtyTerminal& terminal, const char* program) {
  const ProcessEnd end = terminal.WaitExit();
  if (!end.Exited(0)) {
    std::ostringstream what;
    what << program << " " << end;
    Fail(what.str());
  }
}

// Ends keyseq through the quit confirmation.
void QuitKeyseq(PtyTerminal& terminal) {
  terminal.SendBytes("\x1B");  // Esc
  if (!terminal.WaitForText("Are you sure (Y/N)?")) Fail("keyseq: no quit confirmation");
  terminal.SendBytes("y");
  ExpectCleanExit(terminal, "keyseq");
}

// Start-up to the first complete frame and the memory held then.
struct StartFigures {
  double firstFrameMs = 0;
  double fastestMs = 0;
  double rssMb = 0;
  double hwmMb = 0;
};

double Megabytes(long kilobytes) { return static_cast<double>(kilobytes) * 1024 / 1e6; }

using Arguments = std::function<std::vector<std::string>(int run)>;

// Starts `program` once to warm the caches and then `options.starts` times,
// run n (0 the warm-up) with `arguments(n)`; the medians of the times from the
// start to the output that makes `ready` hold, and of the memory after the
// screen has settled. `quit` ends each run.
StartFigures MeasureStart(const std::string& program, const Arguments& arguments,
                          const std::function<bool(const PtyTerminal&)>& ready,
                          const std::function<void(PtyTerminal&)>& quit, const Options& options) {
  std::vector<double> times;
  std::vector<double> rss;
  std::vector<double> hwm;
  for (int run = 0; run <= options.starts; ++run) {
    const std::vector<std::string> argv = arguments(run);
    const Clock::time_point start = Clock::now();
    PtyTerminal terminal(program, argv);
    if (!terminal.WaitFor([&] { return ready(terminal); }, 5s)) {
      Fail(program + ": no complete first frame; the screen shows:\n" + terminal.ScreenText());
    }
    const double ms = Milliseconds(terminal.LastOutputTime() - start);
    Settle(terminal, options.settle);
    if (run > 0) {
      times.push_back(ms);
      rss.push_back(Megabytes(StatusKilobytes(terminal.Pid(), "VmRSS:")));
      hwm.push_back(Megabytes(StatusKilobytes(terminal.Pid(), "VmHWM:")));
    }
    quit(terminal);
  }
  return {Median(times), *std::min_element(times.begin(), times.end()), Median(rss), Median(hwm)};
}

std::string Letters(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += LetterAt(i);
  return text;
}

// --- keyseq ---------------------------------------------------------------

struct TypingFigures {
  Tally barMoves;  // the keys that only move the bar down
  Tally scrolls;   // the keys on the last row, which scroll the page
  Tally All() const {
    return {barMoves.keys + scrolls.keys, barMoves.bytes + scrolls.bytes,
            barMoves.cells + scrolls.cells};
  }
};

TypingFigures KeyseqTyping(const Options& options) {
  PtyTerminal terminal(options.keyseq, {});
  if (!terminal.WaitFor([&] { return KeyseqReady(terminal); })) Fail("keyseq did not start");
  Settle(terminal, options.settle);
  TypingFigures figures;
  for (int i = 0; i < options.keys; ++i) {
    const char letter = LetterAt(i);
    KeyFrame(terminal, std::string_view(&letter, 1), options,
             i < ListRows - 1 ? figures.barMoves : figures.scrolls);
  }
  // The bar stands on the append position, below the last letter typed.
  const int viewTop = std::max(0, options.keys - (ListRows - 1));
  if (!PageShows(terminal, viewTop, options.keys, 3 + options.keys - viewTop)) {
    Fail("keyseq: the typed letters do not show; the screen shows:\n" + terminal.ScreenText());
  }
  QuitKeyseq(terminal);
  return figures;
}

struct PasteFigures {
  double ms = 0;
  long bytes = 0;
  long fileSize = 0;
  bool recordsMatch = false;
};

PasteFigures KeyseqPaste(const Options& options, const std::filesystem::path& directory) {
  const std::filesystem::path file = directory / "paste.keys";
  PtyTerminal terminal(options.keyseq, {file.string()});
  if (!terminal.WaitFor([&] { return KeyseqReady(terminal); })) Fail("keyseq did not start");
  Settle(terminal, options.settle);

  const std::string text = Letters(options.paste);
  const std::size_t mark = terminal.RawOutput().size();
  const Clock::time_point start = Clock::now();
  terminal.SendBytes(std::string(PasteStart) + text + std::string(PasteEnd));
  // The page ends with the last letter pasted, above the bar on the append position.
  const int stored = std::min(options.paste, MaxKeys);
  const int viewTop = std::max(0, stored - (ListRows - 1));
  if (!terminal.WaitFor([&] { return PageShows(terminal, viewTop, stored, 3 + stored - viewTop); },
                        30s) ||
      !Settle(terminal, options.settle)) {
    Fail("keyseq: the paste does not show; the screen shows:\n" + terminal.ScreenText());
  }
  PasteFigures figures;
  figures.ms = Milliseconds(terminal.LastOutputTime() - start);
  figures.bytes = static_cast<long>(terminal.RawOutput().size() - mark);

  // Save under the name given on the command line.
  terminal.SendBytes(F2Key);
  if (!terminal.WaitForText("Save as :")) Fail("keyseq: no save dialog");
  terminal.SendBytes(EnterKey);
  if (!terminal.WaitFor([&] { return !terminal.ScreenContains("Save as :"); })) {
    Fail("keyseq: the save dialog stays open");
  }
  QuitKeyseq(terminal);

  const std::string saved = ReadFile(file);
  figures.fileSize = static_cast<long>(saved.size());
  figures.recordsMatch = saved.size() == static_cast<std::size_t>(4 * stored + 2);
  for (int i = 0; figures.recordsMatch && i < stored; ++i) {
    const std::size_t at = static_cast<std::size_t>(4 * i);
    figures.recordsMatch = saved[at] == text[static_cast<std::size_t>(i)] &&
                           static_cast<std::uint8_t>(saved[at + 1]) == ScanOfLetter[i % 26];
  }
  return figures;
}

struct DownFigures {
  Tally single;  // one Down per frame
  long burstBytes = 0;
  double burstMs = 0;
};

DownFigures KeyseqDown(const Options& options, const std::filesystem::path& file) {
  DownFigures figures;
  const auto Start = [&](PtyTerminal& terminal) {
    if (!terminal.WaitFor(
            [&] { return KeyseqReady(terminal) && RowShowsRecord(terminal, 3, 0); })) {
      Fail("keyseq did not show the long list; the screen shows:\n" + terminal.ScreenText());
    }
    Settle(terminal, options.settle);
  };
  // After `steps` Downs from the top the bar stands on record `steps`.
  const auto ShowsEnd = [&](const PtyTerminal& terminal) {
    const int barMoves = std::min(options.steps, ListRows - 1);
    return PageShows(terminal, options.steps - barMoves, MaxKeys, 3 + barMoves);
  };
  const auto CheckEnd = [&](const PtyTerminal& terminal, const char* how) {
    if (!ShowsEnd(terminal)) {
      Fail(std::string("keyseq: wrong record under the bar after Down ") + how +
           "; the screen shows:\n" + terminal.ScreenText());
    }
  };
  {
    PtyTerminal terminal(options.keyseq, {file.string()});
    Start(terminal);
    for (int i = 0; i < options.steps; ++i) KeyFrame(terminal, DownKey, options, figures.single);
    CheckEnd(terminal, "one at a time");
    QuitKeyseq(terminal);
  }
  {
    PtyTerminal terminal(options.keyseq, {file.string()});
    Start(terminal);
    std::string burst;
    for (int i = 0; i < options.steps; ++i) burst += DownKey;
    const std::size_t mark = terminal.RawOutput().size();
    const Clock::time_point start = Clock::now();
    terminal.SendBytes(burst);
    terminal.WaitFor([&] { return ShowsEnd(terminal); }, 30s);
    Settle(terminal, options.settle);
    figures.burstMs = Milliseconds(terminal.LastOutputTime() - start);
    figures.burstBytes = static_cast<long>(terminal.RawOutput().size() - mark);
    CheckEnd(terminal, "as a burst");
    QuitKeyseq(terminal);
  }
  return figures;
}

// --- vim -------------------------------------------------------------------

std::vector<std::string> VimArguments(const std::filesystem::path& file) {
  return {"-u", "NONE", "-N", "-i", "NONE", file.string()};
}

// vim has drawn its first screen of an empty file: the tildes and the file
// message on the last row.
bool VimReady(const PtyTerminal& terminal) {
  return terminal.Row(2).starts_with("~") && terminal.Row(24).starts_with("~") &&
         terminal.Row(25).find("0L, 0B") != std::string::npos;
}

void QuitVim(PtyTerminal& terminal) {
  terminal.SendBytes("\x1B:qa!\r");
  ExpectCleanExit(terminal, "vim");
}

Tally VimTyping(const Options& options, const std::filesystem::path& file) {
  PtyTerminal terminal(options.vim, VimArguments(file));
  if (!terminal.WaitFor([&] { return VimReady(terminal); })) Fail("vim did not start");
  Settle(terminal, options.settle);
  terminal.SendBytes("i");
  if (!terminal.WaitForText("-- INSERT --")) Fail("vim: no insert mode");
  Settle(terminal, options.settle);
  Tally tally;
  for (int i = 0; i < options.keys; ++i) {
    const char letter = LetterAt(i);
    KeyFrame(terminal, std::string_view(&letter, 1), options, tally);
  }
  if (!terminal.ScreenContains(Letters(std::min(options.keys, 26)))) {
    Fail("vim: the typed letters do not show; the screen shows:\n" + terminal.ScreenText());
  }
  QuitVim(terminal);
  return tally;
}

// --- the report --------------------------------------------------------------

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string CpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.starts_with("model name")) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
  }
  return "unknown";
}

std::string Uname() {
  utsname name{};
  if (uname(&name) != 0) return "unknown";
  return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", std::localtime(&now));
  return text;
}

// The median, and the fastest start in brackets.
std::string StartTime(const StartFigures& figures) {
  return Fixed(figures.firstFrameMs, 2) + " (" + Fixed(figures.fastestMs, 2) + ")";
}

struct Row {
  std::string figure;
  std::string keyseq;
  std::string vim;
  std::string aim;
  std::string met;  // "yes", "**no**" or empty when there is no aim
};

std::string Verdict(bool met) { return met ? "yes" : "**no**"; }

void PrintTable(const std::vector<Row>& rows) {
  std::cout << "| Figure | keyseq | vim | Aim | Met |\n|---|---:|---:|---|---|\n";
  for (const Row& row : rows) {
    std::cout << "| " << row.figure << " | " << row.keyseq << " | " << row.vim << " | " << row.aim
              << " | " << row.met << " |\n";
  }
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto Value = [&]() -> std::string {
      if (i + 1 >= argc) Fail(std::string(arg) + " needs a value");
      return argv[++i];
    };
    const auto Count = [&]() {
      const int n = std::stoi(Value());
      if (n < 1) Fail(std::string(arg) + " must be at least 1");
      return n;
    };
    if (arg == "--vim") {
      options.vim = Value();
    } else if (arg == "--starts") {
      options.starts = Count();
    } else if (arg == "--keys") {
      options.keys = Count();
    } else if (arg == "--steps") {
      options.steps = std::min(Count(), MaxKeys - 1);
    } else if (arg == "--paste") {
      options.paste = Count();
    } else if (arg == "--quiet-ms") {
      options.quiet = std::chrono::milliseconds(Count());
    } else if (!arg.starts_with("-") && options.keyseq.empty()) {
      options.keyseq = arg;
    } else {
      Fail("unknown argument " + std::string(arg));
    }
  }
  if (options.keyseq.empty()) {
    Fail(
        "usage: terminal_bench KEYSEQ [--vim PATH] [--starts N] [--keys N] [--steps N] "
        "[--paste N] [--quiet-ms N]");
  }
  return options;
}

// A directory of its own under the system's temporary directory, removed on
// every way out of the benchmark.
class TempDirectory {
 public:
  TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "keyseq-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a temporary directory");
    path_ = pattern;
  }
  ~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

int Run(const Options& options) {
  TempDirectory directory;
  const std::filesystem::path longList = directory.Path() / "long.keys";
  WriteKeyFile(longList, MaxKeys);
  const bool haveVim = access(options.vim.c_str(), X_OK) == 0;

  const auto KeyseqQuit = [](PtyTerminal& terminal) { QuitKeyseq(terminal); };
  const StartFigures keyseqStart = MeasureStart(
      options.keyseq, [](int) { return std::vector<std::string>{}; }, KeyseqReady, KeyseqQuit,
      options);
  const StartFigures keyseqLongStart = MeasureStart(
      options.keyseq, [&](int) { return std::vector<std::string>{longList.string()}; },
      [](const PtyTerminal& t) { return KeyseqReady(t) && RowShowsRecord(t, 23, ListRows - 1); },
      KeyseqQuit, options);
  std::optional<StartFigures> vimStart;
  std::optional<Tally> vimTyping;
  if (haveVim) {
    // A file of its own for every start, so that no swap file is ever found.
    const auto VimFile = [&](int run) {
      return directory.Path() / ("empty-" + std::to_string(run));
    };
    for (int run = 0; run <= options.starts + 1; ++run) std::ofstream{VimFile(run)};
    vimStart = MeasureStart(
        options.vim, [&](int run) { return VimArguments(VimFile(run)); }, VimReady, QuitVim,
        options);
    vimTyping = VimTyping(options, VimFile(options.starts + 1));
  }
  const TypingFigures typing = KeyseqTyping(options);
  const PasteFigures paste = KeyseqPaste(options, directory.Path());
  const DownFigures down = KeyseqDown(options, longList);

  const std::string na = "n/a";
  const std::string none;
  const auto VimOr = [&](auto&& value) { return haveVim ? value() : na; };
  std::vector<Row> rows;
  rows.push_back({"Start-up to the first complete frame, empty list, ms: median of " +
                      std::to_string(options.starts) + " (fastest)",
                  StartTime(keyseqStart), VimOr([&] { return StartTime(*vimStart); }), "< 5 ms",
                  Verdict(keyseqStart.firstFrameMs < 5)});
  rows.push_back({"Start-up to the first complete frame, 15000-record file, ms: median (fastest)",
                  StartTime(keyseqLongStart), none, "< 5 ms",
                  Verdict(keyseqLongStart.firstFrameMs < 5)});
  rows.push_back({"Resident memory after start-up, VmRSS, MB", Fixed(keyseqStart.rssMb, 2),
                  VimOr([&] { return Fixed(vimStart->rssMb, 2); }), "< 4 MB",
                  Verdict(keyseqStart.rssMb < 4)});
  rows.push_back({"Peak resident memory after start-up, VmHWM, MB", Fixed(keyseqStart.hwmMb, 2),
                  VimOr([&] { return Fixed(vimStart->hwmMb, 2); }), "< 4 MB",
                  Verdict(keyseqStart.hwmMb < 4)});
  rows.push_back({"VmRSS / VmHWM with the 15000-record file, MB",
                  Fixed(keyseqLongStart.rssMb, 2) + " / " + Fixed(keyseqLongStart.hwmMb, 2), none,
                  "< 4 MB", Verdict(keyseqLongStart.hwmMb < 4)});
  const Tally all = typing.All();
  const std::string keys = std::to_string(options.keys);
  rows.push_back({"Typed letters (" + keys + ", one per frame): bytes per key",
                  Fixed(all.BytesPerKey(), 1),
                  VimOr([&] { return Fixed(vimTyping->BytesPerKey(), 1); }), none, none});
  rows.push_back({"Typed letters: bytes per changed cell", Fixed(all.BytesPerCell(), 2),
                  VimOr([&] { return Fixed(vimTyping->BytesPerCell(), 2); }), "<= 1.5",
                  Verdict(all.BytesPerCell() <= 1.5)});
  rows.push_back(
      {"Typed letters: changed cells per key", Fixed(static_cast<double>(all.cells) / all.keys, 1),
       VimOr([&] { return Fixed(static_cast<double>(vimTyping->cells) / vimTyping->keys, 1); }),
       none, none});
  for (const auto& [name, tally] : {std::pair{"bar moves down (keys 1-20)", typing.barMoves},
                                    std::pair{"page scrolls (keys 21+)", typing.scrolls}}) {
    if (tally.keys == 0) continue;
    rows.push_back({std::string("... of which ") + name + ": bytes per key / per cell",
                    Fixed(tally.BytesPerKey(), 1) + " / " + Fixed(tally.BytesPerCell(), 2), none,
                    "<= 1.5 per cell", Verdict(tally.BytesPerCell() <= 1.5)});
  }
  rows.push_back({"Bracketed paste of " + std::to_string(options.paste) +
                      " letters into an empty list: time to the last output byte, s",
                  Fixed(paste.ms / 1000, 3), none, "< 0.3 s", Verdict(paste.ms < 300)});
  rows.push_back({"Bracketed paste: bytes written", std::to_string(paste.bytes), none, none, none});
  rows.push_back({"Bracketed paste: saved file size, bytes (all records stored and right)",
                  std::to_string(paste.fileSize) + (paste.recordsMatch ? " (yes)" : " (**no**)"),
                  none, std::to_string(4 * std::min(options.paste, MaxKeys) + 2),
                  Verdict(paste.recordsMatch)});
  const std::string steps = std::to_string(options.steps);
  rows.push_back({"Down through 15000 records, " + steps + " steps one per frame: bytes per step",
                  Fixed(down.single.BytesPerKey(), 1), none, none, none});
  rows.push_back({"Down, one per frame: bytes per changed cell",
                  Fixed(down.single.BytesPerCell(), 2), none, "<= 1.5",
                  Verdict(down.single.BytesPerCell() <= 1.5)});
  rows.push_back({"Down, " + steps + " steps as one burst: bytes per step",
                  Fixed(static_cast<double>(down.burstBytes) / options.steps, 2), none, none,
                  none});
  rows.push_back(
      {"Down burst: time to the last output byte, ms", Fixed(down.burstMs, 1), none, none, none});

  std::cout << "Date: " << Today() << "  \n"
            << "System: " << Uname() << "  \n"
            << "CPU: " << CpuModel() << "  \n"
            << "keyseq: " << options.keyseq << "; vim: " << (haveVim ? options.vim : na)
            << " (-u NONE -N -i NONE); terminal 80x25, TERM=xterm-256color, libvterm  \n\n";
  PrintTable(rows);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(ParseOptions(argc, argv));
  } catch (const std::exception& error) {
    std::cerr << "terminal_bench: " << error.what() << '\n';
    return 1;
  }
}
