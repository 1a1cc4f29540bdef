# Script mode (cmake -P): writes a C++ source whose function FUNCTION (in
# namespace tabrelle) answers the bytes of INPUT as a span.
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DFUNCTION=<name> -P embed_binary.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <cstdint>\n#include <span>\n\n"
  "namespace tabrelle {\nnamespace {\n"
  "alignas(16) const std::uint8_t kBytes[] = {\n${bytes}\n};\n}  // namespace\n\n"
  "std::span<const std::uint8_t> ${FUNCTION}() { return {kBytes, ${size}}; }\n\n"
  "}  // namespace tabrelle\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
