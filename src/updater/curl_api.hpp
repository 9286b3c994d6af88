#pragma once

#include <curl/curl.h>

namespace kalvo::updater {

// The functions of libcurl the HTTPS client calls, taken from libcurl.so.4 the first time an
// update is checked (a process that never checks does not load libcurl and its TLS, IDN, SSH,
// LDAP and Kerberos libraries). Only the header is used at build time.
struct CurlApi {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
};

// Loaded and globally initialised once; throws UpdateError when libcurl cannot be loaded (a
// later call tries again).
const CurlApi& curl_api();

}  // namespace kalvo::updater
