#include "context/app_context.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <pthread.h>

#include <stdexcept>

#include "context/window_icon.h"

namespace tabrelle::context {
namespace {

std::string base64_decode(const std::string& text) {
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++padding;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

TEST(AppContext, MainWindowConfiguration) {
  const AppContext context = build_app_context();
  ASSERT_EQ(context.config.windows.size(), 1u);
  const WindowConfig& w = context.config.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tabrelle");
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.height, 720);
  EXPECT_EQ(w.min_width, 800);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
  EXPECT_TRUE(w.create && w.visible && w.resizable && w.maximizable && w.closable);
  EXPECT_FALSE(w.use_https_scheme || w.maximized || w.fullscreen || w.center);
}

TEST(AppContext, ProductAndConfiguration) {
  const AppContext context = build_app_context();
  EXPECT_EQ(context.config.product_name, "Tabrelle");
  EXPECT_EQ(context.config.version, "0.0.1");
  EXPECT_EQ(context.config.identifier, "com.tabrelle.desktop");
  EXPECT_EQ(context.product.version, (SemanticVersion{0, 0, 1}));
  EXPECT_EQ(context.product.package_name, "tabrelle");
  EXPECT_FALSE(context.config.security.content_security_policy);
  EXPECT_EQ(context.config.security.asset_protocol_scope, std::vector<std::string>{"$RESOURCE/*"});
  EXPECT_EQ(context.config.bundle.icons.size(), 8u);
  EXPECT_FALSE(context.app_icon);
  EXPECT_FALSE(context.tray_icon);
  // The page table is the one linked into this executable, referenced, not copied.
  EXPECT_EQ(context.assets.entries.data(), page_assets().entries.data());
}

TEST(AppContext, UpdaterConfigurationReadsBackFromThePluginObject) {
  const AppContext context = build_app_context();
  const OrderedJson& updater = context.config.plugins.at("updater");
  std::vector<std::string> members;
  for (const auto& [key, value] : updater.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));

  auto config = updater_config_from_plugins(context.config.plugins);
  ASSERT_TRUE(config) << config.error();
  ASSERT_EQ(config->endpoints.size(), 1u);
  EXPECT_TRUE(config->endpoints[0].starts_with("https://"));
  EXPECT_TRUE(config->endpoints[0].ends_with("/latest_app/latest.json"));
  EXPECT_EQ(config->windows.install_mode, "passive");
  EXPECT_FALSE(config->dangerous_insecure_transport_protocol);

  // The key is base64 of a two-line minisign public key: a comment naming the
  // key id, then base64 of "Ed" + 8-byte key id + 32-byte Ed25519 key.
  EXPECT_EQ(config->pubkey.size(), 152u);
  const std::string text = base64_decode(config->pubkey);
  const auto newline = text.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_TRUE(text.starts_with("untrusted comment: minisign public key "));
  std::string second = text.substr(newline + 1);
  if (second.ends_with('\n')) second.pop_back();
  const std::string blob = base64_decode(second);
  ASSERT_EQ(blob.size(), 42u);
  EXPECT_EQ(blob.substr(0, 2), "Ed");
  // The comment's hex id is the little-endian reading of the blob's key id.
  std::string hex_id;
  for (int i = 9; i >= 2; --i) hex_id += fmt::format("{:02X}", static_cast<unsigned char>(blob[i]));
  EXPECT_EQ(text.substr(0, newline), "untrusted comment: minisign public key " + hex_id);
}

TEST(AppContext, UpdaterConfigurationErrors) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"({})", "missing updater configuration"},
      {R"({"updater": {"pubkey": "k"}})", "updater configuration: `endpoints` must list a URL"},
      {R"({"updater": {"endpoints": [1], "pubkey": "k"}})",
       "updater configuration: an endpoint is not a string"},
      {R"({"updater": {"endpoints": ["https://x"]}})",
       "updater configuration: `pubkey` must be a string"},
  };
  for (const auto& c : cases) {
    auto config = updater_config_from_plugins(OrderedJson::parse(c.json));
    ASSERT_FALSE(config) << c.json;
    EXPECT_EQ(config.error(), c.error);
  }
}

TEST(SemanticVersion, Parses) {
  struct Case {
    std::string_view text;
    std::optional<SemanticVersion> version;
  };
  const Case cases[] = {
      {"0.0.1", SemanticVersion{0, 0, 1}},
      {"1.20.300", SemanticVersion{1, 20, 300}},
      {"0.0", std::nullopt},
      {"0.0.1.2", std::nullopt},
      {"01.0.0", std::nullopt},
      {"0.0.x", std::nullopt},
      {"", std::nullopt},
      {"1..2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_semantic_version(c.text), c.version) << c.text;
  EXPECT_LT(*parse_semantic_version("0.0.9"), *parse_semantic_version("0.1.0"));
}

TEST(DefaultWindowIcon, OpaqueBlueGradientWithWhiteGrid) {
  const AppContext context = build_app_context();
  EXPECT_EQ(context.default_window_icon.width, 32u);
  EXPECT_EQ(context.default_window_icon.height, 32u);
  ASSERT_EQ(context.default_window_icon.rgba.size(), 4096u);
  auto pixel = [&](int x, int y) { return &context.default_window_icon.rgba[(y * 32 + x) * 4]; };
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(pixel(x, y)[3], 0xff) << x << "," << y;
  const auto* top_left = pixel(0, 0);
  const auto* bottom_right = pixel(31, 31);
  EXPECT_GT(top_left[2], top_left[0]);  // blue dominates
  EXPECT_GT(top_left[2], bottom_right[2]);
  const auto* mark = pixel(12, 16);
  EXPECT_EQ(mark[0] & mark[1] & mark[2], 0xff);
}

std::size_t current_stack_size() {
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(ContextThread, BuildsOnItsOwnThreadWithAn8MiBStack) {
  std::size_t stack = 0;
  pthread_t caller = pthread_self();
  bool other_thread = false;
  auto context = build_on_context_thread([&] {
    stack = current_stack_size();
    other_thread = !pthread_equal(caller, pthread_self());
    return build_app_context();
  });
  ASSERT_TRUE(context) << context.error();
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, kContextThreadStackBytes);
  EXPECT_EQ(context->config.windows.front().label, "main");
  EXPECT_TRUE(build_on_context_thread());
}

TEST(ContextThread, FaultBecomesOneLineError) {
  auto context = build_on_context_thread(
      []() -> AppContext { throw std::runtime_error("bad constant\nsecond line"); });
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error(),
            "the generated context panicked during creation: bad constant second line");
}

}  // namespace
}  // namespace tabrelle::context
