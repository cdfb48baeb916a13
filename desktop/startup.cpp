#include "startup.hpp"

#include <glib.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/http.hpp"
#include "sidecar.hpp"
#include "update_check.hpp"

namespace werkkalk::desktop {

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
  if (job.failed || !job.context) {
    std::fprintf(stderr, "the application context failed while it was being made\n");
    std::fflush(nullptr);
    _exit(101);
  }
  return std::move(*job.context);
}

}  // namespace

bool wait_until_ready(const std::string& url, const BootTimings& timings) {
  const BlockingClient client(timings.request_timeout);
  const auto deadline = std::chrono::steady_clock::now() + timings.deadline;
  while (std::chrono::steady_clock::now() < deadline) {
    const HttpResult answer = client.get(url, /*read_body=*/false);
    if (answer.ok && answer.status >= 200 && answer.status <= 299) return true;
    std::this_thread::sleep_for(timings.pause);
  }
  return false;
}

void wait_for_server(AppHandle app) {
  bool ready = false;
  try {
    ready = wait_until_ready(SERVER_URL);
  } catch (const std::exception&) {
  }
  if (!ready) {
    std::fprintf(stderr, "Server-Boot-Timeout \u2014 Splash bleibt\n");
    return;
  }
  GError* error = nullptr;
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
  app->runtime().spawn([app] { check_for_update(app); });
}

void run() {
  // A closed console must not end the shell when it forwards a server line.
  std::signal(SIGPIPE, SIG_IGN);
  http_global_init();
  AppContext context = make_context_on_big_stack();
  AppHandle app;
  try {
    app = App::build(std::move(context), setup_hook);
  } catch (const std::exception& e) {
    fatal(std::string("error while building the application: ") + e.what());
  }
  app->run(on_run_event);
}

}  // namespace werkkalk::desktop
