// Conformance against libjpeg-turbo on real files: the third-party corpus and
// a generated set (cjpeg with every sampling, restart intervals, grey, odd
// sizes, qualities 10 to 100).
//
// Three checks per decodable file:
// - djpeg -dct int: the same size and colour kind, and per channel a mean
//   absolute difference of at most 1.0 with a PSNR of at least 40 dB. The two
//   decoders differ in IDCT rounding, colour factors and above all the chroma
//   filters (ours interpolates with 4 taps, djpeg with 2 or by replication),
//   so a few strongly coloured or 4:1:1 pictures are held to 2.0 instead;
//   each such case says why.
// - libjpeg-turbo's own component planes (tjDecompressToYUVPlanes, before any
//   doubling or colour conversion): every sample within 1 of ours, which pins
//   the entropy decoding and dequantisation exactly and the IDCT to rounding.
// - every form of our decoder gives the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include "decode_helpers.hpp"
#include "test_support.hpp"

#if defined(TAVRIK_HAVE_TURBOJPEG)
#include <turbojpeg.h>
#endif

namespace tavrik::test {
namespace {

struct Pnm {
  int width = 0;
  int height = 0;
  int channels = 0;
  Bytes pixels;
};

// P5 or P6, maxval 255, as djpeg writes them.
bool parse_pnm(const Bytes& b, Pnm* out) {
  std::size_t i = 0;
  auto skip = [&] {
    while (i < b.size() && (std::isspace(b[i]) || b[i] == '#')) {
      if (b[i] == '#') {
        while (i < b.size() && b[i] != '\n') ++i;
      } else {
        ++i;
      }
    }
  };
  auto number = [&] {
    skip();
    int v = 0;
    while (i < b.size() && std::isdigit(b[i])) v = v * 10 + (b[i++] - '0');
    return v;
  };
  if (b.size() < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) return false;
  out->channels = b[1] == '6' ? 3 : 1;
  i = 2;
  out->width = number();
  out->height = number();
  if (number() != 255) return false;
  ++i;
  const std::size_t n = static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height) *
                        static_cast<std::size_t>(out->channels);
  if (b.size() < i + n) return false;
  out->pixels.assign(b.begin() + static_cast<std::ptrdiff_t>(i), b.begin() + static_cast<std::ptrdiff_t>(i + n));
  return true;
}

bool djpeg(const std::string& jpeg_path, Pnm* out) {
  ScratchDir dir;
  const std::string pnm = dir.file("out.pnm");
  // Exit status 2: decoded, with a warning about the data (stray bytes).
  const int status = run("djpeg -dct int -pnm -outfile " + quote(pnm) + " " + quote(jpeg_path));
  if (status != 0 && status != 2) return false;
  return parse_pnm(read_file(pnm), out);
}

void compare_with_djpeg(const std::string& path, const Decoded& ours, double mad_limit, const std::string& what) {
  Pnm ref;
  ASSERT_TRUE(djpeg(path, &ref)) << what << ": djpeg failed";
  ASSERT_EQ(ours.width, ref.width) << what;
  ASSERT_EQ(ours.height, ref.height) << what;
  ASSERT_EQ(ours.color ? 3 : 1, ref.channels) << what;
  ASSERT_EQ(ours.pixels.size(), ref.pixels.size()) << what;
  double sum[3] = {0, 0, 0};
  double squares = 0;
  for (std::size_t i = 0; i < ref.pixels.size(); ++i) {
    const double d = std::abs(static_cast<double>(ours.pixels[i]) - ref.pixels[i]);
    sum[i % static_cast<std::size_t>(ref.channels)] += d;
    squares += d * d;
  }
  const double pixels = static_cast<double>(ref.width) * ref.height;
  const double mse = squares / static_cast<double>(ref.pixels.size());
  const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
  for (int c = 0; c < ref.channels; ++c) {
    EXPECT_LE(sum[c] / pixels, mad_limit) << what << ": channel " << c << " mean absolute difference";
  }
  EXPECT_GE(psnr, 40.0) << what;
}

void compare_planes_with_libjpeg(const Bytes& data, const std::string& what) {
#if defined(TAVRIK_HAVE_TURBOJPEG)
  tjhandle h = tjInitDecompress();
  ASSERT_NE(h, nullptr);
  int w = 0, ht = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(h, data.data(), data.size(), &w, &ht, &subsamp, &colorspace) != 0) {
    // Samplings turbojpeg has no name for (Y 2x2 with chroma 1x2 ...) are
    // left to the djpeg comparison.
    tjDestroy(h);
    return;
  }
  const int count = subsamp == TJSAMP_GRAY ? 1 : 3;
  Bytes planes[3];
  unsigned char* ptrs[3] = {};
  int strides[3] = {};
  for (int i = 0; i < count; ++i) {
    strides[i] = tjPlaneWidth(i, w, subsamp);
    planes[i].resize(static_cast<std::size_t>(strides[i]) * static_cast<std::size_t>(tjPlaneHeight(i, ht, subsamp)));
    ptrs[i] = planes[i].data();
  }
  // libjpeg-turbo warns (and decodes) where it sees stray bytes; the planes
  // are what matters here.
  tjDecompressToYUVPlanes(h, data.data(), data.size(), ptrs, w, strides, ht, 0);
  tjDestroy(h);
  // The fast form finishes colour pictures in bands unless told to keep
  // whole planes.
  jpgdec_set_form(JpgDecForm::automatic);
  jpgdec_set_whole_planes(true);
  const int result = jpgdec_decode(data.data(), static_cast<int>(data.size()));
  jpgdec_set_whole_planes(false);
  ASSERT_EQ(result, JPGDEC_OK) << what;
  for (int i = 0; i < count; ++i) {
    const JpgDecComponent& comp = g_jpgdec.components[i];
    int worst = 0;
    for (int y = 0; y < comp.plane_height; ++y) {
      for (int x = 0; x < comp.plane_width; ++x) {
        const int ours = comp.samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(comp.stride) +
                                      static_cast<std::size_t>(x)];
        const int theirs = planes[i][static_cast<std::size_t>(y) * static_cast<std::size_t>(strides[i]) +
                                     static_cast<std::size_t>(x)];
        worst = std::max(worst, std::abs(ours - theirs));
      }
    }
    EXPECT_LE(worst, 1) << what << ": component " << i;
  }
  jpgdec_done();
