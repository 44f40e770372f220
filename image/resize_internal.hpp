// Internals of the resampler shared with its tests (not installed).
#pragma once

namespace tavrik {

// With true, the resampler takes its portable loops even where vector ones
// exist; the two must give the same bytes. Not thread-safe: for tests.
void resize_force_portable(bool portable);

}  // namespace tavrik
