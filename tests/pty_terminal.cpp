/*
 * Forks and executes a program on a new pty and feeds what it writes both to libvterm and to a
 * small escape sequence parser of its own. Output is taken in by ReadOnce, which WaitFor, Pump,
 * HangUp, WaitExit and WaitStopped call, so the screen and the mode fields stand still between
 * those calls. Typed bytes and the terminal's answers share one queue, replies_, which
 * FlushReplies writes as far as the pty takes it. Two states steer the waiting: NothingToRead
 * tells when both streams are finished, and end_ holds what waitpid last reported. After HangUp
 * the master descriptor is gone, and the calls that need it throw.
 */
#include "pty_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "console/cp437.hpp"

extern char** environ;

namespace keyseq::test {
namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so it has to follow the failed call directly, before another call can change errno.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void AppendUtf8(std::uint32_t c, std::string& out) {
  std::array<char, 4> bytes{};
  out.append(bytes.data(), EncodeUtf8(static_cast<char32_t>(c), bytes));
}

// The default flag is tested first, because libvterm sets it beside the colour's type: a default
// colour also carries an index or RGB value, which would otherwise be reported as a colour the
// program chose.
TerminalColour FromVterm(const VTermColor& colour, bool foreground) {
  TerminalColour result;
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return result;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    result.kind = TerminalColour::Kind::Indexed;
    result.index = colour.indexed.idx;
  } else {
    result.kind = TerminalColour::Kind::Rgb;
    result.red = colour.rgb.red;
    result.green = colour.rgb.green;
    result.blue = colour.rgb.blue;
  }
  return result;
}

// Without a '=' find returns npos and substr gives the whole entry, so "NAME=value" and a bare
// "NAME" compare equal by name.
std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The environment of the program: the test's own, made predictable, with the
// options' changes.
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view name = NameOf(*entry);
    // COLUMNS and LINES would override the pty's size in programs that honour them, and NO_COLOR
    // would change the colours with the machine the tests run on.
    if (name == "TERM" || name == "NO_COLOR" || name == "COLUMNS" || name == "LINES") {
      continue;
    }
    result.emplace_back(*entry);
  }
  result.emplace_back("TERM=xterm-256color");
  for (const std::string& change : changes) {
    // Erasing before adding makes the later of two changes to one name win. "TERM=vt100" replaces
    // the entry made above; "TERM" alone matches the same entry but has no '=', so nothing is put
    // back.
    std::erase_if(result, [&](const std::string& e) { return NameOf(e) == NameOf(change); });
    if (change.find('=') != std::string::npos) result.push_back(change);
  }
  return result;
}

// The pointers lead into the strings themselves, so the vector passed in must stay alive and
// unchanged while they are used. The null pointer at the end is the terminator execve requires.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Splits "1;2" into numbers; an empty field is `missing`.
std::vector<int> Numbers(std::string_view params, int missing) {
  std::vector<int> numbers;
  std::size_t start = 0;
  // The <= gives an empty last field its turn: "" yields one number and "4;" yields 4 and
  // `missing`. The result is therefore never empty, which callers rely on when they take front().
  // For "1;2", start goes 0, 2, 4, and 4 > 3 ends the loop.
  while (start <= params.size()) {
    const std::size_t end = std::min(params.find(';', start), params.size());
    const std::string_view field = params.substr(start, end - start);
    int value = missing;
    if (!field.empty()) {
      value = 0;
      for (const char c : field) {
        if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
      }
    }
    numbers.push_back(value);
    start = end + 1;
  }
  return numbers;
}