#else
  (void)data;
  (void)what;
#endif
}

// One decodable file through all three checks.
void conform(const std::string& path, const Bytes& data, double mad_limit, const std::string& what) {
  const Decoded d = decode_all_forms(data, what);
  ASSERT_EQ(d.result, JPGDEC_OK) << what;
  // Where libjpeg-turbo's programs are not at hand (the Windows build), the
  // file must still decode the same in every form.
  if (have_program("djpeg")) compare_with_djpeg(path, d, mad_limit, what);
  compare_planes_with_libjpeg(data, what);
}

struct CorpusCase {
  int expected;
  double mad_limit;  // 0: the default 1.0
  const char* why;
};

void check_folder(const std::string& folder, const std::map<std::string, CorpusCase>& table) {
  const std::string dir = corpus_dir() + "/jpeg/" + folder;
  const std::vector<std::string> names = list_dir(dir);
  ASSERT_FALSE(names.empty()) << dir;
  for (const std::string& name : names) {
    if (name == "SOURCES.md") continue;
    const auto it = table.find(name);
    ASSERT_NE(it, table.end()) << folder << "/" << name << " is not in the table";
    const Bytes data = read_file(dir + "/" + name);
    const CorpusCase& c = it->second;
    if (c.expected == JPGDEC_OK) {
      conform(dir + "/" + name, data, c.mad_limit == 0 ? 1.0 : c.mad_limit, name);
    } else {
      EXPECT_EQ(decode_all_forms(data, name).result, c.expected) << name << ": " << c.why;
    }
  }
}

