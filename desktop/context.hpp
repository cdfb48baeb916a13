#pragma once
// The shell's compiled-in application context: who it is, its start window, the embedded
// splash page, the server program it carries, its update settings and the access rules of
// the web side. The shell reads no settings file; nothing here changes after start.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace werkkalk::desktop {

inline constexpr std::string_view PRODUCT_NAME = "Brisvel Werkkalk";
inline constexpr std::string_view IDENTIFIER = "com.brisvel.werkkalk";
inline constexpr std::string_view SERVER_PROGRAM = "kernwerk";
inline constexpr std::string_view EMBEDDED_SCHEME = "werkkalk";  // werkkalk://localhost/<key>

struct VersionNumber {
  int major = 0;
  int minor = 0;
  int patch = 0;
  std::string text() const;
};

struct WindowConfig {
  std::string_view label;
  std::string_view content;  // a key of the embedded files, without the leading "/"
  std::string_view title;
  int width = 0;             // logical pixels, inner size
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool center = true;
  bool create = true;        // opened when the event loop starts
  bool resizable = true;
};

struct UpdaterConfig {
  std::vector<std::string_view> endpoints;
  std::string_view pubkey;              // base64 of a minisign public-key file
  std::string_view install_mode;        // Windows only; no effect here
};

struct AppConfig {
  std::string_view product_name;
  VersionNumber version;
  std::string_view identifier;
  std::vector<WindowConfig> windows;
  std::optional<std::string_view> csp;  // none
  std::vector<std::string_view> bundle_icons;
  std::vector<std::string_view> external_bin;  // packaged from these, found beside the shell
  std::string_view minimum_system_version;
  UpdaterConfig updater;
  std::string_view download_page;       // host + /downloads/, no scheme
  std::string_view author;
  std::string_view description;
  std::string_view code_name;
};

struct PackageInfo {
  std::string_view name;
  VersionNumber version;
};

inline constexpr int ICON_SIZE = 32;
using Icon = std::array<std::uint8_t, ICON_SIZE * ICON_SIZE * 4>;  // raw RGBA

/// One rule of the web side's access: the operations that embedded content may call.
struct AccessRule {
  std::string_view role;
  std::vector<std::string_view> operations;
};

struct AccessRules {
  std::vector<std::string_view> windows;  // the rule set names these windows
  bool embedded_content_only = true;      // pages from the server match no rule
  std::vector<AccessRule> rules;
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  Icon default_icon;
  AccessRules access;
};

/// Builds the whole context from constants; cannot fail.
AppContext generated_context();
/// Body of the 8 MiB configuration thread: builds the context into `out`.
void generated_context_entry(std::optional<AppContext>& out);

/// The embedded file under `key` ("/index.html"), decompressed; none for an unknown key.
std::optional<std::string> embedded_file(std::string_view key);

/// Whether a page may call a native operation ("role:operation"). Only content of the
/// embedded files in a named window gets any; the server program only as `kernwerk` with no
/// arguments. The shell registers no bridge for the web side, so this is the rule set as data.
bool web_may_call(const AccessRules& access, std::string_view window, bool embedded_content,
                  std::string_view operation, std::string_view program = {},
                  const std::vector<std::string>& args = {});

}  // namespace werkkalk::desktop