// In the child, a session leader: keeps its process group from being
// orphaned, as a shell with job control does for its jobs. A helper outside
// the group (in a group of its own, in the session) has a child that joins
// the group; both hold no descriptor but one that tells when the program
// ends, and end with it. Returns once the group has that member. Uses only
// what is safe after fork.
void KeepGroupFromBeingOrphaned() {
  // The caller has just run setsid, so its process id is also its group id.
  const pid_t group = getpid();
  int ready[2];
  if (pipe(ready) != 0) return;
  // Waits for the program to end, then ends. The parent death signal is not
  // enough: a program that gives up its privileges may not send it.
  const auto waitForTheProgram = [group] {
    // The member of the group gets the signals that the terminal's keys send to the group.
    // Ignoring them keeps it from ending or stopping before the program does.
    for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_IGN);
    // A pidfd becomes readable when its process ends. It is opened after close_range, which would
    // close it too. If it can't be opened, program is -1, the loop is skipped and the process ends
    // at once.
    const int program = static_cast<int>(syscall(SYS_pidfd_open, group, 0));
    pollfd end{program, POLLIN, 0};
    while (program >= 0 && poll(&end, 1, -1) < 0 && errno == EINTR) {
    }
    _exit(0);
  };
  const pid_t helper = fork();
  if (helper == 0) {
    setpgid(0, 0);
    if (fork() == 0) {
      setpgid(0, group);
      // Sent after setpgid, so that the byte proves the group has its member, and before
      // close_range, which closes this end of the pipe.
      [[maybe_unused]] const ssize_t sent = write(ready[1], "", 1);
      close_range(0, ~0U, 0);
      waitForTheProgram();
    }
    // A copy of the slave or of the error pipe kept open here would hold back the end of file by
    // which the test sees that the program has closed them.
    close_range(0, ~0U, 0);
    waitForTheProgram();
  }
  // With this end closed, the read below gets end of file instead of blocking for good when a fork
  // failed and no one is left to write.
  close(ready[1]);
  char byte;
  while (read(ready[0], &byte, 1) < 0 && errno == EINTR) {
  }
  close(ready[0]);
}

}  // namespace

// libvterm's callbacks, with access to the terminal they report to.
struct PtyCallbacks {
  // Called from within vterm_input_write. The answer is just queued here; ProcessOutput flushes
  // the queue once libvterm has taken in the whole chunk.
  static void Output(const char* bytes, std::size_t length, void* user) {
    auto* self = static_cast<PtyTerminal*>(user);
    if (self->options_.replies != TerminalReplies::None) {
      self->Answer(std::string_view(bytes, length));
    }
  }

  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<PtyTerminal*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        self->cursorVisible_ = value->boolean != 0;
        break;
      case VTERM_PROP_CURSORBLINK:
        self->cursorBlink_ = value->boolean != 0;
        break;
      case VTERM_PROP_CURSORSHAPE:
        self->cursorShape_ = value->number;
        break;
      case VTERM_PROP_ALTSCREEN:
        self->altScreen_ = value->boolean != 0;
        break;
      default:
        break;
    }
    return 1;
  }

  static int Bell(void* user) {
    ++static_cast<PtyTerminal*>(user)->bells_;
    return 1;
  }

  // The callbacks left null need no handling: the tests read cells and the cursor position from
  // libvterm on demand, so damage and cursor moves aren't tracked.
  static constexpr VTermScreenCallbacks Screen = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = TermProp,
      .bell = Bell,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
};

