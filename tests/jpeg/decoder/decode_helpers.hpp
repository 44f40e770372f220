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

Decoded decode(const Bytes& data, JpgDecPath path = JpgDecPath::automatic);

inline constexpr JpgDecPath kAllPaths[] = {JpgDecPath::reference, JpgDecPath::scalar,
                                           JpgDecPath::automatic};
const char* path_name(JpgDecPath path);

// Decodes in every form; expects the same result from each, and the same
// pixels when the result is JPGDEC_OK. Returns the reference form's outcome.
Decoded decode_all_paths(const Bytes& data, const std::string& what);

// Sets the automatic form back on leaving scope.
struct PathGuard {
  ~PathGuard() { jpgdec_set_path(JpgDecPath::automatic); }
};

}  // namespace tavrik::test
