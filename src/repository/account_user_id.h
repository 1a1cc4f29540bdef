#pragma once
#include <string>
#include <string_view>

namespace tabrelle {

// "user_" followed by the e-mail with every "@" and "." replaced by "_".
inline std::string account_user_id(std::string_view email) {
  std::string id = "user_";
  for (char c : email) id.push_back(c == '@' || c == '.' ? '_' : c);
  return id;
}

}  // namespace tabrelle
