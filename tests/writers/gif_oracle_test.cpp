// Animations written by the GIF writer, read back by two independent
// decoders, Pillow and giflib's giftext: frame count, size, delays, looping,
// colour indices, and the composed frames pixel for pixel against the colours
// the writer chose (the quantised frame it keeps after every frame).
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "tavrik/writers/gif_write.hpp"

namespace tavrik {
namespace {

using Bytes = std::vector<unsigned char>;
using test::ScratchDir;

// The channel formulas in content() fit a byte at this size: red peaks at 23 * 10 + 15 = 245,
// green at 225 and alpha at 253. A larger frame would make them wrap and break up the gradients.
constexpr int kW = 24, kH = 16;

// What was asked of the writer for one file, kept so that either decoder's report can be checked
// against it. In quantised, each pixel is three colour bytes followed by its palette index, where
// 0 means the previous frame shows through.
struct Written {
  std::string path;
  int depth;
  bool dither;
  int open_delay;
  std::vector<int> delays;
  std::vector<Bytes> quantised;  // the writer's frame after each gif_add_frame
};

// Photo-like content: smooth gradients, a moving bright square, noise.
Bytes content(int step, unsigned seed) {
  Bytes f(kW * kH * 4);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      unsigned char* p = &f[static_cast<std::size_t>((y * kW + x) * 4)];
      // The product wraps in 32 bits and its top four bits give noise of 0 to 15. The seed is
      // added after the multiplication, so seeds 1, 2 and 3 change the result only where the sum
      // carries into those bits; the background stays nearly still between frames.
      const unsigned noise = (static_cast<unsigned>(x * 73 + y * 151) * 2654435761u + seed) >> 28;
      p[0] = static_cast<unsigned char>(x * 10 + static_cast<int>(noise));
      p[1] = static_cast<unsigned char>(y * 15);
      p[2] = static_cast<unsigned char>(128 + (x - y) * 3);
      p[3] = static_cast<unsigned char>(x * 11);  // alpha: ignored
      // The 6 x 6 square starts at (3, 2) in step 0, (7, 3) in step 1 and (11, 4) in step 2, so
      // successive positions overlap.
      const int sx = 3 + step * 4, sy = 2 + step;
      if (x >= sx && x < sx + 6 && y >= sy && y < sy + 6) {
        p[0] = 250;
        p[1] = 240;
        p[2] = static_cast<unsigned char>(20 * step);
      }
    }
  }
  return f;
}

// Writes 16 files, a plain and a dithered one for each depth from 1 to 8. The checks here are
// EXPECTs because gtest's fatal ASSERT macros need a function returning void.
std::vector<Written> write_animations(const ScratchDir& dir) {
  std::vector<Written> all;
  for (int depth = 1; depth <= 8; ++depth) {
    for (bool dither : {false, true}) {
      Written w;
      w.path = dir.file("d" + std::to_string(depth) + (dither ? "dither" : "plain") + ".gif");
      w.depth = depth;
      w.dither = dither;
      // Even depths open with a delay and odd ones with 0, so files with and without the looping
      // block both occur.
      w.open_delay = depth % 2 == 0 ? 8 : 0;
      GifAnimation anim;
      EXPECT_EQ(gif_open(&anim, w.path.c_str(), kW, kH, w.open_delay, depth, dither), 1);
      // Frame 2 repeats frame 1.
      const Bytes frames[] = {content(0, 1), content(1, 2), content(1, 2), content(2, 3)};
      // The delays run 3, 4, 5, 6, all different, so a delay attached to the wrong frame shows up.
      int delay = 3;
      for (const Bytes& f : frames) {
        EXPECT_EQ(gif_add_frame(&anim, f.data(), kW, kH, delay, depth, dither), 1);
        w.delays.push_back(delay++);
        // Copied after each call, because anim.previous holds only the latest frame; the 1536
        // bytes include the indices.
        w.quantised.emplace_back(anim.previous, anim.previous + f.size());
      }
      EXPECT_EQ(gif_close(&anim), 1);
      all.push_back(std::move(w));
    }
  }
  return all;
}

std::string describe(const Written& w) {
  return "depth " + std::to_string(w.depth) + (w.dither ? " dithered" : " plain");
}

