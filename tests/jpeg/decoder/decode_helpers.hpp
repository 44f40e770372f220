// Runs the decoder for the tests: one call of jpgdec_decode in a chosen form,
// everything the accessors say copied out, jpgdec_done.
#pragma once

#include <string>
#include <vector>

#include "jpeg/decoder/jpgdec_internal.hpp"
#include "jpeg_builder.hpp"

namespace tavrik::test {

struct Decoded {
  int result = -1;
  int width = 0;
  int height = 0;
  int color = 0;
  Bytes pixels;  // empty unless the result is JPGDEC_OK
};

Decoded decode(const Bytes& data, JpgDecForm form = JpgDecForm::automatic);

inline constexpr JpgDecForm kAllForms[] = {JpgDecForm::reference, JpgDecForm::scalar,
                                           JpgDecForm::automatic};
const char* form_name(JpgDecForm form);

// Decodes in every form; expects the same result from each, and the same
// pixels when the result is JPGDEC_OK. Returns the reference form's outcome.
Decoded decode_all_forms(const Bytes& data, const std::string& what);

// Sets the automatic form back on leaving scope.
struct FormGuard {
  ~FormGuard() { jpgdec_set_form(JpgDecForm::automatic); }
};

}  // namespace tavrik::test
