/*
 * Tests the commands that read, write and offer workbook files and those that list and delete
 * recovery snapshots, all inside a temporary home folder. Paths are resolved first: an absolute
 * path is used as given and a relative one goes into the untitled folder. Bytes travel as base64
 * and reach the disk through a temporary file that is renamed over the target, so many tests check
 * what is left on disk after a failure as well as the message.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "configuration/call_command.h"
#include "configuration/test_database.h"
#include "engine/workbook/workbook_paths.h"
#include "util/base64.h"

namespace tabrelle {
namespace {

using testing::call_command;
using testing::call_ok;

// Returns an empty string for a missing file, so existence has to be checked separately where it
// matters.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Prepares files behind the commands' back, creating parent folders as needed and replacing
// earlier content.
void put_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The file commands need no database: only the data folder location.
class WorkbookFiles : public ::testing::Test {
 protected:
  // Encodes the bytes properly; write_b64 passes its text through as it is, for input that must be
  // refused.
  CommandResult write(const std::string& path, const std::string& bytes) {
    return call_command(app_, "write_workbook_file",
                        {{"path", path}, {"bytesB64", base64::encode(bytes)}});
  }
  CommandResult write_b64(const std::string& path, const std::string& text) {
    return call_command(app_, "write_workbook_file", {{"path", path}, {"bytesB64", text}});
  }
  CommandResult read(const std::string& path) {
    return call_command(app_, "read_workbook_file", {{"path", path}});
  }
  // Only computes the path. Several tests check whether a command created this folder, so the
  // helper must not.
  std::filesystem::path untitled() const { return home_.app_data() / "untitled_sessions"; }
  // The "books" folder does not exist at first, so a write through this path also has to create
  // its parents.
  std::string abs(const std::string& name) const {
    return (home_.root() / "books" / name).string();
  }

  testing::TempHome home_;
  testing::FakeApp app_;
};

TEST_F(WorkbookFiles, ResolvesAbsolutePathsAsGivenAndRelativeOnesIntoTheUntitledFolder) {
  auto absolute = workbook::resolve_workbook_path("/data/Book.xlsx");
  ASSERT_TRUE(absolute);
  EXPECT_EQ(*absolute, "/data/Book.xlsx");
  // Resolving an absolute path must not create the untitled folder as a side effect; the loop
  // below shows that a relative one does.
  EXPECT_FALSE(std::filesystem::exists(untitled()));

  // A leading backslash and "C:" have no special meaning here, so such names count as relative and
  // land in the untitled folder like any other.
  for (const std::string page_path :
       {"untitled-1234abcd", "\\Book.xlsx", "C:Book.xlsx", "a/b.xlsx"}) {
    SCOPED_TRACE(page_path);
    auto resolved = workbook::resolve_workbook_path(page_path);
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(*resolved, untitled() / page_path);
    EXPECT_TRUE(std::filesystem::is_directory(untitled()));
  }
  EXPECT_EQ(workbook::change_log_path("/data/Book.xlsx"), "/data/Book.xlsx.changes.jsonl");
}

TEST_F(WorkbookFiles, RefusesPathsThatCouldLeaveTheirFolder) {
  // The NUL cases pass an explicit length (10 and 16 characters), because a string built from the
  // bare literal would end at the NUL and the case would test an ordinary name.
  const std::pair<std::string, const char*> cases[] = {
      {"../escape.xlsx", "invalid path: a relative path must not contain a \"..\" component"},
      {"drafts/../../escape.xlsx",
       "invalid path: a relative path must not contain a \"..\" component"},
      {std::string("book\0.xlsx", 10), "invalid path: it contains a NUL character"},
      {std::string("/data/book\0.xlsx", 16), "invalid path: it contains a NUL character"},
  };
  for (const auto& [page_path, error] : cases) {
    // Reading and writing must give the same refusal, since both resolve the path before they
    // touch a file.
    for (auto result : {read(page_path), write(page_path, "x")}) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), error);
    }
  }
  // One level above the untitled folder is the app data folder, which is where both ".." paths
  // would have landed.
  EXPECT_FALSE(std::filesystem::exists(home_.app_data() / "escape.xlsx"));
}

TEST_F(WorkbookFiles, ResolutionFailures) {
  // A regular file occupies the folder's name, so the folder cannot be created.
  put_file(untitled(), "a file where the folder belongs");
  auto blocked = read("untitled-1");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("create untitled_sessions dir failed: "))
      << blocked.error();

  // app_ was built before these changes and its previous call did find the data folder, so the
  // failure below shows that the location is looked up at each call. The blocked case has to run
  // first for that reason.
  testing::ScopedEnv no_data("XDG_DATA_HOME", "");
  testing::ScopedEnv no_home("HOME", "");
  auto unknown = read("untitled-1");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "app_data_dir failed: unknown path");
}

TEST_F(WorkbookFiles, WritesAndReadsWholeFiles) {
  std::string all_bytes;
  // Covers all 256 byte values, including NUL, CR and LF, which a text-mode write or a C string
  // would damage.
  for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
  const std::string contents[] = {"", "PK\x03\x04 workbook", all_bytes};
  for (const auto& content : contents) {
    // The first round creates both parent folders; the later ones replace an existing file.
    ASSERT_TRUE(write(abs("new/folder/Book.xlsx"), content));
    EXPECT_EQ(file_text(abs("new/folder/Book.xlsx")), content);
    EXPECT_EQ(call_ok(app_, "read_workbook_file", {{"path", abs("new/folder/Book.xlsx")}}),
              base64::encode(content));
    // Offered, the bytes wait for the page's one fetch; the answer names them.
    const auto offered = app_.offered_files().size();
    const Json answer =
        call_ok(app_, "offer_workbook_file", {{"path", abs("new/folder/Book.xlsx")}});
    const auto files = app_.offered_files();
    ASSERT_EQ(files.size(), offered + 1);
    EXPECT_EQ(std::string(files.back().begin(), files.back().end()), content);
    EXPECT_EQ(answer.at("url"), "tabrelle://localhost/handoff/" + std::to_string(offered));
    // The size is that of the raw bytes, not of their base64 form, and is 0 for the empty file.
    EXPECT_EQ(answer.at("size"), content.size());
  }
  ASSERT_TRUE(write("untitled-1234abcd.tbsnap", "draft"));
  EXPECT_EQ(file_text(untitled() / "untitled-1234abcd.tbsnap"), "draft");
}

TEST_F(WorkbookFiles, ReadFailures) {
  auto missing = read("untitled-absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "read failed: No such file or directory (os error 2)");
  // Even a failed read of a relative name creates the untitled folder, since resolving the path
  // comes first.
  EXPECT_TRUE(std::filesystem::is_directory(untitled()));

  std::filesystem::create_directories(abs("folder"));
  auto folder = read(abs("folder"));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "read failed: Is a directory (os error 21)");

  // An offer fails the same way and keeps nothing for the page.
  for (const auto& [path, error] :
       {std::pair{std::string("untitled-absent"),
                  "read failed: No such file or directory (os error 2)"},
        std::pair{abs("folder"), "read failed: Is a directory (os error 21)"},
        std::pair{std::string("../escape.xlsx"),
                  "invalid path: a relative path must not contain a \"..\" component"}}) {
    auto offer = call_command(app_, "offer_workbook_file", {{"path", path}});
    ASSERT_FALSE(offer);
    EXPECT_EQ(offer.error(), error);
  }
  // None of the three failed offers may leave an entry that the page could fetch.
  EXPECT_TRUE(app_.offered_files().empty());
}

TEST_F(WorkbookFiles, NonCanonicalBase64IsRefusedAndNothingIsTouched) {
  put_file(abs("Book.xlsx"), "old");
  // Line breaks and a leading space, missing padding ("Zg" needs "=="), leftover bits and the URL
  // alphabet. In "QR==" the R ends in bits 0001 that belong to no byte, so it would decode to the
  // same 'A' as the canonical "QQ==".
  for (const std::string text : {"Zm9v\n", "Zm9v\r\n", " Zm9v", "Zg", "QR==", "Zm-_"}) {
    for (const auto& target : {abs("Book.xlsx"), abs("fresh/Book.xlsx")}) {
      auto refused = write_b64(target, text);
      ASSERT_FALSE(refused) << text;
      EXPECT_TRUE(refused.error().starts_with("base64 decode failed: ")) << refused.error();
    }
  }
  EXPECT_EQ(file_text(abs("Book.xlsx")), "old");
  // Neither the parent folder nor a temporary file appears, so the text is decoded before anything
  // on disk is changed.
  EXPECT_FALSE(std::filesystem::exists(abs("fresh")));
  EXPECT_FALSE(std::filesystem::exists(abs("Book.xlsx.tmp")));
}

TEST_F(WorkbookFiles, FailedWritesLeaveTheOldFileIntact) {
  put_file(abs("Book.xlsx"), "old content");
  // A folder under the temporary name stops the write at its first step, before the target is
  // touched.
  std::filesystem::create_directories(abs("Book.xlsx.tmp"));
  auto no_tmp = write(abs("Book.xlsx"), "new content");
  ASSERT_FALSE(no_tmp);
  EXPECT_EQ(no_tmp.error(), "create tmp failed: Is a directory (os error 21)");
  EXPECT_EQ(file_text(abs("Book.xlsx")), "old content");

  // The target is a folder with something in it, so the temporary file can be written but the
  // rename over the target fails.
  std::filesystem::create_directories(abs("AFolder.xlsx/inner"));
  auto onto_folder = write(abs("AFolder.xlsx"), "new content");
  ASSERT_FALSE(onto_folder);
  EXPECT_TRUE(onto_folder.error().starts_with("rename failed: ")) << onto_folder.error();
  EXPECT_TRUE(std::filesystem::is_directory(abs("AFolder.xlsx/inner")));
  // After a failed rename the temporary file is removed, so nothing is left beside the target.
  EXPECT_FALSE(std::filesystem::exists(abs("AFolder.xlsx.tmp")));

  // A regular file stands where the parent folder should be, so the write fails before it reaches
  // the temporary file.
  put_file(abs("plain-file"), "x");
  auto parent_is_file = write(abs("plain-file/Book.xlsx"), "new");
  ASSERT_FALSE(parent_is_file);
  EXPECT_TRUE(parent_is_file.error().starts_with("create parent dir failed: "))
      << parent_is_file.error();
}

TEST_F(WorkbookFiles, ConcurrentWritesOfOnePathNeverMix) {
  constexpr int kWriters = 8;
  constexpr std::size_t kSize = 256 * 1024;
  std::vector<std::string> payloads;
  // Each payload is one letter repeated 256 KiB times, so a file that holds a single letter
  // throughout came from a single write.
  for (int i = 0; i < kWriters; ++i) payloads.emplace_back(kSize, static_cast<char>('a' + i));
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kWriters; ++i)
      writers.emplace_back([&, i] {
        if (!write(abs("Shared.xlsx"), payloads[i])) ++failures;
      });
    for (auto& t : writers) t.join();
    // Joined threads must be dropped before the next round, because joining one a second time is
    // an error.
    writers.clear();
    const auto content = file_text(abs("Shared.xlsx"));
    // Stops the test on a wrong size, which also guards content[0] below against an empty file.
    ASSERT_EQ(content.size(), kSize);
    EXPECT_EQ(content, std::string(kSize, content[0])) << "two writes were mixed";
  }
  // All 24 writes (3 rounds of 8) must succeed: writers to the same path may wait for each other
  // but not fail.
  EXPECT_EQ(failures, 0);
}

// Only "recovery-<id>.tbsnap" files are listed and removed: an untitled
// tab's draft snapshot beside them is that tab's only state.
TEST_F(WorkbookFiles, RecoverySnapshotsAreListedAndRemovedByTabId) {
  // At this point nothing has been stored, and that gives an empty list rather than an error.
  EXPECT_EQ(call_ok(app_, "list_recovery_snapshots", Json::object()), Json::array());
  // Only the first two names match. The others have the wrong prefix, the wrong extension or an
  // empty id.
  for (const char* name : {"recovery-tab-1.tbsnap", "recovery-tab-2.tbsnap", "untitled-1234.tbsnap",
                           "recovery-tab-3.xlsx", "recovery-.tbsnap"})
    put_file(untitled() / name, "{}");
  const Json listed = call_ok(app_, "list_recovery_snapshots", Json::object());
  // Compared as sets because the order of the listing is not part of what is tested.
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
            (std::set<std::string>{"tab-1", "tab-2"}));

  EXPECT_EQ(call_ok(app_, "delete_recovery_snapshot", {{"tabId", "tab-1"}}), nullptr);
  EXPECT_FALSE(std::filesystem::exists(untitled() / "recovery-tab-1.tbsnap"));
  // Removing one that is gone already succeeds.
  EXPECT_EQ(call_ok(app_, "delete_recovery_snapshot", {{"tabId", "tab-1"}}), nullptr);
  // The id becomes part of a file name, so empty ids and those with path parts are refused. The
  // empty one would otherwise name recovery-.tbsnap, which must stay.
  for (const char* id : {"", "..", "../untitled-1234", "x/../../untitled-1234"}) {
    auto refused = call_command(app_, "delete_recovery_snapshot", {{"tabId", id}});
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error(), "invalid tab id");
  }
  // Only tab-1 is gone; the refused ids removed nothing.
  EXPECT_EQ(call_ok(app_, "list_recovery_snapshots", Json::object()), Json::array({"tab-2"}));
  for (const char* kept : {"untitled-1234.tbsnap", "recovery-tab-3.xlsx", "recovery-.tbsnap"})
    EXPECT_TRUE(std::filesystem::exists(untitled() / kept)) << kept;
}

}  // namespace
}  // namespace tabrelle
