#include "screen/key_names.hpp"

#include <algorithm>
#include <string_view>

#include "console/key_codes.hpp"
#include "console/video_buffer.hpp"
#include "screen/decimal.hpp"

namespace keyseq {

namespace {

// Extended keys (ASCII 0) with a name of their own.
struct FixedName {
  std::uint8_t scan;
  std::string_view name;
};
// clang-format off
constexpr std::array<FixedName, 30> FixedNames = {{
    {  2, "Alt Space  0"},
    {  3, "Ctrl 2     0"},
    {  4, "Ctrl Ins   0"},
    {  5, "Shift Ins  0"},
    {  6, "Ctrl Del   0"},
    {  7, "Shift Del  0"},
    { 68, "F10        0"},
    { 71, "Home       0"},
    { 72, "\x18          0"},  // up arrow
    { 73, "PgUp       0"},
    { 75, "<-         0"},
    { 77, "->         0"},
    { 79, "End        0"},
    { 80, "\x19          0"},  // down arrow
    { 81, "PgDn       0"},
    { 82, "Ins        0"},
    { 83, "Del        0"},
    { 93, "Shift F10  0"},
    {103, "Ctrl F10   0"},
    {113, "Alt F10    0"},
    {114, "Ctrl PScr  0"},
    {115, "Ctrl <-    0"},
    {116, "Ctrl ->    0"},
    {117, "Ctrl End   0"},
    {118, "Ctrl PgDn  0"},
    {119, "Ctrl Home  0"},
    {129, "Alt 0      0"},
    {130, "Alt -      0"},
    {131, "Alt =      0"},
    {132, "Ctrl PgUp  0"},
}};
// clang-format on
static_assert(std::ranges::all_of(FixedNames,
                                  [](const FixedName& f) { return f.name.size() == 12; }));

// Runs of extended keys numbered 1..9: prefix, the number (scan - first + 1)
// with no leading blank, suffix.
struct NumberedRun {
  std::uint8_t first;
  std::uint8_t last;
  std::string_view prefix;
  std::string_view suffix;
};
constexpr std::array<NumberedRun, 5> NumberedRuns = {{
    {59, 67, "F", "         0"},    // F1..F9
    {84, 92, "Shift F", "   0"},    // Shift F1..F9
    {94, 102, "Ctrl F", "    0"},   // Ctrl F1..F9
    {104, 112, "Alt F", "     0"},  // Alt F1..F9
    {120, 128, "Alt ", "      0"},  // Alt 1..Alt 9
}};

// The name field of a key with a non-zero ASCII code.
void AddAsciiName(KeyNameField& field, std::uint8_t ascii) {
  if (ascii == 13) {
    field.Append("Enter     13");
  } else if (ascii == 27) {
    field.Append("Esc       27");
  } else if (ascii <= 30) {
    field.Append("Ctrl ");
    field.Append(static_cast<char>(ascii + 64));
    field.Append("  ");
    AppendDecimal(field, ascii, 4);
  } else if (ascii == 32) {
    field.Append("Space     32");
  } else if (ascii == 127) {
    field.Append("Ctrl <=  127");
  } else {
    // 31, 33..126, 128..255: none of them is a control for WriteText.
    field.Append(static_cast<char>(ascii));
    field.Append("       ");
    AppendDecimal(field, ascii, 4);
  }
}

// The name field of an extended key (ASCII 0).
void AddExtendedName(KeyNameField& field, std::uint8_t scan) {
  for (const auto& fixed : FixedNames) {
    if (fixed.scan == scan) return field.Append(fixed.name);
  }
  for (const auto& run : NumberedRuns) {
    if (scan >= run.first && scan <= run.last) {
      field.Append(run.prefix);
      field.Append(static_cast<char>('1' + (scan - run.first)));
      return field.Append(run.suffix);
    }
  }
  // Alt with a letter; a scan code of no letter leaves the short 11-character form.
  field.Append("Alt+");
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (ScanCodeOfLetter(letter) == scan) field.Append(letter);
  }
  field.Append("      0");
}

}  // namespace

KeyNameField KeyName(std::uint8_t ascii, std::uint8_t scan) {
  KeyNameField field;
  if (ascii != 0) {
    AddAsciiName(field, ascii);
  } else {
    AddExtendedName(field, scan);
  }
  AppendDecimal(field, scan, 4);
  return field;
}

void ShowKeyName(int x, int y, std::uint8_t ascii, std::uint8_t scan) {
  MoveTo(x, y);
  WriteText(KeyName(ascii, scan).View());
}

}  // namespace keyseq
