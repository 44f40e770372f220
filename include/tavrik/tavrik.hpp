// Umbrella header of the Tavrik support library.
#pragma once

#include "util/alloc.hpp"
#include "util/path.hpp"
#include "util/dir_list.hpp"
#include "util/md5.hpp"
#include "util/file_hooks.hpp"
#include "image/image.hpp"
#include "image/png_kit.hpp"
#include "jpeg/encoder/jpeg_encode.hpp"
#include "writers/gif_palette.hpp"
#include "writers/gif_write.hpp"
#include "writers/tga_write.hpp"
#include "writers/wav_write.hpp"
#include "jpeg/decoder/jpgdec.hpp"
#include "text/charset.hpp"
#include "text/text_convert.hpp"
#include "text/utf8.hpp"
