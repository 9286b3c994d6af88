#pragma once

#include <spdlog/logger.h>

#include <string_view>

namespace kalvo::log {

// Logger of one target such as "kalvo_lib::commands::excel". The reference stays valid for
// the whole process; its level follows the filter set by configure().
spdlog::logger& target(std::string_view name);

// Filter in the usual directive form: "kalvo_lib=info,kalvo_lib::parsers::excel=debug", a bare
// level for every target, or a bare target for everything it logs. Targets match by prefix;
// the longest matching directive wins. Without directives only errors pass.
// style: "auto", "always" or "never" (colour on standard error).
void configure(std::string_view filter, std::string_view style);

// configure() from KALVO_LOG and KALVO_LOG_STYLE.
void configure_from_environment();

}  // namespace kalvo::log
