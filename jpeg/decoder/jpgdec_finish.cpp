// Finishing a decoded frame: bringing every plane up to the image size with
// the doubling filters, converting YCbCr to interleaved RGB, or compacting the
// single plane of a grey image. Also the scalar kernels of the fast form.
//
// The reference form doubles whole planes, each step into a new plane twice
// the size of the old one. The fast form gives the same bytes without those
// planes: each component's doublings become a chain of row stages (a plane,
// then horizontal and vertical steps in the same order), every stage keeping
// only its last four rows, and the colour conversion pulls finished rows
// through the chains top to bottom.
#include <cstring>

#include "jpeg/decoder/jpgdec_internal.hpp"

namespace tavrik {

namespace {

JpgDecContext& ctx() { return g_jpgdec; }

void fail(int code) {
  if (ctx().status == 0) ctx().status = code;
}

int taps3(const std::int16_t* t, int a, int b, int c) { return t[0] * a + t[1] * b + t[2] * c; }
int taps4(const std::int16_t* t, int a, int b, int c, int d) {
  return t[0] * a + t[1] * b + t[2] * c + t[3] * d;
}

// New samples o[0 .. 2n-1] from old samples a(0 .. n-1). A line of fewer
// than three samples reads as if its edge samples were repeated beyond it:
// its first n new samples take the start formulas, its last n the end ones.
template <typename Old, typename Out>
void double_line(Old a_in, int n, Out o) {
  const auto& S = JPGDEC_TAPS_START;
  if (n < 3) {
    // Too short for the filters: each sample is repeated.
    for (int i = 0; i < n; ++i) {
      o(2 * i, static_cast<unsigned char>(a_in(i)));
      o(2 * i + 1, static_cast<unsigned char>(a_in(i)));
    }
    return;
  }
  auto& a = a_in;
  o(0, jpgdec_filter_out(taps3(S[0], a(0), a(1), a(2))));
  o(1, jpgdec_filter_out(taps3(S[1], a(0), a(1), a(2))));
  o(2, jpgdec_filter_out(taps3(S[2], a(0), a(1), a(2))));
  for (int x = 0; x + 3 < n; ++x) {
    o(2 * x + 3, jpgdec_filter_out(taps4(JPGDEC_TAPS_ODD, a(x), a(x + 1), a(x + 2), a(x + 3))));
    o(2 * x + 4, jpgdec_filter_out(taps4(JPGDEC_TAPS_EVEN, a(x), a(x + 1), a(x + 2), a(x + 3))));
  }
  o(2 * n - 3, jpgdec_filter_out(taps3(S[2], a(n - 1), a(n - 2), a(n - 3))));
  o(2 * n - 2, jpgdec_filter_out(taps3(S[1], a(n - 1), a(n - 2), a(n - 3))));
  o(2 * n - 1, jpgdec_filter_out(taps3(S[0], a(n - 1), a(n - 2), a(n - 3))));
}

}  // namespace

// ---- Reference form ----------------------------------------------------------

void jpgdec_upsample_h(JpgDecComponent* comp) {
  const int w = comp->plane_width;
  const int h = comp->plane_height;
  std::size_t capacity = 0;
  unsigned char* out =
      jpgdec_alloc(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 2, &capacity);
  if (out == nullptr) return fail(JPGDEC_NO_MEMORY);
  for (int y = 0; y < h; ++y) {
    const unsigned char* a = comp->samples + static_cast<std::size_t>(y) * static_cast<std::size_t>(comp->stride);
    unsigned char* o = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(2 * w);
    double_line([a](int i) { return static_cast<int>(a[i]); }, w,
                [o](int i, unsigned char v) { o[i] = v; });
  }
  jpgdec_release(comp->samples, comp->samples_capacity);
  comp->samples = out;
  comp->samples_capacity = capacity;
  comp->plane_width = 2 * w;
  comp->stride = 2 * w;
}

void jpgdec_upsample_v(JpgDecComponent* comp) {
  const int w = comp->plane_width;
  const int h = comp->plane_height;
  std::size_t capacity = 0;
  unsigned char* out =
      jpgdec_alloc(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 2, &capacity);
  if (out == nullptr) return fail(JPGDEC_NO_MEMORY);
  const std::size_t stride = static_cast<std::size_t>(comp->stride);
  const std::size_t out_stride = static_cast<std::size_t>(w);
  for (int x = 0; x < w; ++x) {
    const unsigned char* column = comp->samples + x;
    unsigned char* o = out + x;
    double_line([column, stride](int j) { return static_cast<int>(column[static_cast<std::size_t>(j) * stride]); },
                h, [o, out_stride](int j, unsigned char v) { o[static_cast<std::size_t>(j) * out_stride] = v; });
  }
  jpgdec_release(comp->samples, comp->samples_capacity);
  comp->samples = out;
  comp->samples_capacity = capacity;
  comp->plane_height = 2 * h;
  comp->stride = w;
}

void jpgdec_compact_grey() {
  JpgDecComponent& comp = ctx().components[0];
  if (comp.plane_width == comp.stride) return;
  const std::size_t w = static_cast<std::size_t>(comp.plane_width);
  const std::size_t stride = static_cast<std::size_t>(comp.stride);
  for (std::size_t row = 1; row < static_cast<std::size_t>(comp.plane_height); ++row) {
    std::memmove(comp.samples + row * w, comp.samples + row * stride, w);
  }
  comp.stride = comp.plane_width;
}

void jpgdec_finish() {
  JpgDecContext& c = ctx();
  for (int i = 0; i < c.component_count; ++i) {
    JpgDecComponent& comp = c.components[i];
    while (comp.plane_width < c.width || comp.plane_height < c.height) {
      if (comp.plane_width < c.width) {
        jpgdec_upsample_h(&comp);
        if (c.status != 0) return;
      }
      if (comp.plane_height < c.height) {
        jpgdec_upsample_v(&comp);
        if (c.status != 0) return;
      }
    }
    if (comp.plane_width < c.width || comp.plane_height < c.height) return fail(JPGDEC_INTERNAL);
  }
  if (c.component_count == 3) {
    const JpgDecComponent* p = c.components;
    unsigned char* out = c.rgb_pixels;
    for (int y = 0; y < c.height; ++y) {
      const unsigned char* yr = p[0].samples + static_cast<std::size_t>(y) * static_cast<std::size_t>(p[0].stride);
      const unsigned char* br = p[1].samples + static_cast<std::size_t>(y) * static_cast<std::size_t>(p[1].stride);
      const unsigned char* rr = p[2].samples + static_cast<std::size_t>(y) * static_cast<std::size_t>(p[2].stride);
      for (int x = 0; x < c.width; ++x) {
        const int l = yr[x] * 256;
        const int cb = br[x] - 128;
        const int cr = rr[x] - 128;
        *out++ = jpgdec_clip((l + 359 * cr + 128) >> 8);
        *out++ = jpgdec_clip((l - 88 * cb - 183 * cr + 128) >> 8);
        *out++ = jpgdec_clip((l + 454 * cb + 128) >> 8);
      }
    }
  } else {
    jpgdec_compact_grey();
  }
}

// ---- Fast form ---------------------------------------------------------------

namespace {

struct Stage {
  enum Kind { plane, horizontal, vertical };
  Kind kind;
  int in_w, in_h;
  int out_w, out_h;
  Stage* src;
  const unsigned char* base;  // plane stages
  std::size_t stride;
  int band_height;  // banded plane stages: rows per MCU row; 0: whole plane
  unsigned char* ring;  // the last four rows computed, row y in slot y & 3
  int held[4];
};

const unsigned char* stage_row(Stage* s, int y, const JpgDecKernels& k) {
  if (s->kind == Stage::plane) {
    if (s->band_height == 0) return s->base + static_cast<std::size_t>(y) * s->stride;
    const int mcu_row = y / s->band_height;
    jpgdec_band_need(mcu_row);  // a failure is seen once the picture is through
    const int row = (mcu_row % JPGDEC_BAND_MCU_ROWS) * s->band_height + y % s->band_height;
    return s->base + static_cast<std::size_t>(row) * s->stride;
  }
  const int slot = y & 3;
  unsigned char* out = s->ring + static_cast<std::size_t>(slot) * static_cast<std::size_t>(s->out_w);
  if (s->held[slot] == y) return out;
  if (s->kind == Stage::horizontal) {
    const unsigned char* in = stage_row(s->src, y, k);
    if (s->in_w < 3) {
      double_line([in](int i) { return static_cast<int>(in[i]); }, s->in_w,
                  [out](int i, unsigned char v) { out[i] = v; });
    } else {
      k.upsample_row(in, s->in_w, out);
    }
  } else {
    const int h = s->in_h;
    const unsigned char* rows[4];
    std::int16_t taps[4] = {0, 0, 0, 0};
    if (h < 3) {
      // Too short for the filters: each row is repeated.
      const unsigned char* r = stage_row(s->src, y / 2, k);
      rows[0] = rows[1] = rows[2] = rows[3] = r;
      taps[0] = 128;
    } else if (y < 3 || y >= 2 * h - 3) {
      // Edge rows: three old rows, counted from the nearer end. Rows are
      // fetched lowest first, so the source's four-row window keeps them all.
      const bool top = y < 3;
      const std::int16_t* t = JPGDEC_TAPS_START[top ? y : 2 * h - 1 - y];
      const unsigned char* r0 = stage_row(s->src, top ? 0 : h - 3, k);
      const unsigned char* r1 = stage_row(s->src, top ? 1 : h - 2, k);
      const unsigned char* r2 = stage_row(s->src, top ? 2 : h - 1, k);
      rows[0] = top ? r0 : r2;
      rows[1] = r1;
      rows[2] = top ? r2 : r0;
      rows[3] = r1;
      taps[0] = t[0];
      taps[1] = t[1];
      taps[2] = t[2];
    } else {
      const bool odd = (y & 1) != 0;
      const int j = odd ? (y - 3) / 2 : (y - 4) / 2;
      for (int i = 0; i < 4; ++i) rows[i] = stage_row(s->src, j + i, k);
      std::memcpy(taps, odd ? JPGDEC_TAPS_ODD : JPGDEC_TAPS_EVEN, sizeof taps);
    }
    k.filter_rows(rows, taps, s->out_w, out);
  }
  s->held[slot] = y;
  return out;
}

}  // namespace

void jpgdec_finish_fast() {
  JpgDecContext& c = ctx();
  if (c.component_count != 3) {
    // A lone component is never subsampled: its plane is the image.
    jpgdec_compact_grey();
    return;
  }
  const JpgDecKernels& k = jpgdec_kernels();
  constexpr int kMaxStages = 3 * 7;  // a plane and up to three doublings each way
  Stage stages[kMaxStages];
  Stage* last[3] = {};
  int count = 0;
  std::size_t ring_bytes = 0;
  for (int i = 0; i < 3; ++i) {
    const JpgDecComponent& comp = c.components[i];
    Stage* s = &stages[count++];
    *s = Stage{Stage::plane, comp.plane_width, comp.plane_height, comp.plane_width,
               comp.plane_height, nullptr, comp.samples, static_cast<std::size_t>(comp.stride),
               c.banded ? 8 * comp.v_samples : 0, nullptr, {-1, -1, -1, -1}};
    // The same doubling order as the whole-plane form: horizontal, then
    // vertical, until the plane covers the image.
    while (s->out_w < c.width || s->out_h < c.height) {
      for (int pass = 0; pass < 2; ++pass) {
        const bool horizontal = pass == 0;
        if (horizontal ? s->out_w >= c.width : s->out_h >= c.height) continue;
        if (count == kMaxStages) return fail(JPGDEC_INTERNAL);
        Stage* n = &stages[count++];
        *n = Stage{horizontal ? Stage::horizontal : Stage::vertical, s->out_w, s->out_h,
                   horizontal ? 2 * s->out_w : s->out_w, horizontal ? s->out_h : 2 * s->out_h,
                   s, nullptr, 0, 0, nullptr, {-1, -1, -1, -1}};
        ring_bytes += 4 * static_cast<std::size_t>(n->out_w);
        s = n;
      }
    }
    last[i] = s;
  }
  unsigned char* rings = nullptr;
  std::size_t rings_capacity = 0;
  if (ring_bytes != 0) {
    rings = jpgdec_alloc(ring_bytes, &rings_capacity);
    if (rings == nullptr) return fail(JPGDEC_NO_MEMORY);
    unsigned char* p = rings;
    for (int i = 0; i < count; ++i) {
      if (stages[i].kind == Stage::plane) continue;
      stages[i].ring = p;
      p += 4 * static_cast<std::size_t>(stages[i].out_w);
    }
  }
  const std::size_t out_stride = static_cast<std::size_t>(c.width) * 3;
  for (int y = 0; y < c.height; ++y) {
    const unsigned char* yr = stage_row(last[0], y, k);
    const unsigned char* br = stage_row(last[1], y, k);
    const unsigned char* rr = stage_row(last[2], y, k);
    k.ycc_to_rgb(yr, br, rr, c.width, c.rgb_pixels + static_cast<std::size_t>(y) * out_stride);
  }
  jpgdec_release(rings, rings_capacity);
  // Every MCU row is decoded, whether or not the picture's rows reached it.
  if (c.banded && !jpgdec_band_need(c.mcu_rows - 1)) fail(JPGDEC_BAD_DATA);
}

// ---- Scalar kernels ----------------------------------------------------------

namespace {

void upsample_row_scalar(const unsigned char* a, int w, unsigned char* o) {
  double_line([a](int i) { return static_cast<int>(a[i]); }, w,
              [o](int i, unsigned char v) { o[i] = v; });
}

void filter_rows_scalar(const unsigned char* const* rows, const std::int16_t* taps, int w,
                        unsigned char* out) {
  for (int x = 0; x < w; ++x) {
    out[x] = jpgdec_filter_out(taps4(taps, rows[0][x], rows[1][x], rows[2][x], rows[3][x]));
  }
}

void ycc_to_rgb_scalar(const unsigned char* y, const unsigned char* cb, const unsigned char* cr,
                       int w, unsigned char* rgb) {
  for (int x = 0; x < w; ++x) {
    const int l = y[x] * 256;
    const int b = cb[x] - 128;
    const int r = cr[x] - 128;
    rgb[3 * x] = jpgdec_clip((l + 359 * r + 128) >> 8);
    rgb[3 * x + 1] = jpgdec_clip((l - 88 * b - 183 * r + 128) >> 8);
    rgb[3 * x + 2] = jpgdec_clip((l + 454 * b + 128) >> 8);
  }
}

}  // namespace

const JpgDecKernels JPGDEC_SCALAR_KERNELS = {"scalar", jpgdec_idct_block, upsample_row_scalar,
                                             filter_rows_scalar, ycc_to_rgb_scalar};

const JpgDecKernels& jpgdec_kernels() {
  if (jpgdec_form() == JpgDecForm::automatic) {
    if (const JpgDecKernels* v = jpgdec_vector_kernels()) return *v;
  }
  return JPGDEC_SCALAR_KERNELS;
}

}  // namespace tavrik
