// Measures keyseq as a person meets it: the real binary in a pseudo-terminal,
// its output read back through libvterm. Prints two Markdown tables. The
// first holds bytes per key and per changed cell, the time from a key to its
// frame, paste and start-up times and resident memory, with the same figures
// of nano and vim measured in the same run beside them. The second states
// keyseq's times as ratios to their floors, programs that do nothing but what
// keyseq must do, run in turn with keyseq in the same run, since the
// machine's speed varies from run to run: start_floor (raw mode and keyseq's
// own first frame in one write), key_floor (keyseq's own frame for each key
// byte read, waiting in poll as keyseq does) and xxd for the text form. Each
// ratio is the median over repetitions, with the lowest and highest, and the
// machine's load during the run is shown; processor time per key comes from
// the kernel's account of each process, and instructions per key and of the
// text form from valgrind's callgrind. --text-only measures the text form
// alone. The same table holds keyseq --play --speed 0 typing plain letters
// into a QEMU PC booted from the key echo boot sector, in turns with
// play_floor (raw send-keys at QEMU's own lossless pace), each play checked
// for every letter reaching the guest's BIOS in order; --play-only measures
// that alone.
//
// With --baseline, the same figures of a keyseq built without undo (the
// editor without undo, the status cells and the travel keys) stand beside
// keyseq's: a typed key's time and instructions, and the memory of a session
// that fills the undo journal, as ratios of the same run.
//
// Usage: terminal_bench KEYSEQ [--baseline KEYSEQ] [--nano PATH] [--vim PATH] [--floors DIR]
//                              [--valgrind PATH] [--xxd PATH] [--starts-only] [--text-only]
//                              [--play-only] [--repeat N] [--starts N] [--keys N] [--steps N]
//                              [--paste N] [--play-keys N] [--quiet-ms N]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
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

#include "child_process.hpp"
#include "editor/undo.hpp"
#include "guest_machine.hpp"
#include "headless_console.hpp"
#include "player/guest_keyboard.hpp"
#include "pty_terminal.hpp"

