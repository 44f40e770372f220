// Constants of the GIF89a file format as the writer uses them, named after
// the format's fields. Not installed.
#pragma once

namespace tavrik::gif_format {

inline constexpr char SIGNATURE[] = "GIF89a";  // 6 bytes, no terminator in the file

// Logical screen descriptor packed field: global colour table present,
// colour resolution 8 bits, not sorted, table of 2 entries.
inline constexpr unsigned char SCREEN_FLAGS = 0xF0;

inline constexpr unsigned char EXTENSION_INTRODUCER = 0x21;
inline constexpr unsigned char APPLICATION_LABEL = 0xFF;
inline constexpr unsigned char GRAPHIC_CONTROL_LABEL = 0xF9;
inline constexpr unsigned char IMAGE_SEPARATOR = 0x2C;
inline constexpr unsigned char TRAILER = 0x3B;
inline constexpr unsigned char BLOCK_TERMINATOR = 0x00;

inline constexpr char LOOPING_APPLICATION[] = "NETSCAPE2.0";  // 11 bytes

// Graphic control packed field: disposal method 1 (leave the frame in place),
// transparent colour flag set, no user input.
inline constexpr unsigned char GRAPHIC_CONTROL_FLAGS = 0x05;
inline constexpr unsigned char TRANSPARENT_INDEX = 0;

// Image descriptor packed field: local colour table present, not interlaced,
// not sorted; the low 3 bits give the table size as 2^(field + 1).
inline constexpr unsigned char LOCAL_TABLE_FLAG = 0x80;

inline constexpr int MAX_SUB_BLOCK = 255;
inline constexpr int MAX_CODE = 4095;  // 12-bit LZW codes
// Decoders need a minimum code size of at least 2, also for 2-colour tables.
inline constexpr int MIN_LZW_CODE_SIZE = 2;

}  // namespace tavrik::gif_format
