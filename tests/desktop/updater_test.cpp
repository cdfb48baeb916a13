// The self-updater: version order, manifest rules, minisign verification with keys and signatures
// made by Debian's minisign at test time, archive checks, and the whole download-and-swap flow
// against a loopback HTTPS server whose test certificate authority only these tests hand over.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/updater.hpp"

namespace fs = std::filesystem;
using namespace werkkalk::desktop::updater;

namespace {

// mkdtemp replaces the XXXXXX in place, which is why it is given the writable buffer of p. The
// destructor uses the error_code overload of remove_all, so clean-up problems are ignored instead
// of thrown from a destructor.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string p = (fs::temp_directory_path() / "updater-test-XXXXXX").string();
    path = mkdtemp(p.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The command runs in a subshell with stdout and stderr discarded, so tool output stays out of the
// test log. A nonzero exit status records a failure that shows the command.
void run(const std::string& cmd) { ASSERT_EQ(std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()), 0) << cmd; }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parent folders are created first, so callers can name nested paths such as
// app/templates/base.html directly. Binary mode keeps the bytes unchanged.
void write_file(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

// sodium_base64_encoded_len counts the terminating NUL, so the buffer is one byte longer than the
// text; the resize drops it. Three input bytes, for example, give 4 characters plus the NUL, and
// then 4.
std::string b64(const std::string& data) {
  std::string out(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A minisign key pair made by the minisign program; signatures come back as base64 of the file.
struct Signer {
  // Holds name.pub and name.key, and the scratch files payload and payload.minisig. Every Signer
  // in the same folder shares those scratch files.
  fs::path dir;
  std::string name;
  std::string pub_b64;
  // -G makes a key pair and -W leaves it without a password, so signing needs no prompt; -f
  // overwrites an existing pair. pub_b64 is base64 of the whole .pub file text, which is the form
  // verify_minisign and Settings::pubkey are given in these tests.
  Signer(const fs::path& d, std::string n) : dir(d), name(std::move(n)) {
    run("minisign -G -W -f -p " + (dir / (name + ".pub")).string() + " -s " + (dir / (name + ".key")).string());
    pub_b64 = b64(read_file(dir / (name + ".pub")));
  }
  // The data goes through the fixed payload file and -t makes the comment the trusted comment.
  // With legacy set, -l asks minisign for its legacy signature format, which the updater refuses.
  // The raw text of the signature file is returned.
  std::string sign_text(const std::string& data, const std::string& comment, bool legacy = false) const {
    const fs::path file = dir / "payload", sig = dir / "payload.minisig";
    write_file(file, data);
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + (dir / (name + ".key")).string() + " -m " +
        file.string() + " -x " + sig.string() + " -t '" + comment + "'");
    return read_file(sig);
  }
  // The manifest's signature field and verify_minisign take the signature file as base64 text,
  // which this gives.
  std::string sign(const std::string& data, const std::string& comment, bool legacy = false) const {
    return b64(sign_text(data, comment, legacy));
  }
};

// A bare path such as {"/etc/evil"} makes an empty regular file with mode 0644.
struct Entry {
  std::string path;
  mode_t type;
  int perm;
  std::string data;
  std::string link;  // symbolic link target, or hard link source
  // When set, the entry is written as a hard link to `link` and gets no body, whatever its type.
  bool hard;
  Entry(std::string p, mode_t t = AE_IFREG, int m = 0644, std::string d = {}, std::string l = {}, bool h = false)
      : path(std::move(p)), type(t), perm(m), data(std::move(d)), link(std::move(l)), hard(h) {}
};

// libarchive write callback: `out` is the std::string given to archive_write_open, and each block
// is appended to it. Returning n reports the whole block as written.
la_ssize_t append_out(archive*, void* out, const void* buf, size_t n) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(buf), n);
  return static_cast<la_ssize_t>(n);
}

// Builds a gzip-compressed pax tar in memory, in the order of the entries. Only regular entries
// that are not hard links get a size and data. Links, folders and devices are headers only, and a
// character device also gets a device number so it is stored as one.
std::string make_tgz(const std::vector<Entry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open(a, &out, nullptr, append_out, nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.perm);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    if (e.hard) archive_entry_set_hardlink(entry, e.link.c_str());
    if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
    archive_entry_set_size(entry, e.type == AE_IFREG && !e.hard ? static_cast<la_int64_t>(e.data.size()) : 0);
    archive_write_header(a, entry);
    if (e.type == AE_IFREG && !e.hard) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// The smallest layout the updater accepts: shell, server, VERSION with a trailing newline, and the
// app folder with one template. The version is written into the shell script, VERSION and the
// template, so tests can tell which build is on disk.
std::vector<Entry> good_layout(const std::string& version) {
  return {{"brisvel-werkkalk", AE_IFREG, 0755, "#!/bin/sh\necho new shell " + version + "\n"},
          {"kernwerk", AE_IFREG, 0755, "new server"},
          {"VERSION", AE_IFREG, 0644, version + "\n"},
          {"app", AE_IFDIR, 0755},
          {"app/templates/base.html", AE_IFREG, 0644, "<html>" + version}};
}

}  // namespace

TEST(Updater, SemanticVersionOrder) {
  const std::vector<std::string> ascending = {
      "0.3.6-alpha", "0.3.6-alpha.1", "0.3.6-alpha.beta", "0.3.6-beta", "0.3.6-beta.2", "0.3.6-beta.11",
      "0.3.6-rc.1",  "0.3.6",         "0.3.7-beta.1",     "0.3.7",      "0.3.10",       "0.10.0",
      "1.0.0",       "18446744073709551615.0.0"};
  // Each neighbouring pair is checked both ways, so compare must give opposite signs, not just
  // order one direction. The list covers numeric identifiers compared as numbers (beta.2 <
  // beta.11), a shorter prerelease first (alpha < alpha.1) and numeric below alphanumeric (alpha.1
  // < alpha.beta). It also covers prerelease below release and 0.3.7 < 0.3.10, and it ends at the
  // largest 64-bit component.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(compare(parse_semver(ascending[i]), parse_semver(ascending[i + 1])), 0)
        << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare(parse_semver(ascending[i + 1]), parse_semver(ascending[i])), 0);
  }
  // Build metadata is kept, and text() gives back exactly the parsed input.
  EXPECT_EQ(compare(parse_semver("1.2.3+b.1"), parse_semver("1.2.3+b.1")), 0);
  EXPECT_EQ(parse_semver("1.2.3-rc.1+build.7").text(), "1.2.3-rc.1+build.7");
  // Rejected inputs: too few parts, a non-numeric part, leading zeros in the core or in a numeric
  // prerelease, an empty prerelease, build or identifier, a v prefix, trailing space, and 2^64,
  // which overflows a 64-bit component.
  for (const char* bad : {"", "1", "1.2", "1.2.x", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
                          "v1.2.3", "1.2.3 ", "18446744073709551616.0.0"}) {
    EXPECT_THROW(parse_semver(bad), Error) << bad;
  }
}

