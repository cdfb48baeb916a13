/*
 * Checks release manifests over HTTPS, verifies a signed tar.gz download and swaps it into the
 * installation folder, keeping the old folder beside it for roll_back. Updater::build validates
 * the settings and finds the installation from the executable. check tries each endpoint and turns
 * the first usable manifest into a Release when its version is newer. download_and_install then
 * fetches the archive, verifies its minisign signature and the signed version and platform tokens,
 * inspects the entries, unpacks them in a child process into a staging folder and exchanges that
 * folder with the installation. An flock on a lock file in the parent folder keeps concurrent
 * installs of one installation apart, and every rejection throws Error with a message.
 */
#include "platform/updater.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

namespace werkkalk::desktop::updater {

namespace fs = std::filesystem;

namespace {

// Sent as the User-Agent header on every request https_get makes.
constexpr std::string_view USER_AGENT = "brisvel-werkkalk-updater/1";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The characters allowed in semver identifiers are ASCII letters, digits and hyphen, so a '_', '+'
// or non-ASCII byte is rejected.
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Splits a dot-separated pre-release or build part into identifiers, so "rc.1" gives {"rc", "1"}.
// An empty segment, as in "rc..1", or a trailing dot throws. numeric_rules adds the pre-release
// ban on leading zeros in all-digit identifiers: "01" throws, while "0" and "0a" pass.
std::vector<std::string> split_identifiers(std::string_view part, bool numeric_rules, std::string_view what) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = part.find('.', start);
    const std::string_view id = part.substr(start, dot == std::string_view::npos ? part.npos : dot - start);
    if (id.empty()) throw Error("empty identifier segment in " + std::string(what));
    if (!std::all_of(id.begin(), id.end(), is_ident_char)) {
      throw Error("unexpected character in " + std::string(what));
    }
    if (numeric_rules && id.size() > 1 && id[0] == '0' && std::all_of(id.begin(), id.end(), is_digit)) {
      throw Error("invalid leading zero in pre-release identifier");
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Parses one core version number. It accepts digits only, no leading zero except "0" itself, and
// no value above UINT64_MAX.
std::uint64_t parse_number(std::string_view s, std::string_view what) {
  if (s.empty()) throw Error("empty string, expected a semver version");
  if (!std::all_of(s.begin(), s.end(), is_digit)) {
    throw Error("unexpected character in " + std::string(what) + " version number");
  }
  if (s.size() > 1 && s[0] == '0') throw Error("invalid leading zero in " + std::string(what) + " version number");
  std::uint64_t v = 0;
  for (char c : s) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // This check comes before multiplying, because v*10+d overflows exactly when v > (MAX-d)/10.
    // For the last digit of 18446744073709551616, v is 1844674407370955161 and (MAX-6)/10 is
    // 1844674407370955160, so it throws. With a final 5 instead, the result is exactly MAX.
    if (v > (UINT64_MAX - d) / 10) throw Error("value of " + std::string(what) + " version number exceeds u64::MAX");
    v = v * 10 + d;
  }
  return v;
}

// Orders identifier lists by precedence and returns -1, 0 or 1. All-digit identifiers compare
// numerically and sort before alphanumeric ones; the rest compare bytewise. When one list is a
// prefix of the other, the shorter is lower, so "alpha" < "alpha.1" < "alpha.beta".
int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool an = std::all_of(a[i].begin(), a[i].end(), is_digit);
    const bool bn = std::all_of(b[i].begin(), b[i].end(), is_digit);
    int c = 0;
    if (an && bn) {
      // Without leading zeros, the longer number is the greater one.
      c = a[i].size() != b[i].size() ? (a[i].size() < b[i].size() ? -1 : 1) : a[i].compare(b[i]);
    } else if (an != bn) {
      c = an ? -1 : 1;
    } else {
      c = a[i].compare(b[i]);
    }
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Standard base64 with the decoder's own text on failure.
std::string base64_decode(std::string_view text) {
  // The buffer allows 3 bytes per 4 input characters plus slack. Spaces, tabs and line ends in the
  // text are skipped. Decoding must reach the text's end; otherwise the error names the byte
  // offset where it stopped.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \t\r\n",
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    throw Error("Invalid base64 text at byte " + std::to_string(end ? end - text.data() : 0));
  }
  out.resize(len);
  return out;
}

// Decodes one base64 line of a minisign key or signature file to exactly `expected` bytes. No
// whitespace is skipped here, and a line that leaves characters undecoded or decodes to another
// length throws.
std::string decode_minisign_line(std::string_view line, std::size_t expected) {
  std::string out(expected + 1, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), line.data(), line.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != line.data() + line.size() || len != expected) {
    throw Error("Invalid encoding in minisign data");
  }
  out.resize(len);
  return out;
}

