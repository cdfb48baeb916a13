/*
 * Hosts each labelled window as a GTK top-level holding one WebKit view, and all views share a
 * single web context whose cookies persist on disk and which serves embedded files through a
 * custom scheme. Work from any thread goes through post() into a mutex-guarded queue, and an idle
 * callback drains that queue in order on the UI thread, so the window map and the callback are
 * used only there. run() stores the callback, queues the start windows and then the hook, and
 * blocks in the GTK loop. Window and Unix signals become run events, and destroying the last
 * window ends the loop and the process.
 */
#include "platform/app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <deque>
#include <future>
#include <stdexcept>

namespace werkkalk::desktop {

struct App::Impl {
  WebKitWebContext* web = nullptr;
  std::map<std::string, GtkWidget*> windows;  // UI thread only
  // Set at the start of run(). Every call site checks it for emptiness before calling.
  RunEventCallback callback;
  std::mutex queue_mutex;
  // post() fills this from any thread and drain_queue empties it on the UI thread. The mutex
  // guards only the deque, never the running work.
  std::deque<std::function<void()>> queue;
};

namespace {

// Both signal handlers of one window share this tag. keep holds a strong reference, so the App
// stays alive while a window can still fire. Only the destroy connection's notify deletes the tag.
struct WindowTag {
  App* app;
  AppHandle keep;  // the handle outlives every window
  std::string label;
};

// Looks up the request path with embedded_file(). A missing or unknown path fails with a not-found
// error. Every file that is found is sent as text/html with its exact length.
void serve_embedded(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto file = embedded_file(path ? path : "");
  if (!file) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new(file->data(), file->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(file->size()), "text/html");
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Runs as an idle callback on the UI thread. The lock is held only while one item is taken, so
// work may post more items, and this same pass runs them too. Each post() adds its own idle
// source, so later sources often find the queue empty. G_SOURCE_REMOVE limits each source to a
// single pass.
gboolean drain_queue(gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(impl->queue_mutex);
      if (impl->queue.empty()) break;
      work = std::move(impl->queue.front());
      impl->queue.pop_front();
    }
    work();
  }
  return G_SOURCE_REMOVE;
}

std::string embedded_url(std::string_view file) {
  return std::string(EMBEDDED_SCHEME) + "://localhost/" + std::string(file);
}

}  // namespace

// _exit skips destructors and atexit handlers, so every stdio stream is flushed by hand first to
// keep the message.
void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  _exit(101);
}

App::App(AppContext context, SetupHook hook)
    : context_(std::move(context)), hook_(std::move(hook)), impl_(std::make_shared<Impl>()) {}

AppHandle App::build(AppContext context, SetupHook hook) {
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("no display could be opened");
  AppHandle app(new App(std::move(context), std::move(hook)));

  // Cookies live in a file of the user's data folder, so language and unit choices survive a restart.
  const std::string id(app->context_.config.identifier);
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
  gchar* cookie_file = g_build_filename(data_dir, "cookies.sqlite", nullptr);
  // The folder must exist before the cookie database can be created in it. Mode 0700 keeps it to
  // the user.
  g_mkdir_with_parents(data_dir, 0700);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                                   "base-cache-directory", cache_dir, nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data), cookie_file,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookie_file);
  g_free(cache_dir);
  g_free(data_dir);
  app->impl_->web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (!app->impl_->web) throw std::runtime_error("the web view could not be set up");
  const std::string scheme(EMBEDDED_SCHEME);
  // The scheme is registered before any view exists, so the start windows' embedded URLs resolve
  // from their first load.
  webkit_web_context_register_uri_scheme(app->impl_->web, scheme.c_str(), serve_embedded, nullptr, nullptr);
  return app;
}

// The item is queued before the loop is woken, so any drain that runs afterwards finds it. A spare
// idle pass does nothing.
void App::post(std::function<void()> work) {
  {
    std::lock_guard lock(impl_->queue_mutex);
    impl_->queue.push_back(std::move(work));
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, drain_queue, impl_.get(), nullptr);
}