// Drops the index byte of each pixel, leaving the packed RGB layout that both decoders' frames are
// compared in.
Bytes rgb_of(const Bytes& quantised) {
  Bytes rgb;
  for (std::size_t i = 0; i < quantised.size(); i += 4) rgb.insert(rgb.end(), &quantised[i], &quantised[i] + 3);
  return rgb;
}

// Two digits make one byte: "0aff" gives 10 and 255. A single digit left at the end is ignored.
Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(GifOracle, PillowReadsEveryAnimation) {
  const std::string py = test::pillow_python();
  if (py.empty()) GTEST_SKIP() << "Pillow is not installed (scripts/bootstrap.sh installs python3-pil)";
  ScratchDir dir;
  const std::vector<Written> all = write_animations(dir);
  const std::string script = dir.file("read.py");
  // Prints one "file" line per path, then one "frame" line per frame, with fields split by blanks
  // for the stream parsing below. A missing loop or duration prints as -1, and converting to RGB
  // gives the composed frame.
  const std::string code =
      "import sys\n"
      "from PIL import Image\n"
      "for path in sys.argv[1:]:\n"
      "    im = Image.open(path)\n"
      "    print('file', im.n_frames, im.size[0], im.size[1], im.info.get('loop', -1))\n"
      "    for i in range(im.n_frames):\n"
      "        im.seek(i)\n"
      "        print('frame', im.info.get('duration', -1), im.convert('RGB').tobytes().hex())\n";
  test::write_file(script, Bytes(code.begin(), code.end()));
  std::string cmd = test::quote(py) + " " + test::quote(script);
  // One Python run reads all the files; its output follows the argument order, which lets the loop
  // below pair it with the entries of all.
  for (const Written& w : all) cmd += " " + test::quote(w.path);
  std::string out;
  ASSERT_EQ(test::run(cmd, &out), 0) << out;

  std::istringstream in(out);
  for (const Written& w : all) {
    std::string tag;
    int frames = 0, width = 0, height = 0, loop = 0;
    ASSERT_TRUE(in >> tag >> frames >> width >> height >> loop) << describe(w);
    ASSERT_EQ(tag, "file");
    EXPECT_EQ(frames, static_cast<int>(w.quantised.size())) << describe(w);
    EXPECT_EQ(width, kW);
    EXPECT_EQ(height, kH);
    EXPECT_EQ(loop, w.open_delay != 0 ? 0 : -1) << describe(w) << ": loop forever, or no looping block";
    // Runs over the count Pillow reported, not the expected one, so that surplus frames are still
    // consumed and the next "file" line is found in its place.
    for (std::size_t i = 0; i < static_cast<std::size_t>(frames); ++i) {
      int duration = 0;
      std::string hex;
      ASSERT_TRUE(in >> tag >> duration >> hex);
      ASSERT_EQ(tag, "frame");
      if (i >= w.quantised.size()) continue;
      // Pillow reports milliseconds while GIF delays are hundredths of a second: 3 becomes 30.
      EXPECT_EQ(duration, w.delays[i] * 10) << describe(w) << " frame " << i;
      EXPECT_EQ(from_hex(hex), rgb_of(w.quantised[i])) << describe(w) << " frame " << i;
    }
  }
}

// The -1 defaults cannot match an expected delay or index, so a frame without a graphics control
// block fails the checks.
struct GiflibFrame {
  int delay = -1;
  bool transparent = false;
  int transparent_index = -1;
  int width = 0, height = 0;
  std::vector<Bytes> map;  // colour map entries
};

struct GiflibView {
  bool looping = false;
  std::vector<GiflibFrame> frames;
};