// Splits on LF and drops one trailing CR from each line, so CRLF text works. A final LF adds no
// empty line, but a blank line in between does: "a\n\nb\n" gives "a", "", "b". The views point
// into `text`, which must outlive them.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

// Checks UTF-8 structure. n is the number of continuation bytes the lead byte announces: 0 for
// ASCII, and 9 marks an invalid lead. Every announced byte must exist and have the form 10xxxxxx.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    // Rejects an invalid lead, the two-byte leads 0xC0 and 0xC1, and a sequence cut by the end;
    // for ASCII the added 1 keeps the end test false. Example: "\xC3\xA9" has lead 0xC3 and n = 1,
    // and 0xA9 is a continuation byte, so it passes.
    if (n == 9 || (n == 1 && c < 0xc2) || i + n >= s.size() + (n ? 0 : 1)) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
    }
    i += n + 1;
  }
  return true;
}

// Gives the standard reason phrases for status codes, used only to build the download error
// message; other codes get a placeholder text.
const char* reason_phrase(long status) {
  switch (status) {
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "<unknown status code>";
  }
}

// The outcome of a finished transfer: the final HTTP status, not checked here, and the whole body.
struct Fetched {
  long status = 0;
  std::string body;
};

// The write target for curl: the body so far, its byte cap, and whether the cap was hit.
struct Sink {
  std::string body;
  std::size_t cap = 0;
  bool too_large = false;
};

// curl's write callback. Returning 0 instead of n makes curl abort the transfer with a write
// error, and too_large lets https_get report that as an oversized answer rather than a transfer
// failure. With cap 1000 and 900 bytes held, a 200-byte chunk is refused.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->body.size() + n > sink->cap) {
    sink->too_large = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

// One GET over https only (redirects too), certificates checked, the body capped while it arrives.
Fetched https_get(const std::string& url, const char* accept, std::size_t cap, const Settings& s) {
  // Throws Error on setup or transfer failure and on a body above cap. Any HTTP status, including
  // 404 or 500, is returned for the caller to judge.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw Error("HTTP client unavailable");
  CURL* h = curl.get();
  Sink sink;
  sink.cap = cap;
  char errbuf[CURL_ERROR_SIZE] = {};
  const std::string accept_header = std::string("Accept: ") + accept;
  const std::string agent(USER_AGENT);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, accept_header.c_str()), curl_slist_free_all);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Keeps curl from using signals for its time-outs, which matters while other threads of the
  // process run.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Both the first URL and every redirect target are limited to https, so a redirect cannot drop
  // to plain http.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, s.limits.max_redirects);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // An empty ca_file leaves curl's default certificate store in use.
  if (!s.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, s.ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, s.limits.connect_timeout_s);
  // Together with the next option, this aborts a transfer that stays below low_speed_bytes per
  // second for low_speed_time_s seconds.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, s.limits.low_speed_bytes);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, s.limits.low_speed_time_s);
  // Lets curl refuse early when the server announces a larger Content-Length; on_data still
  // enforces the cap when no length is sent.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  const CURLcode rc = curl_easy_perform(h);
  // The size test comes first because an oversized body also makes curl_easy_perform return an
  // error code.
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    throw Error("The answer is larger than " + std::to_string(cap) + " bytes");
  }
  if (rc != CURLE_OK) {
    std::string text = curl_easy_strerror(rc);
    // errbuf holds curl's more detailed text, when curl wrote one.
    if (errbuf[0]) text += std::string(": ") + errbuf;
    throw Error(text);
  }
  Fetched f;
  // After redirects, this is the status of the last response.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &f.status);
  f.body = std::move(sink.body);
  return f;
}

std::string version_token(std::string_view comment, std::string_view name) {
  std::size_t i = 0;
  while (i < comment.size()) {
    while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < comment.size() && comment[j] != ' ' && comment[j] != '\t') ++j;
    const std::string_view word = comment.substr(i, j - i);
    if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == ':') {
      return std::string(word.substr(name.size() + 1));
    }
    i = j;
  }
  return {};
}

// Runs `work` in a child process and gives its error text ("" on success). The child may change
// its working folder without touching the shell's threads.
std::string in_child(const std::function<std::string()>& work) {
  // The pipe carries the child's error text to the parent. O_CLOEXEC keeps its ends out of any
  // program either process runs.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return std::string("fork: ") + std::strerror(errno);
  }
  // In the child, every exception from the work is caught so none leaves the forked copy. At most
  // 4000 bytes of error text are sent, and _exit ends the child without running atexit handlers or
  // static destructors.
  if (pid == 0) {
    close(fds[0]);
    std::string error;
    try {
      error = work();
    } catch (...) {
      error = "unpacking failed";
    }
    if (!error.empty()) {
      [[maybe_unused]] const ssize_t n = write(fds[1], error.data(), std::min<std::size_t>(error.size(), 4000));
    }
    _exit(error.empty() ? 0 : 1);
  }
  // The parent closes its write end so that read reaches end-of-file once the child's end closes;
  // it then reaps the child. EINTR retries both the read and the wait.
  close(fds[1]);
  std::string error;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) error.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that died by a signal, or exited non-zero without sending text, still counts as a
  // failure.
  if (error.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) error = "unpacking failed";
  return error;
}

