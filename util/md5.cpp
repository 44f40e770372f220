// MD5 (RFC 1321): the compression function, the incremental context and the
// buffer, string and file conveniences.
//
// The compression function keeps the four working words in registers and
// reads each message word straight from the block when a step needs it, so
// no decoded copy of the message is left behind in memory; whole blocks of a
// caller's data are transformed where they lie, without being copied into the
// context. Nothing here allocates.
#include "tavrik/util/md5.hpp"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#include "util/bytes.hpp"
#include "tavrik/util/file.hpp"

namespace tavrik {

namespace {

// RFC 1321, 3.3: the initial chaining words A, B, C, D.
constexpr std::array<std::uint32_t, 4> INITIAL_STATE = {0x67452301, 0xefcdab89, 0x98badcfe,
                                                        0x10325476};

// RFC 1321, 3.4: T[i] = floor(2^32 * |sin(i)|), i = 1..64, listed in the
// order the 64 steps use them (the values of the RFC's reference code).
constexpr std::array<std::uint32_t, 64> T = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};
static_assert(T[0] == 0xd76aa478 && T[15] == 0x49b40821 && T[16] == 0xf61e2562 &&
              T[47] == 0xc4ac5665 && T[48] == 0xf4292244 && T[63] == 0xeb86d391);
static_assert(MD5_PADDING[0] == 0x80 && MD5_PADDING[1] == 0 && MD5_PADDING[63] == 0);
static_assert(sizeof(Md5Context) == 88, "four state words, two count words, 64 bytes");

constexpr std::uint32_t rotl(std::uint32_t x, int s) {
  return (x << s) | (x >> (32 - s));
}

inline std::uint32_t word(const unsigned char* block, int k) {
  return bytes::read_le32(block + 4 * k);
}

// One step of each round (RFC 1321, 3.4). The message word and constant are
// added first: they do not depend on the previous step, so that sum is ready
// by the time b is. The round functions are written so that the part that
// does not involve b can start early too.
inline void step_f(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                   std::uint32_t x, int s, std::uint32_t t) {
  a += x + t;
  a += d ^ (b & (c ^ d));  // F = (b & c) | (~b & d)
  a = rotl(a, s) + b;
}
inline void step_g(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                   std::uint32_t x, int s, std::uint32_t t) {
  a += x + t;
  a += (c & ~d);  // G = (b & d) | (c & ~d); the two halves never overlap, so + is |
  a += (b & d);
  a = rotl(a, s) + b;
}
inline void step_h(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                   std::uint32_t x, int s, std::uint32_t t) {
  a += x + t;
  a += b ^ (c ^ d);  // H = b ^ c ^ d
  a = rotl(a, s) + b;
}
inline void step_i(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                   std::uint32_t x, int s, std::uint32_t t) {
  a += x + t;
  a += c ^ (b | ~d);  // I
  a = rotl(a, s) + b;
}

// Folds nblocks consecutive 64-byte blocks into state.
void transform_blocks(std::uint32_t state[4], const unsigned char* p, std::size_t nblocks) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; nblocks > 0; --nblocks, p += 64) {
    const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

    // Round 1: words in order, rotations 7 12 17 22.
    step_f(a, b, c, d, word(p, 0), 7, T[0]);
    step_f(d, a, b, c, word(p, 1), 12, T[1]);
    step_f(c, d, a, b, word(p, 2), 17, T[2]);
    step_f(b, c, d, a, word(p, 3), 22, T[3]);
    step_f(a, b, c, d, word(p, 4), 7, T[4]);
    step_f(d, a, b, c, word(p, 5), 12, T[5]);
    step_f(c, d, a, b, word(p, 6), 17, T[6]);
    step_f(b, c, d, a, word(p, 7), 22, T[7]);
    step_f(a, b, c, d, word(p, 8), 7, T[8]);
    step_f(d, a, b, c, word(p, 9), 12, T[9]);
    step_f(c, d, a, b, word(p, 10), 17, T[10]);
    step_f(b, c, d, a, word(p, 11), 22, T[11]);
    step_f(a, b, c, d, word(p, 12), 7, T[12]);
    step_f(d, a, b, c, word(p, 13), 12, T[13]);
    step_f(c, d, a, b, word(p, 14), 17, T[14]);
    step_f(b, c, d, a, word(p, 15), 22, T[15]);

    // Round 2: words 1 + 5i mod 16, rotations 5 9 14 20.
    step_g(a, b, c, d, word(p, 1), 5, T[16]);
    step_g(d, a, b, c, word(p, 6), 9, T[17]);
    step_g(c, d, a, b, word(p, 11), 14, T[18]);
    step_g(b, c, d, a, word(p, 0), 20, T[19]);
    step_g(a, b, c, d, word(p, 5), 5, T[20]);
    step_g(d, a, b, c, word(p, 10), 9, T[21]);
    step_g(c, d, a, b, word(p, 15), 14, T[22]);
    step_g(b, c, d, a, word(p, 4), 20, T[23]);
    step_g(a, b, c, d, word(p, 9), 5, T[24]);
    step_g(d, a, b, c, word(p, 14), 9, T[25]);
    step_g(c, d, a, b, word(p, 3), 14, T[26]);
    step_g(b, c, d, a, word(p, 8), 20, T[27]);
    step_g(a, b, c, d, word(p, 13), 5, T[28]);
    step_g(d, a, b, c, word(p, 2), 9, T[29]);
    step_g(c, d, a, b, word(p, 7), 14, T[30]);
    step_g(b, c, d, a, word(p, 12), 20, T[31]);

    // Round 3: words 5 + 3i mod 16, rotations 4 11 16 23.
    step_h(a, b, c, d, word(p, 5), 4, T[32]);
    step_h(d, a, b, c, word(p, 8), 11, T[33]);
    step_h(c, d, a, b, word(p, 11), 16, T[34]);
    step_h(b, c, d, a, word(p, 14), 23, T[35]);
    step_h(a, b, c, d, word(p, 1), 4, T[36]);
    step_h(d, a, b, c, word(p, 4), 11, T[37]);
    step_h(c, d, a, b, word(p, 7), 16, T[38]);
    step_h(b, c, d, a, word(p, 10), 23, T[39]);
    step_h(a, b, c, d, word(p, 13), 4, T[40]);
    step_h(d, a, b, c, word(p, 0), 11, T[41]);
    step_h(c, d, a, b, word(p, 3), 16, T[42]);
    step_h(b, c, d, a, word(p, 6), 23, T[43]);
    step_h(a, b, c, d, word(p, 9), 4, T[44]);
    step_h(d, a, b, c, word(p, 12), 11, T[45]);
    step_h(c, d, a, b, word(p, 15), 16, T[46]);
    step_h(b, c, d, a, word(p, 2), 23, T[47]);

    // Round 4: words 7i mod 16, rotations 6 10 15 21.
    step_i(a, b, c, d, word(p, 0), 6, T[48]);
    step_i(d, a, b, c, word(p, 7), 10, T[49]);
    step_i(c, d, a, b, word(p, 14), 15, T[50]);
    step_i(b, c, d, a, word(p, 5), 21, T[51]);
    step_i(a, b, c, d, word(p, 12), 6, T[52]);
    step_i(d, a, b, c, word(p, 3), 10, T[53]);
    step_i(c, d, a, b, word(p, 10), 15, T[54]);
    step_i(b, c, d, a, word(p, 1), 21, T[55]);
    step_i(a, b, c, d, word(p, 8), 6, T[56]);
    step_i(d, a, b, c, word(p, 15), 10, T[57]);
    step_i(c, d, a, b, word(p, 6), 15, T[58]);
    step_i(b, c, d, a, word(p, 13), 21, T[59]);
    step_i(a, b, c, d, word(p, 4), 6, T[60]);
    step_i(d, a, b, c, word(p, 11), 10, T[61]);
    step_i(c, d, a, b, word(p, 2), 15, T[62]);
    step_i(b, c, d, a, word(p, 9), 21, T[63]);

    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

// Feeds the rest of the file into ctx; false when a read failed (the bytes
// read before the failure have been fed).
bool feed_file(Md5Context* ctx, std::FILE* f) {
  unsigned char block[1024];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0) {
    md5_update(ctx, block, static_cast<std::uint32_t>(got));
  }
  return std::ferror(f) == 0;
}

}  // namespace

