// KSPLAY.COM, the DOS player, proven in DOSBox: the program as keyseq
// --dos-player writes it, key files, and the key echo program of dos/
// (KEYECHO.COM, which reads keys through INT 16h function 00h and writes each
// with the BIOS tick count of its arrival) in a folder that DOSBox mounts as
// C:, run headless from DOSBox's command line. Times are measured in BIOS
// ticks inside the machine, so that a loaded host does not change them.
// The tests of keyseq --dos-player itself come first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "console/key_codes.hpp"
#include "editor/key_file_format.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

using namespace std::chrono_literals;

std::string ReadText(const std::string& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

std::string Hex(KeyCode code) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", code);
  return text;
}

// --- keyseq --dos-player ----------------------------------------------------

TEST(DosPlayerOption, WritesTheProgramAsBuiltAndSaysWhere) {
  TempDir dir;
  const ProgramRun run = RunProgram({KEYSEQ_BINARY, "--dos-player", dir.path()});
  ASSERT_TRUE(run.exited && run.status == 0) << run;
  const Bytes program = ReadFile(KSPLAY_COM);
  ASSERT_GT(program.size(), 100u);
  EXPECT_EQ(ReadFile(dir / "KSPLAY.COM"), program);
  EXPECT_EQ(run.out,
            "Wrote " + dir.path() + "/KSPLAY.COM (" + std::to_string(program.size()) + " bytes)\n");
  EXPECT_EQ(run.err, "");
  // The joined form, into a directory named with a slash at its end.
  std::filesystem::create_directory(dir / "sub");
  const ProgramRun joined = RunProgram({KEYSEQ_BINARY, "--dos-player=" + dir / "sub/"});
  ASSERT_TRUE(joined.exited && joined.status == 0) << joined;
  EXPECT_EQ(ReadFile(dir / "sub/KSPLAY.COM"), program);
}