// Owns a libarchive reader over an in-memory gzip-compressed tar, so the bytes behind `data` must
// stay alive while it is read. It is not copyable, so the handle is freed once.
struct ArchiveReader {
  archive* a = archive_read_new();
  explicit ArchiveReader(std::string_view data) {
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    if (archive_read_open_memory(a, data.data(), data.size()) != ARCHIVE_OK) {
      throw Error(std::string("Invalid archive: ") + plain_text(archive_error_string(a) ? archive_error_string(a) : ""));
    }
  }
  ~ArchiveReader() { archive_read_free(a); }
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;
};

// The entry's path relative to the installation ("" for the top folder itself); throws when unsafe.
std::string relative_path(archive_entry* entry) {
  // Normalises the path, then checks it. "./app/bin/" becomes "app/bin", and "." or "./" becomes
  // "". "/etc", "", "app/../x", "app//x" and "app/./x" throw.
  const char* raw = archive_entry_pathname(entry);
  std::string_view p = raw ? raw : "";
  // The shown copy is made before stripping, so messages quote the entry as stored, with control
  // bytes replaced.
  const std::string shown = plain_text(p);
  if (p.empty() || p[0] == '/') throw Error("The archive holds an absolute or empty path: '" + shown + "'");
  while (p.starts_with("./")) p.remove_prefix(2);
  if (p == ".") p = {};
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::size_t start = 0;
  while (start < p.size()) {
    std::size_t slash = p.find('/', start);
    if (slash == std::string_view::npos) slash = p.size();
    const std::string_view part = p.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") {
      throw Error("The archive holds a path outside the installation: '" + shown + "'");
    }
    start = slash + 1;
  }
  return std::string(p);
}

}  // namespace

// Rebuilds the canonical text: major 1, minor 2, patch 3 with pre {"rc", "1"} and build {"b7"}
// gives "1.2.3-rc.1+b7". Empty lists add nothing.
std::string SemVer::text() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  auto join = [&s](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      s += i == 0 ? lead : '.';
      s += ids[i];
    }
  };
  join('-', pre);
  join('+', build);
  return s;
}

SemVer parse_semver(std::string_view text) {
  SemVer v;
  std::string_view rest = text;
  const std::size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    v.build = split_identifiers(rest.substr(plus + 1), false, "build metadata");
    rest = rest.substr(0, plus);
  }
  const std::size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    v.pre = split_identifiers(rest.substr(dash + 1), true, "pre-release identifier");
    rest = rest.substr(0, dash);
  }
  std::array<std::string_view, 3> parts;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    if (i < 2 && dot == std::string_view::npos) {
      throw Error(rest.empty() && i == 0 ? "empty string, expected a semver version"
                                         : "unexpected end of input while parsing " +
                                               std::string(i == 0 ? "major" : "minor") + " version number");
    }
    parts[i] = i < 2 ? rest.substr(0, dot) : rest;
    if (i < 2) rest = rest.substr(dot + 1);
  }
  v.major = parse_number(parts[0], "major");
  v.minor = parse_number(parts[1], "minor");
  v.patch = parse_number(parts[2], "patch");
  return v;
}

// Returns -1, 0 or 1. Numbers decide first, and a release sorts above any pre-release of the same
// core, so 1.0.0-rc.1 < 1.0.0. Build metadata is compared last as well, so 1.0.0+a and 1.0.0+b are
// not equal here.
int compare(const SemVer& a, const SemVer& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (const int c = compare_identifiers(a.pre, b.pre)) return c;
  return compare_identifiers(a.build, b.build);
}

