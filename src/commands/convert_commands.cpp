#include "commands/registry.hpp"

namespace kalvo::commands {

void register_convert_commands(Registry& registry) { (void)registry; }

}  // namespace kalvo::commands
