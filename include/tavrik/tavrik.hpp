// Umbrella header of the Tavrik support library.
//
// Each header says whether its functions may be called from several threads.
#pragma once

#include "tavrik/util/alloc.hpp"
#include "tavrik/util/path.hpp"
#include "tavrik/util/file.hpp"
#include "tavrik/util/dir_list.hpp"
#include "tavrik/util/dir_walk.hpp"
#include "tavrik/util/md5.hpp"
#include "tavrik/util/file_hooks.hpp"
#include "tavrik/image/image.hpp"
#include "tavrik/image/png_kit.hpp"
#include "tavrik/image/image_resize.hpp"
#include "tavrik/icon/icon_container.hpp"
#include "tavrik/icon/icon_file.hpp"
#include "tavrik/icon/icon_write.hpp"
#include "tavrik/jpeg/encoder/jpeg_encode.hpp"
#include "tavrik/writers/gif_palette.hpp"
#include "tavrik/writers/gif_write.hpp"
#include "tavrik/writers/tga_write.hpp"
#include "tavrik/writers/wav_write.hpp"
#include "tavrik/jpeg/decoder/jpgdec.hpp"
#include "tavrik/text/charset.hpp"
#include "tavrik/text/text_convert.hpp"
#include "tavrik/text/utf8.hpp"
