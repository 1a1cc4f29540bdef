/*
 * Turns a call's JSON payload into typed values that a command body reads by key. extract_args
 * walks the command's specs in order, converts each value and stores it in a CommandArgs, which
 * the accessors at the end read back. Specs and bodies must agree: asking for a key that was not
 * extracted throws, and so does an accessor whose type differs from the stored one.
 */
#include "main/command_args.h"

#include <fmt/format.h>

#include <limits>
#include <stdexcept>

#include "main/command_bodies.h"

namespace tabrelle {
namespace {

// Scalars are shown with their value, arrays and objects by kind only, so a large container does
// not fill the error text.
std::string unexpected_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    // dump() keeps the fraction of 1.0, so the message cannot be mistaken for one about an
    // integer.
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::string:
      return fmt::format("string {}", dump_compact(value));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// The optional types share the required ones' conversion because extract_args has already dealt
// with absent and null values.
std::expected<CommandArgs::Value, std::string> convert(const Json& value, ArgType type) {
  switch (type) {
    case ArgType::Text:
    case ArgType::OptionalText:
      if (value.is_string()) return value.get<std::string>();
      return std::unexpected(describe_mismatch(value, "a string"));
    case ArgType::Int64:
    case ArgType::OptionalInt64:
      // is_number_integer() is also true for unsigned values, hence the second test. The JSON
      // parser stores 5 as unsigned and -5 as signed, so only negative parsed numbers take this
      // branch.
      if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
      if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        // 9223372036854775807 is the largest value accepted; one more is refused instead of
        // wrapping to a negative number.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return static_cast<std::int64_t>(u);
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64", u));
      }
      // Floats end here even when whole: 3.0 gives "invalid type: floating point `3.0`, expected
      // i64".
      return std::unexpected(describe_mismatch(value, "i64"));
    case ArgType::WorkbookContext: {
      // The reader accepts the object and the array form and names the first mismatch.
      if (auto ok = commands::validate_workbook_context(value); !ok)
        return std::unexpected(ok.error());
      return value;
    }
  }
  return std::unexpected(std::string("unsupported argument type"));
}

bool is_optional(ArgType type) {
  return type == ArgType::OptionalText || type == ArgType::OptionalInt64;
}

}  // namespace

std::string describe_mismatch(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected_kind(value), expected);
}

std::expected<CommandArgs, std::string> extract_args(std::string_view command,
                                                     const std::vector<ArgSpec>& specs,
                                                     const CommandPayload& payload) {
  CommandArgs args;
  auto fail = [&](std::string_view key, const std::string& reason) {
    return std::unexpected(
        fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
  };
  for (const auto& spec : specs) {
    // Tested inside the loop, so a command without arguments accepts a bytes payload.
    if (std::holds_alternative<RawBytesPayload>(payload)) {
      return fail(spec.key, fmt::format("command {} expected a value for key {} but the IPC call "
                                        "used a bytes payload",
                                        command, spec.key));
    }
    const Json& object = std::get<Json>(payload);
    const Json* value = nullptr;
    // A payload that is JSON but not an object counts as having no keys: optional arguments become
    // empty and the first required one is reported missing.
    if (object.is_object()) {
      if (auto it = object.find(spec.key); it != object.end()) value = &*it;
    }
    // Absent and null mean the same for an optional argument. The empty value is still stored,
    // because at() throws for a key that was never set. A null for a required key goes on to
    // convert and fails there as a type mismatch.
    if (is_optional(spec.type) && (value == nullptr || value->is_null())) {
      args.set(spec.key, std::monostate{});
      continue;
    }
    if (value == nullptr) {
      return fail(spec.key, fmt::format("command {} missing required key {}", command, spec.key));
    }
    auto converted = convert(*value, spec.type);
    if (!converted) return fail(spec.key, converted.error());
    args.set(spec.key, std::move(*converted));
  }
  return args;
}

// A miss is a disagreement between the spec and the body, not bad input from the page. The
// dispatcher catches the exception and answers with its text.
const CommandArgs::Value& CommandArgs::at(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end())
    throw std::logic_error(fmt::format("argument {} was not extracted", key));
  return it->second;
}

const std::string& CommandArgs::text(std::string_view key) const {
  return std::get<std::string>(at(key));
}

std::optional<std::string> CommandArgs::optional_text(std::string_view key) const {
  const auto& v = at(key);
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return std::get<std::string>(v);
}

std::int64_t CommandArgs::int64(std::string_view key) const {
  return std::get<std::int64_t>(at(key));
}

std::optional<std::int64_t> CommandArgs::optional_int64(std::string_view key) const {
  const auto& v = at(key);
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return std::get<std::int64_t>(v);
}

// The reference points into this object, so it must not be kept after the CommandArgs is gone.
const Json& CommandArgs::object(std::string_view key) const {
  return std::get<Json>(at(key));
}

}  // namespace tabrelle
