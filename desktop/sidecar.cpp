/*
 * Supervises the server child through procfs and HTTP. query_server_version reads /api/version.
 * port_holder decides who holds port 9200 by matching listening-socket inodes from /proc/net/tcp
 * and tcp6 against the open descriptors of processes that runs_program accepts, and falls back on
 * the version answer. setup_hook kills a listener of another version through lsof and
 * runs_program, spawns the child, stores its handle in SidecarState, and starts output forwarding
 * and the boot wait. On exit, on_run_event takes that handle and kills the child; take() lets only
 * one caller get it.
 */
#include "sidecar.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "calc/common/text.hpp"
#include "platform/http.hpp"
#include "startup.hpp"

namespace werkkalk::desktop {

namespace fs = std::filesystem;

namespace {

// Child output and lsof output pass through here before they are written or parsed, so neither is
// used as raw bytes.
std::string lossy_utf8(std::string_view bytes) { return text::encode(text::decode(bytes)); }

// Flushes after each line so forwarded server output appears at once even when the stream is
// buffered.
void write_line(std::FILE* to, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), to);
  std::fflush(to);
}

}  // namespace

std::optional<ChildHandle> SidecarState::take() {
  std::lock_guard lock(mutex_);
  // Moving out of an optional leaves it engaged with a moved-from handle, so the reset is what
  // makes a second take() return none and keeps the child from being killed twice.
  std::optional<ChildHandle> child = std::move(child_);
  child_.reset();
  return child;
}

std::optional<std::string> query_server_version(const std::string& url, std::chrono::milliseconds timeout) {
  // Any exception, from making the client, the request or a body that is not JSON, becomes none,
  // so callers only ever see a version or nothing.
  try {
    const BlockingClient client(timeout);
    const HttpResult answer = client.get(url);
    if (!answer.ok || answer.status < 200 || answer.status > 299) return std::nullopt;
    const auto json = nlohmann::json::parse(answer.body);
    if (!json.is_object()) return std::nullopt;
    const auto it = json.find("version");
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

fs::path server_program_path() {
  std::error_code ec;
  // /proc/self/exe links to the running binary's real file, so the server is looked up beside that
  // file rather than beside a link to it.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) throw std::runtime_error(ec ? ec.message() : "no folder for the executable");
  return exe.parent_path() / SERVER_PROGRAM;
}

std::vector<pid_t> listener_pids(const std::string& lsof_output, pid_t own_pid,
                                 const std::function<bool(pid_t)>& is_ours) {
  std::vector<pid_t> pids;
  const std::string decoded = lossy_utf8(lsof_output);
  std::size_t start = 0;
  while (start < decoded.size()) {
    auto end = decoded.find('\n', start);
    if (end == std::string::npos) end = decoded.size();
    const std::string line = text::strip(std::string_view(decoded).substr(start, end - start));
    start = end + 1;
    // A number too large for pid_t makes from_chars report out of range while still consuming
    // every digit and leaves pid at 0, so the pid <= 1 test drops it; "99999999999" is skipped
    // this way.
    pid_t pid = 0;
    const auto* first = line.data();
    const auto* last = line.data() + line.size();
    // The digit test rejects a leading minus sign, which from_chars would accept for a signed pid.
    const bool digits = !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::from_chars(first, last, pid).ptr != last) continue;
    if (pid <= 1 || pid == own_pid) continue;
    // Duplicates are dropped before is_ours is asked, so each pid is checked and listed once, at
    // its first position.
    if (std::find(pids.begin(), pids.end(), pid) != pids.end() || !is_ours(pid)) continue;
    pids.push_back(pid);
  }
  return pids;
}

bool runs_program(pid_t pid, const fs::path& program) {
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  struct stat info{};
  // Processes of other users are never matched, and a pid that has vanished fails the stat.
  if (::stat(proc.c_str(), &info) != 0 || info.st_uid != ::getuid()) return false;
  std::error_code ec;
  const std::string exe = fs::read_symlink(proc / "exe", ec).string();
  if (ec) return false;
  // The wanted path is canonicalised so it can compare equal with the resolved link target of the
  // process.
  const std::string want = fs::weakly_canonical(program, ec).string();
  if (ec) return false;
  // An orphan of an older version may run from a file that an update has replaced since.
  return exe == want || exe == want + " (deleted)";
}

std::vector<unsigned long> listening_inodes(std::string_view proc_net_tcp, int port) {
  std::vector<unsigned long> inodes;
  std::istringstream in{std::string(proc_net_tcp)};
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    // The last colon is used so IPv6 addresses in tcp6 split correctly; a row with fewer fields or
    // a zero inode is skipped. For example 0100007F:23F0 in state 0A has port 0x23F0 = 9200 and
    // counts.
    const std::size_t colon = local.rfind(':');
    if (state != "0A" || colon == std::string::npos || inode == 0) continue;  // 0A: listening
    const std::string_view hex = std::string_view(local).substr(colon + 1);
    unsigned local_port = 0;
    const auto parsed = std::from_chars(hex.data(), hex.data() + hex.size(), local_port, 16);
    if (!hex.empty() && parsed.ptr == hex.data() + hex.size() && local_port == static_cast<unsigned>(port))
      inodes.push_back(inode);
  }
  return inodes;
}

