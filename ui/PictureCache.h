#pragma once
// Decoded pictures kept by file, so that a photo shown again is neither read nor decoded again.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace triage::ui {

class Picture;

// Pictures by the path and the stamp of their file (platform::FileStamp): a file written anew,
// or another file put in its place, is decoded anew, even with the old size and modification
// time. The cache holds its pictures strongly, so a picture box that
// is cleared and loaded with the same file again finds it. A picture held elsewhere too (shown
// by a box) is always kept, whatever its size, so that it is never decoded twice; of those the
// cache alone holds, the least recently loaded go once their pixels pass the budget.
class PictureCache {
 public:
  // `budget_bytes`: the pixels of the pictures not shown that may be kept.
  explicit PictureCache(std::size_t budget_bytes) : budget_(budget_bytes) {}

  // The picture of the file at `gbk_path`: the kept one when its file is unchanged, else what
  // `load` returns (it reads and decodes the file, and raises when it cannot), kept from then
  // on. A path whose file cannot be examined is never kept: `load` runs and reports it.
  std::shared_ptr<const Picture> Load(std::string_view gbk_path,
                                      const std::function<std::shared_ptr<const Picture>()>& load);

  void Clear() {
    entries_.clear();
    bytes_ = 0;
  }
  // Pixels kept, shown or not, in bytes at four bytes a pixel.
  std::size_t Bytes() const { return bytes_; }
  std::size_t Count() const { return entries_.size(); }

 private:
  struct Entry {
    std::string path;
    platform::FileStamp stamp;
    std::shared_ptr<const Picture> picture;
    std::size_t bytes = 0;
  };
  std::size_t budget_;
  std::size_t bytes_ = 0;
  std::list<Entry> entries_;  // most recently loaded first
};

}  // namespace triage::ui
