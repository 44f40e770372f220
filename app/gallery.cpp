// The gallery page: markup written from the records as they come, one input
// file's part at a time.
#include "app/gallery.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <utility>

#include "app/json_writer.hpp"
#include "app/save_queue.hpp"
#include "platform/platform.hpp"

namespace tavrik::app {

namespace {

constexpr char HEX[] = "0123456789ABCDEF";

// Characters shown as their code rather than themselves: controls, and the
// ones that reorder the text around them (a name could otherwise show its
// extension backwards).
bool shown_as_code(std::uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// The run's part of the page that does not depend on the records.
constexpr const char* STYLE = R"(
:root{font:14px/1.4 system-ui,sans-serif;color:#161616;background:#f3f3f3}
body{margin:0 16px 40px}
[hidden]{display:none!important}
header{display:flex;flex-wrap:wrap;gap:8px 20px;align-items:center;padding:10px 0;border-bottom:1px solid #c8c8c8}
h1{font-size:18px;margin:0}
.bg{position:absolute;opacity:0;pointer-events:none}
.sw label{padding:2px 8px;border:1px solid #999;cursor:pointer;user-select:none}
.sw label:first-child{border-radius:4px 0 0 4px}.sw label:last-child{border-radius:0 4px 4px 0;border-left:0}
#bg-light:checked~header label[for=bg-light],#bg-dark:checked~header label[for=bg-dark]{background:#264f9e;border-color:#264f9e;color:#fff}
#bg-light:focus-visible~header label[for=bg-light],#bg-dark:focus-visible~header label[for=bg-dark]{outline:2px solid #264f9e;outline-offset:2px}
#filter input{font:inherit;width:20em;padding:2px 6px}
#filter span{margin-left:8px;color:#555}
.f{margin:22px 0}
.f>h2{font-size:16px;margin:0;overflow-wrap:anywhere}
.n{margin:4px 0}.n>h2{display:inline;font-size:14px}
.g{margin:12px 0;padding-left:10px;border-left:3px solid #d4d4d4;content-visibility:auto}
.g>h3{font-size:14px;margin:0;overflow-wrap:anywhere}
.m{margin:2px 0 8px;color:#555}
.err,.why{color:#a40000}
.es{display:flex;flex-wrap:wrap;align-items:flex-end;gap:14px}
figure{margin:0;display:flex;flex-direction:column;align-items:center;max-width:100%}
figcaption{font-size:12px;text-align:center;max-width:22em}
.t{position:relative;display:block;line-height:0;max-width:100%}
img{max-width:100%;height:auto;image-rendering:pixelated}
.t img,.st{background-color:#fff;background-image:conic-gradient(#cbcbcb 25%,#fff 0 50%,#cbcbcb 0 75%,#fff 0);background-size:8px 8px}
#bg-dark:checked~main .t img,#bg-dark:checked~main .st{background-color:#2a2a2a;background-image:conic-gradient(#1a1a1a 25%,#2a2a2a 0 50%,#1a1a1a 0 75%,#2a2a2a 0)}
.h{position:absolute;width:11px;height:11px;margin:-5px 0 0 -5px;pointer-events:none;background:linear-gradient(#e00000,#e00000) 5px 0/1px 11px no-repeat,linear-gradient(#e00000,#e00000) 0 5px/11px 1px no-repeat;filter:drop-shadow(0 0 1px #fff)}
.o .x{display:flex;align-items:center;justify-content:center;min-width:56px;min-height:32px;padding:0 6px;border:1px dashed #8c8c8c;color:#555;font-size:11px}
.an{display:flex;flex-wrap:wrap;gap:16px;align-items:flex-start}
.pl{flex:none;padding:8px;border:1px solid #c8c8c8;background:#fff}
.pl .m{max-width:24em;font-size:12px}
.st{position:relative;margin:0 0 8px}
.st img{position:absolute;left:0;top:0;opacity:0;animation-timing-function:step-end;animation-iteration-count:infinite}
.fs{flex:1 1 20em;min-width:0;display:flex;flex-wrap:wrap;gap:0 16px;align-items:flex-start}
footer{margin-top:28px;padding-top:8px;border-top:1px solid #c8c8c8;color:#555}
)";

// Each image's outcome is kept in the DOM (data-loaded="yes" or "no" once
// it has loaded or failed), so a saved or dumped page tells which loaded.
// The filter: tokens "WxH" choose sizes, "Nbpp" depths, anything else is
// looked for in the file's and the group's names; a group or file with no
// image left is hidden.
constexpr const char* SCRIPT = R"(
(function(){
[].forEach.call(document.images,function(i){
function mark(){i.setAttribute('data-loaded',i.naturalWidth>0?'yes':'no');}
if(i.complete)mark();else{i.addEventListener('load',mark);i.addEventListener('error',mark);}});
var slot=document.getElementById('filter');
if(!slot)return;
var box=document.createElement('input'),count=document.createElement('span');
box.type='search';box.placeholder='filter: name, 32x32, 8bpp';box.setAttribute('aria-label','filter');
slot.appendChild(box);slot.appendChild(count);
var files=[].slice.call(document.querySelectorAll('section.f'));
var total=document.querySelectorAll('figure.e').length;
function run(){
var size=[],bpp=[],name=[],shown=0;
box.value.toLowerCase().split(/\s+/).forEach(function(t){
var m;if(!t)return;
if((m=/^(\d+)[x\u00d7](\d+)$/.exec(t)))size.push(m[1]+'x'+m[2]);
else if((m=/^(\d+)bpp$/.exec(t)))bpp.push(m[1]);
else name.push(t);});
files.forEach(function(f){
var fn=(f.getAttribute('data-name')||'').toLowerCase(),fileShown=0;
f.querySelectorAll('section.g').forEach(function(g){
var n=fn+'\n'+(g.getAttribute('data-name')||'').toLowerCase(),groupShown=0;
var named=name.every(function(t){return n.indexOf(t)>=0;});
g.querySelectorAll('figure.e').forEach(function(e){
var ok=named&&(!size.length||size.indexOf(e.getAttribute('data-s'))>=0)&&(!bpp.length||bpp.indexOf(e.getAttribute('data-d'))>=0);
e.hidden=!ok;if(ok)groupShown++;});
g.hidden=!groupShown;fileShown+=groupShown;});
f.hidden=!fileShown&&(size.length+bpp.length+name.length>0);shown+=fileShown;});
count.textContent=(size.length+bpp.length+name.length)?shown+' of '+total+' entries':total+' entries';}
box.addEventListener('input',run);count.textContent=total+' entries';
})();
)";

// What an entry shows: its picture's size and depth (those of the written
// file), the directory's when the data gives none.
struct Shown {
  std::uint32_t width, height;
  int depth;  // 0: not known
};

Shown shown_of(const EntryRecord& e, bool cursor) {
  if (e.decodable) return {e.bitmap.width, e.bitmap.height, e.bitmap.depth};
  if (e.has_stream_info) return {e.stream.width, e.stream.height, e.stream.depth};
  // A cursor entry's bit count field holds the hotspot's y.
  return {e.dir.width != 0 ? e.dir.width : 256u, e.dir.height != 0 ? e.dir.height : 256u,
          cursor ? 0 : e.dir.bit_count};
}

// The height a group takes on a page about 1280 pixels wide, which the
// browser reserves for it while it is off screen and not yet laid out
// (content-visibility): close enough that the scroll bar hardly moves when
// it is. Once laid out, the browser keeps the group's real height.
std::uint64_t estimated_height(const GroupRecord& g, bool cursor) {
  constexpr std::uint64_t ROW = 1230, GAP = 14, HEAD = 48, CAPTION = 51, CARD = 84;
  std::uint64_t height = HEAD, row_width = 0, row_height = 0;
  for (const EntryRecord& e : g.entries) {
    const Shown s = shown_of(e, cursor);
    const bool written = !e.file.empty();
    const std::uint64_t w = written ? std::max<std::uint64_t>(s.width, CARD) : CARD;
    const std::uint64_t h = written ? s.height + CAPTION : 34 + CAPTION + 16;
    if (row_width > 0 && row_width + GAP + w > ROW) {
      height += row_height + GAP;
      row_width = row_height = 0;
    }
    row_width += (row_width > 0 ? GAP : 0) + w;
    row_height = std::max(row_height, h);
  }
  return height + row_height;
}

const char* kind_caption(EntryKind kind) {
  switch (kind) {
    case EntryKind::BITMAP: return "bitmap";
    case EntryKind::PNG: return "PNG stream";
    case EntryKind::JPEG: return "JPEG stream";
    default: return "no data";
  }
}

// Why an entry has no file.
std::string not_written_reason(const EntryRecord& e) {
  if (e.state == ICON_ENTRY_SKIPPED) return "not written: empty";
  if (e.state != ICON_ENTRY_PRESENT) return "not written: runs past the end of the file";
  if (e.kind == EntryKind::BITMAP && !e.decodable) return "not written: a bitmap that is not decoded";
  if (!e.chosen) return "not written: left out by the selection";
  if (e.error.empty()) return "not written";
  if (e.error.rfind("not written", 0) == 0) return e.error;
  return "not written: " + e.error;
}

std::string last_component(const std::string& path) {
  std::size_t at = path.size();
  while (at > 0 && path[at - 1] != '/'
#if defined(_WIN32)
         && path[at - 1] != '\\' && path[at - 1] != ':'
#endif
  )
    --at;
  return path.substr(at);
}

std::string absolute_path(const std::string& path) {
  std::string buf(path.size() + 256, '\0');
  for (int tries = 0; tries < 4; ++tries) {
    const std::size_t n = platform::full_path(path.c_str(), buf.data(), buf.size());
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.assign(n + 1, '\0');
  }
  return {};
}

std::string random_nonce() {
  unsigned char bytes[16];
  std::string nonce;
  if (platform::random_bytes(bytes, sizeof bytes))
    for (const unsigned char b : bytes) {
      nonce += HEX[b >> 4];
      nonce += HEX[b & 15u];
    }
  // Without a source of randomness the nonce is still one no name can
  // carry: names are escaped, so markup they could add never runs anyway.
  if (nonce.empty()) nonce = "n0";
  return nonce;
}

// The number with up to `decimals` decimals, without trailing zeros, as CSS
// reads it. The tool never sets a locale, so printf's decimal point is '.'.
std::string decimal(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

}  // namespace

std::string html_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 16);
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint32_t cp = 0;
    const std::size_t n = utf8_sequence(bytes, i, &cp);
    if (n == 0) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      out += "\\x";
      out += HEX[c >> 4];
      out += HEX[c & 15];
      ++i;
      continue;
    }
    if (shown_as_code(cp)) {
      char buf[16];
      if (cp <= 0xFF)
        std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(cp));
      else
        std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
      out += buf;
    } else if (n > 1) {
      out.append(bytes.substr(i, n));
    } else {
      switch (bytes[i]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += bytes[i];
      }
    }
    i += n;
  }
  return out;
}

std::string url_segment(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

std::vector<std::string> gallery_split_path(const std::string& absolute) {
  const auto separates = [](char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
  };
  std::vector<std::string> parts;
  std::size_t i = 0;
#if defined(_WIN32)
  if (absolute.size() >= 2 && separates(absolute[0]) && separates(absolute[1])) {
    // \\server\share: the share is the root.
    std::size_t end = 2;
    for (int k = 0; k < 2 && end < absolute.size(); ++k) {
      while (end < absolute.size() && !separates(absolute[end])) ++end;
      if (k == 0 && end < absolute.size()) ++end;
    }
    std::string root = absolute.substr(0, end);
    for (char& c : root)
      if (c == '/') c = '\\';
    parts.push_back(std::move(root));
    i = end;
  } else if (absolute.size() >= 2 && absolute[1] == ':') {
    parts.push_back(absolute.substr(0, 2));
    i = 2;
  } else {
    parts.emplace_back();
  }
#else
  parts.emplace_back();
#endif
  while (i < absolute.size()) {
    while (i < absolute.size() && separates(absolute[i])) ++i;
    std::size_t end = i;
    while (end < absolute.size() && !separates(absolute[end])) ++end;
    if (end > i) parts.push_back(absolute.substr(i, end - i));
    i = end;
  }
  return parts;
}

std::string gallery_relative_url(const std::vector<std::string>& dir,
                                 const std::vector<std::string>& file) {
  const auto same = [](const std::string& a, const std::string& b) {
    return a == b || platform::file_name_key(a) == platform::file_name_key(b);
  };
  std::string url;
  if (dir.empty() || file.empty() || !same(dir[0], file[0])) {
    // Another root: no relative URL reaches it.
    url = "file://";
    const std::string& root = file.empty() ? std::string() : file[0];
    if (root.size() > 2 && (root[0] == '\\' || root[0] == '/')) {
      // A share: file://server/share/...
      for (const std::string& part : gallery_split_path("/" + root.substr(2)))
        if (!part.empty()) (url += '/') += url_segment(part);
      url.erase(7, 1);
    } else if (!root.empty()) {
      url += "/" + root;  // the drive letter and its colon, as file URLs write them
    }
    for (std::size_t k = 1; k < file.size(); ++k) (url += '/') += url_segment(file[k]);
    return url;
  }
  std::size_t common = 1;
  while (common < dir.size() && common + 1 < file.size() && same(dir[common], file[common]))
    ++common;
  for (std::size_t k = common; k < dir.size(); ++k) url += "../";
  for (std::size_t k = common; k < file.size(); ++k) {
    if (k > common) url += '/';
    url += url_segment(file[k]);
  }
  return url;
}

GalleryPage::GalleryPage(std::string path, std::string version, std::string nonce)
    : path_(std::move(path)), version_(std::move(version)), nonce_(std::move(nonce)) {
  if (nonce_.empty()) nonce_ = random_nonce();
  const std::string absolute = absolute_path(path_);
  if (!absolute.empty()) {
    page_dir_ = gallery_split_path(absolute);
    if (page_dir_.size() > 1) page_dir_.pop_back();  // the page's own name
    page_dir_known_ = true;
  }
}

std::string GalleryPage::href(const std::string& file_path) {
  const std::string leaf = last_component(file_path);
  const std::string folder = file_path.substr(0, file_path.size() - leaf.size());
  // A run writes into one folder: its full path is asked for once.
  if (!folder_known_ || folder != folder_) {
    folder_ = folder;
    folder_known_ = true;
    const std::string absolute =
        page_dir_known_ ? absolute_path(folder.empty() ? std::string(".") : folder) : std::string();
    folder_parts_ = absolute.empty() ? std::vector<std::string>() : gallery_split_path(absolute);
  }
  // Without a full path (the current folder is gone), the page and the
  // images are named from the same folder: the output folder's names.
  if (folder_parts_.empty()) return url_segment(leaf);
  std::vector<std::string> parts = folder_parts_;
  parts.push_back(leaf);
  return gallery_relative_url(page_dir_, parts);
}

void GalleryPage::fail(int error) {
  if (!open_) return;
  open_ = false;
  out_.discard();
  report_write_failure(path_.c_str(), error);
}

void GalleryPage::begin_run() {
  errno = 0;
  if (!out_.open(path_.c_str())) {
    report_write_failure(path_.c_str(), errno);
    return;
  }
  open_ = true;
  std::string head;
  head += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  head += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
          "img-src 'self'; style-src 'unsafe-inline'; script-src 'nonce-";
  head += nonce_;
  head += "'; base-uri 'none'; form-action 'none'\">\n";
  head += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  head += "<meta name=\"generator\" content=\"tavrik " + html_text(version_) + "\">\n";
  head += "<title>Icons</title>\n<style>";
  head += STYLE;
  head += "</style>\n</head>\n<body>\n";
  // The background switch works without the script: two radio buttons
  // before the content, read by sibling selectors.
  head += "<input class=\"bg\" type=\"radio\" name=\"bg\" id=\"bg-light\" checked>"
          "<input class=\"bg\" type=\"radio\" name=\"bg\" id=\"bg-dark\">\n";
  head += "<header><h1>Icons</h1><span class=\"sw\" title=\"background\">"
          "<label for=\"bg-light\">light</label><label for=\"bg-dark\">dark</label></span>"
          "<span id=\"filter\"></span></header>\n<main>\n";
  if (!out_.write(head.data(), head.size())) fail(errno);
}

void GalleryPage::begin_file(const FileRecord&) {
  groups_html_.clear();
  frames_.clear();
}

std::string GalleryPage::entry(const EntryRecord& e, bool cursor, std::string& out) {
  const Shown s = shown_of(e, cursor);
  // The caption: the size, then the depth and kind.
  std::string size = std::to_string(s.width) + "\xC3\x97" + std::to_string(s.height);  // U+00D7
  std::string what = s.depth > 0 ? std::to_string(s.depth) + " bpp " : std::string();
  what += kind_caption(e.kind);
  const std::string caption = size + "<br>" + what;
  const bool written = !e.file.empty();
  out += written ? "<figure class=\"e\"" : "<figure class=\"e o\"";
  out += " data-s=\"" + std::to_string(s.width) + "x" + std::to_string(s.height) + "\" data-d=\"" +
         (s.depth > 0 ? std::to_string(s.depth) : std::string()) + "\">";
  std::string notes = "#" + std::to_string(e.index);
  if (cursor)
    notes += " hotspot " + std::to_string(e.dir.planes) + "," + std::to_string(e.dir.bit_count);
  if (!written) {
    ++not_written_;
    out += "<span class=\"x\">not written</span><figcaption>" + caption + "<br>" + notes +
           "<br><span class=\"why\">" + html_text(not_written_reason(e)) +
           "</span></figcaption></figure>\n";
    return {};
  }
  ++images_;
  std::string link = href(e.file);
  out += "<a class=\"t\" href=\"" + link + "\" title=\"" + html_text(last_component(e.file)) +
         "\"><img src=\"" + link + "\" width=\"" + std::to_string(s.width) + "\" height=\"" +
         std::to_string(s.height) + "\" alt=\"" + size + " " + what +
         "\" loading=\"lazy\" decoding=\"async\">";
  // The hotspot's mark: a cross whose lines cover the hotspot's pixel.
  if (cursor && e.dir.planes < s.width && e.dir.bit_count < s.height)
    out += "<i class=\"h\" style=\"left:" + std::to_string(e.dir.planes) + "px;top:" +
           std::to_string(e.dir.bit_count) + "px\"></i>";
  out += "</a>";
  if (e.same_as != NO_ENTRY) notes += ", same as #" + std::to_string(e.same_as);
  out += "<figcaption>" + caption + "<br>" + notes + "</figcaption></figure>\n";
  return link;
}

void GalleryPage::group(const FileRecord& f, const GroupRecord& g) {
  ++groups_;
  std::string& out = groups_html_;
  const bool cursor = g.kind != nullptr && std::strcmp(g.kind, "cursor") == 0;
  const bool frame = f.kind != nullptr && std::strcmp(f.kind, "animation") == 0;
  out += "<section class=\"g\" data-name=\"" + html_text(g.name) +
         "\" style=\"contain-intrinsic-block-size:auto " + std::to_string(estimated_height(g, cursor)) +
         "px\">";
  if (!g.plain) out += "<h3>" + html_text(g.name) + "</h3>";
  out += "<p class=\"m\">";
  // A plain file's kind is said in the file's line.
  if (frame) {
    out += "frame " + std::to_string(g.id) + " \xC2\xB7 ";
    out += g.kind != nullptr ? g.kind : "no icon";
  } else if (!g.plain) {
    out += g.kind != nullptr ? g.kind : "no icon";
    out += " group ";
    out += g.id_is_name ? html_text(g.id_name) : std::to_string(g.id);
  }
  if (g.has_language) out += " \xC2\xB7 language " + std::to_string(g.language);
  if (!g.plain || frame) out += " \xC2\xB7 ";
  out += std::to_string(g.entries.size()) +
         (g.entries.size() == 1 ? " entry" : " entries");
  if (!g.same_as.empty()) out += " \xC2\xB7 the images of " + html_text(g.same_as);
  if (!g.group_file.empty())
    out += " \xC2\xB7 <a href=\"" + href(g.group_file) + "\">" +
           html_text(last_component(g.group_file)) + "</a>";
  else if (g.write_group_file)
    out += " \xC2\xB7 <span class=\"why\">" + html_text(g.group_file_error) + "</span>";
  out += "</p>\n<div class=\"es\">\n";
  std::vector<FrameImage>* images = frame ? &frames_[g.id] : nullptr;
  for (const EntryRecord& e : g.entries) {
    std::string link = entry(e, cursor, out);
    if (images != nullptr && !link.empty()) {
      const Shown s = shown_of(e, cursor);
      images->push_back({s.width, s.height, std::move(link)});
    }
  }
  out += "</div></section>\n";
}

// The player: the frames stacked, each shown by a keyframe rule only during
// its steps, so the sequence plays at its rates with or without the script.
// One player per picture size the frames hold.
void GalleryPage::animation(const FileRecord& f, std::string& out) {
  const AnimationRecord& a = f.animation;
  const std::size_t steps = std::min(a.sequence.size(), a.rates.size());
  out += "<div class=\"pl\">";
  if (steps == 0) {
    out += "<p class=\"m\">no steps to play</p></div>";
    return;
  }
  // A step of 0 jiffies is shown for one, the shortest time a player shows
  // a frame, so that every step of the sequence is seen.
  const auto rate = [&](std::size_t k) { return std::max<std::uint64_t>(a.rates[k], 1); };
  std::uint64_t total = 0;
  for (std::size_t k = 0; k < steps; ++k) total += rate(k);
  const std::string id = "a" + std::to_string(++animations_);
  // Sizes in order of the frames, and each frame's first image of a size.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  for (const auto& [index, images] : frames_)
    for (const FrameImage& im : images)
      if (std::find(sizes.begin(), sizes.end(), std::make_pair(im.width, im.height)) == sizes.end())
        sizes.emplace_back(im.width, im.height);
  std::vector<bool> played(a.frame_count, false);
  for (std::size_t k = 0; k < steps; ++k)
    if (a.sequence[k] < a.frame_count) played[a.sequence[k]] = true;
  out += "<style>." + id + " img{animation-duration:" + decimal(static_cast<double>(total) * 1000.0 / 60.0, 3) + "ms}";
  for (const auto& [index, images] : frames_) {
    if (images.empty() || index >= a.frame_count || !played[index]) continue;
    out += "@keyframes " + id + "f" + std::to_string(index) + "{";
    std::uint64_t at = 0;
    int showing = -1;
    for (std::size_t k = 0; k < steps; ++k) {
      const int shows = a.sequence[k] == index ? 1 : 0;
      if (shows != showing) {
        out += decimal(static_cast<double>(at) * 100.0 / static_cast<double>(total), 4) +
               "%{opacity:" + std::to_string(shows) + "}";
        showing = shows;
      }
      at += rate(k);
    }
    out += "100%{opacity:" + std::to_string(showing) + "}}";
  }
  out += "</style>";
  out += "<div class=\"" + id + "\">";
  for (const auto& [w, h] : sizes) {
    out += "<div class=\"st\" style=\"width:" + std::to_string(w) + "px;height:" + std::to_string(h) + "px\">";
    for (const auto& [index, images] : frames_) {
      if (index >= a.frame_count || !played[index]) continue;
      for (const FrameImage& im : images) {
        if (im.width != w || im.height != h) continue;
        out += "<img src=\"" + im.href + "\" width=\"" + std::to_string(w) + "\" height=\"" +
               std::to_string(h) + "\" alt=\"frame " + std::to_string(index) +
               "\" loading=\"lazy\" decoding=\"async\" style=\"animation-name:" + id + "f" +
               std::to_string(index) + "\">";
        break;
      }
    }
    out += "</div>";
  }
  out += "</div>";
  // The playing order as stored, for reading: the first steps of a long one.
  constexpr std::size_t SHOWN_STEPS = 64;
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
  // a literal added to a string.
  std::string order, rates;
  for (std::size_t k = 0; k < steps && k < SHOWN_STEPS; ++k) {
    (order += ' ') += std::to_string(a.sequence[k]);
    (rates += ' ') += std::to_string(a.rates[k]);
  }
  if (steps > SHOWN_STEPS) {
    order += " \xE2\x80\xA6";
    rates += " \xE2\x80\xA6";
  }
  out += "<p class=\"m\">" + std::to_string(steps) + (steps == 1 ? " step, " : " steps, ") +
         decimal(static_cast<double>(total) / 60.0, 3) + " s a loop<br>frames" + order +
         "<br>jiffies (1/60 s)" + rates;
  out += "</p></div>";
}

void GalleryPage::end_file(const FileRecord& f) {
  ++files_;
  std::string out;
  out.reserve(groups_html_.size() + 1024);
  if (f.groups == 0 && !f.error.empty()) {
    // A file that gave nothing to show: one line.
    out += "<section class=\"f n\" data-name=\"" + html_text(f.path) + "\"><h2>" + html_text(f.path) +
           "</h2> <span class=\"err\">" + html_text(f.error) + "</span></section>\n";
    if (open_ && !out_.write(out.data(), out.size())) fail(errno);
    groups_html_.clear();
    frames_.clear();
    return;
  }
  out += "<section class=\"f\" data-name=\"" + html_text(f.path) + "\"><h2>" + html_text(f.path) +
         "</h2><p class=\"m\">";
  out += f.kind != nullptr ? f.kind : "not read";
  if (f.container)
    out += " \xC2\xB7 " + std::to_string(f.groups) +
           (f.kind != nullptr && std::strcmp(f.kind, "animation") == 0 ? " frames" : " groups");
  out += "</p>\n";
  if (!f.error.empty()) out += "<p class=\"err\">" + html_text(f.error) + "</p>\n";
  if (f.animation.present) {
    out += "<div class=\"an\">";
    animation(f, out);
    out += "<div class=\"fs\">\n" + groups_html_ + "</div></div>";
  } else {
    out += groups_html_;
  }
  out += "</section>\n";
  groups_html_.clear();
  frames_.clear();
  if (open_ && !out_.write(out.data(), out.size())) fail(errno);
}

void GalleryPage::end_run() {
  if (!open_) return;
  std::string tail = "</main>\n<footer>";
  tail += std::to_string(images_) + (images_ == 1 ? " image" : " images") + " written from " +
          std::to_string(files_) + (files_ == 1 ? " file" : " files");
  if (not_written_ > 0)
    tail += "; " + std::to_string(not_written_) +
            (not_written_ == 1 ? " entry" : " entries") + " not written";
  tail += ". Made by tavrik " + html_text(version_) + ".</footer>\n<script nonce=\"" + nonce_ + "\">";
  tail += SCRIPT;
  tail += "</script>\n</body>\n</html>\n";
  errno = 0;
  if (!out_.write(tail.data(), tail.size())) {
    fail(errno);
    return;
  }
  errno = 0;
  open_ = false;
  if (!out_.commit()) {
    report_write_failure(path_.c_str(), errno);
    return;
  }
  written_ = true;
}

}  // namespace tavrik::app
