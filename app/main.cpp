// Tavrik: takes Windows icon files apart. Every argument is an icon path; with
// none, the usage text is shown and the program waits for a key.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/icon_file.hpp"
#include "app/save_queue.hpp"
#include "app/usage_text.hpp"
#include "platform/platform.hpp"
#include "text/text_convert.hpp"

int main(int argc, char** argv) {
  using namespace tavrik;
  if (argc < 2) {
    // The usage text is GBK; a UTF-8 terminal gets it converted.
    text_console_init();
    platform::console_write_gbk(app::USAGE_TEXT_GBK, std::strlen(app::USAGE_TEXT_GBK));
    platform::console_write_gbk("\n", 1);
    std::fflush(stdout);
    platform::console_pause();
    return 0;
  }
  // Images are compressed and written by worker threads while the next ones
  // are decoded; every file is complete before the program ends.
  app::SaveQueue saves(app::SaveQueue::default_workers());
  saves.activate();
  for (int i = 1; i < argc; ++i) {
    // Arguments of any length get a buffer of their own length.
    const std::string path(argv[i]);
    app::process_icon_file(path.c_str());
  }
  return 0;
}