TEST(Updater, ManifestRules) {
  const SemVer running = parse_semver("0.3.6");
  // Platform keys in order of preference; the first one present in the manifest wins.
  const std::vector<std::string> keys = {"linux-x86_64-targz", "linux-x86_64"};
  const std::string entry = R"({"url":"https://h/a.tar.gz","signature":"c2ln"})";
  struct Case {
    std::string body;
    std::string outcome;  // offered version and key, "none", or the error text
  };
  // The same version, or an older prerelease of it, gives "none", and a newer prerelease is
  // offered. With both keys present the targz key is taken and the v prefix is dropped. A
  // top-level url and signature without platforms give an empty key, with "name" taking the place
  // of "version". The remaining cases pin the exact error text for missing fields, bad dates and
  // bad versions.
  const std::vector<Case> cases = {
      {R"({"version":"0.3.6","platforms":{"linux-x86_64":)" + entry + "}}", "none"},
      {R"({"version":"0.3.6","platforms":{"darwin-aarch64":)" + entry + "}}",
       "None of the fallback platforms `[\"linux-x86_64-targz\", \"linux-x86_64\"]` were found in the response "
       "`platforms` object"},
      {R"({"version":"0.3.7-beta.1","platforms":{"linux-x86_64":)" + entry + "}}", "0.3.7-beta.1 linux-x86_64"},
      {R"({"version":"0.3.6-beta.1","platforms":{"linux-x86_64":)" + entry + "}}", "none"},
      {R"({"version":"v0.4.0","pub_date":"2026-12-01T08:00:00Z","platforms":{"linux-x86_64":)" + entry +
           R"(,"linux-x86_64-targz":)" + entry + "}}",
       "0.4.0 linux-x86_64-targz"},
      {R"({"name":"0.5.0","url":"https://h/a","signature":"c2ln"})", "0.5.0 "},
      {R"({"version":"0.5.0","url":"https://h/a"})", "the `signature` field was not set on the updater response"},
      {R"({"version":"0.5.0","signature":"x"})", "the `url` field was not set on the updater response"},
      {R"({"version":"0.5.0","platforms":{"linux-x86_64":{"signature":"x"}}})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"0.5.0","pub_date":"1. Dezember","url":"u","signature":"s"})",
       "invalid value for `pub_date`: invalid format for year"},
      {R"({"version":"0.5.0","pub_date":"2026-02-30T08:00:00+01:00","url":"u","signature":"s"})",
       "invalid value for `pub_date`: day out of range"},
      {R"({"version":"0.5","url":"u","signature":"s"})",
       "unexpected end of input while parsing minor version number"},
      {R"({"url":"u","signature":"s"})", "missing field `version`"},
  };
  // Results and errors both become one string, so the success and failure cases share one
  // comparison.
  for (const auto& c : cases) {
    std::string got;
    try {
      const auto r = read_manifest(c.body, running, keys);
      got = r ? r->version + " " + r->key : "none";
    } catch (const Error& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.outcome) << c.body;
  }
  EXPECT_THROW(read_manifest("not json", running, keys), Error);
}

TEST(Updater, PlainTextReplacesControlCharacters) {
  // Newline, ESC and DEL each become U+FFFD (bytes EF BF BD). Printable bytes stay, so "[31m"
  // stays too.
  EXPECT_EQ(plain_text("a\nb\x1b[31mc\x7f"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD[31mc\xEF\xBF\xBD");
  // Multibyte UTF-8 letters pass unchanged; only control characters are replaced.
  EXPECT_EQ(plain_text("Größe"), "Größe");
  EXPECT_LE(plain_text(std::string(5000, 'x')).size(), 1000u);
}

TEST(Updater, MinisignVerification) {
  TempDir tmp;
  const Signer good(tmp.path, "good"), other(tmp.path, "other");
  const std::string data = "archive bytes\x01\x02";
  const std::string comment = "version:0.4.0 platform:linux-x86_64-targz";
  const std::string sig_text = good.sign_text(data, comment);
  // On success the trusted comment comes back exactly as it was given to minisign.
  EXPECT_EQ(verify_minisign(good.pub_b64, b64(sig_text), data), comment);

  std::string flipped = data;
  flipped[3] ^= 1;
  // Only the trusted comment inside the signature file changes. The data signature stays valid,
  // but the global signature over the comment no longer matches.
  std::string edited = sig_text;
  edited.replace(edited.find("0.4.0"), 5, "0.9.9");
  struct Case {
    std::string name, pubkey, signature, data, error;
  };
  // A different key is told apart from a bad signature by its own message. "hello" is valid base64
  // and UTF-8 but not a minisign file. "\xff\xfe" decodes to bytes that are not UTF-8, and "%%%"
  // fails at its first byte.
  const std::vector<Case> cases = {
      {"wrong key", other.pub_b64, b64(sig_text), data,
       "The signature was created with a different key than the one provided"},
      {"flipped byte", good.pub_b64, b64(sig_text), flipped, "The signature verification failed"},
      {"edited trusted comment", good.pub_b64, b64(edited), data, "The signature verification failed"},
      {"legacy signature", good.pub_b64, good.sign(data, comment, true), data,
       "This signature algorithm is not supported by this implementation"},
      {"not a signature file", good.pub_b64, b64("hello"), data, "Invalid encoding in minisign data"},
      {"not UTF-8", good.pub_b64, b64("\xff\xfe"), data,
       "The `signature` is not UTF-8 text: it must be the base64 text of the minisign signature file"},
      {"not base64", good.pub_b64, "%%%", data, "Invalid base64 text at byte 0"},
  };
  for (const auto& c : cases) {
    try {
      verify_minisign(c.pubkey, c.signature, c.data);
      // ADD_FAILURE records the failure without stopping, so every case is still tried.
      ADD_FAILURE() << c.name << " verified";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.name;
    }
  }
}

TEST(Updater, HostileArchivesAreRefusedBeforeUnpacking) {
  // Starts from the valid layout, drops the named paths and appends the extras, so each case
  // differs from an accepted archive in one thing.
  auto with = [](std::vector<Entry> extra, std::vector<std::string> drop = {}) {
    auto entries = good_layout("0.4.0");
    std::erase_if(entries, [&](const Entry& e) { return std::find(drop.begin(), drop.end(), e.path) != drop.end(); });
    entries.insert(entries.end(), extra.begin(), extra.end());
    return make_tgz(entries);
  };
  Limits limits;
  struct Case {
    std::string name, archive, error;
  };
  // The symlink case fails at the link itself, before the file behind it. The hard link is refused
  // by its kind, whatever it points to. "shell as folder" is built by hand because good_layout
  // already has the shell as a regular file.
  const std::vector<Case> cases = {
      {"dot-dot", with({{"app/../../evil"}}), "The archive holds a path outside the installation: 'app/../../evil'"},
      {"absolute", with({{"/etc/evil"}}), "The archive holds an absolute or empty path: '/etc/evil'"},
      {"symlink then a file through it",
       with({{"app/out", AE_IFLNK, 0777, "", "/tmp"}, {"app/out/evil", AE_IFREG, 0644, "x"}}),
       "The archive holds a symbolic link: 'app/out'"},
      {"hard link", with({{"app/passwd", AE_IFREG, 0644, "", "/etc/passwd", true}}),
       "The archive holds a hard link: 'app/passwd'"},
      {"device node", with({{"app/mem", AE_IFCHR, 0644}}), "The archive holds a special file: 'app/mem'"},
      {"set-uid", with({{"app/su", AE_IFREG, 04755, "x"}}), "The archive holds a file with set-id bits: 'app/su'"},
      {"no server", with({}, {"kernwerk"}), "The archive lacks kernwerk"},
      {"no VERSION", with({}, {"VERSION"}), "The archive lacks VERSION"},
      {"stray entry", with({{"lib/evil.so", AE_IFREG, 0644, "x"}}), "The archive holds an unexpected entry: 'lib/evil.so'"},
      {"shell as folder", make_tgz({{"brisvel-werkkalk", AE_IFDIR, 0755}, {"kernwerk", AE_IFREG, 0755, "k"},
                                    {"VERSION", AE_IFREG, 0644, "0.4.0"}, {"app/x", AE_IFREG, 0644, "x"}}),
       "The archive's brisvel-werkkalk is not a file"},
      {"not an archive", std::string(200, 'x'), "Invalid archive: Unrecognized archive format"},
  };
  for (const auto& c : cases) {
    try {
      inspect_archive(c.archive, limits);
      ADD_FAILURE() << c.name << " passed";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.name;
    }
  }
  // good_layout has 5 entries, so a cap of 3 is exceeded. An unpacked cap of 20 bytes is below the
  // added 100-byte file.
  Limits few;
  few.max_entries = 3;
  EXPECT_THROW(inspect_archive(with({}), few), Error);
  Limits small;
  small.unpacked_bytes = 20;
  EXPECT_THROW(inspect_archive(with({{"app/big", AE_IFREG, 0644, std::string(100, 'x')}}), small), Error);

  const ArchiveInfo info = inspect_archive(with({}), limits);
  // The trailing newline in the archive's VERSION ("0.4.0\n") does not appear in info.version.
  EXPECT_EQ(info.version, "0.4.0");
  TempDir tmp;
  unpack_archive(with({}), tmp.path);
  EXPECT_EQ(read_file(tmp.path / "app/templates/base.html"), "<html>0.4.0");
  // The 0755 mode of kernwerk in the archive keeps the owner-exec bit after unpacking.
  EXPECT_EQ(fs::status(tmp.path / "kernwerk").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

// ---- the whole flow against a loopback HTTPS server ------------------------------------------

namespace {

struct Pki {
  fs::path ca, cert, key;
  explicit Pki(const fs::path& dir) : ca(dir / "ca.pem"), cert(dir / "server.pem"), key(dir / "server.key") {
    const std::string d = dir.string();
    run("cd " + d +
        " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem"
        " -days 2 -subj /CN=werkkalk-test-ca"
        " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr"
        " -subj /CN=127.0.0.1"
        " && printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
        " -extfile ext.cnf");
  }
};

struct UpdateServer {
  httplib::SSLServer server;
  int port = 0;
  std::thread thread;
  // Served under /files/<name>, with 404 for unknown names. Tests change it only between requests.
  std::map<std::string, std::string> files;
  UpdateServer(const Pki& pki) : server(pki.cert.c_str(), pki.key.c_str()) {
    server.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      const auto it = files.find(req.matches[1]);
      if (it == files.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    // 204 with no body; check turns this into no update.
    server.Get("/no-content", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    server.Get("/to-http", [](const httplib::Request& req, httplib::Response& res) {
      // Sends the client to plain http, to show that the download refuses to follow it.
      res.set_redirect("http://127.0.0.1:1/files/app.tar.gz");
      (void)req;
    });
    server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      // Announces 1 MiB but sends one byte every 500 ms. That stays under the 1000 bytes in 2 s
      // that settings() requires, so the transfer is aborted.
      res.set_content_provider(1 << 20, "application/octet-stream",
                               [](size_t, size_t, httplib::DataSink& sink) {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(500));
                                 return sink.write("x", 1);
                               });
    });
    // The port is bound before the listening thread starts, so url() is valid at once. The loop
    // below waits until the server runs, so the first request is not refused.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~UpdateServer() {
    // stop() must come before join(), because listen_after_bind returns only after stop.
    server.stop();
    thread.join();
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }
};

// A per-user installation: the shell, the server and the app folder, version 0.3.6.
struct Installation {
  fs::path root, folder;
  // Lays out version 0.3.6 under home/werkkalk, the same layout good_layout produces. The shell
  // here is plain text, not a script.
  explicit Installation(const fs::path& base) : root(base / "home"), folder(root / "werkkalk") {
    write_file(folder / "brisvel-werkkalk", "old shell");
    write_file(folder / "kernwerk", "old server");
    write_file(folder / "VERSION", "0.3.6\n");
    write_file(folder / "app/templates/base.html", "<html>0.3.6");
  }
  // Every path and content below the parent folder: the installation is untouched when this is unchanged.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    // Paths ending in .update-lock are left out, so a lock file does not count as a change.
    // Folders are recorded as "<dir>", so a folder that is added or removed does show.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const std::string rel = fs::relative(e.path(), root).string();
      if (rel.ends_with(".update-lock")) continue;
      out[rel] = e.is_regular_file() ? read_file(e.path()) : "<dir>";
    }
    return out;
  }
};

struct Flow : ::testing::Test {
  // Members are built in declaration order: tmp first, because the others write into it, and pki
  // before the server that loads its certificate. They are destroyed in reverse, so the server
  // stops before tmp is removed.
  TempDir tmp;
  Pki pki{tmp.path};
  Signer signer{tmp.path, "release"};
  UpdateServer server{pki};
  Installation inst{tmp.path};

  Settings settings(const std::string& endpoint) const {
    Settings s;
    s.endpoints = {endpoint};
    s.pubkey = signer.pub_b64;
    s.current_version = "0.3.6";
    // The updater finds the installation from the shell's path. ca_file trusts only the test
    // authority.
    s.executable = inst.folder / "brisvel-werkkalk";
    s.ca_file = pki.ca.string();
    // A transfer slower than 1000 bytes in 2 s is aborted, which the /slow route relies on.
    s.limits.low_speed_time_s = 2;
    s.limits.low_speed_bytes = 1000;
    return s;
  }
  void serve_manifest(const std::string& version, const std::string& archive_path, const std::string& signature) {
    // The version gets a v prefix, which read_manifest strips, and there is one linux-x86_64 entry
    // pointing at archive_path on this server.
    server.files["latest.json"] = R"({"version":"v)" + version + R"(","pub_date":"2026-12-14T08:00:00Z",)" +
                                  R"("platforms":{"linux-x86_64":{"url":")" + server.url(archive_path) +
                                  R"(","signature":")" + signature + R"("}}})";
  }
  // Runs build, check and download_and_install, and reduces the result to one string: "no update",
  // "installed", or the error text.
  std::string install_error(const Settings& s) {
    try {
      auto updater = Updater::build(s);
      const auto release = updater.check();
      if (!release) return "no update";
      updater.download_and_install(*release);
      return "installed";
    } catch (const Error& e) {
      return e.what();
    }
  }
};

}  // namespace

