// WAV writer: a block of PCM sample bytes as a canonical RIFF/WAVE file, a
// 44-byte header ("fmt " chunk of 16 bytes, "data" chunk header) followed by
// the samples unchanged.
//
// Threads: the writer keeps its state in the call and may run on several
// threads at once (on distinct files).
#pragma once

namespace tavrik {

// Writes size bytes of interleaved samples to path with the given channel
// count, bits per sample and sample rate (channels and bits are stored as
// 16-bit fields). No pad byte follows an odd size. Returns 0 when the whole
// file was written; -1 when nothing was written for a negative size or
// missing data, when the file could not be created, or when any byte or the
// close failed. The file is put in place whole.
int wav_write(const char* path, int channels, int bits, int rate, const void* data, int size);

}  // namespace tavrik
