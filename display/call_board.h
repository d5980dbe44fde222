#pragma once
// Which calls are new: every window's called entries of its last poll, so that a call is
// announced when it first appears in one window's rooms, once for windows that share rooms,
// and again when it comes back after leaving the called state.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "display/display_rules.h"
#include "display/speech_text.h"

namespace triage {

// One called entry as the call statement gives it (GBK, trimmed).
struct CalledEntry {
  std::string key;      // the entry's identity: patient, doctor, room and number
  DoctorOnDuty doctor;  // the calling doctor (number, card, name, title) and the room's name
  CallFacts facts;      // what is said
};

// The windows' polls of one process; used on the GUI thread only.
class CallBoard {
 public:
  // Window `window`'s poll found `called`. Returns the entries to announce, in their order:
  // those that were not called at this window's previous good poll and that no other window
  // saw called at its last poll. The first poll of a window, and its first after a failed
  // one, announces nothing: it takes what stands.
  std::vector<CalledEntry> Polled(int window, const std::vector<CalledEntry>& called);
  // Window `window`'s poll failed: its next good poll takes what stands again.
  void Failed(int window);

 private:
  struct Seen {
    bool taken = false;          // a good poll since the start or the last failure
    std::set<std::string> keys;  // the entries called at that poll
  };
  bool SeenElsewhere(int window, const std::string& key) const;

  std::map<int, Seen> windows_;
};

}  // namespace triage