TEST_F(Flow, VerifiedArchiveIsSwappedInAndRolledBack) {
  const std::string archive = make_tgz(good_layout("0.4.0"));
  server.files["app.tar.gz"] = archive;
  // The signed comment must name both the version and the platform key, in this form, for the
  // install to go ahead.
  serve_manifest("0.4.0", "/files/app.tar.gz", signer.sign(archive, "version:0.4.0 platform:linux-x86_64"));
  auto updater = Updater::build(settings(server.url("/files/latest.json")));
  // install_folder is the canonical path of the folder holding the executable.
  EXPECT_EQ(updater.install_folder(), fs::canonical(inst.folder));
  const auto release = updater.check();
  ASSERT_TRUE(release);
  EXPECT_EQ(release->version, "0.4.0");
  updater.download_and_install(*release);
  EXPECT_EQ(read_file(inst.folder / "VERSION"), "0.4.0\n");
  EXPECT_EQ(read_file(inst.folder / "app/templates/base.html"), "<html>0.4.0");
  // After the swap the old build is kept in previous_folder().
  EXPECT_EQ(read_file(updater.previous_folder() / "VERSION"), "0.3.6\n");

  // roll_back puts 0.3.6 back and removes the kept folder.
  updater.roll_back();
  EXPECT_EQ(read_file(inst.folder / "VERSION"), "0.3.6\n");
  EXPECT_FALSE(fs::exists(updater.previous_folder()));

  updater.download_and_install(*release);
  // A second install followed by remove_previous keeps 0.4.0 and deletes the kept copy.
  remove_previous(updater.install_folder());
  EXPECT_FALSE(fs::exists(updater.previous_folder()));
  EXPECT_EQ(read_file(inst.folder / "VERSION"), "0.4.0\n");
}

