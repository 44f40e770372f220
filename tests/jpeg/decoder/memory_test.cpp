// The decoder's memory: every allocation failure gives JPGDEC_NO_MEMORY and
// leaks nothing, frames above the size cap are refused before anything is
// allocated, buffers of one image are released (or reused) by the next, and
// the one-time start-up of the image library resets the decoder only once.
#include <gtest/gtest.h>

#include <cstdlib>

#include "decode_helpers.hpp"
#include "tavrik/image/image.hpp"
#include "test_support.hpp"

namespace tavrik::test {
namespace {

struct FailGuard {
  ~FailGuard() {
    jpgdec_fail_allocation(0);
    jpgdec_set_memory_cap(JPGDEC_DEFAULT_MEMORY_CAP);
    jpgdec_set_form(JpgDecForm::automatic);
    jpgdec_done();
  }
};

Bytes colour_420(int width, int height) {
  return dc_parts(width, height, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}},
                  [](int c, int bx, int by) { return 40 * ((bx + by + c) % 5) - 80; })
      .join();
}

// Fails the first, second, ... fresh allocation until a decode succeeds.
TEST(JpgDecMemory, EveryAllocationFailureIsReportedAndLeaksNothing) {
  TAVRIK_REQUIRE_CORPUS();
  FailGuard guard;
  struct Stream {
    const char* name;
    Bytes data;
  } streams[] = {
      {"4:2:0 colour", colour_420(40, 24)},
      {"4:4:4 colour", dc_parts(24, 16, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}, [](int, int, int) { return 8; }).join()},
      {"4:1:1 colour", dc_parts(64, 8, {{1, 4, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}, [](int, int, int) { return 8; }).join()},
      {"grey", dc_parts(20, 20, {{1, 1, 1, 0}}, [](int, int, int) { return 8; }).join()},
      {"progressive colour", read_file(corpus_dir() + "/jpeg/unsupported/mozilla-jpg-progressive.jpg")},
  };
  for (const Stream& s : streams) {
    for (JpgDecForm form : kAllForms) {
      jpgdec_done();
      const Decoded want = decode(s.data, form);
      ASSERT_EQ(want.result, JPGDEC_OK) << s.name;
      int failures = 0;
      for (int nth = 1;; ++nth) {
        jpgdec_done();
        ASSERT_EQ(jpgdec_live_buffers(), 0);
        jpgdec_set_form(form);
        jpgdec_fail_allocation(nth);
        const int result = jpgdec_decode(s.data.data(), static_cast<int>(s.data.size()));
        jpgdec_fail_allocation(0);
        if (result == JPGDEC_OK) {
          const Bytes got(jpgdec_image(), jpgdec_image() + jpgdec_image_size());
          EXPECT_TRUE(got == want.pixels) << s.name;
          jpgdec_done();
          break;
        }
        ASSERT_EQ(result, JPGDEC_NO_MEMORY) << s.name << " " << form_name(form) << " allocation " << nth;
        ++failures;
        jpgdec_done();
        EXPECT_EQ(jpgdec_live_buffers(), 0) << s.name << " " << form_name(form) << " allocation " << nth;
        ASSERT_LT(nth, 100);
      }
      // Planes (one or three), the colour output, the work rows or doubled
      // planes of a subsampled picture, and a progressive frame's
      // coefficient grids.
      EXPECT_GE(failures, s.data == streams[3].data ? 1 : 4) << s.name << " " << form_name(form);
    }
  }
}

