#include "shell/updates.hpp"

#include "app/startup.hpp"

#ifdef KALVO_HAVE_UPDATER
#include "updater/session.hpp"
#include "updater/settings.hpp"
#endif

namespace kalvo::shell {

#ifdef KALVO_HAVE_UPDATER
namespace {

class SessionUpdates final : public Updates {
 public:
  SessionUpdates() : session_(updater::build_settings(), app::kVersion) {}
  Json check() override { return session_.check_for_page(); }
  void install(const std::function<void(const Json&)>& on_event) override {
    session_.install_pending(on_event);
  }
  std::string restart_executable() const override { return session_.restart_executable(); }

 private:
  updater::UpdateSession session_;
};

}  // namespace

std::unique_ptr<Updates> make_updates() { return std::make_unique<SessionUpdates>(); }
#else
std::unique_ptr<Updates> make_updates() { return nullptr; }
#endif

}  // namespace kalvo::shell
