#include "updater/curl_api.hpp"

#include "updater/shared_library.hpp"

namespace kalvo::updater {
namespace {

CurlApi load_curl() {
  const SharedLibrary lib("libcurl.so.4", "Ligação ao servidor de atualizações: ");
  CurlApi api{
      lib.function<decltype(&curl_global_init)>("curl_global_init"),
      lib.function<decltype(&curl_easy_init)>("curl_easy_init"),
      lib.function<decltype(&curl_easy_setopt)>("curl_easy_setopt"),
      lib.function<decltype(&curl_easy_perform)>("curl_easy_perform"),
      lib.function<decltype(&curl_easy_getinfo)>("curl_easy_getinfo"),
      lib.function<decltype(&curl_easy_cleanup)>("curl_easy_cleanup"),
      lib.function<decltype(&curl_easy_strerror)>("curl_easy_strerror"),
  };
  api.global_init(CURL_GLOBAL_DEFAULT);
  return api;
}

}  // namespace

const CurlApi& curl_api() {
  // Set once, read only after: the table of a library that is never unloaded.
  static const CurlApi api = load_curl();
  return api;
}

}  // namespace kalvo::updater
