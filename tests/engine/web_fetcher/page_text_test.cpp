/*
 * Tests two string scanners for fetched pages: html_to_text, which strips markup, decodes
 * character references and tidies white space, and extract_title, which returns the raw content of
 * the first title element. Neither is held to the behaviour of a full HTML parser, and many rows
 * fix results that a browser would not give. Both tests share the Case table type and compare
 * whole strings.
 */
#include "engine/web_fetcher/page_text.h"

#include <gtest/gtest.h>

namespace tabrelle::web {
namespace {

struct Case {
  const char* label;
  std::string in;
  std::string out;
};

TEST(HtmlToText, Passes) {
  // The order of passes shows in the results. "&amp;lt;" first becomes "&lt;" and then "<", so the
  // ampersand is decoded before the others. A tag ends at the first ">", even inside a comment,
  // and an unclosed "<" drops the rest. Script content goes only if a closing tag is found.
  // Invalid references, or ones with nine digits, stay as written. A carriage return becomes a
  // line feed of its own, so CRLF yields two.
  const std::vector<Case> cases = {
      {"tags collapse", "<p>Hello</p><p>World</p>", "Hello World"},
      {"script in capitals", "<SCRIPT type=\"x\"></SCRIPT>Text", "Text"},
      {"script with tag in string", "<script>var s = \"<b>\";</script>Text", "Text"},
      {"script without closing keeps content", "<script>kept", "kept"},
      {"script opening without bracket", "before <script", "before"},
      {"nav vs navbar", "<nav>menu</nav><navbar>x", "x"},
      {"noscript holding style", "<noscript><style>s</style>fallback</noscript>Body", "Body"},
      {"closing tag with blank is no closing tag", "<style>a</style >b", "a b"},
      {"greater-than in text", "a > b", "a b"},
      {"less-than without greater-than", "a < b", "a"},
      {"less-than then greater-than", "a <b c> d", "a d"},
      {"amp", "Tom &amp; Jerry", "Tom & Jerry"},
      {"escaped lt", "&amp;lt;", "<"},
      {"escaped numeric", "&amp;#65;", "A"},
      {"capital refs stay", "&AMP; &Lt;", "&AMP; &Lt;"},
      {"quotes and apostrophes", "&quot;&#39;&apos;", "\"''"},
      {"numeric", "&#65;&#x42;&#X43;", "ABC"},
      {"hex with plus", "&#x+44;", "D"},
      {"zero", std::string("a&#0;b"), std::string("a\0b", 3)},
      {"above range", "&#x110000;", "&#x110000;"},
      {"surrogate", "&#xD800;", "&#xD800;"},
      {"nine digits", "&#000000065;", "&#000000065;"},
      {"no digits", "&#;&#x;", "&#;&#x;"},
      {"letter among digits", "&#6a5;", "&#6a5;"},
      {"undecoded then decoded", "&#&#65;", "&#A"},
      {"nbsp forms", "a&nbsp;b&#160;c\u00a0d", "a b c d"},
      {"two nbsp", "a\u00a0\u00a0b", "a b"},
      {"crlf", "one\r\ntwo", "one\n\ntwo"},
      {"four line feeds", "one\n\n\n\ntwo", "one\n\ntwo"},
      {"leading spaces dropped", "one\n   two", "one\ntwo"},
      {"space before line feed stays", "one \ntwo", "one \ntwo"},
      {"tabs and spaces", "a \t  b", "a b"},
      {"json without tags", "{\"a\": 1} > x", "{\"a\": 1} x"},
      {"json with less-than", "{\"a\": \"<x\"} y > z", "{\"a\": \" z"},
      {"header vs headers", "<headers>h</headers>k", "h k"},
      {"unicode case folding neighbours", "\u0130\u212a<script>x</script>\u0130",
       "\u0130\u212a \u0130"},
      {"comment is a tag", "a<!-- b > c -->d", "a c -- d"},
      {"empty", "", ""},
  };
  // The label identifies the failing row, since inputs may contain zero bytes or invisible blanks.
  for (const auto& c : cases) EXPECT_EQ(html_to_text(c.in), c.out) << c.label;
}

TEST(ExtractTitle, FirstTitleElement) {
  // The content is trimmed, but references and inner tags stay as they are. An incomplete element
  // gives an empty string, the same as no title at all. Unlike the element names in html_to_text,
  // where "navbar" is not "nav", "<titlex>" is accepted as an opening tag here.
  const std::vector<Case> cases = {
      {"capitals, refs kept", "<TITLE> Q&amp;A </TITLE>", "Q&amp;A"},
      {"no title", "<p>x</p>", ""},
      {"no closing", "<title>x", ""},
      {"no bracket", "<title", ""},
      {"attribute", "<title lang=\"en\">T</title>", "T"},
      {"first wins", "<title>A</title><title>B</title>", "A"},
      {"prefix match", "<titlex>A</title>", "A"},
      {"inner tags stay", "<title>a <b>b</b></title>", "a <b>b</b>"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_title(c.in), c.out) << c.label;
}

}  // namespace
}  // namespace tabrelle::web
