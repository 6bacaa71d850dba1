// keyseq --keys: a plain, line-by-line check of what the terminal sends for
// each key pressed and what keyseq records for it, for users whose terminal or
// desktop swallows a key.
#pragma once

namespace keyseq {

// Takes the terminal on standard input and output through the terminal
// session the editor uses, but without the full screen: raw input, bracketed
// paste and the key protocol handshake; it keeps the editor's promises under
// signals, stops and terminals that read nothing. Writes a first line naming
// the protocol in force and what the terminal answered to the start-up
// queries, then a line for each key: the bytes the terminal sent, the key
// event decoded and the code keyseq records with its name as the list page
// shows it, or why it records nothing. Three Esc presses in a row end it,
// those typed before the first line too. The terminal is given back on every
// way out; a signal that ends the program ends it by that signal.
// Pre: standard input and output are a terminal; nothing else took it.
// Returns the exit status: 0, or 2 when the terminal cannot be set up (or
// cannot show the check: TERM=dumb) or given back (the reason on standard
// error).
int RunKeyCheck();

}  // namespace keyseq
