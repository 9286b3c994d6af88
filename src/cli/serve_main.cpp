// `kalvo-serve`, the browser host behind `kalvo serve`: an executable of its own so that the
// HTTP server (libmicrohttpd) and the updater are loaded only when the interface is served,
// never by the other commands. On Windows it is linked into kalvo.exe instead
// (KALVO_SERVE_IN_PROCESS), which calls serve_main().
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "assets/ui_assets.hpp"
#include "base/native_path.hpp"
#include "cli/serve_main.hpp"
#include "server/browser_host.hpp"
#include "server/open_browser.hpp"
#include "server/stop_signals.hpp"

namespace kalvo::cli {
namespace {

struct ServeArguments {
  int port = 0;
  bool open = false;
  bool system_pickers = false;
  std::string ui_dir;
};

int run_serve(const ServeArguments& arguments) {
  if (arguments.ui_dir.empty() && !assets::ui_available()) {
    std::cerr << "kalvo serve: esta compilação não inclui a interface. Construa-a com "
                 "scripts/build-ui e volte a compilar, ou indique a pasta de uma interface "
                 "construída com --ui DIR.\n"
                 "(This build has no interface: run scripts/build-ui and rebuild, or pass "
                 "--ui DIR.)\n";
    return 2;
  }
  server::block_stop_signals();  // before the backend starts its worker threads

  auto backend = app::start_backend();
  server::ServeOptions options;
  options.port = arguments.port;
  if (!arguments.ui_dir.empty()) options.ui_dir = native_path(arguments.ui_dir);
  options.system_pickers = arguments.system_pickers;
  std::optional<server::BrowserHost> host;
  try {
    host.emplace(*backend.dispatcher, std::move(options));
  } catch (const std::exception& e) {
    std::cerr << "kalvo serve: " << e.what() << '\n';
    return 2;
  }
  const std::string url = host->url();
  std::cout << url << std::endl;
  std::cerr << "Velmo Kalvo: interface em http://127.0.0.1:" << host->port()
            << "/ (Ctrl+C para terminar)\n";
  if (arguments.open && !server::open_in_browser(url)) {
    std::cerr << "kalvo serve: não foi possível abrir o navegador; abra o endereço acima.\n";
  }
  server::serve_until_stop_signal(*host);
  host.reset();  // removes the private folder
  // A command still running (a large load, an update check waiting on the network) would
  // hold the exit until it ends, and its answer has nowhere to go.
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(0);
}

}  // namespace

int serve_main(std::vector<std::string> arguments) {
  CLI::App app{"Serve the interface to a web browser on 127.0.0.1 (prints the address)",
               "kalvo serve"};
  app.allow_windows_style_options(false);
  ServeArguments options;
  app.add_option("--port", options.port, "Port to listen on (default or 0: a free one)")
      ->check(CLI::Range(0, 65535));
  app.add_flag("--open", options.open, "Open the address with the desktop's browser");
  app.add_flag("--system-pickers", options.system_pickers,
               "Open and save through the browser's own file pickers where it has them "
               "(Chromium), instead of uploads and downloads");
  app.add_option("--ui", options.ui_dir,
                 "Serve this built interface folder instead of the embedded one");
  try {
    std::reverse(arguments.begin(), arguments.end());  // CLI11 takes them last first
    app.parse(arguments);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? 0 : 2;
  }
  return run_serve(options);
}

}  // namespace kalvo::cli

#ifndef KALVO_SERVE_IN_PROCESS
int main(int argc, char** argv) {
  return kalvo::cli::serve_main(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
}
#endif
