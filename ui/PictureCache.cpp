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
    if (it->stamp == *stamp) {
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
  entries_.push_front({std::string(gbk_path), *stamp, picture, bytes});
  bytes_ += bytes;
  // Only pictures the cache alone holds count against the budget and may go. One still shown
  // stays: dropping it would free nothing, and the next window that loads its file would
  // decode a second copy of it.
  std::size_t idle = 0;
  for (const Entry& entry : entries_) {
    if (entry.picture.use_count() == 1) idle += entry.bytes;
  }
  for (auto it = entries_.end(); idle > budget_ && it != entries_.begin();) {
    --it;
    if (it->picture.use_count() != 1) continue;
    idle -= it->bytes;
    bytes_ -= it->bytes;
    it = entries_.erase(it);
  }
  return picture;
}

}  // namespace triage::ui
