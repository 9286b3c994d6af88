#pragma once

#include "app/startup.hpp"
#include "shell/shell_options.hpp"
#include "shell/ui_source.hpp"
#include "shell/updates.hpp"

namespace kalvo::shell {

// The desktop window on GTK 3 and WebKitGTK 4.1: the only place that knows either. Runs the
// event loop on this thread until the window closes; returns the exit status. Throws
// std::runtime_error when the window cannot be made (no display). `updates` may be null.
int run_gtk_webkit_shell(const ShellOptions& options, UiSource ui, app::Backend& backend,
                         Updates* updates);

}  // namespace kalvo::shell
