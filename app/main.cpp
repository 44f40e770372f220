// Tavrik: takes Windows icon files apart. The arguments are options and icon
// paths; with none, the usage text is shown and the program waits for a key.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "app/create.hpp"
#include "app/icon_file.hpp"
#include "app/json_writer.hpp"
#include "app/options.hpp"
#include "app/save_queue.hpp"
#include "app/usage_text.hpp"
#include "platform/platform.hpp"
#include "tavrik/text/text_convert.hpp"
#include "tavrik_version.h"

namespace {

extern "C" void on_stop_signal(int signal_number) {
  tavrik::app::request_stop_by_signal(signal_number);
}

using tavrik::app::JsonWriter;

void optional_number(JsonWriter& j, const char* key, bool present, long long value) {
  j.key(key);
  if (present)
    j.number(value);
  else
    j.null();
}

void optional_string(JsonWriter& j, const char* key, const std::string& value) {
  j.key(key);
  if (value.empty())
    j.null();
  else
    j.string(value);
}

void kind_value(JsonWriter& j, const char* kind) {
  j.key("kind");
  if (kind != nullptr)
    j.string(kind);
  else
    j.null();
}

void write_entry(JsonWriter& j, std::size_t index, const tavrik::app::EntryReport& e,
                 bool cursor) {
  using namespace tavrik;
  j.begin_object();
  j.key("index"), j.number(static_cast<long long>(index));
  j.key("width"), j.number(e.dir.width);
  j.key("height"), j.number(e.dir.height);
  j.key("color_count"), j.number(e.dir.color_count);
  j.key("bpp"), j.number(e.dir.bit_count);
  j.key("size"), j.number(e.dir.size);
  j.key("offset"), j.number(e.dir.offset);
  optional_number(j, "hotspot_x", cursor, e.dir.planes);
  optional_number(j, "hotspot_y", cursor, e.dir.bit_count);
  j.key("format");
  if (e.state != ICON_ENTRY_PRESENT)
    j.null();
  else
    j.string(e.format == ICON_FORMAT_PNG ? "png" : e.format == ICON_FORMAT_JPEG ? "jpeg" : "bmp");
  optional_number(j, "palette_size", e.decodable, e.bitmap.quad);
  optional_number(j, "xor_size", e.decodable, e.bitmap.xor_size);
  optional_number(j, "and_size", e.decodable, e.bitmap.and_size);
  if (e.has_stream_info) {
    j.key("image_width"), j.number(e.stream.width);
    j.key("image_height"), j.number(e.stream.height);
    j.key("image_bpp"), j.number(e.stream.depth);
  } else {
    optional_number(j, "image_width", e.decodable, e.bitmap.width);
    optional_number(j, "image_height", e.decodable, e.bitmap.height);
    optional_number(j, "image_bpp", e.decodable, e.bitmap.depth);
  }
  optional_string(j, "file", e.file);
  j.end_object();
}

void write_file_report(JsonWriter& j, const tavrik::app::FileReport& f) {
  j.begin_object();
  j.key("path"), j.string(f.path);
  kind_value(j, f.kind);
  j.key("complete"), j.boolean(f.complete);
  optional_string(j, "error", f.error);
  j.key("groups"), j.begin_array();
  for (const auto& g : f.groups) {
    j.begin_object();
    j.key("name"), j.string(g.name);
    kind_value(j, g.kind);
    j.key("id");
    if (g.plain)
      j.null();
    else if (g.id_is_name)
      j.string(g.id_name);
    else
      j.number(g.id);
    optional_number(j, "language", g.has_language, g.language);
    j.key("type"), j.number(g.type);
    j.key("count"), j.number(g.count);
    optional_string(j, "group_file", g.group_file);
    j.key("entries"), j.begin_array();
    const bool cursor = g.kind != nullptr && std::strcmp(g.kind, "cursor") == 0;
    for (std::size_t i = 0; i < g.entries.size(); ++i) write_entry(j, i, g.entries[i], cursor);
    j.end_array();
    j.end_object();
  }
  j.end_array();
  j.end_object();
}


}  // namespace

int main(int argc, char** argv) {
  using namespace tavrik;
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
      return std::fflush(stdout) != 0 ? 1 : 0;
    case app::Command::VERSION:
      std::printf("tavrik %s\nlibtavrik %s\nPNG compression: %s\n", TAVRIK_VERSION_STRING,
                  TAVRIK_VERSION_STRING, tavrik::image_png_compressor());
      return std::fflush(stdout) != 0 ? 1 : 0;
    case app::Command::USAGE_ERROR: return app::report_usage_error(cl.error);
    case app::Command::CREATE: return app::run_create(cl.options);
    default: break;
  }
  const app::Options& o = cl.options;
  app::RunSettings settings;
  settings.output_dir = o.output_dir;
  settings.listing = !o.quiet && !o.json;
  settings.write = !o.list_only;
  settings.largest = o.largest;
  settings.sizes = o.sizes;
  settings.depths = o.depths;
  settings.write_groups = o.write_groups;
  const bool json = o.json && !o.quiet;
  if (settings.write && !o.output_dir.empty()) {
    std::error_code ec;
    if (!platform::create_directories(o.output_dir.c_str(), &ec)) {
      platform::console_printf(stderr, "tavrik: cannot create folder '%s': %s\n",
                               o.output_dir.c_str(),
                               ec ? ec.message().c_str() : "a file of that name is in the way");
      return 1;
    }
  }

  // A reader that goes away makes writes to standard output fail rather
  // than end the program, and a request to stop lets the files being written
  // be finished: either way no file is left half-written.
#if defined(SIGPIPE)
  std::signal(SIGPIPE, SIG_IGN);
#endif
  std::signal(SIGTERM, on_stop_signal);
  std::signal(SIGINT, on_stop_signal);
  bool failed = false;
  JsonWriter j(stdout);
  if (json) {
    j.begin_object();
    j.key("version"), j.string(TAVRIK_VERSION_STRING);
    j.key("files"), j.begin_array();
  }
  {
    // Images are compressed and written by worker threads while the next
    // ones are decoded; every file is complete before the program ends.
    app::SaveQueue saves(app::SaveQueue::default_workers());
    saves.activate();
    for (std::size_t i = 0; i < o.files.size() && !app::stop_requested(); ++i) {
      app::FileReport report;
      report.keep_groups = json;
      if (app::process_argument(o.files[i].c_str(), settings, &report) != 0) failed = true;
      if (json) write_file_report(j, report);
      if (std::ferror(stdout) != 0) app::request_stop();
    }
  }
  if (json) {
    j.end_array();
    j.end_object();
    j.finish();
  }
  if (const int sig = app::stop_signal(); sig != 0) {
    // Ended by the signal, as the caller expects, once the files are whole.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  // Listing lost on the way, or a file not written, counts as a failure.
  if (app::write_failed()) failed = true;
  return std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || failed ? 1 : 0;
}
