// The gallery page (--gallery): one HTML file that shows every image the run
// wrote, grouped by input file and then by icon, group or animation, in the
// listing's order, fed by the same records as the listing and --json.
//
// The page stands alone: its style and its one small script are inside it,
// it names the images by URLs relative to its own folder, and its content
// security policy lets it load nothing but files (no network, no script but
// its own, which carries the page's nonce). Everything shows without the
// script: the images on a checkerboard (a light or a dark one, switched by
// two radio buttons and CSS), each cursor's hotspot, the entries not written
// and why, and each animated cursor playing through CSS keyframes. The script
// adds a filter box.
//
// Every name is bytes as the program has it: in text and attributes the
// markup characters are escaped, bytes that are not UTF-8 and control
// characters are shown as \xHH; in URLs every byte but the unreserved ones
// is percent-encoded. No file name can add markup or script to the page.
//
// One input file's part is kept in memory until its end_file (an animation's
// player needs its frames and its playing order, which come last), then
// written out; the page is written under a temporary name and takes its own
// when the run ends. Main thread only, as every observer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/report.hpp"
#include "tavrik/util/file.hpp"

namespace tavrik::app {

class GalleryPage : public ReportObserver {
 public:
  // `path`: where the page goes (the images are linked relative to its
  // folder); `version`: the tool's, named at the page's foot; `nonce`: the
  // one value the page's script is allowed under (empty: a random one).
  GalleryPage(std::string path, std::string version, std::string nonce = {});
  GalleryPage(const GalleryPage&) = delete;
  GalleryPage& operator=(const GalleryPage&) = delete;

  void begin_run() override;
  void begin_file(const FileRecord& file) override;
  void group(const FileRecord& file, const GroupRecord& group) override;
  void end_file(const FileRecord& file) override;
  void end_run() override;

  // After end_run: the page is in place whole. When it is not, the cause was
  // said on standard error ("cannot write 'PATH': CAUSE").
  bool written() const { return written_; }
  const std::string& path() const { return path_; }

 private:
  // A written image of an animation frame, for the player.
  struct FrameImage {
    std::uint32_t width, height;
    std::string href;
  };
  // Writes one entry's figure; the URL of its image, empty when not written.
  std::string entry(const EntryRecord& e, bool cursor, std::string& out);
  void animation(const FileRecord& f, std::string& out);
  // The URL of a written file, relative to the page.
  std::string href(const std::string& file_path);
  void fail(int error);

  std::string path_;
  std::string version_;
  std::string nonce_;
  std::vector<std::string> page_dir_;  // the page's folder, split (see href)
  bool page_dir_known_ = false;
  std::string folder_;                     // the folder part of the last file linked
  bool folder_known_ = false;
  std::vector<std::string> folder_parts_;  // its full path, split; empty: not known
  OutputFile out_;
  bool open_ = false;
  bool written_ = false;

  // The current input file's part, written out at its end_file.
  std::string groups_html_;
  std::map<std::uint32_t, std::vector<FrameImage>> frames_;  // by frame index
  std::size_t animations_ = 0;

  // The run's counts, for the page's foot.
  std::size_t files_ = 0, groups_ = 0, images_ = 0, not_written_ = 0;
};

// The bytes as HTML text, fit for element content and for attribute values
// in double or single quotes: & < > " ' escaped, UTF-8 kept, other bytes,
// C0 and C1 controls, DEL and the characters that reorder text (bidirectional
// controls) written as \xHH or \uHHHH.
std::string html_text(std::string_view bytes);

// One path component as a URL path segment: every byte but the unreserved
// ones (letters, digits, - . _ ~) percent-encoded, so a segment never ends
// the path, starts a query or fragment, or reads as a scheme.
std::string url_segment(std::string_view bytes);

// The URL of `file` relative to the folder `dir` (split into components as
// gallery_split_path gives them): "../" for each component of dir the file
// is not under, then the file's own components, each a url_segment.
// Components compare as the file system compares names. A file on another
// root (drive, share) gets an absolute file: URL.
std::string gallery_relative_url(const std::vector<std::string>& dir,
                                 const std::vector<std::string>& file);

// An absolute path's components: the root first ("" for POSIX's "/", "C:"
// for a drive, "\\server\share" for a share), then the names; separators
// are '/' (and on Windows '\'), empty components dropped.
std::vector<std::string> gallery_split_path(const std::string& absolute);

}  // namespace tavrik::app
