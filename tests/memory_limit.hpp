// Running the program with little memory: its address space limited as
// `ulimit -v` limits it (RLIMIT_AS), through the shell, so that every way of
// running a program in the tests can take it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace keyseq::test {

// `argv` run under a limit of `kib` KiB on its address space.
inline std::vector<std::string> UnderMemoryLimit(long kib, const std::vector<std::string>& argv) {
  std::vector<std::string> limited = {"/bin/sh", "-c",
                                      "ulimit -v " + std::to_string(kib) + " && exec \"$@\"", "sh"};
  limited.insert(limited.end(), argv.begin(), argv.end());
  return limited;
}

// The smallest limit, to 4 KiB, under which `program --version` runs: under
// it a program has next to no memory to spare once it has started. 0 when no
// limit up to 1 GiB will do.
inline long SmallestMemoryLimit(const std::string& program) {
  const auto runs = [&](long kib) {
    const std::vector<std::string> args = UnderMemoryLimit(kib, {program, "--version"});
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  };
  long low = 4;          // too little
  long high = 1L << 20;  // enough, or nothing is
  if (!runs(high)) return 0;
  while (high - low > 4) {
    const long middle = (low + high) / 2;
    (runs(middle) ? high : low) = middle;
  }
  return high;
}

}  // namespace keyseq::test
