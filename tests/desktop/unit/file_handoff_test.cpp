/*
 * Offers byte buffers under generated paths and takes them back by path, with the time passed in
 * so that expiry is tested without waiting. The first take with the exact path returns the bytes
 * and removes the entry; later ones get nullopt. Limits on number and age clear what nobody
 * fetches, and a separate check on method and origin decides whether a request may take a file.
 */
#include "desktop/logic/file_handoff.h"

#include <gtest/gtest.h>

#include <set>

namespace tabrelle::desktop {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

TEST(FileHandoff, AFileIsTakenOnceUnderItsOwnUnguessableName) {
  FileHandoff handoff;
  const auto t0 = FileHandoff::Clock::now();
  const std::string first = handoff.offer(Bytes{1, 2, 3}, t0);
  const std::string second = handoff.offer(Bytes{4}, t0);
  ASSERT_TRUE(first.starts_with(kHandoffPathPrefix));
  EXPECT_EQ(first.size(), kHandoffPathPrefix.size() + 64);
  EXPECT_NE(first, second);

  // Taking the second file first shows that entries are found by name, not in order of arrival.
  EXPECT_EQ(handoff.take(second, t0), Bytes{4});
  EXPECT_EQ(handoff.take(second, t0), std::nullopt) << "a second fetch finds nothing";
  EXPECT_EQ(handoff.take(first, t0), (Bytes{1, 2, 3}));
  EXPECT_EQ(handoff.waiting(), 0u);

  const std::string third = handoff.offer(Bytes{5}, t0);
  // Near misses of a waiting name never take it.
  for (const std::string path :
       {third.substr(0, third.size() - 1), third + "0", std::string(kHandoffPathPrefix),
        third.substr(kHandoffPathPrefix.size()), "/assets" + third, third + "/",
        std::string("/")}) {
    SCOPED_TRACE(path);
    // A miss must also leave the waiting entry in place, which the take after the loop confirms.
    EXPECT_EQ(handoff.take(path, t0), std::nullopt);
  }
  EXPECT_EQ(handoff.take(third, t0), Bytes{5});
}

TEST(FileHandoff, UntakenFilesAreBoundedInNumberAndTime) {
  FileHandoff handoff(2, 60s);
  const auto t0 = FileHandoff::Clock::now();
  const std::string oldest = handoff.offer(Bytes{1}, t0);
  const std::string middle = handoff.offer(Bytes{2}, t0 + 1s);
  const std::string newest = handoff.offer(Bytes{3}, t0 + 2s);
  // The third offer exceeds the limit of two and drops the oldest entry at once, before any take.
  EXPECT_EQ(handoff.waiting(), 2u);
  EXPECT_EQ(handoff.take(oldest, t0 + 3s), std::nullopt) << "the oldest made room";
  // Offered at t0 + 1s, this file is 61 seconds old here and past the 60 second limit. The newest,
  // offered at t0 + 2s, is exactly 60 seconds old at the same moment and can still be taken.
  EXPECT_EQ(handoff.take(middle, t0 + 62s), std::nullopt) << "expired";
  EXPECT_EQ(handoff.waiting(), 1u);
  EXPECT_EQ(handoff.take(newest, t0 + 62s), Bytes{3});

  std::set<std::string> names;
  // Equal contents and equal times still give distinct names, so a name cannot be derived from
  // either.
  for (int i = 0; i < 100; ++i) names.insert(handoff.offer(Bytes{}, t0 + 70s));
  EXPECT_EQ(names.size(), 100u);
  EXPECT_EQ(handoff.waiting(), 2u);
}

TEST(FileHandoff, OnlyAPlainGetFromThePageMayTakeAFile) {
  struct Case {
    const char* method;
    std::optional<std::string_view> origin;
    bool allowed;
  };
  // An absent origin is accepted, but the text "null" is refused. The origin is compared whole and
  // without regard to case, whereas the method must be GET in upper case.
  const Case cases[] = {
      {"GET", std::nullopt, true},           {"GET", "tabrelle://localhost", true},
      {"GET", "TABRELLE://LOCALHOST", true}, {"GET", "null", false},
      {"GET", "https://example.com", false}, {"GET", "tabrelle://localhost.evil", false},
      {"POST", std::nullopt, false},         {"HEAD", std::nullopt, false},
      {"get", std::nullopt, false},          {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.origin.value_or("(none)")));
    EXPECT_EQ(may_take_handoff(c.method, c.origin), c.allowed);
  }
}

}  // namespace
}  // namespace tabrelle::desktop
