#include "system/signal_death.hpp"

#include <signal.h>
#include <unistd.h>

namespace keyseq {

void DieBySignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  // Inside a handler the signal is blocked until the handler returns; raised
  // now, it stays pending and ends the program when it is unblocked below.
  raise(signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + signal);  // not reached: the default action of every caller's signal ends
}

}  // namespace keyseq
