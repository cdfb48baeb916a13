// kernwerk: the local server that renders every page. No arguments; configured by its
// environment and .env. The desktop shell starts it and kills it at exit; SIGTERM or SIGINT
// let it answer the requests in hand first and exit with 0.
#include <fmt/format.h>

#include <cstdlib>
#include <exception>
#include <filesystem>

#include "calc/core/materials.hpp"
#include "config.hpp"
#include "i18n/table.hpp"
#include "server.hpp"

int main(int, char** argv) {
  // Before anything else: a server started through this entry always runs in desktop mode.
  setenv("BRISVEL_DESKTOP", "1", 1);
  werkkalk::server::setup_memory();
  // SIGTERM and SIGINT stop the server cleanly; no thread started from here on may take them.
  werkkalk::server::block_stop_signals();
  try {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) exe = argv[0];
    werkkalk::config::settle_app_root(exe);
    werkkalk::config::load_settings();
    // The translation table is built before the first request; broken data stops the start.
    werkkalk::i18n::catalog();
    // A material without a density would give wrong weights and prices: refuse to start.
    werkkalk::materials::check_table();
    return werkkalk::server::serve();
  } catch (const std::exception& e) {
    fmt::print(stderr, "ERROR: {}\n", e.what());
    return 1;
  }
}
