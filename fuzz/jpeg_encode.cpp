// Differential fuzz target of the JPEG encoder. The first bytes choose the
// size (1..72 each way, or a refused size), the pixel layout (including
// refused component counts) and the quality (any int, clamping included);
// the rest are the pixels, exactly as many as the image needs so that a
// read past them is caught by the address sanitizer. The reference form,
// the portable kernels and (where present) the vector kernels must agree
// byte for byte, count what they write, and frame the file properly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tavrik/jpeg/encoder/jpeg_encode.hpp"
#include "jpeg/encoder/jpeg_encode_internal.hpp"

namespace {

std::size_t collect(const void* data, std::size_t size, std::size_t count, void* sink) {
  auto* out = static_cast<std::vector<unsigned char>*>(sink);
  const auto* p = static_cast<const unsigned char*>(data);
  out->insert(out->end(), p, p + size * count);
  return count;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  int width = 1 + data[0] % 72;
  int height = 1 + data[1] % 72;
  const int components = data[2] % 6;  // 0, 2 and 5 are refused
  std::int32_t quality = 0;
  std::memcpy(&quality, data + 3, 4);
  if (data[0] == 0xFF) width = data[1] & 1 ? 65536 : -width;  // sizes the header cannot hold
  data += 7;
  size -= 7;

  const bool valid = width >= 1 && width <= 65535 && height >= 1 && height <= 65535 &&
                     (components == 1 || components == 3 || components == 4);
  std::vector<unsigned char> pixels;
  if (valid) {
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                  static_cast<std::size_t>(components));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = size ? data[i % size] : 0;
    pixels.shrink_to_fit();
  }
  const unsigned char* px = valid ? pixels.data() : data;

  std::vector<unsigned char> first;
  bool have_first = false;
  for (auto form : {tavrik::JpegEncodeForm::reference, tavrik::JpegEncodeForm::portable,
                    tavrik::JpegEncodeForm::avx2}) {
    if (!tavrik::jpeg_form_available(form)) continue;
    std::vector<unsigned char> out;
    int count = -1;
    const int rc = tavrik::jpeg_encode_with(form, &out, collect, &count, px, width, height,
                                            components, static_cast<int>(quality));
    check(rc == (valid ? 1 : 0));
    check(count >= 0 && static_cast<std::size_t>(count) == out.size());
    if (!valid) {
      check(out.empty());
      continue;
    }
    check(out.size() >= tavrik::jpeg_tables::kHeaderSize + 2);
    check(out[0] == 0xFF && out[1] == 0xD8);
    check(out[out.size() - 2] == 0xFF && out[out.size() - 1] == 0xD9);
    // Inside the entropy-coded data every 0xFF is followed by a stuffed 0.
    for (std::size_t i = tavrik::jpeg_tables::kHeaderSize; i + 2 < out.size(); ++i)
      if (out[i] == 0xFF) check(out[++i] == 0x00);
    if (!have_first) {
      first = std::move(out);
      have_first = true;
    } else {
      check(out == first);
    }
  }
  return 0;
}