bool have_oracles() { return have_program("djpeg") && have_program("cjpeg"); }

TEST(JpgDecConformance, CorpusBaseline) {
  TAVRIK_REQUIRE_CORPUS();
  if (!have_oracles()) GTEST_SKIP() << "djpeg/cjpeg (libjpeg-turbo-progs) not installed";
  const char* kFilters = "strongly coloured and small: the chroma filters differ most";
  check_folder("baseline", {
      {"jd-extraneous-data.jpg", {JPGDEC_OK, 2.0, kFilters}},
      {"jd-grayscale_large.jpg", {JPGDEC_OK, 0, ""}},
      {"jd-mjpeg.jpg", {JPGDEC_OK, 0, ""}},
      {"jd-multiple-0xff-before-eoi.jpg", {JPGDEC_OK, 0, ""}},
      {"jd-restarts.jpg", {JPGDEC_OK, 0, ""}},
      {"ljt-testorig.jpg", {JPGDEC_OK, 0, ""}},
      {"mozilla-jpg-size-15x15.jpg", {JPGDEC_OK, 2.0, kFilters}},
      {"mozilla-jpg-size-1x1.jpg", {JPGDEC_OK, 0, ""}},
      {"mozilla-jpg-size-33x33.jpg", {JPGDEC_OK, 0, ""}},
      {"pillow-app13.jpg", {JPGDEC_OK, 0, ""}},
      {"pillow-flower.jpg", {JPGDEC_OK, 0, ""}},
      {"pillow-hopper.jpg", {JPGDEC_OK, 2.0, kFilters}},
      {"pillow-hopper_gray.jpg", {JPGDEC_OK, 0, ""}},
      {"pillow-iptc.jpg", {JPGDEC_OK, 0, ""}},
      {"pillow-junk_jpeg_header.jpg", {JPGDEC_OK, 0, ""}},
      {"pillow-pil_sample_rgb.jpg", {JPGDEC_OK, 0, ""}},
      {"zune-non_interleaved_440_64x64.jpg", {JPGDEC_OK, 0, ""}},
      {"zune-sampling_factors.jpg", {JPGDEC_OK, 0, ""}},
      {"zune-weid_sampling_factors.jpg", {JPGDEC_OK, 0, ""}},
  });
}

TEST(JpgDecConformance, CorpusUnsupportedAndMalformed) {
  TAVRIK_REQUIRE_CORPUS();
  check_folder("unsupported", {
      {"jd-jpeg_lossless_sel1.jpg", {JPGDEC_UNSUPPORTED, 0, "lossless frame (SOF3)"}},
      {"ljt-monkey12.jpg", {JPGDEC_UNSUPPORTED, 0, "12-bit extended frame (SOF1)"}},
      {"ljt-testimgari.jpg", {JPGDEC_UNSUPPORTED, 0, "arithmetic coding (SOF9)"}},
      {"mozilla-jpg-cmyk-1.jpg", {JPGDEC_UNSUPPORTED, 0, "four components"}},
      {"mozilla-jpg-progressive.jpg", {JPGDEC_OK, 0, ""}},
      {"pillow-hopper_16bit_qtables.jpg", {JPGDEC_BAD_DATA, 0, "16-bit quantisation table, before its SOF1"}},
  });
  check_folder("malformed", {
      {"imagers-oss-fuzz-36829.jpeg", {JPGDEC_BAD_DATA, 0, "invalid code in the data of a later scan"}},
      {"jd-dc-predictor-overflow.jpg", {JPGDEC_BAD_DATA, 0, "invalid code in the data"}},
      {"jd-derive-huffman-codes-overflow.jpg", {JPGDEC_BAD_DATA, 0, "DHT with more codes than 16 bits hold"}},
      {"jd-empty.jpg", {JPGDEC_NOT_JPEG, 0, "empty"}},
      {"jd-invalid-dimensions.jpg", {JPGDEC_BAD_DATA, 0, "height 0"}},
      {"jd-max_size.jpg", {JPGDEC_NO_MEMORY, 0, "65535 x 65535"}},
      {"jd-missing-sof.jpg", {JPGDEC_BAD_DATA, 0, "segment longer than the file"}},
      {"jd-missing-sos.jpg", {JPGDEC_UNSUPPORTED, 0, "end of image before any scan"}},
      {"jd-null_height.jpg", {JPGDEC_BAD_DATA, 0, "width 0"}},
      {"mozilla-jpg-size-6x6.jpg", {JPGDEC_NOT_JPEG, 0, "a PNG file"}},
      {"pillow-ultrahdr.jpg", {JPGDEC_BAD_DATA, 0, "cut off: the 1-bits after the end are no code"}},
      {"zune-small-img.jpg", {JPGDEC_UNSUPPORTED, 0, "Cb sampled 1x3"}},
  });
}