// Validates an RFC 3339 date-time by fixed positions. It expects a four-digit year, '-', month,
// '-', day, then 'T', 't' or a space, then hh:mm:ss. An optional '.' with at least one digit may
// follow, then 'Z', 'z' or a +hh:mm or -hh:mm offset, with nothing after. It only checks and
// returns nothing.
void check_rfc3339(std::string_view t) {
  // Reads n digits at `at` and range-checks them; input that is too short, or a non-digit, throws.
  auto num = [&](std::size_t at, std::size_t n, int lo, int hi, const char* what) {
    if (at + n > t.size()) throw Error("premature end of input");
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (!is_digit(t[i])) throw Error("invalid format for " + std::string(what));
      v = v * 10 + (t[i] - '0');
    }
    if (v < lo || v > hi) throw Error(std::string(what) + " out of range");
    return v;
  };
  auto sep = [&](std::size_t at, std::string_view allowed) {
    if (at >= t.size()) throw Error("premature end of input");
    if (allowed.find(t[at]) == std::string_view::npos) throw Error("invalid separator at byte " + std::to_string(at));
  };
  const int year = num(0, 4, 0, 9999, "year");
  sep(4, "-");
  const int month = num(5, 2, 1, 12, "month");
  sep(7, "-");
  const int day = num(8, 2, 1, 31, "day");
  static constexpr int DAYS[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // DAYS allows 29 for February; the leap rule then rejects the 29th unless the year divides by 4
  // and not by 100, or divides by 400.
  if (day > DAYS[month - 1] || (month == 2 && day == 29 && !leap)) throw Error("day out of range");
  sep(10, "Tt ");
  num(11, 2, 0, 23, "hour");
  sep(13, ":");
  num(14, 2, 0, 59, "minute");
  sep(16, ":");
  // Second 60 is accepted for leap seconds.
  num(17, 2, 0, 60, "second");
  std::size_t i = 19;
  if (i < t.size() && t[i] == '.') {
    const std::size_t start = ++i;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i == start) throw Error("invalid format for fractional seconds");
  }
  if (i >= t.size()) throw Error("premature end of input");
  if (t[i] == 'Z' || t[i] == 'z') {
    ++i;
  } else {
    sep(i, "+-");
    num(i + 1, 2, 0, 23, "offset hour");
    sep(i + 3, ":");
    num(i + 4, 2, 0, 59, "offset minute");
    // Skips the sign, the two hour digits, the ':' and the two minute digits.
    i += 6;
  }
  if (i != t.size()) throw Error("trailing input");
}

// Gives the platform keys to look up in a manifest, most specific first; on x86_64 that is
// {"linux-x86_64-targz", "linux-x86_64"}. On an architecture not listed here, arch is empty and
// the last key is just "linux-", which Updater::build rejects.
std::vector<std::string> target_keys() {
#if defined(__x86_64__)
  const std::string arch = "x86_64";
#elif defined(__aarch64__)
  const std::string arch = "aarch64";
#elif defined(__i386__)
  const std::string arch = "x86";
#elif defined(__arm__)
  const std::string arch = "arm";
#else
  const std::string arch;
#endif
  // The release archive is a gzip-compressed tar of the installation folder.
  return {"linux-" + arch + "-targz", "linux-" + arch};
}

// Parses a release manifest and returns the offered release only when its version is above
// `current`. Every field is validated before the versions are compared, so a malformed manifest
// throws even when it offers nothing newer.
std::optional<Release> read_manifest(std::string_view body, const SemVer& current,
                                     const std::vector<std::string>& keys) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    throw Error(e.what());
  }
  if (!doc.is_object()) throw Error("invalid type: the release JSON must be an object");
  const nlohmann::json* version = nullptr;
  // "name" is read only when "version" is absent.
  if (doc.contains("version")) {
    version = &doc["version"];
  } else if (doc.contains("name")) {
    version = &doc["name"];
  }
  if (!version) throw Error("missing field `version`");
  if (!version->is_string()) throw Error("invalid type: `version` must be a string");
  std::string_view vtext = version->get_ref<const std::string&>();
  while (vtext.starts_with('v')) vtext.remove_prefix(1);
  const SemVer offered = parse_semver(vtext);
  // notes may be absent, null or a string; its text is not used.
  if (doc.contains("notes") && !doc["notes"].is_string() && !doc["notes"].is_null()) {
    throw Error("invalid type: `notes` must be a string");
  }
  if (doc.contains("pub_date") && !doc["pub_date"].is_null()) {
    if (!doc["pub_date"].is_string()) throw Error("invalid type: `pub_date` must be a string");
    try {
      check_rfc3339(doc["pub_date"].get_ref<const std::string&>());
    } catch (const Error& e) {
      throw Error(std::string("invalid value for `pub_date`: ") + e.what());
    }
  }
  // Builds a Release from an object holding string url and signature fields. The version is filled
  // in after the comparison, and key records which platform entry matched, or "" for a flat
  // manifest.
  auto entry_of = [](const nlohmann::json& e, std::string key) {
    if (!e.contains("url") || !e["url"].is_string()) throw Error("the `url` field was not set on the updater response");
    if (!e.contains("signature") || !e["signature"].is_string()) {
      throw Error("the `signature` field was not set on the updater response");
    }
    return Release{{}, e["url"].get<std::string>(), e["signature"].get<std::string>(), std::move(key)};
  };
  Release release;
  if (doc.contains("platforms")) {
    const auto& platforms = doc["platforms"];
    if (!platforms.is_object()) throw Error("invalid type: `platforms` must be an object");
    bool found = false;
    // The first key of `keys` that the platforms object holds wins, even if a later key also
    // exists. A matching entry that is not an object throws instead of falling through to the next
    // key.
    for (const auto& key : keys) {
      if (platforms.contains(key)) {
        if (!platforms[key].is_object()) throw Error("invalid type: a platform entry must be an object");
        release = entry_of(platforms[key], key);
        found = true;
        break;
      }
    }
    if (!found) {
      std::string list = "[";
      // Lists the keys for the error, for example ["linux-x86_64-targz", "linux-x86_64"].
      for (std::size_t i = 0; i < keys.size(); ++i) list += (i ? ", \"" : "\"") + keys[i] + "\"";
      throw Error("None of the fallback platforms `" + list + "]` were found in the response `platforms` object");
    }
  } else {
    release = entry_of(doc, "");
  }
  // An equal version also returns nothing. The stored version text is the normalised one, without
  // a leading 'v'.
  if (compare(offered, current) <= 0) return std::nullopt;
  release.version = offered.text();
  return release;
}

