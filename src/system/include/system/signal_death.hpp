// Ending the program by a signal, so that its parent sees what ended it.
#pragma once

namespace keyseq {

// Ends the program by `signal` with its default action, as if no handler had
// ever been installed; works inside a handler of that signal too.
// Async-signal-safe.
[[noreturn]] void DieBySignal(int signal);

}  // namespace keyseq