void md5_transform(std::uint32_t state[4], const unsigned char block[64]) {
  transform_blocks(state, block, 1);
}

void md5_init(Md5Context* ctx) {
  ctx->count[0] = 0;
  ctx->count[1] = 0;
  for (int i = 0; i < 4; ++i) ctx->state[i] = INITIAL_STATE[static_cast<std::size_t>(i)];
}

void md5_update(Md5Context* ctx, const void* data, std::uint32_t length) {
  const auto* in = static_cast<const unsigned char*>(data);
  std::uint32_t index = (ctx->count[0] >> 3) & 0x3F;

  const std::uint32_t bits_low = length << 3;
  ctx->count[0] += bits_low;
  if (ctx->count[0] < bits_low) ++ctx->count[1];
  ctx->count[1] += length >> 29;

  const std::uint32_t part = 64 - index;
  std::uint32_t i = 0;
  if (length >= part) {
    std::memcpy(ctx->buffer + index, in, part);
    transform_blocks(ctx->state, ctx->buffer, 1);
    const std::uint32_t whole = (length - part) / 64;
    transform_blocks(ctx->state, in + part, whole);
    i = part + whole * 64;
    index = 0;
  }
  if (length > i) std::memcpy(ctx->buffer + index, in + i, length - i);
}

void md5_final(unsigned char digest[16], Md5Context* ctx) {
  unsigned char bits[8];
  bytes::write_le32(bits, ctx->count[0]);
  bytes::write_le32(bits + 4, ctx->count[1]);

  const std::uint32_t index = (ctx->count[0] >> 3) & 0x3F;
  const std::uint32_t pad = index < 56 ? 56 - index : 120 - index;
  md5_update(ctx, MD5_PADDING, pad);
  md5_update(ctx, bits, 8);

  for (int i = 0; i < 4; ++i) bytes::write_le32(digest + 4 * i, ctx->state[i]);
  std::memset(ctx, 0, sizeof *ctx);
}

