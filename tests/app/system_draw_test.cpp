// The tool's decoded bitmaps against the system's own icon drawing.
//
// Windows only: every bitmap entry of the third-party icons and cursors and
// of the project's samples is loaded with CreateIconFromResourceEx and drawn
// with DrawIconEx at the size its header gives, once on black and once on
// white (and on two greys). Alpha follows from the difference of the two
// drawings, the premultiplied colour from the drawing on black. The tool's PNG
// of the same entry must match: alpha within 1, premultiplied colour within 2.
// Pixels the system draws by inverting the screen (AND bit 1 over a colour)
// cannot be one RGBA value; they are recognised by not behaving as a blend on
// the greys and left out (an inverted colour of 1 or 2 per channel blends
// like a nearly transparent black and cannot be told apart this way).
//
// Crafted entries add what the third-party files lack: bitmaps of 256 pixels
// (a directory side of 0) and beyond, colour masks (bit fields), 12-byte
// headers and compressed bitmaps; the system's own programs add their
// entries of 256 and beyond.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/icon_file.hpp"
#include "icon_builder.hpp"
#include "tavrik/icon/icon_write.hpp"
#include "tavrik/image/image.hpp"
#include "tavrik/image/image_resize.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

std::uint32_t le32(const Bytes& b, std::size_t i) {
  return i + 4 <= b.size() ? static_cast<std::uint32_t>(b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) |
                                                        (std::uint32_t{b[i + 3]} << 24))
                           : 0;
}
unsigned le16(const Bytes& b, std::size_t i) {
  return i + 2 <= b.size() ? static_cast<unsigned>(b[i] | (b[i + 1] << 8)) : 0;
}

struct Entry {
  std::string where;  // file and index, for messages
  bool cursor = false;
  test::IconEntry dir;
  unsigned hotspot_x = 0, hotspot_y = 0;
  unsigned width = 0, height = 0;  // as drawn: the header's size when it has one
  unsigned depth = 0;
};

// The size the system gives an icon made from the entry at its natural size:
// its colour bitmap's (or half its mask's). False when it makes none.
bool system_size(const Entry& e, unsigned* w, unsigned* h) {
  HICON icon = CreateIconFromResourceEx(const_cast<unsigned char*>(e.dir.data.data()),
                                        static_cast<DWORD>(e.dir.data.size()), TRUE, 0x00030000,
                                        0, 0, LR_DEFAULTCOLOR);
  if (icon == nullptr) return false;
  ICONINFO info{};
  bool ok = GetIconInfo(icon, &info) != FALSE;
  BITMAP bm{};
  if (ok) {
    ok = GetObject(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bm, &bm) != 0;
    *w = static_cast<unsigned>(bm.bmWidth);
    *h = static_cast<unsigned>(info.hbmColor != nullptr ? bm.bmHeight : bm.bmHeight / 2);
  }
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  DestroyIcon(icon);
  return ok;
}

// The bitmap entries of one icon or cursor file that lie wholly in the file.
std::vector<Entry> bitmap_entries(const std::string& path, const std::string& label) {
  const Bytes file = test::read_file(path);
  std::vector<Entry> out;
  if (file.size() < 6) return out;
  const unsigned type = le16(file, 2);
  const unsigned count = le16(file, 4);
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t d = 6 + 16 * std::size_t{i};
    if (d + 16 > file.size()) break;
    const std::uint32_t size = le32(file, d + 8), offset = le32(file, d + 12);
    if (size < 40 || offset > file.size() || size > file.size() - offset) continue;
    Bytes data(file.begin() + offset, file.begin() + offset + size);
    if ((data[0] == 0x89 && data[1] == 'P') || (data[0] == 0xFF && data[1] == 0xD8)) continue;
    Entry e;
    e.where = label + " entry " + std::to_string(i);
    e.cursor = type == 2;
    e.dir.width = file[d];
    e.dir.height = file[d + 1];
    e.dir.color_count = file[d + 2];
    e.hotspot_x = le16(file, d + 4);
    e.hotspot_y = le16(file, d + 6);
    e.dir.bit_count = static_cast<std::uint16_t>(e.hotspot_y);
    e.depth = le16(data, 14);
    e.dir.data = std::move(data);
    // Drawn at the size the header gives: the system's size of the icon
    // when it makes one; else the header's up to 256, else the directory's
    // (0 read as 256).
    const auto bw = static_cast<std::int32_t>(le32(e.dir.data, 4));
    const auto bh = static_cast<std::int32_t>(le32(e.dir.data, 8)) / 2;
    if (bw < 1 || bh < 1 || !system_size(e, &e.width, &e.height)) {
      const bool listed = bw >= 1 && bw <= 256 && bh >= 1 && bh <= 256;
      e.width = listed ? static_cast<unsigned>(bw) : e.dir.width == 0 ? 256u : e.dir.width;
      e.height = listed ? static_cast<unsigned>(bh) : e.dir.height == 0 ? 256u : e.dir.height;
    }
    out.push_back(std::move(e));
  }
  return out;
}

