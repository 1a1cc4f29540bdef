/*
 * Turns the bytes of a fetched body into UTF-8 and finds the charset label in a Content-Type
 * value. A byte order mark decides first, then the label, which a table maps to an encoding name;
 * that name is the key by which the decoder is picked. UTF-8 and UTF-16 are decoded by hand,
 * single-byte encodings through 128-entry tables, and the East Asian ones through iconv. Bad bytes
 * become U+FFFD instead of failing the call. The label table and the cache of single-byte tables
 * are built on first use and kept until the program ends.
 */
#include "engine/web_fetcher/charset.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "engine/web_fetcher/unicode_text.h"

namespace tabrelle::web {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Changes A to Z only, whatever the locale, and leaves bytes from 0x80 up alone.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Returns a view into the argument, so the underlying text must outlive the result.
std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

// Keys must be written in lower case, because lookups lower the label first and an upper-case key
// would never match. Each encoding name must be one that decode_body or the iconv name lookups
// know; otherwise the body falls back to UTF-8. The map is never freed, so references to it stay
// valid through shutdown.
const std::map<std::string, std::string_view, std::less<>>& label_table() {
  static const auto* table = [] {
    auto* t = new std::map<std::string, std::string_view, std::less<>>;
    // The name is stored as a view, so it must be a string literal. emplace keeps the first entry
    // if a label is listed twice.
    auto add = [&](std::string_view name, std::initializer_list<const char*> labels) {
      for (const char* l : labels) t->emplace(l, name);
    };
    add("UTF-8", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8",
                  "x-unicode20utf8"});
    add("IBM866", {"866", "cp866", "csibm866", "ibm866"});
    add("ISO-8859-2", {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592",
                       "iso_8859-2", "iso_8859-2:1987", "l2", "latin2"});
    add("ISO-8859-3", {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593",
                       "iso_8859-3", "iso_8859-3:1988", "l3", "latin3"});
    add("ISO-8859-4", {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594",
                       "iso_8859-4", "iso_8859-4:1988", "l4", "latin4"});
    add("ISO-8859-5", {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5",
                       "iso88595", "iso_8859-5", "iso_8859-5:1988"});
    add("ISO-8859-6", {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic",
                       "ecma-114", "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127",
                       "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"});
    add("ISO-8859-7",
        {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
         "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"});
    add("ISO-8859-8",
        {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
         "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"});
    add("ISO-8859-8-I", {"csiso88598i", "iso-8859-8-i", "logical"});
    add("ISO-8859-10",
        {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"});
    add("ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"});
    add("ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"});
    add("ISO-8859-15",
        {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"});
    add("ISO-8859-16", {"iso-8859-16"});
    add("KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"});
    add("KOI8-U", {"koi8-ru", "koi8-u"});
    add("macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"});
    add("windows-874",
        {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"});
    add("windows-1250", {"cp1250", "windows-1250", "x-cp1250"});
    add("windows-1251", {"cp1251", "windows-1251", "x-cp1251"});
    // Pages labelled latin1 or ascii are read as windows-1252, so their byte 0x93 becomes the
    // quotation mark U+201C and not a control character.
    add("windows-1252",
        {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
         "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
         "us-ascii", "windows-1252", "x-cp1252"});
    add("windows-1253", {"cp1253", "windows-1253", "x-cp1253"});
    add("windows-1254",
        {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
         "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"});
    add("windows-1255", {"cp1255", "windows-1255", "x-cp1255"});
    add("windows-1256", {"cp1256", "windows-1256", "x-cp1256"});
    add("windows-1257", {"cp1257", "windows-1257", "x-cp1257"});
    add("windows-1258", {"cp1258", "windows-1258", "x-cp1258"});
    add("x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"});
    // gb2312 is treated as its superset GBK, which iconv in turn reads as GB18030.
    add("GBK", {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk",
                "iso-ir-58", "x-gbk"});
    add("gb18030", {"gb18030"});
    add("Big5", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"});
    add("EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"});
    add("ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"});
    add("Shift_JIS", {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis",
                      "windows-31j", "x-sjis"});
    add("EUC-KR", {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
                   "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"});
    // Labels whose content is not decoded at all: decode_body answers any non-empty body with a
    // single U+FFFD.
    add("replacement", {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext",
                        "iso-2022-kr", "replacement"});
    add("UTF-16BE", {"unicodefffe", "utf-16be"});
    // Plain "utf-16" means little-endian here. A big-endian body with a byte order mark is still
    // read correctly, since the mark is looked at before the label.
    add("UTF-16LE",
        {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"});
    add("x-user-defined", {"x-user-defined"});
    return t;
  }();
  return *table;
}

// UTF-8 with the web's error handling: each maximal malformed subpart becomes
// one U+FFFD.
std::string decode_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    int needed;
    // The allowed range of the next continuation byte. Some lead bytes narrow it for the first
    // one: E0 and F0 raise the lower bound to shut out overlong forms, ED lowers the upper bound
    // to shut out surrogates, and F4 lowers it to stay within U+10FFFF.
    unsigned char lower = 0x80, upper = 0xBF;
    char32_t cp;
    // C0 and C1 are left out because they could only begin overlong forms. Like stray continuation
    // bytes and F5 to FF, they take the last branch and yield one U+FFFD each.
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
      needed = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
      needed = 3;
      cp = b & 0x07;
    } else {
      text::append_utf8(out, kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < needed; ++k, ++j) {
      // Input that ends inside a sequence yields one U+FFFD for the whole remainder, as j already
      // stands at the end.
      if (j >= in.size()) {
        ok = false;
        break;
      }
      auto c = static_cast<unsigned char>(in[j]);
      if (c < lower || c > upper) {
        ok = false;
        break;
      }
      // Only the first continuation byte has a narrowed range; the later ones may be anything from
      // 80 to BF.
      lower = 0x80;
      upper = 0xBF;
      cp = (cp << 6) | (c & 0x3F);
    }
    // For E2 82 41 the loop stops at 41, so E2 82 becomes one U+FFFD and the A is kept. For ED A0
    // 80 it stops at A0, and the two bytes left over are then bad on their own, which makes three.
    if (!ok) {
      text::append_utf8(out, kReplacement);
      i = j;  // the malformed subpart ends before the offending byte
      continue;
    }
    // The sequence is valid, so its bytes are copied as they are.
    out.append(in.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string decode_utf16(std::string_view in, bool big_endian) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  // Reads the bytes at k and k + 1, so callers must first check that k + 1 is within the input.
  auto unit = [&](std::size_t k) -> char16_t {
    auto a = static_cast<unsigned char>(in[k]), b = static_cast<unsigned char>(in[k + 1]);
    return big_endian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
  };
  // Written as i + 1 < size because size - 1 would wrap around on empty input.
  while (i + 1 < in.size()) {
    char16_t u = unit(i);
    i += 2;
    // A high surrogate counts only together with a low one. If the next unit is something else it
    // is not consumed: D800 0041 gives U+FFFD and then A.
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < in.size()) {
        char16_t low = unit(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 2;
          // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          continue;
        }
      }
      text::append_utf8(out, kReplacement);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      text::append_utf8(out, kReplacement);
    } else {
      text::append_utf8(out, u);
    }
  }
  if (i < in.size()) text::append_utf8(out, kReplacement);  // odd trailing byte
  return out;
}

