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
    if (file[d] == 0 || file[d + 1] == 0 || size < 40 || offset > file.size() ||
        size > file.size() - offset)
      continue;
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
    const auto bw = static_cast<std::int32_t>(le32(data, 4));
    const auto bh = static_cast<std::int32_t>(le32(data, 8)) / 2;
    if (bw >= 1 && bw <= 256 && bh >= 1 && bh <= 256) {
      e.width = static_cast<unsigned>(bw);
      e.height = static_cast<unsigned>(bh);
    } else {
      e.width = e.dir.width;
      e.height = e.dir.height;
    }
    e.depth = le16(data, 14);
    e.dir.data = std::move(data);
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
bool tool_rgba(const Entry& e, std::uint32_t* w, std::uint32_t* h, Bytes* rgba) {
  test::ScratchDir dir(true);
  test::write_file("e.ico", test::build_icon({e.dir}));
  test::begin_capture();
  app::process_icon_file("e.ico");
  test::end_capture();
  for (const auto& n : test::list_dir(".")) {
    if (n != "e.ico") return test::decode_png_rgba(test::read_file(n), w, h, rgba);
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

}  // namespace
}  // namespace tavrik
