// Helpers of the text suites: byte strings written as hex, and the Python
// interpreter whose cp936 codec serves as the independent converter.
#pragma once

#include <cstdlib>
#include <string>

#include "test_support.hpp"

namespace tavrik::test {

// "41 B0 A1" -> the three bytes.
inline std::string hex(const std::string& spaced) {
  std::string out;
  for (std::size_t i = 0; i < spaced.size();) {
    if (spaced[i] == ' ') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(spaced.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

// Bytes as "41 B0 A1", for readable failure messages.
inline std::string show(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Any python3 will do (cp936 is part of its standard library); "" if none.
inline std::string python3() {
  if (const char* env = std::getenv("TAVRIK_PYTHON"); env != nullptr && *env != '\0') return env;
  return have_program("python3") ? "python3" : "";
}

}  // namespace tavrik::test