// The entry drawn by the system on a surface of one colour; BGRX rows, top
// first. False when the system does not load the entry.
bool system_draw(const Entry& e, std::uint32_t background, Bytes* bgrx) {
  Bytes res;
  if (e.cursor) {
    // Cursor resources start with the hotspot.
    res = {static_cast<unsigned char>(e.hotspot_x), static_cast<unsigned char>(e.hotspot_x >> 8),
           static_cast<unsigned char>(e.hotspot_y), static_cast<unsigned char>(e.hotspot_y >> 8)};
  }
  res.insert(res.end(), e.dir.data.begin(), e.dir.data.end());
  HICON icon = CreateIconFromResourceEx(res.data(), static_cast<DWORD>(res.size()),
                                        e.cursor ? FALSE : TRUE, 0x00030000,
                                        static_cast<int>(e.width), static_cast<int>(e.height),
                                        LR_DEFAULTCOLOR);
  if (icon == nullptr) return false;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = static_cast<LONG>(e.width);
  bi.bmiHeader.biHeight = -static_cast<LONG>(e.height);
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP surface = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (dc != nullptr && surface != nullptr) {
    HGDIOBJ old = SelectObject(dc, surface);
    auto* px = static_cast<std::uint32_t*>(bits);
    std::fill(px, px + std::size_t{e.width} * e.height, background);
    ok = DrawIconEx(dc, 0, 0, icon, static_cast<int>(e.width), static_cast<int>(e.height), 0,
                    nullptr, DI_NORMAL) != FALSE;
    GdiFlush();
    const auto* b = static_cast<const unsigned char*>(bits);
    bgrx->assign(b, b + std::size_t{e.width} * e.height * 4);
    SelectObject(dc, old);
  }
  if (surface != nullptr) DeleteObject(surface);
  if (dc != nullptr) DeleteDC(dc);
  DestroyIcon(icon);
  return ok;
}

// RGBA from the drawings: premultiplied colour and alpha, or excluded.
struct Drawn {
  std::vector<int> premultiplied;  // R, G, B per pixel
  std::vector<int> alpha;
  std::vector<bool> inverting;
};

bool system_rgba(const Entry& e, Drawn* out) {
  const std::uint32_t greys[] = {0x00404040u, 0x00B0B0B0u};
  Bytes black, white, grey[2];
  if (!system_draw(e, 0x00000000u, &black) || !system_draw(e, 0x00FFFFFFu, &white) ||
      !system_draw(e, greys[0], &grey[0]) || !system_draw(e, greys[1], &grey[1]))
    return false;
  const std::size_t n = std::size_t{e.width} * e.height;
  out->premultiplied.assign(3 * n, 0);
  out->alpha.assign(n, 0);
  out->inverting.assign(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    int diff[3];
    bool inverting = false;
    for (int c = 0; c < 3; ++c) {
      // BGRX bytes; c counts R, G, B.
      const std::size_t k = 4 * i + static_cast<std::size_t>(2 - c);
      diff[c] = white[k] - black[k];
      out->premultiplied[3 * i + static_cast<std::size_t>(c)] = black[k];
      if (diff[c] < 0) inverting = true;
    }
    const int lo = std::min({diff[0], diff[1], diff[2]});
    const int hi = std::max({diff[0], diff[1], diff[2]});
    const int alpha = 255 - (diff[0] + diff[1] + diff[2] + 1) / 3;
    if (hi - lo > 2) inverting = true;
    // A blend over grey g gives premultiplied + g * (255 - alpha) / 255.
    for (int g = 0; g < 2 && !inverting; ++g) {
      const int level = static_cast<int>(greys[g] & 0xFF);
      for (int c = 0; c < 3; ++c) {
        const std::size_t k = 4 * i + static_cast<std::size_t>(2 - c);
        const int predicted = black[k] + (level * (255 - alpha) + 127) / 255;
        if (std::abs(predicted - grey[g][k]) > 3) inverting = true;
      }
    }
    out->alpha[i] = alpha;
    out->inverting[i] = inverting;
  }
  return true;
}

// The tool's PNG for the entry alone, in a scratch folder.
// False when it writes none; `listing` gets the entry's listing lines.
bool tool_rgba(const Entry& e, std::uint32_t* w, std::uint32_t* h, Bytes* rgba,
               std::string* name = nullptr, std::string* listing = nullptr) {
  test::ScratchDir dir(true);
  test::write_file("e.ico", test::build_icon({e.dir}));
  test::begin_capture();
  app::process_icon_file("e.ico");
  const std::string out = test::end_capture();
  if (listing != nullptr) {
    const auto at = out.find("  |-- ");
    *listing = at == std::string::npos ? out : out.substr(at);
  }
  for (const auto& n : test::list_dir(".")) {
    if (n == "e.ico") continue;
    if (name != nullptr) *name = n;
    return test::decode_png_rgba(test::read_file(n), w, h, rgba);
  }
  return false;
}

// Empty when the tool's picture equals the drawing; else the first mismatch.
std::string compare(const Entry& e, const Drawn& sys, std::uint32_t w, std::uint32_t h,
                    const Bytes& rgba, int* excluded) {
  if (w != e.width || h != e.height)
    return "size " + std::to_string(w) + "x" + std::to_string(h) + ", drawn " +
           std::to_string(e.width) + "x" + std::to_string(e.height);
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    if (sys.inverting[i]) {
      ++*excluded;
      continue;
    }
    const int a = rgba[4 * i + 3];
    bool bad = std::abs(a - sys.alpha[i]) > 1;
    for (std::size_t c = 0; c < 3 && !bad; ++c) {
      const int ours = (rgba[4 * i + c] * a + 127) / 255;
      bad = std::abs(ours - sys.premultiplied[3 * i + c]) > 2;
    }
    if (bad) {
      std::ostringstream s;
      s << "pixel (" << i % w << "," << i / w << "): ours RGBA " << int{rgba[4 * i]} << ","
        << int{rgba[4 * i + 1]} << "," << int{rgba[4 * i + 2]} << "," << a
        << ", system premultiplied " << sys.premultiplied[3 * i] << ","
        << sys.premultiplied[3 * i + 1] << "," << sys.premultiplied[3 * i + 2] << " alpha "
        << sys.alpha[i];
      return s.str();
    }
  }
  return {};
}

