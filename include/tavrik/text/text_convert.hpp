// Conversion between GBK, Unicode and UTF-8 text, with case, full-width and
// traditional-to-simplified folding.
//
// All routines work on bytes by table lookup (text/charset.hpp) and build
// the tables themselves on first use. The conversions are lossy: a character
// without a counterpart is dropped, never replaced by a substitute, and
// malformed input is never an error.
//
// Threads: the conversions read only the code tables and the caller's
// buffers; once the tables are built (charset_init, text/charset.hpp) they may
// run on several threads at once. text_console_init installs a process-wide
// converter and belongs to program start-up.
#pragma once

namespace tavrik {

// Flag bits of the in-place routines; other bits are ignored.
inline constexpr unsigned TEXT_LOWER = 1;       // ASCII letters to lower case (wins over TEXT_UPPER)
inline constexpr unsigned TEXT_UPPER = 2;       // ASCII letters to upper case
inline constexpr unsigned TEXT_HALFWIDTH = 4;   // ideographic space and full-width ASCII forms to ASCII
inline constexpr unsigned TEXT_SIMPLIFIED = 8;  // traditional and variant forms to standard forms

// Rewrite zero-terminated text in place; the text never gets longer and
// nothing past its terminating zero is touched. A null text is left alone.
void text_utf8_transform(char* text, unsigned flags);
void text_gbk_transform(char* text, unsigned flags);

// GBK to UTF-8. dst needs room for count / 2 * 3 + count % 2 + 1 bytes
// (3 * count / 2 + 1 always suffices), and all of that room may be written
// to: bytes after the terminator do not keep their values. On success dst
// is zero-terminated, the number of bytes written (without the terminator)
// is stored through out_len unless it is null, and 0 is returned. -1 when
// count is 0 or src or dst is null; dst and out_len are then untouched.
int text_gbk_to_utf8(const char* src, unsigned count, char* dst, int* out_len);

// UTF-8 to GBK. dst needs room for count + 1 bytes; otherwise as above.
int text_utf8_to_gbk(const char* src, unsigned count, char* dst, int* out_len);

// Prints UTF-8 text as GBK followed by a newline on standard output, through
// the console output of GBK text (so a UTF-8 terminal shows it readably). The
// text ends at the first zero byte the conversion produces; characters GBK
// lacks are dropped. A count of 0 or less, or a null text, prints an empty line.
void text_print_utf8(const char* text, int count);

// Lets the console output of GBK text show readably where the console wants
// UTF-8 (see platform::console_write_gbk). Programs that print GBK text call
// this once; text_print_utf8 does so itself.
void text_console_init();

}  // namespace tavrik
