#pragma once

namespace kalvo {

// The processor the calling thread runs on, or -1 where the system does not say.
int current_cpu() noexcept;

// Moves the calling thread off processor `cpu` when it runs there and may run elsewhere. Work
// handed to another thread is meant to run beside the thread that handed it over, yet some
// schedulers (those of virtual machines that pack their processors) start the woken thread on
// the waker's processor and leave both there for milliseconds while another is idle. The
// thread keeps the processors it may use; only where it starts changes.
void step_off_cpu(int cpu) noexcept;

}  // namespace kalvo