std::ostream& operator<<(std::ostream& out, const TerminalColour& colour) {
  switch (colour.kind) {
    case TerminalColour::Kind::Default:
      return out << "default";
    case TerminalColour::Kind::Indexed:
      return out << "index " << colour.index;
    case TerminalColour::Kind::Rgb:
      // The braces turn the bytes into numbers; a std::uint8_t of 65 would be printed as the
      // letter A.
      return out << "rgb(" << int{colour.red} << "," << int{colour.green} << "," << int{colour.blue}
                 << ")";
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const ProcessEnd& end) {
  switch (end.kind) {
    case ProcessEnd::Kind::Running:
      return out << "still running";
    case ProcessEnd::Kind::Exited:
      return out << "exited with status " << end.value;
    case ProcessEnd::Kind::Signalled:
      return out << "ended by signal " << end.value << " (" << strsignal(end.value) << ")";
    case ProcessEnd::Kind::Stopped:
      return out << "stopped by signal " << end.value << " (" << strsignal(end.value) << ")";
  }
  return out;
}

// cols_ and rows_ are taken from options_, not from the parameter, which has been moved from by
// then; this needs options_ to be declared before them. The size, settings and flow control are in
// place before fork, so the program finds them from its first instruction. The constructor returns
// after the child has reached its execve.
PtyTerminal::PtyTerminal(const std::string& program, const std::vector<std::string>& arguments,
                         PtyOptions options)
    : options_(std::move(options)), cols_(options_.cols), rows_(options_.rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(cols_);
  size.ws_row = static_cast<unsigned short>(rows_);
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) Fail("openpty");
  if (tcgetattr(slave, &initialSettings_) != 0) Fail("tcgetattr");
  if (options_.erase) {
    initialSettings_.c_cc[VERASE] = *options_.erase;
    if (tcsetattr(slave, TCSANOW, &initialSettings_) != 0) Fail("tcsetattr");
    // Read back, so that InitialSettings holds what the terminal really took and can be compared
    // with later settings.
    if (tcgetattr(slave, &initialSettings_) != 0) Fail("tcgetattr");
  }
  // As after the terminal's stop key (or tcflow): the program's writes wait.
  if (options_.outputStoppedAtStart && tcflow(slave, TCOOFF) != 0) Fail("tcflow");
  int errorPipe[2];
  // Close-on-exec removes the child's original descriptors at execve, while the copy that dup2
  // makes for standard error doesn't inherit the flag and stays open.
  if (pipe2(errorPipe, O_CLOEXEC) != 0) Fail("pipe2");
  // The child writes the time just before its execve to this pipe.
  int execPipe[2];
  if (pipe2(execPipe, O_CLOEXEC) != 0) Fail("pipe2");

  // Everything the child needs is made before fork.
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envp = Environment(options_.environment);
  std::vector<char*> argvPointers = Pointers(argv);
  std::vector<char*> envpPointers = Pointers(envp);

  pid_ = fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    // The child: a session of its own with the pty as its controlling terminal,
    // default signal handling, no core file.
    setsid();
    // Needs the setsid before it: only a session leader without a controlling terminal can take
    // one.
    ioctl(slave, TIOCSCTTY, 0);
    if (!options_.orphaned) KeepGroupFromBeingOrphaned();
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    // With standard error on the terminal, the pipe's last write end closes at execve, so the test
    // reads end of file from it and no text.
    dup2(options_.errorOnTerminal ? slave : errorPipe[1], STDERR_FILENO);
    // If the test itself ran without standard streams, slave may already be one of 0 to 2, and
    // closing it would take that stream from the program.
    if (slave > STDERR_FILENO) close(slave);
    close(master_);
    close(execPipe[0]);
    // Ignored signals and the signal mask survive execve, so without this and the sigprocmask
    // below the program would inherit the test runner's choices.
    for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const Clock::time_point executing = Clock::now();
    [[maybe_unused]] ssize_t sent = write(execPipe[1], &executing, sizeof executing);
    execve(program.c_str(), argvPointers.data(), envpPointers.data());
    const char* reason = std::strerror(errno);
    [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, "exec failed: ", 13);
    ignored = write(STDERR_FILENO, reason, std::strlen(reason));
    // _exit rather than exit: the child is a copy of the test process and must not run its exit
    // handlers or flush its buffered output a second time. 127 is the status shells use for a
    // command that can't be run.
    _exit(127);
  }
  // The test must hold no slave or write end of its own, or reading the master and the error pipe
  // would not report that the program has closed them.
  close(slave);
  close(errorPipe[1]);
  close(execPipe[1]);
  ssize_t got;
  do {
    got = read(execPipe[0], &executed_, sizeof executed_);
  } while (got < 0 && errno == EINTR);
  // A short read means the child ended before it wrote the time; the present moment stands in.
  if (got != static_cast<ssize_t>(sizeof executed_)) executed_ = Clock::now();
  close(execPipe[0]);
  errorPipe_ = errorPipe[0];
  // Non-blocking, because one thread both reads and writes: a blocking write to a program that
  // isn't reading would stop the test from draining that program's output.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(errorPipe_, F_SETFL, fcntl(errorPipe_, F_GETFL) | O_NONBLOCK);

  vterm_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, PtyCallbacks::Output, this);
  screen_ = vterm_obtain_screen(vterm_);
  // libvterm's screen keeps an alternate buffer only when told to. The callbacks are set before
  // the reset, so that the properties it reports reach this object's fields.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_set_callbacks(screen_, &PtyCallbacks::Screen, this);
  vterm_screen_reset(screen_, 1);
}

