#pragma once
// The shell's self-updater for a per-user folder installation: reads the release manifest from
// the https endpoint, verifies the release archive with minisign (prehashed Ed25519) against the
// compiled-in key, unpacks it beside the installation and swaps the folders by rename.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace werkkalk::desktop::updater {

/// Every failure of the updater; what() is the text that the shell logs and shows.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre, build;
  std::string text() const;
};

/// Parses major.minor.patch[-pre][+build] (no leading "v"); throws Error with the reason.
SemVer parse_semver(std::string_view text);
/// Semantic-version precedence, with build parts compared last: <0, 0, >0.
int compare(const SemVer& a, const SemVer& b);

/// Accepts an RFC 3339 date and time; throws Error with the reason.
void check_rfc3339(std::string_view text);

/// The platform keys tried in order: os-arch-installer, then os-arch.
std::vector<std::string> target_keys();

struct Release {
  std::string version;    // as parsed and written back (a leading "v" gone)
  std::string url;
  std::string signature;  // base64 of the minisign signature file
  std::string key;        // the platform key the entry was found under ("" for a top-level entry)
};

/// Reads a manifest body. Returns the release when it is newer than `current`, none when not;
/// throws Error for a manifest that does not fit (also when no platform entry exists).
std::optional<Release> read_manifest(std::string_view body, const SemVer& current,
                                     const std::vector<std::string>& keys);

/// Verifies `data` against a minisign signature file and public-key file, both given as base64
/// of their text. Only prehashed ("ED") signatures are accepted. Returns the trusted comment.
std::string verify_minisign(std::string_view pubkey_b64, std::string_view signature_b64, std::string_view data);

/// A network or file text made safe to show: control characters become U+FFFD, length capped.
std::string plain_text(std::string_view text);

struct Limits {
  std::size_t manifest_bytes = 1 << 20;
  std::size_t signature_bytes = 4 << 10;
  std::size_t archive_bytes = std::size_t{512} << 20;
  std::size_t max_entries = 20000;
  std::uint64_t unpacked_bytes = std::uint64_t{2} << 30;
  long connect_timeout_s = 15;
  long low_speed_bytes = 1024;   // a transfer slower than this ...
  long low_speed_time_s = 30;    // ... for this long is abandoned
  long max_redirects = 3;
};

struct Settings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string current_version;
  std::filesystem::path executable;  // the running shell; its real folder is the installation
  Limits limits;
  std::string ca_file;               // tests only: a private certificate authority
};

/// The results of the archive check, before anything is written.
struct ArchiveInfo {
  std::size_t entries = 0;
  std::uint64_t bytes = 0;
  std::string version;  // the content of VERSION, trimmed
};

/// Reads a .tar.gz in memory and checks every entry: relative paths without "..", only regular
/// files and folders, no set-id bits, counts and sizes within `limits`, the shell, `kernwerk`,
/// `VERSION` and `app/` present. Throws Error naming the first fault.
ArchiveInfo inspect_archive(std::string_view archive, const Limits& limits);

/// Unpacks a checked archive into the empty folder `dest` with libarchive's secure flags.
void unpack_archive(std::string_view archive, const std::filesystem::path& dest);

class Updater {
 public:
  /// Throws Error with the build failure texts.
  static Updater build(Settings settings);

  /// One GET of the manifest: the release when there is a newer one.
  std::optional<Release> check() const;

  /// Downloads, verifies, unpacks and swaps in the release. Afterwards the old folder lies at
  /// previous_folder() until finish() removes it or roll_back() puts it back.
  void download_and_install(const Release& release);

  /// Puts the previous folder back after a swap (a failed restart).
  void roll_back();

  const std::filesystem::path& install_folder() const { return install_; }
  std::filesystem::path previous_folder() const;

 private:
  explicit Updater(Settings settings, std::filesystem::path install);
  Settings settings_;
  std::filesystem::path install_;
};

/// After a restart: removes the folder that an update left aside, once the running server
/// answered this shell's own version.
void remove_previous(const std::filesystem::path& install_folder);

/// The folder of the running executable, symbolic links resolved; throws Error when unknown.
std::filesystem::path executable_path();

}  // namespace werkkalk::desktop::updater