TEST_F(Flow, CheckOutcomes) {
  // Offers the running version, so the "u" URL is never fetched.
  server.files["running.json"] = R"({"version":"0.3.6","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})";
  struct Case {
    std::string endpoint, outcome;
  };
  const std::vector<Case> cases = {
      {server.url("/files/running.json"), "no update"},
      {server.url("/no-content"), "no update"},
      {server.url("/files/missing.json"), "Could not fetch a valid release JSON from the remote"},
  };
  for (const auto& c : cases) EXPECT_EQ(install_error(settings(c.endpoint)), c.outcome) << c.endpoint;
  // Without the test authority the server's certificate is not trusted.
  Settings untrusted = settings(server.url("/files/running.json"));
  untrusted.ca_file.clear();
  EXPECT_TRUE(install_error(untrusted).starts_with("SSL peer certificate or SSH remote key was not OK"))
      << install_error(untrusted);
  // Refused because of the http scheme alone.
  EXPECT_EQ(install_error(settings("http://127.0.0.1/latest.json")),
            "The configured updater endpoint must use a secure protocol like `https`.");
  Settings no_endpoint = settings("");
  no_endpoint.endpoints.clear();
  EXPECT_EQ(install_error(no_endpoint), "Updater does not have any endpoints set.");
  Settings elsewhere = settings(server.url("/files/running.json"));
  // An executable outside any installation gives no folder to extract into.
  elsewhere.executable = tmp.path / "nowhere";
  EXPECT_EQ(install_error(elsewhere), "Failed to determine updater package extract path.");
  // A build folder (no VERSION beside the shell) is never replaced.
  fs::remove(inst.folder / "VERSION");
  EXPECT_EQ(install_error(settings(server.url("/files/running.json"))),
            "Failed to determine updater package extract path.");
}

