#include "server/invoke_request.hpp"

namespace kalvo::server {

std::string compact_json(const commands::Json& j) {
  return j.dump(-1, ' ', false, commands::Json::error_handler_t::replace);
}

}  // namespace kalvo::server