// ---- Generated set --------------------------------------------------------------

std::uint32_t mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

double lattice_noise(double x, double y, std::uint32_t seed) {
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  auto at = [seed](double a, double b) {
    return (mix(static_cast<std::uint32_t>(static_cast<int>(a)) * 73856093u ^
                static_cast<std::uint32_t>(static_cast<int>(b)) * 19349663u ^ seed) & 0xFFFF) / 65536.0;
  };
  const double sx = (x - fx) * (x - fx) * (3 - 2 * (x - fx));
  const double sy = (y - fy) * (y - fy) * (3 - 2 * (y - fy));
  const double top = at(fx, fy) + (at(fx + 1, fy) - at(fx, fy)) * sx;
  const double bottom = at(fx, fy + 1) + (at(fx + 1, fy + 1) - at(fx, fy + 1)) * sx;
  return top + (bottom - top) * sy;
}

// A photo-like picture: soft shading and colour, some texture and grain.
Bytes photo_ppm(int w, int h) {
  const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  Bytes out(header.begin(), header.end());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double broad = lattice_noise(x / 40.0, y / 40.0, 1);
      const double mid = lattice_noise(x / 9.0, y / 9.0, 2);
      const double grain = (mix(static_cast<std::uint32_t>(y * 7919 + x)) & 0xFF) / 255.0 - 0.5;
      const double shade = 50 + 130 * broad + 30 * mid;
      const double tint[3] = {1.05 + 0.2 * (mid - 0.5), 0.95, 0.8 + 0.3 * broad};
      for (double t : tint) {
        out.push_back(static_cast<unsigned char>(std::clamp(shade * t + 6 * grain, 0.0, 255.0)));
      }
    }
  }
  return out;
}

struct Generated {
  int width;
  int height;
  std::string options;  // cjpeg options after -baseline
  int expected;
  double mad_limit;  // 0: the default 1.0
};

