// The output names of one run, and where they go.
//
// Every name the run writes is claimed once, across all its arguments, as
// the file system compares names (platform::file_name_key: case folded on
// Windows and macOS): a name already claimed gets "-2" before its extension,
// the next "-3", and so on, so no output of the run replaces another (two
// inputs of one name in different folders, groups "App" and "APP" on
// Windows). One thread at a time.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tavrik::app {

class OutputNames {
 public:
  // The name to write `name` under: itself or a suffixed form, claimed.
  std::string claim(const std::string& name);

 private:
  std::unordered_set<std::string> taken_;  // keys of the names claimed
  // The next number to try for a key, so that a name repeated many times
  // costs no more than a different name each time.
  std::unordered_map<std::string, unsigned> next_;
};

// The name an argument's outputs are named after: the last component of the
// path, separators at its end left out. '\' and '/' both end the folder part
// (on Windows a drive's ':' too), so no output name of an argument can name
// another folder.
std::string display_name_of(const std::string& path);

// `name` in the folder `dir` (empty: the current folder).
std::string join_path(const std::string& dir, const std::string& name);

}  // namespace tavrik::app