// The upper halves (0x80-0xFF) of the single-byte encodings. windows-1252 is
// written out here because it serves the most labels (including iso-8859-1
// and us-ascii) and glibc's CP1252 leaves five of its bytes undefined. The
// other tables are read from iconv once and then patched to the web's
// mappings: bytes iconv leaves undefined in 0x80-0x9F map to the C1 control of
// the same value, other undefined bytes to U+FFFD.
using HighTable = std::array<char32_t, 128>;

// Entry i belongs to byte 0x80 + i, as in every HighTable. The table is computed at compile time
// and needs neither iconv nor the cache.
constexpr HighTable kWindows1252 = [] {
  HighTable t{};
  constexpr char32_t k80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  for (int i = 0; i < 32; ++i) t[i] = k80[i];
  // From 0xA0 up, byte and code point are equal: i = 105 is byte 0xE9 and gives U+00E9.
  for (int i = 32; i < 128; ++i) t[i] = 0x80 + i;
  return t;
}();

// Maps the web's name to iconv's. Null means the encoding has no table to build here, which is how
// multi-byte names fall through to the other decoder. ISO-8859-8-I shares the table of ISO-8859-8,
// as the two differ in text direction and not in their characters.
const char* iconv_name_for_single_byte(std::string_view encoding) {
  static const std::map<std::string_view, const char*> names = {{"IBM866", "IBM866"},
                                                                {"ISO-8859-2", "ISO-8859-2"},
                                                                {"ISO-8859-3", "ISO-8859-3"},
                                                                {"ISO-8859-4", "ISO-8859-4"},
                                                                {"ISO-8859-5", "ISO-8859-5"},
                                                                {"ISO-8859-6", "ISO-8859-6"},
                                                                {"ISO-8859-7", "ISO-8859-7"},
                                                                {"ISO-8859-8", "ISO-8859-8"},
                                                                {"ISO-8859-8-I", "ISO-8859-8"},
                                                                {"ISO-8859-10", "ISO-8859-10"},
                                                                {"ISO-8859-13", "ISO-8859-13"},
                                                                {"ISO-8859-14", "ISO-8859-14"},
                                                                {"ISO-8859-15", "ISO-8859-15"},
                                                                {"ISO-8859-16", "ISO-8859-16"},
                                                                {"KOI8-R", "KOI8-R"},
                                                                {"KOI8-U", "KOI8-U"},
                                                                {"macintosh", "MACINTOSH"},
                                                                {"windows-874", "CP874"},
                                                                {"windows-1250", "CP1250"},
                                                                {"windows-1251", "CP1251"},
                                                                {"windows-1253", "CP1253"},
                                                                {"windows-1254", "CP1254"},
                                                                {"windows-1255", "CP1255"},
                                                                {"windows-1256", "CP1256"},
                                                                {"windows-1257", "CP1257"},
                                                                {"windows-1258", "CP1258"},
                                                                {"x-mac-cyrillic", "MAC-CYRILLIC"}};
  auto it = names.find(encoding);
  return it == names.end() ? nullptr : it->second;
}

