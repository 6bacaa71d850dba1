// Messages on standard error show outside text with its controls made visible.
#include "system/messages.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "system/utf8.hpp"

namespace keyseq::test {
namespace {

TEST(Visible, ShowsControlsAsOctalAndKeepsPrintableText) {
  const struct {
    std::string text;
    const char* shown;
  } rows[] = {
      {"list.keys", "list.keys"},
      {"dir/with space/a.keys", "dir/with space/a.keys"},
      {"\x1B]0;owned\x07.keys", "\\033]0;owned\\007.keys"},  // a title change
      {"\x1B[2J", "\\033[2J"},
      {"line\nbreak\r", "line\\012break\\015"},
      {"tab\tdel\x7F", "tab\\011del\\177"},
      {std::string("nul\0byte", 8), "nul\\000byte"},
      {"back\\slash", "back\\\\slash"},  // so that \033 above cannot be a name's own text
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9"},
      {"\xC2\x9B"
       "2J",
       "\\302\\2332J"},  // the C1 control CSI, as UTF-8
      {"\x9B"
       "2J",
       "\\2332J"},                          // and as one byte
      {"\xC3", "\\303"},                    // cut short
      {"\xC0\xAF", "\\300\\257"},           // an overlong '/'
      {"\xED\xA0\x80", "\\355\\240\\200"},  // a surrogate
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shown);
    EXPECT_EQ(Visible(row.text).View(), row.shown);
  }
}

// What ReportMessage writes to standard error.
std::string Reported(std::string_view text, std::string_view outside, std::string_view rest,
                     int error) {
  std::FILE* file = std::tmpfile();
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(file), STDERR_FILENO);
  ReportMessage(text, outside, rest, error);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string written(2048, '\0');
  written.resize(pread(fileno(file), written.data(), written.size(), 0));
  std::fclose(file);
  return written;
}

// Whether `text` is whole UTF-8 characters.
bool WholeCharacters(std::string_view text) {
  while (!text.empty()) {
    const Utf8Character c = DecodeUtf8(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (c.kind != Utf8Character::Kind::Character) return false;
    text.remove_prefix(c.length);
  }
  return true;
}

// A name too long for a message of 1024 bytes loses its middle, never the
// reason, and is cut between characters and escapes only.
TEST(ReportMessage, ShortensALongNameAndKeepsTheReason) {
  const std::string reason = ": No such file or directory\n";
  const struct {
    const char* what;
    std::string name;
    std::string start;  // what the shown name starts with
    std::string end;    // and ends with
  } rows[] = {
      {"ASCII", "/home/" + std::string(2000, 'd') + "/list.keys", "/home/ddd", "ddd/list.keys"},
      {"two-byte characters",
       std::string(1001, 'x') +
           [] {
             std::string e;
             for (int i = 0; i < 1000; ++i) e += "\xC3\xA9";
             return e;
           }(),
       "xxx", "\xC3\xA9\xC3\xA9"},
      {"escapes", std::string(1000, '\x1B') + ".keys" + std::string(3, '\x1B'), "\\033\\033",
       ".keys\\033\\033\\033"},
      {"a backslash at every cut", std::string(3000, '\\'), "\\\\", "\\\\"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string message = Reported("cannot open ", row.name, " for reading", ENOENT);
    EXPECT_LE(message.size(), 1024u);
    EXPECT_TRUE(WholeCharacters(message));
    ASSERT_TRUE(message.starts_with("keyseq: cannot open " + row.start)) << message;
    ASSERT_TRUE(message.ends_with(row.end + " for reading" + reason)) << message;
    const std::size_t cut = message.find("\u2026");
    ASSERT_NE(cut, std::string::npos) << message;
    EXPECT_GE(message.size(), 1000u) << "the room is used";
    // Escapes are whole on both sides of the cut: the shown name is made of
    // them alone.
    if (row.name[0] == '\x1B' || row.name[0] == '\\') {
      const std::string unit = row.name[0] == '\x1B' ? "\\033" : "\\\\";
      const std::string head = message.substr(20, cut - 20);
      EXPECT_EQ(head.size() % unit.size(), 0u) << head;
      EXPECT_EQ(head.find_first_not_of(unit), std::string::npos);
    }
  }
  // A name that fits is shown whole.
  EXPECT_EQ(Reported("cannot open ", "list.keys", " for reading", ENOENT),
            "keyseq: cannot open list.keys for reading" + reason);
  // Our own words too long for a message are cut between characters, the
  // reason kept.
  std::string words;
  for (int i = 0; i < 600; ++i) words += "\xE2\x82\xAC";  // 1800 bytes of euro signs
  const std::string cut = Reported(words, {}, {}, ENOENT);
  EXPECT_LE(cut.size(), 1024u);
  EXPECT_TRUE(WholeCharacters(cut));
  EXPECT_TRUE(cut.ends_with("\xE2\x82\xAC" + reason)) << cut;
}

}  // namespace
}  // namespace keyseq::test
