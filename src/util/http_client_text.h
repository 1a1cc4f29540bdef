#pragma once
// Text decoding of response bodies: UTF-8, with every byte sequence that is not
// valid UTF-8 replaced by U+FFFD (one per maximal invalid subpart, as the
// WHATWG decoder and most standard libraries do).
#include <string>
#include <string_view>

namespace tabrelle::http {

// Decodes a whole body.
std::string decode_utf8_lossy(std::string_view bytes);

// Decodes a body that arrives in pieces: a character whose bytes are split
// between two pieces is completed with the next one.
class Utf8StreamDecoder {
 public:
  // Decodes `bytes` after whatever was held back from the previous piece.
  std::string feed(std::string_view bytes);
  // Ends the stream: bytes still held back become U+FFFD.
  std::string finish();

 private:
  std::string held_;  // an incomplete character at the end of the last piece
};

}  // namespace tabrelle::http
