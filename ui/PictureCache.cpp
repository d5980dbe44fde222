// Decoded pictures kept by file.

#include "ui/PictureCache.h"

#include "platform/files.h"
#include "ui/Components.h"

namespace triage::ui {

std::shared_ptr<const Picture> PictureCache::Load(
    std::string_view gbk_path, const std::function<std::shared_ptr<const Picture>()>& load) {
  const std::optional<platform::FileStamp> stamp = platform::FileStampOf(gbk_path);
  if (!stamp) return load();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->path != gbk_path) continue;
    if (it->size == stamp->size && it->modified == stamp->modified) {
      entries_.splice(entries_.begin(), entries_, it);
      return it->picture;
    }
    // The file was written anew: its old picture goes.
    bytes_ -= it->bytes;
    entries_.erase(it);
    break;
  }
  std::shared_ptr<const Picture> picture = load();
  const std::size_t bytes =
      static_cast<std::size_t>(picture->Width()) * static_cast<std::size_t>(picture->Height()) * 4;
  entries_.push_front({std::string(gbk_path), stamp->size, stamp->modified, picture, bytes});
  bytes_ += bytes;
  while (bytes_ > budget_ && !entries_.empty()) {
    bytes_ -= entries_.back().bytes;
    entries_.pop_back();
  }
  return picture;
}

}  // namespace triage::ui
