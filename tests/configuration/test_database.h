#pragma once
// Test fixtures: a temporary folder, environment overrides that are undone on
// destruction, and an AppState holding a freshly migrated database inside a
// temporary XDG data home (with its own XDG config home for the key file).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "configuration/database.h"
#include "configuration/state.h"
#include "support/fake_app.h"

namespace tabrelle::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tabrelle-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// XDG data and config homes inside one temporary folder.
class TempHome {
 public:
  TempHome()
      : data_("XDG_DATA_HOME", (dir_.path() / "data").string()),
        config_("XDG_CONFIG_HOME", (dir_.path() / "config").string()) {}
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path data_home() const { return dir_.path() / "data"; }
  std::filesystem::path app_data() const { return data_home() / "com.tabrelle.desktop"; }
  std::filesystem::path database_file() const { return app_data() / "tabrelle.sqlite"; }

 private:
  TempDir dir_;
  ScopedEnv data_;
  ScopedEnv config_;
};

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_database_into(state_);
    ASSERT_TRUE(opened) << opened.error();
  }

  template <typename Operation>
  auto db(Operation&& operation) {
    return state_.with_connection(std::forward<Operation>(operation));
  }

  TempHome home_;
  AppState state_;
  FakeApp app_{&state_};
};

}  // namespace tabrelle::testing
