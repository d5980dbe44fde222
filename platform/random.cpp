// Random bytes: getrandom on Linux, the standard library's random device elsewhere.

#include "platform/random.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#ifdef __linux__
#include <sys/random.h>
#else
#include <random>
#endif

namespace triage::platform {

// Fills the buffer front to back, so a false return can leave part of it already overwritten.
bool SystemRandomBytes(void* out, std::size_t count) {
  auto* bytes = static_cast<unsigned char*>(out);
#ifdef __linux__
  while (count > 0) {
    const ssize_t got = getrandom(bytes, count, 0);
    if (got < 0) {
      // A signal interrupted the call before it gave any bytes: ask again.
      if (errno == EINTR) continue;
      return false;
    }
    // After a short read, 300 asked and 256 given, the next round asks for the remaining 44.
    bytes += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
#else
  try {
    std::random_device device;
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(device());
    return true;
  } catch (...) {
    return false;
  }
#endif
}

}  // namespace triage::platform
