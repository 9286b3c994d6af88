#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kalvo::shell {

// Local paths named by a text/uri-list (RFC 2483: one URI per line, '#' comments), in order.
// Only file: URIs on this machine count (file:///p or file://localhost/p); others are dropped.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

}  // namespace kalvo::shell
