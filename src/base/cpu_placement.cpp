#include "base/cpu_placement.hpp"

#ifdef __linux__
#include <sched.h>
#endif

namespace kalvo {

#ifdef __linux__

int current_cpu() noexcept { return sched_getcpu(); }

void step_off_cpu(int cpu) noexcept {
  if (cpu < 0 || cpu >= CPU_SETSIZE || sched_getcpu() != cpu) return;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  if (!CPU_ISSET(cpu, &allowed) || CPU_COUNT(&allowed) < 2) return;
  cpu_set_t others = allowed;
  CPU_CLR(cpu, &others);
  // Leaving the set moves the thread at once; the set is then given back whole.
  if (sched_setaffinity(0, sizeof others, &others) != 0) return;
  (void)sched_setaffinity(0, sizeof allowed, &allowed);
}

#else

int current_cpu() noexcept { return -1; }
void step_off_cpu(int) noexcept {}

#endif

}  // namespace kalvo