std::vector<Generated> generated_cases() {
  std::vector<Generated> cases;
  for (const char* sample : {"1x1", "2x1", "1x2", "2x2", "4x1"}) {
    // djpeg replicates 4:1:1 chroma where we interpolate.
    const double limit = std::string(sample) == "4x1" ? 2.0 : 0;
    for (int q : {10, 25, 50, 75, 90, 100}) {
      cases.push_back({64, 48, std::string("-sample ") + sample + " -quality " + std::to_string(q), JPGDEC_OK, limit});
    }
  }
  // Odd sizes, down to chroma planes of one sample.
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 7}, {7, 6}, {8, 8},
                                       {9, 9}, {15, 15}, {16, 16}, {17, 9}, {9, 17}, {33, 17}, {1001, 999}};
  for (const auto& [w, h] : sizes) {
    for (const char* sample : {"1x1", "2x1", "2x2"}) {
      const bool halved_w = std::string(sample) != "1x1";
      // Below 16 x 16 a few strongly coloured pixels dominate the mean.
      const double limit = w * h < 256 && halved_w ? 2.0 : 0;
      cases.push_back({w, h, std::string("-quality 85 -sample ") + sample, JPGDEC_OK, limit});
    }
    cases.push_back({w, h, "-quality 85 -grayscale", JPGDEC_OK, 0});
  }
  for (const char* restart : {"-restart 1B", "-restart 3B", "-restart 1"}) {
    cases.push_back({100, 75, std::string("-quality 80 -sample 2x2 ") + restart, JPGDEC_OK, 0});
    cases.push_back({100, 75, std::string("-quality 80 -grayscale ") + restart, JPGDEC_OK, 0});
  }
  cases.push_back({200, 150, "-quality 90 -sample 2x2 -optimize", JPGDEC_OK, 0});
  // Samplings beyond the usual ones: chroma halved one way only, luma below
  // chroma (luma is doubled), one chroma component at full size, factors of 4
  // (which djpeg replicates).
  for (const std::string sample : {"2x2,1x2,1x2", "1x1,2x2,2x2", "2x1,1x1,2x1", "4x2,1x1,1x1", "1x4,1x1,1x1"}) {
    const double limit = sample.find('4') != std::string::npos ? 2.0 : 0;
    cases.push_back({77, 61, "-quality 90 -sample " + sample, JPGDEC_OK, limit});
  }
  return cases;
}

TEST(JpgDecConformance, GeneratedSet) {
  if (!have_oracles()) GTEST_SKIP() << "djpeg/cjpeg (libjpeg-turbo-progs) not installed";
  ScratchDir dir;
  const std::string ppm = dir.file("in.ppm");
  const std::string jpg = dir.file("out.jpg");
  for (const Generated& g : generated_cases()) {
    const std::string what = std::to_string(g.width) + "x" + std::to_string(g.height) + " " + g.options;
    write_file(ppm, photo_ppm(g.width, g.height));
    ASSERT_EQ(run("cjpeg -baseline " + g.options + " -outfile " + quote(jpg) + " " + quote(ppm)), 0) << what;
    const Bytes data = read_file(jpg);
    if (g.expected == JPGDEC_OK) {
      conform(jpg, data, g.mad_limit == 0 ? 1.0 : g.mad_limit, what);
    } else {
      EXPECT_EQ(decode_all_forms(data, what).result, g.expected) << what;
    }
  }
}

// ---- Progressive files ------------------------------------------------------------

// Scan scripts in orders cjpeg's own never uses: chroma before luma, bands
// out of order, DC refined in several steps per component, interleaved and
// not, AC bands split and refined down to the last bit.
const char* const kScanScripts[] = {
    "0: 0 0 0 1;\n1 2: 0 0 0 0;\n0: 1 5 0 2;\n0: 6 63 0 2;\n2: 1 63 0 1;\n1: 1 63 0 1;\n"
    "0: 1 63 2 1;\n0: 0 0 1 0;\n2: 1 63 1 0;\n1: 1 63 1 0;\n0: 1 63 1 0;\n",
    "0 1 2: 0 0 0 0;\n2: 40 63 0 0;\n0: 10 63 0 0;\n1: 1 63 0 0;\n0: 1 9 0 0;\n2: 1 39 0 0;\n",
    "0: 0 0 0 3;\n1: 0 0 0 0;\n2: 0 0 0 2;\n0: 0 0 3 2;\n2: 0 0 2 1;\n0: 0 0 2 1;\n0: 0 0 1 0;\n"
    "2: 0 0 1 0;\n0: 1 1 0 4;\n0: 2 63 0 4;\n0: 1 63 4 3;\n0: 1 63 3 2;\n0: 1 63 2 1;\n"
    "0: 1 63 1 0;\n1: 1 63 0 0;\n2: 1 63 0 0;\n",
};