void md5_buffer(const void* data, std::uint32_t length, unsigned char digest[16]) {
  Md5Context ctx;
  md5_init(&ctx);
  md5_update(&ctx, data, length);
  md5_final(digest, &ctx);
}

void md5_to_hex(const unsigned char digest[16], char hex[33]) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    hex[2 * i] = DIGITS[digest[i] >> 4];
    hex[2 * i + 1] = DIGITS[digest[i] & 0x0F];
  }
  hex[32] = '\0';
}

void md5_buffer_hex(const void* data, std::uint32_t length, char hex[33]) {
  unsigned char digest[16];
  md5_buffer(data, length, digest);
  md5_to_hex(digest, hex);
}

void md5_update_string(Md5Context* ctx, const char* text) {
  // A string longer than a 32-bit count goes in several pieces.
  std::size_t left = std::strlen(text);
  constexpr std::size_t PIECE = std::size_t{1} << 30;
  while (left > 0) {
    const std::size_t n = left < PIECE ? left : PIECE;
    md5_update(ctx, text, static_cast<std::uint32_t>(n));
    text += n;
    left -= n;
  }
}

int md5_file(const char* path, unsigned char digest[16]) {
  File f(path, "rb");
  if (!f) return -1;
  Md5Context ctx;
  md5_init(&ctx);
  if (!feed_file(&ctx, f.get())) return -1;
  md5_final(digest, &ctx);
  return 0;
}

int md5_file_hex(const char* path, char hex[33]) {
  unsigned char digest[16];
  const int r = md5_file(path, digest);
  if (r == 0) md5_to_hex(digest, hex);
  return r;
}

int md5_update_file(Md5Context* ctx, const char* path) {
  File f(path, "rb");
  if (!f) return -1;
  // A read that fails part-way must leave the caller's context as it was.
  const Md5Context before = *ctx;
  if (!feed_file(ctx, f.get())) {
    *ctx = before;
    return -1;
  }
  return 0;
}

}  // namespace tavrik
