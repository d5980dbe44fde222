// The local host's IPv4 address: the host name resolved by the system's resolver (getaddrinfo on
// POSIX, WinSock 1.1 on Windows).

#include "platform/netaddr.h"

#include <string>

#ifdef _WIN32
#include <winsock2.h>

#include <cstring>
#ifdef _MSC_VER
#pragma comment(lib, "ws2_32.lib")
#endif
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace triage::platform {

#ifdef _WIN32

namespace {

// Starts WinSock 1.1 for its lifetime and cleans it up on every path out.
class WinSockSession {
 public:
  WinSockSession() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(1, 1), &data) == 0;
  }
  ~WinSockSession() {
    if (started_) WSACleanup();
  }
  bool Started() const { return started_; }

 private:
  bool started_ = false;
};

std::string FirstAddressOf(const std::string& name) {
  const hostent* entry = gethostbyname(name.c_str());
  if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list == nullptr ||
      entry->h_addr_list[0] == nullptr) {
    return {};
  }
  in_addr address;
  std::memcpy(&address, entry->h_addr_list[0], sizeof address);
  const char* dotted = inet_ntoa(address);
  return dotted != nullptr ? std::string(dotted) : std::string();
}

}  // namespace

std::string Ipv4AddressOfHost(std::string_view host_name) {
  // gethostbyname("") answers with the local host; an empty name names no host.
  if (host_name.empty()) return {};
  WinSockSession session;
  if (!session.Started()) return {};
  return FirstAddressOf(std::string(host_name));
}

std::string LocalIpv4Address() {
  WinSockSession session;
  if (!session.Started()) return {};
  char name[64] = {};
  if (gethostname(name, sizeof name) != 0) return {};
  name[sizeof name - 1] = '\0';
  return FirstAddressOf(name);
}

#else

std::string Ipv4AddressOfHost(std::string_view host_name) {
  const std::string name(host_name);
  if (name.empty()) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return {};
  std::string dotted;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) dotted = text;
    break;
  }
  freeaddrinfo(found);
  return dotted;
}

std::string LocalIpv4Address() {
  // The same 64-byte buffer the Windows build reads the name into; a longer name is cut and
  // then simply fails to resolve.
  char name[64] = {};
  if (gethostname(name, sizeof name) != 0) return {};
  name[sizeof name - 1] = '\0';
  return Ipv4AddressOfHost(name);
}

#endif

}  // namespace triage::platform
