#include "context/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tabrelle::context {
namespace {

namespace fs = std::filesystem;

const fs::path kFixture = fs::path(TABRELLE_TEST_DATA_DIR) / "assets";

std::vector<std::uint8_t> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> brotli(std::string_view data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(AssetTable, EveryFixtureFileIsStoredUnderItsKey) {
  const AssetTable& table = page_assets();
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kFixture)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string key = "/" + entry.path().lexically_relative(kFixture).generic_string();
    auto bytes = get_asset(table, key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(*bytes, read_bytes(entry.path())) << key;
  }
  EXPECT_EQ(table.entries.size(), files);
  for (std::size_t i = 1; i < table.entries.size(); ++i)
    EXPECT_LT(table.entries[i - 1].key, table.entries[i].key);
}

TEST(AssetTable, OnlyExactKeysMatch) {
  const AssetTable& table = page_assets();
  for (std::string_view key :
       {"/index.htm", "/index.html ", "/index.htmm", "/Index.html", "index.html", "/", "",
        "/assets", "/assets/app.j", "/assets/app.jsx"}) {
    EXPECT_EQ(find_asset(table, key), nullptr) << key;
    EXPECT_FALSE(get_asset(table, key)) << key;
  }
}

TEST(AssetTable, ResolvesRequestPathsWithFallbacks) {
  struct Case {
    std::string_view request;
    std::string_view key;
  };
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/assets/app.js/", "/assets/app.js"},
      {"/settings", "/settings.html"},
      {"/settings/", "/settings.html"},
      {"/docs", "/docs/index.html"},
      {"/workspace/tab/3", "/index.html"},  // a route of the page's router
      {"/assets/my%20file.txt", "/assets/my file.txt"},
      {"%2Fassets%2Fapp.js", "/assets/app.js"},
      {"/assets\\app.js", "/assets/app.js"},
      {"\\assets\\style.css", "/assets/style.css"},
      {"/assets//app.js", "/assets/app.js"},
      {"/./assets/app.js", "/assets/app.js"},
      {"/assets/%zz", "/index.html"},
      {"/assets/%", "/index.html"},
      {"/%FF%FE", "/index.html"},
  };
  for (const auto& c : cases) {
    auto asset = resolve_asset(page_assets(), c.request);
    ASSERT_TRUE(asset) << c.request;
    EXPECT_EQ(asset->key, c.key) << c.request;
    EXPECT_EQ(asset->bytes, *get_asset(page_assets(), c.key)) << c.request;
  }
}

TEST(AssetTable, ContentTypeFollowsTheExtension) {
  struct Case {
    std::string_view key;
    std::string_view type;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/app.js", "text/javascript"},
      {"/assets/worker.MJS", "text/javascript"},
      {"/assets/style.css", "text/css"},
      {"/assets/logo.png", "image/png"},
      {"/logo.svg", "image/svg+xml"},
      {"/manifest.json", "application/json"},
      {"/assets/kit.wasm", "application/wasm"},
      {"/assets/font.woff2", "font/woff2"},
      {"/blob.bin", "application/octet-stream"},
      {"/noextension", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.key), c.type) << c.key;
  EXPECT_EQ(resolve_asset(page_assets(), "/settings")->mime_type, "text/html; charset=utf-8");
}

// A table built in the test, for streams the generator never writes.
struct HandTable {
  explicit HandTable(std::vector<std::pair<std::string, std::vector<std::uint8_t>>> items)
      : items_(std::move(items)) {
    for (const auto& [key, bytes] : items_) entries_.push_back({key, bytes.data(), bytes.size()});
    table.entries = entries_;
  }
  AssetTable table;

 private:
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> items_;
  std::vector<AssetEntry> entries_;
};

TEST(AssetTable, BrokenStreamsAreAbsent) {
  auto whole = brotli(std::string(50'000, 'x') + "end");
  std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + whole.size() / 2);
  HandTable hand({{"/a.js", {'n', 'o', 't', ' ', 'b', 'r'}},
                  {"/b.js", cut},
                  {"/c.js", {}},
                  {"/index.html", brotli("entry")}});
  EXPECT_FALSE(get_asset(hand.table, "/a.js"));
  EXPECT_FALSE(get_asset(hand.table, "/b.js"));
  EXPECT_FALSE(get_asset(hand.table, "/c.js"));
  // A broken file falls through to the entry document.
  auto resolved = resolve_asset(hand.table, "/a.js");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->key, "/index.html");
}

TEST(AssetTable, MissingEntryDocumentFailsTheRequest) {
  HandTable hand({{"/app.js", brotli("x")}});
  EXPECT_FALSE(resolve_asset(hand.table, "/nothing"));
  EXPECT_FALSE(resolve_asset(hand.table, "/"));
  EXPECT_TRUE(resolve_asset(hand.table, "/app.js"));
  EXPECT_FALSE(resolve_asset(AssetTable{}, "/"));
}

TEST(AssetTable, HtmlIsServedAsValidUtf8OtherFilesUnchanged) {
  const std::string invalid = "caf\xC3\xA9 \xFF end";
  HandTable hand({{"/index.html", brotli(invalid)}, {"/raw.bin", brotli(invalid)}});
  EXPECT_EQ(text_of(resolve_asset(hand.table, "/")->bytes), "caf\xC3\xA9 \xEF\xBF\xBD end");
  EXPECT_EQ(text_of(resolve_asset(hand.table, "/raw.bin")->bytes), invalid);
}

}  // namespace
}  // namespace tabrelle::context
