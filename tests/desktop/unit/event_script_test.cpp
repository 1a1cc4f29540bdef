#include "desktop/logic/event_script.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>
#include <vector>

namespace tabrelle::desktop {
namespace {

// Runs an event script in a JavaScript engine (the page's own, without a
// page) whose dispatcher records what it receives as JSON, and answers the
// script's value as JSON.
struct ScriptRun {
  std::vector<std::string> received;  // "name payload-as-JSON", in order
  std::string value;                  // the script's value

  explicit ScriptRun(const std::string& script, const char* dispatcher = nullptr) {
    JSCContext* context = jsc_context_new();
    const std::string setup =
        std::string("var window = globalThis; var got = [];") +
        (dispatcher ? dispatcher
                    : "window.__tabrelle_emit = function (name, payload) {"
                      "  got.push(name + ' ' + JSON.stringify(payload) +"
                      "    (payload && typeof payload === 'object' &&"
                      "     Object.getPrototypeOf(payload) !== Object.prototype &&"
                      "     !Array.isArray(payload) ? ' (prototype changed)' : ''));"
                      "};");
    g_object_unref(jsc_context_evaluate(context, setup.c_str(), -1));
    JSCValue* result = jsc_context_evaluate(context, script.c_str(), -1);
    if (JSCException* e = jsc_context_get_exception(context)) {
      value = std::string("exception: ") + jsc_exception_get_message(e);
    } else {
      char* json = jsc_value_to_json(result, 0);
      value = json ? json : "";
      g_free(json);
    }
    g_object_unref(result);
    JSCValue* got = jsc_context_evaluate(context, "got", -1);
    const int n = jsc_value_to_int32(jsc_value_object_get_property(got, "length"));
    for (int i = 0; i < n; ++i) {
      JSCValue* item = jsc_value_object_get_property_at_index(got, i);
      char* text = jsc_value_to_string(item);
      received.emplace_back(text);
      g_free(text);
      g_object_unref(item);
    }
    g_object_unref(got);
    g_object_unref(context);
  }
};

std::string nested(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(EventScript, DeliversEachPayloadAsParsedJsonInOrder) {
  const ScriptRun run(emit_script({{"spreadsheet:event", R"({"kind":"started","n":1})"},
                                   {"quote\"</script>\u2028", R"("line\nbreak \"q\" \u2028")"},
                                   {"update-available", "[1,2]"},
                                   {"nothing", "null"}}));
  EXPECT_EQ(run.received, (std::vector<std::string>{
                              R"(spreadsheet:event {"kind":"started","n":1})",
                              "quote\"</script>\u2028 \"line\\nbreak \\\"q\\\" \u2028\"",
                              "update-available [1,2]",
                              "nothing null",
                          }));
  EXPECT_EQ(run.value, "[]");
}

// As an object literal in the script, "__proto__" would set the payload's
// prototype; parsed as JSON it is an ordinary member.
TEST(EventScript, AProtoKeyStaysAnOrdinaryMember) {
  const ScriptRun run(emit_script({{"spreadsheet:event", R"({"__proto__":{"polluted":true}})"}}));
  ASSERT_EQ(run.received.size(), 1u);
  EXPECT_EQ(run.received[0], R"(spreadsheet:event {"__proto__":{"polluted":true}})");
}

// One payload the page cannot take (too deep for its parser, or a dispatcher
// that throws on it) loses only itself; the script names it for the log.
TEST(EventScript, ABadPayloadLosesOnlyItselfAndIsReported) {
  const std::string deep = nested(100'000);
  const ScriptRun run(
      emit_script(
          {{"before", "1"}, {"deep", deep}, {"after", "2"}, {"throws", "3"}, {"last", "4"}}),
      "window.__tabrelle_emit = function (name, payload) {"
      "  if (name === 'throws') throw new Error('handler failed');"
      "  got.push(name + ' ' + JSON.stringify(payload));"
      "};");
  EXPECT_EQ(run.received, (std::vector<std::string>{"before 1", "after 2", "last 4"}));
  const auto lost = parse_lost_events(run.value);
  ASSERT_EQ(lost.size(), 2u) << run.value;
  EXPECT_EQ(lost[0].name, "deep");
  EXPECT_FALSE(lost[0].error.empty());
  EXPECT_EQ(lost[1].name, "throws");
  EXPECT_EQ(lost[1].error, "Error: handler failed");
}

TEST(EventScript, WithoutADispatcherNothingRunsAndNothingIsLost) {
  const ScriptRun run(emit_script({{"a", "1"}}), "delete window.__tabrelle_emit;");
  EXPECT_TRUE(run.received.empty());
  EXPECT_EQ(run.value, "[]");
}

TEST(EventScript, LostEventsReadOnlyWellFormedEntries) {
  const auto lost = parse_lost_events(R"([["a","x"],["b"],[1,"y"],"c",["d","z"]])");
  ASSERT_EQ(lost.size(), 2u);
  EXPECT_EQ(lost[0].name, "a");
  EXPECT_EQ(lost[1].name, "d");
  EXPECT_TRUE(parse_lost_events("not json").empty());
  EXPECT_TRUE(parse_lost_events("").empty());
}

}  // namespace
}  // namespace tabrelle::desktop