namespace {

using keyseq::test::ProcessEnd;
using keyseq::test::PtyOptions;
using keyseq::test::PtyTerminal;
using keyseq::test::TerminalCell;
using keyseq::test::TerminalReplies;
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
  std::string baseline;  // keyseq without undo; empty: none
  std::string nano = "/usr/bin/nano";
  std::string vim = "/usr/bin/vim";
  std::string floors;  // the directory of start_floor and key_floor
  std::string valgrind = "/usr/bin/valgrind";
  std::string xxd = "/usr/bin/xxd";
  int repeat = 5;           // repetitions of the measurements against the floors
  bool startsOnly = false;  // measure the start-ups alone, against the floor
  bool textOnly = false;    // measure the text form alone, against xxd
  int starts = 10;          // start-ups per program and repetition
  int keys = 200;           // letters typed one at a time
  int steps = 2000;         // Down presses through the long list
  int paste = MaxKeys;      // characters in the bracketed paste
  int playKeys = 200;       // letters played into QEMU, each play
  bool playOnly = false;    // measure the player alone, against its floor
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

// The machine's load (the one-minute average) as seen at a number of moments.
struct Load {
  double lowest = 1e9;
  double highest = 0;
  void Sample() {
    std::ifstream file("/proc/loadavg");
    double now = 0;
    if (file >> now) {
      lowest = std::min(lowest, now);
      highest = std::max(highest, now);
    }
  }
};
Load MachineLoad;

// The processor time a process has had so far, in nanoseconds, from the
// kernel's scheduler account (0 when it cannot be read).
double ProcessorNs(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  file >> ns;
  return ns;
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
  double processorNs = 0;  // the program's processor time over the keys
  std::vector<double> latenciesMs;
  double BytesPerKey() const { return keys > 0 ? static_cast<double>(bytes) / keys : 0; }
  double BytesPerCell() const { return cells > 0 ? static_cast<double>(bytes) / cells : 0; }
  double CellsPerKey() const { return keys > 0 ? static_cast<double>(cells) / keys : 0; }
  double LatencyMs() const { return Median(latenciesMs); }
  double ProcessorUsPerKey() const { return keys > 0 ? processorNs / 1000 / keys : 0; }
  void Add(const Tally& other) {
    keys += other.keys;
    bytes += other.bytes;
    cells += other.cells;
    processorNs += other.processorNs;
    latenciesMs.insert(latenciesMs.end(), other.latenciesMs.begin(), other.latenciesMs.end());
  }
};

// Sends one key and waits for its frame to settle; adds what it cost to
// `tally` and, when `frame` is given, keeps the frame's bytes there.
void KeyFrame(PtyTerminal& terminal, std::string_view bytes, const Options& options, Tally& tally,
              std::string* frame = nullptr) {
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
  if (frame != nullptr) *frame = terminal.RawOutput().substr(mark);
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

// The minor page faults of a process so far (-1 when they cannot be read).
long MinorFaults(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t name = stat.rfind(')');
  if (name == std::string::npos) return -1;
  std::istringstream fields(stat.substr(name + 1));
  std::string field;
  for (int i = 0; i < 8; ++i) fields >> field;  // state, ppid, ... flags, minflt
  return std::strtol(field.c_str(), nullptr, 10);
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
  double minorFaults = 0;            // after the screen has settled
  std::vector<double> repetitionMs;  // the median of each repetition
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
  PtyOptions pty = {};
};

// Starts each program once to warm the caches and then `options.starts` times
// in each of `options.repeat` repetitions, taking turns, so that a change in
// the machine's load falls on all of them alike. For each, the medians of the
// times from its execution to the output that makes `ready` hold (in all and
// for each repetition), and of the memory after the screen has settled. The
// time leaves out making the pseudo-terminal and the process, which is the
// same for every program.
std::vector<StartFigures> MeasureStarts(const std::vector<Starter>& starters,
                                        const Options& options) {
  struct Samples {
    std::vector<double> times, rss, hwm, faults;
  };
  std::vector<Samples> samples(starters.size());
  std::vector<StartFigures> figures(starters.size());
  int run = 0;
  for (int repetition = 0; repetition <= options.repeat; ++repetition) {
    MachineLoad.Sample();
    std::vector<std::vector<double>> times(starters.size());
    // Repetition 0 is the warm-up, one start each.
    for (int start = 0; start < (repetition == 0 ? 1 : options.starts); ++start, ++run) {
      for (std::size_t i = 0; i < starters.size(); ++i) {
        const Starter& starter = starters[i];
        PtyTerminal terminal(starter.program, starter.arguments(run), starter.pty);
        if (!terminal.WaitFor([&] { return starter.ready(terminal); }, 5s)) {
          Fail(starter.program + ": no complete first frame; the screen shows:\n" +
               terminal.ScreenText());
        }
        const double ms = Milliseconds(terminal.LastOutputTime() - terminal.ExecTime());
        Settle(terminal, options.settle);
        if (repetition > 0) {
          times[i].push_back(ms);
          samples[i].times.push_back(ms);
          samples[i].rss.push_back(Megabytes(StatusKilobytes(terminal.Pid(), "VmRSS:")));
          samples[i].hwm.push_back(Megabytes(StatusKilobytes(terminal.Pid(), "VmHWM:")));
          samples[i].faults.push_back(static_cast<double>(MinorFaults(terminal.Pid())));
        }
        starter.quit(terminal);
      }
    }
    if (repetition > 0) {
      for (std::size_t i = 0; i < starters.size(); ++i) {
        figures[i].repetitionMs.push_back(Median(times[i]));
      }
    }
  }
  MachineLoad.Sample();
  for (std::size_t i = 0; i < starters.size(); ++i) {
    const Samples& s = samples[i];
    figures[i].firstFrameMs = Median(s.times);
    figures[i].fastestMs = *std::min_element(s.times.begin(), s.times.end());
    figures[i].rssMb = Median(s.rss);
    figures[i].hwmMb = Median(s.hwm);
    figures[i].minorFaults = Median(s.faults);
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
// `typed` checks its screen after the letters; `quit` ends it. Of each
// repetition, the first `split` keys are tallied in `first`, the others in
// `second`.
struct Typist {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  std::function<bool(const PtyTerminal&)> ready;
  std::string start;
  std::function<bool(const PtyTerminal&)> typed;
  std::function<void(PtyTerminal&)> quit;
  PtyOptions pty = {};
  int split = 0;
  std::vector<Tally> first;   // one a repetition
  std::vector<Tally> second;  // one a repetition
  static Tally Sum(const std::vector<Tally>& tallies) {
    Tally sum;
    for (const Tally& tally : tallies) sum.Add(tally);
    return sum;
  }
  Tally First() const { return Sum(first); }
  Tally Second() const { return Sum(second); }
  Tally All() const {
    Tally all = First();
    all.Add(Second());
    return all;
  }
};

// Types `options.keys` letters into every typist, once in each of
// `options.repeat` repetitions with new processes, taking turns key by key, so
// that a change in the machine's load falls on all of them alike, and the
// turns in the opposite order every other key, so that a typist's place in
// them (which measurably counts) favours none.
void TypeLetters(std::vector<Typist>& typists, const Options& options) {
  for (int repetition = 0; repetition < options.repeat; ++repetition) {
    MachineLoad.Sample();
    std::vector<std::unique_ptr<PtyTerminal>> terminals;
    for (Typist& typist : typists) {
      terminals.push_back(
          std::make_unique<PtyTerminal>(typist.program, typist.arguments, typist.pty));
      PtyTerminal& terminal = *terminals.back();
      if (!terminal.WaitFor([&] { return typist.ready(terminal); }, 5s)) {
        Fail(typist.name + " did not start; the screen shows:\n" + terminal.ScreenText());
      }
      Settle(terminal, options.settle);
      if (!typist.start.empty()) {
        terminal.SendBytes(typist.start);
        Settle(terminal, options.settle);
      }
      typist.first.emplace_back();
      typist.second.emplace_back();
    }
    std::vector<double> processor(typists.size());
    const auto Account = [&](std::size_t t, Tally& tally) {
      const double now = ProcessorNs(terminals[t]->Pid());
      tally.processorNs += now - processor[t];
      processor[t] = now;
    };
    for (std::size_t t = 0; t < typists.size(); ++t)
      processor[t] = ProcessorNs(terminals[t]->Pid());
    for (int i = 0; i < options.keys; ++i) {
      const char letter = LetterAt(i);
      // In turns, forwards and backwards, so that no typist always comes first.
      for (std::size_t n = 0; n < typists.size(); ++n) {
        const std::size_t t = i % 2 == 0 ? n : typists.size() - 1 - n;
        Typist& typist = typists[t];
        Tally& tally = i < typist.split ? typist.first.back() : typist.second.back();
        KeyFrame(*terminals[t], std::string_view(&letter, 1), options, tally);
        if (i + 1 == typist.split || i + 1 == options.keys) Account(t, tally);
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
  MachineLoad.Sample();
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

// What keyseq writes, for the floors to write the same: its output up to its
// first complete frame on an empty list, that and whatever else it writes
// before the first key, and its frame for each letter typed.
struct KeyseqOutput {
  std::string firstFrame;
  std::string beforeKeys;
  std::vector<std::string> frames;
};

KeyseqOutput CaptureKeyseq(const Options& options) {
  KeyseqOutput output;
  PtyTerminal terminal(options.keyseq, {});
  if (!terminal.WaitFor([&] { return KeyseqReady(terminal); }, 5s)) Fail("keyseq did not start");
  output.firstFrame = terminal.RawOutput();
  Settle(terminal, options.settle);
  output.beforeKeys = terminal.RawOutput();
  Tally ignored;
  for (int i = 0; i < options.keys; ++i) {
    const char letter = LetterAt(i);
    KeyFrame(terminal, std::string_view(&letter, 1), options, ignored,
             &output.frames.emplace_back());
  }
  QuitKeyseq(terminal);
  // The floors take the first frame as an argument.
  if (output.beforeKeys.find('\0') != std::string::npos) Fail("keyseq's first frame holds a NUL");
  return output;
}

// The frames in the form key_floor reads: each its length in four bytes, least
// significant first, and its bytes.
void WriteFrames(const std::filesystem::path& path, const std::vector<std::string>& frames) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& frame : frames) {
    const std::size_t size = frame.size();
    for (int shift = 0; shift < 32; shift += 8) out.put(static_cast<char>(size >> shift & 0xFF));
    out << frame;
  }
  if (!out.flush()) Fail("cannot write " + path.string());
}

// The count of instructions in callgrind's output file `counts`.
double CallgrindSummary(const std::filesystem::path& counts) {
  std::ifstream file(counts);
  std::string line;
  while (std::getline(file, line)) {
    if (line.starts_with("summary:")) return std::strtod(line.c_str() + 8, nullptr);
  }
  Fail("no summary in callgrind's counts");
}

// The instructions keyseq runs (callgrind's count), from its start on an empty
// list through `keys` letters typed, one frame each, to its end.
double KeyseqInstructions(const Options& options, int keys,
                          const std::filesystem::path& directory) {
  const std::filesystem::path counts = directory / "callgrind.out";
  PtyTerminal terminal(options.valgrind,
                       {"--tool=callgrind", "--callgrind-out-file=" + counts.string(),
                        "--log-file=" + (directory / "callgrind.log").string(), options.keyseq});
  if (!terminal.WaitFor([&] { return KeyseqReady(terminal); }, 60s)) {
    Fail("keyseq did not start under callgrind; the screen shows:\n" + terminal.ScreenText());
  }
  Settle(terminal, options.settle);
  Tally ignored;
  for (int i = 0; i < keys; ++i) {
    const char letter = LetterAt(i);
    KeyFrame(terminal, std::string_view(&letter, 1), options, ignored);
  }
  terminal.SendBytes("\x1B");  // Esc
  if (!terminal.WaitForText("Are you sure (Y/N)?", 30s)) Fail("keyseq: no quit confirmation");
  terminal.SendBytes("y");
  const ProcessEnd end = terminal.WaitExit(60s);
  if (!end.Exited(0)) Fail("keyseq under callgrind did not end cleanly");
  return CallgrindSummary(counts);
}

// Instructions per key, from the differences between runs with more and fewer
// keys: the start and the end are the same in all.
struct InstructionFigures {
  double startAndEnd = 0;  // no key typed
  double barMove = 0;      // a key on the page's first rows: the bar moves down
  double scroll = 0;       // a key on the page's last row: the page scrolls
};

InstructionFigures MeasureInstructions(const Options& options,
                                       const std::filesystem::path& directory, int split) {
  InstructionFigures figures;
  const double none = KeyseqInstructions(options, 0, directory);
  const double bar = KeyseqInstructions(options, split, directory);
  const double all = KeyseqInstructions(options, options.keys, directory);
  figures.startAndEnd = none;
  figures.barMove = (bar - none) / split;
  figures.scroll = (all - bar) / (options.keys - split);
  return figures;
}

// Runs `program` with `arguments`, standard input /dev/null and standard
// output a pipe read to its end. Returns the time from the start to the end,
// in ms, and the bytes it wrote.
std::pair<double, long> TimeToPipe(const std::string& program,
                                   const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) Fail("pipe2");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) Fail("cannot start " + program);
  long bytes = 0;
  static char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got > 0) {
      bytes += got;
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const double ms = Milliseconds(Clock::now() - start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(program + " failed");
  return {ms, bytes};
}

// The instructions `program` runs with `arguments` (callgrind's count), its
// output going to a pipe read to its end, as in TimeToPipe.
double PipeInstructions(const Options& options, const std::string& program,
                        const std::vector<std::string>& arguments,
                        const std::filesystem::path& directory) {
  const std::filesystem::path counts = directory / "callgrind-pipe.out";
  std::vector<std::string> valgrindArguments = {
      "--tool=callgrind", "--callgrind-out-file=" + counts.string(),
      "--log-file=" + (directory / "callgrind-pipe.log").string(), program};
  valgrindArguments.insert(valgrindArguments.end(), arguments.begin(), arguments.end());
  TimeToPipe(options.valgrind, valgrindArguments);
  return CallgrindSummary(counts);
}

// keyseq --to-text and xxd of the same file, in turn, `Runs` times in each
// repetition after one warm-up each; and the instructions of each, when
// callgrind is there.
struct TextFigures {
  std::vector<double> keyseqMs, xxdMs;  // the median of each repetition
  long keyseqBytes = 0;
  long xxdBytes = 0;
  double keyseqInstructions = 0;  // 0: not counted
  double xxdInstructions = 0;
};

TextFigures MeasureText(const Options& options, const std::filesystem::path& file) {
  constexpr int Runs = 40;
  TextFigures figures;
  const std::vector<std::string> keyseqArguments = {"--to-text", file.string()};
  const std::vector<std::string> xxdArguments = {file.string()};
  figures.keyseqBytes = TimeToPipe(options.keyseq, keyseqArguments).second;
  figures.xxdBytes = TimeToPipe(options.xxd, xxdArguments).second;
  if (access(options.valgrind.c_str(), X_OK) == 0) {
    const std::filesystem::path directory = file.parent_path();
    figures.keyseqInstructions =
        PipeInstructions(options, options.keyseq, keyseqArguments, directory);
    figures.xxdInstructions = PipeInstructions(options, options.xxd, xxdArguments, directory);
  }
  for (int repetition = 0; repetition < options.repeat; ++repetition) {
    MachineLoad.Sample();
    std::vector<double> keyseqMs, xxdMs;
    for (int run = 0; run < Runs; ++run) {
      keyseqMs.push_back(TimeToPipe(options.keyseq, keyseqArguments).first);
      xxdMs.push_back(TimeToPipe(options.xxd, xxdArguments).first);
    }
    figures.keyseqMs.push_back(Median(keyseqMs));
    figures.xxdMs.push_back(Median(xxdMs));
  }
  MachineLoad.Sample();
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

// --- the player --------------------------------------------------------------

// keyseq --play --speed 0 and play_floor typing the same plain letters into
// one QEMU PC that echoes every key its BIOS reports: records a second, from
// the player's start to the guest's last key, one a repetition.
struct PlayFigures {
  std::string failure;      // why QEMU could not be measured; "" once it was
  std::string accelerator;  // "KVM" or "TCG"
  std::vector<double> keyseqRates;
  std::vector<double> floorRates;
  std::vector<std::string> losses;  // each play whose letters did not all come, in order
};

// Runs the player `argv` while the guest's serial output stands at `echoed`
// and checks that the guest gets `count` letters of the benchmark's key file,
// in order and no more. Returns the records a second, or 0 after adding to
// `losses` what went wrong; moves `echoed` past what the guest wrote.
double TimePlay(keyseq::test::GuestMachine& guest, const std::vector<std::string>& argv, int count,
                std::size_t& echoed, const std::string& name, std::vector<std::string>& losses) {
  using keyseq::test::GuestBytesPerKey;
  const std::size_t end = echoed + GuestBytesPerKey * static_cast<std::size_t>(count);
  const Clock::time_point start = Clock::now();
  keyseq::test::ChildProcess player(argv);
  // A lost key never comes: the wait ends a second after the player did.
  Clock::time_point deadline = start + 60s;
  bool ended = false;
  std::string serial;
  while ((serial = guest.WaitForSerial(end, 20ms)).size() < end && Clock::now() < deadline) {
    if (!ended && !player.Pump(0ms)) {
      ended = true;
      deadline = std::min(deadline, Clock::now() + 1s);
    }
  }
  const Clock::time_point last = Clock::now();
  const keyseq::test::ProgramRun run = player.Finish(30s);
  // Keys still on their way count to this play: until the guest is quiet.
  for (std::size_t size = 0; size != serial.size();) {
    size = serial.size();
    serial = guest.WaitForSerial(size + 1, 100ms);
  }
  std::string wrong;
  if (!run.exited || run.status != 0 || !run.err.empty()) {
    std::ostringstream what;
    what << run;
    wrong = what.str();
  }
  int inOrder = 0;
  for (std::size_t at = echoed; at + GuestBytesPerKey <= serial.size() && inOrder < count;
       at += GuestBytesPerKey, ++inOrder) {
    if (serial[at] != LetterAt(inOrder) ||
        static_cast<std::uint8_t>(serial[at + 1]) != ScanOfLetterAt(inOrder)) {
      break;
    }
  }
  if (inOrder < count || serial.size() != end) {
    wrong += (wrong.empty() ? "" : "; ") + std::to_string(inOrder) + " of " +
             std::to_string(count) + " letters came in order, " +
             std::to_string((serial.size() - echoed) / GuestBytesPerKey) + " keys in all";
  }
  echoed = serial.size();
  if (!wrong.empty()) {
    losses.push_back(name + ": " + wrong);
    return 0;
  }
  return count / std::chrono::duration<double>(last - start).count();
}

// Boots the key echo PC and plays `options.playKeys` letters into it with
// keyseq and with the floor, in turns, once each in each of `options.repeat`
// repetitions (the floor first every other one), after a warm-up of each.
PlayFigures MeasurePlay(const Options& options, const std::filesystem::path& directory) {
  PlayFigures figures;
  const std::string floor = (std::filesystem::path(options.floors) / "play_floor").string();
  if (access(floor.c_str(), X_OK) != 0) Fail("no " + floor + " (give --floors DIR)");
  const keyseq::test::TempDir machineDir;
  keyseq::test::GuestMachine guest(machineDir, KEY_ECHO_IMAGE);
  if (!guest.Failure().empty()) {
    figures.failure = "QEMU cannot start: " + guest.Failure();
    return figures;
  }
  figures.accelerator = std::string_view(guest.Accelerator()) == "kvm" ? "KVM" : "TCG";
  const std::string ready = guest.WaitForSerial(keyseq::test::GuestReady.size(), 60s);
  if (!ready.starts_with(keyseq::test::GuestReady)) {
    figures.failure = "the key echo boot sector did not start";
    return figures;
  }
  std::size_t echoed = ready.size();
  const std::string hold = std::to_string(keyseq::HoldTime.count());
  const auto Keyseq = [&](int count) {
    const std::filesystem::path file = directory / ("play-" + std::to_string(count) + ".keys");
    if (!std::filesystem::exists(file)) WriteKeyFile(file, count);
    return std::vector<std::string>{
        options.keyseq, "--play", file.string(), "--qmp", guest.QmpSocket(), "--speed", "0"};
  };
  const auto Floor = [&](int count) {
    return std::vector<std::string>{floor, guest.QmpSocket(), hold, Letters(count)};
  };
  TimePlay(guest, Keyseq(26), 26, echoed, "keyseq, warm-up", figures.losses);
  TimePlay(guest, Floor(26), 26, echoed, "floor, warm-up", figures.losses);
  for (int repetition = 1; repetition <= options.repeat; ++repetition) {
    MachineLoad.Sample();
    const std::string of = ", repetition " + std::to_string(repetition);
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn + repetition) % 2 == 1) {
        figures.keyseqRates.push_back(TimePlay(guest, Keyseq(options.playKeys), options.playKeys,
                                               echoed, "keyseq" + of, figures.losses));
      } else {
        figures.floorRates.push_back(TimePlay(guest, Floor(options.playKeys), options.playKeys,
                                              echoed, "floor" + of, figures.losses));
      }
    }
  }
  MachineLoad.Sample();
  return figures;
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

// Ends a program that waits to be ended: cat or a floor.
void QuitBySignal(PtyTerminal& terminal) {
  terminal.Kill(SIGTERM);
  const ProcessEnd end = terminal.WaitExit();
  if (!end.Signalled(SIGTERM)) {
    std::ostringstream what;
    what << "cat or a floor " << end;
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

// Ratios of keyseq's figures to the floor's, one a repetition.
struct Ratios {
  std::vector<double> values;
  Ratios(const std::vector<double>& keyseq, const std::vector<double>& floor) {
    for (std::size_t i = 0; i < keyseq.size() && i < floor.size(); ++i) {
      if (floor[i] > 0) values.push_back(keyseq[i] / floor[i]);
    }
  }
  double Median() const { return ::Median(values); }
  // "1.53 × (1.40–1.62)": the median, and the lowest and highest.
  std::string Text() const {
    if (values.empty()) return "";
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return Fixed(Median(), 2) + " \u00D7 (" + Fixed(*low, 2) + "\u2013" + Fixed(*high, 2) + ")";
  }
};

struct FloorRow {
  std::string figure;
  std::string keyseq;
  std::string floor;
  std::string ratio;
  std::string aim;
  std::string met;
};

void PrintFloorTable(const std::vector<FloorRow>& rows) {
  std::cout << "| Figure | keyseq | floor | keyseq / floor | Aim | Met |\n"
               "|---|---:|---:|---|---|---|\n";
  for (const FloorRow& row : rows) {
    std::cout << "| " << row.figure << " | " << row.keyseq << " | " << row.floor << " | "
              << row.ratio << " | " << row.aim << " | " << row.met << " |\n";
  }
}

// The median of each repetition's tally, by `figure`.
std::vector<double> PerRepetition(const std::vector<Tally>& tallies,
                                  double (Tally::*figure)() const) {
  std::vector<double> values;
  for (const Tally& tally : tallies) values.push_back((tally.*figure)());
  return values;
}

// The rows of the player's figures against its floor.
std::vector<FloorRow> PlayRows(const PlayFigures& figures, const Options& options) {
  const std::string keys = std::to_string(options.playKeys);
  if (!figures.failure.empty()) {
    return {{"keyseq --play --speed 0 into QEMU: not measured (" + figures.failure + ")", "", "",
             "", ">= 0.9 \u00D7", "**no**"}};
  }
  const Ratios rates(figures.keyseqRates, figures.floorRates);
  const auto Whole = [&](std::string_view player) {
    return std::none_of(figures.losses.begin(), figures.losses.end(),
                        [&](const std::string& loss) { return loss.starts_with(player); });
  };
  const bool whole = figures.losses.empty();
  return {
      {"keyseq --play --speed 0 into QEMU (" + figures.accelerator + "), " + keys +
           " plain letters: records a second, from the start to the guest's last key: median",
       Fixed(Median(figures.keyseqRates), 1), Fixed(Median(figures.floorRates), 1), rates.Text(),
       ">= 0.9 \u00D7, none lost",
       Verdict(whole && !rates.values.empty() && rates.Median() >= 0.9)},
      {"... every letter reached the guest's BIOS, in order, in every play (and a warm-up of 26)",
       Verdict(Whole("keyseq")), Verdict(Whole("floor")), "", "", ""},
  };
}

// The rows of the text form's figures against xxd.
std::vector<FloorRow> TextRows(const TextFigures& text) {
  const Ratios ratios(text.keyseqMs, text.xxdMs);
  std::vector<FloorRow> rows = {
      {"--to-text of the 15000-record file to a pipe, ms: median (floor: xxd)",
       Fixed(Median(text.keyseqMs), 2), Fixed(Median(text.xxdMs), 2), ratios.Text(),
       "<= 1.0 \u00D7", Verdict(!ratios.values.empty() && ratios.Median() <= 1.0)},
      {"... bytes written", std::to_string(text.keyseqBytes), std::to_string(text.xxdBytes), "", "",
       ""},
  };
  if (text.keyseqInstructions > 0) {
    rows.push_back({"... instructions (callgrind)", Fixed(text.keyseqInstructions, 0),
                    Fixed(text.xxdInstructions, 0), "", "", ""});
  }
  return rows;
}

// The table of one figure measured alone (--text-only, --play-only), with
// the repetitions and the load.
void PrintAlone(std::string_view what, const Options& options, const std::vector<FloorRow>& rows) {
  std::cout << what << ": " << options.repeat << " repetitions; load "
            << Fixed(MachineLoad.lowest, 2) << "\u2013" << Fixed(MachineLoad.highest, 2) << ".\n\n";
  PrintFloorTable(rows);
}

// Names each play that lost or reordered letters, below the table.
void PrintLosses(const PlayFigures& figures) {
  for (const std::string& loss : figures.losses) std::cout << "\n- Lost: " << loss;
  if (!figures.losses.empty()) std::cout << '\n';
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
    if (arg == "--nano") {
      options.nano = Value();
    } else if (arg == "--vim") {
      options.vim = Value();
    } else if (arg == "--floors") {
      options.floors = Value();
    } else if (arg == "--baseline") {
      options.baseline = Value();
    } else if (arg == "--valgrind") {
      options.valgrind = Value();
    } else if (arg == "--xxd") {
      options.xxd = Value();
    } else if (arg == "--starts-only") {
      options.startsOnly = true;
    } else if (arg == "--text-only") {
      options.textOnly = true;
    } else if (arg == "--repeat") {
      options.repeat = Count();
    } else if (arg == "--starts") {
      options.starts = Count();
    } else if (arg == "--keys") {
      options.keys = Count();
    } else if (arg == "--steps") {
      options.steps = std::min(Count(), MaxKeys - 1);
    } else if (arg == "--paste") {
      options.paste = Count();
    } else if (arg == "--play-keys") {
      options.playKeys = Count();
    } else if (arg == "--play-only") {
      options.playOnly = true;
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
        "usage: terminal_bench KEYSEQ [--baseline KEYSEQ] [--nano PATH] [--vim PATH] "
        "[--floors DIR] [--valgrind PATH] [--xxd PATH] [--starts-only] [--text-only] "
        "[--play-only] [--repeat N] [--starts N] [--keys N] [--steps N] [--paste N] "
        "[--play-keys N] [--quiet-ms N]");
  }
  // The floors are built beside the benchmark.
  if (options.floors.empty()) {
    options.floors = std::filesystem::path(argv[0]).parent_path().string();
  }
  if (options.keys < ListRows) Fail("--keys must be at least " + std::to_string(ListRows));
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
  if (options.playOnly) {
    MachineLoad.Sample();
    const PlayFigures play = MeasurePlay(options, directory.Path());
    PrintAlone("The player against its floor", options, PlayRows(play, options));
    PrintLosses(play);
    return 0;
  }
  const std::filesystem::path longList = directory.Path() / "long.keys";
  WriteKeyFile(longList, MaxKeys);
  if (options.textOnly) {
    const TextFigures text = MeasureText(options, longList);
    PrintAlone("The text form against xxd", options, TextRows(text));
    return 0;
  }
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

  MachineLoad.Sample();
  // keyseq's own bytes, for the floors to write.
  const KeyseqOutput output = CaptureKeyseq(options);
  const std::filesystem::path frames = directory.Path() / "frames";
  WriteFrames(frames, output.frames);
  const std::string startFloor = (std::filesystem::path(options.floors) / "start_floor").string();
  const std::string sharedFloor =
      (std::filesystem::path(options.floors) / "start_floor_shared").string();
  const std::string keyFloor = (std::filesystem::path(options.floors) / "key_floor").string();
  for (const std::string& floor : {startFloor, sharedFloor, keyFloor}) {
    if (access(floor.c_str(), X_OK) != 0) Fail("no " + floor + " (give --floors DIR)");
  }
  // The floors are answered nothing: they ask keyseq's questions but read no answer.
  PtyOptions silent;
  silent.replies = TerminalReplies::None;

  const std::vector<StartFigures> starts = MeasureStarts(
      {
          {options.keyseq, [](int) { return std::vector<std::string>{}; }, KeyseqReady, QuitKeyseq},
          {options.keyseq, [&](int) { return std::vector<std::string>{longList.string()}; },
           [](const PtyTerminal& t) {
             return KeyseqReady(t) && RowShowsRecord(t, 23, ListRows - 1);
           },
           QuitKeyseq},
          {startFloor, [&](int) { return std::vector<std::string>{output.firstFrame}; },
           KeyseqReady, QuitBySignal, silent},
          {sharedFloor, [&](int) { return std::vector<std::string>{output.firstFrame}; },
           KeyseqReady, QuitBySignal, silent},
          {options.nano, [&](int) { return NanoArguments(EmptyFile()); }, NanoReady, QuitNano},
          {options.vim, [&](int) { return VimArguments(EmptyFile()); }, VimReady, QuitVim},
      },
      options);
  const StartFigures& keyseqStart = starts[0];
  const StartFigures& keyseqLongStart = starts[1];
  const StartFigures& floorStart = starts[2];
  const StartFigures& sharedFloorStart = starts[3];
  const StartFigures& nanoStart = starts[4];
  const StartFigures& vimStart = starts[5];
  if (options.startsOnly) {
    std::cout << "Start-up to the first complete frame, from execve, ms: keyseq "
              << Fixed(keyseqStart.firstFrameMs, 3) << " (15000 records "
              << Fixed(keyseqLongStart.firstFrameMs, 3) << "), floor "
              << Fixed(floorStart.firstFrameMs, 3) << ", nano " << Fixed(nanoStart.firstFrameMs, 3)
              << "; keyseq / floor "
              << Ratios(keyseqStart.repetitionMs, floorStart.repetitionMs).Text()
              << "; against the floor on the shared C library "
              << Ratios(keyseqStart.repetitionMs, sharedFloorStart.repetitionMs).Text() << " ("
              << Fixed(sharedFloorStart.firstFrameMs, 3) << " ms; floors "
              << Ratios(sharedFloorStart.repetitionMs, floorStart.repetitionMs).Text()
              << "); minor faults " << Fixed(keyseqStart.minorFaults, 0) << " / "
              << Fixed(floorStart.minorFaults, 0) << " / " << Fixed(sharedFloorStart.minorFaults, 0)
              << "; load " << Fixed(MachineLoad.lowest, 2) << "\u2013"
              << Fixed(MachineLoad.highest, 2) << "\n";
    return 0;
  }

  Typist floorTypist = KeyseqTypist(options);
  floorTypist.name = "key_floor";
  floorTypist.program = keyFloor;
  floorTypist.arguments = {output.beforeKeys, frames.string()};
  floorTypist.quit = QuitBySignal;
  floorTypist.pty = silent;
  std::vector<Typist> typists = {
      KeyseqTypist(options),
      floorTypist,
      PeerTypist("nano", options.nano, NanoArguments(EmptyFile()), NanoReady, "", QuitNano,
                 options),
      PeerTypist("vim", options.vim, VimArguments(EmptyFile()), VimReady, "i", QuitVim, options),
      PeerTypist("cat", "/bin/sh", CatArguments, CatReady, "", QuitBySignal, options),
  };
  if (!options.baseline.empty()) {
    Typist baseline = KeyseqTypist(options);
    baseline.name = "keyseq without undo";
    baseline.program = options.baseline;
    typists.push_back(std::move(baseline));
  }
  TypeLetters(typists, options);
  const Typist& typing = typists[0];
  const Typist& floorTyping = typists[1];
  const Tally nanoTyping = typists[2].All();
  const Tally vimTyping = typists[3].All();
  const Tally catEcho = typists[4].All();
  const TextFigures text = MeasureText(options, longList);
  const PasteFigures paste = KeyseqPaste(options, directory.Path());
  const DownFigures down = KeyseqDown(options, longList);
  const PlayFigures play = MeasurePlay(options, directory.Path());
  const bool callgrind = access(options.valgrind.c_str(), X_OK) == 0;
  const InstructionFigures instructions =
      callgrind ? MeasureInstructions(options, directory.Path(), typing.split)
                : InstructionFigures{};
  Options withoutUndo = options;
  withoutUndo.keyseq = options.baseline;
  const bool compared = !options.baseline.empty();
  const InstructionFigures baselineInstructions =
      callgrind && compared ? MeasureInstructions(withoutUndo, directory.Path(), typing.split)
                            : InstructionFigures{};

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
                  Fixed(vimTyping.LatencyMs(), 3), none, none});
  if (compared) {
    const Tally before = typists[5].All();
    rows.back().baseline = Fixed(before.LatencyMs(), 3);
    rows.push_back({"... keyseq against keyseq without undo, typed in turns with it", "", none,
                    none, "<= 1.05 \u00D7 without undo",
                    Ratio(all.LatencyMs(), 1.05, before.LatencyMs(), true),
                    Fixed(before.LatencyMs(), 3)});
  }
  if (compared && callgrind) {
    const auto PerKey = [&](const InstructionFigures& f) {
      return (f.barMove * typing.split + f.scroll * (options.keys - typing.split)) / options.keys;
    };
    const double with = PerKey(instructions);
    const double without = PerKey(baselineInstructions);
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
  if (compared) rows.back().baseline = Fixed(typists[5].All().BytesPerKey(), 1);
  rows.push_back({"Typed letters: changed cells per key", Fixed(all.CellsPerKey(), 1),
                  Fixed(nanoTyping.CellsPerKey(), 1), Fixed(vimTyping.CellsPerKey(), 1), none,
                  none});
  rows.push_back({"Typed letters: bytes per changed cell", Fixed(all.BytesPerCell(), 2),
                  Fixed(nanoTyping.BytesPerCell(), 2), Fixed(vimTyping.BytesPerCell(), 2), "< 1",
                  Verdict(all.BytesPerCell() < 1)});
  const Tally typingFirst = typing.First();
  const Tally typingSecond = typing.Second();
  for (const auto& [name, tally] : {std::pair{"bar moves down (keys 1-20)", &typingFirst},
                                    std::pair{"page scrolls (keys 21+)", &typingSecond}}) {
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

  // Against the floors.
  std::vector<FloorRow> floorRows;
  const auto Aim = [](const Ratios& ratios, double atMost) {
    return Verdict(!ratios.values.empty() && ratios.Median() <= atMost);
  };
  const Ratios startRatios(keyseqStart.repetitionMs, floorStart.repetitionMs);
  floorRows.push_back({"Start-up to the first complete frame, empty list, from execve, ms: median",
                       Fixed(keyseqStart.firstFrameMs, 2), Fixed(floorStart.firstFrameMs, 2),
                       startRatios.Text(), "<= 1.15 \u00D7", Aim(startRatios, 1.15)});
  const Ratios longStartRatios(keyseqLongStart.repetitionMs, floorStart.repetitionMs);
  floorRows.push_back({"... with the 15000-record file (the floor draws the empty list)",
                       Fixed(keyseqLongStart.firstFrameMs, 2), Fixed(floorStart.firstFrameMs, 2),
                       longStartRatios.Text(), none, none});
  floorRows.push_back({"... minor page faults by then (empty list)",
                       Fixed(keyseqStart.minorFaults, 0), Fixed(floorStart.minorFaults, 0), none,
                       none, none});
  // The same floor on the shared C library, as keyseq is linked: the share of
  // the loader, and keyseq's own share beyond it.
  floorRows.push_back({"... the floor linked with the shared C library, as keyseq is: start-up, ms",
                       Fixed(keyseqStart.firstFrameMs, 2), Fixed(sharedFloorStart.firstFrameMs, 2),
                       Ratios(keyseqStart.repetitionMs, sharedFloorStart.repetitionMs).Text(), none,
                       none});
  floorRows.push_back(
      {"... that floor against the static floor (what loading the shared C library costs)",
       Fixed(sharedFloorStart.firstFrameMs, 2), Fixed(floorStart.firstFrameMs, 2),
       Ratios(sharedFloorStart.repetitionMs, floorStart.repetitionMs).Text(), none, none});
  floorRows.push_back({"... minor page faults of that floor", Fixed(keyseqStart.minorFaults, 0),
                       Fixed(sharedFloorStart.minorFaults, 0), none, none, none});
  for (const auto& [name, part, aim] :
       {std::tuple{"a typed letter on a scrolling page (keys 21+)", &Typist::second, 1.05},
        std::tuple{"a typed letter that moves the bar (keys 1-20)", &Typist::first, 0.0}}) {
    const std::vector<Tally>& keyseqTallies = typing.*part;
    const std::vector<Tally>& floorTallies = floorTyping.*part;
    const Tally keyseqSum = Typist::Sum(keyseqTallies);
    const Tally floorSum = Typist::Sum(floorTallies);
    const Ratios latency(PerRepetition(keyseqTallies, &Tally::LatencyMs),
                         PerRepetition(floorTallies, &Tally::LatencyMs));
    floorRows.push_back({std::string("Time from the key's byte to the last byte of its frame, ") +
                             name + ", ms: median",
                         Fixed(keyseqSum.LatencyMs(), 3), Fixed(floorSum.LatencyMs(), 3),
                         latency.Text(), aim > 0 ? "<= " + Fixed(aim, 2) + " \u00D7" : none,
                         aim > 0 ? Aim(latency, aim) : none});
    const Ratios processor(PerRepetition(keyseqTallies, &Tally::ProcessorUsPerKey),
                           PerRepetition(floorTallies, &Tally::ProcessorUsPerKey));
    floorRows.push_back({std::string("... processor time a key, µs"),
                         Fixed(keyseqSum.ProcessorUsPerKey(), 1),
                         Fixed(floorSum.ProcessorUsPerKey(), 1), processor.Text(), none, none});
  }
  if (callgrind) {
    floorRows.push_back({"Instructions a key (callgrind): the page scrolls",
                         Fixed(instructions.scroll, 0), none, none, "<= 18500",
                         Verdict(instructions.scroll <= 18500)});
    floorRows.push_back({"Instructions a key (callgrind): the bar moves",
                         Fixed(instructions.barMove, 0), none, none, none, none});
    floorRows.push_back({"Instructions from the start on an empty list to the end, no key",
                         Fixed(instructions.startAndEnd, 0), none, none, none, none});
  }
  for (FloorRow& row : TextRows(text)) floorRows.push_back(std::move(row));
  for (FloorRow& row : PlayRows(play, options)) floorRows.push_back(std::move(row));

  std::cout << "Date: " << Today() << "  \n"
            << "System: " << Uname() << "  \n"
            << "CPU: " << CpuModel() << "  \n"
            << "keyseq: " << options.keyseq << "; nano: " << options.nano
            << " (--ignorercfiles); vim: " << options.vim
            << " (-u NONE -N -i NONE); terminal 80x25, TERM=xterm-256color, libvterm  \n\n";
  PrintTable(rows);
  std::cout << "\nAgainst the floors, in the same run: " << options.repeat
            << " repetitions (start-ups: " << options.starts
            << " each a repetition; keys: " << options.keys
            << " each; plays into QEMU: " << options.playKeys
            << " letters each); the ratio is the median of the repetitions' ratios, "
            << "with the lowest and highest. Load (one-minute average) during the run: "
            << Fixed(MachineLoad.lowest, 2) << "\u2013" << Fixed(MachineLoad.highest, 2) << ".\n\n";
  PrintFloorTable(floorRows);
  PrintLosses(play);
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