TEST(DosPlayerOption, RefusesWhatItCannotWriteAsANewFile) {
  TempDir dir;
  WriteFile(dir / "target", Bytes{1, 2, 3});
  std::filesystem::create_directory(dir / "link");
  std::filesystem::create_symlink(dir / "target", dir / "link/KSPLAY.COM");
  std::filesystem::create_directory(dir / "full");
  WriteFile(dir / "full/KSPLAY.COM", Bytes{4, 5});
  struct Row {
    std::string directory;
    std::string message;  // the one line on standard error, after "keyseq: "
  };
  const Row rows[] = {
      {dir / "missing", "cannot create " + dir / "missing/KSPLAY.COM: No such file or directory"},
      {dir / "link", "cannot create " + dir / "link/KSPLAY.COM: File exists"},
      {dir / "full", "cannot create " + dir / "full/KSPLAY.COM: File exists"},
      {dir / "target", "cannot create " + dir / "target/KSPLAY.COM: Not a directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.directory);
    const ProgramRun run = RunProgram({KEYSEQ_BINARY, "--dos-player", row.directory});
    EXPECT_TRUE(run.exited && run.status == 1) << run;
    EXPECT_EQ(run.err, "keyseq: " + row.message + "\n");
    EXPECT_EQ(run.out, "");
  }
  // The link's target and the file there are as they were.
  EXPECT_EQ(ReadFile(dir / "target"), (Bytes{1, 2, 3}));
  EXPECT_EQ(ReadFile(dir / "full/KSPLAY.COM"), (Bytes{4, 5}));
}

// The command line's refusals are the command line test's; here: a refusal
// writes nothing, and the help names the mode.
TEST(DosPlayerOption, ABadCommandLineWritesNothing) {
  TempDir dir;
  const std::vector<std::vector<std::string>> rows = {
      {"--dos-player", dir.path(), "more"},
      {"file.keys", "--dos-player", dir.path()},
  };
  for (const std::vector<std::string>& row : rows) {
    std::vector<std::string> argv = {KEYSEQ_BINARY};
    argv.insert(argv.end(), row.begin(), row.end());
    SCOPED_TRACE(argv[1] + " " + argv[2]);
    const ProgramRun run = RunProgram(argv);
    EXPECT_TRUE(run.exited && run.status == 2) << run;
  }
  EXPECT_TRUE(dir.Names().empty());
  const ProgramRun help = RunProgram({KEYSEQ_BINARY, "--help"});
  EXPECT_NE(help.out.find("keyseq --dos-player DIR\n"), std::string::npos) << help.out;
}

// --- KSPLAY in DOSBox -------------------------------------------------------

// What KEYECHO writes after its last key: the marker, which no test plays
// but as its file's last record.
constexpr KeyCode Marker = 0x84FF;
// BIOS timer ticks per second, and per day (where the count starts again).
constexpr double BiosTicksPerSecond = 1193182.0 / 65536.0;
constexpr std::uint32_t BiosTicksPerDay = 0x1800B0;

struct Record {
  KeyCode code;
  std::uint16_t time;  // in 1/18 s
};

// A key file of `records`, written by the key file format.
Bytes KeyFile(const std::vector<Record>& records) {
  std::vector<KeyRecord> keys;
  for (const Record& record : records) {
    keys.push_back({static_cast<std::uint8_t>(record.code & 0xFF),
                    static_cast<std::uint8_t>(record.code >> 8), record.time});
  }
  static KeyFileBytes bytes;
  const std::span<const std::uint8_t> file = EncodeKeyFile(keys, bytes);
  return Bytes(file.begin(), file.end());
}

// `codes` at time 0 each, then the marker.
std::vector<Record> AtOnce(const std::vector<KeyCode>& codes) {
  std::vector<Record> records;
  for (KeyCode code : codes) records.push_back({code, 0});
  records.push_back({Marker, 0});
  return records;
}

// A key as KEYECHO got it.
struct Arrival {
  KeyCode code;
  std::uint32_t tick;  // the BIOS tick count when it arrived
};

// The keys of a KEYECHO output file, the marker included.
std::vector<Arrival> Arrivals(const Bytes& bytes) {
  std::vector<Arrival> arrivals;
  for (std::size_t i = 0; i + 6 <= bytes.size(); i += 6) {
    arrivals.push_back({static_cast<KeyCode>(bytes[i] | bytes[i + 1] << 8),
                        static_cast<std::uint32_t>(bytes[i + 2] | bytes[i + 3] << 8 |
                                                   bytes[i + 4] << 16 | bytes[i + 5] << 24)});
  }
  return arrivals;
}

// Checks that the keys that arrived are `records`' codes, in order; says
// which ones are not.
void ExpectCodes(const std::vector<Arrival>& arrivals, const std::vector<Record>& records) {
  std::vector<std::string> differences;
  for (std::size_t i = 0; i < std::max(arrivals.size(), records.size()); ++i) {
    const std::string sent = i < records.size() ? Hex(records[i].code) : "nothing";
    const std::string got = i < arrivals.size() ? Hex(arrivals[i].code) : "nothing";
    if (sent != got)
      differences.push_back("key " + std::to_string(i + 1) + ": " + sent + ", got " + got);
    if (differences.size() == 20) break;
  }
  for (const std::string& difference : differences) ADD_FAILURE() << difference;
}

// A DOSBox session: a temporary folder mounted as C: holding KSPLAY.COM (as
// keyseq --dos-player writes it) and KEYECHO.COM, and the DOS command lines
// it runs, one after the other, before DOSBox ends.
class DosBox {
 public:
  DosBox() {
    std::filesystem::create_directory(dir_ / "c");
    const ProgramRun put = RunProgram({KEYSEQ_BINARY, "--dos-player", Drive()});
    EXPECT_TRUE(put.exited && put.status == 0) << put;
    std::filesystem::copy_file(KEY_ECHO_COM, Drive() + "/KEYECHO.COM");
    // Fixed cycles: the machine's speed, and so its timer, does not follow
    // the host's load. No sound, no mouse, no expanded memory.
    WriteFile(dir_ / "dosbox.conf", Text("[sdl]\noutput=surface\nautolock=false\n"
                                         "[cpu]\ncore=normal\ncputype=auto\ncycles=fixed 20000\n"
                                         "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                                         "[dos]\nxms=true\nems=false\numb=false\n"));
  }

  std::string Drive() const { return dir_ / "c"; }
  std::string File(std::string_view name) const { return Drive() + "/" + std::string(name); }
  void Put(std::string_view name, const Bytes& bytes) const { WriteFile(File(name), bytes); }

  // Runs `lines` (DOS commands, at most one KEYECHO waiting for keys at a
  // time) and returns once DOSBox has ended; false, having said why, when it
  // did not end within `limit`.
  bool Run(const std::vector<std::string>& lines, std::chrono::seconds limit) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("HOME", dir_.path().c_str(), 1);  // DOSBox keeps its own files there
    // The lines go into a batch file: DOSBox takes only a few -c commands.
    // (-exit would end it after a program named on its command line only.)
    std::string batch;
    for (const std::string& line : lines) batch += line + "\r\n";
    WriteFile(File("RUN.BAT"), Text(batch));
    const std::vector<std::string> argv = {DOSBOX_PROGRAM,
                                           "-conf",
                                           dir_ / "dosbox.conf",
                                           "-c",
                                           "mount c " + Drive(),
                                           "-c",
                                           "c:",
                                           "-c",
                                           "CALL RUN.BAT",
                                           "-c",
                                           "exit"};
    const ProgramRun run = RunProgram(argv, {.timeout = limit});
    if (!run.exited) {
      std::string files;
      for (const std::string& name : dir_.Names("c")) files += " " + name;
      ADD_FAILURE() << "DOSBox did not end within " << limit.count()
                    << " s (a key lost, or KSPLAY hung the machine); the files on C:" << files
                    << "; its output: " << run.out << run.err;
      return false;
    }
    return true;
  }

 private:
  static Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

  TempDir dir_;
};

bool HaveDosBox() { return std::string_view(DOSBOX_PROGRAM).find('/') != std::string_view::npos; }

// Every code of the PC key table, in an order of its own.
std::vector<KeyCode> KeyTableCodes() {
  std::vector<KeyCode> codes;
  for (unsigned code = 0; code <= 0xFFFF; ++code) {
    if (code != 0 && IsReportedKeyCode(static_cast<KeyCode>(code))) {
      codes.push_back(static_cast<KeyCode>(code));
    }
  }
  return codes;
}

// Codes no key gives, that KSPLAY plays all the same. DOSBox's function 00h
// hands out what the buffer holds but for the enhanced keyboard's codes (a
// scan code above 84h, an ASCII code E0h or F0h with a scan code), which it
// holds back or changes, as a PC BIOS does: those are left out.
constexpr KeyCode NoKeyCodes[] = {0x3B41, 0x01FF, 0x7F7F, 0x8441, 0x0101, 0x4441, 0x2E00 | 0x7B};

TEST(DosPlayer, EveryCodeComesBackInOrderAndExact) {
  if (!HaveDosBox()) GTEST_SKIP() << "no dosbox";
  for (KeyCode code : NoKeyCodes) EXPECT_FALSE(IsReportedKeyCode(code)) << Hex(code);
  // The key table twice over, shuffled, with Ctrl+Break (0000) among it and
  // codes no key gives.
  std::vector<KeyCode> codes = KeyTableCodes();
  ASSERT_GT(codes.size(), 400u);
  const std::size_t table = codes.size();
  codes.insert(codes.end(), codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(table));
  codes.insert(codes.end(), std::begin(NoKeyCodes), std::end(NoKeyCodes));
  codes.insert(codes.end(), 8, 0x0000);
  std::mt19937 random(18);
  std::shuffle(codes.begin(), codes.end(), random);
  codes.insert(codes.begin(), 0x0000);  // first too, before any reader runs
  const std::vector<Record> all = AtOnce(codes);

  // The example file of the README, as the README plays it.
  const Bytes example = ReadFile(KEYSEQ_EXAMPLES "/hello.keys");
  std::vector<Record> hello;
  for (std::size_t i = 0; i + 4 <= example.size() - 2; i += 4) {
    hello.push_back({static_cast<KeyCode>(example[i] | example[i + 1] << 8), 0});
  }
  ASSERT_GT(hello.size(), 10u);
  hello.push_back({Marker, 0});

  // A slow reader, half a second a key, behind a 40-key file played at once:
  // the buffer (15 keys) fills and every key waits its turn.
  std::vector<KeyCode> forty;
  for (KeyCode i = 0; i < 40; ++i) forty.push_back(codes[1 + i]);
  const std::vector<Record> slow = AtOnce(forty);

  DosBox dos;
  dos.Put("ALL.KEY", KeyFile(all));
  dos.Put("HELLO.KEY", KeyFile(hello));
  dos.Put("SLOW.KEY", KeyFile(slow));
  ASSERT_TRUE(dos.Run({"KSPLAY ALL.KEY /S:0 > ALL.TXT", "KEYECHO ALL.OUT", "KSPLAY HELLO.KEY /S:0",
                       "KEYECHO HELLO.OUT", "KSPLAY SLOW.KEY /S:0", "KEYECHO SLOW.OUT /S"},
                      240s));
  EXPECT_EQ(ReadText(dos.File("ALL.TXT")),
            "Playing " + std::to_string(all.size()) + " keys from ALL.KEY, 0.0 s.\r\n");
  {
    SCOPED_TRACE("every code");
    ExpectCodes(Arrivals(ReadFile(dos.File("ALL.OUT"))), all);
  }
  {
    SCOPED_TRACE("the example");
    ExpectCodes(Arrivals(ReadFile(dos.File("HELLO.OUT"))), hello);
  }
  {
    SCOPED_TRACE("the slow reader");
    const std::vector<Arrival> arrivals = Arrivals(ReadFile(dos.File("SLOW.OUT")));
    ExpectCodes(arrivals, slow);
    // It did read slowly: the buffer was full while KSPLAY waited.
    ASSERT_EQ(arrivals.size(), slow.size());
    EXPECT_GE(arrivals.back().tick - arrivals.front().tick, 9u * 39u);
  }
}

// A file of `seconds` with keys at irregular distances (a few ticks to two
// seconds, some at the same time), the marker last.
std::vector<Record> TimedFile(unsigned seed, unsigned seconds) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> gap(0, 36);
  const std::vector<KeyCode> codes = KeyTableCodes();
  std::vector<Record> records;
  unsigned time = 1000 + seed;  // the first record's time is no zero
  while (time < 1000 + seed + 18 * seconds) {
    records.push_back({codes[random() % codes.size()], static_cast<std::uint16_t>(time)});
    // Two seconds to the second key, for the start of KEYECHO.
    time += records.size() == 1 ? 36u : static_cast<unsigned>(gap(random));
  }
  records.push_back({Marker, static_cast<std::uint16_t>(1000 + seed + 18 * seconds)});
  return records;
}

// Checks that every key of `records` played at `speed` arrived within one
// BIOS tick of its due time: (ticks(i) - ticks(0)) / 18 s / speed after the
// start. The start is taken from the second key's arrival: the first can
// wait in the buffer while DOS starts KEYECHO.
void ExpectOnTime(const std::vector<Arrival>& arrivals, const std::vector<Record>& records,
                  double speed) {
  ExpectCodes(arrivals, records);
  ASSERT_EQ(arrivals.size(), records.size());
  ASSERT_GE(records.size(), 3u);
  const auto due = [&](std::size_t i) {
    return (records[i].time - records[0].time) / 18.0 / speed * BiosTicksPerSecond;
  };
  std::uint32_t previous = arrivals[1].tick;
  std::uint32_t days = 0;  // midnights passed
  int late = 0;
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    if (arrivals[i].tick < previous) ++days;
    previous = arrivals[i].tick;
    const double measured = arrivals[i].tick + days * double(BiosTicksPerDay) - arrivals[1].tick;
    const double expected = due(i) - due(1);
    if (std::fabs(measured - expected) > 1.0 && ++late <= 10) {
      ADD_FAILURE() << "key " << i + 1 << " (" << Hex(records[i].code) << ", time "
                    << records[i].time << "): arrived " << measured << " ticks after key 2, due "
                    << expected;
    }
  }
  EXPECT_EQ(late, 0) << "keys off their time";
}

