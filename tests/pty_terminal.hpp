// A program run in a pseudo-terminal, with libvterm playing the terminal on
// the other side: what the program writes is kept as raw bytes and shown on a
// virtual screen the tests read back; what the tests send arrives as typed
// bytes. libvterm answers the queries a real terminal answers (device
// attributes, cursor position); the kitty keyboard query is answered when the
// terminal is told to play a kitty-capable one, the modifyOtherKeys query when
// it plays xterm.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace keyseq::test {

using namespace std::chrono_literals;

// Which queries the terminal answers.
enum class TerminalReplies {
  None,      // none at all: a terminal that stays silent
  Standard,  // what libvterm answers (device attributes and others), no kitty
  Kitty,     // also the kitty keyboard query, with CSI ? 0 u
  Xterm,     // Standard, and the modifyOtherKeys query as xterm answers it
};

struct PtyOptions {
  int cols = 80;
  int rows = 25;
  TerminalReplies replies = TerminalReplies::Standard;
  // The terminal's erase character (VERASE) when not the usual 7Fh.
  std::optional<std::uint8_t> erase;
  // "NAME=value" entries added to the environment (replacing a variable of the
  // same name), or "NAME" alone to remove one. The program starts from the
  // test's environment with TERM=xterm-256color and without NO_COLOR.
  std::vector<std::string> environment;
  // Standard error on the terminal too, as in a shell, instead of a pipe
  // (ErrorOutput is empty then).
  bool errorOnTerminal = false;
  // How long the terminal takes to answer a query, as over a slow connection.
  std::chrono::milliseconds replyDelay{0};
  // The program leads a session of its own on the terminal. Its process group
  // is kept from being orphaned, as under a shell with job control, by a
  // process of the group whose parent is in the session outside the group:
  // a stop signal stops it. Without that (`orphaned`), the kernel discards
  // the stop signals that the terminal's stop key sends, as when the shell
  // that started a job has gone.
  bool orphaned = false;
  // Output to the terminal is stopped before the program starts, as by the
  // stop key (Ctrl+S) of a terminal with flow control: its first write blocks,
  // and every one after it.
  bool outputStoppedAtStart = false;
};

// A colour as the virtual terminal holds it.
struct TerminalColour {
  enum class Kind { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  int index = 0;                              // Indexed: the palette index (0-255)
  std::uint8_t red = 0, green = 0, blue = 0;  // Rgb
  friend bool operator==(const TerminalColour&, const TerminalColour&) = default;
};
std::ostream& operator<<(std::ostream& out, const TerminalColour& colour);

struct TerminalCell {
  std::string text;  // UTF-8; a blank cell is " "
  TerminalColour foreground;
  TerminalColour background;
  bool bold = false;
  bool reverse = false;
  bool blink = false;
};

// How the program ended (or that it is stopped).
struct ProcessEnd {
  enum class Kind { Running, Exited, Signalled, Stopped };
  Kind kind = Kind::Running;
  int value = 0;  // the exit status or the signal number
  bool Exited(int status) const { return kind == Kind::Exited && value == status; }
  bool Signalled(int signal) const { return kind == Kind::Signalled && value == signal; }
};
std::ostream& operator<<(std::ostream& out, const ProcessEnd& end);

class PtyTerminal {
 public:
  // Starts `program` with `arguments` (argv[1]...) on a new pseudo-terminal of
  // the options' size. Standard error goes to a pipe (see ErrorOutput), so that
  // sanitizer reports stay readable.
  PtyTerminal(const std::string& program, const std::vector<std::string>& arguments,
              PtyOptions options = {});
  // Kills the program if it still runs.
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // Sends bytes as if typed.
  void SendBytes(std::string_view bytes);
  // The file status flags (O_NONBLOCK...) of the open file description that
  // the program's descriptor `fd` refers to, or -1 when it has none (or has
  // ended).
  int DescriptionFlags(int fd) const;

  // Processes the program's output until `done` holds or `timeout` passes;
  // returns whether it held. Stops early when the program has closed the
  // terminal.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 3s);
  // Waits until `text` shows anywhere on the screen.
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = 3s);
  // Processes output for `duration` (for checking that something does NOT
  // happen; prefer WaitFor).
  void Pump(std::chrono::milliseconds duration);
  // While off, the terminal reads nothing the program writes, as a terminal
  // that has stopped reading: once the pty's buffer is full, the program's
  // writes block. Standard error is still read. On at the start.
  void SetReadingOutput(bool reading) { readingOutput_ = reading; }
  // Fills the pty's buffer towards the terminal with blanks, so that the
  // program's next write blocks at once. Pre: output is not being read.
  void FillOutput();

  // Row `row` (1-based) as UTF-8 text, every column, blanks as spaces.
  std::string Row(int row) const;
  // The whole screen, rows joined by line breaks, trailing blanks removed.
  std::string ScreenText() const;
  bool ScreenContains(std::string_view text) const;
  // The cell at column `col`, row `row` (both 1-based).
  TerminalCell Cell(int col, int row) const;

