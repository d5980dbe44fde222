#pragma once
// Pictures compared pixel by pixel, for the tests of the Qt backend (header only: the support
// library itself does not link Qt).

#include <QImage>

namespace triage::test {

// The number of pixels where `a` and `b` differ; -1 when their sizes differ.
inline int DifferingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
  }
  return count;
}

}  // namespace triage::test
