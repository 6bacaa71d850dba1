/*
 * Stands in for the real console: a test first queues keys in a script, then runs code that calls
 * ReadKey, which hands them out in order. Output, bells and the call to Restore are recorded for
 * the test to check. The static readers look at the shared screen of TheScreen(), not at state of
 * this object.
 */
#include "headless_console.hpp"

#include "console/key_codes.hpp"

namespace keyseq::test {

HeadlessConsole::HeadlessConsole() : previous_(InstallConsoleDevice(this)) { ResetScreen(); }

// Nested consoles must be destroyed in reverse order, or a stale device is installed again.
HeadlessConsole::~HeadlessConsole() { InstallConsoleDevice(previous_); }

void HeadlessConsole::Keys(std::initializer_list<KeyCode> keys) {
  for (const KeyCode key : keys) Key(key);
}

void HeadlessConsole::Key(KeyCode key) { script_.push_back(ConsoleKey{{.code = key}, now_}); }

void HeadlessConsole::Type(std::string_view text) {
  for (const char c : text) Key(PlainKeyCode(c));
}

void HeadlessConsole::Paste(std::string_view text) {
  // Each call takes a new number, so two pastes in a row stay distinguishable.
  ++pastes_;
  for (const char c : text) script_.push_back(ConsoleKey{{.code = PlainKeyCode(c)}, now_, pastes_});
}

void HeadlessConsole::Command(CommandKey command) {
  script_.push_back(ConsoleKey{{.isCommand = true, .command = command}, now_});
}

ConsoleKey HeadlessConsole::ReadKey(Screen& screen) {
  // Counted before the script is checked: with two keys, the third call throws and reads() gives
  // 3.
  ++reads_;
  bells_ += screen.pendingBells;
  screen.Presented();
  if (next_ >= script_.size()) throw ScriptEnded{};
  return script_[next_++];
}

void HeadlessConsole::Restore() { restored_ = true; }

void HeadlessConsole::WriteStandardOutput(std::string_view bytes) { stdout_.append(bytes); }

void HeadlessConsole::Exit(int status) { throw ProgramExit{status}; }

std::string HeadlessConsole::Text(int x1, int x2, int row) {
  std::string text;
  for (int x = x1; x <= x2; ++x) {
    // Cells are stored row by row from index 0, so column 1 of row 2 is cell ScreenWidth.
    const auto ch = TheScreen().cells[static_cast<std::size_t>((row - 1) * ScreenWidth + x - 1)].ch;
    text.push_back(ch == 0 ? ' ' : static_cast<char>(ch));
  }
  return text;
}

std::string HeadlessConsole::Row(int row) { return Text(1, ScreenWidth, row); }

std::uint8_t HeadlessConsole::AttrAt(int x, int y) {
  return TheScreen().cells[static_cast<std::size_t>((y - 1) * ScreenWidth + x - 1)].attr;
}

KeyCode PlainKeyCode(char c) {
  KeyEvent event;
  switch (c) {
    case '\r':
    case '\n':
      event.key = Key::Enter;
      break;
    case '\t':
      event.key = Key::Tab;
      break;
    case '\b':
      event.key = Key::Backspace;
      break;
    case '\x1B':
      event.key = Key::Esc;
      break;
    default:
      // Going through unsigned char keeps bytes above 7Fh from turning into huge code points.
      event.text = static_cast<unsigned char>(c);
      break;
  }
  // A character without a key code becomes 0 instead of an error.
  return ToKeyCode(event).value_or(0);
}

}  // namespace keyseq::test
