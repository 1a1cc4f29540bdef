/*
 * Tests the steps that turn a fetched body into UTF-8: reading the charset from a Content-Type
 * value, mapping a label to an encoding, and decoding the bytes. It also covers two text helpers,
 * one that cuts UTF-8 at a byte limit and one that trims Unicode white space. Each test is a table
 * of inputs and exact results, so a new case is normally one more row.
 */
#include "engine/web_fetcher/charset.h"

#include <gtest/gtest.h>

#include "engine/web_fetcher/unicode_text.h"

namespace tabrelle::web {
namespace {

TEST(EncodingLabels, LookUp) {
  struct Case {
    const char* label;
    const char* encoding;  // nullptr: unknown
  };
  // Labels ignore case and surrounding blanks. Several map to a wider encoding, as on the web:
  // latin1 and us-ascii both become windows-1252. Near misses are not guessed, so "latin-1" stays
  // unknown.
  const std::vector<Case> cases = {
      {"utf-8", "UTF-8"},
      {" UTF8 ", "UTF-8"},
      {"ISO-8859-1", "windows-1252"},
      {"latin1", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"Shift_JIS", "Shift_JIS"},
      {"gb2312", "GBK"},
      {"koi8-ru", "KOI8-U"},
      {"utf-16", "UTF-16LE"},
      {"iso-2022-kr", "replacement"},
      {"latin-1", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto e = encoding_for_label(c.label);
    if (c.encoding) {
      ASSERT_TRUE(e) << c.label;
      EXPECT_EQ(*e, c.encoding) << c.label;
    } else {
      EXPECT_FALSE(e) << c.label;
    }
  }
}

TEST(ContentTypeCharset, Parameter) {
  // The parameter name matches in any case and quotes are removed, but the value keeps its
  // spelling. A type without a slash, or a charset without "=", gives no result.
  EXPECT_EQ(charset_of_content_type("text/html; charset=ISO-8859-1"), "ISO-8859-1");
  EXPECT_EQ(charset_of_content_type("text/html;CHARSET=\"utf-8\""), "utf-8");
  EXPECT_EQ(charset_of_content_type("text/plain; format=flowed; charset=koi8-r"), "koi8-r");
  EXPECT_EQ(charset_of_content_type("text/html"), std::nullopt);
  EXPECT_EQ(charset_of_content_type("html; charset=latin1"), std::nullopt);
  EXPECT_EQ(charset_of_content_type("text/html; charset"), std::nullopt);
}

TEST(DecodeBody, Cases) {
  struct Case {
    const char* label;
    std::string body;
    std::string charset;
    std::string text;
  };
  // A byte order mark beats the label, and an unknown label falls back to UTF-8. Bodies with zero
  // bytes need an explicit length, or the string would end at the first one. Some literals are
  // split because a following letter such as "b" would be read as part of the hex escape.
  const std::vector<Case> cases = {
      {"latin1 label is windows-1252", "caf\xE9 \x80 \x81", "ISO-8859-1",
       "caf\u00e9 \u20ac \u0081"},
      {"windows-1252 undefined bytes", "\x8D\x8F\x90\x9D", "windows-1252",
       "\u008d\u008f\u0090\u009d"},
      {"utf-8 bom wins", "\xEF\xBB\xBF\xC3\xA9", "windows-1252", "\u00e9"},
      {"utf-16le bom", std::string("\xFF\xFEh\0i\0", 6), "utf-8", "hi"},
      {"utf-16be bom", std::string("\xFE\xFF\0h\0i", 6), "", "hi"},
      {"utf-16le label", std::string("=\xD8\0\xDE", 4), "utf-16le", "\U0001F600"},
      {"unknown label is utf-8", "\xC3\xA9", "no-such-charset", "\u00e9"},
      {"malformed utf-8",
       "a\xFF"
       "b\xE2\x82"
       "c\xF0\x9F\x98",
       "utf-8",
       "a\ufffd"
       "b\ufffd"
       "c\ufffd"},
      {"overlong and surrogate", "\xC0\xAF\xED\xA0\x80", "utf-8", "\ufffd\ufffd\ufffd\ufffd\ufffd"},
      {"windows-1251", "\xCF\xF0\xE8", "windows-1251", "\u041f\u0440\u0438"},
      {"iso-8859-2",
       "\xA3\xF3"
       "d\xBC",
       "iso-8859-2", "\u0141\u00f3d\u017a"},
      {"koi8-u web mapping", "\xAE\xBE", "koi8-u", "\u045e\u040e"},
      {"shift_jis", "\x93\xFA\x96\x7B", "shift_jis", "\u65e5\u672c"},
      {"shift_jis malformed", "\x93", "sjis", "\ufffd"},
      {"euc-kr", "\xC7\xD1", "euc-kr", "\ud55c"},
      {"gbk", "\xD6\xD0", "gb2312", "\u4e2d"},
      {"big5", "\xA4\xA4", "big5", "\u4e2d"},
      {"replacement", "abc", "iso-2022-kr", "\ufffd"},
  };
  // For malformed UTF-8, a cut-off sequence gives one U+FFFD (E2 82 before "c"), while bytes that
  // can never start or continue a valid sequence give one each: C0 AF ED A0 80 becomes five.
  for (const auto& c : cases) EXPECT_EQ(decode_body(c.body, c.charset), c.text) << c.label;
}

TEST(Utf8Cut, NeverSplitsACharacter) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string kept;
  };
  const std::vector<Case> cases = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"ab\u00e9", 3, "ab"},
      {"a\u20ac", 3, "a"},
      {"\U0001F600x", 4, "\U0001F600"},
      {"\U0001F600x", 3, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::cut_utf8(c.text, c.limit), c.kept) << c.text;
}

TEST(TrimWhiteSpace, UnicodeWhiteSpace) {
  // Only the ends are trimmed; the blank between "a" and "b" stays.
  EXPECT_EQ(text::trim_white_space("\u3000\u00a0 a b\u2029\n"), "a b");
  EXPECT_EQ(text::trim_white_space("\u200b"), "\u200b");  // not White_Space
  EXPECT_EQ(text::trim_white_space(" \t"), "");
}

}  // namespace
}  // namespace tabrelle::web