bool holds_socket(pid_t pid, const std::vector<unsigned long>& inodes) {
  std::error_code ec;
  // An error opening or advancing the fd folder, as for a process that has exited or may not be
  // inspected, ends the scan with false; an unreadable single entry is only skipped.
  for (fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string target = fs::read_symlink(it->path(), ec).string();
    if (ec) {
      ec.clear();
      continue;
    }
    for (const unsigned long inode : inodes) {
      // Socket descriptors link to targets of the form socket:[inode], so a textual match
      // identifies the listening socket.
      if (target == "socket:[" + std::to_string(inode) + "]") return true;
    }
  }
  return false;
}

PortHolder port_holder(const fs::path& program, const std::string& own_version) {
  std::vector<unsigned long> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    // An unreadable table yields an empty text and contributes no inodes.
    std::ifstream in(table);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto found = listening_inodes(text, SERVER_PORT);
    inodes.insert(inodes.end(), found.begin(), found.end());
  }
  if (inodes.empty()) return PortHolder::Nobody;
  std::error_code ec;
  // Only entries with a fully numeric name are processes; the first one that runs `program` and
  // holds a listening socket settles the answer as Ours.
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr != name.data() + name.size()) continue;
    if (runs_program(pid, program) && holds_socket(pid, inodes)) return PortHolder::Ours;
  }
  // When no matching process is found, for instance one run by another user, a listener answering
  // with this shell's version still counts as Ours; no answer or another version gives Foreign.
  return query_server_version(VERSION_URL, VERSION_TIMEOUT) == own_version ? PortHolder::Ours : PortHolder::Foreign;
}

void kill_port_listeners() {
  const auto listing = run_command("lsof", {"-nP", "-tiTCP:" + std::to_string(SERVER_PORT), "-sTCP:LISTEN"});
  // Without lsof output or a known server path nothing is killed, but the pause is taken in every
  // case.
  if (listing) {
    std::optional<fs::path> program;
    try {
      program = server_program_path();
    } catch (const std::exception&) {
    }
    if (program) {
      // Only processes running this installation's server binary are killed, so an unrelated
      // listener on the port survives.
      for (const pid_t pid : listener_pids(listing->out, ::getpid(), [&](pid_t p) { return runs_program(p, *program); })) {
        ::kill(pid, SIGKILL);
      }
    }
  }
  std::this_thread::sleep_for(PAUSE_AFTER_KILLS);
}

void forward_server_output(const ChildEvents& events, std::FILE* out, std::FILE* err) {
  // recv yields none when the channel closes, which ends the loop without an exit line.
  while (auto event = events->recv()) {
    switch (event->kind) {
      case ChildEvent::Kind::Stdout:
        write_line(out, "[kernwerk] " + lossy_utf8(event->data) + "\n");
        break;
      case ChildEvent::Kind::Stderr:
        write_line(err, "[kernwerk] " + lossy_utf8(event->data) + "\n");
        break;
      // Error events are dropped without any output.
      case ChildEvent::Kind::Error:
        break;
      case ChildEvent::Kind::Terminated:
        write_line(err, "[kernwerk exited] code=" +
                            (event->code ? "Some(" + std::to_string(*event->code) + ")" : std::string("None")) + "\n");
        return;
    }
  }
}

void setup_hook(const AppHandle& app) {
  const std::string own = app->context().config.version.text();
  if (const auto theirs = query_server_version(VERSION_URL, VERSION_TIMEOUT)) {
    // A listener of another version is treated as a leftover and killed; one of the same version
    // is only logged. In both cases, as with no answer, the child is started below.
    if (*theirs != own) {
      std::fprintf(stderr, "[sidecar] Port 9200 haelt Version %s, wir sind %s \u2014 verwaister Sidecar, wird beendet\n",
                   theirs->c_str(), own.c_str());
      kill_port_listeners();
    } else {
      std::fprintf(stderr, "[sidecar] Port 9200 belegt, aber Version %s passt \u2014 zweite Instanz, nichts tun\n",
                   theirs->c_str());
    }
  }
  fs::path program;
  try {
    program = server_program_path();
  } catch (const std::exception& e) {
    fatal(std::string("Sidecar `kernwerk` nicht gefunden: ") + e.what());
  }
  std::optional<Spawned> spawned;
  try {
    spawned.emplace(spawn_child(program));
  } catch (const std::exception& e) {
    fatal(std::string("Sidecar konnte nicht gestartet werden: ") + e.what());
  }
  // The handle is stored before forwarding and the boot wait start, so on_run_event can kill the
  // child from this point on.
  app->manage(std::make_shared<SidecarState>(std::move(spawned->child)));
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // The flag turns true when forwarding returns, after the exit event or a closed channel;
  // wait_for_server reads it to decide whether the port is taken for good.
  app->runtime().spawn([events = spawned->events, ended] {
    forward_server_output(events);
    ended->store(true);
  });
  try {
    std::thread([app, ended] { wait_for_server(app, ended); }).detach();
  } catch (const std::exception& e) {
    fatal(std::string("the boot-wait thread could not be started: ") + e.what());
  }
}

void on_run_event(const AppHandle& app, const RunEvent& event) {
  // Only the exit event matters; without a stored SidecarState there is no child to kill.
  if (event.kind != RunEventKind::Exit) return;
  const auto state = app->state<SidecarState>();
  if (!state) return;
  if (auto child = state->take()) child->kill();  // after the lock is released; a failure changes nothing
}

}  // namespace werkkalk::desktop
