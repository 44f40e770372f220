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
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "tavrik/icon/icon_write.hpp"
#include "tavrik/image/image.hpp"
#include "tavrik/image/image_resize.hpp"
#include "tavrik/util/file.hpp"

namespace tavrik::app {

namespace {

constexpr std::uint32_t MAX_SIDE = 256;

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

bool load_picture(const std::string& path, ImageData* out) {
  // The loader is silent about files it cannot open: say why here.
  if (!File(path.c_str(), "rb")) {
    print_error("cannot open '" + path + "': " + std::strerror(errno));
    return false;
  }
  if (image_load(out, path.c_str()) != 0 || out->pixels == nullptr || out->width == 0 ||
      out->height == 0) {
    print_error("cannot read a picture (PNG, JPEG or BMP) from '" + path + "'");
    return false;
  }
  return true;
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
  // Every picture is read first: a file that cannot be made as asked is not
  // written at all.
  std::vector<std::unique_ptr<OwnedImage>> pics;
  bool unreadable = false;
  for (const std::string& path : o.files) {
    auto pic = std::make_unique<OwnedImage>();
    if (!load_picture(path, &pic->image)) unreadable = true;
    pics.push_back(std::move(pic));
  }
  if (unreadable) return 1;
  if (o.create_sizes.empty()) {
    for (std::size_t i = 0; i < pics.size(); ++i) {
      const ImageData& p = pics[i]->image;
      if (p.width > MAX_SIDE || p.height > MAX_SIDE)
        return report_usage_error("'" + o.files[i] + "' is " + std::to_string(p.width) + " x " +
                                  std::to_string(p.height) +
                                  ": icon images are at most 256 x 256 (give '--sizes' to "
                                  "make smaller ones from it)");
    }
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
