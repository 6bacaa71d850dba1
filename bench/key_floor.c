#define _GNU_SOURCE
/* The floor for a key typed into keyseq: all a full-screen program must do
 * between a key's byte and its frame. It starts as start_floor does, writing
 * the first frame it is given, then waits in poll on the terminal and on a
 * pipe for signals, as keyseq does, and for each byte read writes the next of
 * the frames in FRAMES (keyseq's own frame for that key, taken by
 * terminal_bench), all the frames for one read in one write.
 *
 * FRAMES holds each frame as its length (4 bytes, least significant first)
 * and its bytes. Usage: key_floor FIRST_FRAME FRAMES */
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "write_all.h"

enum { MaxFrames = 100000, MaxBytes = 16 << 20 };

static unsigned char frames[MaxBytes];
static size_t offsets[MaxFrames];
static size_t lengths[MaxFrames];
static unsigned char out[1 << 20];

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int file = open(argv[2], O_RDONLY | O_CLOEXEC);
  if (file < 0) return 1;
  size_t size = 0;
  for (;;) {
    const ssize_t got = read(file, frames + size, sizeof frames - size);
    if (got < 0) return 1;
    if (got == 0) break;
    size += (size_t)got;
  }
  close(file);
  /* Frame i is `lengths[i]` bytes from `offsets[i]`. */
  size_t count = 0;
  for (size_t at = 0; at + 4 <= size && count < MaxFrames; ++count) {
    const size_t length = frames[at] | frames[at + 1] << 8 | (size_t)frames[at + 2] << 16 |
                          (size_t)frames[at + 3] << 24;
    at += 4;
    if (length > size - at) return 1;
    offsets[count] = at;
    lengths[count] = length;
    at += length;
  }

  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct termios settings;
  if (tcgetattr(STDIN_FILENO, &settings) != 0) return 1;
  cfmakeraw(&settings);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &settings) != 0) return 1;
  if (!WriteAll(STDOUT_FILENO, argv[1], strlen(argv[1]))) return 1;

  size_t next = 0;
  unsigned char input[4096];
  for (;;) {
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t got = read(STDIN_FILENO, input, sizeof input);
    if (got <= 0) return 0;
    size_t used = 0;
    for (ssize_t i = 0; i < got && next < count; ++i, ++next) {
      if (used + lengths[next] > sizeof out) break;
      memcpy(out + used, frames + offsets[next], lengths[next]);
      used += lengths[next];
    }
    if (!WriteAll(STDOUT_FILENO, out, used)) return 1;
  }
}
