#pragma once
// What command bodies and background tasks may ask of the running application.
// The desktop layer implements it; tests use fakes.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tabrelle {

class AppState;

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The managed state (database connection slot).
  virtual AppState& state() = 0;

  // Sends an event to the page: `payload_json` is one serialised JSON value.
  // Safe from any thread; events reach the page in the order they were emitted.
  virtual std::expected<void, std::string> emit(std::string_view event,
                                                std::string payload_json) = 0;

  // Asks the event loop to end the process with `code`.
  virtual void request_exit(int code) = 0;

  // Starts a new instance of the program with the same arguments and then ends
  // this one with code 0. When the new instance cannot be started, answers
  // why and this one keeps running.
  virtual std::expected<void, std::string> request_restart() = 0;

  // Keeps a file's bytes for the page to fetch once, as binary, from the
  // address answered (the page's own scheme; an unguessable single-use name).
  // Safe from any thread.
  virtual std::expected<std::string, std::string> offer_file_to_page(
      std::vector<std::uint8_t> bytes) = 0;

  // Opens an http, https, mailto or tel address with the system's handler (no shell).
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace tabrelle
