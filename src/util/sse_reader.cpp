#include "util/sse_reader.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>

#include "util/utf8.h"

namespace tabrelle::sse {

namespace {

// Length of the UTF-8 prefix of `s` that needs no later bytes: up to an
// incomplete character at the end, or up to the first invalid sequence, which
// is then described in `*invalid`.
std::size_t valid_prefix(std::string_view s, std::string* invalid) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t invalid_len = 1;
    const int len = utf8::sequence_length(s, i, &invalid_len);
    if (len < 0) return i;
    if (len == 0) {
      *invalid = fmt::format("invalid utf-8 sequence of {} bytes from index {}", invalid_len, i);
      return i;
    }
    i += static_cast<std::size_t>(len);
  }
  return i;
}

}  // namespace

std::expected<void, std::string> Reader::feed(std::string_view bytes,
                                              const EventHandler& on_event) {
  if (stopped_) return {};
  if (!failure_.empty()) return std::unexpected(failure_);
  std::string joined;
  std::string_view input = bytes;
  if (!pending_utf8_.empty()) {
    joined = std::move(pending_utf8_);
    pending_utf8_.clear();
    joined.append(bytes);
    input = joined;
  }
  // The events completed before an invalid sequence are still delivered, so
  // that what the handler sees does not depend on how the bytes were split.
  std::string invalid;
  const std::size_t valid = valid_prefix(input, &invalid);
  if (invalid.empty()) pending_utf8_.assign(input.substr(valid));
  input = input.substr(0, valid);
  // One byte-order mark at the very start of the stream is not part of it.
  if (at_start_ && !input.empty()) {
    at_start_ = false;
    if (input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);
  }

  std::size_t pos = 0;
  while (pos < input.size()) {
    if (after_cr_) {
      after_cr_ = false;
      if (input[pos] == '\n') {
        ++pos;
        continue;
      }
    }
    std::size_t end = input.find_first_of("\r\n", pos);
    const std::string_view piece =
        input.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (over_cap(piece.size())) {
      line_.clear();
      current_ = Event{};
      failure_ = fmt::format("server-sent event larger than {} bytes", max_event_bytes_);
      return std::unexpected(failure_);
    }
    line_.append(piece);
    if (end == std::string_view::npos) break;
    after_cr_ = input[end] == '\r';
    pos = end + 1;
    std::string line = std::move(line_);
    line_.clear();
    if (!handle_line(line, on_event)) {
      stopped_ = true;
      return {};
    }
  }
  if (!invalid.empty()) {
    failure_ = std::move(invalid);
    return std::unexpected(failure_);
  }
  return {};
}

bool Reader::over_cap(std::size_t more) const {
  return max_event_bytes_ > 0 &&
         line_.size() + more + current_.data.size() + current_.event.size() > max_event_bytes_;
}

bool Reader::handle_line(std::string_view line, const EventHandler& on_event) {
  if (line.empty()) {
    bool go_on = true;
    if (has_data_) go_on = on_event(current_);
    // The id persists across events (last event id); the rest starts anew.
    std::string id = std::move(current_.id);
    current_ = Event{};
    current_.id = std::move(id);
    has_data_ = false;
    return go_on;
  }
  if (line.front() == ':') return true;
  std::string_view field = line;
  std::string_view value;
  if (auto colon = line.find(':'); colon != std::string_view::npos) {
    field = line.substr(0, colon);
    value = line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
  }
  if (field == "data") {
    if (has_data_) current_.data.push_back('\n');
    current_.data.append(value);
    has_data_ = true;
  } else if (field == "event") {
    current_.event.assign(value);
  } else if (field == "id") {
    if (value.find('\0') == std::string_view::npos) current_.id.assign(value);
  } else if (field == "retry") {
    std::uint64_t ms = 0;
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
    if (ec == std::errc() && ptr == value.data() + value.size() && !value.empty())
      current_.retry = ms;
  }
  return true;
}

std::expected<void, std::string> Reader::finish(const EventHandler& on_event) {
  if (!failure_.empty()) return std::unexpected(failure_);
  if (!pending_utf8_.empty()) {
    pending_utf8_.clear();
    return std::unexpected("incomplete utf-8 byte sequence at the end of the stream");
  }
  if (stopped_) return {};
  std::string line = std::move(line_);
  line_.clear();
  if (!line.empty() && !handle_line(line, on_event)) {
    stopped_ = true;
    return {};
  }
  // The blank line the body did not send.
  if (!handle_line({}, on_event)) stopped_ = true;
  return {};
}

}  // namespace tabrelle::sse