// Converts exactly one byte with iconv; 0 when iconv has no mapping.
char32_t iconv_one_byte(iconv_t cd, unsigned char byte) {
  // Returns the converter to its initial state, so that the byte tried before, perhaps a failed
  // one, cannot affect this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in = static_cast<char>(byte);
  char* in_ptr = &in;
  std::size_t in_left = 1;
  char32_t out = 0;
  // iconv writes the four bytes straight into the char32_t, which gives the right value only on a
  // little-endian host, matching the UTF-32LE target.
  char* out_ptr = reinterpret_cast<char*>(&out);
  std::size_t out_left = sizeof(out);
  // A result counts only if all four bytes were filled, that is, exactly one code point came out.
  if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1) ||
      out_left != 0)
    return 0;
  return out;
}

std::optional<HighTable> build_table(std::string_view encoding) {
  const char* name = iconv_name_for_single_byte(encoding);
  if (!name) return std::nullopt;
  // The byte order is named explicitly so that no byte order mark is written; one would use up the
  // four bytes meant for the character.
  iconv_t cd = iconv_open("UTF-32LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  HighTable t{};
  for (int i = 0; i < 128; ++i) {
    auto byte = static_cast<unsigned char>(0x80 + i);
    char32_t cp = iconv_one_byte(cd, byte);
    // 0 can serve as the mark for "no mapping" because no byte of an upper half stands for U+0000.
    // An unmapped 0x81 becomes U+0081, an unmapped 0xD2 U+FFFD.
    if (cp == 0) cp = byte <= 0x9F ? byte : kReplacement;
    t[i] = cp;
  }
  iconv_close(cd);
  if (encoding == "KOI8-U") {  // the web's KOI8-U carries the Belarusian short u
    t[0xAE - 0x80] = 0x045E;
    t[0xBE - 0x80] = 0x040E;
  }
  return t;
}

// The returned pointer stays valid after the lock is released: each table has its own heap
// allocation, and entries are never removed or replaced. Null means that no table can be built;
// that outcome is not cached, so it is worked out again on the next call.
const HighTable* single_byte_table(std::string_view encoding) {
  if (encoding == "windows-1252") return &kWindows1252;
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<HighTable>, std::less<>> cache;
  // Held while a table is being built too, so two threads asking for the same encoding do not
  // build it twice.
  std::lock_guard lock(mutex);
  if (auto it = cache.find(encoding); it != cache.end()) return it->second.get();
  auto table = build_table(encoding);
  if (!table) return nullptr;
  auto [it, _] = cache.emplace(std::string(encoding), std::make_unique<HighTable>(*table));
  return it->second.get();
}

std::string decode_single_byte(std::string_view in, const HighTable& table) {
  std::string out;
  // A guess for mixed text; a high byte can need up to three bytes of UTF-8, and the string then
  // grows by itself.
  out.reserve(in.size() + in.size() / 2);
  for (char c : in) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      text::append_utf8(out, table[b - 0x80]);
    }
  }
  return out;
}

