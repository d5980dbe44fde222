// Which calls are new, per window and across the windows of one process.

#include "display/call_board.h"

namespace triage {

// Compares a window's poll with the keys kept from its previous one and with the other windows'
// keys, then replaces its own. Failed empties that set, so the window also stops counting as a
// witness for the others.
std::vector<CalledEntry> CallBoard::Polled(int window, const std::vector<CalledEntry>& called) {
  std::vector<CalledEntry> fresh;
  std::set<std::string> keys;
  Seen& seen = windows_[window];
  for (const CalledEntry& entry : called) {
    if (!keys.insert(entry.key).second) continue;
    if (seen.taken && !seen.keys.count(entry.key) && !SeenElsewhere(window, entry.key)) {
      fresh.push_back(entry);
    }
  }
  // Replaced only after the loop, which still needs the previous poll's keys.
  seen.keys = std::move(keys);
  seen.taken = true;
  return fresh;
}

void CallBoard::Failed(int window) {
  windows_[window] = Seen{};
}

bool CallBoard::SeenElsewhere(int window, const std::string& key) const {
  for (const auto& [other, seen] : windows_) {
    if (other != window && seen.keys.count(key)) return true;
  }
  return false;
}

}  // namespace triage
