#include "app/startup.hpp"

#include "base/log.hpp"

namespace kalvo::app {

Backend start_backend() {
  log::configure_from_environment();
  Backend b;
  b.state = std::make_shared<SharedAppState>(make_app_state(today_edition_date()));
  b.registry = std::make_shared<commands::Registry>();
  commands::register_all_commands(*b.registry);
  b.dispatcher = std::make_unique<commands::Dispatcher>(b.registry, b.state);
  return b;
}

}  // namespace kalvo::app
