// Tavrik: takes Windows icon files apart. The arguments are options and icon
// paths; with none, the usage text is shown and the program waits for a key.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/create.hpp"
#include "app/gallery.hpp"
#include "app/icon_file.hpp"
#include "app/listing.hpp"
#include "app/messages.hpp"
#include "app/options.hpp"
#include "app/report_queue.hpp"
#include "app/save_queue.hpp"
#include "app/usage_text.hpp"
#include "app/walk.hpp"
#include "platform/platform.hpp"
#include "platform/platform_memory.hpp"
#include "platform/stop_signals.hpp"
#include "tavrik/image/image.hpp"
#include "tavrik/text/text_convert.hpp"
#include "tavrik_version.h"

namespace {

void on_stop_signal(int signal_number) {
  tavrik::app::request_stop_by_signal(signal_number);
}

// The exit status of a run whose only output is standard output's: 1 and a
// line naming the cause when it could not be written.
int close_standard_output(int status) {
  using namespace tavrik::app;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) check_standard_output();
  const int error = standard_output_error();
  if (error == 0) return status;
  // A reader that went away (tavrik ... | head) asked for no more: no word.
  if (error != EPIPE)
    std::fprintf(stderr, "tavrik: cannot write standard output: %s\n",
                 error > 0 ? std::strerror(error) : "write failed");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrik;
  // Pictures and files of the same sizes come and go by the thousand.
  platform::keep_freed_memory();
  // On Windows the arguments are taken as UTF-8 from the wide command line,
  // wildcards expanded there; on POSIX they are argv's bytes.
  const platform::MainArguments arguments(argc, argv);
  argc = arguments.count();
  argv = arguments.values();
  if (argc < 2) {
    // The usage text is GBK; a UTF-8 terminal gets it converted.
    text_console_init();
    platform::console_write_gbk(app::USAGE_TEXT_GBK, std::strlen(app::USAGE_TEXT_GBK));
    platform::console_write_gbk("\n", 1);
    std::fflush(stdout);
    // The pause keeps the text on screen for a person at the console (on
    // Windows, one who double-clicked the program). Anywhere else (output to
    // a file, "xargs tavrik" given no input) a call without a file is a
    // mistake: it must neither hang nor pass for success.
    if (!platform::console_interactive()) return 2;
    platform::console_pause();
    return 0;
  }
#if defined(_WIN32)
  const bool dos_help = true;
#else
  const bool dos_help = false;
#endif
  const app::ParsedCommandLine cl = app::parse_command_line(argc, argv, dos_help);
  switch (cl.command) {
    case app::Command::HELP:
      std::fputs(app::HELP_TEXT, stdout);
      return close_standard_output(0);
    case app::Command::VERSION:
      std::printf("tavrik %s\nlibtavrik %s\nPNG compression: %s\n", TAVRIK_VERSION_STRING,
                  TAVRIK_VERSION_STRING, tavrik::image_png_compressor());
      return close_standard_output(0);
    case app::Command::USAGE_ERROR: return app::report_usage_error(cl.error);
    case app::Command::CREATE: return app::run_create(cl.options);
    default: break;
  }
  const app::Options& o = cl.options;
  app::RunSettings settings;
  settings.output_dir = o.output_dir;
  settings.write = !o.list_only;
  settings.largest = o.largest;
  settings.sizes = o.sizes;
  settings.depths = o.depths;
  settings.write_groups = o.write_groups;
  settings.icons_only = o.icons_only;
  settings.cursors_only = o.cursors_only;
  settings.names = o.names;
  settings.languages = o.languages;
  settings.indexes = o.indexes;
  if (settings.write && !o.output_dir.empty()) {
    std::error_code ec;
    if (!platform::create_directories(o.output_dir.c_str(), &ec)) {
      platform::console_printf(stderr, "tavrik: cannot create folder '%s': %s\n",
                               o.output_dir.c_str(),
                               ec ? ec.message().c_str() : "a file of that name is in the way");
      return 1;
    }
  }

  // A request to stop (SIGINT, SIGTERM) lets the files being written be
  // finished; a write to a pipe whose reader went away, or past the file size
  // limit, fails and is reported instead of ending the program.
  platform::stop_signals_install(on_stop_signal);
  app::ListingPrinter listing(stdout);
  app::JsonReport json(stdout, TAVRIK_VERSION_STRING);
  // The progress line and the closing summary are for a person at a
  // terminal; -q keeps them away as well.
  const bool person = !o.quiet && platform::error_is_terminal();
  app::RunTally tally(person, person && settings.write, o.output_dir);
  std::vector<app::ReportObserver*> observers;
  if (!o.quiet) observers.push_back(o.json ? static_cast<app::ReportObserver*>(&json) : &listing);
  // The page is begun before the first file is read and put in place when
  // the run ends; it links the images by paths relative to its own folder.
  std::unique_ptr<app::GalleryPage> gallery;
  if (o.gallery && settings.write) {
    gallery = std::make_unique<app::GalleryPage>(app::gallery_path(o), TAVRIK_VERSION_STRING);
    observers.push_back(gallery.get());
  }
  observers.push_back(&tally);
  app::ReportQueue reports(observers);
  app::Extractor run(settings, reports);
  // A page in the output folder keeps its name: an image that would be
  // called the same gets "-2".
  if (gallery && std::none_of(o.gallery_file.begin(), o.gallery_file.end(), platform::ends_dir_part))
    run.reserve_output_name(o.gallery_file);
  reports.begin_run();
  {
    // Images are compressed and written by worker threads while the next
    // ones are decoded; every file is complete before the program ends.
    app::SaveQueue saves(app::SaveQueue::default_workers());
    saves.activate();
    tally.add_inputs(o.files.size());
    for (std::size_t i = 0; i < o.files.size() && !app::stop_requested(); ++i) {
      if (o.recursive) {
        // A folder's files are found first, so the progress line knows them.
        app::WalkOutcome walk = app::walk_argument(o.files[i], o.follow_links);
        for (std::size_t k = 0; k < walk.failures; ++k) run.add_failure();
        if (walk.folder) {
          tally.add_inputs(walk.files.size());
          for (std::size_t k = 0; k < walk.files.size() && !app::stop_requested(); ++k) {
            run.process(walk.files[k].c_str(), true);
            tally.input_done();
            reports.pump();
          }
          tally.input_done();  // the folder itself
          continue;
        }
      }
      run.process(o.files[i].c_str());
      tally.input_done();
      reports.pump();
    }
    saves.drain();
    reports.end_run();
  }
  if (!app::stop_requested()) app::report_choice_misses(settings, run.hits());
  if (const int sig = app::stop_signal(); sig != 0) {
    // Ended by the signal, as the caller expects, once the files are whole.
    std::fflush(stdout);
    platform::stop_signals_end(sig);
  }
  // A file not written counts as a failure, and so does lost output.
  const bool failed = run.failures() != 0 || app::write_failed();
  return close_standard_output(failed ? 1 : 0);
}
