// Runs a program to its end without a terminal (or with a pseudo-terminal as
// its standard output only): standard input from a string, standard output and
// standard error caught whole. The one ProgramRun of the tests: how a program
// ended and what it wrote. Link with util for openpty.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace keyseq::test {

// How a program ended, and what it wrote.
struct ProgramRun {
  bool exited = false;  // else killed by `signal`
  int status = -1;      // the exit status when it exited
  int signal = 0;       // the signal that ended it, or 0
  std::string out;      // standard output
  std::string err;      // standard error
};

inline std::ostream& operator<<(std::ostream& stream, const ProgramRun& run) {
  if (run.exited) return stream << "exit status " << run.status << ", stderr: " << run.err;
  return stream << "signal " << run.signal << ", stderr: " << run.err;
}

struct ProgramOptions {
  std::string input = {};       // standard input
  std::string directory = {};   // the working directory; empty: this one
  bool asNobody = false;        // as the user and group 65534 (needs root)
  bool terminalOutput = false;  // standard output is a pseudo-terminal
  // Killed with SIGKILL when it has not ended after this long.
  std::chrono::milliseconds timeout = std::chrono::seconds(10);
};

namespace detail {

// All that is left to read on `fd`, from its start when it is a file.
inline std::string ReadAll(int fd, bool rewind) {
  if (rewind) (void)lseek(fd, 0, SEEK_SET);
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;  // a pseudo-terminal whose other side has closed says EIO
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// A nameless temporary file.
inline int TemporaryFile() {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return -1;
  const int fd = dup(fileno(file));
  std::fclose(file);
  return fd;
}

}  // namespace detail

// Runs args[0] (a path) with the arguments args[1...].
inline ProgramRun RunProgram(const std::vector<std::string>& args,
                             const ProgramOptions& options = {}) {
  ProgramRun run;
  const int in = detail::TemporaryFile();
  const int out = detail::TemporaryFile();
  const int err = detail::TemporaryFile();
  int terminal = -1;
  int terminalSide = -1;
  if (options.terminalOutput && openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr) != 0) {
    return run;
  }
  if (in < 0 || out < 0 || err < 0 ||
      write(in, options.input.data(), options.input.size()) !=
          static_cast<ssize_t>(options.input.size()) ||
      lseek(in, 0, SEEK_SET) != 0) {
    return run;
  }
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(in, 0) < 0 || dup2(options.terminalOutput ? terminalSide : out, 1) < 0 ||
        dup2(err, 2) < 0) {
      _exit(125);
    }
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(125);
    if (options.asNobody &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(125);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (terminalSide >= 0) close(terminalSide);
  // Waits for the end, at most the timeout: a pidfd becomes readable then.
  const int ended = pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
  pollfd wait = {ended, POLLIN, 0};
  if (ended >= 0 && poll(&wait, 1, static_cast<int>(options.timeout.count())) == 0) {
    kill(pid, SIGKILL);
  }
  if (ended >= 0) close(ended);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  run.out = options.terminalOutput ? detail::ReadAll(terminal, false) : detail::ReadAll(out, true);
  run.err = detail::ReadAll(err, true);
  for (const int fd : {in, out, err, terminal}) {
    if (fd >= 0) close(fd);
  }
  return run;
}

}  // namespace keyseq::test
