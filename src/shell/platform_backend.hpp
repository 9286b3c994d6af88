#pragma once

#include "app/startup.hpp"
#include "shell/shell_options.hpp"
#include "shell/ui_source.hpp"
#include "shell/updates.hpp"

namespace kalvo::shell {

// The window and its webview, implemented by exactly one platform file: gtk_webkit_backend.cpp
// (GTK 3 + WebKitGTK 4.1) here; a WebView2 backend would be one more file built instead of it.
// Runs the event loop on this thread until the window closes and returns the exit status.
// Throws std::runtime_error when the window cannot be made (no display). `updates` may be null.
int run_platform_shell(const ShellOptions& options, UiSource ui, app::Backend& backend,
                       Updates* updates);

}  // namespace kalvo::shell
