/*
 * Serves files below one folder from memory, rechecking them on disk. StaticFiles::get checks the
 * relative path, answers from Table while its entry was checked within options.recheck, else
 * resolves and stats the file, reuses the entry while its identity and time stamps are unchanged,
 * and otherwise reads it and offers it to Table::keep. Table guards its bounded map with a shared
 * mutex and hands entries out as shared pointers. FolderStamp stats the folder at most once per
 * recheck interval across threads.
 */
#include "http/static_files.hpp"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "calc/common/bounded_memo.hpp"
#include "calc/common/text.hpp"
#include "http/answers.hpp"
#include "http/media_types.hpp"

namespace werkkalk::http {

namespace fs = std::filesystem;

namespace {

// Every segment is checked before the file system is asked anything.
std::optional<fs::path> checked_relative(std::string_view relative) {
  // Example: "css//./site.css" gives css/site.css; "a/../b", a backslash or a NUL gives nullopt,
  // as do "" and "/", which leave no segment.
  fs::path rel;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view seg = relative.substr(start, end - start);
    if (seg == ".." || seg.find('\\') != std::string_view::npos || seg.find('\0') != std::string_view::npos)
      return std::nullopt;
    if (!seg.empty() && seg != ".") rel /= std::string(seg);
    start = end + 1;
  }
  if (rel.empty()) return std::nullopt;
  return rel;
}

struct Found {
  fs::path full;
  struct stat st;
};

// The regular file `rel` names below `dir` (canonical), with links resolved and still below it.
std::optional<Found> find_file(const fs::path& dir, const fs::path& rel) {
  std::error_code ec;
  // weakly_canonical resolves links, so a link that leads outside dir fails the component-wise
  // prefix test below.
  Found f{fs::weakly_canonical(dir / rel, ec), {}};
  if (ec) return std::nullopt;
  const auto [d_end, f_it] = std::mismatch(dir.begin(), dir.end(), f.full.begin(), f.full.end());
  if (d_end != dir.end()) return std::nullopt;
  if (::stat(f.full.c_str(), &f.st) != 0 || !S_ISREG(f.st.st_mode)) return std::nullopt;
  return f;
}

std::optional<Response> read_file(const fs::path& full) {
  std::ifstream in(full, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Response::text(std::move(content), media_types::for_path(full.filename().string()));
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

constexpr std::int64_t NS = 1'000'000'000;

// How long ago `t` was by the wall clock that file time stamps use.
std::int64_t age_ns(const timespec& t) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Negative for a stamp in the future, which keep then treats as too young to keep.
  return (now.tv_sec - t.tv_sec) * NS + (now.tv_nsec - t.tv_nsec);
}

std::int64_t ns(std::chrono::milliseconds d) { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

struct StaticFiles::Table {
  struct Kept {
    std::shared_ptr<const Response> answer;
    fs::path full;
    // ctime moves with every write and every time stamp set, and no one can set it back.
    dev_t dev;
    ino_t ino;
    off_t size;
    timespec mtime;
    timespec ctime;
    // Atomic so get can mark the entry rechecked without the table's lock, holding only its shared
    // pointer.
    std::atomic<std::int64_t> checked_ns;

    // Any change in path, device, inode, size, mtime or ctime means another version of the file,
    // which must be read again.
    bool same(const Found& f) const {
      return full == f.full && dev == f.st.st_dev && ino == f.st.st_ino && size == f.st.st_size &&
             same_time(mtime, f.st.st_mtim) && same_time(ctime, f.st.st_ctim);
    }
  };

  Table(fs::path d, Options o) : dir(std::move(d)), options(o), files({o.max_files, o.max_bytes}) {}

  fs::path dir;
  Options options;
  std::shared_mutex mutex;
  memo::Bounded<std::string, std::shared_ptr<Kept>> files;

  std::shared_ptr<Kept> find(const std::string& key) {
    std::shared_lock lock(mutex);
    auto* kept = files.find(key);
    return kept ? *kept : nullptr;
  }

  void forget(const std::string& key) {
    std::unique_lock lock(mutex);
    files.drop(key);
  }

  void keep(const std::string& key, const Found& f, const Response& res, std::int64_t now) {
    // A file above max_file, or changed within options.settle of now, is not kept, and any older
    // entry for it goes, so the next ask reads the disk.
    if (res.body.size() > options.max_file || age_ns(f.st.st_mtim) < ns(options.settle)) return forget(key);
    auto kept = std::make_shared<Kept>();
    auto answer = std::make_shared<Response>(res);
    // Given out without a copy; a page is left to the middleware, which rewrites its body.
    if (!answer->is_html()) {
      answer->share_body();
    }
    kept->answer = std::move(answer);
    kept->full = f.full;
    kept->dev = f.st.st_dev;
    kept->ino = f.st.st_ino;
    kept->size = f.st.st_size;
    kept->mtime = f.st.st_mtim;
    kept->ctime = f.st.st_ctim;
    kept->checked_ns = now;
    // The entry's estimated heap bytes: the map node, the key counted twice, the Kept record, its
    // path, and the answer as held_bytes measures it.
    const std::size_t bytes = decltype(files)::NODE + 2 * text::heap_bytes(key) + sizeof(Kept) +
                              text::heap_bytes(kept->full.native()) + held_bytes({}, *kept->answer);
    std::vector<std::shared_ptr<Kept>> dropped;  // freed after the lock
    std::unique_lock lock(mutex);
    // dropped is declared before the lock, so entries pushed out are destroyed only after the lock
    // is released.
    files.keep(key, std::move(kept), bytes, &dropped);
  }
};

namespace {

fs::path canonical_or_as_given(fs::path dir) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(dir, ec);
  return ec ? dir : canonical;
}

}  // namespace

StaticFiles::StaticFiles(fs::path dir, Options options)
    : table_(std::make_shared<Table>(canonical_or_as_given(std::move(dir)), options)) {}

Response StaticFiles::get(std::string_view relative) const {
  const auto rel = checked_relative(relative);
  if (!rel) return status_answer(404);
  Table& t = *table_;
  const std::string key = rel->native();
  const std::int64_t now = steady_ns();
  const std::shared_ptr<Table::Kept> kept = t.find(key);
  // Within options.recheck of the last check the kept answer goes out without touching the disk:
  // with recheck 1 s and a check at t, an ask at t+0.4 s is served from memory, one at t+1.2 s
  // stats the file.
  if (kept && now - kept->checked_ns.load(std::memory_order_relaxed) < ns(t.options.recheck)) return *kept->answer;

  const auto found = find_file(t.dir, *rel);
  if (!found) {
    // A vanished file also loses its entry.
    if (kept) t.forget(key);
    return status_answer(404);
  }
  if (kept && kept->same(*found)) {
    // Unchanged on disk: only the check time moves, so the next stat comes one recheck later.
    kept->checked_ns.store(now, std::memory_order_relaxed);
    return *kept->answer;
  }
  auto res = read_file(found->full);
  if (!res) return status_answer(404);
  t.keep(key, *found, *res, now);
  return std::move(*res);
}

struct FolderStamp::State {
  fs::path dir;
  std::int64_t recheck_ns;
  std::atomic<std::int64_t> next_check_ns{0};
  std::atomic<std::uint64_t> stamp{0};  // 0: none
  std::mutex looking;                   // the one that looks; the others take the last stamp
  std::uint64_t generation = 0;
  ino_t ino = 0;
  timespec mtime{};

  void look() {
    std::lock_guard lock(looking);
    struct stat st {};
    // No stamp while the folder cannot be stat'ed or its mtime is under 2 s old, so a change still
    // under way is not stamped.
    if (::stat(dir.c_str(), &st) != 0 || age_ns(st.st_mtim) < 2 * NS) {
      stamp.store(0, std::memory_order_release);
      return;
    }
    // The generation starts at 1 on the first good look and rises only when inode or mtime differ
    // from the last look, so an unchanged folder keeps its stamp.
    if (generation == 0 || st.st_ino != ino || !same_time(st.st_mtim, mtime)) {
      ++generation;
      ino = st.st_ino;
      mtime = st.st_mtim;
    }
    stamp.store(generation, std::memory_order_release);
  }
};

FolderStamp::FolderStamp(fs::path dir, std::chrono::milliseconds recheck) : state_(std::make_shared<State>()) {
  state_->dir = std::move(dir);
  state_->recheck_ns = ns(recheck);
}

std::optional<std::uint64_t> FolderStamp::get() const {
  State& s = *state_;
  const std::int64_t now = steady_ns();
  std::int64_t next = s.next_check_ns.load(std::memory_order_acquire);
  // The first call always looks, since next starts at 0. After that, the compare-exchange lets one
  // caller per interval move the deadline and look, while the others read the last stamp without
  // waiting; a stamp of 0 comes out as nullopt.
  if (now >= next && s.next_check_ns.compare_exchange_strong(next, now + s.recheck_ns)) s.look();
  const std::uint64_t stamp = s.stamp.load(std::memory_order_acquire);
  if (stamp == 0) return std::nullopt;
  return stamp;
}

}  // namespace werkkalk::http