// A program already reaped must not be signalled, since its process id may belong to another
// process by now; end_ tells the cases apart. SIGKILL also ends a stopped program, and waitpid
// leaves no zombie.
PtyTerminal::~PtyTerminal() {
  if (end_.kind == ProcessEnd::Kind::Running || end_.kind == ProcessEnd::Kind::Stopped) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (vterm_ != nullptr) vterm_free(vterm_);
  if (master_ >= 0) close(master_);
  if (errorPipe_ >= 0) close(errorPipe_);
}

// Appending to the queue keeps typed bytes behind answers still waiting there. It may return with
// some bytes unsent; later ReadOnce calls write them when the pty has room.
void PtyTerminal::SendBytes(std::string_view bytes) {
  if (master_ < 0) throw std::logic_error("the terminal was hung up");
  replies_.append(bytes);
  FlushReplies();
}

int PtyTerminal::DescriptionFlags(int fd) const {
  std::ifstream info("/proc/" + std::to_string(pid_) + "/fdinfo/" + std::to_string(fd));
  std::string field;
  while (info >> field) {
    if (field == "flags:") {
      int flags = -1;
      // The kernel prints the flags in octal: on x86-64, 04002 is O_RDWR with O_NONBLOCK. If the
      // process or descriptor doesn't exist, the file doesn't open, the loop doesn't run and -1 is
      // returned.
      info >> std::oct >> flags;
      return flags;
    }
  }
  return -1;
}

// An answer of the terminal to a query, now or after the reply delay.
void PtyTerminal::Answer(std::string_view reply) {
  if (options_.replyDelay.count() == 0) {
    replies_.append(reply);
    return;
  }
  // The first held answer sets the time for all that join it: with a delay of 100 ms, answers to
  // queries at 0 and 60 ms both go out at 100 ms, in order.
  if (lateReplies_.empty()) lateRepliesDue_ = Clock::now() + options_.replyDelay;
  lateReplies_.append(reply);
}

void PtyTerminal::FlushReplies() {
  if (!lateReplies_.empty() && Clock::now() >= lateRepliesDue_) {
    replies_ += lateReplies_;
    lateReplies_.clear();
  }
  while (!replies_.empty() && master_ >= 0) {
    const ssize_t written = write(master_, replies_.data(), replies_.size());
    if (written > 0) {
      replies_.erase(0, static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // full (the program is not reading) or gone: the rest waits
    }
  }
}

// True when bytes were read from either stream, false on timeout, interruption or mere end of
// file. That lets `while (ReadOnce(0))` drain what is there and stop. A negative timeout waits
// without limit.
bool PtyTerminal::ReadOnce(int timeoutMs) {
  if (NothingToRead()) return false;
  if (!lateReplies_.empty()) {
    // Wake up when the held answers are due.
    const auto due = std::chrono::ceil<std::chrono::milliseconds>(lateRepliesDue_ - Clock::now());
    // Rounded up, so that poll doesn't wake just before the time and spin. Answers due in 12.3 ms
    // give 13, or 2 if the caller allows 2; overdue ones give 0 and are sent by the flush below.
    timeoutMs = std::clamp(static_cast<int>(due.count()), 0, timeoutMs < 0 ? INT_MAX : timeoutMs);
    FlushReplies();
  }
  // poll skips entries with a negative descriptor, which is how a finished or unread stream is
  // left out. POLLOUT is asked for only while bytes wait, since a writable pty would otherwise end
  // each poll at once.
  std::array<pollfd, 2> fds = {
      pollfd{eof_ || !readingOutput_ ? -1 : master_,
             static_cast<short>(POLLIN | (replies_.empty() ? 0 : POLLOUT)), 0},
      pollfd{errorPipe_, POLLIN, 0}};
  const int ready = poll(fds.data(), fds.size(), timeoutMs);
  if (ready <= 0) return false;
  std::array<char, 64 * 1024> buffer;
  bool any = false;
  if ((fds[0].revents & POLLOUT) != 0) FlushReplies();
  // A hang-up can be reported without POLLIN, so it leads to a read as well; that read fetches
  // leftover output or finds the end.
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    const ssize_t got = read(master_, buffer.data(), buffer.size());
    if (got > 0) {
      ProcessOutput(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      any = true;
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      eof_ = true;  // EIO: every descriptor of the slave is closed, all output read
    }
  }
  if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    const ssize_t got = read(errorPipe_, buffer.data(), buffer.size());
    if (got > 0) {
      errors_.append(buffer.data(), static_cast<std::size_t>(got));
      any = true;
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      close(errorPipe_);
      errorPipe_ = -1;
    }
  }
  return any;
}

