// Measures keyseq as a person meets it: the real binary in a pseudo-terminal,
// its output read back through libvterm. Prints a Markdown table of bytes per
// key and per changed cell, the time from a key to its frame, paste and
// start-up times and resident memory, with the same figures of nano and vim
// measured in the same run beside them. Every aim on time and memory is a
// ratio to a peer of the same run, since the machine's own speed varies from
// run to run: start-up and memory against nano, the time from a key to its
// frame against a raw `cat`, which echoes the key's byte at once (the pseudo-
// terminal's own round trip, the floor for any program).
//
// With --baseline, the same figures of a keyseq built without undo (the
// editor as it was before it had undo, the status cells and the travel keys)
// stand beside keyseq's: a typed key's time and the memory of a session that
// fills the undo journal, as ratios of the same run.
//
// Usage: terminal_bench KEYSEQ [--baseline KEYSEQ] [--nano PATH] [--vim PATH]
//                              [--starts N] [--keys N] [--steps N] [--paste N]
//                              [--quiet-ms N]
#include <signal.h>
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
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/undo.hpp"
#include "headless_console.hpp"
#include "pty_terminal.hpp"

namespace {

using keyseq::test::ProcessEnd;
using keyseq::test::PtyTerminal;
using keyseq::test::TerminalCell;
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

char LetterAt(int index) { return static_cast<char>('a' + index % 26); }

// The PC scan code of the letter of record `index`, from the program's key table.
std::uint8_t ScanOfLetterAt(int index) {
  return static_cast<std::uint8_t>(keyseq::test::PlainKeyCode(LetterAt(index)) >> 8);
}

struct Options {
  std::string keyseq;
  std::string baseline;                        // keyseq without undo; empty: none
  std::string valgrind = "/usr/bin/valgrind";  // counts a typed key's instructions
  std::string nano = "/usr/bin/nano";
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

// Bytes written, cells changed and the times from each key's byte to the
// last byte of its frame, over a number of keys, each in its own frame.
struct Tally {
  long keys = 0;
  long bytes = 0;
  long cells = 0;
  std::vector<double> latenciesMs;
  double BytesPerKey() const { return keys > 0 ? static_cast<double>(bytes) / keys : 0; }
  double BytesPerCell() const { return cells > 0 ? static_cast<double>(bytes) / cells : 0; }
  double CellsPerKey() const { return keys > 0 ? static_cast<double>(cells) / keys : 0; }
  double LatencyMs() const { return Median(latenciesMs); }
  void Add(const Tally& other) {
    keys += other.keys;
    bytes += other.bytes;
    cells += other.cells;
    latenciesMs.insert(latenciesMs.end(), other.latenciesMs.begin(), other.latenciesMs.end());
  }
};

// Sends one key and waits for its frame to settle; adds what it cost to
// `tally`.
void KeyFrame(PtyTerminal& terminal, std::string_view bytes, const Options& options, Tally& tally) {
  const std::vector<TerminalCell> before = Snapshot(terminal);
  const std::size_t mark = terminal.RawOutput().size();
  const Clock::time_point sent = Clock::now();
  terminal.SendBytes(bytes);
  if (!terminal.WaitFor([&] { return terminal.RawOutput().size() > mark; }, 2s)) {
    Fail("no frame after a key");
  }
  if (!Settle(terminal, options.quiet)) Fail("the frame after a key did not settle");
  ++tally.keys;
  tally.bytes += static_cast<long>(terminal.RawOutput().size() - mark);
  tally.cells += ChangedCells(before, Snapshot(terminal));
  tally.latenciesMs.push_back(Milliseconds(terminal.LastOutputTime() - sent));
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
    bytes += static_cast<char>(ScanOfLetterAt(i));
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

// A program to start again and again: run n (0 the warm-up) with
// `arguments(n)`; it has shown its first complete frame when `ready` holds;
// `quit` ends it.
struct Starter {
  std::string program;
  std::function<std::vector<std::string>(int run)> arguments;
  std::function<bool(const PtyTerminal&)> ready;
  std::function<void(PtyTerminal&)> quit;
};

// Starts each program once to warm the caches and then `options.starts` times,
// taking turns, so that a change in the machine's load falls on all of them
// alike. For each, the medians of the times from its execution to the output
// that makes `ready` hold, and of the memory after the screen has settled.
// The time leaves out making the pseudo-terminal and the process, which is
// the same for every program.
std::vector<StartFigures> MeasureStarts(const std::vector<Starter>& starters,
                                        const Options& options) {
  struct Samples {
    std::vector<double> times, rss, hwm;
  };
  std::vector<Samples> samples(starters.size());
  for (int run = 0; run <= options.starts; ++run) {
    for (std::size_t i = 0; i < starters.size(); ++i) {
      const Starter& starter = starters[i];
      PtyTerminal terminal(starter.program, starter.arguments(run));
      if (!terminal.WaitFor([&] { return starter.ready(terminal); }, 5s)) {
        Fail(starter.program + ": no complete first frame; the screen shows:\n" +
             terminal.ScreenText());
      }
      const double ms = Milliseconds(terminal.LastOutputTime() - terminal.ExecTime());
      Settle(terminal, options.settle);
      if (run > 0) {
        samples[i].times.push_back(ms);
        samples[i].rss.push_back(Megabytes(StatusKilobytes(terminal.Pid(), "VmRSS:")));
        samples[i].hwm.push_back(Megabytes(StatusKilobytes(terminal.Pid(), "VmHWM:")));
      }
      starter.quit(terminal);
    }
  }
  std::vector<StartFigures> figures;
  for (const Samples& s : samples) {
    figures.push_back({Median(s.times), *std::min_element(s.times.begin(), s.times.end()),
                       Median(s.rss), Median(s.hwm)});
  }
  return figures;
}

std::string Letters(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += LetterAt(i);
  return text;
}

// --- typing ----------------------------------------------------------------

// A program that letters are typed into, one frame each. It is ready for
// typing when `ready` holds and `start` (bytes that ready it) has settled;
// `typed` checks its screen after the letters; `quit` ends it. The first
// `split` keys are tallied in `first`, the others in `second`.
struct Typist {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  std::function<bool(const PtyTerminal&)> ready;
  std::string start;
  std::function<bool(const PtyTerminal&)> typed;
  std::function<void(PtyTerminal&)> quit;
  int split = 0;
  Tally first;
  Tally second;
  Tally All() const {
    Tally all = first;
    all.Add(second);
    return all;
  }
};

// Types `options.keys` letters into every typist, taking turns key by key, so
// that a change in the machine's load falls on all of them alike, and the
// turns in the opposite order every other key, so that a typist's place in
// them (which measurably counts) favours none.
void TypeLetters(std::vector<Typist>& typists, const Options& options) {
  std::vector<std::unique_ptr<PtyTerminal>> terminals;
  for (const Typist& typist : typists) {
    terminals.push_back(std::make_unique<PtyTerminal>(typist.program, typist.arguments));
    PtyTerminal& terminal = *terminals.back();
    if (!terminal.WaitFor([&] { return typist.ready(terminal); }, 5s)) {
      Fail(typist.name + " did not start; the screen shows:\n" + terminal.ScreenText());
    }
    Settle(terminal, options.settle);
    if (!typist.start.empty()) {
      terminal.SendBytes(typist.start);
      Settle(terminal, options.settle);
    }
  }
  for (int i = 0; i < options.keys; ++i) {
    const char letter = LetterAt(i);
    // In turns, forwards and backwards, so that no typist always comes first.
    for (std::size_t n = 0; n < typists.size(); ++n) {
      const std::size_t t = i % 2 == 0 ? n : typists.size() - 1 - n;
      Typist& typist = typists[t];
      KeyFrame(*terminals[t], std::string_view(&letter, 1), options,
               i < typist.split ? typist.first : typist.second);
    }
  }
  for (std::size_t t = 0; t < typists.size(); ++t) {
    if (!typists[t].typed(*terminals[t])) {
      Fail(typists[t].name + ": the typed letters do not show; the screen shows:\n" +
           terminals[t]->ScreenText());
    }
    typists[t].quit(*terminals[t]);
  }
}

// Shows the first of the letters typed (at most 26 of them).
std::function<bool(const PtyTerminal&)> ShowsLetters(const Options& options) {
  const std::string letters = Letters(std::min(options.keys, 26));
  return [letters](const PtyTerminal& terminal) { return terminal.ScreenContains(letters); };
}

// A peer that all the keys are typed into alike.
Typist PeerTypist(std::string name, std::string program, std::vector<std::string> arguments,
                  std::function<bool(const PtyTerminal&)> ready, std::string start,
                  std::function<void(PtyTerminal&)> quit, const Options& options) {
  Typist typist;
  typist.name = std::move(name);
  typist.program = std::move(program);
  typist.arguments = std::move(arguments);
  typist.ready = std::move(ready);
  typist.start = std::move(start);
  typist.typed = ShowsLetters(options);
  typist.quit = std::move(quit);
  typist.split = options.keys;
  return typist;
}

// --- keyseq ---------------------------------------------------------------

// keyseq on an empty list: the first keys move the bar down, the others
// scroll the page.
Typist KeyseqTypist(const Options& options) {
  Typist typist;
  typist.name = "keyseq";
  typist.program = options.keyseq;
  typist.ready = KeyseqReady;
  // The bar stands on the append position, below the last letter typed.
  typist.typed = [keys = options.keys](const PtyTerminal& terminal) {
    const int viewTop = std::max(0, keys - (ListRows - 1));
    return PageShows(terminal, viewTop, keys, 3 + keys - viewTop);
  };
  typist.quit = QuitKeyseq;
  typist.split = ListRows - 1;
  return typist;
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
                           static_cast<std::uint8_t>(saved[at + 1]) == ScanOfLetterAt(i);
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

// --- a typed key's instructions ----------------------------------------------

// The instructions `program` runs for each of `keys` letters typed one at a
// time into an empty list, counted by callgrind: a session with the letters
// less one without them, so that start-up and quitting fall out. Unlike a
// time, the count hardly varies with the machine's load.
double InstructionsPerKey(const std::string& program, int keys, const Options& options,
                          const std::filesystem::path& directory) {
  const auto Session = [&](int letters) {
    const std::filesystem::path out = directory / ("callgrind." + std::to_string(letters));
    PtyTerminal terminal(options.valgrind, {"--tool=callgrind", "-q",
                                            "--callgrind-out-file=" + out.string(), program});
    if (!terminal.WaitFor([&] { return KeyseqReady(terminal); }, 60s)) {
      Fail(program + " did not start under valgrind; the screen shows:\n" + terminal.ScreenText());
    }
    Settle(terminal, options.settle);
    for (int i = 0; i < letters; ++i) {
      const std::size_t mark = terminal.RawOutput().size();
      const char letter = LetterAt(i);
      terminal.SendBytes(std::string_view(&letter, 1));
      if (!terminal.WaitFor([&] { return terminal.RawOutput().size() > mark; }, 10s)) {
        Fail(program + ": no frame after a key under valgrind");
      }
      Settle(terminal, options.quiet);
    }
    terminal.SendBytes("\x1B");
    if (!terminal.WaitForText("Are you sure (Y/N)?", 10s)) Fail(program + ": no quit confirmation");
    terminal.SendBytes("y");
    if (!terminal.WaitExit(30s).Exited(0)) Fail(program + " did not end under valgrind");
    // "summary: N" (or "totals: N") counts the instructions of the whole run.
    const std::string profile = ReadFile(out);
    std::size_t at = profile.find("\nsummary: ");
    if (at == std::string::npos) at = profile.find("\ntotals: ");
    if (at == std::string::npos) Fail("no instruction count in " + out.string());
    return std::strtod(profile.c_str() + profile.find(' ', at) + 1, nullptr);
  };
  return (Session(keys) - Session(0)) / keys;
}

// --- the undo journal --------------------------------------------------------

// The memory of a session that fills the undo journal: five pastes of 14999
// letters from the first record on (Alt+Home before each but the first), each
// letter a change, 74995 in all, more than the journal holds. (A full list
// takes no key, not even over a record.) Without undo, Alt+Home is a key the
// PC does not report: the later pastes go to the append position, where one
// more letter fills the list. Returns the resident memory in MB at the end,
// all of it and the anonymous part: the journal's kind of memory, which is
// never given back, while the program's file pages vary with the code that
// ran.
struct SessionMemory {
  double rssMb = 0;
  double anonMb = 0;
};

SessionMemory JournalSessionMemory(const std::string& program, bool undo, const Options& options) {
  constexpr int Pastes = 5;
  constexpr int Count = MaxKeys - 1;
  static_assert(Pastes * Count > static_cast<int>(keyseq::UndoJournalEntries));
  PtyTerminal terminal(program, {});
  if (!terminal.WaitFor([&] { return KeyseqReady(terminal); })) Fail(program + " did not start");
  Settle(terminal, options.settle);
  for (int paste = 0; paste < Pastes; ++paste) {
    // Upper case every other paste, so that each letter changes its record.
    std::string text = Letters(Count);
    if (paste % 2 == 1) {
      for (char& c : text) c = static_cast<char>(c - 'a' + 'A');
    }
    terminal.SendBytes((paste > 0 ? "\x1B[1;3H" : "") + std::string(PasteStart) + text +
                       std::string(PasteEnd));
    // The last record, on row 22 above the bar, shows the letter pasted last.
    const std::string last(1, text.back());
    const bool shows = !(undo || paste == 0) ||
                       terminal.WaitFor([&] { return terminal.Cell(3, 22).text == last; }, 60s);
    if (!shows || !Settle(terminal, options.settle)) {
      Fail(program + ": paste " + std::to_string(paste + 1) +
           " does not show; the screen shows:\n" + terminal.ScreenText());
    }
  }
  const SessionMemory memory{Megabytes(StatusKilobytes(terminal.Pid(), "VmRSS:")),
                             Megabytes(StatusKilobytes(terminal.Pid(), "RssAnon:"))};
  QuitKeyseq(terminal);
  return memory;
}

// --- the peers ---------------------------------------------------------------

// vim, without a vimrc, a viminfo file or vi compatibility.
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

// nano, without its settings files.
std::vector<std::string> NanoArguments(const std::filesystem::path& file) {
  return {"--ignorercfiles", file.string()};
}

// nano has drawn its first screen of an empty file: the message that it read
// the file, the help lines and, last, the cursor shown in the text.
bool NanoReady(const PtyTerminal& terminal) {
  return terminal.Row(23).find("Read 0 lines") != std::string::npos &&
         terminal.Row(25).find("Go To Line") != std::string::npos && terminal.CursorVisible() &&
         terminal.CursorRow() == 2;
}

// ^X, and "no" when it asks whether to save what was typed.
void QuitNano(PtyTerminal& terminal) {
  terminal.SendBytes("\x18");
  // Unchanged, nano ends at once, which ends the wait too.
  if (terminal.WaitFor([&] { return terminal.ScreenContains("Save modified buffer"); })) {
    terminal.SendBytes("n");
  }
  ExpectCleanExit(terminal, "nano");
}

// A raw `cat`: the terminal without echo or line editing, every byte written
// back at once. "ready" shows when the settings are made.
const std::vector<std::string> CatArguments = {"-c", "stty raw -echo && printf ready && exec cat"};

bool CatReady(const PtyTerminal& terminal) { return terminal.ScreenContains("ready"); }

void QuitCat(PtyTerminal& terminal) {
  terminal.Kill(SIGTERM);
  const ProcessEnd end = terminal.WaitExit();
  if (!end.Signalled(SIGTERM)) {
    std::ostringstream what;
    what << "cat " << end;
    Fail(what.str());
  }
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
  std::string nano;
  std::string vim;
  std::string aim;
  std::string met;            // "yes", "**no**" or empty when there is no aim
  std::string baseline = {};  // keyseq without undo, when measured
};

void PrintTable(const std::vector<Row>& rows) {
  std::cout << "| Figure | keyseq | nano | vim | keyseq without undo | Aim | Met |\n"
               "|---|---:|---:|---:|---:|---|---|\n";
  for (const Row& row : rows) {
    std::cout << "| " << row.figure << " | " << row.keyseq << " | " << row.nano << " | " << row.vim
              << " | " << row.baseline << " | " << row.aim << " | " << row.met << " |\n";
  }
}

// Whether keyseq's `value` met an aim of at most (`atMost`) or below `factor`
// times the peer's `peer`, with the ratio: "yes (0.42 ×)".
std::string Ratio(double value, double factor, double peer, bool atMost) {
  const double ratio = peer > 0 ? value / peer : 0;
  const bool met = peer > 0 && (atMost ? ratio <= factor : ratio < factor);
  return std::string(met ? "yes" : "**no**") + " (" + Fixed(ratio, 2) + " \u00D7)";
}

std::string Verdict(bool met) { return met ? "yes" : "**no**"; }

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
    if (arg == "--baseline") {
      options.baseline = Value();
    } else if (arg == "--valgrind") {
      options.valgrind = Value();
    } else if (arg == "--nano") {
      options.nano = Value();
    } else if (arg == "--vim") {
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
        "usage: terminal_bench KEYSEQ [--baseline KEYSEQ] [--valgrind PATH] [--nano PATH] [--vim "
        "PATH] "
        "[--starts N] [--keys N] [--steps N] [--paste N] [--quiet-ms N]");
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
  for (const std::string& peer : {options.nano, options.vim}) {
    if (access(peer.c_str(), X_OK) != 0) Fail("no " + peer + " to compare with");
  }
  // An empty file of its own for every start of a peer, so that no swap or
  // lock file is ever found.
  int files = 0;
  const auto EmptyFile = [&] {
    const std::filesystem::path file = directory.Path() / ("empty-" + std::to_string(files++));
    std::ofstream{file};
    return file;
  };

  const std::vector<StartFigures> starts = MeasureStarts(
      {
          {options.keyseq, [](int) { return std::vector<std::string>{}; }, KeyseqReady, QuitKeyseq},
          {options.keyseq, [&](int) { return std::vector<std::string>{longList.string()}; },
           [](const PtyTerminal& t) {
             return KeyseqReady(t) && RowShowsRecord(t, 23, ListRows - 1);
           },
           QuitKeyseq},
          {options.nano, [&](int) { return NanoArguments(EmptyFile()); }, NanoReady, QuitNano},
          {options.vim, [&](int) { return VimArguments(EmptyFile()); }, VimReady, QuitVim},
      },
      options);
  const StartFigures& keyseqStart = starts[0];
  const StartFigures& keyseqLongStart = starts[1];
  const StartFigures& nanoStart = starts[2];
  const StartFigures& vimStart = starts[3];

  std::vector<Typist> typists = {
      KeyseqTypist(options),
      PeerTypist("nano", options.nano, NanoArguments(EmptyFile()), NanoReady, "", QuitNano,
                 options),
      PeerTypist("vim", options.vim, VimArguments(EmptyFile()), VimReady, "i", QuitVim, options),
      PeerTypist("cat", "/bin/sh", CatArguments, CatReady, "", QuitCat, options),
  };
  if (!options.baseline.empty()) {
    Typist baseline = KeyseqTypist(options);
    baseline.name = "keyseq without undo";
    baseline.program = options.baseline;
    typists.push_back(std::move(baseline));
  }
  TypeLetters(typists, options);
  const Typist& typing = typists[0];
  const Tally nanoTyping = typists[1].All();
  const Tally vimTyping = typists[2].All();
  const Tally catEcho = typists[3].All();
  const PasteFigures paste = KeyseqPaste(options, directory.Path());
  const DownFigures down = KeyseqDown(options, longList);

  const std::string none;
  std::vector<Row> rows;
  const auto Start = [&](const std::string& figure, const StartFigures& keyseq,
                         const StartFigures* peers) {
    rows.push_back({figure, StartTime(keyseq), peers ? StartTime(nanoStart) : none,
                    peers ? StartTime(vimStart) : none, "<= 0.5 \u00D7 nano",
                    Ratio(keyseq.firstFrameMs, 0.5, nanoStart.firstFrameMs, true)});
  };
  Start("Start-up to the first complete frame, empty list (file), ms: median of " +
            std::to_string(options.starts) + " (fastest)",
        keyseqStart, &nanoStart);
  Start("Start-up to the first complete frame, 15000-record file, ms: median (fastest)",
        keyseqLongStart, nullptr);
  const auto Memory = [&](const std::string& figure, double keyseq, double nano, double vim,
                          bool peers) {
    rows.push_back({figure, Fixed(keyseq, 2), peers ? Fixed(nano, 2) : none,
                    peers ? Fixed(vim, 2) : none, "< nano", Ratio(keyseq, 1, nano, false)});
  };
  Memory("Resident memory after start-up, VmRSS, MB", keyseqStart.rssMb, nanoStart.rssMb,
         vimStart.rssMb, true);
  Memory("Peak resident memory after start-up, VmHWM, MB", keyseqStart.hwmMb, nanoStart.hwmMb,
         vimStart.hwmMb, true);
  Memory("Peak resident memory with the 15000-record file, VmHWM, MB", keyseqLongStart.hwmMb,
         nanoStart.hwmMb, 0, false);

  const Tally all = typing.All();
  const std::string keys = std::to_string(options.keys);
  rows.push_back({"Typed letters (" + keys +
                      ", one per frame): from the key's byte to the last byte of its frame, ms: "
                      "median",
                  Fixed(all.LatencyMs(), 3), Fixed(nanoTyping.LatencyMs(), 3),
                  Fixed(vimTyping.LatencyMs(), 3), "<= 1.1 \u00D7 raw cat",
                  Ratio(all.LatencyMs(), 1.1, catEcho.LatencyMs(), true)});
  if (!options.baseline.empty()) {
    const Tally before = typists[4].All();
    rows.back().baseline = Fixed(before.LatencyMs(), 3);
    rows.push_back({"... keyseq against keyseq without undo, typed in turns with it", "", none,
                    none, "<= 1.05 \u00D7 without undo",
                    Ratio(all.LatencyMs(), 1.05, before.LatencyMs(), true),
                    Fixed(before.LatencyMs(), 3)});
  }
  if (!options.baseline.empty() && access(options.valgrind.c_str(), X_OK) == 0) {
    const double with = InstructionsPerKey(options.keyseq, options.keys, options, directory.Path());
    const double without =
        InstructionsPerKey(options.baseline, options.keys, options, directory.Path());
    rows.push_back({"Typed letters: instructions per key (callgrind, " + keys + " letters)",
                    Fixed(with, 0), none, none, "<= 1.05 \u00D7 without undo",
                    Ratio(with, 1.05, without, true), Fixed(without, 0)});
  }
  rows.push_back({"... raw cat (stty raw -echo; cat): from the byte to its echo, ms: median",
                  Fixed(catEcho.LatencyMs(), 3), none, none, none, none});
  rows.push_back({"Typed letters: bytes per key", Fixed(all.BytesPerKey(), 1),
                  Fixed(nanoTyping.BytesPerKey(), 1), Fixed(vimTyping.BytesPerKey(), 1), none,
                  none});
  // Beside keyseq's own: the status cells change with every typed key.
  if (!options.baseline.empty()) rows.back().baseline = Fixed(typists[4].All().BytesPerKey(), 1);
  rows.push_back({"Typed letters: changed cells per key", Fixed(all.CellsPerKey(), 1),
                  Fixed(nanoTyping.CellsPerKey(), 1), Fixed(vimTyping.CellsPerKey(), 1), none,
                  none});
  rows.push_back({"Typed letters: bytes per changed cell", Fixed(all.BytesPerCell(), 2),
                  Fixed(nanoTyping.BytesPerCell(), 2), Fixed(vimTyping.BytesPerCell(), 2), "< 1",
                  Verdict(all.BytesPerCell() < 1)});
  for (const auto& [name, tally] : {std::pair{"bar moves down (keys 1-20)", &typing.first},
                                    std::pair{"page scrolls (keys 21+)", &typing.second}}) {
    if (tally->keys == 0) continue;
    rows.push_back({std::string("... of which ") + name + ": bytes per key / per cell",
                    Fixed(tally->BytesPerKey(), 1) + " / " + Fixed(tally->BytesPerCell(), 2), none,
                    none, "< 1 per cell", Verdict(tally->BytesPerCell() < 1)});
  }
  rows.push_back({"Bracketed paste of " + std::to_string(options.paste) +
                      " letters into an empty list: time to the last output byte, s",
                  Fixed(paste.ms / 1000, 3), none, none, none, none});
  rows.push_back(
      {"Bracketed paste: bytes written", std::to_string(paste.bytes), none, none, none, none});
  rows.push_back({"Bracketed paste: saved file size, bytes (all records stored and right)",
                  std::to_string(paste.fileSize) + (paste.recordsMatch ? " (yes)" : " (**no**)"),
                  none, none, std::to_string(4 * std::min(options.paste, MaxKeys) + 2),
                  Verdict(paste.recordsMatch)});
  const std::string steps = std::to_string(options.steps);
  rows.push_back({"Down through 15000 records, " + steps + " steps one per frame: bytes per step",
                  Fixed(down.single.BytesPerKey(), 1), none, none, none, none});
  rows.push_back({"Down, one per frame: bytes per changed cell",
                  Fixed(down.single.BytesPerCell(), 2), none, none, "< 1",
                  Verdict(down.single.BytesPerCell() < 1)});
  rows.push_back({"Down, " + steps + " steps as one burst: bytes per step",
                  Fixed(static_cast<double>(down.burstBytes) / options.steps, 2), none, none, none,
                  none});
  rows.push_back({"Down burst: time to the last output byte, ms", Fixed(down.burstMs, 1), none,
                  none, none, none});
  if (!options.baseline.empty()) {
    const SessionMemory with = JournalSessionMemory(options.keyseq, true, options);
    const SessionMemory without = JournalSessionMemory(options.baseline, false, options);
    const double bound = static_cast<double>(keyseq::UndoJournalBytes) / 1e6;
    const double slack = 65536 / 1e6;  // page rounding
    rows.push_back({"Resident memory after 74995 changes (five pastes of 14999 letters), VmRSS, MB",
                    Fixed(with.rssMb, 2), none, none,
                    Fixed(with.rssMb / without.rssMb, 2) + " \u00D7 without undo", none,
                    Fixed(without.rssMb, 2)});
    const double added = with.anonMb - without.anonMb;
    rows.push_back({"... of it anonymous, RssAnon, MB: undo adds " + Fixed(added, 3) +
                        " MB; the journal's bound is " + Fixed(bound, 3) + " MB",
                    Fixed(with.anonMb, 2), none, none, "adds <= the bound + 64 KiB",
                    Verdict(added <= bound + slack), Fixed(without.anonMb, 2)});
  }

  std::cout << "Date: " << Today() << "  \n"
            << "System: " << Uname() << "  \n"
            << "CPU: " << CpuModel() << "  \n"
            << "keyseq: " << options.keyseq << "; nano: " << options.nano
            << " (--ignorercfiles); vim: " << options.vim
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