// giftext -c: extension blocks, image descriptors and colour maps as text.
GiflibView parse_giftext(const std::string& text) {
  GiflibView v;
  // The graphics control block comes before the image it applies to, so its values collect here
  // until an "Image #" line moves them into a new frame. The reset then keeps them from leaking
  // into the following one.
  GiflibFrame pending;
  bool in_image = false;
  const std::regex entry(R"((\d+): ([0-9a-fA-F]{2})h ([0-9a-fA-F]{2})h ([0-9a-fA-F]{2})h)");
  const std::regex size(R"(Width = (\d+), Height = (\d+))");
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (line.find("application block") != std::string::npos) v.looping = true;
    if (line.find("graphics control") != std::string::npos) in_image = false;
    if (line.find("DelayTime:") != std::string::npos) pending.delay = std::stoi(line.substr(line.find(':') + 1));
    if (line.find("Transparency on: yes") != std::string::npos) pending.transparent = true;
    if (line.find("Transparent Index:") != std::string::npos)
      pending.transparent_index = std::stoi(line.substr(line.find(':') + 1));
    if (line.find("Image #") != std::string::npos) {
      v.frames.push_back(pending);
      pending = GiflibFrame{};
      in_image = true;
    }
    // The in_image condition skips sizes printed before the first image, when v.frames is still
    // empty and back() would be undefined.
    if (in_image && std::regex_search(line, m, size)) {
      v.frames.back().width = std::stoi(m[1]);
      v.frames.back().height = std::stoi(m[2]);
    }
    if (!in_image) continue;
    // A line may hold several map entries. They are appended in printed order and the printed
    // number e[1] is not used, so an entry's position in map serves as its colour index.
    for (auto it = std::sregex_iterator(line.begin(), line.end(), entry); it != std::sregex_iterator(); ++it) {
      const auto& e = *it;
      v.frames.back().map.push_back({static_cast<unsigned char>(std::stoi(e[2], nullptr, 16)),
                                     static_cast<unsigned char>(std::stoi(e[3], nullptr, 16)),
                                     static_cast<unsigned char>(std::stoi(e[4], nullptr, 16))});
    }
  }
  return v;
}

TEST(GifOracle, GiflibReadsEveryAnimation) {
  if (!test::have_program("giftext")) GTEST_SKIP() << "giftext is not installed (scripts/bootstrap.sh installs giflib-tools)";
  ScratchDir dir;
  for (const Written& w : write_animations(dir)) {
    std::string text, raw;
    ASSERT_EQ(test::run("giftext -c " + test::quote(w.path), &text), 0) << text;
    ASSERT_EQ(test::run("giftext -r " + test::quote(w.path), &raw, false), 0);
    const GiflibView v = parse_giftext(text);
    EXPECT_NE(text.find("GIF file terminated normally"), std::string::npos) << describe(w) << "\n" << text;
    EXPECT_EQ(v.looping, w.open_delay != 0) << describe(w);
    ASSERT_EQ(v.frames.size(), w.quantised.size()) << describe(w);
    const std::size_t pixels = kW * kH;
    // 24 * 16 pixels over 4 frames make 1536 bytes. The size must be settled first, as raw is
    // indexed directly below.
    ASSERT_EQ(raw.size(), pixels * w.quantised.size()) << describe(w) << ": giftext -r gives one index per pixel";

    // Lives outside the frame loop because each frame draws over the one before it.
    Bytes canvas(pixels * 3, 0);
    for (std::size_t i = 0; i < v.frames.size(); ++i) {
      const GiflibFrame& f = v.frames[i];
      EXPECT_EQ(f.delay, w.delays[i]) << describe(w) << " frame " << i;
      EXPECT_TRUE(f.transparent);
      EXPECT_EQ(f.transparent_index, 0);
      EXPECT_EQ(f.width, kW);
      EXPECT_EQ(f.height, kH);
      // The map has 2^depth entries, including the transparent one at index 0: depth 3 gives 8.
      ASSERT_EQ(f.map.size(), std::size_t{1} << w.depth) << describe(w) << " frame " << i;
      for (std::size_t p = 0; p < pixels; ++p) {
        const auto index = static_cast<unsigned char>(raw[i * pixels + p]);
        // Frames lie back to back in raw, so pixel p of frame 2 is at 768 + p.
        ASSERT_EQ(index, w.quantised[i][4 * p + 3]) << describe(w) << " frame " << i << " pixel " << p;
        if (index == 0) continue;  // the previous frame shows through
        ASSERT_LT(index, f.map.size());
        std::copy(f.map[index].begin(), f.map[index].end(), &canvas[3 * p]);
      }
      // Also covers the pixels skipped as index 0: the colour left from earlier frames must equal
      // the one the writer kept for them.
      EXPECT_EQ(canvas, rgb_of(w.quantised[i])) << describe(w) << " frame " << i;
    }
  }
}

}  // namespace
}  // namespace tavrik
