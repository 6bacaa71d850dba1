#define _GNU_SOURCE
/* The floor for keyseq --play --speed 0 with plain letters: all a player must
 * do to type them into a QEMU PC through QMP without losing one. It connects
 * to QEMU's QMP socket, reads the greeting, sends qmp_capabilities and reads
 * its answer, then sends each letter of LETTERS as one send-key with a hold
 * time of HOLD_MS ms, one every PERIOD_US µs counted from the first, reading
 * each answer before the next letter's turn (events between are skipped).
 *
 * QEMU sends a send-key's press at once (or after the keys queued before it)
 * and its release a hold time later, and the next key queued a hold time
 * after that; what comes while its queue is full is dropped. So two hold
 * times a letter is the fastest steady pace: QEMU's own. Measured with QEMU
 * 7.2 under KVM and the key echo boot sector at a 5 ms hold time: a letter
 * every 10 ms, the default, came whole and in order over 1000 and 3000
 * letters, at 100.0 a second; every 9 ms lost none of 1000 letters but
 * arrived no faster (QEMU's queue grew behind) and lost 77 of 3000; every
 * 8 ms lost 87 of 1000; every 5 ms lost 49 of 300, or, in the benchmark
 * after other plays, none but at 119 a second, faster than QEMU's pace,
 * which only dropped events explain; sent as fast as QEMU answers, 117 of 300
 * came. At a 1 ms
 * hold time two hold times were not enough (2 ms lost 2 of 1000, 2.5 ms 1):
 * 3 ms came whole, 333 a second.
 *
 * Exits 0 once every letter is sent and QEMU has had the time to send the
 * last one; 1 when QEMU refuses a command or goes away.
 * Usage: play_floor SOCKET HOLD_MS LETTERS [PERIOD_US] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "write_all.h"

static int qmp = -1;
static char input[1 << 16];
static size_t held = 0; /* bytes of `input` not yet taken as lines */

/* Reads QEMU's messages up to the answer to the command just sent: 1 for a
 * "return", 0 for an "error" or a closed socket. The greeting counts as an
 * answer too. */
static int ReadAnswer(void) {
  for (;;) {
    char* end;
    while ((end = memchr(input, '\n', held)) != NULL) {
      const size_t length = (size_t)(end - input) + 1;
      const int answer =
          strncmp(input, "{\"return\"", 9) == 0 || strncmp(input, "{\"QMP\"", 6) == 0;
      const int error = strncmp(input, "{\"error\"", 8) == 0;
      memmove(input, input + length, held - length);
      held -= length;
      if (answer) return 1;
      if (error) return 0;
    }
    if (held == sizeof input) return 0; /* a line longer than QMP writes */
    const ssize_t got = read(qmp, input + held, sizeof input - held);
    if (got <= 0) return 0;
    held += (size_t)got;
  }
}

static void AddNs(struct timespec* time, long long ns) {
  ns += time->tv_nsec;
  time->tv_sec += ns / 1000000000;
  time->tv_nsec = ns % 1000000000;
}

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const long hold = strtol(argv[2], NULL, 10);
  const char* letters = argv[3];
  const long long period = argc == 5 ? strtoll(argv[4], NULL, 10) : 2000LL * hold;
  if (hold < 1 || period < 0) return 2;

  struct sockaddr_un address = {.sun_family = AF_UNIX};
  if (strlen(argv[1]) >= sizeof address.sun_path) return 2;
  strcpy(address.sun_path, argv[1]);
  qmp = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (qmp < 0 || connect(qmp, (struct sockaddr*)&address, sizeof address) != 0) return 1;
  static const char capabilities[] = "{\"execute\": \"qmp_capabilities\"}\n";
  if (!ReadAnswer() || !WriteAll(qmp, capabilities, sizeof capabilities - 1) || !ReadAnswer())
    return 1;

  struct timespec due;
  clock_gettime(CLOCK_MONOTONIC, &due);
  for (const char* letter = letters; *letter != '\0'; ++letter) {
    if (*letter < 'a' || *letter > 'z') return 2;
    char command[160];
    const int length = snprintf(command, sizeof command,
                                "{\"execute\": \"send-key\", \"arguments\": {\"keys\": [{\"type\": "
                                "\"qcode\", \"data\": \"%c\"}], \"hold-time\": %ld}}\n",
                                *letter, hold);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, NULL) != 0) {
    }
    if (!WriteAll(qmp, command, (size_t)length) || !ReadAnswer()) return 1;
    AddNs(&due, 1000 * period);
  }
  /* The last letter's release and the hold time after it. */
  AddNs(&due, 1000 * (2000LL * hold - period));
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, NULL) != 0) {
  }
  return 0;
}
