#pragma once

#include <string_view>

#include "base/result.h"

// Which addresses the program reaches over plain http: only this machine's.
namespace varnoke::manifest {

// Whether `host` (as an address names it, without a port) is this machine,
// read as an address and never as a name to look up: "localhost" in any
// case, an IPv4 address of 127.0.0.0/8 in its four decimal parts (each 0 to
// 255, no leading zero), or the IPv6 address ::1 in brackets. The one rule
// for every plain-http address the program accepts.
bool is_loopback_host(std::string_view host);

// Whether the update service may be reached at `url`: "https://" anywhere,
// plain "http://" only to the loopback host (localhost, 127.0.0.0/8, [::1]).
// The reason when not.
Status check_service_address(std::string_view url);

}  // namespace varnoke::manifest