// Checks `data` against a minisign signature and returns the trusted comment. Both arguments are
// base64 of whole files: the public key file, with or without its untrusted comment line, and the
// four-line signature file. Only the prehashed "ED" form is accepted. Its Ed25519 signature covers
// the 64-byte BLAKE2b hash of the data. A second, global signature covers that signature followed
// by the trusted comment text, which binds the comment to this data.
std::string verify_minisign(std::string_view pubkey_b64, std::string_view signature_b64, std::string_view data) {
  if (sodium_init() < 0) throw Error("The signature verification failed");
  const std::string key_text = base64_decode(pubkey_b64);
  const std::string sig_text = base64_decode(signature_b64);
  // The line splitting and prefix tests below work on text, so the decoded signature file must be
  // valid UTF-8.
  if (!valid_utf8(sig_text)) {
    throw Error("The `signature` is not UTF-8 text: it must be the base64 text of the minisign signature file");
  }
  // Public key: an optional comment line, then "Ed" + key id + Ed25519 key.
  auto key_lines = text_lines(key_text);
  if (!key_lines.empty() && key_lines[0].starts_with("untrusted comment:")) key_lines.erase(key_lines.begin());
  if (key_lines.empty()) throw Error("Invalid encoding in minisign data");
  // The key line decodes to 2 bytes of algorithm, an 8-byte key id and the 32-byte public key, 42
  // bytes in all.
  const std::string key = decode_minisign_line(key_lines[0], 2 + 8 + crypto_sign_PUBLICKEYBYTES);
  if (key.compare(0, 2, "Ed") != 0) throw Error("Unexpected signature algorithm");
  // Signature: comment, algorithm + key id + signature, trusted comment, global signature.
  const auto lines = text_lines(sig_text);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with("trusted comment: ")) {
    throw Error("Invalid encoding in minisign data");
  }
  // This line holds 74 bytes: algorithm, key id and the 64-byte signature. The global signature
  // line holds the 64 bytes alone.
  const std::string sig = decode_minisign_line(lines[1], 2 + 8 + crypto_sign_BYTES);
  const std::string_view trusted = lines[2].substr(std::string_view("trusted comment: ").size());
  const std::string global = decode_minisign_line(lines[3], crypto_sign_BYTES);
  if (sig.compare(0, 2, "Ed") == 0) throw Error("This signature algorithm is not supported by this implementation");
  if (sig.compare(0, 2, "ED") != 0) throw Error("Unexpected signature algorithm");
  // Bytes 2 to 9 of both hold the key id; a mismatch means another key made the signature.
  if (sig.compare(2, 8, key, 2, 8) != 0) {
    throw Error("The signature was created with a different key than the one provided");
  }
  const auto* pk = reinterpret_cast<const unsigned char*>(key.data() + 10);
  unsigned char digest[crypto_generichash_BYTES_MAX];
  // crypto_generichash is BLAKE2b, used here with no key and a digest of
  // crypto_generichash_BYTES_MAX, which is 64 bytes.
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                     0);
  const auto* signature = reinterpret_cast<const unsigned char*>(sig.data() + 10);
  if (crypto_sign_verify_detached(signature, digest, sizeof digest, pk) != 0) {
    throw Error("The signature verification failed");
  }
  // The global signature is verified over the 64 signature bytes followed by the trusted comment
  // as it stands after its prefix.
  std::string signed_comment(sig.data() + 10, crypto_sign_BYTES);
  signed_comment.append(trusted);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  pk) != 0) {
    throw Error("The signature verification failed");
  }
  return std::string(trusted);
}

