// `kalvo serve` on Windows: the browser host in this same process (there is no exec to hand
// the process over to kalvo-serve, and the libraries are linked statically anyway).
#include "cli/serve_main.hpp"
#include "cli/subcommands.hpp"

namespace kalvo::cli {

void add_serve_command(CLI::App& root, int& exit_code) {
  auto* sub = root.add_subcommand(
      "serve", "Serve the interface to a web browser on 127.0.0.1 (prints the address)");
  // Every argument after "serve", --help included, is the server's to read.
  sub->prefix_command();
  sub->set_help_flag();
  sub->callback([&exit_code, sub] { exit_code = serve_main(sub->remaining()); });
}

}  // namespace kalvo::cli
