// A photo stretched over its box with smoothing, as Qt's raster engine stretches it.
//
// Qt's bilinear fetch for a stretch along rows (qdrawhelper's "simple scale"): for each span
// of a row it finds the source position of the span's first pixel in 16.16 fixed point from
// the inverse of the image's transform, then steps by a fixed increment. A row of the source
// is first blended with the next one by the fraction of the row position (8 bits), channel by
// channel and rounded down; two neighbouring pixels of that blend are then blended by the
// fraction of the column position, rounded down. Positions left of the first or right of the
// last pixel take the edge pixel. The spans are the rows of the box within the clip, cut at
// every kChunk pixels, where the position is found afresh.

#include "ui/qt/SmoothScale.h"

#include <QTransform>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TRIAGE_SMOOTH_SCALE_AVX2 1
#endif

#include "ui/qt/RasterTarget.h"

namespace triage::ui {
namespace {

constexpr int kFixedOne = 1 << 16;
constexpr int kHalf = 1 << 15;
// The length Qt's span functions cut spans into (its BufferSize).
constexpr int kChunk = 2048;
// Room after the last pixel of a blended row, read (never used) by the 8-wide steps.
constexpr std::size_t kPad = 9;

// `count` three-byte pixels (red, green, blue) from `from` as opaque 32-bit ones.
void ExpandRgb888(const uchar* from, std::size_t count, uint32_t* to) {
  for (std::size_t x = 0; x < count; ++x, from += 3) {
    to[x] = 0xff000000u | uint32_t(from[0]) << 16 | uint32_t(from[1]) << 8 | from[2];
  }
}

#ifdef TRIAGE_SMOOTH_SCALE_AVX2
// The same four pixels at a time: each 16-byte load holds four pixels and four bytes more.
__attribute__((target("avx2"))) void ExpandRgb888Avx2(const uchar* from, std::size_t count,
                                                      uint32_t* to) {
  // Blue, green and red of each pixel into its low three bytes, alpha from `opaque`.
  const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
  std::size_t x = 0;
  // A load reads 16 bytes from pixel x: within the row while x + 6 <= count.
  for (; x + 6 <= count; x += 4) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x),
                     _mm_or_si128(_mm_shuffle_epi8(bytes, order), opaque));
  }
  ExpandRgb888(from + 3 * x, count - x, to + x);
}
#endif

// The pixels [first, last] of a source row as opaque 32-bit pixels; kept while the next output
// rows blend the same source row (an enlarged photo's rows come two, three times in a row).
// `expand` turns three-byte pixels into them.
class SourceRow {
 public:
  using Expand = void (*)(const uchar*, std::size_t, uint32_t*);
  SourceRow(const QImage& source, int first, int last, Expand expand)
      : source_(source),
        first_(first),
        expand_(expand),
        pixels_(static_cast<std::size_t>(last - first + 1)) {}
  const uint32_t* Of(int y) {
    if (y == y_) return pixels_.data();
    y_ = y;
    const uchar* row = source_.constScanLine(y);
    const std::size_t count = pixels_.size();
    if (source_.format() == QImage::Format_RGB888) {
      expand_(row + 3 * first_, count, pixels_.data());
    } else {
      const auto* from = reinterpret_cast<const uint32_t*>(row) + first_;
      // Qt reads an RGB32 pixel's unused byte as opaque.
      for (std::size_t x = 0; x < count; ++x) pixels_[x] = from[x] | 0xff000000u;
    }
    return pixels_.data();
  }

 private:
  const QImage& source_;
  int first_;
  Expand expand_;
  int y_ = -1;
  std::vector<uint32_t> pixels_;
};

// Two source rows blended, each channel in a 16-bit lane: red and blue (0x00RR00BB), alpha
// and green (0x00AA00GG), as Qt keeps them between its two steps.
struct Blended {
  std::vector<uint32_t> rb, ag;
};

// A chunk's columns: for each pixel, its left source column (from the chunk's first), whether
// the right one is the next (false at the edges, where both are the edge pixel), and the right
// one's weight and the left one's, each in both 16-bit halves. Between `inner_begin` and
// `inner_end` every right column is the next.
struct Columns {
  std::vector<int32_t> left;
  std::vector<uint8_t> next;
  std::vector<uint32_t> weight, counterweight;
  std::size_t inner_begin = 0, inner_end = 0;
  std::size_t Size() const { return left.size(); }
};

void BlendRows(const uint32_t* top, const uint32_t* bottom, uint32_t down, std::size_t count,
               Blended& out) {
  const uint32_t up = 256 - down;
  for (std::size_t x = 0; x < count; ++x) {
    out.rb[x] = (((top[x] & 0xff00ff) * up + (bottom[x] & 0xff00ff) * down) >> 8) & 0xff00ff;
    out.ag[x] =
        ((((top[x] >> 8) & 0xff00ff) * up + ((bottom[x] >> 8) & 0xff00ff) * down) >> 8) & 0xff00ff;
  }
}

