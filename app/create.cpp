// Icon making: pictures in, an .ico or .cur out.
//
// Each entry's picture comes from one input: at its own size, or, with
// --sizes, reduced (or enlarged) and fitted inside the square side x side on
// transparency. Reductions use exact-coverage area averaging, which never
// rings beside the hard edges icons are drawn with; enlargements, where the
// area filter would only repeat pixels, use Lanczos-3.
#include "app/create.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/input.hpp"
#include "platform/platform.hpp"
#include "tavrik/icon/icon_write.hpp"
#include "tavrik/image/image.hpp"
#include "tavrik/image/image_resize.hpp"
#include "tavrik/util/file.hpp"

namespace tavrik::app {

namespace {

constexpr std::uint32_t MAX_SIDE = 256;
// The pixels all pictures of one icon may hold together: 8192 x 8192 (256 MiB
// of RGBA), more than a photograph from which an icon is made, far less than
// a small crafted file can claim.
constexpr std::uint64_t CREATE_PIXEL_BUDGET = std::uint64_t{1} << 26;

// An image whose pixels came from the library's allocator.
struct OwnedImage {
  ImageData image{};
  OwnedImage() = default;
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;
  ~OwnedImage() {
    if (image.pixels != nullptr) image_release(&image);
  }
};

void print_error(const std::string& message) {
  platform::console_printf(stderr, "tavrik: %s\n", message.c_str());
}

std::uint32_t longer_side(const ImageData& i) { return std::max(i.width, i.height); }

// The index of the largest picture: longest side, then area; the first on a tie.
std::size_t largest(const std::vector<std::unique_ptr<OwnedImage>>& pics) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < pics.size(); ++i) {
    const ImageData& a = pics[i]->image;
    const ImageData& b = pics[best]->image;
    if (longer_side(a) > longer_side(b) ||
        (longer_side(a) == longer_side(b) &&
         std::uint64_t{a.width} * a.height > std::uint64_t{b.width} * b.height))
      best = i;
  }
  return best;
}

// The picture a side is made from: the smallest whose longer side is at
// least `side`, else the largest. The first given on a tie.
std::size_t source_for(const std::vector<std::unique_ptr<OwnedImage>>& pics, std::uint32_t side) {
  std::size_t best = pics.size();
  for (std::size_t i = 0; i < pics.size(); ++i) {
    const std::uint32_t l = longer_side(pics[i]->image);
    if (l >= side && (best == pics.size() || l < longer_side(pics[best]->image))) best = i;
  }
  return best == pics.size() ? largest(pics) : best;
}

// Where the picture lies in its entry: its size and the left/top margins,
// as image_fit_square places it (or the entry itself at its own size).
struct Placement {
  std::uint32_t x, y, w, h;
};

Placement fitted(const ImageData& src, std::uint32_t side) {
  const std::uint32_t l = longer_side(src);
  const auto scale = [&](std::uint32_t v) {
    if (v == l) return side;
    const std::uint64_t s = (std::uint64_t{v} * side * 2 + l) / (2 * std::uint64_t{l});
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(s, 1));
  };
  const std::uint32_t w = scale(src.width), h = scale(src.height);
  return {(side - w) / 2, (side - h) / 2, w, h};
}

// The hotspot names a pixel of the largest picture (ref_w x ref_h). Its
// centre is carried over in proportion onto the picture's place in the
// entry, and the entry pixel under it is the entry's hotspot.
std::uint16_t map_hotspot(int v, std::uint32_t ref, std::uint32_t margin, std::uint32_t extent) {
  const std::uint64_t inside = (2 * static_cast<std::uint64_t>(v) + 1) * extent / (2 * std::uint64_t{ref});
  return static_cast<std::uint16_t>(margin + std::min<std::uint64_t>(inside, extent - 1));
}

// A picture's header, read before anything is decoded.
struct PictureHead {
  std::string path;
  ImageInfo info{};
};

// Reads the picture's bytes (a pipe or device up to the input limit) and
// its size from its header. False, with the cause on standard error, when it
// cannot be read or holds no PNG, JPEG or BMP header.
bool read_head(const std::string& path, PictureHead* out) {
  Input in;
  InputStatus status = in.open(path.c_str(), 64);
  // A JPEG's frame header may follow large tables: the whole file is looked
  // through (pictures are small next to what they decode to).
  if (status == InputStatus::OK) status = in.read_rest();
  if (status != InputStatus::OK) {
    print_error(input_error_message(status, path, in.error()));
    return false;
  }
  out->path = path;
  if (image_info(in.bytes().data(), in.bytes().size(), &out->info) != 0 ||
      out->info.width == 0 || out->info.height == 0) {
    print_error("cannot read a picture (PNG, JPEG or BMP) from '" + path + "'");
    return false;
  }
  return true;
}

bool load_picture(const PictureHead& head, ImageData* out) {
  if (image_load(out, head.path.c_str()) != 0 || out->pixels == nullptr || out->width == 0 ||
      out->height == 0) {
    print_error("cannot read a picture (PNG, JPEG or BMP) from '" + head.path + "'");
    return false;
  }
  // Decoded within the size its header gave (a file changed in between is
  // refused, not trusted).
  if (std::uint64_t{out->width} * out->height >
      std::uint64_t{head.info.width} * head.info.height) {
    print_error("'" + head.path + "' changed while it was read");
    return false;
  }
  return true;
}

