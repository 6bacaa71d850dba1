/* The floor for keyseq's start-up: all a full-screen program must do before
 * its first frame shows. It puts the terminal in raw mode and writes the bytes
 * it is given (keyseq's own first frame, taken by terminal_bench) in one
 * write, then waits to be ended. Linked statically, so that no loader runs.
 *
 * Usage: start_floor FRAME */
#include <string.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  struct termios settings;
  if (tcgetattr(STDIN_FILENO, &settings) != 0) return 1;
  cfmakeraw(&settings);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &settings) != 0) return 1;
  const size_t size = strlen(argv[1]);
  if (write(STDOUT_FILENO, argv[1], size) != (ssize_t)size) return 1;
  for (;;) pause();
}
