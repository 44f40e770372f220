// Fuzz target for the JPEG decoder (baseline, progressive, several scans):
// jpgdec_decode on arbitrary bytes, once in each form (vector kernels with
// banded and with whole planes, scalar kernels, reference). The forms must
// agree on the result and, when the image decodes, on its size and every
// byte; a disagreement stops the run like a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tavrik/jpeg/decoder/jpgdec.hpp"
#include "jpeg/decoder/jpgdec_internal.hpp"

namespace {

struct Outcome {
  int result;
  int width;
  int height;
  int color;
  std::vector<unsigned char> pixels;
};

Outcome run(const std::uint8_t* data, std::size_t size, tavrik::JpgDecForm form, bool whole = false) {
  using namespace tavrik;
  jpgdec_set_form(form);
  jpgdec_set_whole_planes(whole);
  Outcome o{jpgdec_decode(data, static_cast<int>(size)), 0, 0, 0, {}};
  if (o.result == JPGDEC_OK) {
    o.width = jpgdec_width();
    o.height = jpgdec_height();
    o.color = jpgdec_is_color();
    const unsigned char* image = jpgdec_image();
    o.pixels.assign(image, image + jpgdec_image_size());
  }
  jpgdec_done();
  jpgdec_set_whole_planes(false);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrik;
  if (size > (1u << 20)) return 0;
  // Frames of up to 16 MiB: large enough for every code path, small enough
  // to keep the runs fast.
  jpgdec_set_memory_cap(16u << 20);
  const Outcome fast = run(data, size, JpgDecForm::automatic);
  const Outcome whole = run(data, size, JpgDecForm::automatic, true);
  const Outcome scalar = run(data, size, JpgDecForm::scalar);
  const Outcome reference = run(data, size, JpgDecForm::reference);
  jpgdec_set_form(JpgDecForm::automatic);
  for (const Outcome* o : {&fast, &whole, &scalar}) {
    if (o->result != reference.result || o->width != reference.width ||
        o->height != reference.height || o->color != reference.color ||
        o->pixels != reference.pixels) {
      __builtin_trap();
    }
  }
  if (reference.result == JPGDEC_OK &&
      reference.pixels.size() != static_cast<std::size_t>(reference.width) *
                                     static_cast<std::size_t>(reference.height) *
                                     (reference.color ? 3u : 1u)) {
    __builtin_trap();
  }
  return 0;
}