// Makes untrusted text fit for a message. Control bytes and DEL become U+FFFD, and copying stops
// once 1000 bytes are reached, so the result may run a couple of bytes past that or end inside a
// multi-byte character.
std::string plain_text(std::string_view text) {
  constexpr std::size_t MAX = 1000;
  std::string out;
  for (std::size_t i = 0; i < text.size() && out.size() < MAX; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      out += "\xEF\xBF\xBD";
    } else {
      out += static_cast<char>(c);
    }
  }
  if (!valid_utf8(out)) {
    // Keep the valid prefix; a cut or broken multi-byte sequence would garble a dialog.
    std::string clean;
    // Every non-ASCII byte becomes '?', so "caf\xC3\xA9" cut after "\xC3" turns into "caf?".
    for (unsigned char c : out) clean += c < 0x80 ? static_cast<char>(c) : '?';
    return clean;
  }
  return out;
}

// Reads the archive's headers without writing anything and throws on the first entry that breaks a
// rule. The rules cover entry count, path safety, entry type, set-id or sticky bits, duplicates,
// total size and unknown top-level names. It returns the count, the summed sizes and the trimmed
// text of VERSION. At the end it requires the three top-level files and at least one entry under
// app/.
ArchiveInfo inspect_archive(std::string_view data, const Limits& limits) {
  ArchiveReader reader(data);
  ArchiveInfo info;
  std::set<std::string> seen;
  archive_entry* entry = nullptr;
  int rc;
  while ((rc = archive_read_next_header(reader.a, &entry)) == ARCHIVE_OK) {
    // The count includes the entry for the top folder itself, so with max_entries 3 the fourth
    // header throws, whatever it is.
    if (++info.entries > limits.max_entries) {
      throw Error("The archive holds more than " + std::to_string(limits.max_entries) + " entries");
    }
    const std::string path = relative_path(entry);
    std::string shown = plain_text(path);  // appended, not prefixed: GCC 12 warns on "'" + string
    shown.insert(shown.begin(), '\'');
    shown.push_back('\'');
    const mode_t type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry)) throw Error("The archive holds a hard link: " + shown);
    if (type == AE_IFLNK) throw Error("The archive holds a symbolic link: " + shown);
    if (type != AE_IFREG && type != AE_IFDIR) throw Error("The archive holds a special file: " + shown);
    if (archive_entry_perm(entry) & (S_ISUID | S_ISGID | S_ISVTX)) {
      throw Error("The archive holds a file with set-id bits: " + shown);
    }
    // The top folder itself takes no part in the duplicate, size and name checks.
    if (path.empty()) continue;
    // Paths are compared after normalisation, so "app/x" and "./app/x/" count as the same entry.
    if (!seen.insert(path).second) throw Error("The archive holds a path twice: " + shown);
    const la_int64_t size = archive_entry_size(entry);
    if (size < 0) throw Error("The archive holds an entry without size: " + shown);
    info.bytes += static_cast<std::uint64_t>(size);
    if (info.bytes > limits.unpacked_bytes) {
      throw Error("The archive unpacks to more than " + std::to_string(limits.unpacked_bytes) + " bytes");
    }
    // Only VERSION's data is read here, at most 64 bytes; the next header call skips any entry
    // data left unread.
    if (path == "VERSION" && type == AE_IFREG) {
      if (size > 64) throw Error("The archive's VERSION file is too long");
      std::string text(static_cast<std::size_t>(size), '\0');
      if (archive_read_data(reader.a, text.data(), text.size()) != size) throw Error("The archive's VERSION is unreadable");
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
      info.version = text;
    }
    // Only the first path component is checked against the allowed names, so anything may sit
    // under app/.
    const std::string_view top = std::string_view(path).substr(0, path.find('/'));
    const bool known = top == "app" || top == "VERSION" || top == "brisvel-werkkalk" || top == "kernwerk";
    if (!known) throw Error("The archive holds an unexpected entry: " + shown);
    if ((path == "brisvel-werkkalk" || path == "kernwerk" || path == "VERSION") && type != AE_IFREG) {
      throw Error("The archive's " + path + " is not a file");
    }
    if (path == "app" && type != AE_IFDIR) throw Error("The archive's app is not a folder");
  }
  // Anything but a clean end, such as a truncated or corrupt stream, is reported.
  if (rc != ARCHIVE_EOF) {
    const char* why = archive_error_string(reader.a);
    throw Error(std::string("Invalid archive: ") + plain_text(why ? why : "read error"));
  }
  for (const char* required : {"brisvel-werkkalk", "kernwerk", "VERSION"}) {
    if (!seen.count(required)) throw Error(std::string("The archive lacks ") + required);
  }
  // A bare app folder entry with nothing inside does not pass this check.
  if (std::none_of(seen.begin(), seen.end(), [](const std::string& p) { return p.starts_with("app/"); })) {
    throw Error("The archive lacks the app folder");
  }
  return info;
}

