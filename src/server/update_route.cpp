#include "server/update_route.hpp"

#include <nlohmann/json.hpp>

#include <exception>
#include <string>

#include "app/startup.hpp"
#include "server/api_routes.hpp"

#ifdef KALVO_HAVE_UPDATER
#include "updater/session.hpp"
#include "updater/settings.hpp"
#endif

namespace kalvo::server {
namespace {

using Json = nlohmann::ordered_json;

Json error_json(const std::string& text) {
  Json j = Json::object();
  j["err"] = text;
  return j;
}

}  // namespace

#ifdef KALVO_HAVE_UPDATER
struct UpdateCheckRoute::Impl {
  // The session keeps the release found as pending, which nothing here installs.
  updater::UpdateSession session{updater::build_settings(), std::string(app::kVersion)};

  Json answer() {
    try {
      Json j = Json::object();
      j["ok"] = session.check_for_page();
      return j;
    } catch (const std::exception& e) {
      return error_json(e.what());
    }
  }
};
#else
struct UpdateCheckRoute::Impl {
  Json answer() { return error_json("Esta compilação não inclui o atualizador"); }
};
#endif

UpdateCheckRoute::UpdateCheckRoute() : impl_(std::make_shared<Impl>()) {}
UpdateCheckRoute::~UpdateCheckRoute() = default;

HttpHandling UpdateCheckRoute::handling(Executor& executor) const {
  HttpHandling h;
  h.end = [impl = impl_, &executor](HttpReply reply) {
    executor.post([impl, reply] { reply(json_response(impl->answer())); });
  };
  return h;
}

}  // namespace kalvo::server
