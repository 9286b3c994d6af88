#pragma once

#include <string>
#include <string_view>

namespace kalvo::server {

// 128 random bits from the kernel's CSPRNG, as 32 lower-case hex digits.
std::string make_session_token();

// Compares a secret in time independent of where the texts differ.
bool same_secret(std::string_view given, std::string_view expected) noexcept;

}  // namespace kalvo::server