// Extracts into `dest` from a forked child, so chdir changes only the child's working folder and
// not the shell's. Errors travel as the text the lambda returns. An exception inside it, such as
// relative_path throwing, reaches the parent only as "unpacking failed".
void unpack_archive(std::string_view data, const fs::path& dest) {
  const std::string error = in_child([&]() -> std::string {
    if (chdir(dest.c_str()) != 0) return std::string("chdir: ") + std::strerror(errno);
    ArchiveReader reader(data);
    std::unique_ptr<archive, decltype(&archive_write_free)> out(archive_write_disk_new(), archive_write_free);
    // Refuses '..' paths, writing through symbolic links and absolute paths, never replaces an
    // existing file, and restores modification times.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS |
                                                  ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_TIME);
    archive_entry* entry = nullptr;
    int rc;
    while ((rc = archive_read_next_header(reader.a, &entry)) == ARCHIVE_OK) {
      const std::string path = relative_path(entry);
      const mode_t type = archive_entry_filetype(entry);
      if (path.empty()) continue;
      // The entry types are checked again here because this pass reads the bytes on its own,
      // separate from inspect_archive.
      if (archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR)) return "disallowed entry";
      // Writes under the normalised path, so any "./" prefix or trailing slash is gone.
      archive_entry_set_pathname(entry, path.c_str());
      // Permissions become 0755 for folders and for files with the owner execute bit, and 0644 for
      // other files. This drops set-id bits and any group or world write.
      archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : (archive_entry_perm(entry) & 0100 ? 0755 : 0644));
      if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return archive_error_string(out.get());
      const void* block;
      size_t size;
      la_int64_t offset;
      int r;
      // Copies the entry block by block at the offsets the reader reports. ARCHIVE_EOF ends the
      // entry; any other result is an error.
      while ((r = archive_read_data_block(reader.a, &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) {
          return archive_error_string(out.get());
        }
      }
      if (r != ARCHIVE_EOF) return archive_error_string(reader.a);
      if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return archive_error_string(out.get());
    }
    if (rc != ARCHIVE_EOF) return archive_error_string(reader.a);
    if (archive_write_close(out.get()) != ARCHIVE_OK) return archive_error_string(out.get());
    return "";
  });
  // plain_text shortens and cleans the child's text before it goes into a message.
  if (!error.empty()) throw Error(plain_text(error));
}

// Resolves the running program through the Linux /proc link, following symbolic links to the real
// file.
fs::path executable_path() {
  std::error_code ec;
  const fs::path exe = fs::canonical("/proc/self/exe", ec);
  if (ec || exe.empty()) throw Error("Failed to determine updater package extract path.");
  return exe;
}

Updater::Updater(Settings settings, fs::path install) : settings_(std::move(settings)), install_(std::move(install)) {}

Updater Updater::build(Settings settings) {
  if (settings.endpoints.empty()) throw Error("Updater does not have any endpoints set.");
  for (const auto& e : settings.endpoints) {
    if (!e.starts_with("https://")) throw Error("The configured updater endpoint must use a secure protocol like `https`.");
  }
  if (target_keys().back() == "linux-") {
    throw Error("Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` or `aarch64`.");
  }
  std::error_code ec;
  const fs::path exe = fs::canonical(settings.executable, ec);
  // Only an installation laid out for release (server and VERSION beside the shell) is replaced,
  // never a build folder.
  if (ec || !exe.has_parent_path() || !fs::is_regular_file(exe.parent_path() / "kernwerk", ec) ||
      !fs::is_regular_file(exe.parent_path() / "VERSION", ec)) {
    throw Error("Failed to determine updater package extract path.");
  }
  fs::path install = exe.parent_path();
  return Updater(std::move(settings), std::move(install));
}

// Tries the endpoints in order and stops at the first that answers: 204 means no update, another
// 2xx is parsed as a manifest, and any error moves on to the next endpoint. Only when all fail is
// the last error thrown. The current version is parsed first, outside the loop, so a bad
// current_version throws at once.
std::optional<Release> Updater::check() const {
  const SemVer current = parse_semver(settings_.current_version);
  std::string last_error;
  for (const auto& endpoint : settings_.endpoints) {
    try {
      const Fetched f = https_get(endpoint, "application/json", settings_.limits.manifest_bytes, settings_);
      if (f.status == 204) return std::nullopt;
      if (f.status < 200 || f.status > 299) throw Error("Could not fetch a valid release JSON from the remote");
      auto release = read_manifest(f.body, current, target_keys());
      // The signature length is capped here, before download_and_install base64-decodes it.
      if (release && release->signature.size() > settings_.limits.signature_bytes) {
        throw Error("The signature is larger than " + std::to_string(settings_.limits.signature_bytes) + " bytes");
      }
      return release;
    } catch (const Error& e) {
      last_error = e.what();
    }
  }
  throw Error(last_error);
}