void PtyTerminal::ProcessOutput(std::string_view bytes) {
  lastOutput_ = Clock::now();
  raw_.append(bytes);
  FollowModes(bytes);  // first, so that a kitty reply goes before libvterm's replies
  // Runs the callbacks before it returns, so cursor, bell and alternate screen fields are up to
  // date when WaitFor next tests its condition.
  vterm_input_write(vterm_, bytes.data(), bytes.size());
  FlushReplies();
}

// Follows the escape sequences libvterm does not keep: bracketed paste, the
// application keypad, xterm's Num Lock mode, the kitty keyboard flags and
// modifyOtherKeys. A sequence may be split across reads.
void PtyTerminal::FollowModes(std::string_view bytes) {
  for (const char c : bytes) {
    switch (parseState_) {
      case ParseState::Ground:
        if (c == '\x1B') parseState_ = ParseState::Escape;
        break;
      case ParseState::Escape:
        if (c == '[') {
          parseState_ = ParseState::Csi;
          sequence_.clear();
        } else if (c != '\x1B') {
          if (c == '=' || c == '>') applicationKeypad_ = c == '=';  // DECKPAM, DECKPNM
          parseState_ = ParseState::Ground;
        }
        break;
      case ParseState::Csi:
        if (c == '\x1B') {
          parseState_ = ParseState::Escape;
        } else if (c == '\x18' || c == '\x1A') {
          parseState_ = ParseState::Ground;  // CAN, SUB: the sequence is cancelled
        } else if (c >= 0x40 && c <= 0x7E) {
          parseState_ = ParseState::Ground;
          // The private marker is split off the parameters: "\e[?2004h" is collected as "?2004"
          // and passed on as leader '?', params "2004" and final 'h'. Without a marker the leader
          // is '\0'.
          const bool led = !sequence_.empty() && std::strchr("<=>?", sequence_.front()) != nullptr;
          FollowSequence(led ? sequence_.front() : '\0',
                         std::string_view(sequence_).substr(led ? 1 : 0), c);
        } else {
          sequence_ += c;
        }
        break;
    }
  }
}

void PtyTerminal::FollowSequence(char leader, std::string_view params, char final) {
  if (leader == '?' && (final == 'h' || final == 'l')) {
    // One sequence may name several modes: "?2004;1035h" sets both.
    for (const int mode : Numbers(params, 0)) {
      if (mode == 2004) bracketedPaste_ = final == 'h';
      if (mode == 1035) numLockMode_ = final == 'h';
    }
  } else if (leader == '?' && (final == 's' || final == 'r')) {
    for (const int mode : Numbers(params, 0)) {
      if (mode != 1035) continue;
      // There is one saved value, not a stack. A restore with no save before it gives the starting
      // state, on.
      if (final == 's') savedNumLockMode_ = numLockMode_;
      if (final == 'r') numLockMode_ = savedNumLockMode_;
    }
  } else if (leader == '?' && final == 'm' && Numbers(params, 0).front() == 4) {
    // Counted even when the terminal plays one that doesn't answer the query.
    ++modifyOtherKeysQueries_;
    if (options_.replies == TerminalReplies::Xterm) {
      Answer("\x1B[>4;" + std::to_string(modifyOtherKeys_) + "m");
    }
  } else if (final == 'u' && leader == '?') {
    if (options_.replies == TerminalReplies::Kitty) {
      // The flags in force: what was pushed last, else none.
      Answer("\x1B[?" + std::to_string(kittyStack_.empty() ? 0 : kittyStack_.back()) + "u");
    }
  } else if (final == 'u' && leader == '>') {
    kittyStack_.push_back(Numbers(params, 0).front());
  } else if (final == 'u' && leader == '<') {
    // A pop without a number removes one entry, and a count larger than the stack just empties it.
    for (int n = Numbers(params, 1).front(); n > 0 && !kittyStack_.empty(); --n) {
      kittyStack_.pop_back();
    }
  } else if (final == 'm' && leader == '>') {
    const std::vector<int> numbers = Numbers(params, 0);
    // "\e[>4;2m" sets level 2, "\e[>4m" goes back to 0, and a first number other than 4 concerns
    // another setting and is ignored.
    if (numbers.front() == 4) modifyOtherKeys_ = numbers.size() > 1 ? numbers[1] : 0;
  }
}

