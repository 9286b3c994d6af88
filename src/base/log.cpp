#include "base/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.hpp"

namespace kalvo::log {
namespace {

struct Directive {
  std::string prefix;  // empty: every target
  spdlog::level::level_enum level;
};

std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
  const std::string lower = ascii_lower(text);
  if (lower == "off") return spdlog::level::off;
  if (lower == "error") return spdlog::level::err;
  if (lower == "warn" || lower == "warning") return spdlog::level::warn;
  if (lower == "info") return spdlog::level::info;
  if (lower == "debug") return spdlog::level::debug;
  if (lower == "trace") return spdlog::level::trace;
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A directive applies to every target that starts with its name, as in the usual
// RUST_LOG-style filters ("kalvo_lib" covers "kalvo_lib::parsers::excel").
bool matches(std::string_view target, std::string_view prefix) {
  return target.starts_with(prefix);
}

class Registry {
 public:
  spdlog::logger& get(std::string_view name) {
    std::lock_guard lock(mutex_);
    auto it = loggers_.find(name);
    if (it != loggers_.end()) return *it->second;
    auto logger = std::make_shared<spdlog::logger>(std::string(name), sink());
    logger->set_pattern("[%Y-%m-%dT%H:%M:%S.%e%z %^%l%$ %n] %v");
    logger->set_level(level_for(name));
    logger->flush_on(spdlog::level::trace);
    auto& ref = *logger;
    loggers_.emplace(std::string(name), std::move(logger));
    return ref;
  }

  void configure(std::string_view filter, std::string_view style) {
    std::lock_guard lock(mutex_);
    directives_.clear();
    size_t start = 0;
    while (start <= filter.size()) {
      size_t end = filter.find(',', start);
      if (end == std::string_view::npos) end = filter.size();
      auto item = trim(filter.substr(start, end - start));
      start = end + 1;
      if (item.empty()) continue;
      auto eq = item.find('=');
      if (eq == std::string_view::npos) {
        if (auto level = parse_level(item)) {
          directives_.push_back({"", *level});
        } else {
          directives_.push_back({std::string(item), spdlog::level::trace});
        }
      } else if (auto level = parse_level(trim(item.substr(eq + 1)))) {
        directives_.push_back({std::string(trim(item.substr(0, eq))), *level});
      }
    }
    auto mode = spdlog::color_mode::automatic;
    if (style == "always") mode = spdlog::color_mode::always;
    if (style == "never") mode = spdlog::color_mode::never;
    sink()->set_color_mode(mode);
    for (auto& [name, logger] : loggers_) logger->set_level(level_for(name));
  }

 private:
  spdlog::level::level_enum level_for(std::string_view name) const {
    const Directive* best = nullptr;
    for (const auto& d : directives_) {
      if (matches(name, d.prefix) && (!best || d.prefix.size() >= best->prefix.size())) best = &d;
    }
    return best ? best->level : spdlog::level::err;
  }

  static std::shared_ptr<spdlog::sinks::stderr_color_sink_mt> sink() {
    static auto s = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    return s;
  }

  std::mutex mutex_;
  std::vector<Directive> directives_;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers_;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

spdlog::logger& target(std::string_view name) { return registry().get(name); }

void configure(std::string_view filter, std::string_view style) {
  registry().configure(filter, style);
}

void configure_from_environment() {
  const char* filter = std::getenv("KALVO_LOG");
  const char* style = std::getenv("KALVO_LOG_STYLE");
  configure(filter ? filter : "", style ? style : "auto");
}

}  // namespace kalvo::log
