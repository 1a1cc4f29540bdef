#pragma once
// Keyboard input for the application tests, through WebDriver actions.
#include <string>
#include <utility>
#include <vector>

#include "webdriver_session.h"

namespace tabrelle::apptest {

// `keys` is a sequence of {"down"|"up"|"type", text}, where "type" presses and
// releases each character.
inline Json key_actions(const std::vector<std::pair<std::string, std::string>>& keys) {
  Json list = Json::array();
  for (const auto& [kind, text] : keys) {
    if (kind == "type") {
      for (char c : text) {
        list.push_back({{"type", "keyDown"}, {"value", std::string(1, c)}});
        list.push_back({{"type", "keyUp"}, {"value", std::string(1, c)}});
      }
    } else {
      list.push_back({{"type", kind == "down" ? "keyDown" : "keyUp"}, {"value", text}});
    }
  }
  return {{"actions", Json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", list}}})}};
}

// A press and release of one key.
inline std::vector<std::pair<std::string, std::string>> press(const std::string& key) {
  return {{"down", key}, {"up", key}};
}

// WebDriver's codes of the special keys (UTF-8 of the private-use code points).
inline const std::string kControl = "\xEE\x80\x89";   // U+E009
inline const std::string kEnter = "\xEE\x80\x87";     // U+E007
inline const std::string kPageUp = "\xEE\x80\x8E";    // U+E00E
inline const std::string kPageDown = "\xEE\x80\x8F";  // U+E00F
inline const std::string kLeft = "\xEE\x80\x92";      // U+E012
inline const std::string kUp = "\xEE\x80\x93";        // U+E013
inline const std::string kDown = "\xEE\x80\x95";      // U+E015

}  // namespace tabrelle::apptest
