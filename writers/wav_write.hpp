// WAV writer: a block of PCM sample bytes as a canonical RIFF/WAVE file, a
// 44-byte header ("fmt " chunk of 16 bytes, "data" chunk header) followed by
// the samples unchanged.
#pragma once

namespace tavrik {

// Writes size bytes of interleaved samples to path with the given channel
// count, bits per sample and sample rate (channels and bits are stored as
// 16-bit fields). No pad byte follows an odd size. Returns 0 in every case;
// nothing is written for a negative size or missing data.
int wav_write(const char* path, int channels, int bits, int rate, const void* data, int size);

}  // namespace tavrik
