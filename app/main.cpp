// Tavrik: takes Windows icon files apart. Every argument is an icon path; with
// none, the usage text is shown and the program waits for a key.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/create.hpp"
#include "app/icon_file.hpp"
#include "app/options.hpp"
#include "app/save_queue.hpp"
#include "app/usage_text.hpp"
#include "platform/platform.hpp"
#include "tavrik/text/text_convert.hpp"

namespace {

extern "C" void on_stop_signal(int signal_number) {
  tavrik::app::request_stop_by_signal(signal_number);
}

}  // namespace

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
  if (app::asks_for_create(argc, argv)) {
    const app::ParsedCommandLine p = app::parse_command_line(argc, argv, false);
    if (p.command == app::Command::CREATE) return app::run_create(p.options);
    if (p.command == app::Command::USAGE_ERROR) return app::report_usage_error(p.error);
    if (p.command == app::Command::HELP) return std::fputs(app::HELP_TEXT, stdout) < 0 ? 1 : 0;
  }
  // A reader that goes away makes writes to standard output fail rather
  // than end the program, and a request to stop lets the files being written
  // be finished: either way no file is left half-written.
#if defined(SIGPIPE)
  std::signal(SIGPIPE, SIG_IGN);
#endif
  std::signal(SIGTERM, on_stop_signal);
  std::signal(SIGINT, on_stop_signal);
  {
    // Images are compressed and written by worker threads while the next
    // ones are decoded; every file is complete before the program ends.
    app::SaveQueue saves(app::SaveQueue::default_workers());
    saves.activate();
    for (int i = 1; i < argc && !app::stop_requested(); ++i) {
      // Arguments of any length get a buffer of their own length.
      const std::string path(argv[i]);
      app::process_icon_file(path.c_str());
      if (std::ferror(stdout) != 0) app::request_stop();
    }
  }
  if (const int sig = app::stop_signal(); sig != 0) {
    // Ended by the signal, as the caller expects, once the files are whole.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  // Listing lost on the way counts as a failure.
  return std::fflush(stdout) != 0 || std::ferror(stdout) != 0 ? 1 : 0;
}
