/*
 * The constructor makes a unique directory and swaps both variables through one helper, and the
 * destructor puts them back from the saved optionals before it deletes the tree. The environment
 * belongs to the whole process, so nested objects must be destroyed in reverse order of creation.
 */
#pragma once
// A temporary folder set as XDG_DATA_HOME and XDG_CONFIG_HOME for one test;
// the previous values come back and the folder is removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace tabrelle::testing {

class TempXdg {
 public:
  TempXdg() {
    char pattern[] = "/tmp/tabrelle-xdg-XXXXXX";
    root_ = ::mkdtemp(pattern);
    // Only the variable is set; the data and config directories are not created.
    save_and_set("XDG_DATA_HOME", saved_data_, root_ / "data");
    save_and_set("XDG_CONFIG_HOME", saved_config_, root_ / "config");
  }
  ~TempXdg() {
    restore("XDG_DATA_HOME", saved_data_);
    restore("XDG_CONFIG_HOME", saved_config_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempXdg(const TempXdg&) = delete;
  TempXdg& operator=(const TempXdg&) = delete;

  std::filesystem::path data_home() const { return root_ / "data"; }
  std::filesystem::path config_home() const { return root_ / "config"; }

 private:
  static void save_and_set(const char* name, std::optional<std::string>& saved,
                           const std::filesystem::path& value) {
    // Copied before setenv runs, which may invalidate the pointer from getenv.
    if (const char* old = std::getenv(name)) saved = old;
    ::setenv(name, value.c_str(), 1);
  }
  static void restore(const char* name, const std::optional<std::string>& saved) {
    if (saved)
      ::setenv(name, saved->c_str(), 1);
    else
      ::unsetenv(name);
  }

  std::filesystem::path root_;
  // An empty optional records that the variable was unset, so it is unset again rather than left
  // as an empty text.
  std::optional<std::string> saved_data_;
  std::optional<std::string> saved_config_;
};

}  // namespace tabrelle::testing
