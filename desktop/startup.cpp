/*
 * Builds the application context on a large-stack thread, then builds and runs the app with
 * setup_hook and on_run_event, and carries out the boot wait. wait_for_own_server polls the server
 * URL and consults BootChecks after each poll. wait_for_server supplies those checks from
 * port_holder and the child-ended flag. It then either shows the port-taken text in the splash
 * window, leaves the splash on a timeout, or opens the main window, closes the splash and starts
 * the update check.
 */
#include "startup.hpp"

#include <glib.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/http.hpp"
#include "sidecar.hpp"
#include "update_check.hpp"

namespace werkkalk::desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t CONFIG_STACK_BYTES = 8 * 1024 * 1024;

// The context is built on a thread of its own with a large stack, not on the main thread's.
AppContext make_context_on_big_stack() {
  struct Job {
    std::optional<AppContext> context;
    bool failed = false;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, CONFIG_STACK_BYTES);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      +[](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        try {
          generated_context_entry(j->context);
        } catch (...) {
          j->failed = true;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  // A failed or empty build ends the process with code 101 after flushing all C streams; _exit
  // skips destructors and atexit handlers.
  if (job.failed || !job.context) {
    std::fprintf(stderr, "the application context failed while it was being made\n");
    std::fflush(nullptr);
    _exit(101);
  }
  return std::move(*job.context);
}

}  // namespace

BootOutcome wait_for_own_server(const std::string& url, const BootTimings& timings, const BootChecks& checks) {
  const BlockingClient client(timings.request_timeout);
  const auto deadline = std::chrono::steady_clock::now() + timings.deadline;
  // With the defaults, a request refused at once is retried every 250 ms, so about 120 requests
  // fit in the 30 s; one that hangs costs up to 400 ms more per round.
  while (std::chrono::steady_clock::now() < deadline) {
    const HttpResult answer = client.get(url, /*read_body=*/false);
    const bool answered = answer.ok && answer.status >= 200 && answer.status <= 299;
    // A 2xx answer that answer_is_ours rejects falls through to port_taken, so a foreign answer
    // can still end the wait.
    if (answered && (!checks.answer_is_ours || checks.answer_is_ours())) return BootOutcome::Ready;
    if (checks.port_taken && checks.port_taken()) return BootOutcome::PortTaken;
    std::this_thread::sleep_for(timings.pause);
  }
  return BootOutcome::TimedOut;
}

bool wait_until_ready(const std::string& url, const BootTimings& timings) {
  return wait_for_own_server(url, timings, {}) == BootOutcome::Ready;
}

namespace {

// The splash page may still be loading when the wait ends, so it is asked a few times.
void show_port_taken(const AppHandle& app) {
  // The text goes through a JSON dump so it arrives as a quoted, escaped string literal; the
  // typeof guard keeps the script from failing before the page defines showStatus.
  const std::string script = "typeof showStatus === \"function\" ? showStatus(" +
                             nlohmann::json(PORT_TAKEN_TEXT).dump() + ") : null";
  std::optional<std::string> shown;
  // Up to 25 tries, 200 ms apart, each waiting up to 2 s for the script.
  for (int attempt = 0; attempt < 25 && !shown; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    shown = app->run_script("splash", script, std::chrono::seconds(2));
  }
  if (shown) {
    std::fprintf(stderr, "[sidecar] Splash zeigt: %s\n", shown->c_str());
  } else {
    std::fprintf(stderr, "[sidecar] %s (Splash-Fenster nicht erreicht)\n", PORT_TAKEN_TEXT);
  }
}

}  // namespace

void wait_for_server(AppHandle app, std::shared_ptr<const std::atomic<bool>> child_ended) {
  const std::string own = app->context().config.version.text();
  std::optional<fs::path> program;
  try {
    program = server_program_path();
  } catch (const std::exception&) {
  }
  // Without a known server path the holder is always Nobody, so every 2xx answer counts and the
  // port is never found taken.
  auto holder = [&] { return program ? port_holder(*program, own) : PortHolder::Nobody; };
  // A foreign answer is never taken for the server; once the child has ended beside a foreign
  // listener, waiting longer changes nothing.
  const BootChecks checks{[&] { return holder() != PortHolder::Foreign; },
                          [&] { return child_ended && child_ended->load() && holder() == PortHolder::Foreign; }};
  BootOutcome outcome = BootOutcome::TimedOut;
  // An exception from the wait, such as a client that cannot be made, is treated as a timeout.
  try {
    outcome = wait_for_own_server(SERVER_URL, {}, checks);
  } catch (const std::exception&) {
  }
  if (outcome == BootOutcome::PortTaken) {
    show_port_taken(app);
    return;
  }
  if (outcome != BootOutcome::Ready) {
    std::fprintf(stderr, "Server-Boot-Timeout \u2014 Splash bleibt\n");
    return;
  }
  GError* error = nullptr;
  // The parse and print round trip gives the address in GLib's form; on failure the error text is
  // logged and no window opens.
  GUri* uri = g_uri_parse(SERVER_URL, G_URI_FLAGS_NONE, &error);
  if (!uri) {
    std::fprintf(stderr, "URL-Parse-Fehler: %s\n", error ? error->message : "");
    if (error) g_error_free(error);
    return;
  }
  gchar* address = g_uri_to_string(uri);
  g_uri_unref(uri);
  const std::string title(app->context().config.product_name);
  // Queued in this order, so the main window stands before the splash window goes.
  app->create_window({"main", address, title, 1400, 900, 980, 640, true, true});
  g_free(address);
  app->close_window("splash");
  // The update check starts only after the main window is queued.
  app->runtime().spawn([app] { check_for_update(app); });
}

void run() {
  // A closed console must not end the shell when it forwards a server line.
  std::signal(SIGPIPE, SIG_IGN);
  // Set up once here, before the setup hook or boot wait can make a client.
  http_global_init();
  AppContext context = make_context_on_big_stack();
  AppHandle app;
  try {
    app = App::build(std::move(context), setup_hook);
  } catch (const std::exception& e) {
    fatal(std::string("error while building the application: ") + e.what());
  }
  // on_run_event receives every run event and kills the server child on exit.
  app->run(on_run_event);
}

}  // namespace werkkalk::desktop
