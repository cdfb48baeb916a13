// The CAD writer on compensated drawings, as the page sends them: a regular polygon of radius
// 100 with 100 sides (corners the control does not join straight: nothing fitted) and with 1,000
// sides milled outside with Ø10 and with Ø6 (G42), the 100 sides with Ø6 too, and with 20,000 sides
// with Ø10, and a 100 mm square drawn in 10,000 pieces milled inside with Ø10 (G41). Each program
// is replayed and checked before it is handed out, so these measure the compensation replay and
// the lead search on many pieces. Each drawing is timed three ways:
// - BM_Cadnc<drawing>: repeated calls in one warm process, whose heap already holds what a call
//   needs;
// - BM_CadncFirstCall/<drawing>: the one call of a fresh process, as a server that gave its
//   memory back makes it: the benchmark starts itself anew for each iteration and the child
//   reports the CPU time (user and system) of its call;
// - BM_CadncServer/<drawing>: a started kernwerk (the one built beside this benchmark, or
//   $KERNWERK) answering POST /api/cadnc/generate: the server process's CPU time per request,
//   counted until it has given the request's memory back, less what it spends idle in that
//   time. The server gets port 9200 in a network namespace of its own, so this needs root;
//   without it these are skipped.
// The last two report the CPU time as their time (manual time).
// bench/nc/cad/cadnc_vs_old.sh runs the same file against an older build and prints the ratios.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "calc/common/errors.hpp"
#include "calc/nc/cad/writer.hpp"