// A path given as UTF-8 (on Windows too, where a narrow string would be read
// in the ANSI code page).
std::filesystem::path utf8_path(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// Whether the output names the same file as one of the pictures: compared by
// identity (device and file), not by spelling.
bool is_an_input(const Options& o, std::string* which) {
  for (const std::string& path : o.files) {
    std::error_code ec;
    if (std::filesystem::equivalent(utf8_path(o.create_path), utf8_path(path), ec) && !ec) {
      *which = path;
      return true;
    }
  }
  return false;
}

}  // namespace

int report_usage_error(const std::string& message) {
  print_error(message);
  std::fputs("Try 'tavrik --help' for more information.\n", stderr);
  return 2;
}

int run_create(const Options& o) {
  if (image_codecs_init() != 0) {
    print_error("cannot start the PNG encoder");
    return 1;
  }
  const bool cursor = o.has_hotspot;
  std::string input;
  if (is_an_input(o, &input))
    return report_usage_error("the output '" + o.create_path + "' is the picture '" + input +
                              "': give another name");
  // Every picture's header is read first: a file that cannot be made as
  // asked is not written at all, and nothing is decoded past the budget.
  std::vector<PictureHead> heads(o.files.size());
  bool unreadable = false;
  for (std::size_t i = 0; i < o.files.size(); ++i)
    if (!read_head(o.files[i], &heads[i])) unreadable = true;
  if (unreadable) return 1;
  std::uint64_t pixels = 0;
  for (const PictureHead& h : heads) {
    const ImageInfo& p = h.info;
    if (o.create_sizes.empty() && (p.width > MAX_SIDE || p.height > MAX_SIDE))
      return report_usage_error("'" + h.path + "' is " + std::to_string(p.width) + " x " +
                                std::to_string(p.height) +
                                ": icon images are at most 256 x 256 (give '--sizes' to "
                                "make smaller ones from it)");
    pixels += std::uint64_t{p.width} * p.height;
  }
  if (pixels > CREATE_PIXEL_BUDGET) {
    print_error("the pictures hold " + std::to_string(pixels) +
                " pixels: icons are made from at most " + std::to_string(CREATE_PIXEL_BUDGET) +
                " (8192 x 8192) in all");
    return 1;
  }
  std::vector<std::unique_ptr<OwnedImage>> pics;
  for (const PictureHead& h : heads) {
    auto pic = std::make_unique<OwnedImage>();
    if (!load_picture(h, &pic->image)) return 1;
    pics.push_back(std::move(pic));
  }
  const ImageData& ref = pics[largest(pics)]->image;
  if (cursor && (static_cast<std::uint32_t>(o.hotspot_x) >= ref.width ||
                 static_cast<std::uint32_t>(o.hotspot_y) >= ref.height))
    return report_usage_error("hotspot " + std::to_string(o.hotspot_x) + "," +
                              std::to_string(o.hotspot_y) + " lies outside the " +
                              std::to_string(ref.width) + " x " + std::to_string(ref.height) +
                              " picture '" + o.files[largest(pics)] + "'");

  // The entries: resized pictures are owned here, the rest borrowed.
  std::vector<std::unique_ptr<OwnedImage>> made;
  std::vector<IconWriteEntry> entries;
  const auto add = [&](const ImageData* img, Placement at) {
    IconWriteEntry e{};
    e.image = img;
    e.store_png = o.store_png || img->width >= MAX_SIDE || img->height >= MAX_SIDE ? 1 : 0;
    if (cursor) {
      e.hotspot_x = map_hotspot(o.hotspot_x, ref.width, at.x, at.w);
      e.hotspot_y = map_hotspot(o.hotspot_y, ref.height, at.y, at.h);
    }
    entries.push_back(e);
  };
  if (o.create_sizes.empty()) {
    for (const auto& p : pics) add(&p->image, {0, 0, p->image.width, p->image.height});
  } else {
    std::vector<int> sides = o.create_sizes;
    std::sort(sides.begin(), sides.end(), std::greater<>());
    sides.erase(std::unique(sides.begin(), sides.end()), sides.end());
    for (const int s : sides) {
      const auto side = static_cast<std::uint32_t>(s);
      const ImageData& src = pics[source_for(pics, side)]->image;
      const std::int32_t filter = longer_side(src) >= side ? RESIZE_AREA : RESIZE_LANCZOS3;
      auto out = std::make_unique<OwnedImage>();
      if (image_fit_square(&src, side, filter, &out->image) != 0) {
        print_error("cannot make the " + std::to_string(side) + " x " + std::to_string(side) +
                    " image of '" + o.create_path + "': out of memory");
        return 1;
      }
      add(&out->image, fitted(src, side));
      made.push_back(std::move(out));
    }
  }

  unsigned char* bytes = nullptr;
  std::size_t size = 0;
  if (icon_write(cursor ? ICON_WRITE_CURSOR : ICON_WRITE_ICON, entries.data(), entries.size(),
                 &bytes, &size) != 0) {
    print_error("cannot build '" + o.create_path + "'");
    return 1;
  }
  const std::unique_ptr<unsigned char, decltype(&std::free)> hold(bytes, &std::free);
  errno = 0;
  if (!file_replace(o.create_path.c_str(), bytes, size)) {
    const int err = errno;
    print_error("cannot write '" + o.create_path + "'" +
                (err != 0 ? std::string(": ") + std::strerror(err) : std::string()));
    return 1;
  }
  return 0;
}

}  // namespace tavrik::app
