// The JSON writer: pretty-printed output and string escaping.
#include "app/json_writer.hpp"

namespace tavrik::app {

// Length of the valid UTF-8 sequence starting at text[i], 0 when the byte
// there does not start one (overlong forms, surrogates and values past
// U+10FFFF are not valid), and its code point.
std::size_t utf8_sequence(std::string_view text, std::size_t i, std::uint32_t* cp) {
  std::uint32_t ignored = 0;
  if (cp == nullptr) cp = &ignored;
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char c = b(0);
  std::size_t n;
  unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    *cp = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    *cp = c & 0x0Fu;
    // After E0 a second byte below A0 would be an overlong form of a value under U+0800; after ED
    // one above 9F would give a surrogate.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    *cp = c & 0x07u;
    // The same narrowing keeps F0 at U+10000 or above and F4 at U+10FFFF or below.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Checked before any later byte is read, so a sequence cut off by the end of the text gives 0.
  // *cp may already hold the lead byte's bits then, so it means something only when the result is
  // not 0.
  if (text.size() - i < n) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(k) < 0x80 || b(k) > 0xBF) return 0;
  // E2 82 AC: 2, then 0x82, then 0x20AC.
  for (std::size_t k = 1; k < n; ++k) *cp = (*cp << 6) | (b(k) & 0x3Fu);
  return n;
}

std::string json_quote(std::string_view text) {
  static const char HEX[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = utf8_sequence(text, i);
    if (n == 0) {
      out += "\\udc";
      out += HEX[c >> 4];
      out += HEX[c & 15];
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += HEX[c >> 4];
          out += HEX[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

void JsonWriter::newline() {
  std::fputc('\n', out_);
  for (int i = 0; i < depth_; ++i) std::fputs("  ", out_);
}

// Puts the comma and indentation before a key or an array element; a value after its key needs
// neither, as key() has already placed them.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (!first_) std::fputc(',', out_);
  newline();
  first_ = false;
}

void JsonWriter::begin_object() {
  before_value();
  std::fputc('{', out_);
  ++depth_;
  first_ = true;
}

// An empty level closes on the same line, as {} or []. Clearing first_ is right for the enclosing
// level, which now holds at least this one, so one flag serves all depths.
void JsonWriter::end_level(char close) {
  --depth_;
  if (!first_) newline();
  std::fputc(close, out_);
  first_ = false;
}

void JsonWriter::end_object() { end_level('}'); }

void JsonWriter::begin_array() {
  before_value();
  std::fputc('[', out_);
  ++depth_;
  first_ = true;
}

void JsonWriter::end_array() { end_level(']'); }

void JsonWriter::key(std::string_view name) {
  before_value();
  std::fputs(json_quote(name).c_str(), out_);
  std::fputs(": ", out_);
  after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
  before_value();
  const std::string q = json_quote(text);
  std::fwrite(q.data(), 1, q.size(), out_);
}

void JsonWriter::number(std::int64_t value) {
  before_value();
  std::fprintf(out_, "%lld", static_cast<long long>(value));
}

void JsonWriter::boolean(bool value) {
  before_value();
  std::fputs(value ? "true" : "false", out_);
}

void JsonWriter::null() {
  before_value();
  std::fputs("null", out_);
}

void JsonWriter::finish() { std::fputc('\n', out_); }

}  // namespace tavrik::app