bool PtyTerminal::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // Tested before the clock, so a condition that already holds succeeds even with a timeout of
    // zero.
    if (done()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || NothingToRead()) return done();
    // duration_cast cuts off the fraction: with 5.9 ms left, a poll of 5 ms would end before the
    // deadline, and the added 1 covers the rest.
    ReadOnce(static_cast<int>(left) + 1);
  }
}

bool PtyTerminal::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor([&] { return ScreenContains(text); }, timeout);
}

void PtyTerminal::Pump(std::chrono::milliseconds duration) {
  const Clock::time_point deadline = Clock::now() + duration;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    if (NothingToRead()) {
      // ReadOnce would return at once here and the loop would spin, so the remaining time is slept
      // through.
      poll(nullptr, 0, static_cast<int>(left));
      return;
    }
    ReadOnce(static_cast<int>(left));
  }
}

void PtyTerminal::FillOutput() {
  std::array<char, 128> name{};
  if (master_ < 0 || ptsname_r(master_, name.data(), name.size()) != 0) Fail("ptsname_r");
  // Opening the slave anew gives a file description of its own, so O_NONBLOCK doesn't reach the
  // program's descriptors. O_NOCTTY keeps the test process from taking the pty as its controlling
  // terminal.
  const int slave = open(name.data(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) Fail("open " + std::string(name.data()));
  // The kernel moves what was written on towards the terminal's side a
  // little later, which makes room again: full is when no room comes. Room
  // too small for a long write may still take a short one: the pieces get
  // shorter down to one byte.
  const std::string blanks(4096, ' ');
  for (std::size_t piece = blanks.size(); piece > 0; piece /= 2) {
    // A size is given up after three failed writes in a row, 5 ms apart; one success starts the
    // count again. The sizes run 4096, 2048 and so on to 1, and halving 1 gives 0, which ends the
    // outer loop.
    for (int tries = 0; tries < 3;) {
      if (write(slave, blanks.data(), piece) > 0) {
        tries = 0;
      } else {
        ++tries;
        poll(nullptr, 0, 5);
      }
    }
  }
  close(slave);
}

// Offsets in the result are bytes, not columns: a non-ASCII character takes several bytes, and a
// wide glyph adds nothing for its right half. Use Cell to look at a given column.
std::string PtyTerminal::Row(int row) const {
  std::string text;
  for (int col = 1; col <= cols_; ++col) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
    if (cell.chars[0] == static_cast<std::uint32_t>(-1)) continue;  // right half of a wide glyph
    if (cell.chars[0] == 0) {
      text += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      AppendUtf8(cell.chars[i], text);
    }
  }
  return text;
}

std::string PtyTerminal::ScreenText() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    std::string line = Row(row);
    // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole row is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    text += '\n';
  }
  return text;
}

// Rows are searched one by one, so text that wraps onto the next row isn't found.
bool PtyTerminal::ScreenContains(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    if (Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

TerminalCell PtyTerminal::Cell(int col, int row) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  TerminalCell result;
  // Unlike in Row, the right half of a wide glyph is reported here, as a blank with its own
  // colours.
  if (cell.chars[0] == 0 || cell.chars[0] == static_cast<std::uint32_t>(-1)) {
    result.text.assign(1, ' ');  // not = " ", which GCC 12 at -O3 warns of wrongly
  } else {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      AppendUtf8(cell.chars[i], result.text);
    }
  }
  result.foreground = FromVterm(cell.fg, true);
  result.background = FromVterm(cell.bg, false);
  result.bold = cell.attrs.bold != 0;
  result.reverse = cell.attrs.reverse != 0;
  result.blink = cell.attrs.blink != 0;
  return result;
}

