// WAV writer: canonical PCM WAV files, a 44-byte header and the samples.
//
// The header's derived fields are computed as 32-bit signed values that wrap
// on overflow (and divide truncating toward zero), so odd arguments give the
// same header bytes on every platform rather than undefined behaviour.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "util/bytes.hpp"
#include "tavrik/util/file.hpp"
#include "tavrik/writers/wav_write.hpp"

namespace tavrik {

namespace {

std::int32_t wrap32(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

}  // namespace

int wav_write(const char* path, int channels, int bits, int rate, const void* data, int size) {
  if (path == nullptr || size < 0 || (size > 0 && data == nullptr)) return -1;
  const auto ch = static_cast<std::int16_t>(channels);
  const auto bps = static_cast<std::int16_t>(bits);

  OutputFile file;
  if (!file.open(path)) return -1;

  const std::int32_t byte_rate = wrap32(std::int64_t{wrap32(std::int64_t{ch} * rate)} * bps) / 8;
  const std::int32_t block_align = (ch * bps) / 8;

  unsigned char h[44];
  std::memcpy(h, "RIFF", 4);
  bytes::write_le32(h + 4, static_cast<std::uint32_t>(size) + 36u);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  bytes::write_le32(h + 16, 16);  // size of the format chunk
  bytes::write_le16(h + 20, 1);   // PCM
  bytes::write_le16(h + 22, static_cast<std::uint16_t>(ch));
  bytes::write_le32(h + 24, static_cast<std::uint32_t>(rate));
  bytes::write_le32(h + 28, static_cast<std::uint32_t>(byte_rate));
  bytes::write_le16(h + 32, static_cast<std::uint16_t>(block_align));
  bytes::write_le16(h + 34, static_cast<std::uint16_t>(bps));
  std::memcpy(h + 36, "data", 4);
  bytes::write_le32(h + 40, static_cast<std::uint32_t>(size));
  if (!file.write(h, sizeof h)) return -1;
  if (!file.write(data, static_cast<std::size_t>(size))) return -1;
  return file.commit() ? 0 : -1;
}

}  // namespace tavrik