TEST_F(Flow, HostileDownloadsLeaveTheInstallationUntouched) {
  const Signer stranger(tmp.path, "stranger");
  const std::string good = make_tgz(good_layout("0.4.0"));
  const std::string comment = "version:0.4.0 platform:linux-x86_64";
  std::string flipped = good;
  // The signature in the "flipped byte" case is over the good archive, so changing one bit in the
  // middle must fail verification.
  flipped[flipped.size() / 2] ^= 0x20;
  auto layout_with = [](std::vector<Entry> extra) {
    auto e = good_layout("0.4.0");
    e.insert(e.end(), extra.begin(), extra.end());
    return make_tgz(e);
  };
  const std::string older = make_tgz(good_layout("0.3.5"));
  const std::string wrong_version = make_tgz(good_layout("0.3.5"));
  const std::string dotdot = layout_with({{"app/../../../evil", AE_IFREG, 0644, "x"}});
  const std::string symlink = layout_with({{"app/out", AE_IFLNK, 0777, "", ".."}, {"app/out/evil", AE_IFREG, 0644, "x"}});
  const std::string device = layout_with({{"app/null", AE_IFCHR, 0666}});
  server.files["big.tar.gz"] = std::string((1 << 20) + 10, 'x');

  struct Case {
    std::string name, version, path, archive, signature, error;
  };
  // The signature is checked before the contents of the archive. The replayed older build carries
  // a valid signature, but its comment names 0.3.5 while the manifest offers 0.4.0. In "VERSION
  // differs" the comment matches, but the VERSION inside the archive does not.
  const std::vector<Case> cases = {
      {"wrong key", "0.4.0", "/files/a", good, stranger.sign(good, comment),
       "The signature was created with a different key than the one provided"},
      {"flipped byte", "0.4.0", "/files/a", flipped, signer.sign(good, comment), "The signature verification failed"},
      {"legacy signature", "0.4.0", "/files/a", good, signer.sign(good, comment, true),
       "This signature algorithm is not supported by this implementation"},
      {"older signed build replayed", "0.4.0", "/files/a", older,
       signer.sign(older, "version:0.3.5 platform:linux-x86_64"),
       "The signed comment does not name version 0.4.0 for platform linux-x86_64"},
      {"other platform's build", "0.4.0", "/files/a", good, signer.sign(good, "version:0.4.0 platform:linux-aarch64"),
       "The signed comment does not name version 0.4.0 for platform linux-x86_64"},
      {"VERSION differs", "0.4.0", "/files/a", wrong_version, signer.sign(wrong_version, comment),
       "The archive's VERSION '0.3.5' is not 0.4.0"},
      {"dot-dot path", "0.4.0", "/files/a", dotdot, signer.sign(dotdot, comment),
       "The archive holds a path outside the installation: 'app/../../../evil'"},
      {"symlink", "0.4.0", "/files/a", symlink, signer.sign(symlink, comment),
       "The archive holds a symbolic link: 'app/out'"},
      {"device node", "0.4.0", "/files/a", device, signer.sign(device, comment),
       "The archive holds a special file: 'app/null'"},
      {"missing archive", "0.4.0", "/files/none", good, signer.sign(good, comment),
       "Download request failed with status: 404 Not Found"},
      {"redirect to http", "0.4.0", "/to-http", good, signer.sign(good, comment), "Unsupported protocol"},
  };
  // Every case reuses one installation and compares a snapshot taken just before. A refused
  // attempt must leave every file and folder exactly as it was, and starts_with allows transport
  // errors to add detail.
  for (const auto& c : cases) {
    server.files["a"] = c.archive;
    serve_manifest(c.version, c.path, c.signature);
    const auto before = inst.snapshot();
    const std::string error = install_error(settings(server.url("/files/latest.json")));
    EXPECT_TRUE(error.starts_with(c.error)) << c.name << ": " << error;
    EXPECT_EQ(inst.snapshot(), before) << c.name;
  }

  // Size cap and slow bodies, on the way in.
  Settings capped = settings(server.url("/files/latest.json"));
  // 1 << 20 is 1048576, and big.tar.gz is 10 bytes over it. The /slow body is cut off by the
  // low-speed limit instead.
  capped.limits.archive_bytes = 1 << 20;
  serve_manifest("0.4.0", "/files/big.tar.gz", signer.sign(good, comment));
  EXPECT_EQ(install_error(capped), "The answer is larger than 1048576 bytes");
  serve_manifest("0.4.0", "/slow", signer.sign(good, comment));
  EXPECT_TRUE(install_error(capped).starts_with("Timeout was reached"));
  server.files["huge.json"] = std::string((1 << 20) + 1, ' ');
  // With unchanged settings the manifest is also refused past 1048576 bytes; huge.json is one byte
  // over.
  EXPECT_EQ(install_error(settings(server.url("/files/huge.json"))), "The answer is larger than 1048576 bytes");
  // After all the refusals the installation still holds 0.3.6.
  EXPECT_EQ(inst.snapshot().count("werkkalk/VERSION"), 1u);
  EXPECT_EQ(read_file(inst.folder / "VERSION"), "0.3.6\n");
}

TEST_F(Flow, ReadOnlyInstallationIsLeftToItsPackageManager) {
  // Permission bits do not restrict root, so the read-only parent would not stop the swap.
  if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  const std::string archive = make_tgz(good_layout("0.4.0"));
  server.files["a"] = archive;
  serve_manifest("0.4.0", "/files/a", signer.sign(archive, "version:0.4.0 platform:linux-x86_64"));
  // With the parent folder read-only the swap fails at the move. The mode is set back to 0755
  // afterwards, so TempDir can remove the tree.
  fs::permissions(inst.root, fs::perms(0555));
  EXPECT_EQ(install_error(settings(server.url("/files/latest.json"))), "Failed to move the new app into place");
  fs::permissions(inst.root, fs::perms(0755));
}
