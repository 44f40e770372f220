// Umbrella header of the Tavrik support library.
//
// Each header says whether its functions may be called from several threads.
//
// File names: every function that takes a path (`const char* path`, a find
// pattern, a folder) takes UTF-8 on Windows and hands the system its UTF-16
// form, so any name the file system can hold works whatever the ANSI code
// page; text that is not UTF-8 names no file there. On POSIX a path is the
// bytes the system uses, unchanged. Paths the library hands back (listings,
// the executable's folder) follow the same rule.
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
