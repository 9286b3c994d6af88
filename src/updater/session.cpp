#include "updater/session.hpp"

#include "updater/bridge_json.hpp"
#include "updater/update_error.hpp"
#include "updater/updater.hpp"

namespace kalvo::updater {

UpdateSession::UpdateSession(Settings settings, std::string current_version)
    : settings_(std::move(settings)), current_version_(std::move(current_version)) {}

nlohmann::ordered_json UpdateSession::check_for_page() {
  std::optional<Release> found = check(settings_, current_version_);
  if (found) {
    std::lock_guard lock(mutex_);
    pending_ = found;
  }
  return check_result_json(found);
}

void UpdateSession::install_pending(
    const std::function<void(const nlohmann::ordered_json&)>& on_event) {
  std::optional<Release> release;
  {
    std::lock_guard lock(mutex_);
    release = pending_;
  }
  if (!release) throw UpdateError("Nenhuma atualização pendente: procure atualizações primeiro");
  if (installing_.exchange(true)) throw UpdateError("Já está a ser instalada uma atualização");
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = false; }
  } done{installing_};
  download_and_install(settings_, *release, [&](const DownloadEvent& e) {
    if (on_event) on_event(event_json(e));
  });
}

std::string UpdateSession::restart_executable() const {
  return updater::restart_executable(settings_);
}

}  // namespace kalvo::updater
