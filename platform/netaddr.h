#pragma once
// The local host's IPv4 address, as the connection log records it.

#include <string>
#include <string_view>

namespace triage::platform {

// The first IPv4 address that resolving `host_name` gives, in dotted decimal form
// ("192.168.1.20"), or the empty text when the name does not resolve or lists no IPv4 address.
std::string Ipv4AddressOfHost(std::string_view host_name);

// The first IPv4 address of the local host name in dotted decimal form, or the empty text when
// the host name cannot be read or does not resolve to an IPv4 address. Never raises.
std::string LocalIpv4Address();

}  // namespace triage::platform