struct Tally {
  int entries = 0, drawn = 0, equal = 0, drawn_low = 0, equal_low = 0, excluded = 0,
      black_squares = 0;
};

// Entries whose header gives a width or height of 0 (0 x 0, and a height of
// 1 that is half a row): the system draws an opaque black square where the
// data holds a picture, which the tool decodes at the directory's size.
bool header_without_size(const std::string& where) {
  static const char* const entries[] = {
      "malformed/imagers-bmp-32bpp-biWidth=biHeight=0.ico entry 0",
      "malformed/imagers-bmp-biHeight=1.ico entry 0",
  };
  for (const char* e : entries)
    if (where == e) return true;
  return false;
}

bool opaque_black(const Drawn& sys) {
  for (std::size_t i = 0; i < sys.alpha.size(); ++i) {
    if (sys.alpha[i] < 254 || sys.premultiplied[3 * i] > 2 || sys.premultiplied[3 * i + 1] > 2 ||
        sys.premultiplied[3 * i + 2] > 2)
      return false;
  }
  return true;
}

void check_folder(const std::string& root, Tally* t) {
  std::vector<fs::path> files;
  for (const auto& f : fs::recursive_directory_iterator(root)) {
    const std::string ext = f.path().extension().string();
    if (ext == ".ico" || ext == ".cur") files.push_back(f.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    const std::string label = fs::relative(f, root).generic_string();
    for (const Entry& e : bitmap_entries(f.string(), label)) {
      ++t->entries;
      Drawn sys;
      if (!system_rgba(e, &sys)) {
        std::printf("not drawn by the system: %s (%ux%u, %u bits, header %u bytes)\n",
                    e.where.c_str(), e.width, e.height, e.depth, le32(e.dir.data, 0));
        continue;
      }
      ++t->drawn;
      if (e.depth < 32) ++t->drawn_low;
      std::uint32_t w = 0, h = 0;
      Bytes rgba;
      ASSERT_TRUE(tool_rgba(e, &w, &h, &rgba)) << e.where;
      const std::string diff = compare(e, sys, w, h, rgba, &t->excluded);
      if (!diff.empty() && header_without_size(e.where)) {
        EXPECT_TRUE(opaque_black(sys)) << e.where << ": the system now draws something";
        ++t->black_squares;
        continue;
      }
      EXPECT_EQ(diff, "") << e.where << " (" << e.depth << " bits)";
      if (diff.empty()) {
        ++t->equal;
        if (e.depth < 32) ++t->equal_low;
      }
    }
  }
}

TEST(SystemDrawing, CorpusEntriesMatch) {
  const std::string root = test::corpus_dir() + "\\ico";
  if (!fs::exists(root)) GTEST_SKIP() << "third-party icon folder not found: " << root;
  Tally t;
  check_folder(root, &t);
  std::printf("corpus: %d of the %d bitmap entries the system draws equal its drawing "
              "(below 32 bits: %d of %d); %d drawn as a black square for a header without a "
              "size; %d entries not drawn; %d screen-inverting pixels left out\n",
              t.equal, t.drawn, t.equal_low, t.drawn_low, t.black_squares, t.entries - t.drawn,
              t.excluded);
  EXPECT_GT(t.drawn, 0);
}

TEST(SystemDrawing, SampleEntriesMatch) {
  Tally t;
  check_folder(test::source_dir() + "\\examples", &t);
  std::printf("examples: %d of the %d bitmap entries the system draws equal its drawing\n",
              t.equal, t.drawn);
  EXPECT_GT(t.drawn, 0);
}

// Icons and cursors made by the library's writer: the system draws every
// entry (32-bit bitmaps and PNG streams alike) as its source pixels, alpha
// within 1 and premultiplied colour within 2.
struct Picture {
  std::uint32_t w = 0, h = 0;
  Bytes rgba;
  ImageData record() { return ImageData{IMAGE_PNG, 0, w, h, rgba.data()}; }
};

Picture picture(const std::string& rel, std::uint32_t side) {
  EXPECT_EQ(image_codecs_init(), 0);
  Picture p;
  ImageData img{}, fitted{};
  const std::string path = test::corpus_dir() + "\\" + rel;
  if (image_load(&img, path.c_str()) != 0) {
    ADD_FAILURE() << "cannot load " << path;
    return p;
  }
  const bool fit = side != 0;
  if (fit) {
    EXPECT_EQ(image_fit_square(&img, side, RESIZE_AREA, &fitted), 0);
  }
  const ImageData& r = fit ? fitted : img;
  p.w = r.width;
  p.h = r.height;
  if (r.pixels != nullptr) p.rgba.assign(r.pixels, r.pixels + std::size_t{p.w} * p.h * 4);
  image_release(&img);
  if (fit) image_release(&fitted);
  return p;
}

TEST(SystemDrawing, MadeIconsDrawAsTheirPictures) {
  std::vector<Picture> pics;
  for (const std::uint32_t side : {256u, 48u, 24u, 16u})
    pics.push_back(picture("jpeg\\baseline\\pillow-flower.jpg", side));
  pics.push_back(picture("pngsuite\\basn6a08.png", 0));   // alpha from 0 to 255
  pics.push_back(picture("pngsuite\\basn6a08.png", 20));
  pics.push_back(picture("bmp\\real\\ljt-vgl_6548_0026a.bmp", 0));  // 128 x 95
  int drawn = 0, png_drawn = 0;
  for (const int kind : {ICON_WRITE_ICON, ICON_WRITE_CURSOR}) {
    for (const int all_png : {0, 1}) {
      std::vector<ImageData> records;
      for (Picture& p : pics) records.push_back(p.record());
      std::vector<IconWriteEntry> entries;
      for (const ImageData& r : records) {
        const int png = all_png != 0 || r.width == 256 ? 1 : 0;
        entries.push_back({&r, png, static_cast<std::uint16_t>(r.width / 2),
                           static_cast<std::uint16_t>(r.height / 3)});
      }
      unsigned char* bytes = nullptr;
      std::size_t size = 0;
      ASSERT_EQ(icon_write(kind, entries.data(), entries.size(), &bytes, &size), 0);
      const Bytes file(bytes, bytes + size);
      std::free(bytes);
      // The directory lists the entries largest first; find each one's picture.
      for (unsigned i = 0; i < le16(file, 4); ++i) {
        const std::size_t d = 6 + 16 * std::size_t{i};
        Entry e;
        e.where = std::string(kind == ICON_WRITE_CURSOR ? "cursor" : "icon") +
                  (all_png != 0 ? " (all PNG)" : "") + " entry " + std::to_string(i);
        e.cursor = kind == ICON_WRITE_CURSOR;
        e.width = file[d] == 0 ? 256 : file[d];
        e.height = file[d + 1] == 0 ? 256 : file[d + 1];
        e.hotspot_x = le16(file, d + 4);
        e.hotspot_y = le16(file, d + 6);
        const std::uint32_t len = le32(file, d + 8), off = le32(file, d + 12);
        e.dir.data.assign(file.begin() + off, file.begin() + off + len);
        const bool png = e.dir.data[0] == 0x89;
        e.depth = png ? 32 : le16(e.dir.data, 14);
        const Picture* src = nullptr;
        for (const Picture& p : pics)
          if (p.w == e.width && p.h == e.height && src == nullptr) src = &p;
        ASSERT_NE(src, nullptr) << e.where;
        Drawn sys;
        if (!system_rgba(e, &sys)) {
          ADD_FAILURE() << "not drawn by the system: " << e.where << " (" << e.width << "x"
                        << e.height << (png ? ", PNG)" : ", bitmap)");
          continue;
        }
        int excluded = 0;
        EXPECT_EQ(compare(e, sys, src->w, src->h, src->rgba, &excluded), "") << e.where;
        EXPECT_EQ(excluded, 0) << e.where << ": pixels drawn by inverting the screen";
        ++drawn;
        if (png) ++png_drawn;
      }
    }
  }
  std::printf("made icons and cursors: %d entries drawn by the system as their pictures "
              "(%d of them PNG)\n", drawn, png_drawn);
}

// Crafted entries: bitmaps of 256 pixels (directory size 0), larger than 256
// on a side, colour masks (bit fields) and compressed (RLE) bitmaps. Each is
// drawn by the system at the size the system itself gives the icon; the
// tool writes that picture, or nothing where the system draws nothing.

// Repeatable noise for pixel and mask bytes.
unsigned char noise(std::uint32_t x, std::uint32_t y, std::uint32_t salt) {
  std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x51ED27u * salt) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<unsigned char>(h >> 24);
}

