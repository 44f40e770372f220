// The program's arguments on Windows: the wide command line, taken as UTF-8,
// split by the C runtime's quoting rules, unquoted wildcards expanded through
// the directory search.
//
// Windows hands a program one line of text, not a list of words: the C
// runtime of each program splits it. Doing it here rather than in the runtime
// has two reasons: the runtime's narrow arguments are in the ANSI code page,
// which cannot hold every file name, and the runtimes disagree on quoted
// patterns (Microsoft's keeps them literal, Wine's expands them). The rules
// below are the Microsoft C runtime's (2008 and later), so a command typed at
// cmd or built by CreateProcess callers that quote for that runtime reaches
// the tool word for word.
//
// Portable code: the tests run it on every platform over the directory search
// of the backend in use.
#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/platform.hpp"

namespace tavrik::platform {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool has_wildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

}  // namespace

std::vector<CommandWord> split_command_line(std::string_view line) {
  std::vector<CommandWord> words;
  std::size_t i = 0;
  const std::size_t n = line.size();
  // The program's name: up to the first blank outside quotes, the quotes
  // taken out; no backslash rules (a path holds no quote).
  {
    CommandWord program;
    bool in_quotes = false;
    for (; i < n && (in_quotes || !is_blank(line[i])); ++i) {
      if (line[i] == '"') {
        in_quotes = !in_quotes;
        program.quoted = true;
      } else {
        program.text += line[i];
      }
    }
    words.push_back(std::move(program));
  }
  for (;;) {
    while (i < n && is_blank(line[i])) ++i;
    if (i >= n) break;
    CommandWord word;
    bool in_quotes = false;
    while (i < n) {
      std::size_t backslashes = 0;
      while (i < n && line[i] == '\\') ++backslashes, ++i;
      if (i < n && line[i] == '"') {
        // 2k backslashes and a quote: k backslashes, and the quote opens or
        // closes a quoted part; 2k + 1: k backslashes and a literal quote.
        word.text.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          word.text += '"';
          ++i;
        } else if (in_quotes && i + 1 < n && line[i + 1] == '"') {
          word.text += '"';  // "" inside quotes: a quote, still quoted
          i += 2;
        } else {
          in_quotes = !in_quotes;
          word.quoted = true;
          ++i;
        }
        continue;
      }
      word.text.append(backslashes, '\\');
      if (i >= n || (!in_quotes && is_blank(line[i]))) break;
      word.text += line[i++];
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::vector<std::string> expand_command_words(const std::vector<CommandWord>& words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (std::size_t w = 0; w < words.size(); ++w) {
    const CommandWord& word = words[w];
    if (w == 0 || word.quoted || !has_wildcard(word.text)) {
      out.push_back(word.text);
      continue;
    }
    // Found names come back without the folder part: the pattern's is put
    // before each, so "icons\*.ico" gives "icons\a.ico".
    std::size_t dir = 0;
    for (std::size_t i = 0; i < word.text.size(); ++i)
      if (ends_dir_part(word.text[i])) dir = i + 1;
    std::vector<std::string> found;
    FindData fd{};
    if (FindHandle h = find_first(word.text.c_str(), &fd); h != nullptr) {
      do {
        const std::string_view name(fd.name);
        if (name == "." || name == "..") continue;
        found.push_back(word.text.substr(0, dir) + fd.name);
      } while (find_next(h, &fd));
      find_close(h);
    }
    if (found.empty()) {
      out.push_back(word.text);  // a pattern that matches nothing is an argument as it is
      continue;
    }
    // The order the file system would list them in (NTFS: by upper-cased
    // name), whatever order this directory search reports.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(found.size());
    for (std::string& f : found) keyed.emplace_back(file_name_key(f), std::move(f));
    std::sort(keyed.begin(), keyed.end());
    for (auto& k : keyed) out.push_back(std::move(k.second));
  }
  return out;
}

MainArguments::MainArguments(int argc, char** argv) noexcept {
  try {
    std::string line;
    if (native_command_line(&line)) words_ = expand_command_words(split_command_line(line));
    if (!words_.empty()) {
      pointers_.reserve(words_.size() + 1);
      for (std::string& w : words_) pointers_.push_back(w.data());
      pointers_.push_back(nullptr);
      argc_ = static_cast<int>(words_.size());
      argv_ = pointers_.data();
      return;
    }
  } catch (const std::bad_alloc&) {
    // No memory for the words: the runtime's own arguments, as a last resort.
  } catch (const std::length_error&) {
  }
  words_.clear();
  pointers_.clear();
  argc_ = argc;
  argv_ = argv;
}

}  // namespace tavrik::platform
