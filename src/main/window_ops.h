#pragma once
// The window operations the tray and window handlers need, so the handlers
// can run against the real GTK window or a fake one in tests.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace tabrelle {

class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual std::expected<bool, std::string> is_visible() = 0;
  virtual std::expected<bool, std::string> is_minimized() = 0;
  virtual std::expected<bool, std::string> is_focused() = 0;
  virtual std::expected<void, std::string> show() = 0;
  virtual std::expected<void, std::string> hide() = 0;
  virtual std::expected<void, std::string> unminimize() = 0;
  virtual std::expected<void, std::string> set_focus() = 0;
};

// Finds a window by its label; nullptr when there is none.
using WindowLookup = std::function<WindowOps*(std::string_view label)>;

}  // namespace tabrelle
