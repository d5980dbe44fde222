// Rows of 32-bit pixels set or copied into a window's image, the long ones by streaming stores.

#include "ui/qt/PixelRows.h"

#include <cstddef>
#include <cstring>

namespace triage::ui {

namespace {

constexpr int kLinePixels = 16;  // a 64-byte cache line
// Below this a row is written with ordinary stores: its lines would be partly ordinary anyway.
constexpr int kStreamedFrom = 4 * kLinePixels;

// The pixels from `out` up to the next cache line's start (0 when it starts one).
int ToLineStart(const uint32_t* out) {
  const auto misplaced = reinterpret_cast<std::uintptr_t>(out) % 64;
  // Pixels are 4-byte aligned; an image's rows are too.
  return misplaced == 0 ? 0 : static_cast<int>((64 - misplaced) / 4);
}

}  // namespace

void StreamFill(uint32_t* out, int count, uint32_t pixel) {
#ifdef __SSE2__
  if (count >= kStreamedFrom && reinterpret_cast<std::uintptr_t>(out) % 4 == 0) {
    const int head = ToLineStart(out);
    FillPixels(out, head, pixel);
    const int lines = (count - head) / kLinePixels;
    const __m128i lanes = _mm_set1_epi32(static_cast<int>(pixel));
    auto* line = reinterpret_cast<__m128i*>(out + head);
    for (int i = 0; i < lines; ++i, line += 4) {
      _mm_stream_si128(line, lanes);
      _mm_stream_si128(line + 1, lanes);
      _mm_stream_si128(line + 2, lanes);
      _mm_stream_si128(line + 3, lanes);
    }
    const int done = head + lines * kLinePixels;
    FillPixels(out + done, count - done, pixel);
    return;
  }
#endif
  FillPixels(out, count, pixel);
}

void StreamCopy(uint32_t* out, const uint32_t* from, int count) {
#ifdef __SSE2__
  if (count >= kStreamedFrom && reinterpret_cast<std::uintptr_t>(out) % 4 == 0) {
    const int head = ToLineStart(out);
    std::memcpy(out, from, static_cast<std::size_t>(head) * 4);
    const int lines = (count - head) / kLinePixels;
    auto* line = reinterpret_cast<__m128i*>(out + head);
    const auto* source = reinterpret_cast<const __m128i*>(from + head);
    for (int i = 0; i < lines; ++i, line += 4, source += 4) {
      _mm_stream_si128(line, _mm_loadu_si128(source));
      _mm_stream_si128(line + 1, _mm_loadu_si128(source + 1));
      _mm_stream_si128(line + 2, _mm_loadu_si128(source + 2));
      _mm_stream_si128(line + 3, _mm_loadu_si128(source + 3));
    }
    const int done = head + lines * kLinePixels;
    std::memcpy(out + done, from + done, static_cast<std::size_t>(count - done) * 4);
    return;
  }
#endif
  if (count > 0) std::memcpy(out, from, static_cast<std::size_t>(count) * 4);
}

void StreamFence() {
#ifdef __SSE2__
  _mm_sfence();
#endif
}

}  // namespace triage::ui