fs::path Updater::previous_folder() const {
  return install_.parent_path() / ("." + install_.filename().string() + ".previous");
}

// Runs the whole update under an exclusive lock: download, signature check, signed version and
// platform, archive inspection, then unpacking into a staging folder and two renames. Any failure
// throws Error, and staging is removed on every error after it was created.
void Updater::download_and_install(const Release& release) {
  const fs::path parent = install_.parent_path();
  // A system-wide installation belongs to its package manager.
  if (access(parent.c_str(), W_OK) != 0 || access(install_.c_str(), W_OK) != 0) {
    throw Error("Failed to move the new app into place");
  }
  const fs::path lock_path = parent / ("." + install_.filename().string() + ".update-lock");
  // The lock is on a file beside the installation and is held until guard closes the descriptor on
  // return or throw.
  const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) throw Error(std::string("Cannot open the update lock: ") + std::strerror(errno));
  struct LockGuard {
    int fd;
    ~LockGuard() { close(fd); }
  } guard{lock};
  // LOCK_NB makes a second update fail at once instead of waiting.
  if (flock(lock, LOCK_EX | LOCK_NB) != 0) throw Error("Another update of this installation is running");

  const Fetched f = https_get(release.url, "application/octet-stream", settings_.limits.archive_bytes, settings_);
  if (f.status < 200 || f.status > 299) {
    throw Error("Download request failed with status: " + std::to_string(f.status) + " " + reason_phrase(f.status));
  }
  // The signature is checked before libarchive sees any byte of the download.
  const std::string comment = verify_minisign(settings_.pubkey, release.signature, f.body);
  // A signed older build must not be offered as a newer one.
  const std::string key = release.key.empty() ? target_keys().front() : release.key;
  // The trusted comment must carry version:<release.version> and platform:<key>, as in
  // "version:1.3.0 platform:linux-x86_64", so the manifest alone cannot decide which archive
  // counts as which version.
  if (version_token(comment, "version") != release.version || version_token(comment, "platform") != key) {
    throw Error("The signed comment does not name version " + release.version + " for platform " + key);
  }
  const ArchiveInfo info = inspect_archive(f.body, settings_.limits);
  // The VERSION file inside must match as well, so the archive's own content agrees with the
  // signed claim.
  if (info.version != release.version) {
    throw Error("The archive's VERSION '" + plain_text(info.version) + "' is not " + release.version);
  }

  // Staging is created in the same parent so the later renames stay within one filesystem; mkdtemp
  // fills in the six X's.
  std::string pattern = (parent / ("." + install_.filename().string() + ".staging-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw Error(std::string("Cannot create the staging folder: ") + std::strerror(errno));
  const fs::path staging = pattern;
  std::error_code ec;
  try {
    unpack_archive(f.body, staging);
    // mkdtemp creates the folder as 0700, and it is about to become the installation folder, so it
    // gets 0755.
    fs::permissions(staging, fs::perms(0755), ec);
    const fs::path previous = previous_folder();
    // Any earlier previous folder is dropped so the rename below can take its name; errors here
    // are ignored.
    fs::remove_all(previous, ec);
    // One atomic exchange: the installation is whole before and after.
    if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install_.c_str(), RENAME_EXCHANGE) != 0) {
      throw Error(std::string("Failed to move the new app into place: ") + std::strerror(errno));
    }
    // Moves the old installation to the previous folder. If that fails, a second exchange puts the
    // old one back, and the catch removes the new files from staging.
    if (rename(staging.c_str(), previous.c_str()) != 0) {
      const std::string why = std::strerror(errno);
      renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install_.c_str(), RENAME_EXCHANGE);
      throw Error("Failed to move the new app into place: " + why);
    }
  } catch (...) {
    // Removes whatever the staging path holds at that point: the unpacked files, or, after a
    // failed move, the new build swapped back out.
    fs::remove_all(staging, ec);
    throw;
  }
}

// Swaps the previous folder back into place, then removes it, since it now holds the build being
// rolled back. Without a previous folder nothing happens, and a failed exchange leaves both
// folders as they were.
void Updater::roll_back() {
  const fs::path previous = previous_folder();
  std::error_code ec;
  if (!fs::is_directory(previous, ec)) return;
  if (renameat2(AT_FDCWD, previous.c_str(), AT_FDCWD, install_.c_str(), RENAME_EXCHANGE) == 0) {
    fs::remove_all(previous, ec);
  }
}

// Deletes the previous folder that download_and_install keeps, naming it the same way
// previous_folder does; errors, including its absence, are ignored.
void remove_previous(const fs::path& install_folder) {
  std::error_code ec;
  fs::remove_all(install_folder.parent_path() / ("." + install_folder.filename().string() + ".previous"), ec);
}

}  // namespace werkkalk::desktop::updater