// Every baseline sample of the corpus made progressive three ways: cjpeg
// -progressive from djpeg's pixels (with and without restart intervals),
// jpegtran -progressive on the file itself (the same coefficients), and the
// odd scan scripts for colour pictures.
TEST(JpgDecConformance, ProgressiveFromEveryBaselineSample) {
  TAVRIK_REQUIRE_CORPUS();
  if (!have_oracles() || !have_program("jpegtran")) {
    GTEST_SKIP() << "djpeg/cjpeg/jpegtran (libjpeg-turbo-progs) not installed";
  }
  ScratchDir dir;
  const std::string pnm = dir.file("in.pnm");
  const std::string jpg = dir.file("out.jpg");
  const std::string folder = corpus_dir() + "/jpeg/baseline";
  int files = 0;
  for (const std::string& name : list_dir(folder)) {
    if (name == "SOURCES.md") continue;
    const std::string source = folder + "/" + name;
    Pnm pixels;
    ASSERT_TRUE(djpeg(source, &pixels)) << name;
    ASSERT_EQ(run("djpeg -pnm -outfile " + quote(pnm) + " " + quote(source)) & ~2, 0) << name;
    std::vector<std::string> makers = {
        "cjpeg -progressive -quality 90 -outfile " + quote(jpg) + " " + quote(pnm),
        "cjpeg -progressive -quality 75 -restart 2 -outfile " + quote(jpg) + " " + quote(pnm),
        "jpegtran -progressive -outfile " + quote(jpg) + " " + quote(source),
        "jpegtran -progressive -restart 3B -outfile " + quote(jpg) + " " + quote(source),
    };
    if (pixels.channels == 3) {
      for (std::size_t i = 0; i < std::size(kScanScripts); ++i) {
        makers.push_back("cjpeg -quality 90 -scans " + quote(dir.file("s" + std::to_string(i))) +
                         " -outfile " + quote(jpg) + " " + quote(pnm));
        const std::string text = kScanScripts[i];
        write_file(dir.file("s" + std::to_string(i)), Bytes(text.begin(), text.end()));
      }
    }
    for (const std::string& make : makers) {
      // jpegtran warns (status 2) about the stray bytes of some samples.
      ASSERT_EQ(run(make) & ~2, 0) << make;
      const Bytes data = read_file(jpg);
      ASSERT_GE(data.size(), 4u);
      // The strongly coloured samples are held to 2.0 as in the baseline
      // table (pil_sample_rgb is 4:4:4; cjpeg halves its chroma, where the
      // two decoders' filters differ).
      const bool coloured = name == "jd-extraneous-data.jpg" || name == "mozilla-jpg-size-15x15.jpg" ||
                            name == "pillow-hopper.jpg" || name == "pillow-pil_sample_rgb.jpg";
      conform(jpg, data, coloured ? 2.0 : 1.0, name + " via " + make.substr(0, make.find(" -outfile")));
      ++files;
    }
  }
  EXPECT_GT(files, 80);
}

// ---- Fill bytes before markers ------------------------------------------------------

// The file with `count` fill bytes FF before every marker after SOI: before
// each segment, before the restart markers inside scan data, and before the
// marker that ends each scan's data (EOI among them). Segments are walked by
// their lengths, so FF bytes inside tables are left alone.
Bytes with_fill_bytes(const Bytes& in, int count) {
  Bytes out(in.begin(), in.begin() + 2);
  std::size_t i = 2;
  auto fill = [&] { out.insert(out.end(), static_cast<std::size_t>(count), 0xFF); };
  while (i + 1 < in.size()) {
    if (in[i] != 0xFF) {  // nothing but markers is expected between segments
      ADD_FAILURE() << "no marker at byte " << i;
      return out;
    }
    const int marker = in[i + 1];
    fill();
    if (marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7)) {
      out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i), in.begin() + static_cast<std::ptrdiff_t>(i + 2));
      i += 2;
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(in[i + 2]) << 8 | in[i + 3];
    std::size_t next = i + 2 + length;
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i), in.begin() + static_cast<std::ptrdiff_t>(next));
    i = next;
    if (marker != 0xDA) continue;
    // Entropy-coded data: up to the first marker that is no stuffed 00;
    // restart markers inside it get their fill bytes too.
    while (i + 1 < in.size()) {
      if (in[i] == 0xFF && in[i + 1] != 0x00) {
        if (in[i + 1] < 0xD0 || in[i + 1] > 0xD7) break;
        fill();
        out.insert(out.end(), {0xFF, in[i + 1]});
        i += 2;
        continue;
      }
      out.push_back(in[i++]);
    }
  }
  out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i), in.end());
  return out;
}