TEST(DosPlayer, KeysArriveWithinOneTickOfTheirTimeAtEverySpeed) {
  if (!HaveDosBox()) GTEST_SKIP() << "no dosbox";
  struct Row {
    std::string name;
    std::string speed;  // as /S: takes it
    double value;
    unsigned seconds;  // of the file
  };
  const Row rows[] = {
      {"S1", "1", 1.0, 60},
      {"S2", "2", 2.0, 20},
      {"S05", "0.5", 0.5, 20},
  };
  DosBox dos;
  std::vector<std::string> lines;
  std::vector<std::vector<Record>> files;
  for (const Row& row : rows) {
    files.push_back(TimedFile(static_cast<unsigned>(files.size()) + 1, row.seconds));
    dos.Put(row.name + ".KEY", KeyFile(files.back()));
    lines.push_back("KSPLAY " + row.name + ".KEY /S:" + row.speed + " > " + row.name + ".TXT");
    lines.push_back("KEYECHO " + row.name + ".OUT");
  }
  // 60 + 10 + 40 seconds of play, in the machine's own time.
  ASSERT_TRUE(dos.Run(lines, 600s));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("/S:" + rows[i].speed);
    const std::vector<Record>& records = files[i];
    char length[32];
    std::snprintf(length, sizeof length, "%.1f",
                  (records.back().time - records.front().time) / 18.0 / rows[i].value);
    EXPECT_EQ(ReadText(dos.File(rows[i].name + ".TXT")),
              "Playing " + std::to_string(records.size()) + " keys from " + rows[i].name +
                  ".KEY, " + length + " s.\r\n");
    ExpectOnTime(Arrivals(ReadFile(dos.File(rows[i].name + ".OUT"))), records, rows[i].value);
  }
}