namespace {

using namespace werkkalk;

Result job_of(Result contour, const char* comp, double dia) {
  Result j = Result::parse(R"({"params": {"depth": 5}})");
  j["params"]["tool_dia"] = dia;
  j["params"]["comp"] = comp;
  j["contour"] = std::move(contour);
  return j;
}

Result line(double x1, double y1, double x2, double y2) {
  return {{"type", "line"}, {"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}};
}

// Counter-clockwise: G42 mills it from outside.
Result polygon(int sides, double dia) {
  Result c = Result::array();
  for (int i = 0; i < sides; ++i) {
    const double a = 2 * std::numbers::pi * i / sides, b = 2 * std::numbers::pi * (i + 1) / sides;
    c.push_back(line(100 * std::cos(a), 100 * std::sin(a), 100 * std::cos(b), 100 * std::sin(b)));
  }
  return job_of(c, "right", dia);
}

// Counter-clockwise, each side in `pieces` lines: G41 mills it from inside.
Result square_in_pieces(int pieces) {
  const double corners[][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  Result c = Result::array();
  for (int k = 0; k < 4; ++k) {
    const auto& from = corners[k];
    const auto& to = corners[(k + 1) % 4];
    for (int i = 0; i < pieces; ++i) {
      const double t0 = static_cast<double>(i) / pieces, t1 = static_cast<double>(i + 1) / pieces;
      c.push_back(line(from[0] + t0 * (to[0] - from[0]), from[1] + t0 * (to[1] - from[1]),
                       from[0] + t1 * (to[0] - from[0]), from[1] + t1 * (to[1] - from[1])));
    }
  }
  return job_of(c, "left", 10);
}

Result arc(double x1, double y1, double x2, double y2, double cx, double cy) {
  return {{"type", "arc"}, {"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}, {"cx", cx}, {"cy", cy}, {"cw", false}};
}

// Counter-clockwise `w` x `h` pocket with corners of radius R, each an arc (chords 0) or that many
// chords.
Result rounded(double w, double h, double R, int chords) {
  const double cs[][3] = {{w - R, R, -std::numbers::pi / 2}, {w - R, h - R, 0}, {R, h - R, std::numbers::pi / 2}, {R, R, std::numbers::pi}};
  const double st[][2] = {{R, 0}, {w, R}, {w - R, h}, {0, h - R}}, en[][2] = {{w - R, 0}, {w, h - R}, {R, h}, {0, R}};
  Result c = Result::array();
  for (int k = 0; k < 4; ++k) {
    c.push_back(line(st[k][0], st[k][1], en[k][0], en[k][1]));
    const auto [cx, cy, a0] = std::tuple{cs[k][0], cs[k][1], cs[k][2]};
    const auto& to = st[(k + 1) % 4];
    if (chords == 0) {
      c.push_back(arc(en[k][0], en[k][1], to[0], to[1], cx, cy));
      continue;
    }
    double x = en[k][0], y = en[k][1];
    for (int i = 1; i <= chords; ++i) {
      const double a = a0 + std::numbers::pi / 2 * i / chords;
      const double nx = i == chords ? to[0] : cx + R * std::cos(a), ny = i == chords ? to[1] : cy + R * std::sin(a);
      c.push_back(line(x, y, nx, ny));
      x = nx, y = ny;
    }
  }
  return c;
}

// A counter-clockwise circle of radius R about the origin in `chords` lines, or in `arcs` arcs.
Result circle(double R, int chords, int arcs) {
  Result c = Result::array();
  const int n = chords ? chords : arcs;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n, b = 2 * std::numbers::pi * (i + 1) / n;
    const double x1 = R * std::cos(a), y1 = R * std::sin(a), x2 = R * std::cos(b), y2 = R * std::sin(b);
    c.push_back(chords ? line(x1, y1, x2, y2) : arc(x1, y1, x2, y2, 0, 0));
  }
  return c;
}

// 30,000 pieces 0.0003 mm long, each 0.0012 mm past the one before.
Result specks() {
  Result c = Result::array();
  for (int i = 0; i < 30000; ++i) c.push_back(line(i * 0.0015, 0, i * 0.0015 + 0.0003, 0));
  return c;
}

// `count` separate 10 mm squares, 20 mm apart in rows of 50, each counter-clockwise: G41 with Ø6
// mills them as pockets too small for a lead beside the wall, each entered from its middle.
Result squares(int count) {
  Result c = Result::array();
  for (int k = 0; k < count; ++k) {
    const double x = (k % 50) * 20.0, y = (k / 50) * 20.0;
    const double p[][2] = {{x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}};
    for (int i = 0; i < 4; ++i) c.push_back(line(p[i][0], p[i][1], p[(i + 1) % 4][0], p[(i + 1) % 4][1]));
  }
  return job_of(c, "left", 6);
}

// The same entities moved by dx, dy.
Result moved(const Result& pieces, double dx, double dy) {
  Result c = Result::array();
  for (Result e : pieces) {
    for (const char* x : {"x1", "x2", "cx"})
      if (e.contains(x)) e[x] = e[x].get<double>() + dx;
    for (const char* y : {"y1", "y2", "cy"})
      if (e.contains(y)) e[y] = e[y].get<double>() + dy;
    c.push_back(e);
  }
  return c;
}

// `count` of the 40 x 20 R3 pockets (corners in `chords` chords, or arcs with 0), 50 mm apart in
// rows of 16: each outline's planning is cheap, the drawing's is hundreds of them.
Result pockets(int count, int chords, double dia) {
  const Result one = rounded(40, 20, 3, chords);
  Result c = Result::array();
  for (int k = 0; k < count; ++k) {
    for (const Result& e : moved(one, (k % 16) * 50.0, (k / 16) * 50.0)) c.push_back(e);
  }
  return job_of(c, "left", dia);
}

// `count` bores of radius 5 in two counter-clockwise arcs each, 2 mm apart in rows of 50: G41
// with a cutter nearly their size mills each on a lead arc from its middle.
Result bores(int count, double dia) {
  const Result one = circle(5, 0, 2);
  Result c = Result::array();
  for (int k = 0; k < count; ++k) {
    for (const Result& e : moved(one, (k % 50) * 12.0, (k / 50) * 12.0)) c.push_back(e);
  }
  return job_of(c, "left", dia);
}

// An ellipse of half-axes a and b in `chords` chords, counter-clockwise, its corners to the
// millionth: G41 with a cutter nearly its size is refused for want of room to lead in, and the
// refusal names a smaller cutter that writes.
Result ellipse(double a, double b, int chords) {
  const auto at = [&](int k) {
    const double t = 2 * std::numbers::pi * (k % chords) / chords;
    return std::pair{std::round(a * std::cos(t) * 1e6) / 1e6, std::round(b * std::sin(t) * 1e6) / 1e6};
  };
  Result c = Result::array();
  for (int k = 0; k < chords; ++k) c.push_back(line(at(k).first, at(k).second, at(k + 1).first, at(k + 1).second));
  return c;
}

// `count` circles about the origin of radius 10, 15, 20, ..., each in two counter-clockwise arcs:
// G41 with Ø2 mills each as a bore holding all the smaller ones.
Result rings(int count) {
  Result c = Result::array();
  for (int k = 0; k < count; ++k)
    for (const Result& e : circle(10 + 5.0 * k, 0, 2)) c.push_back(e);
  return job_of(c, "left", 2);
}

// `count` bores of radius 10 in 72 chords, 30 mm apart in rows of 32, each holding a clockwise
// island off its centre (a 3 mm square, or every other one an R2 circle in two arcs), listed after
// its bore: G41 with Ø4 leads into each between its wall and its island.
Result bores_with_islands(int count) {
  const Result bore = circle(10, 72, 0);
  Result square = Result::array(), round = Result::array();
  const double p[][2] = {{2, 0}, {2, 3}, {5, 3}, {5, 0}};
  for (int i = 0; i < 4; ++i) square.push_back(line(p[i][0], p[i][1], p[(i + 1) % 4][0], p[(i + 1) % 4][1]));
  for (const auto& [x1, x2] : {std::pair{5.0, 1.0}, std::pair{1.0, 5.0}}) {
    Result a = arc(x1, 1, x2, 1, 3, 1);
    a["cw"] = true;
    round.push_back(a);
  }
  Result c = Result::array();
  for (int k = 0; k < count; ++k) {
    const double dx = (k % 32) * 30.0, dy = (k / 32) * 30.0;
    for (const Result& e : moved(bore, dx, dy)) c.push_back(e);
    for (const Result& e : moved(k % 2 ? round : square, dx, dy)) c.push_back(e);
  }
  return job_of(c, "left", 4);
}

// `count` circles about the origin of radius 1, 8, 15, ..., each in two counter-clockwise arcs,
// with a bore of radius 3.2 away from them listed first (`bore` 1), last (2) or not at all (0):
// G42 with Ø6 mills each ring from outside, all of them past the planning work.
Result rings_step7(int count, int bore) {
  Result c = Result::array();
  const Result small = moved(circle(3.2, 0, 2), 5000, 5000);
  if (bore == 1)
    for (const Result& e : small) c.push_back(e);
  for (int k = 0; k < count; ++k)
    for (const Result& e : circle(1 + 7.0 * k, 0, 2)) c.push_back(e);
  if (bore == 2)
    for (const Result& e : small) c.push_back(e);
  return job_of(c, "right", 6);
}

// `count` circles about the origin of Ø2 to Ø6, every other one clockwise, G42 with Ø0.5: the
// smallest is smaller than the cutter from outside.
Result nested_alternating(int count) {
  Result c = Result::array();
  for (int k = 0; k < count; ++k) {
    Result one = circle(1 + k * 2.0 / count, 0, 2);
    if (k % 2) {
      // The same circle clockwise: each arc from its end to its start.
      Result back = Result::array();
      for (int i = static_cast<int>(one.size()) - 1; i >= 0; --i) {
        Result e = one[static_cast<std::size_t>(i)];
        std::swap(e["x1"], e["x2"]);
        std::swap(e["y1"], e["y2"]);
        e["cw"] = true;
        back.push_back(e);
      }
      one = back;
    }
    for (const Result& e : one) c.push_back(e);
  }
  return job_of(c, "right", 0.5);
}

struct Drawing {
  const char* name;
  Result (*job)();
  bool refused = false;  // answered with a refusal (400), not a program
};

const Drawing DRAWINGS[] = {
    {"Polygon100", [] { return polygon(100, 10); }},
    {"Polygon100D6", [] { return polygon(100, 6); }},
    {"Polygon1000", [] { return polygon(1000, 10); }},
    {"Polygon1000D6", [] { return polygon(1000, 6); }},
    {"Polygon20000", [] { return polygon(20000, 10); }},
    {"SquareIn10000Pieces", [] { return square_in_pieces(2500); }},
    // Each R3 corner in (pieces - 4) / 4 chords, with a cutter too large for it (refused).
    {"PocketR3Chords250D10", [] { return job_of(rounded(40, 20, 3, 62), "left", 10); }, true},
    {"PocketR3Chords1000D10", [] { return job_of(rounded(40, 20, 3, 249), "left", 10); }, true},
    {"PocketR3Chords2000D10", [] { return job_of(rounded(40, 20, 3, 499), "left", 10); }, true},
    {"PocketR3ArcsD6", [] { return job_of(rounded(40, 20, 3, 0), "left", 6); }},
    {"BoreR10Chords100D20", [] { return job_of(circle(10, 100, 0), "left", 20); }, true},
    {"BoreR10Chords2000D20", [] { return job_of(circle(10, 2000, 0), "left", 20); }, true},
    {"BoreR10000Arcs8D20000", [] { return job_of(circle(10000, 0, 8), "left", 20000); }, true},
    {"Gon9000R50D6", [] { return job_of(circle(50, 9000, 0), "left", 6); }},
    {"Specks30000D10", [] { return job_of(specks(), "left", 10); }, true},
    {"Squares2500D6", [] { return squares(2500); }},
    // Hundreds of outlines just under the pieces whose refusal is searched for a cutter: each
    // outline's corners are planned for every program tried.
    {"Pockets99R3Chords20D7", [] { return pockets(99, 4, 7); }, true},
    {"Pockets249R3ArcsD7", [] { return pockets(249, 0, 7); }, true},
    {"Pockets249R3ArcsD6", [] { return pockets(249, 0, 6); }},
    // Past the work the leads of one request may take: refused.
    {"Squares6000D6", [] { return squares(6000); }, true},
    // A thousand bores, each written alone with these cutters.
    {"Bores1000R5D9.5", [] { return bores(1000, 9.5); }},
    {"Bores1000R5D9.9", [] { return bores(1000, 9.9); }},
    // Near-circles with a cutter nearly their size, refused naming a smaller one.
    {"Ellipse50x49.99Chords1900D99.9", [] { return job_of(ellipse(50, 49.99, 1900), "left", 99.9); }, true},
    {"Ellipse50x49Chords1900D97.5", [] { return job_of(ellipse(50, 49, 1900), "left", 97.5); }, true},
    // Outlines that hold others, each bore measured against what lies in it: both are refused as
    // too large, the rings once their arc chords offset for the rim pass the planning work, the
    // bores once the largest circles searched between their walls and islands do.
    {"Rings500D2", [] { return rings(500); }, true},
    {"Bores1000R10Chords72IslandsD4", [] { return bores_with_islands(1000); }, true},
    // Rings each planned from outside past the planning work, with a bore listed first, last or
    // not at all: refused as too large.
    {"Rings200Step7D6", [] { return rings_step7(200, 0); }, true},
    {"BoreThenRings200Step7D6", [] { return rings_step7(200, 1); }, true},
    {"RingsThenBore200Step7D6", [] { return rings_step7(200, 2); }, true},
    // Nested circles, the smallest smaller than the cutter: refused as such.
    {"Nested40AlternatingD0.5", [] { return nested_alternating(40); }, true},
    {"Nested100AlternatingD0.5", [] { return nested_alternating(100); }, true},
};

const Drawing* drawing_named(const std::string& name) {
  for (const Drawing& d : DRAWINGS)
    if (name == d.name) return &d;
  return nullptr;
}

double seconds(timespec t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9; }

double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return seconds(t);
}

std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// The program, or the refusal's text.
std::string answer(const Result& job) {
  try {
    return cadnc::generate(job);
  } catch (const ValueError& e) {
    return e.what();
  }
}

void warm(benchmark::State& state, const Result& job) {
  for (auto _ : state) {
    std::string program = answer(job);
    benchmark::DoNotOptimize(program.data());
  }
}

// The child's side of BM_CadncFirstCall: one call, its CPU seconds on standard output.
int first_call(const std::string& name) {
  const Drawing* d = drawing_named(name);
  if (!d) return 2;
  const Result job = d->job();
  const double before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
  const std::string program = answer(job);
  const double spent = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - before;
  std::printf("%.9f %zu\n", spent, program.size());
  return 0;
}

// Runs this benchmark anew with `--first-call NAME` and reads the seconds it reports.
std::optional<double> fresh_call(const std::string& self, const char* name) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(self.c_str(), self.c_str(), "--first-call", name, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t got; (got = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(got));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return std::strtod(text.c_str(), nullptr);
}

void first_call_bench(benchmark::State& state, const char* name) {
  const std::string self = self_path();
  for (auto _ : state) {
    const auto spent = fresh_call(self, name);
    if (!spent) {
      state.SkipWithError("the fresh process failed");
      return;
    }
    state.SetIterationTime(*spent);
  }
}

// kernwerk, started once for all server benchmarks, in a network namespace of this process's own
// so that its fixed port is private; stopped by its pid at exit.
class Server {
 public:
  static Server& get() {
    static Server s;
    return s;
  }
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!data_.empty()) std::filesystem::remove_all(data_);
  }
  const std::string& failure() const { return failure_; }
  clockid_t clock() const { return clock_; }
  /// The server's CPU seconds per second while it has nothing to do.
  double idle() const { return idle_; }

 private:
  Server() {
    if (unshare(CLONE_NEWNET) != 0) {
      failure_ = "needs a network namespace of its own for port 9200 (run as root)";
      return;
    }
    loopback_up();
    const char* given = std::getenv("KERNWERK");
    const std::string kernwerk =
        given ? given : (std::filesystem::path(self_path()).parent_path().parent_path() / "kernwerk").string();
    if (access(kernwerk.c_str(), X_OK) != 0) {
      failure_ = kernwerk + " not found (build the kernwerk target or set KERNWERK)";
      return;
    }
    char dir[] = "/tmp/bench-cadnc-XXXXXX";
    if (!mkdtemp(dir)) {
      failure_ = "no temporary folder";
      return;
    }
    data_ = dir;
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir) != 0) _exit(127);
      setenv("BRISVEL_DATA_DIR", (data_ + "/data").c_str(), 1);
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execl(kernwerk.c_str(), kernwerk.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid_ < 0 || clock_getcpuclockid(pid_, &clock_) != 0) {
      failure_ = "kernwerk did not start";
      return;
    }
    httplib::Client c("127.0.0.1", 9200);
    for (int i = 0; i < 600; ++i) {
      if (auto res = c.Get("/health"); res && res->status == 200) {
        // What the server spends waiting (its timers), to take off each request's count.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto start = std::chrono::steady_clock::now();
        const double before = cpu_seconds(clock_);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        idle_ = (cpu_seconds(clock_) - before) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    failure_ = "kernwerk did not answer";
  }

  static void loopback_up() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    if (ioctl(s, SIOCGIFFLAGS, &ifr) == 0) {
      ifr.ifr_flags |= IFF_UP;
      ioctl(s, SIOCSIFFLAGS, &ifr);
    }
    close(s);
  }

  pid_t pid_ = -1;
  clockid_t clock_{};
  double idle_ = 0;
  std::string data_, failure_;
};

// After an answer the server gives its freed memory back once it has been quiet for 0.2 s, at
// most once a second: waiting this long counts that work with the request and lets the next
// request start on a heap that has given its pages back.
constexpr auto SETTLE = std::chrono::milliseconds(1300);

void server_bench(benchmark::State& state, const Result& job, bool refused) {
  Server& server = Server::get();
  if (!server.failure().empty()) {
    state.SkipWithError(server.failure().c_str());
    return;
  }
  const std::string body = job.dump();
  std::this_thread::sleep_for(SETTLE);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double before = cpu_seconds(server.clock());
    {
      httplib::Client c("127.0.0.1", 9200);
      c.set_read_timeout(120);
      const auto res = c.Post("/api/cadnc/generate", body, "application/json");
      if (!res || res->status != (refused ? 400 : 200)) {
        state.SkipWithError(refused ? "the server did not refuse" : "the server did not answer with a program");
        return;
      }
    }
    std::this_thread::sleep_for(SETTLE);
    const double spent = cpu_seconds(server.clock()) - before;
    state.SetIterationTime(spent - server.idle() * std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--first-call") == 0) return first_call(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--answer") == 0) {
    // The answer itself (program or refusal), to compare builds.
    const Drawing* d = drawing_named(argv[2]);
    if (!d) return 2;
    std::fputs(answer(d->job()).c_str(), stdout);
    return 0;
  }
  for (const Drawing& d : DRAWINGS) {
    const auto job = std::make_shared<const Result>(d.job());
    benchmark::RegisterBenchmark((std::string("BM_Cadnc") + d.name).c_str(),
                                 [job](benchmark::State& s) { warm(s, *job); })
        ->Unit(benchmark::kMillisecond);
  }
  for (const Drawing& d : DRAWINGS) {
    benchmark::RegisterBenchmark((std::string("BM_CadncFirstCall/") + d.name).c_str(),
                                 [name = d.name](benchmark::State& s) { first_call_bench(s, name); })
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
  }
  for (const Drawing& d : DRAWINGS) {
    const auto job = std::make_shared<const Result>(d.job());
    benchmark::RegisterBenchmark((std::string("BM_CadncServer/") + d.name).c_str(),
                                 [job, refused = d.refused](benchmark::State& s) { server_bench(s, *job, refused); })
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
