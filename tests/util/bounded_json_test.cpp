/*
 * Checks that JSON parsing with a nesting limit accepts text up to the limit and refuses deeper
 * text, with an error that tells depth apart from bad syntax. Two builders make text of a chosen
 * depth, and a table pairs each text with a limit and the expected verdict.
 */
#include "util/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

namespace tabrelle {
namespace {

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The innermost 1 is a scalar and adds no level: depth 2 gives {"a":{"a":1}}, which counts as 2.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

TEST(BoundedJson, AcceptsUpToTheLimitAndRefusesBeyond) {
  struct Case {
    std::string name;
    std::string text;
    std::size_t max_depth;
    bool accepted;
  };
  const Case cases[] = {
      {"scalar at limit 0", "42", 0, true},
      {"empty array at limit 0", "[]", 0, false},
      {"arrays at the limit", nested_arrays(64), 64, true},
      {"arrays one past the limit", nested_arrays(65), 64, false},
      {"objects at the limit", nested_objects(64), 64, true},
      {"objects one past the limit", nested_objects(65), 64, false},
      {"wide but shallow", "[[1],[2],{\"a\":[3]},[4]]", 3, true},
      {"deep inside an object value", "{\"x\":1,\"y\":[[[0]]]}", 3, false},
      // Deep enough to overflow the stack if anything below recursed per level.
      {"hostile depth", nested_arrays(200'000), 128, false},
      {"hostile depth in objects", nested_objects(200'000), 128, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_bounded_json(c.text, c.max_depth);
    EXPECT_EQ(parsed.has_value(), c.accepted);
    // The error can be read only when no value is held, so a wrongly accepted text fails above and
    // skips this check.
    if (!c.accepted && !parsed) {
      EXPECT_NE(parsed.error().find("nests deeper"), std::string::npos);
    }
  }
}

TEST(BoundedJson, ReturnsTheValueAndExplainsSyntaxErrors) {
  const auto parsed = parse_bounded_json(R"({"b":[1,2],"a":"x"})", 8);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ((*parsed)["b"][1], 2);
  EXPECT_EQ((*parsed)["a"], "x");

  // None of these nests past 8, so the refusal must come from syntax: empty or cut-off text, a
  // trailing comma, a byte that is not UTF-8, or a second value.
  for (const std::string_view bad : {"", "{\"a\":", "[1,]", "\"\xff\"", "1 2"}) {
    SCOPED_TRACE(bad);
    const auto refused = parse_bounded_json(bad, 8);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("not valid JSON"), std::string::npos);
  }
}

}  // namespace
}  // namespace tabrelle
