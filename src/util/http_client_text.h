#pragma once
// Text decoding of response bodies: UTF-8, with every byte sequence that is not
// valid UTF-8 replaced by U+FFFD (one per maximal invalid subpart, as the
// WHATWG decoder and most standard libraries do).
#include <string>
#include <string_view>

namespace tabrelle::http {

// Checks the UTF-8 character starting at `s[i]`: its length when it is
// complete and valid; 0 when it is invalid (`*invalid_len` is then the length
// of the maximal invalid subpart); -1 when it is a valid beginning cut short by
// the end of `s`.
int utf8_sequence_length(std::string_view s, std::size_t i, std::size_t* invalid_len);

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