std::size_t row_bytes(std::int32_t width, int depth) {
  return (static_cast<std::size_t>(width) * static_cast<std::size_t>(depth) + 31) / 32 * 4;
}

// Colour bits of noise, bottom row first.
Bytes noise_bits(std::int32_t w, std::int32_t h, int depth, std::uint32_t salt) {
  const std::size_t stride = row_bytes(w, depth);
  Bytes b(stride * static_cast<std::size_t>(h));
  for (std::size_t r = 0; r < static_cast<std::size_t>(h); ++r)
    for (std::size_t i = 0; i < stride; ++i)
      b[r * stride + i] = noise(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(r), salt);
  return b;
}

// A mask of slanted bands, a third of it set.
Bytes band_mask(std::int32_t w, std::int32_t h) {
  const std::size_t stride = row_bytes(w, 1);
  Bytes b(stride * static_cast<std::size_t>(h), 0);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      if ((x / 5 + y / 7) % 3 == 0)
        b[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x / 8)] |=
            static_cast<unsigned char>(0x80u >> (x % 8));
  return b;
}

std::vector<std::array<unsigned char, 4>> noise_palette(std::size_t n) {
  std::vector<std::array<unsigned char, 4>> p(n);
  for (std::size_t i = 0; i < n; ++i)
    p[i] = {noise(static_cast<std::uint32_t>(i), 1, 99), noise(static_cast<std::uint32_t>(i), 2, 99),
            noise(static_cast<std::uint32_t>(i), 3, 99), 0};
  return p;
}