// Several names go to a wider relative that also covers common vendor extensions, such as CP932
// for Shift_JIS and CP949 for EUC-KR. Null leaves the caller to fall back to UTF-8.
const char* iconv_name_for_multi_byte(std::string_view encoding) {
  if (encoding == "GBK" || encoding == "gb18030") return "GB18030";
  if (encoding == "Big5") return "BIG5-HKSCS";
  if (encoding == "EUC-JP") return "EUC-JP";
  if (encoding == "ISO-2022-JP") return "ISO-2022-JP";
  if (encoding == "Shift_JIS") return "CP932";
  if (encoding == "EUC-KR") return "CP949";
  return nullptr;
}

// Multi-byte encodings through iconv; each byte that starts no valid sequence
// becomes U+FFFD and decoding resumes after it.
std::string decode_with_iconv(std::string_view in, const char* name) {
  iconv_t cd = iconv_open("UTF-8", name);
  // An iconv without this converter does not fail the call; the body is read as UTF-8 instead.
  if (cd == reinterpret_cast<iconv_t>(-1)) return decode_utf8(in);
  std::string out;
  // Three output bytes per input byte is a first estimate, and the 16 keeps the buffer non-empty
  // for empty input.
  out.resize(in.size() * 3 + 16);
  char* in_ptr = const_cast<char*>(in.data());
  std::size_t in_left = in.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  // Resizing can move the buffer, so the write position is kept as an offset and the pointer
  // rebuilt from it. With size 316 and 2 bytes left, a need of 3 gives size 635, offset 314 and
  // 321 bytes left.
  auto ensure_room = [&](std::size_t need) {
    if (out_left >= need) return;
    std::size_t used = out.size() - out_left;
    out.resize(out.size() * 2 + need);
    out_ptr = out.data() + used;
    out_left = out.size() - used;
  };
  while (in_left > 0) {
    std::size_t r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    if (r != static_cast<std::size_t>(-1)) break;
    // iconv has already moved both pointers past what it converted, so the next round continues
    // there and repeats nothing.
    if (errno == E2BIG) {
      ensure_room(in_left * 3 + 16);
      continue;
    }
    // EILSEQ or EINVAL (a sequence cut off at the end): replace one byte.
    ensure_room(3);
    std::memcpy(out_ptr, "\xEF\xBF\xBD", 3);
    out_ptr += 3;
    out_left -= 3;
    ++in_ptr;
    --in_left;
    // Puts a stateful encoding such as ISO-2022-JP back into its initial state, so the bytes after
    // the bad one are read from there.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // The final call may still write output, because a converter can hold back a character until it
  // has seen what follows. Room must therefore exist before it.
  ensure_room(16);
  iconv(cd, nullptr, nullptr, &out_ptr, &out_left);  // flush shift state
  iconv_close(cd);
  // Cuts off the part of the buffer that was never written.
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

// Ignores case and surrounding ASCII white space, so " Latin1 " gives "windows-1252". The returned
// view points to a string literal and never expires.
std::optional<std::string_view> encoding_for_label(std::string_view label) {
  const auto& table = label_table();
  auto it = table.find(lower_ascii(trim_ascii(label)));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Reads type, slash, subtype and then the parameters in one pass, with i as the shared position. A
// syntax error anywhere discards the whole value, even a charset found earlier: "text/html;
// charset=utf-8; x" gives nothing.
std::optional<std::string> charset_of_content_type(std::string_view value) {
  auto is_token_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  };
  std::string_view s = trim_ascii(value);
  std::size_t i = 0;
  auto read_token = [&] {
    std::size_t start = i;
    while (i < s.size() && is_token_char(s[i])) ++i;
    return s.substr(start, i - start);
  };
  auto skip_space = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  // The order of the tests matters: read_token moves i forward, and the later tests look at the
  // character it stopped at.
  if (read_token().empty() || i >= s.size() || s[i] != '/') return std::nullopt;
  ++i;
  if (read_token().empty()) return std::nullopt;
  skip_space();
  std::optional<std::string> charset;
  while (i < s.size()) {
    if (s[i] != ';') return std::nullopt;
    ++i;
    skip_space();
    // A trailing semicolon is accepted.
    if (i >= s.size()) break;
    std::string name = lower_ascii(read_token());
    // No space is allowed before the equals sign. Parameter names are compared in lower case,
    // while the value keeps its case.
    if (name.empty() || i >= s.size() || s[i] != '=') return std::nullopt;
    ++i;
    std::string param;
    if (i < s.size() && s[i] == '"') {
      ++i;
      bool closed = false;
      while (i < s.size()) {
        char c = s[i++];
        // A backslash inside quotes takes the next character literally, so an escaped quote does
        // not end the value.
        if (c == '\\' && i < s.size()) {
          param += s[i++];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          param += c;
        }
      }
      if (!closed) return std::nullopt;
    } else {
      param = std::string(read_token());
      if (param.empty()) return std::nullopt;
    }
    // The first charset wins; later ones are still parsed and can still make the value invalid.
    if (name == "charset" && !charset) charset = std::move(param);
    skip_space();
  }
  return charset;
}

// A byte order mark outranks the label and is removed from the result: a body starting with EF BB
// BF is read as UTF-8 even when labelled latin1.
std::string decode_body(std::string_view body, std::string_view label) {
  if (body.starts_with("\xEF\xBB\xBF")) return decode_utf8(body.substr(3));
  if (body.starts_with("\xFF\xFE")) return decode_utf16(body.substr(2), false);
  if (body.starts_with("\xFE\xFF")) return decode_utf16(body.substr(2), true);

  // An unknown or missing label means UTF-8.
  std::string_view encoding = encoding_for_label(label).value_or("UTF-8");
  if (encoding == "UTF-8") return decode_utf8(body);
  if (encoding == "UTF-16LE") return decode_utf16(body, false);
  if (encoding == "UTF-16BE") return decode_utf16(body, true);
  if (encoding == "replacement") return body.empty() ? std::string() : std::string("\xEF\xBF\xBD");
  if (encoding == "x-user-defined") {
    std::string out;
    for (char c : body) {
      auto b = static_cast<unsigned char>(c);
      if (b < 0x80) {
        out += c;
      } else {
        // Bytes 0x80 to 0xFF land on the private-use code points U+F780 to U+F7FF, so each
        // original byte can be recovered from the text.
        text::append_utf8(out, 0xF780 + b - 0x80);
      }
    }
    return out;
  }
  // Single-byte tables are tried first; a multi-byte name gets null there and goes on to iconv.
  if (const HighTable* table = single_byte_table(encoding)) return decode_single_byte(body, *table);
  if (const char* name = iconv_name_for_multi_byte(encoding)) return decode_with_iconv(body, name);
  // Reached when neither lookup yields a decoder, for example when iconv cannot open a single-byte
  // encoding.
  return decode_utf8(body);
}

}  // namespace tabrelle::web
