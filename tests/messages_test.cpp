// Messages on standard error show outside text with its controls made visible.
#include "system/messages.hpp"

#include <gtest/gtest.h>

#include <string>

namespace keyseq {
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

}  // namespace
}  // namespace keyseq