// A bitmap of noise at the depth, with a full palette at 8 bits and below
// and a banded mask. Pixels under a set mask bit are 0 (palette entry 0 is
// black): transparent, where a colour there would invert the screen.
test::DibSpec noise_dib(std::int32_t w, std::int32_t h, int depth, std::uint32_t salt) {
  test::DibSpec d;
  d.width = w;
  d.height = h;
  d.depth = depth;
  if (depth <= 8) {
    d.palette = noise_palette(std::size_t{1} << depth);
    d.palette[0] = {0, 0, 0, 0};
  }
  d.bits = noise_bits(w, h, depth, salt);
  d.mask = band_mask(w, h);
  const std::size_t stride = row_bytes(w, depth), mask_stride = row_bytes(w, 1);
  const auto bits = static_cast<std::size_t>(depth);
  for (std::size_t r = 0; r < static_cast<std::size_t>(h); ++r) {
    for (std::size_t x = 0; x < static_cast<std::size_t>(w); ++x) {
      if (((d.mask[r * mask_stride + x / 8] >> (7 - x % 8)) & 1) == 0) continue;
      unsigned char* row = &d.bits[r * stride];
      if (bits >= 8) {
        std::fill(row + x * bits / 8, row + (x + 1) * bits / 8, 0);
      } else {
        const std::size_t bit = x * bits;  // from the top of the row's first byte
        const unsigned keep = ~(((1u << bits) - 1) << (8 - bits - bit % 8)) & 0xFFu;
        row[bit / 8] = static_cast<unsigned char>(row[bit / 8] & keep);
      }
    }
  }
  return d;
}

// 32-bit pixels with every alpha byte 0: the mask decides.
test::DibSpec without_alpha(test::DibSpec d) {
  for (std::size_t i = 3; i < d.bits.size(); i += 4) d.bits[i] = 0;
  return d;
}

test::DibSpec with_masks(test::DibSpec d, std::uint32_t compression, std::uint32_t header,
                         std::vector<std::uint32_t> masks) {
  d.compression = compression;
  d.header = header;
  d.masks = std::move(masks);
  return d;
}

// RLE8 / RLE4 data for a w x h picture: runs and literal groups, rows ended,
// the bitmap ended.
Bytes rle_bits(std::int32_t w, std::int32_t h, int depth) {
  Bytes b;
  for (std::int32_t y = 0; y < h; ++y) {
    std::int32_t x = 0;
    while (x < w) {
      const std::int32_t left = w - x;
      if ((x / 4 + y) % 2 == 0) {  // an encoded run of up to 5 pixels
        const std::int32_t n = std::min(left, 5);
        b.push_back(static_cast<unsigned char>(n));
        b.push_back(depth == 8 ? static_cast<unsigned char>(x + 3 * y)
                               : static_cast<unsigned char>(((x + y) % 16) << 4 | (y % 16)));
        x += n;
      } else if (left >= 3) {  // a literal group of 3 or 4 pixels, padded to 2 bytes
        const std::int32_t n = std::min(left, 4);
        b.push_back(0);
        b.push_back(static_cast<unsigned char>(n));
        const std::size_t bytes = depth == 8 ? static_cast<std::size_t>(n)
                                             : static_cast<std::size_t>(n + 1) / 2;
        for (std::size_t i = 0; i < bytes; ++i)
          b.push_back(noise(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(i),
                            static_cast<std::uint32_t>(y), 7));
        if (bytes % 2 != 0) b.push_back(0);
        x += n;
      } else {
        b.push_back(static_cast<unsigned char>(left));
        b.push_back(0x21);
        x += left;
      }
    }
    b.push_back(0);
    b.push_back(y + 1 == h ? 1 : 0);
  }
  return b;
}

test::DibSpec rle_dib(std::int32_t w, std::int32_t h, int depth) {
  test::DibSpec d;
  d.width = w;
  d.height = h;
  d.depth = depth;
  d.compression = depth == 8 ? 1 : 2;
  d.palette = noise_palette(std::size_t{1} << depth);
  d.bits = rle_bits(w, h, depth);
  d.image_size = static_cast<std::uint32_t>(d.bits.size());
  d.mask = band_mask(w, h);
  return d;
}

// How the picture of a crafted entry is known.
enum class Oracle {
  // The system draws the entry: the tool's picture equals its drawing.
  kDrawn,
  // The system makes no icon of the entry (compressed bitmaps, alpha bit
  // fields): the tool writes no file.
  kRefused,
  // Bit fields, where wine does not draw what Windows does: it builds the
  // AND mask with the colour bitmap's header, which cannot describe a 1-bit
  // mask, so every pixel comes out opaque; it draws 32-bit pixels whose
  // masks are not the plain layout fully transparent; it makes no icon of a
  // 108- or 124-byte header at all. The oracle is the system's drawing of a
  // plain 32-bit bitmap rebuilt from the colours the system gives the masks
  // (a copy of the entry with a 40-byte header, its alpha bytes and its mask
  // cleared), the entry's alpha bytes and its AND mask.
  kRebuilt,
  // Bit fields at 8 or 24 bits, which have no masks: the system draws an
  // opaque black square; the tool reads the pixels plain after the 12 mask
  // bytes, as the system draws the same bitmap stored plain.
  kAsPlain,
};

Entry crafted_entry(const std::string& what, std::uint8_t dir_w, std::uint8_t dir_h,
                    const test::DibSpec& dib) {
  Entry e;
  e.where = what;
  e.dir.width = dir_w;
  e.dir.height = dir_h;
  e.dir.bit_count = static_cast<std::uint16_t>(dib.depth);
  e.dir.data = test::build_dib(dib);
  e.depth = static_cast<unsigned>(dib.depth);
  return e;
}

// The entry drawn by the system at the size it gives the icon. False when
// it makes no icon of it.
bool draw_natural(Entry& e, Drawn* sys) {
  unsigned w = 0, h = 0;
  if (!system_size(e, &w, &h)) return false;
  e.width = w;
  e.height = h;
  return system_rgba(e, sys);
}

