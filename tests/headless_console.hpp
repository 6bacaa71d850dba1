// A console on memory for tests: keys come from a script, the screen can be
// read back, and the ways out become exceptions the test catches. Its clock
// is the test's: it stands still until Wait moves it on, and every key of the
// script is read at the clock's time when it was added.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/console_device.hpp"

namespace keyseq::test {

class HeadlessConsole : public ConsoleDevice {
 public:
  // Thrown by ReadKey when the script has run out.
  struct ScriptEnded {};
  // Thrown by Exit.
  struct ProgramExit {
    int status;
  };

  // Resets the screen and installs itself as the device.
  HeadlessConsole();
  // Installs the device that was installed before it again.
  ~HeadlessConsole() override;
  HeadlessConsole(const HeadlessConsole&) = delete;
  HeadlessConsole& operator=(const HeadlessConsole&) = delete;

  // Appends keys to the script.
  void Keys(std::initializer_list<KeyCode> keys);
  void Key(KeyCode key);
  // Appends the plain key codes of an ASCII text (letters, digits, Enter...).
  void Type(std::string_view text);
  // Appends the plain key codes of an ASCII text as one bracketed paste.
  void Paste(std::string_view text);
  // Appends one of the editor's command keys.
  void Command(CommandKey command);
  // Moves the clock on by `time`: the keys appended from now on are read later.
  void Wait(std::chrono::nanoseconds time) { now_ += time; }
  ConsoleKey::Clock::time_point Now() const { return now_; }

  ConsoleKey ReadKey(Screen& screen) override;
  void Restore() override;
  void WriteStandardOutput(std::string_view bytes) override;
  [[noreturn]] void Exit(int status) override;

  // Row `row` (1-based) of the screen as text: each cell's character, with
  // 00h shown as a blank and other bytes as they are.
  static std::string Row(int row);
  // Columns x1..x2 (1-based, inclusive) of row `row`.
  static std::string Text(int x1, int x2, int row);
  // The attribute of the cell at column x, row y (1-based).
  static std::uint8_t AttrAt(int x, int y);

  const std::string& standardOutput() const { return stdout_; }
  bool restored() const { return restored_; }
  int bells() const { return bells_; }
  std::size_t keysLeft() const { return script_.size() - next_; }
  // Number of ReadKey calls so far.
  int reads() const { return reads_; }

 private:
  ConsoleDevice* previous_;  // the device installed before this one
  std::vector<ConsoleKey> script_;
  ConsoleKey::Clock::time_point now_{};  // the test's clock
  std::uint32_t pastes_ = 0;
  std::size_t next_ = 0;
  std::string stdout_;
  bool restored_ = false;
  int bells_ = 0;
  int reads_ = 0;
};

// The PC key code of a plain ASCII character on a US keyboard (letters, digits,
// punctuation, Enter, Tab, Backspace, Esc), as typed without modifiers other
// than Shift.
KeyCode PlainKeyCode(char c);

}  // namespace keyseq::test