// Plane and output sizes against the cap: a 16x16 4:2:0 frame takes planes
// of 256 + 64 + 64 bytes and an RGB output of 768 bytes, 1152 in all.
TEST(JpgDecMemory, FrameSizeCap) {
  TAVRIK_REQUIRE_CORPUS();
  FailGuard guard;
  const Bytes data = colour_420(16, 16);
  jpgdec_set_memory_cap(1151);
  EXPECT_EQ(jpgdec_decode(data.data(), static_cast<int>(data.size())), JPGDEC_NO_MEMORY);
  EXPECT_EQ(jpgdec_live_buffers(), 0) << "nothing is allocated for a refused frame";
  jpgdec_set_memory_cap(1152);
  EXPECT_EQ(jpgdec_decode(data.data(), static_cast<int>(data.size())), JPGDEC_OK);
  jpgdec_set_memory_cap(JPGDEC_DEFAULT_MEMORY_CAP);
  jpgdec_done();
  // A progressive 32x32 4:2:0 frame also holds its coefficients, two bytes
  // per plane sample, and a mask of 8 bytes per block of 64 samples: planes
  // 1024 + 256 + 256, coefficients 3072, masks 192, RGB 3072.
  const Bytes progressive = read_file(corpus_dir() + "/jpeg/unsupported/mozilla-jpg-progressive.jpg");
  for (JpgDecForm form : kAllForms) {
    jpgdec_set_form(form);
    jpgdec_set_memory_cap(7871);
    EXPECT_EQ(jpgdec_decode(progressive.data(), static_cast<int>(progressive.size())), JPGDEC_NO_MEMORY);
    EXPECT_EQ(jpgdec_live_buffers(), 0) << "nothing is allocated for a refused frame";
    jpgdec_set_memory_cap(7872);
    EXPECT_EQ(jpgdec_decode(progressive.data(), static_cast<int>(progressive.size())), JPGDEC_OK);
    jpgdec_done();
  }
  jpgdec_set_form(JpgDecForm::automatic);
  jpgdec_set_memory_cap(JPGDEC_DEFAULT_MEMORY_CAP);
  // The largest frames a header can describe, grey and colour.
  for (const std::vector<FrameComponent>& comps :
       {std::vector<FrameComponent>{{1, 1, 1, 0}},
        std::vector<FrameComponent>{{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}},
        std::vector<FrameComponent>{{1, 8, 8, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}}) {
    JpegParts p = dc_parts(16, 16, comps, [](int, int, int) { return 0; });
    p.frame = sof0(65535, 65535, comps);
    const Bytes big = p.join();
    EXPECT_EQ(jpgdec_decode(big.data(), static_cast<int>(big.size())), JPGDEC_NO_MEMORY);
    EXPECT_EQ(jpgdec_live_buffers(), 0);
    EXPECT_GE(jpgdec_image_size(), 0);
    jpgdec_done();
  }
}

TEST(JpgDecMemory, NextDecodeReleasesOrReusesTheImage) {
  FailGuard guard;
  const Bytes small = colour_420(16, 16);
  const Bytes large = colour_420(64, 48);
  const Bytes grey = dc_parts(8, 8, {{1, 1, 1, 0}}, [](int, int, int) { return 0; }).join();
  for (int round = 0; round < 3; ++round) {
    for (const Bytes* data : {&large, &small, &grey, &small, &large}) {
      ASSERT_EQ(jpgdec_decode(data->data(), static_cast<int>(data->size())), JPGDEC_OK);
      // Only the image's own buffers stay: three planes and the output, or
      // the grey plane.
      EXPECT_EQ(jpgdec_live_buffers(), data == &grey ? 1 : 4);
    }
  }
  jpgdec_done();
  EXPECT_EQ(jpgdec_live_buffers(), 0);
  jpgdec_done();  // twice in a row is harmless
  EXPECT_EQ(jpgdec_live_buffers(), 0);
  EXPECT_EQ(jpgdec_image(), nullptr);

  // Decoding the same 4:4:4 picture again takes no fresh memory at all.
  const Bytes full = dc_parts(24, 16, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}, [](int, int, int) { return 8; }).join();
  ASSERT_EQ(jpgdec_decode(full.data(), static_cast<int>(full.size())), JPGDEC_OK);
  jpgdec_fail_allocation(1);
  EXPECT_EQ(jpgdec_decode(full.data(), static_cast<int>(full.size())), JPGDEC_OK);
  jpgdec_fail_allocation(0);
}

// image_codecs_init resets the decoder the first time only. The first call
// has to be the process's first, so it runs in a fresh process.
TEST(JpgDecMemory, CodecStartUpResetsTheDecoderOnce) {
  if (*TAVRIK_TARGET_EMULATOR != '\0')
    GTEST_SKIP() << "a fresh process re-runs this program, which needs " TAVRIK_TARGET_EMULATOR;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const Bytes data = colour_420(16, 16);
        bool ok = jpgdec_decode(data.data(), static_cast<int>(data.size())) == JPGDEC_OK;
        image_codecs_init();  // first call: the decoder is reset
        ok = ok && jpgdec_image() == nullptr && jpgdec_width() == 0;
        ok = ok && jpgdec_decode(data.data(), static_cast<int>(data.size())) == JPGDEC_OK;
        unsigned char* image = jpgdec_image();
        image_codecs_init();  // later calls leave it alone
        image_codecs_init();
        ok = ok && image != nullptr && jpgdec_image() == image && jpgdec_width() == 16;
        std::_Exit(ok ? 0 : 1);  // the first image's buffers were dropped by the reset
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavrik::test