// What the system's drawing of an entry shows, for the table.
std::string describe(bool drawn, const Drawn& sys) {
  if (!drawn) return "no icon";
  bool opaque = true, clear = true, black = true;
  for (std::size_t i = 0; i < sys.alpha.size(); ++i) {
    opaque = opaque && sys.alpha[i] >= 254;
    clear = clear && sys.alpha[i] <= 1;
    for (std::size_t c = 0; c < 3; ++c) black = black && sys.premultiplied[3 * i + c] <= 2;
  }
  if (opaque && black) return "opaque black";
  if (clear) return "fully transparent";
  return opaque ? "all opaque" : "drawn";
}

// The picture the crafted entry stands for, drawn by the system, per its
// oracle. False (with a message) when the oracle cannot be had.
bool expected_drawing(const test::DibSpec& dib, Oracle oracle, Entry& e, Drawn* out,
                      std::string* why) {
  if (oracle == Oracle::kDrawn) return draw_natural(e, out);
  if (oracle == Oracle::kAsPlain) {
    test::DibSpec plain = dib;
    plain.compression = 0;
    plain.masks.clear();
    Entry p = crafted_entry(e.where + " (plain)", e.dir.width, e.dir.height, plain);
    if (!draw_natural(p, out)) return false;
    e.width = p.width;
    e.height = p.height;
    return true;
  }
  // kRebuilt: the system's colours first.
  test::DibSpec colours = dib;
  colours.header = 40;
  colours.masks.resize(3);
  if (colours.depth == 32)
    for (std::size_t i = 3; i < colours.bits.size(); i += 4) colours.bits[i] = 0;
  std::fill(colours.mask.begin(), colours.mask.end(), 0);
  Entry c = crafted_entry(e.where + " (colours)", e.dir.width, e.dir.height, colours);
  Drawn sys;
  if (!draw_natural(c, &sys)) {
    *why = "the system draws no colours for the masks";
    return false;
  }
  for (const int a : sys.alpha) {
    if (a < 254) {
      *why = "the system's colours for the masks are not opaque";
      return false;
    }
  }
  const std::size_t w = c.width, h = c.height;
  test::DibSpec rebuilt;
  rebuilt.width = static_cast<std::int32_t>(w);
  rebuilt.height = static_cast<std::int32_t>(h);
  rebuilt.depth = 32;
  rebuilt.bits.resize(4 * w * h);
  rebuilt.mask = dib.mask;
  for (std::size_t r = 0; r < h; ++r) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t top = (h - 1 - r) * w + x;  // the drawing's rows are top first
      unsigned char* px = &rebuilt.bits[4 * (r * w + x)];
      px[0] = static_cast<unsigned char>(sys.premultiplied[3 * top + 2]);
      px[1] = static_cast<unsigned char>(sys.premultiplied[3 * top + 1]);
      px[2] = static_cast<unsigned char>(sys.premultiplied[3 * top]);
      px[3] = dib.depth == 32 ? dib.bits[4 * (r * w + x) + 3] : 0;
    }
  }
  Entry r = crafted_entry(e.where + " (rebuilt)", e.dir.width, e.dir.height, rebuilt);
  if (!draw_natural(r, out)) {
    *why = "the system does not draw the rebuilt bitmap";
    return false;
  }
  e.width = r.width;
  e.height = r.height;
  return true;
}

