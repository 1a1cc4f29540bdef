/*
 * Replays scripted clicks, key presses and page reports through an InputSequence and compares,
 * step by step, the event numbers that go on to the engine. An event that arrive() accepts goes at
 * once. One it holds back comes out later, through take_ready() after a page report or through
 * give_up(). Every case starts with a new sequence, so nothing held carries over to the next one.
 */
#include "desktop/logic/input_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabrelle::desktop {
namespace {

constexpr auto B = InputKind::Button;
constexpr auto K = InputKind::Key;

// One step of a person's input and the page's reports. Events are numbered;
// `goes` lists the events that reach the engine at that step, in order.
struct Step {
  enum Op { Arrive, Seen, GiveUp } op;
  InputKind kind = B;
  // Stays 0 for Seen and GiveUp steps, which bring no event of their own.
  int event = 0;
  std::vector<int> goes;
  // False for an event the page will never report; later events of the other kind must not wait
  // for it.
  bool reported = true;
};

// With goes_now false the step expects nothing to go, so the event's number has to turn up in a
// later seen or give_up step.
Step arrive(InputKind kind, int event, bool goes_now, bool reported = true) {
  return {Step::Arrive, kind, event, goes_now ? std::vector<int>{event} : std::vector<int>{},
          reported};
}
Step seen(InputKind kind, std::vector<int> goes = {}) {
  return {Step::Seen, kind, 0, std::move(goes)};
}
Step give_up(std::vector<int> goes) {
  return {Step::GiveUp, B, 0, std::move(goes)};
}

// The pointers are only numbers in disguise: the Arrive step casts the event number to void* and
// this casts it back. Nothing may dereference them.
std::vector<int> numbers(const std::vector<void*>& events) {
  std::vector<int> out;
  for (void* e : events) out.push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(e)));
  return out;
}

TEST(InputSequence, EachEventWaitsForThePageToSeeTheOtherKindBeforeIt) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  // In the fourth case clicks 1 and 2 go at once, while 3, 4 and 5 are held. The first button
  // report still leaves one click unseen, the second frees key 3. Only the report of key 3 frees
  // click 4, and the report of click 4 frees key 5.
  const std::vector<Case> cases = {
      {"keys alone and clicks alone go at once",
       {arrive(K, 1, true), arrive(K, 2, true), seen(K), seen(K), arrive(B, 3, true),
        arrive(B, 4, true)}},
      {"keys typed after a click follow it once the page has seen the press and release",
       {arrive(B, 1, true), arrive(B, 2, true), arrive(K, 3, false), arrive(K, 4, false), seen(B),
        seen(B, {3, 4})}},
      {"a click after typing waits for the last keys",
       {arrive(K, 1, true), arrive(K, 2, true), arrive(B, 3, false), arrive(B, 4, false), seen(K),
        seen(K, {3, 4})}},
      {"click, keys, click, keys: each run waits for the one before it",
       {arrive(B, 1, true), arrive(B, 2, true), arrive(K, 3, false), arrive(B, 4, false),
        arrive(K, 5, false), seen(B), seen(B, {3}), seen(K, {4}), seen(B, {5})}},
      {"a click of a kind the page has seen still waits behind keys held before it",
       {arrive(B, 1, true), arrive(K, 2, false), arrive(B, 3, false), seen(B, {2}), seen(K, {3})}},
      {"a double click's extra press is not reported and holds nothing",
       {arrive(B, 1, true), arrive(B, 2, true), arrive(B, 3, true, false), seen(B), seen(B),
        arrive(K, 4, true)}},
      {"giving up lets everything go in order, and nothing waits afterwards",
       {arrive(B, 1, true), arrive(K, 2, false), arrive(B, 3, false), give_up({2, 3}),
        arrive(K, 4, true)}},
      {"a report with nothing unseen is ignored",
       {seen(B), seen(K), arrive(K, 1, true), arrive(B, 2, false), seen(K, {2})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputSequence sequence;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = c.steps[i];
      std::vector<int> went;
      switch (step.op) {
        case Step::Arrive:
          if (sequence.arrive(step.kind, step.reported,
                              reinterpret_cast<void*>(static_cast<std::intptr_t>(step.event))))
            went.push_back(step.event);
          break;
        case Step::Seen:
          sequence.seen(step.kind);
          // seen() hands nothing back itself, so the events it freed are fetched right after it.
          went = numbers(sequence.take_ready());
          break;
        case Step::GiveUp:
          went = numbers(sequence.give_up());
          break;
      }
      EXPECT_EQ(went, step.goes);
    }
  }
}

}  // namespace
}  // namespace tabrelle::desktop
