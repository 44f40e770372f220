// The gallery page's writer, fed records as the extraction hands them over:
// escaping of names in text and URLs, links relative to the page, figures
// for written and unwritten entries, the animation's keyframes, and a page
// that cannot be written. The page in a browser is checked by
// gallery_browser.py.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/gallery.hpp"
#include "app/output_names.hpp"
#include "app/save_queue.hpp"
#include "test_support.hpp"

namespace tavrik::app {
namespace {

// Returns the page as raw bytes in a string, so the searches below match its UTF-8 sequences byte
// for byte.
std::string read_text(const std::string& path) {
  const std::vector<unsigned char> b = test::read_file(path);
  return std::string(b.begin(), b.end());
}

// Steps on by one character after a hit, so overlapping matches count too. A pattern must
// therefore be specific enough, down to a closing quote, to tell similar tags apart.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(GalleryEscape, TextKeepsMarkupOut) {
  struct Case {
    std::string in, out;
  };
  // Each expected text is what a browser must show as the literal name. An entity already in the
  // name is escaped again, or "&lt;" would show as "<". The bytes C0 BC are an overlong "<"
  // (0x3C), so they come out as escapes of the bytes and not as the character. Valid UTF-8 passes
  // unchanged, while a control such as U+0085, stored as C2 85, is named by its code point: \x85.
  const Case cases[] = {
      {"plain.ico", "plain.ico"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a&b \"q\" 'r'", "a&amp;b &quot;q&quot; &#39;r&#39;"},
      {"&lt;", "&amp;lt;"},
      {"caf\xC3\xA9 \xE6\x96\x87 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE6\x96\x87 \xF0\x9F\x98\x80"},
      // Bytes that are not UTF-8: lone, cut short, overlong, surrogate, past U+10FFFF.
      {"\xFF\xFE.ico", "\\xFF\\xFE.ico"},
      {"a\xC3", "a\\xC3"},
      {"\xC0\xBC", "\\xC0\\xBC"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      // Controls and the characters that turn text around.
      {std::string("a\tb\nc\x7F", 6), "a\\x09b\\x0Ac\\x7F"},
      {"\xC2\x85", "\\x85"},
      {"txt\xE2\x80\xAEgpj.ico", "txt\\u202Egpj.ico"},
  };
  for (const Case& c : cases) EXPECT_EQ(html_text(c.in), c.out) << c.in;
}

TEST(GalleryEscape, UrlSegmentsCarryEveryByte) {
  struct Case {
    std::string in, out;
  };
  // The input is one path component, not a path: both separators are encoded, so a name cannot add
  // a folder level. Encoding the colon keeps a name that starts like a scheme from being read as
  // one. A byte that is not UTF-8 is encoded like the others, since file names need not be valid
  // text.
  const Case cases[] = {
      {"a-b_c.d~e.png", "a-b_c.d~e.png"},
      {"a b#c%d&e?f", "a%20b%23c%25d%26e%3Ff"},
      {"\"'<>", "%22%27%3C%3E"},
      {"javascript:alert(1).png", "javascript%3Aalert%281%29.png"},
      {"a/b\\c", "a%2Fb%5Cc"},
      {"\xC3\xA9\xFF", "%C3%A9%FF"},
  };
  for (const Case& c : cases) EXPECT_EQ(url_segment(c.in), c.out) << c.in;
}

TEST(GalleryLinks, RelativeToThePagesFolder) {
#if defined(_WIN32)
  const std::string root = "C:\\";
  const char sep = '\\';
#else
  const std::string root = "/";
  const char sep = '/';
#endif
  // Turns a path written with "/" into an absolute one of the platform and splits it, so one table
  // of cases serves both systems.
  const auto p = [&](const std::string& rel) {
    std::string s = root + rel;
    for (char& c : s)
      if (c == '/') c = sep;
    return gallery_split_path(s);
  };
  struct Case {
    const char* dir;
    const char* file;
    const char* url;
  };
  // The common leading components drop out, each folder left on the page's side becomes "../", and
  // the rest of the file's path follows. From w/x/y to w/out/a.png only w is shared: x and y give
  // "../../", then "out/a.png". Only the names are encoded, not the slashes between them.
  const Case cases[] = {
      {"w/out", "w/out/a.png", "a.png"},
      {"w/out", "w/out/sub/a.png", "sub/a.png"},
      {"w", "w/out/a b#.png", "out/a%20b%23.png"},
      {"w/out/deep", "w/out/a.png", "../a.png"},
      {"w/x/y", "w/out/a.png", "../../out/a.png"},
      {"", "w/a.png", "w/a.png"},
      {"w", "a.png", "../a.png"},
  };
  for (const Case& c : cases) {
    const std::string dir = c.dir;
    EXPECT_EQ(gallery_relative_url(dir.empty() ? gallery_split_path(root) : p(dir), p(c.file)),
              c.url)
        << c.dir << " " << c.file;
  }
  // Empty components and repeated separators do not count.
  EXPECT_EQ(gallery_split_path(root + "w" + sep + sep + "out" + sep),
            (std::vector<std::string>{gallery_split_path(root)[0], "w", "out"}));
#if defined(_WIN32)
  // Names compare as the file system compares them; another drive or a
  // share gets an absolute URL.
  EXPECT_EQ(gallery_relative_url(gallery_split_path("c:\\W\\Out"), gallery_split_path("C:\\w\\out\\a.png")),
            "a.png");
  // No relative path leads from one drive to another, so the link falls back to a file URL, its
  // components still encoded.
  EXPECT_EQ(gallery_relative_url(gallery_split_path("C:\\w"), gallery_split_path("D:\\x y\\a.png")),
            "file:///D:/x%20y/a.png");
  EXPECT_EQ(gallery_relative_url(gallery_split_path("C:\\w"), gallery_split_path("\\\\srv\\share\\a.png")),
            "file://srv/share/a.png");
#endif
}

// Records as the extraction would hand them over.
EntryRecord written_entry(std::size_t index, int side, int depth, EntryKind kind,
                          const std::string& file) {
  EntryRecord e;
  e.index = index;
  // The directory holds a side in one byte, so 256 is stored as 0. The bitmap and stream sizes
  // below take the side unmasked; a caller that passes 0 must set the real size itself.
  e.dir.width = static_cast<std::uint8_t>(side & 0xFF);
  e.dir.height = static_cast<std::uint8_t>(side & 0xFF);
  e.dir.planes = 1;
  e.dir.bit_count = static_cast<std::uint16_t>(depth);
  e.kind = kind;
  e.chosen = true;
  if (kind == EntryKind::BITMAP) {
    e.decodable = true;
    e.bitmap.depth = depth;
    e.bitmap.width = e.bitmap.height = static_cast<std::uint32_t>(side);
  } else {
    e.has_stream_info = true;
    e.stream.width = e.stream.height = static_cast<std::uint32_t>(side);
    e.stream.depth = depth;
  }
  // An empty path makes the entry one that was not written. The image itself is never created
  // here: the page is built from the records alone.
  e.file = file;
  return e;
}

// The members depend on their order: the page path needs the folder, and the gallery needs the
// page path. Being declared last, the gallery is also destroyed first, while the folder object
// still exists. The fixed nonce lets a test search for the exact script tag.
struct Feed {
  test::ScratchDir dir;
  std::string page = dir.file("index.html");
  GalleryPage gallery{page, "9.9", "testnonce"};
  std::string out(const std::string& name) { return join_path(dir.path(), name); }
};

TEST(GalleryPage, FiguresForWrittenAndUnwrittenEntries) {
  Feed f;
  // Holds characters that matter in markup, in a quoted attribute and in a URL, so a place that
  // misses its own kind of escaping shows up in the checks below.
  const std::string hostile = "<img src=x onerror=alert(1)> \"q\" #%&.ico";
  FileRecord file;
  // The path differs from the display name by its folder, which shows that the heading is made
  // from the path.
  file.path = "in/" + hostile;
  file.display = hostile;
  file.kind = "icon";
  file.complete = true;
  GroupRecord g;
  g.name = hostile;
  g.kind = "icon";
  g.plain = true;
  g.entries.push_back(written_entry(0, 32, 32, EntryKind::BITMAP, f.out(hostile + ".32x32_32bpp_0.png")));
  g.entries.push_back(written_entry(1, 0, 32, EntryKind::PNG, f.out(hostile + ".256x256_32bpp.png")));
  // The directory side of 0 passed above left the stream at 0 x 0; the page must show these 256
  // pixels.
  g.entries.back().stream.width = g.entries.back().stream.height = 256;
  EntryRecord left_out = written_entry(2, 16, 8, EntryKind::BITMAP, "");
  left_out.chosen = false;
  g.entries.push_back(left_out);
  EntryRecord past_end = written_entry(3, 48, 4, EntryKind::BITMAP, "");
  past_end.state = ICON_ENTRY_PAST_END;
  past_end.kind = EntryKind::NONE;
  past_end.decodable = false;
  // Also not chosen, like the entry before it, yet the reason expected below is the data running
  // past the end: the state goes before the selection.
  past_end.chosen = false;
  g.entries.push_back(past_end);
  EntryRecord failed = written_entry(4, 24, 24, EntryKind::BITMAP, "");
  failed.error = "No space left on device";
  g.entries.push_back(failed);
  // A duplicate carries the path of the entry it repeats. It still gets a figure with an image and
  // counts as written, so entries 0, 1 and 5 make the 3 images and entries 2, 3 and 4 the 3 not
  // written.
  EntryRecord same = written_entry(5, 32, 32, EntryKind::BITMAP, g.entries[0].file);
  same.same_as = 0;
  g.entries.push_back(same);

  // The calls follow the order of an extraction: a group comes between the begin and end of its
  // file, and the page is read only after the run has ended.
  f.gallery.begin_run();
  f.gallery.begin_file(file);
  f.gallery.group(file, g);
  f.gallery.end_file(file);
  f.gallery.end_run();
  ASSERT_TRUE(f.gallery.written());
  const std::string page = read_text(f.page);

  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("script-src 'nonce-testnonce'"), std::string::npos);
  // The one script is the page's own; the name is text wherever it shows.
  EXPECT_EQ(count(page, "<script"), 1u);
  EXPECT_EQ(count(page, "<script nonce=\"testnonce\">"), 1u);
  // Every "onerror=" must be part of an escaped name. Links do not disturb the count, as their "="
  // is written %3D.
  EXPECT_EQ(count(page, "onerror="), count(page, "&lt;img src=x onerror=alert(1)&gt;"));
  EXPECT_EQ(page.find("<img src=x"), std::string::npos);
  EXPECT_NE(page.find("<h2>in/&lt;img src=x onerror=alert(1)&gt; &quot;q&quot; #%&amp;.ico</h2>"),
            std::string::npos);
  // Links relative to the page, every byte of the name carried.
  const std::string link = "%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E%20%22q%22%20%23%25%26.ico";
  EXPECT_NE(page.find("<img src=\"" + link + ".32x32_32bpp_0.png\" width=\"32\" height=\"32\""),
            std::string::npos);
  EXPECT_NE(page.find("<img src=\"" + link + ".256x256_32bpp.png\" width=\"256\" height=\"256\""),
            std::string::npos);
  // Three images (one shown twice), three entries not written with why.
  EXPECT_EQ(count(page, "<figure class=\"e\""), 3u);
  // The closing quote in the pattern above keeps these figures, which have a second class, out of
  // the count of written ones.
  EXPECT_EQ(count(page, "<figure class=\"e o\""), 3u);
  EXPECT_NE(page.find("not written: left out by the selection"), std::string::npos);
  EXPECT_NE(page.find("not written: runs past the end of the file"), std::string::npos);
  EXPECT_NE(page.find("not written: No space left on device"), std::string::npos);
  EXPECT_NE(page.find("#5, same as #0"), std::string::npos);
  // The literal is split because a hex escape takes every hex digit after it: unsplit, \x97 would
  // swallow the 32.
  EXPECT_NE(page.find("32\xC3\x97" "32<br>32 bpp bitmap<br>#0<"), std::string::npos);
  EXPECT_NE(page.find("256\xC3\x97" "256<br>32 bpp PNG stream<br>#1<"), std::string::npos);
  EXPECT_NE(page.find("3 images written from 1 file; 3 entries not written"), std::string::npos);
}

TEST(GalleryPage, CursorsShowTheirHotspot) {
  Feed f;
  FileRecord file;
  file.path = file.display = "app.dll";
  file.kind = "program";
  file.container = true;
  file.groups = 1;
  GroupRecord g;
  g.name = "app.dll.cursor-POINTER";
  g.kind = "cursor";
  g.id_is_name = true;
  g.id_name = "POINTER";
  g.has_language = true;
  g.language = 1033;
  EntryRecord e = written_entry(0, 32, 32, EntryKind::BITMAP, f.out("app.dll.cursor-POINTER.32x32_32bpp_0.png"));
  e.dir.planes = 3;      // hotspot x
  e.dir.bit_count = 31;  // hotspot y
  g.entries.push_back(e);
  e.index = 1;
  // Columns of a picture 32 wide run from 0 to 31, so 32 is the first value outside.
  e.dir.planes = 32;  // outside the picture: named, not marked
  g.entries.push_back(e);
  f.gallery.begin_run();
  f.gallery.begin_file(file);
  f.gallery.group(file, g);
  f.gallery.end_file(file);
  f.gallery.end_run();
  const std::string page = read_text(f.page);
  EXPECT_NE(page.find("cursor group POINTER \xC2\xB7 language 1033 \xC2\xB7 2 entries"), std::string::npos);
  // Two captions name a hotspot, but only entry 0 has a mark.
  EXPECT_EQ(count(page, "<i class=\"h\""), 1u);
  EXPECT_NE(page.find("<i class=\"h\" style=\"left:3px;top:31px\">"), std::string::npos);
  EXPECT_NE(page.find("32 bpp bitmap<br>#0 hotspot 3,31<"), std::string::npos);
  EXPECT_NE(page.find("#1 hotspot 32,31<"), std::string::npos);
  // A cursor entry's bit count is its hotspot, never its depth.
  EXPECT_EQ(page.find("31 bpp"), std::string::npos);
}

// An animation of three frames played 0, 1, 2, 1 at 30, 15, 45 and 15
// jiffies: 105 jiffies, 1750 ms; frame 1 shows from 30 to 45 and from 90 to
// 105 jiffies.
TEST(GalleryPage, AnimationPlaysItsSequenceAtItsRates) {
  struct Case {
    std::vector<std::uint32_t> sequence, rates;
    const char* duration;
    std::vector<std::string> keyframes;  // of frames 0, 1, 2; empty: not played
  };
  // Each percentage is the jiffies elapsed over the total: 30/105 is 28.5714%, 45/105 is 42.8571%
  // and 90/105 is 85.7143%. In the second case the rate of 0 counts as 1, so the total is 1 + 1 +
  // 2 = 4 jiffies, or 66.667 ms, and frame 2 holds the first two of them, up to 50%.
  const Case cases[] = {
      {{0, 1, 2, 1},
       {30, 15, 45, 15},
       "animation-duration:1750ms",
       {"@keyframes a1f0{0%{opacity:1}28.5714%{opacity:0}100%{opacity:0}}",
        "@keyframes a1f1{0%{opacity:0}28.5714%{opacity:1}42.8571%{opacity:0}85.7143%{opacity:1}"
        "100%{opacity:1}}",
        "@keyframes a1f2{0%{opacity:0}42.8571%{opacity:1}85.7143%{opacity:0}100%{opacity:0}}"}},
      // Steps of one frame in a row are one stretch; a frame not in the
      // sequence is not played; a rate of 0 is shown for one jiffy.
      {{2, 2, 0},
       {0, 1, 2},
       "animation-duration:66.667ms",
       {"@keyframes a1f0{0%{opacity:0}50%{opacity:1}100%{opacity:1}}", "",
        "@keyframes a1f2{0%{opacity:1}50%{opacity:0}100%{opacity:0}}"}},
  };
  for (const Case& c : cases) {
    Feed f;
    FileRecord file;
    file.path = file.display = "busy.ani";
    file.kind = "animation";
    file.container = true;
    file.groups = 3;
    file.complete = true;
    f.gallery.begin_run();
    f.gallery.begin_file(file);
    for (std::uint32_t k = 0; k < 3; ++k) {
      GroupRecord g;
      g.name = "busy.ani." + std::to_string(k);
      g.kind = "cursor";
      g.id = k;
      g.entries.push_back(
          written_entry(0, 32, 32, EntryKind::BITMAP, f.out(g.name + ".32x32_32bpp_0.png")));
      f.gallery.group(file, g);
    }
    // The animation's details are filled in only after the groups were handed over, so the player
    // can be built no earlier than end_file.
    file.animation.present = true;
    file.animation.frame_count = 3;
    // Every step has its own rate, so this default must not show in the duration: 10 for each of
    // four steps would give 666.667 ms instead of 1750.
    file.animation.default_rate = 10;
    file.animation.sequence = c.sequence;
    file.animation.rates = c.rates;
    f.gallery.end_file(file);
    f.gallery.end_run();
    const std::string page = read_text(f.page);
    EXPECT_NE(page.find(c.duration), std::string::npos);
    for (std::size_t k = 0; k < 3; ++k) {
      const std::string name = "a1f" + std::to_string(k);
      // A frame outside the sequence must have neither keyframes nor an image in the player that
      // refers to them.
      if (c.keyframes[k].empty()) {
        EXPECT_EQ(page.find("@keyframes " + name), std::string::npos);
        EXPECT_EQ(page.find("animation-name:" + name), std::string::npos);
        continue;
      }
      EXPECT_NE(page.find(c.keyframes[k]), std::string::npos) << c.keyframes[k];
      // The frame's image in the player, and its still figure.
      EXPECT_NE(page.find("style=\"animation-name:" + name + "\""), std::string::npos);
    }
    // The still figures do not depend on the sequence: all three frames have one, played or not.
    EXPECT_EQ(count(page, "<figure class=\"e\""), 3u);
  }
}

TEST(GalleryPage, AFolderThatIsNotThereIsAFailure) {
  test::ScratchDir dir;
  // The "missing" folder is never created, so the page cannot be opened for writing.
  GalleryPage gallery(join_path(dir.path(), join_path("missing", "index.html")), "9.9");
  test::begin_capture();
  gallery.begin_run();
  FileRecord file;
  file.path = "x.ico";
  gallery.begin_file(file);
  gallery.end_file(file);
  gallery.end_run();
  test::end_capture();
  EXPECT_FALSE(gallery.written());
  // The failure must also reach the program-wide flag, from which the driver takes its exit status
  // of 1.
  EXPECT_TRUE(write_failed());
  // Neither the folder nor a partial page may be left behind.
  EXPECT_TRUE(test::list_dir(dir.path()).empty());
}

}  // namespace
}  // namespace tavrik::app
