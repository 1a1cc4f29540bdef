/*
 * Runs an HTTP server on a thread of its own and plays back scripted answers. A POST is parsed and
 * counted or recorded under the mutex; a streaming one takes the turn at its arrival position,
 * which then writes its events through `send` with the lock released. The static helpers build the
 * events a turn strings together: message_start, then a start, deltas and a stop for each block,
 * then message_end. Tests point the client at base_url() and read requests() afterwards.
 */
#pragma once
// A stand-in for the Messages API on 127.0.0.1: each request to /v1/messages
// is answered by the next scripted turn, written as the service's event
// stream (event and data lines), and every request is kept for the test.
#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace tabrelle::apptest {

class FakeModelServer {
 public:
  using Json = nlohmann::json;
  using Clock = std::chrono::steady_clock;
  // Writes one answer's events through `send`.
  using Turn =
      std::function<void(const Json& request, const std::function<void(const Json&)>& send)>;

  struct Request {
    Json body;
    std::string api_key;
    Clock::time_point arrived;
  };

  explicit FakeModelServer(std::vector<Turn> turns) : turns_(std::move(turns)) {
    server_.Post("/v1/messages", [this](const httplib::Request& req, httplib::Response& res) {
      Turn turn;
      // With these arguments a malformed body gives a discarded value instead of an exception. It
      // is not an object, so such a request is answered as a one-shot.
      Json body = Json::parse(req.body, nullptr, false);
      const bool streaming = body.is_object() && body.value("stream", false) == true;
      {
        std::lock_guard lock(mutex_);
        if (!streaming) {
          // A one-shot request (the session title): one whole message.
          ++one_shot_requests_;
          res.set_content(one_shot_answer().dump(), "application/json");
          return;
        }
        // Recording and choosing the turn share one lock, so two requests at once cannot get the
        // same index. With two scripted turns, the first two streaming requests get turns_[0] and
        // turns_[1], and the third gets closing_turn. One-shot requests returned above and use up
        // no turn.
        requests_.push_back({body, req.get_header_value("x-api-key"), Clock::now()});
        const std::size_t index = requests_.size() - 1;
        turn = index < turns_.size() ? turns_[index] : Turn(closing_turn);
      }
      // The provider runs after this handler has returned, so it holds its own copies of the turn
      // and the body; references to these locals would dangle.
      res.set_chunked_content_provider("text/event-stream",
                                       [turn, body](std::size_t, httplib::DataSink& sink) {
                                         // Each event is written to the sink as it is sent, so a
                                         // turn can pause between events. `send` refers to this
                                         // call's sink and must not be kept after the turn
                                         // returns.
                                         turn(body, [&](const Json& event) {
                                           const std::string frame = event_frame(event);
                                           sink.write(frame.data(), frame.size());
                                         });
                                         // One call of the provider plays the whole turn; done()
                                         // ends the chunked body.
                                         sink.done();
                                         return true;
                                       });
    });
    // Binding on the constructing thread sets port_ before anyone can call base_url(); only the
    // accept loop moves to the thread.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }

  ~FakeModelServer() {
    // Stopping makes listen_after_bind return so the join can finish. The join must come before
    // the members go, because the handlers use them.
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The streaming requests, in arrival order.
  std::vector<Request> requests() {
    // Returns a copy, so a test can walk through it while more requests arrive.
    std::lock_guard lock(mutex_);
    return requests_;
  }

  int one_shot_requests() {
    std::lock_guard lock(mutex_);
    return one_shot_requests_;
  }

  static Json one_shot_answer() {
    // The answer does not depend on the request: whatever a one-shot asks, its text is "Monthly
    // budget".
    return {{"id", "msg_title"},
            {"type", "message"},
            {"role", "assistant"},
            {"model", "claude-haiku-4-5"},
            {"content", Json::array({{{"type", "text"}, {"text", "Monthly budget"}}})},
            {"stop_reason", "end_turn"},
            {"stop_sequence", nullptr},
            {"usage", {{"input_tokens", 40}, {"output_tokens", 3}}}};
  }

  // One event as the service frames it.
  static std::string event_frame(const Json& event) {
    // The event must hold a string `type`, since operator[] on a const object needs the key to
    // exist. dump() without an indent stays on one line, so the payload fits one data line, and
    // the blank line closes the event.
    return "event: " + event["type"].get<std::string>() + "\ndata: " + event.dump() + "\n\n";
  }

  static Json message_start(int input_tokens) {
    return {{"type", "message_start"},
            {"message",
             {{"id", "msg_fake"},
              {"type", "message"},
              {"role", "assistant"},
              {"content", Json::array()},
              {"model", "claude-sonnet-4-6"},
              {"stop_reason", nullptr},
              {"stop_sequence", nullptr},
              {"usage", {{"input_tokens", input_tokens}, {"output_tokens", 1}}}}}};
  }

  static Json text_start(int index) {
    return {{"type", "content_block_start"},
            {"index", index},
            {"content_block", {{"type", "text"}, {"text", ""}}}};
  }

  static Json text_delta(int index, const std::string& text) {
    return {{"type", "content_block_delta"},
            {"index", index},
            {"delta", {{"type", "text_delta"}, {"text", text}}}};
  }

  static Json block_stop(int index) { return {{"type", "content_block_stop"}, {"index", index}}; }

  // A whole tool-use block: start, its input in two pieces, stop.
  static void tool_use(const std::function<void(const Json&)>& send, int index,
                       const std::string& id, const std::string& name, const Json& input) {
    tool_use_text(send, index, id, name, input.dump());
  }

  // The same with the input as the model wrote it, which need not be JSON.
  static void tool_use_text(const std::function<void(const Json&)>& send, int index,
                            const std::string& id, const std::string& name,
                            const std::string& text) {
    send({{"type", "content_block_start"},
          {"index", index},
          {"content_block",
           {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", Json::object()}}}});
    // For `{"a":1}`, 7 bytes, half is 3 and the pieces are `{"a` and `":1}`. Neither parses alone,
    // so the client has to join them before reading the input.
    const std::size_t half = text.size() / 2;
    for (const auto& piece : {text.substr(0, half), text.substr(half)}) {
      send({{"type", "content_block_delta"},
            {"index", index},
            {"delta", {{"type", "input_json_delta"}, {"partial_json", piece}}}});
    }
    send(block_stop(index));
  }

  static void message_end(const std::function<void(const Json&)>& send,
                          const std::string& stop_reason, int output_tokens) {
    send({{"type", "message_delta"},
          {"delta", {{"stop_reason", stop_reason}, {"stop_sequence", nullptr}}},
          {"usage", {{"output_tokens", output_tokens}}}});
    send({{"type", "message_stop"}});
  }

  // What answers a request beyond the script: a short reply that ends the turn.
  static void closing_turn(const Json&, const std::function<void(const Json&)>& send) {
    send(message_start(10));
    send(text_start(0));
    send(text_delta(0, "Done."));
    send(block_stop(0));
    message_end(send, "end_turn", 2);
  }

 private:
  // Filled before the server thread starts and only read after that, so it needs no lock of its
  // own.
  std::vector<Turn> turns_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Guards requests_ and one_shot_requests_, which the server's threads write while the test reads
  // them.
  std::mutex mutex_;
  std::vector<Request> requests_;
  int one_shot_requests_ = 0;
};

}  // namespace tabrelle::apptest
