#pragma once
// Rows of 32-bit pixels set or copied into a window's image, the long ones by streaming stores
// that pass the caches by.

#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace triage::ui {

// Sets the `count` pixels from `out` to `pixel`, with ordinary stores: for pixels that are
// read again soon (blended over, or short runs among others).
inline void FillPixels(uint32_t* out, int count, uint32_t pixel) {
  int x = 0;
#ifdef __SSE2__
  const __m128i lanes = _mm_set1_epi32(static_cast<int>(pixel));
  for (; x + 8 <= count; x += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), lanes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), lanes);
  }
#endif
  for (; x < count; ++x) out[x] = pixel;
}

// Pixels written once and not read again before the window is shown. A window's image (8 MiB
// at full HD) is not in the cache when a page change repaints it, and an ordinary store first
// reads the line it writes from memory: the whole cache lines of a long row are written with
// streaming stores instead, which do not, and the row's ends with ordinary ones. The pixels
// written are the same.
//
// Streaming stores are not ordered with other threads' reads: StreamFence() must be called
// after them and before the image is handed to the screen or to another thread.
void StreamFill(uint32_t* out, int count, uint32_t pixel);
// Copies the `count` pixels of `from` to `out` (not overlapping) as StreamFill writes.
void StreamCopy(uint32_t* out, const uint32_t* from, int count);
// Orders the streaming stores made so far before every store and read that follows.
void StreamFence();

}  // namespace triage::ui
