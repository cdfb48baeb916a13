/*
 * Runs the once-per-launch update flow in the desktop shell and logs each step. check_for_update
 * first clears the folder left by an earlier update, then builds an updater from settings_of,
 * checks for a release and asks the user through a dialog. On consent it installs, stops the
 * sidecar and anything listening on the server port, and replaces the process with the new shell.
 * settings_of merges the app config with test overrides, which are held in a file-level optional
 * shared under overrides_mutex. log_updater writes every message both to updater.log in the user's
 * state folder and to standard error.
 */
#include "update_check.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "platform/dialog.hpp"
#include "platform/updater.hpp"
#include "sidecar.hpp"

namespace werkkalk::desktop {

namespace {

// Every read or write of overrides, in settings_of and override_update_settings_for_tests, takes
// this lock.
std::mutex overrides_mutex;
std::optional<UpdateOverrides> overrides;

// Settings start from the app config; when executable_path throws, the executable field stays
// default-constructed. Overrides then replace the endpoint list with their single endpoint and
// replace the key and CA file outright, while the version is replaced only when the override gives
// a non-empty one.
updater::Settings settings_of(const App& app) {
  const auto& config = app.context().config;
  updater::Settings s;
  for (auto e : config.updater.endpoints) s.endpoints.emplace_back(e);
  s.pubkey = config.updater.pubkey;
  s.current_version = config.version.text();
  try {
    s.executable = updater::executable_path();
  } catch (const updater::Error&) {
  }
  std::lock_guard lock(overrides_mutex);
  if (overrides) {
    s.endpoints = {overrides->endpoint};
    s.pubkey = overrides->pubkey;
    s.ca_file = overrides->ca_file;
    if (!overrides->version.empty()) s.current_version = overrides->version;
  }
  return s;
}

// After a restart the previous folder goes once this shell's own server version answers.
void finish_previous_update(const App& app) {
  try {
    const auto folder = updater::executable_path().parent_path();
    // The old folder is removed only when the running server reports exactly the current version;
    // an updater::Error anywhere in this block just leaves the folder for a later launch.
    if (query_server_version(VERSION_URL, VERSION_TIMEOUT) == settings_of(app).current_version) {
      updater::remove_previous(folder);
    }
  } catch (const updater::Error&) {
  }
}

[[noreturn]] void restart(const App& app, updater::Updater& u) {
  const std::string program = (u.install_folder() / "brisvel-werkkalk").string();
  // A shell started from inside its folder would otherwise go on in the folder set aside.
  std::error_code ec;
  if (std::filesystem::equivalent(std::filesystem::current_path(ec), u.previous_folder(), ec)) {
    [[maybe_unused]] const int rc = chdir(u.install_folder().c_str());
  }
  // execv replaces the process without flushing stdio buffers, so pending output is written out
  // first.
  std::fflush(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  execv(program.c_str(), argv);
  // The new shell could not be started: the previous installation goes back and starts instead.
  log_updater(app, std::string("Neustart fehlgeschlagen: ") + std::strerror(errno));
  // If this second execv also fails there is nothing left to run, so the process ends with status
  // 1 without running exit handlers or flushing again.
  u.roll_back();
  execv(program.c_str(), argv);
  _exit(1);
}

}  // namespace

std::optional<std::filesystem::path> log_folder(const App& app) {
  const char* state = g_get_user_state_dir();
  if (!state || !*state) return std::nullopt;
  return std::filesystem::path(state) / std::string(app.context().config.identifier) / "logs";
}

void log_updater(const App& app, const std::string& message) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before the epoch is logged as 0 seconds.
  const long long seconds = now.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(now).count();
  if (const auto folder = log_folder(app)) {
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    // O_APPEND keeps each line at the end of the file; O_CLOEXEC keeps the descriptor from passing
    // into a shell started by execv.
    const int fd = open((*folder / "updater.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
      std::string line(1, '[');  // built by appending: GCC 12 warns on "[" + string
      line.append(std::to_string(seconds)).append("] ").append(message).push_back('\n');
      [[maybe_unused]] const ssize_t n = write(fd, line.data(), line.size());
      close(fd);
    }
  }
  const std::string line = "[updater] " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void override_update_settings_for_tests(UpdateOverrides o) {
  std::lock_guard lock(overrides_mutex);
  overrides = std::move(o);
}

void check_for_update(AppHandle app) {
  finish_previous_update(*app);
  std::optional<updater::Updater> u;
  try {
    u.emplace(updater::Updater::build(settings_of(*app)));
  } catch (const updater::Error& e) {
    log_updater(*app, "nicht verfügbar: " + updater::plain_text(e.what()));
    return;
  }
  std::optional<updater::Release> release;
  try {
    release = u->check();
  } catch (const updater::Error& e) {
    log_updater(*app, "Check fehlgeschlagen: " + updater::plain_text(e.what()));
    return;
  }
  if (!release) {
    log_updater(*app, "Check ok \u2014 Version aktuell");
    return;
  }
  log_updater(*app, "Update gefunden: " + release->version);

  // One-shot: the dialog's callback answers once; a dialog dropped unanswered counts as "later".
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  ask_question(*app, "Brisvel Werkkalk \u2014 Update",
               "Version " + release->version + " ist verfügbar.\nJetzt herunterladen und installieren?",
               "Jetzt aktualisieren", "Später", [answer = std::move(answer)](bool yes) { answer->set_value(yes); });
  // If the callback object is destroyed without calling set_value, get throws broken_promise, the
  // catch swallows it, and consent stays false.
  bool consent = false;
  try {
    consent = future.get();
  } catch (const std::exception&) {
  }
  if (!consent) {
    log_updater(*app, "Nutzer: Später");
    return;
  }
  try {
    u->download_and_install(*release);
  } catch (const updater::Error& e) {
    const std::string text = updater::plain_text(e.what());
    log_updater(*app, "Installation fehlgeschlagen: " + text);
    show_message(*app, "Update fehlgeschlagen",
                 "Update konnte nicht installiert werden: " + text + "\nBitte manuell laden:\n" +
                     std::string(app->context().config.download_page));
    return;
  }
  if (const auto state = app->state<SidecarState>()) {
    if (auto child = state->take()) child->kill();
  }
  kill_port_listeners();
  // The new shell must find the port free, not a server of the old folder.
  for (int i = 0; i < 50 && query_server_version(VERSION_URL, VERSION_TIMEOUT); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  log_updater(*app, "Installation ok \u2014 Sidecar beendet, Neustart");
  restart(*app, *u);
}

}  // namespace werkkalk::desktop
