// A small JSON writer for the tool's --json document: objects, arrays,
// strings, numbers, booleans and null, indented two spaces per level.
//
// Strings are bytes as the program has them (file names on Linux need not be
// UTF-8). Valid UTF-8 is written as it is, the quote, the backslash and the
// control characters escaped; every byte that is not part of a valid UTF-8
// sequence is written as the escape \udcXX (XX its value), the lone surrogate
// that Python's "surrogateescape" uses for such a byte, so a Python reader
// gets the original bytes back with os.fsencode. One object per thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tavrik::app {

class JsonWriter {
 public:
  explicit JsonWriter(std::FILE* out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next value inside an object.
  void key(std::string_view name);
  void string(std::string_view text);
  void number(std::int64_t value);
  void boolean(bool value);
  void null();
  // Ends the document with a newline.
  void finish();

 private:
  void before_value();
  void newline();
  void end_level(char close);
  std::FILE* out_;
  int depth_ = 0;
  bool first_ = true;      // no value yet at this level
  bool after_key_ = false;
};

// Length of the valid UTF-8 sequence starting at text[i] (i < text.size()),
// 0 when the byte there does not start one (overlong forms, surrogates and
// values past U+10FFFF are not valid); its code point in *cp when cp is given.
std::size_t utf8_sequence(std::string_view text, std::size_t i, std::uint32_t* cp = nullptr);

// The JSON string literal of the bytes, quotes included.
std::string json_quote(std::string_view text);

}  // namespace tavrik::app
