#pragma once
// A folder of its own under /tmp for one test, removed with everything in it
// (its permissions put back first, for tests that take them away).
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tabrelle::test_support {

struct TempFolder {
  std::filesystem::path root;
  explicit TempFolder(const std::string& prefix = "tabrelle-test") {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    root = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

}  // namespace tabrelle::test_support