TEST(SystemDrawing, CraftedEntries) {
  const std::uint32_t BF = 3;
  const std::vector<std::uint32_t> m565 = {0xF800, 0x07E0, 0x001F};
  const std::vector<std::uint32_t> m555 = {0x7C00, 0x03E0, 0x001F};
  const std::vector<std::uint32_t> rgb_bytes = {0x000000FF, 0x0000FF00, 0x00FF0000};
  const std::vector<std::uint32_t> rgba_bytes = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
  const std::vector<std::uint32_t> plain32 = {0x00FF0000, 0x0000FF00, 0x000000FF};
  using O = Oracle;
  const struct Case {
    const char* what;
    std::uint8_t dir_w, dir_h;
    test::DibSpec dib;
    Oracle oracle;
  } cases[] = {
      {"256 x 256, 1 bit, directory 0", 0, 0, noise_dib(256, 256, 1, 1), O::kDrawn},
      {"256 x 256, 4 bit, directory 0", 0, 0, noise_dib(256, 256, 4, 2), O::kDrawn},
      {"256 x 256, 8 bit, directory 0", 0, 0, noise_dib(256, 256, 8, 3), O::kDrawn},
      {"256 x 256, 16 bit, directory 0", 0, 0, noise_dib(256, 256, 16, 4), O::kDrawn},
      {"256 x 256, 24 bit, directory 0", 0, 0, noise_dib(256, 256, 24, 5), O::kDrawn},
      {"256 x 256, 32 bit alpha, directory 0", 0, 0, noise_dib(256, 256, 32, 6), O::kDrawn},
      {"256 x 256, 32 bit no alpha, directory 0", 0, 0,
       without_alpha(noise_dib(256, 256, 32, 7)), O::kDrawn},
      {"256 x 256, 32 bit, directory 0 x 255", 0, 255, noise_dib(256, 256, 32, 8), O::kDrawn},
      {"194 x 313, 4 bit, directory 0", 0, 0, noise_dib(194, 313, 4, 9), O::kDrawn},
      {"194 x 313, 8 bit, directory's low bytes", 194, 313 & 0xFF, noise_dib(194, 313, 8, 10),
       O::kDrawn},
      {"300 x 260, 32 bit, directory 0", 0, 0, noise_dib(300, 260, 32, 11), O::kDrawn},
      {"257 x 40, 24 bit, directory 1 x 40", 1, 40, noise_dib(257, 40, 24, 12), O::kDrawn},
      {"16 bit 5-6-5, masks after a 40-byte header", 16, 16,
       with_masks(noise_dib(16, 16, 16, 13), BF, 40, m565), O::kRebuilt},
      {"16 bit 5-5-5, masks after a 40-byte header", 16, 16,
       with_masks(noise_dib(16, 16, 16, 14), BF, 40, m555), O::kRebuilt},
      {"16 bit 4-4-4", 16, 16, with_masks(noise_dib(16, 16, 16, 15), BF, 40, {0x0F00, 0x00F0, 0x000F}),
       O::kRebuilt},
      {"16 bit 3-3-2 with a gap", 16, 16,
       with_masks(noise_dib(16, 16, 16, 16), BF, 40, {0xE000, 0x0700, 0x0003}), O::kRebuilt},
      {"16 bit 1-bit fields", 16, 16,
       with_masks(noise_dib(16, 16, 16, 17), BF, 40, {0x8000, 0x0100, 0x0001}), O::kRebuilt},
      {"16 bit masks in two runs", 16, 16,
       with_masks(noise_dib(16, 16, 16, 18), BF, 40, {0xF00F, 0x0F00, 0x00F0}), O::kRebuilt},
      {"16 bit zero masks", 16, 16, with_masks(noise_dib(16, 16, 16, 19), BF, 40, {0, 0, 0}),
       O::kRebuilt},
      {"16 bit 5-6-5 in a 108-byte header", 16, 16,
       with_masks(noise_dib(16, 16, 16, 20), BF, 108, m565), O::kRebuilt},
      {"16 bit 5-5-5 in a 124-byte header", 16, 16,
       with_masks(noise_dib(16, 16, 16, 21), BF, 124, m555), O::kRebuilt},
      {"16 bit 5-6-5, 256 x 256, directory 0", 0, 0,
       with_masks(noise_dib(256, 256, 16, 22), BF, 40, m565), O::kRebuilt},
      {"32 bit plain masks, alpha", 16, 16, with_masks(noise_dib(16, 16, 32, 23), BF, 40, plain32),
       O::kDrawn},
      {"32 bit plain masks, no alpha", 16, 16,
       with_masks(without_alpha(noise_dib(16, 16, 32, 24)), BF, 40, plain32), O::kRebuilt},
      {"32 bit R, G, B bytes, alpha", 16, 16,
       with_masks(noise_dib(16, 16, 32, 25), BF, 40, rgb_bytes), O::kRebuilt},
      {"32 bit R, G, B bytes, no alpha", 16, 16,
       with_masks(without_alpha(noise_dib(16, 16, 32, 26)), BF, 40, rgb_bytes), O::kRebuilt},
      {"32 bit 10-10-4 fields, alpha", 16, 16,
       with_masks(noise_dib(16, 16, 32, 27), BF, 40, {0x00FFC000, 0x00003FF0, 0x0000000F}),
       O::kRebuilt},
      {"32 bit R, G, B, A in a 124-byte header", 16, 16,
       with_masks(noise_dib(16, 16, 32, 28), BF, 124, rgba_bytes), O::kRebuilt},
      {"32 bit R, G, B, A in a 108-byte header, no alpha", 16, 16,
       with_masks(without_alpha(noise_dib(16, 16, 32, 29)), BF, 108, rgba_bytes), O::kRebuilt},
      {"24 bit with bit fields", 16, 16, with_masks(noise_dib(16, 16, 24, 30), BF, 40, plain32),
       O::kAsPlain},
      {"8 bit with bit fields", 16, 16, with_masks(noise_dib(16, 16, 8, 31), BF, 40, plain32),
       O::kAsPlain},
      {"32 bit alpha bit fields (compression 6)", 16, 16,
       with_masks(noise_dib(16, 16, 32, 32), 6, 40, rgba_bytes), O::kRefused},
      {"8 bit RLE", 16, 16, rle_dib(16, 16, 8), O::kRefused},
      {"4 bit RLE", 16, 16, rle_dib(16, 16, 4), O::kRefused},
      {"8 bit RLE, directory 0", 0, 0, rle_dib(16, 16, 8), O::kRefused},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // The 12-byte header: 16-bit sizes and 3-byte palette entries.
  for (const int depth : {1, 8, 24}) {
    const test::DibSpec d = noise_dib(16, 16, depth, static_cast<std::uint32_t>(40 + depth));
    Bytes core = {12, 0, 0, 0, 16, 0, 32, 0, 1, 0, static_cast<unsigned char>(depth), 0};
    for (const auto& q : d.palette) core.insert(core.end(), q.begin(), q.begin() + 3);
    core.insert(core.end(), d.bits.begin(), d.bits.end());
    core.insert(core.end(), d.mask.begin(), d.mask.end());
    test::DibSpec raw;  // laid out by hand: the bits are the whole entry
    raw.depth = depth;
    raw.header = 0;
    raw.bits = core;
    all.push_back({depth == 1 ? "1 bit, 12-byte header" : depth == 8 ? "8 bit, 12-byte header"
                                                                      : "24 bit, 12-byte header",
                   16, 16, raw, O::kDrawn});
  }
  int equal = 0;
  for (const Case& c : all) {
    Entry e = crafted_entry(c.what, c.dir_w, c.dir_h, c.dib);
    if (c.dib.header == 0) e.dir.data = c.dib.bits;
    Drawn itself;
    Entry alone = e;
    const std::string system = describe(draw_natural(alone, &itself), itself);
    std::uint32_t w = 0, h = 0;
    Bytes rgba;
    std::string name, listing;
    const bool written = tool_rgba(e, &w, &h, &rgba, &name, &listing);
    std::string result;
    if (c.oracle == Oracle::kRefused) {
      EXPECT_EQ(system, "no icon") << c.what;
      EXPECT_FALSE(written) << c.what << ": " << name;
      result = written ? "written" : "nothing written, as the system draws nothing";
    } else {
      Drawn expected;
      std::string why = "the system does not draw it";
      if (!expected_drawing(c.dib, c.oracle, e, &expected, &why)) {
        ADD_FAILURE() << c.what << ": " << why;
        continue;
      }
      EXPECT_TRUE(written) << c.what << "\n" << listing;
      int excluded = 0;
      result = written ? compare(e, expected, w, h, rgba, &excluded) : "no file";
      EXPECT_EQ(result, "") << c.what;
      EXPECT_EQ(excluded, 0) << c.what << ": pixels drawn by inverting the screen";
      if (result.empty()) ++equal;
      if (result.empty()) result = "equal";
      if (excluded > 0) result += ", " + std::to_string(excluded) + " inverting pixels left out";
    }
    std::printf("%-52s | system: %-17s | tool: %s | %s\n", c.what, system.c_str(),
                written ? name.c_str() : "-", result.c_str());
  }
  std::printf("crafted entries: %d pictures equal the system's drawing\n", equal);
}


// The icon groups of the system's own programs and libraries, read through
// the system's resource functions: every bitmap entry on the new ground
// (a directory side of 0, or a header side beyond 256) equals the system's
// drawing. wine's winecfg.exe holds two such entries (194 x 313).
struct GroupScan {
  std::string file;
  std::vector<Entry> entries;
};

BOOL CALLBACK scan_group(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
  auto* scan = reinterpret_cast<GroupScan*>(param);
  HRSRC group = FindResourceW(module, name, type);
  const auto* dir = group != nullptr
                        ? static_cast<const unsigned char*>(LockResource(LoadResource(module, group)))
                        : nullptr;
  const DWORD dir_size = group != nullptr ? SizeofResource(module, group) : 0;
  if (dir == nullptr || dir_size < 6) return TRUE;
  const Bytes g(dir, dir + dir_size);
  const std::string group_name =
      IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<std::uintptr_t>(name)) : "(named)";
  for (unsigned i = 0; i < le16(g, 4) && 6 + 14 * std::size_t{i} + 14 <= g.size(); ++i) {
    const std::size_t d = 6 + 14 * std::size_t{i};
    HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(le16(g, d + 12)), MAKEINTRESOURCEW(3));
    if (image == nullptr) continue;
    const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module, image)));
    const DWORD size = SizeofResource(module, image);
    if (bytes == nullptr || size < 40 || (bytes[0] == 0x89 && bytes[1] == 'P')) continue;
    Entry e;
    e.dir.data.assign(bytes, bytes + size);
    const auto bw = static_cast<std::int32_t>(le32(e.dir.data, 4));
    const auto bh = static_cast<std::int32_t>(le32(e.dir.data, 8)) / 2;
    if (g[d] != 0 && g[d + 1] != 0 && bw <= 256 && bh <= 256) continue;
    e.where = scan->file + " group " + group_name + " entry " + std::to_string(i);
    e.dir.width = g[d];
    e.dir.height = g[d + 1];
    e.dir.color_count = g[d + 2];
    e.dir.bit_count = static_cast<std::uint16_t>(le16(g, d + 6));
    e.depth = le16(e.dir.data, 14);
    scan->entries.push_back(std::move(e));
  }
  return TRUE;
}

