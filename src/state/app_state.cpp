#include "state/app_state.hpp"

#include <charconv>
#include <ctime>
#include <string>

#include "base/app_error.hpp"

namespace kalvo {
namespace {

template <typename T>
T parse_part(const std::tm& tm, const char* pattern, T fallback) {
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  T value{};
  auto [end, ec] = std::from_chars(buf, buf + n, value);
  if (n == 0 || ec != std::errc() || end != buf + n) return fallback;
  return value;
}

}  // namespace

EditionDate today_edition_date() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  return EditionDate{parse_part<int32_t>(tm, "%Y", 2025), parse_part<uint32_t>(tm, "%m", 1),
                     parse_part<uint32_t>(tm, "%d", 1)};
}

AppState make_app_state(EditionDate date) {
  AppState s;
  s.secclass_metadata = {
      "SECClasS v2.0", "v2.0", date,
      "Sistema de Classificação de Engenharia e Construção (SECClasS) - Tradução portuguesa do "
      "Uniclass 2015",
      "SECClasS V2.0"};
  s.wbs_metadata = {"bSPT WBS", "v1.0", date, "Estrutura de Decomposição do Trabalho (WBS) - bSPT",
                    "bSPT WBS Articulado"};
  s.custom_metadata = {"Classificação Personalizada", "v1.0", date,
                       "Classificação personalizada gerada com Velmo Kalvo",
                       "Velmo Kalvo — Personalizado"};
  return s;
}

SharedAppState::ReadGuard SharedAppState::read() {
  std::shared_lock lock(mutex_);
  if (poisoned()) throw CommandError(kPoisonedLockText);
  return ReadGuard(std::move(lock), &state_);
}

SharedAppState::WriteGuard SharedAppState::write() {
  std::unique_lock lock(mutex_);
  if (poisoned()) throw CommandError(kPoisonedLockText);
  return WriteGuard(this, std::move(lock));
}

SharedAppState::WriteGuard::~WriteGuard() {
  if (owner_ && std::uncaught_exceptions() > exceptions_at_start_)
    owner_->poisoned_.store(true, std::memory_order_release);
}

}  // namespace kalvo
