#include "updater/bridge_json.hpp"

#include <type_traits>

namespace kalvo::updater {

nlohmann::ordered_json check_result_json(const std::optional<Release>& release) {
  if (!release) return nullptr;
  nlohmann::ordered_json j;
  j["version"] = release->version;
  j["currentVersion"] = release->current_version;
  j["date"] = release->date ? nlohmann::ordered_json(*release->date) : nullptr;
  j["body"] = release->notes ? nlohmann::ordered_json(*release->notes) : nullptr;
  return j;
}

nlohmann::ordered_json event_json(const DownloadEvent& event) {
  return std::visit(
      [](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        nlohmann::ordered_json j;
        if constexpr (std::is_same_v<T, Started>) {
          j["event"] = "Started";
          j["contentLength"] =
              e.content_length ? nlohmann::ordered_json(*e.content_length) : nullptr;
        } else if constexpr (std::is_same_v<T, Progress>) {
          j["event"] = "Progress";
          j["chunkLength"] = e.chunk_length;
        } else {
          j["event"] = "Finished";
        }
        return j;
      },
      event);
}

}  // namespace kalvo::updater
