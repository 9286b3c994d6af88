#include "commands/registry.hpp"

namespace kalvo::commands {

void register_excel_commands(Registry& registry) { (void)registry; }

}  // namespace kalvo::commands
