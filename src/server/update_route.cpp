#include "server/update_route.hpp"

#include <nlohmann/json.hpp>

#include <exception>
#include <mutex>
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

Json ok_json(Json value) {
  Json j = Json::object();
  j["ok"] = std::move(value);
  return j;
}

// What the page's progress bar needs of an install, summed from its download events.
struct InstallProgress {
  bool started = false;
  Json content_length;  // null when the server did not say
  uint64_t received = 0;
  bool finished = false;

  Json to_json() const {
    Json j = Json::object();
    j["started"] = started;
    j["contentLength"] = content_length;
    j["received"] = received;
    j["finished"] = finished;
    return j;
  }
};

}  // namespace

#ifdef KALVO_HAVE_UPDATER
struct UpdateRoutes::Impl {
  // The release a check found stays pending for the install.
  updater::UpdateSession session{updater::build_settings(), std::string(app::kVersion)};
  std::mutex progress_mutex;  // guards progress only
  InstallProgress progress;

  template <typename Work>
  static Json answer(Work work) {
    try {
      return ok_json(work());
    } catch (const std::exception& e) {
      return error_json(e.what());
    }
  }

  Json check() {
    return answer([&] { return session.check_for_page(); });
  }

  Json install() {
    {
      std::lock_guard lock(progress_mutex);
      progress = {};
    }
    return answer([&] {
      session.install_pending([&](const Json& event) {
        std::lock_guard lock(progress_mutex);
        const std::string kind = event.value("event", "");
        if (kind == "Started") {
          progress.started = true;
          progress.content_length = event["contentLength"];
        } else if (kind == "Progress") {
          progress.received += event.value("chunkLength", uint64_t{0});
        } else if (kind == "Finished") {
          progress.finished = true;
        }
      });
      return Json(nullptr);
    });
  }

  Json progress_json() {
    std::lock_guard lock(progress_mutex);
    return ok_json(progress.to_json());
  }
};
#else
struct UpdateRoutes::Impl {
  static Json none() { return error_json("Esta compilação não inclui o atualizador"); }
  Json check() { return none(); }
  Json install() { return none(); }
  Json progress_json() { return ok_json(InstallProgress{}.to_json()); }
};
#endif

UpdateRoutes::UpdateRoutes() : impl_(std::make_shared<Impl>()) {}
UpdateRoutes::~UpdateRoutes() = default;

namespace {
template <typename Impl, typename Member>
HttpHandling on_executor(const std::shared_ptr<Impl>& impl, Executor& executor, Member member) {
  HttpHandling h;
  h.end = [impl, &executor, member](HttpReply reply) {
    executor.post([impl, reply, member] { reply(json_response(((*impl).*member)())); });
  };
  return h;
}
}  // namespace

HttpHandling UpdateRoutes::check_handling(Executor& executor) const {
  return on_executor(impl_, executor, &Impl::check);
}

HttpHandling UpdateRoutes::install_handling(Executor& executor) const {
  return on_executor(impl_, executor, &Impl::install);
}

HttpResponse UpdateRoutes::progress_response() const {
  return json_response(impl_->progress_json());
}

}  // namespace kalvo::server