void App::create_window(WindowRequest request) {
  // The strong handle keeps the App alive until this work runs. A label already in use is reported
  // and the request is dropped, which keeps one window per label.
  post([self = shared_from_this(), request = std::move(request)] {
    Impl& impl = *self->impl_;
    if (impl.windows.count(request.label)) {
      std::fprintf(stderr, "window '%s' exists already\n", request.label.c_str());
      return;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), request.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), request.width, request.height);
    GdkGeometry hints{};
    hints.min_width = request.min_width;
    hints.min_height = request.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), request.resizable);
    if (request.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    const Icon& icon = self->context_.default_icon;
    // With no free function, the pixbuf reads the RGBA bytes of context_'s icon in place, and
    // context_ lives as long as the App. Each row is ICON_SIZE × 4 bytes, so 32 pixels give 128.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, ICON_SIZE, ICON_SIZE,
                                                 ICON_SIZE * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
    g_object_unref(pixbuf);

    // The pages' own dark ground from the first frame on, so no light window flashes before they paint.
    static constexpr GdkRGBA kPageGround{0x1c / 255.0, 0x1d / 255.0, 0x1f / 255.0, 1.0};
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window{background-color:#1c1d1f;}", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    GtkWidget* view = webkit_web_view_new_with_context(impl.web);
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &kPageGround);
    gtk_container_add(GTK_CONTAINER(window), view);
    auto* tag = new WindowTag{self.get(), self, request.label};
    g_signal_connect_data(
        window, "delete-event",
        G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
          auto* t = static_cast<WindowTag*>(data);
          // Returning FALSE lets GTK's default handler destroy the window once the callback has
          // seen CloseRequested.
          if (t->app->impl_->callback) t->app->impl_->callback(t->keep, {RunEventKind::CloseRequested, t->label});
          return FALSE;  // the shell never keeps a window open
        }),
        tag, nullptr, GConnectFlags(0));
    g_signal_connect_data(
        window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
          auto* t = static_cast<WindowTag*>(data);
          Impl& impl = *t->app->impl_;
          // The label is freed first, so the callback can reuse it. If this was the last window,
          // ExitRequested goes out before the loop is told to quit.
          impl.windows.erase(t->label);
          if (impl.callback) impl.callback(t->keep, {RunEventKind::WindowDestroyed, t->label});
          if (impl.windows.empty()) {
            if (impl.callback) impl.callback(t->keep, {RunEventKind::ExitRequested, {}});
            gtk_main_quit();
          }
        }),
        tag, +[](gpointer data, GClosure*) { delete static_cast<WindowTag*>(data); }, GConnectFlags(0));
    // The window is recorded under its label before loading and showing, so later queued work
    // finds it.
    impl.windows[request.label] = window;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), request.url.c_str());
    gtk_widget_show_all(window);
  });
}

void App::close_window(const std::string& label) {
  post([self = shared_from_this(), label] {
    const auto it = self->impl_->windows.find(label);
    // gtk_window_close acts as a user's close, so CloseRequested and WindowDestroyed follow. An
    // unknown label does nothing.
    if (it != self->impl_->windows.end()) gtk_window_close(GTK_WINDOW(it->second));
  });
}

std::optional<std::string> App::run_script(const std::string& label, const std::string& script,
                                           std::chrono::milliseconds wait) {
  // Shared with the UI thread, which may answer after this caller stopped waiting.
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto result = answer->get_future();
  post([self = shared_from_this(), label, script, answer] {
    const auto it = self->impl_->windows.find(label);
    GtkWidget* view = it == self->impl_->windows.end() ? nullptr : gtk_bin_get_child(GTK_BIN(it->second));
    if (!view) {
      answer->set_value(std::nullopt);
      return;
    }
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer data) {
          // Takes back the heap copy of the shared promise passed below, so that copy is freed
          // whatever the outcome.
          std::unique_ptr<std::shared_ptr<std::promise<std::optional<std::string>>>> promise(
              static_cast<std::shared_ptr<std::promise<std::optional<std::string>>>*>(data));
          // A failed script and a non-string value both leave text empty.
          std::optional<std::string> text;
          if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, nullptr)) {
            if (jsc_value_is_string(value)) {
              gchar* s = jsc_value_to_string(value);
              text = s;
              g_free(s);
            }
            g_object_unref(value);
          }
          (*promise)->set_value(std::move(text));
        },
        new std::shared_ptr<std::promise<std::optional<std::string>>>(answer));
  });
  // Must not run on the UI thread, because the posted work runs only there and this wait would
  // always run out. An answer that arrives after the time-out lands in the shared promise and is
  // dropped.
  if (result.wait_for(wait) != std::future_status::ready) return std::nullopt;
  return result.get();
}

void App::run(RunEventCallback callback) {
  impl_->callback = std::move(callback);
  // This first runs once gtk_main starts draining the queue. create_window posts again, so each
  // start window comes from a later queued item.
  post([self = shared_from_this()] {
    for (const auto& w : self->context_.config.windows) {
      if (!w.create) continue;
      self->create_window({std::string(w.label), embedded_url(w.content), std::string(w.title), w.width, w.height,
                           w.min_width, w.min_height, w.resizable, w.center});
    }
    // The start windows are queued first, so they exist before the hook runs.
    self->post([self] {
      try {
        if (self->hook_) self->hook_(self);
      } catch (const std::exception& e) {
        // A hook that throws ends the process with status 101 before Ready is sent.
        fatal(std::string("error while setting up the application: ") + e.what());
      }
      if (self->impl_->callback) self->impl_->callback(self, {RunEventKind::Ready, {}});
    });
  });
  // Ended by a signal, the shell leaves as when its last window closes, so its server goes too.
  for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signo,
        +[](gpointer data) -> gboolean {
          // `this` stays valid here because run() never returns.
          auto* self = static_cast<App*>(data);
          if (self->impl_->callback) self->impl_->callback(self->shared_from_this(), {RunEventKind::ExitRequested, {}});
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        this);
  }
  gtk_main();
  // Exit is the last event. _exit then ends the process without destructors, so stdio is flushed
  // by hand first.
  if (impl_->callback) impl_->callback(shared_from_this(), {RunEventKind::Exit, {}});
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace werkkalk::desktop
