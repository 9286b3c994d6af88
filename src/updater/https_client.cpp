#include "updater/https_client.hpp"

#include <memory>

#include "updater/curl_api.hpp"
#include "updater/update_error.hpp"

namespace kalvo::updater::https {
namespace {

struct Transfer {
  const CurlApi* api = nullptr;
  CURL* curl = nullptr;
  const Sink* sink = nullptr;
  bool started = false;
  std::string stop_reason;
};

// "" or the sink's reason to stop.
std::string start(Transfer& t) {
  if (t.started || !t.sink->on_start) return {};
  t.started = true;
  curl_off_t length = -1;
  t.api->easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return t.sink->on_start(length >= 0 ? std::optional<uint64_t>(uint64_t(length)) : std::nullopt);
}

// No exception may cross libcurl's C frames: one from the sink (or the progress callback it
// calls) stops the transfer with its text.
size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t n = size * count;
  try {
    t.stop_reason = start(t);
    if (t.stop_reason.empty()) t.stop_reason = t.sink->on_data(std::string_view(data, n));
  } catch (const std::exception& e) {
    t.stop_reason = e.what();
  } catch (...) {
    t.stop_reason = "erro inesperado ao receber dados";
  }
  return t.stop_reason.empty() ? n : 0;
}

}  // namespace

Outcome get(const std::string& url, const Settings& settings, std::chrono::seconds total_timeout,
            const Sink& sink) {
  const CurlApi& api = curl_api();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(api.easy_init(), api.easy_cleanup);
  if (!curl) throw UpdateError("Ligação ao servidor de atualizações: libcurl não inicia");
  Transfer t{&api, curl.get(), &sink, false, {}};
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  api.easy_setopt(c, CURLOPT_URL, url.c_str());
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(c, CURLOPT_MAXREDIRS, settings.max_redirects);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.ca_file.empty()) api.easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str());
  api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(settings.connect_timeout.count()));
  api.easy_setopt(c, CURLOPT_TIMEOUT, long(total_timeout.count()));
  api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, settings.min_bytes_per_second);
  api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(settings.stall_timeout.count()));
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  api.easy_setopt(c, CURLOPT_USERAGENT, "velmo-kalvo-updater");
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &t);

  CURLcode code = api.easy_perform(c);
  Outcome out;
  api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  if (code == CURLE_OK) {
    out.error = start(t);
    out.stopped_by_sink = !out.error.empty();
    return out;
  }
  if (code == CURLE_WRITE_ERROR && !t.stop_reason.empty()) {
    out.error = t.stop_reason;
    out.stopped_by_sink = true;
  } else {
    out.error = error_buffer[0] ? error_buffer : api.easy_strerror(code);
  }
  return out;
}

}  // namespace kalvo::updater::https