inline uint32_t BlendColumns(const Blended& row, const Columns& columns, std::size_t i) {
  const int32_t left = columns.left[i], right = left + columns.next[i];
  const uint32_t w = columns.weight[i] & 0xffff, iw = 256 - w;
  const uint32_t rb = (row.rb[left] * iw + row.rb[right] * w) & 0xff00ff00;
  const uint32_t ag = (row.ag[left] * iw + row.ag[right] * w) & 0xff00ff00;
  return (rb >> 8) | ag;
}

void BlendColumnsRow(const Blended& row, const Columns& columns, uint32_t* out) {
  for (std::size_t i = 0; i < columns.Size(); ++i) out[i] = BlendColumns(row, columns, i);
}

#ifdef TRIAGE_SMOOTH_SCALE_AVX2
// The same two steps eight pixels at a time. The 16-bit products cannot overflow (255 * 256),
// so each lane holds what Qt's 32-bit arithmetic holds.
__attribute__((target("avx2"))) void BlendRowsAvx2(const uint32_t* top, const uint32_t* bottom,
                                                   uint32_t down, std::size_t count, Blended& out) {
  const __m256i mask = _mm256_set1_epi32(0x00ff00ff);
  const __m256i vdown = _mm256_set1_epi16(static_cast<short>(down));
  const __m256i vup = _mm256_set1_epi16(static_cast<short>(256 - down));
  // Vector stores may alias anything: what the loop reads is taken into locals first, or it
  // would be read again after every store.
  uint32_t* const out_rb = out.rb.data();
  uint32_t* const out_ag = out.ag.data();
  std::size_t x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + x));
    const __m256i rb = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(t, mask), vup),
                                        _mm256_mullo_epi16(_mm256_and_si256(b, mask), vdown));
    const __m256i ag = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(t, 8), vup),
                                        _mm256_mullo_epi16(_mm256_srli_epi16(b, 8), vdown));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out_rb + x), _mm256_srli_epi16(rb, 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out_ag + x), _mm256_srli_epi16(ag, 8));
  }
  if (x < count) {
    Blended rest{{}, {}};
    rest.rb.resize(count - x);
    rest.ag.resize(count - x);
    BlendRows(top + x, bottom + x, down, count - x, rest);
    std::copy(rest.rb.begin(), rest.rb.end(), out.rb.begin() + static_cast<std::ptrdiff_t>(x));
    std::copy(rest.ag.begin(), rest.ag.end(), out.ag.begin() + static_cast<std::ptrdiff_t>(x));
  }
}

// lanes[index] * counterweight + lanes[index + 1] * weight, lane by lane.
__attribute__((target("avx2"))) inline __m256i MixAvx2(const uint32_t* lanes, __m256i index,
                                                       __m256i weight, __m256i counterweight) {
  const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 1));
  return _mm256_add_epi16(
      _mm256_mullo_epi16(_mm256_permutevar8x32_epi32(here, index), counterweight),
      _mm256_mullo_epi16(_mm256_permutevar8x32_epi32(next, index), weight));
}

// Eight neighbouring output pixels read at most nine neighbouring blended pixels when the
// source is enlarged: each group is gathered by a permutation of two loads.
__attribute__((target("avx2"))) void BlendColumnsRowAvx2(const Blended& row, const Columns& columns,
                                                         uint32_t* out) {
  const __m256i high = _mm256_set1_epi32(static_cast<int>(0xff00ff00u));
  const std::size_t count = columns.Size();
  std::size_t i = 0;
  // The edges pixel by pixel.
  for (; i < columns.inner_begin; ++i) out[i] = BlendColumns(row, columns, i);
  // (As in BlendRowsAvx2, what the loop reads is taken into locals first.)
  const int32_t* const left = columns.left.data();
  const uint32_t* const weight = columns.weight.data();
  const uint32_t* const counterweight = columns.counterweight.data();
  const uint32_t* const rb_lanes = row.rb.data();
  const uint32_t* const ag_lanes = row.ag.data();
  const std::size_t inner_end = columns.inner_end;
  // An enlarged source steps at most one column a pixel, so eight pixels span at most eight
  // columns and their right neighbours.
  for (; i + 8 <= inner_end; i += 8) {
    const int32_t base = left[i];
    const __m256i index = _mm256_sub_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left + i)), _mm256_set1_epi32(base));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + i));
    const __m256i iw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counterweight + i));
    const __m256i rb = _mm256_srli_epi16(MixAvx2(rb_lanes + base, index, w, iw), 8);
    const __m256i ag = _mm256_and_si256(MixAvx2(ag_lanes + base, index, w, iw), high);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(rb, ag));
  }
  for (; i < count; ++i) out[i] = BlendColumns(row, columns, i);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

bool vectors_allowed = true;

}  // namespace

void SetSmoothScaleVectors(bool on) {
  vectors_allowed = on;
}