TEST(SystemDrawing, SystemProgramEntries) {
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::vector<fs::path> files;
  for (const auto& f : fs::directory_iterator(fs::path(system))) {
    const std::wstring ext = f.path().extension().wstring();
    if (ext == L".exe" || ext == L".dll") files.push_back(f.path());
  }
  std::sort(files.begin(), files.end());
  GroupScan scan;
  for (const fs::path& f : files) {
    HMODULE module = LoadLibraryExW(f.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) continue;
    scan.file = f.filename().string();
    EnumResourceNamesW(module, MAKEINTRESOURCEW(14), scan_group, reinterpret_cast<LONG_PTR>(&scan));
    FreeLibrary(module);
  }
  int equal = 0;
  for (Entry& e : scan.entries) {
    Drawn sys;
    ASSERT_TRUE(draw_natural(e, &sys)) << "not drawn by the system: " << e.where;
    std::uint32_t w = 0, h = 0;
    Bytes rgba;
    std::string name;
    ASSERT_TRUE(tool_rgba(e, &w, &h, &rgba, &name)) << e.where;
    int excluded = 0;
    const std::string diff = compare(e, sys, w, h, rgba, &excluded);
    EXPECT_EQ(diff, "") << e.where;
    if (diff.empty()) ++equal;
    std::printf("%s: %ux%u, %u bits, drawn by the system; the tool's %s %s\n", e.where.c_str(),
                e.width, e.height, e.depth, name.c_str(), diff.empty() ? "equals it" : "differs");
  }
  std::printf("system programs: %zu files read, %d of %zu entries of 256 or more equal the "
              "system's drawing\n", files.size(), equal, scan.entries.size());
  if (fs::exists(fs::path(system) / "winecfg.exe")) {
    EXPECT_GE(scan.entries.size(), 2u) << "winecfg.exe's 194 x 313 bitmaps not found";
  }
}

}  // namespace
}  // namespace tavrik