int PtyTerminal::CursorCol() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.col + 1;
}

int PtyTerminal::CursorRow() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.row + 1;
}

void PtyTerminal::Resize(int cols, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(cols);
  size.ws_row = static_cast<unsigned short>(rows);
  // The kernel is told first, so a failure leaves the virtual screen and the stored size as they
  // were. Output not yet read is interpreted at the new size.
  if (master_ < 0 || ioctl(master_, TIOCSWINSZ, &size) != 0) Fail("TIOCSWINSZ");
  cols_ = cols;
  rows_ = rows;
  vterm_set_size(vterm_, rows, cols);
}

void PtyTerminal::Kill(int signal) {
  if (kill(pid_, signal) != 0) Fail("kill");
}

void PtyTerminal::HangUp() {
  // Closing the master discards what is still in the pty, so that is read first.
  while (ReadOnce(0)) {
  }
  close(master_);
  master_ = -1;
  eof_ = true;
}

void PtyTerminal::Reap(bool block) {
  int status;
  const pid_t got = waitpid(pid_, &status, (block ? 0 : WNOHANG) | WUNTRACED);
  // 0 means no change yet and -1 that the program was reaped before. In both cases end_ keeps its
  // value, so asking again after the end gives the same answer.
  if (got != pid_) return;
  if (WIFEXITED(status)) {
    end_ = {ProcessEnd::Kind::Exited, WEXITSTATUS(status)};
  } else if (WIFSIGNALED(status)) {
    end_ = {ProcessEnd::Kind::Signalled, WTERMSIG(status)};
  } else if (WIFSTOPPED(status)) {
    end_ = {ProcessEnd::Kind::Stopped, WSTOPSIG(status)};
  }
}

ProcessEnd PtyTerminal::WaitExit(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  // Both streams are read to their end before the status is asked for. If another process still
  // holds the terminal open, this lasts the full timeout, but the loop below calls Reap before it
  // looks at the clock and still finds the real end.
  WaitFor([&] { return NothingToRead(); }, timeout);
  for (;;) {
    Reap(false);
    if (end_.kind == ProcessEnd::Kind::Exited || end_.kind == ProcessEnd::Kind::Signalled) {
      return end_;
    }
    if (Clock::now() >= deadline) break;
    Pump(2ms);
  }
  kill(pid_, SIGKILL);
  Reap(true);
  while (ReadOnce(0)) {
  }
  return end_;
}

ProcessEnd PtyTerminal::WaitStopped(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    Reap(false);
    // Also leaves the loop when the program ended instead of stopping; the result's kind tells
    // which.
    if (end_.kind != ProcessEnd::Kind::Running) break;
    if (Clock::now() >= deadline) break;
    Pump(5ms);
  }
  // What it wrote before it stopped.
  while (ReadOnce(0)) {
  }
  const ProcessEnd result = end_;
  // waitpid reports a stop once, so the state is put back for a later call to wait for the next
  // stop. The caller gets the copy made before.
  if (end_.kind == ProcessEnd::Kind::Stopped) end_.kind = ProcessEnd::Kind::Running;
  return result;
}

termios PtyTerminal::CurrentSettings() const {
  termios settings{};
  if (master_ < 0) throw std::logic_error("the terminal was hung up");
  // On Linux the master gives access to the slave's settings, so this works after the program has
  // closed its side.
  if (tcgetattr(master_, &settings) != 0) Fail("tcgetattr");
  return settings;
}

void PtyTerminal::ChangeSettings(const termios& settings) {
  if (master_ < 0) throw std::logic_error("the terminal was hung up");
  // TCSANOW applies the change at once; waiting for pending output to drain could block, since
  // this same thread has to read it.
  if (tcsetattr(master_, TCSANOW, &settings) != 0) Fail("tcsetattr");
}

}  // namespace keyseq::test
