/*
 * Reduces an argument's path to a base name, makes output names unique and joins them to a folder.
 */
#include "app/output_names.hpp"

#include "platform/platform.hpp"

namespace tavrik::app {

std::string OutputNames::claim(const std::string& name) {
  if (taken_.insert(platform::file_name_key(name)).second) return name;
  std::string::size_type dot = name.rfind('.');
  if (dot == std::string::npos) dot = name.size();
  // Counted per requested name: with "a.png" taken, the next claims give "a-2.png", then
  // "a-3.png", skipping any already claimed.
  unsigned& k = next_.try_emplace(platform::file_name_key(name), 2u).first->second;
  std::string candidate;
  do {
    candidate = name.substr(0, dot) + "-" + std::to_string(k++) + name.substr(dot);
  } while (!taken_.insert(platform::file_name_key(candidate)).second);
  return candidate;
}

std::string display_name_of(const std::string& path) {
  const auto separates = [](char c) {
#if defined(_WIN32)
    return c == '\\' || c == '/' || c == ':';
#else
    return c == '\\' || c == '/';
#endif
  };
  // "dir/a.ico/" gives "a.ico"; separators alone give an empty string.
  std::size_t end = path.size();
  while (end > 0 && separates(path[end - 1])) --end;
  std::size_t begin = end;
  while (begin > 0 && !separates(path[begin - 1])) --begin;
  return path.substr(begin, end - begin);
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
#if defined(_WIN32)
  // A backslash after "C:" would turn the drive's current folder into its root.
  if (last == '/' || last == '\\' || last == ':') return dir + name;
  return dir + '\\' + name;
#else
  return last == '/' ? dir + name : dir + '/' + name;
#endif
}

}  // namespace tavrik::app
