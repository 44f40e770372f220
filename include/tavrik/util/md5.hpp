// MD5 message digests, exactly as RFC 1321 defines them.
//
// An incremental context (md5_init, any mix of md5_update /
// md5_update_string / md5_update_file, md5_final) and one-call forms for a
// buffer, a string or a whole file, with the digest as 16 bytes or as 32
// upper-case hexadecimal characters. The module allocates nothing and keeps
// no mutable global state; a context belongs to its caller and may be used by
// one thread at a time.
#pragma once

#include <cstdint>

namespace tavrik {

struct Md5Context {
  std::uint32_t state[4];    // chaining words A, B, C, D
  std::uint32_t count[2];    // message length in bits mod 2^64: low word, high word
  unsigned char buffer[64];  // bytes not yet transformed: (count[0] / 8) mod 64 of them
};

// The padding md5_final appends: 0x80, then zeros.
inline constexpr unsigned char MD5_PADDING[64] = {0x80};

inline constexpr int MD5_DIGEST_SIZE = 16;
inline constexpr int MD5_HEX_SIZE = 33;  // 32 digits and a terminating NUL

void md5_init(Md5Context* ctx);
void md5_update(Md5Context* ctx, const void* data, std::uint32_t length);
// Writes the digest, then overwrites the whole context with zeros; the context
// must be initialised again before further use.
void md5_final(unsigned char digest[16], Md5Context* ctx);

void md5_buffer(const void* data, std::uint32_t length, unsigned char digest[16]);
void md5_to_hex(const unsigned char digest[16], char hex[33]);
void md5_buffer_hex(const void* data, std::uint32_t length, char hex[33]);
// Feeds the text without its terminating NUL.
void md5_update_string(Md5Context* ctx, const char* text);

// 0 on success. -1 when the file cannot be opened or a read fails part-way;
// the output (or the context of md5_update_file) is then left as it was.
int md5_file(const char* path, unsigned char digest[16]);
int md5_file_hex(const char* path, char hex[33]);
// Feeds the whole file into ctx without initialising or finishing it.
int md5_update_file(Md5Context* ctx, const char* path);

// Folds one 64-byte block into the chaining words.
void md5_transform(std::uint32_t state[4], const unsigned char block[64]);

}  // namespace tavrik
