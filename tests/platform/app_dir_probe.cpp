// Prints what app_dir and chdir_app_dir give for wherever this program is
// placed: "<app_dir>|<chdir result>|<current directory afterwards>".
#include <cstdio>

#include "platform/platform.hpp"
#include "tavrik/util/path.hpp"

int main() {
  const char* dir = tavrik::app_dir();
  const int changed = tavrik::chdir_app_dir();
  char cwd[tavrik::platform::PATH_CAP];
  tavrik::platform::get_current_dir(cwd, sizeof cwd);
  std::printf("%s|%d|%s\n", dir, changed != 0 ? 1 : 0, cwd);
  return 0;
}