// DOS's largest free memory block, in paragraphs, as KEYECHO /M wrote it.
unsigned LargestFreeBlock(const DosBox& dos, std::string_view name) {
  const Bytes bytes = ReadFile(dos.File(name));
  return bytes.size() == 2 ? static_cast<unsigned>(bytes[0] | bytes[1] << 8) : 0;
}

TEST(DosPlayer, StopsOnRequestAndFailsWithNothingResident) {
  if (!HaveDosBox()) GTEST_SKIP() << "no dosbox";
  DosBox dos;
  std::vector<Record> slowKeys;  // a key a second for a minute
  for (std::uint16_t i = 0; i < 60; ++i)
    slowKeys.push_back({0x1E61, static_cast<std::uint16_t>(18 * i)});
  dos.Put("LONG.KEY", KeyFile(slowKeys));
  dos.Put("SHORT.KEY", Bytes{0x61, 0x1E, 0});  // no whole record
  dos.Put("ODD.KEY", Bytes{0x61, 0x1E});       // no whole record, no terminator
  dos.Put("EMPTY.KEY", Bytes{0, 0});           // the empty key file
  std::vector<Record> most;                    // 15000 records: 60000 bytes
  for (unsigned i = 0; i < MaxKeys; ++i) most.push_back({0x1E61, static_cast<std::uint16_t>(i)});
  dos.Put("MOST.KEY", KeyFile(most));

  // Each case runs a command line, catches what it prints in Pn.TXT and its
  // error level in An.TXT and Bn.TXT, and then DOS's largest free block in
  // Mn.BIN.
  struct Row {
    std::string command;
    std::string output;  // printed
    int level;           // the error level; -1: not told (LOADFIX keeps it)
  };
  const std::string usage = "Usage: KSPLAY FILE [/S:X] | KSPLAY /U\r\n";
  const std::string speed = "KSPLAY: /S takes a speed from 0.1 to 100, or 0\r\n";
  const Row rows[] = {
      {"KSPLAY LONG.KEY", "Playing 60 keys from LONG.KEY, 59.0 s.\r\n", 0},
      {"KSPLAY EMPTY.KEY", "KSPLAY: a key file is playing already; KSPLAY /U stops it\r\n", 1},
      {"KSPLAY /U", "KSPLAY: stopped, and removed from memory\r\n", 0},
      {"KSPLAY /U", "KSPLAY: nothing is playing\r\n", 1},
      {"KSPLAY NONE.KEY", "KSPLAY: NONE.KEY: no such file\r\n", 1},
      {"KSPLAY SHORT.KEY", "KSPLAY: SHORT.KEY: not a key file\r\n", 1},
      {"KSPLAY ODD.KEY /S:2", "KSPLAY: ODD.KEY: not a key file\r\n", 1},
      {"KSPLAY EMPTY.KEY", "Playing 0 keys from EMPTY.KEY, 0.0 s.\r\n", 0},
      // LOADFIX takes all but a few KB, too few for 60000 bytes of records.
      // (DOSBox's LOADFIX passes the last argument twice: /S:1 /S:1.)
      {"LOADFIX -590 KSPLAY MOST.KEY /S:1",
       "590 kb allocated.\r\nKSPLAY: MOST.KEY: not enough memory for its records\r\n"
       "590 kb freed.\r\n",
       -1},
      // A BIOS data area without a keyboard buffer (KEYECHO /X spoils its
      // bounds; the next case puts them back).
      {"KSPLAY LONG.KEY", "KSPLAY: this BIOS has no keyboard buffer\r\n", 1},
      {"KSPLAY", usage, 2},
      {"KSPLAY LONG.KEY EMPTY.KEY", usage, 2},
      {"KSPLAY LONG.KEY /Q", usage, 2},
      {"KSPLAY /U LONG.KEY", usage, 2},
      {"KSPLAY LONG.KEY /S:0.05", speed, 2},
      {"KSPLAY LONG.KEY /S:100.5", speed, 2},
      {"KSPLAY LONG.KEY /S:1.255", speed, 2},
      {"KSPLAY LONG.KEY /S:x", speed, 2},
  };
  constexpr std::size_t BiosCase = 9;
  std::vector<std::string> lines = {"KEYECHO M.BIN /M"};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const std::string n = std::to_string(i);
    if (i == BiosCase) lines.push_back("KEYECHO X.BIN /X");
    lines.push_back(rows[i].command + " > P" + n + ".TXT");
    // (DOSBox makes the file of a redirection also when IF finds the level
    // lower: one file each.)
    lines.push_back("IF ERRORLEVEL 1 ECHO 1> A" + n + ".TXT");
    lines.push_back("IF ERRORLEVEL 2 ECHO 2> B" + n + ".TXT");
    if (i == BiosCase) lines.push_back("KEYECHO X.BIN /R");
    // After /U: no key comes any more (the waiting ones are read first).
    if (i == 2) lines.push_back("KEYECHO LATE.OUT /D");
    lines.push_back("KEYECHO M" + n + ".BIN /M");
  }
  ASSERT_TRUE(dos.Run(lines, 300s));

  const unsigned before = LargestFreeBlock(dos, "M.BIN");
  ASSERT_GT(before, 0u);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const std::string n = std::to_string(i);
    SCOPED_TRACE(rows[i].command + " (case " + n + ")");
    EXPECT_EQ(ReadText(dos.File("P" + n + ".TXT")), rows[i].output);
    const bool one = !ReadText(dos.File("A" + n + ".TXT")).empty();
    const bool two = !ReadText(dos.File("B" + n + ".TXT")).empty();
    if (rows[i].level >= 0) {
      EXPECT_EQ(two ? 2 : one ? 1 : 0, rows[i].level);
    }
    // Resident while the first plays (its code and its 240 bytes of
    // records), gone after /U, and nothing stays from any other.
    const unsigned free = LargestFreeBlock(dos, "M" + n + ".BIN");
    if (i <= 1) {
      EXPECT_LT(free, before);
    } else {
      EXPECT_EQ(free, before);
    }
  }
  EXPECT_TRUE(Arrivals(ReadFile(dos.File("LATE.OUT"))).empty()) << "keys came after KSPLAY /U";
}

}  // namespace
}  // namespace keyseq::test
