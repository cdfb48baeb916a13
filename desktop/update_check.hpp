#pragma once
// The update check once per launch: ask the update server, ask the user, install, restart.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/app.hpp"

namespace werkkalk::desktop {

/// The per-user log folder of the shell: $XDG_STATE_HOME (or ~/.local/state)/<identifier>/logs.
std::optional<std::filesystem::path> log_folder(const App& app);

/// Appends "[<seconds>] message" to updater.log and writes "[updater] message" to standard error.
void log_updater(const App& app, const std::string& message);

/// Test builds only: the endpoint, key and certificate authority of a private update server.
struct UpdateOverrides {
  std::string endpoint;
  std::string pubkey;
  std::string ca_file;
  std::string version;  // the running version, when not the compiled-in one
};
void override_update_settings_for_tests(UpdateOverrides overrides);

/// The whole flow; started after the main window opened. Does not return after a restart.
void check_for_update(AppHandle app);

}  // namespace werkkalk::desktop