bool DrawSmoothScaled(QPainter& painter, const QRect& box, const QImage& source) {
  if (source.format() != QImage::Format_RGB32 && source.format() != QImage::Format_RGB888) {
    return false;
  }
  if (!painter.testRenderHint(QPainter::SmoothPixmapTransform) ||
      painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
    return false;
  }
  const int width = source.width(), height = source.height();
  // Far below where Qt's fixed-point positions would leave int.
  constexpr int kLargest = 1 << 13;
  if (box.isEmpty() || width <= 0 || height <= 0 || width > kLargest || height > kLargest ||
      box.width() > kLargest || box.height() > kLargest) {
    return false;
  }
  const std::optional<RasterTarget> target = RasterTargetOf(painter);
  if (!target) return false;
  if (std::abs(target->offset.x()) > kLargest || std::abs(target->offset.y()) > kLargest ||
      std::abs(box.x()) > kLargest || std::abs(box.y()) > kLargest) {
    return false;
  }

  // The transform as the raster engine builds it, and its inverse as its span data takes it
  // (shifted by 1/65536 to round the fixed-point positions the way it does).
  QTransform placed = painter.combinedTransform();
  placed.translate(box.x(), box.y());
  placed.scale(qreal(box.width()) / qreal(width), qreal(box.height()) / qreal(height));
  QTransform delta;
  delta.translate(1.0 / 65536, 1.0 / 65536);
  const QTransform inverse = (delta * placed).inverted();
  const double m11 = inverse.m11(), m21 = inverse.m21(), m12 = inverse.m12();
  const double m22 = inverse.m22(), dx = inverse.dx(), dy = inverse.dy();
  const int fdx = int(m11 * kFixedOne);
  if (int(m12 * kFixedOne) != 0 || m21 != 0 || fdx <= 0 || fdx > kFixedOne) return false;

  const QRegion area = target->clip & box.translated(target->offset);
  uchar* const bits = target->image->bits();
  const qsizetype stride = target->image->bytesPerLine();
#ifdef TRIAGE_SMOOTH_SCALE_AVX2
  const bool avx2 = vectors_allowed && HasAvx2();
  auto blend_rows = avx2 ? BlendRowsAvx2 : BlendRows;
  auto blend_columns = avx2 ? BlendColumnsRowAvx2 : BlendColumnsRow;
  auto expand = avx2 ? ExpandRgb888Avx2 : ExpandRgb888;
#else
  auto blend_rows = BlendRows;
  auto blend_columns = BlendColumnsRow;
  auto expand = ExpandRgb888;
#endif

  Columns columns;
  Blended blended;
  for (const QRect& rect : area) {
    for (int start = rect.left(); start <= rect.right(); start += kChunk) {
      const std::size_t length =
          static_cast<std::size_t>(std::min(kChunk, rect.right() + 1 - start));
      const double cx = start + 0.5;
      // Qt's expression, in its order: the sums must round as its do. The column positions do
      // not depend on the row (m21 is 0): the chunk's columns serve every row.
      int fx = int((m21 * (rect.top() + 0.5) + m11 * cx + dx) * kFixedOne) - kHalf;
      const int first = std::clamp(fx >> 16, 0, width - 1);
      columns.left.resize(length);
      columns.next.resize(length);
      columns.weight.resize(length);
      columns.counterweight.resize(length);
      int last = first;
      for (std::size_t i = 0; i < length; ++i, fx += fdx) {
        const int x = fx >> 16;
        const int left = std::clamp(x, 0, width - 1), right = std::clamp(x + 1, 0, width - 1);
        const uint32_t w = uint32_t(fx & 0xffff) >> 8;
        columns.left[i] = left - first;
        columns.next[i] = right != left;
        columns.weight[i] = w | w << 16;
        columns.counterweight[i] = (256 - w) | (256 - w) << 16;
        last = right;
      }
      // Clamping happens at the two ends only.
      columns.inner_begin = static_cast<std::size_t>(
          std::find(columns.next.begin(), columns.next.end(), 1) - columns.next.begin());
      columns.inner_end = std::max(
          columns.inner_begin,
          static_cast<std::size_t>(columns.next.rend() -
                                   std::find(columns.next.rbegin(), columns.next.rend(), 1)));
      const std::size_t count = static_cast<std::size_t>(last - first + 1);
      blended.rb.assign(count + kPad, 0);
      blended.ag.assign(count + kPad, 0);
      // Two rows kept: the pair blended moves down one source row at a time.
      SourceRow rows[2] = {{source, first, last, expand}, {source, first, last, expand}};
      for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const int fy = int((m22 * (y + 0.5) + m12 * cx + dy) * kFixedOne) - kHalf;
        int y1 = fy >> 16, y2;
        if (y1 < 0) {
          y1 = y2 = 0;
        } else if (y1 >= height - 1) {
          y1 = y2 = height - 1;
        } else {
          y2 = y1 + 1;
        }
        const uint32_t* top = rows[y1 & 1].Of(y1);
        const uint32_t* bottom = rows[y2 & 1].Of(y2);
        blend_rows(top, bottom, uint32_t(fy & 0xffff) >> 8, count, blended);
        blend_columns(blended, columns, reinterpret_cast<uint32_t*>(bits + y * stride) + start);
      }
    }
  }
  return true;
}

}  // namespace triage::ui
