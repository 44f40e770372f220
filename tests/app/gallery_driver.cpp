// Takes icon files apart as the tool does and, with --gallery, writes the
// gallery page of the run, with nothing on standard output:
//
//     gallery_driver [-q] [-o DIR] [--gallery[=FILE]] [--ico] [--size WxH] FILE...
//
// The page's browser checks run it where the tool itself does not take
// --gallery.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/gallery.hpp"
#include "app/icon_file.hpp"
#include "app/report_queue.hpp"
#include "app/save_queue.hpp"

int main(int argc, char** argv) {
  using namespace tavrik;
  app::RunSettings settings;
  std::string page = "index.html";
  bool gallery_asked = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      settings.output_dir = argv[++i];
    } else if (a.rfind("--gallery=", 0) == 0) {
      page = a.substr(10);
      gallery_asked = true;
    } else if (a == "--gallery") {
      gallery_asked = true;
    } else if (a == "-q") {
      // Quiet already: the driver lists nothing.
    } else if (a == "--ico") {
      settings.write_groups = true;
    } else if (a == "--size" && i + 1 < argc) {
      int w = 0, h = 0;
      if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2) return 2;
      settings.sizes.push_back({w, h});
    } else {
      files.push_back(a);
    }
  }
  if (page.find('/') == std::string::npos) page = app::join_path(settings.output_dir, page);
  if (!settings.output_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(settings.output_dir, ec);
  }
  app::GalleryPage gallery(page, "driver");
  std::vector<app::ReportObserver*> observers;
  if (gallery_asked) observers.push_back(&gallery);
  app::ReportQueue reports(observers);
  app::Extractor run(settings, reports);
  reports.begin_run();
  {
    app::SaveQueue saves(app::SaveQueue::default_workers());
    saves.activate();
    for (const std::string& f : files) run.process(f.c_str());
    saves.drain();
    reports.end_run();
  }
  return run.failures() != 0 || app::write_failed() ? 1 : 0;
}
