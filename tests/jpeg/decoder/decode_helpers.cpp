#include "decode_helpers.hpp"

#include <gtest/gtest.h>

namespace tavrik::test {

Decoded decode(const Bytes& data, JpgDecPath path) {
  jpgdec_set_path(path);
  Decoded d;
  d.result = jpgdec_decode(data.data(), static_cast<int>(data.size()));
  d.width = jpgdec_width();
  d.height = jpgdec_height();
  d.color = jpgdec_is_color();
  if (d.result == JPGDEC_OK) {
    const unsigned char* image = jpgdec_image();
    d.pixels.assign(image, image + jpgdec_image_size());
  }
  jpgdec_done();
  jpgdec_set_path(JpgDecPath::automatic);
  return d;
}

const char* path_name(JpgDecPath path) {
  switch (path) {
    case JpgDecPath::reference: return "reference";
    case JpgDecPath::scalar: return "scalar";
    case JpgDecPath::automatic: return "automatic";
  }
  return "?";
}

Decoded decode_all_paths(const Bytes& data, const std::string& what) {
  const Decoded ref = decode(data, JpgDecPath::reference);
  for (JpgDecPath path : {JpgDecPath::scalar, JpgDecPath::automatic}) {
    const Decoded d = decode(data, path);
    EXPECT_EQ(d.result, ref.result) << what << ": " << path_name(path) << " form";
    EXPECT_TRUE(d.pixels == ref.pixels) << what << ": " << path_name(path) << " form pixels differ";
  }
  return ref;
}

}  // namespace tavrik::test