  // 1-based cursor position.
  int CursorCol() const;
  int CursorRow() const;
  bool CursorVisible() const { return cursorVisible_; }
  int CursorShape() const { return cursorShape_; }  // VTERM_PROP_CURSORSHAPE_*
  bool CursorBlinking() const { return cursorBlink_; }
  bool AltScreen() const { return altScreen_; }
  int Bells() const { return bells_; }

  // What the program asked of the terminal, followed through the raw bytes.
  bool BracketedPaste() const { return bracketedPaste_; }
  int KittyFlagsPushed() const { return static_cast<int>(kittyStack_.size()); }
  // The kitty flags pushed last, 0 when none are.
  int KittyFlags() const { return kittyStack_.empty() ? 0 : kittyStack_.back(); }
  int ModifyOtherKeys() const { return modifyOtherKeys_; }
  // How many modifyOtherKeys queries (CSI ? 4 m) the program has sent.
  int ModifyOtherKeysQueries() const { return modifyOtherKeysQueries_; }
  bool ApplicationKeypad() const { return applicationKeypad_; }
  // xterm's Num Lock mode (CSI ? 1035), on at the start as in xterm.
  bool NumLockMode() const { return numLockMode_; }

  // Everything the program wrote to the terminal.
  const std::string& RawOutput() const { return raw_; }
  // When the latest of that output was read (the start, before any output).
  std::chrono::steady_clock::time_point LastOutputTime() const { return lastOutput_; }
  // When the program was about to be executed: the start of its own
  // start-up, once the pseudo-terminal and the process were made.
  std::chrono::steady_clock::time_point ExecTime() const { return executed_; }
  // The program's process id.
  pid_t Pid() const { return pid_; }
  // Everything the program wrote to standard error.
  const std::string& ErrorOutput() const { return errors_; }

  // Changes the size (the program gets SIGWINCH).
  void Resize(int cols, int rows);
  int Cols() const { return cols_; }
  int Rows() const { return rows_; }

  // Sends `signal` to the program.
  void Kill(int signal);
  // Closes the terminal's side, as when a terminal window is closed: the
  // program gets SIGHUP, and its later output is lost.
  void HangUp();
  // Waits until the program has ended, having read all it wrote (unless output
  // is not being read); kills it with SIGKILL after `timeout` (and then reports
  // that).
  ProcessEnd WaitExit(std::chrono::milliseconds timeout = 3s);
  // Waits until the program has stopped (SIGSTOP, SIGTSTP...), processing output.
  ProcessEnd WaitStopped(std::chrono::milliseconds timeout = 3s);

  // The terminal's settings before the program started, and now (the pty keeps
  // them after the program has ended).
  const termios& InitialSettings() const { return initialSettings_; }
  termios CurrentSettings() const;
  // Changes the terminal's settings, as `stty` in the shell would.
  void ChangeSettings(const termios& settings);

 private:
  void ProcessOutput(std::string_view bytes);
  void FollowModes(std::string_view bytes);
  void FollowSequence(char leader, std::string_view params, char final);
  void Answer(std::string_view reply);
  void FlushReplies();
  bool ReadOnce(int timeoutMs);
  // Nothing that ReadOnce reads can come any more: the program's side is
  // closed (or not read) and its standard error too.
  bool NothingToRead() const { return (eof_ || !readingOutput_) && errorPipe_ < 0; }
  void Reap(bool block);

  friend struct PtyCallbacks;  // libvterm's callbacks

  pid_t pid_ = -1;
  int master_ = -1;
  int errorPipe_ = -1;
  bool eof_ = false;
  bool readingOutput_ = true;
  ProcessEnd end_;
  PtyOptions options_;
  int cols_;
  int rows_;
  termios initialSettings_{};
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string raw_;
  std::chrono::steady_clock::time_point lastOutput_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point executed_;
  std::string errors_;
  std::string replies_;      // waiting to be written to the program
  std::string lateReplies_;  // answers held back by the reply delay
  std::chrono::steady_clock::time_point lateRepliesDue_;

  bool cursorVisible_ = true;
  bool cursorBlink_ = true;
  int cursorShape_ = 1;
  bool altScreen_ = false;
  int bells_ = 0;
  bool bracketedPaste_ = false;
  std::vector<int> kittyStack_;
  int modifyOtherKeys_ = 0;
  int modifyOtherKeysQueries_ = 0;
  bool applicationKeypad_ = false;
  bool numLockMode_ = true;
  bool savedNumLockMode_ = true;

  // The escape sequence parser that follows the modes (see FollowModes).
  enum class ParseState { Ground, Escape, Csi };
  ParseState parseState_ = ParseState::Ground;
  std::string sequence_;
};

}  // namespace keyseq::test
