/*
 * Runs one JPEG stream through the decoder's global state and snapshots the outcome, singly or
 * once per form with the reference form as the yardstick.
 */
#include "decode_helpers.hpp"

#include <gtest/gtest.h>

namespace tavrik::test {

Decoded decode(const Bytes& data, JpgDecForm form) {
  jpgdec_set_form(form);
  Decoded d;
  d.result = jpgdec_decode(data.data(), static_cast<int>(data.size()));
  d.width = jpgdec_width();
  d.height = jpgdec_height();
  d.color = jpgdec_is_color();
  // The pixels are copied before jpgdec_done, so Decoded owns them; on failure they stay empty.
  if (d.result == JPGDEC_OK) {
    const unsigned char* image = jpgdec_image();
    d.pixels.assign(image, image + jpgdec_image_size());
  }
  jpgdec_done();
  jpgdec_set_form(JpgDecForm::automatic);
  return d;
}

const char* form_name(JpgDecForm form) {
  switch (form) {
    case JpgDecForm::reference: return "reference";
    case JpgDecForm::scalar: return "scalar";
    case JpgDecForm::automatic: return "automatic";
  }
  return "?";
}

Decoded decode_all_forms(const Bytes& data, const std::string& what) {
  const Decoded ref = decode(data, JpgDecForm::reference);
  for (JpgDecForm form : {JpgDecForm::scalar, JpgDecForm::automatic}) {
    const Decoded d = decode(data, form);
    // EXPECT rather than ASSERT, so a mismatch in one form still lets the next be compared.
    EXPECT_EQ(d.result, ref.result) << what << ": " << form_name(form) << " form";
    EXPECT_TRUE(d.pixels == ref.pixels) << what << ": " << form_name(form) << " form pixels differ";
  }
  return ref;
}

}  // namespace tavrik::test