// Fill bytes carry nothing: cjpeg's files with three of them before every
// marker decode to the plain file's pixels, in every form, as djpeg decodes
// them to its plain pixels. Progressive files read markers between their
// scans (tables, scan headers, EOI) and restart markers inside them;
// sequential files of one component per scan walk between scans too.
TEST(JpgDecConformance, FillBytesBeforeMarkers) {
  if (!have_oracles()) GTEST_SKIP() << "djpeg/cjpeg (libjpeg-turbo-progs) not installed";
  ScratchDir dir;
  const std::string ppm = dir.file("in.ppm");
  const std::string plain_path = dir.file("plain.jpg");
  const std::string filled_path = dir.file("filled.jpg");
  const std::string script = dir.file("scans");
  const std::string one_per_scan = "0: 0 63 0 0;\n1: 0 63 0 0;\n2: 0 63 0 0;\n";
  write_file(script, Bytes(one_per_scan.begin(), one_per_scan.end()));
  const struct {
    int width;
    int height;
    std::string options;
  } cases[] = {
      {16, 16, "-progressive"},
      {16, 16, "-progressive -sample 1x1"},
      {16, 16, "-progressive -grayscale"},
      {33, 17, "-progressive -restart 1B"},
      {33, 17, "-progressive -sample 1x1 -restart 1"},
      {16, 16, "-baseline"},
      {33, 17, "-baseline -restart 1B"},
      {33, 17, "-baseline -sample 1x1 -scans " + quote(script)},
      {33, 17, "-baseline -restart 1B -scans " + quote(script)},
  };
  for (const auto& k : cases) {
    const std::string what = std::to_string(k.width) + "x" + std::to_string(k.height) + " " + k.options;
    write_file(ppm, photo_ppm(k.width, k.height));
    ASSERT_EQ(run("cjpeg -quality 90 " + k.options + " -outfile " + quote(plain_path) + " " + quote(ppm)), 0) << what;
    const Bytes plain = read_file(plain_path);
    const Bytes filled = with_fill_bytes(plain, 3);
    ASSERT_GT(filled.size(), plain.size() + 3 * 5) << what;
    write_file(filled_path, filled);
    const Decoded ours_plain = decode_all_forms(plain, what + " (plain)");
    const Decoded ours_filled = decode_all_forms(filled, what + " (with fill bytes)");
    ASSERT_EQ(ours_plain.result, JPGDEC_OK) << what;
    ASSERT_EQ(ours_filled.result, JPGDEC_OK) << what;
    EXPECT_TRUE(ours_filled.pixels == ours_plain.pixels) << what << ": fill bytes changed the pixels";
    // The oracle agrees that the fill bytes carry nothing, and our pixels
    // are its pixels as closely as for any other file.
    Pnm theirs_plain;
    Pnm theirs_filled;
    ASSERT_TRUE(djpeg(plain_path, &theirs_plain)) << what;
    ASSERT_TRUE(djpeg(filled_path, &theirs_filled)) << what;
    EXPECT_TRUE(theirs_filled.pixels == theirs_plain.pixels) << what << ": djpeg";
    compare_with_djpeg(filled_path, ours_filled, k.width * k.height < 256 ? 2.0 : 1.0, what);
  }
}

}  // namespace
}  // namespace tavrik::test
