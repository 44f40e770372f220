// The files of a folder argument (-r): the folder walked through the
// library's walker, the files it finds listed before any is read, so that a
// run knows how many inputs it has.
#pragma once

#include <string>
#include <vector>

namespace tavrik::app {

struct WalkOutcome {
  bool folder = false;          // the argument is a folder (or a link to one), walked
  std::vector<std::string> files;
  std::size_t failures = 0;     // folders below it that could not be read
};

// Walks `root` when it is a folder (links to folders inside it are entered
// with `follow`): every regular file below it in the walker's order. A folder
// that cannot be read is named on standard error ("cannot read folder 'P':
// CAUSE") and counted as a failure; a folder the walk is already inside
// (a link loop) is not entered, and only said ("'P' leads back to a folder
// above it: not entered"). When root is no folder, or cannot be opened, the
// outcome is not `folder` and the argument is read as a file is (where its
// error is told). The walk ends early once a stop is requested.
WalkOutcome walk_argument(const std::string& root, bool follow);

}  // namespace tavrik::app
