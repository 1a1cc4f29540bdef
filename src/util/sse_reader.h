#pragma once
// Server-sent events reader (the HTML standard's event-stream format): lines
// end in CR, LF or CRLF (also when the pair is split between two pieces), an
// event ends at an empty line, its data lines are joined with line feeds,
// comment lines (starting with ":") are skipped, a leading byte-order mark is
// dropped. The stream must be UTF-8: any other byte sequence is an error.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tabrelle::sse {

struct Event {
  std::string event;  // the "event" field, empty when not given
  std::string data;
  std::string id;
  std::optional<std::uint64_t> retry;
};

// Return false to stop reading: feed() then returns at once.
using EventHandler = std::function<bool(const Event& event)>;

class Reader {
 public:
  // One event (its unfinished line included) may hold at most `max_event_bytes`;
  // a longer one fails the stream instead of growing without bound. 0: no cap.
  explicit Reader(std::size_t max_event_bytes = 0) : max_event_bytes_(max_event_bytes) {}

  // Handles every event completed by `bytes`. Fails on bytes that are not
  // UTF-8 or on an event over the cap, after handling the events completed
  // before them; every later call fails the same way.
  std::expected<void, std::string> feed(std::string_view bytes, const EventHandler& on_event);

  // The end of the stream: it ends the last line, and an event whose data
  // lines have all arrived is handled even without its closing blank line (a
  // server may close the body right after its last event). A line cut short
  // is handed on as it is, so the handler's own reading of it fails; a
  // character cut short by the end is an error.
  std::expected<void, std::string> finish(const EventHandler& on_event);

  // True once a handler asked to stop.
  bool stopped() const { return stopped_; }

 private:
  bool handle_line(std::string_view line, const EventHandler& on_event);
  // Whether the event would outgrow the cap with `more` bytes of its current line.
  bool over_cap(std::size_t more) const;

  std::size_t max_event_bytes_;

  std::string pending_utf8_;  // an incomplete character at the end of the last piece
  std::string line_;          // the current line without its ending
  bool after_cr_ = false;     // the last byte was a CR (a following LF belongs to it)
  bool at_start_ = true;      // no character of the stream has been read yet
  bool stopped_ = false;
  std::string failure_;  // set once bytes that are not UTF-8 arrived
  Event current_;
  bool has_data_ = false;
};

}  // namespace tabrelle::sse
