#pragma once
// A small desktop application layer over GTK 3 and WebKitGTK: windows by label that host a
// web view, a per-type state store, a start-up hook, run events, and a queue that carries
// requests of other threads to the UI thread in the order they were made.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>

#include "context.hpp"
#include "platform/runtime.hpp"

namespace werkkalk::desktop {

enum class RunEventKind { Ready, CloseRequested, WindowDestroyed, ExitRequested, Exit };

struct RunEvent {
  RunEventKind kind;
  std::string label;  // the window, for window events
};

struct WindowRequest {
  std::string label;
  std::string url;  // an external address, or werkkalk://localhost/<file> for embedded content
  std::string title;
  int width = 0, height = 0, min_width = 0, min_height = 0;
  bool resizable = true;
  bool center = true;
};

class App;
using AppHandle = std::shared_ptr<App>;
using SetupHook = std::function<void(const AppHandle&)>;
using RunEventCallback = std::function<void(const AppHandle&, const RunEvent&)>;

class App : public std::enable_shared_from_this<App> {
 public:
  /// Builds the application: GTK, the web context with persistent cookie storage, the embedded
  /// scheme. Throws std::runtime_error when there is no display or WebKit cannot be set up.
  static AppHandle build(AppContext context, SetupHook hook);

  /// Runs the UI loop on the calling (main) thread; never returns. At the first event it opens the
  /// configured start windows, calls the hook, then passes Ready on; the process ends when the loop does.
  [[noreturn]] void run(RunEventCallback callback);

  const AppContext& context() const { return context_; }
  Runtime& runtime() { return runtime_; }

  /// Per-type state: register once, look up from any thread (none when never registered).
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mutex_);
    state_.emplace(std::type_index(typeid(T)), std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(state_mutex_);
    const auto it = state_.find(std::type_index(typeid(T)));
    return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  /// From any thread: the window is made on the UI thread (queued from other threads).
  void create_window(WindowRequest request);
  /// From any thread: a close request for the window, if it is open when the UI thread gets to it.
  void close_window(const std::string& label);
  /// From any thread but the UI thread: runs `script` in the window's page and gives its value
  /// as text; none when the window is not open, the script fails or gives no text within `wait`.
  std::optional<std::string> run_script(const std::string& label, const std::string& script,
                                        std::chrono::milliseconds wait);
  /// Runs `work` on the UI thread, after everything this thread queued before.
  void post(std::function<void()> work);

  struct Impl;

 private:
  App(AppContext context, SetupHook hook);
  AppContext context_;
  SetupHook hook_;
  Runtime runtime_{4};
  mutable std::mutex state_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> state_;
  std::shared_ptr<Impl> impl_;
};

/// Stops the program with a message on standard error (exit status 101).
[[noreturn]] void fatal(const std::string& message);

}  // namespace werkkalk::desktop
