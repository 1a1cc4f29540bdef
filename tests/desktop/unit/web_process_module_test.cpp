/*
 * Runs install_web_process_module against real temporary folders and inspects the disk afterwards.
 * Whatever state the first test prepares, the result must be one regular file holding exactly
 * kModule in a folder open to its owner alone. The other tests cover a second install of the same
 * bytes and a path that cannot be created, which must give an error text.
 */
#include "desktop/logic/web_process_module.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/temp_folder.h"

namespace tabrelle::desktop {
namespace {

namespace fs = std::filesystem;

struct TempFolder : test_support::TempFolder {
  TempFolder() : test_support::TempFolder("tabrelle-module") {}
};

// The 0 near the end catches a copy that treats the bytes as a C string: it would stop after seven
// bytes and lose the last two.
const std::vector<std::uint8_t> kModule = {0x7f, 'E', 'L', 'F', 1, 2, 3, 0, 255};

// A file that cannot be opened reads as an empty string, so it shows up as a failed comparison.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write(const fs::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary) << text;
}
// Sorted because directory_iterator promises no order. Hidden names are listed too, so a leftover
// .part file is noticed.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WebProcessModule, LeavesExactlyTheModuleInAPrivateFolder) {
  const std::string expected(kModule.begin(), kModule.end());
  struct Case {
    const char* name;
    void (*before)(const fs::path& folder);
  };
  const Case cases[] = {
      {"no folder yet", [](const fs::path&) {}},
      {"an empty folder", [](const fs::path& f) { fs::create_directories(f); }},
      {"a module of another version",
       [](const fs::path& f) {
         fs::create_directories(f);
         write(f / kWebProcessModuleName, "older module bytes");
       }},
      {"a module cut short",
       [](const fs::path& f) {
         fs::create_directories(f);
         // The literal is split because a hex escape takes every hex digit after it: joined, \x7fE
         // would be read as one escape.
         write(f / kWebProcessModuleName,
               "\x7f"
               "ELF");
       }},
      {"other modules and a write a crash left",
       [](const fs::path& f) {
         fs::create_directories(f / "nested");
         write(f / "libother.so", "x");
         write(f / ".libtabrelle-web-process.so.0000.part", "x");
       }},
      {"a link in the module's place",
       [](const fs::path& f) {
         fs::create_directories(f);
         // The target lies beside the folder, so it does not count among the folder's entries.
         write(f.parent_path() / "elsewhere", "target");
         fs::create_symlink(f.parent_path() / "elsewhere", f / kWebProcessModuleName);
       }},
      {"a folder open to others",
       [](const fs::path& f) {
         fs::create_directories(f);
         ::chmod(f.c_str(), 0777);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path folder = temp.root / "web-process";
    c.before(folder);
    ASSERT_TRUE(install_web_process_module(folder, kModule).has_value());
    EXPECT_EQ(entries(folder), std::vector<std::string>{kWebProcessModuleName});
    // symlink_status looks at the entry itself; status would follow a link and report the regular
    // file behind it.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / kWebProcessModuleName)));
    EXPECT_EQ(read(folder / kWebProcessModuleName), expected);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    if (fs::exists(temp.root / "elsewhere")) {
      EXPECT_EQ(read(temp.root / "elsewhere"), "target");  // the link went, not what it named
    }
  }
}

TEST(WebProcessModule, KeepsAModuleThatAlreadyHoldsTheBytes) {
  TempFolder temp;
  const fs::path module = temp.root / kWebProcessModuleName;
  ASSERT_TRUE(install_web_process_module(temp.root, kModule).has_value());
  // The inode tells one file from another: a new file moved into place would hold equal bytes
  // under a different number.
  struct stat first {};
  ASSERT_EQ(::stat(module.c_str(), &first), 0);
  ASSERT_TRUE(install_web_process_module(temp.root, kModule).has_value());
  struct stat second {};
  ASSERT_EQ(::stat(module.c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);  // not written again
}

TEST(WebProcessModule, SaysWhyWhenItCannotWrite) {
  TempFolder temp;
  // A regular file used as a parent folder blocks creation even for a user who bypasses permission
  // checks.
  write(temp.root / "file", "x");
  auto under_a_file = install_web_process_module(temp.root / "file" / "web-process", kModule);
  ASSERT_FALSE(under_a_file.has_value());
  EXPECT_NE(under_a_file.error().find("file"), std::string::npos) << under_a_file.error();
}

}  // namespace
}  // namespace tabrelle::desktop
