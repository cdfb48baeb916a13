#include "platform/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/lines.hpp"

extern char** environ;

namespace werkkalk::desktop {

struct ProcessSlot {
  std::mutex mutex;
  pid_t pid = -1;
  bool reaped = false;
};

namespace {

std::string errno_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Both ends close with the object unless taken; close-on-exec keeps them out of other children.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(errno_text(errno));
    read = fds[0];
    write = fds[1];
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
  static int take(int& fd) {
    const int taken = fd;
    fd = -1;
    return taken;
  }
};

void read_stream(int fd, ChildEvent::Kind kind, const ChildEvents& events) {
  LineSplitter splitter;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      events->send({ChildEvent::Kind::Error, errno_text(errno), {}, {}});
      break;
    }
    const auto lines = n == 0 ? splitter.finish() : splitter.feed({buf, static_cast<std::size_t>(n)});
    for (const auto& line : lines) events->send({kind, line, {}, {}});
    if (n == 0) break;
  }
  ::close(fd);
}

// Waits without reaping first, so that kill() can still tell a live process from a reaped one.
void wait_child(const std::shared_ptr<ProcessSlot>& slot, std::thread out, std::thread err,
                const ChildEvents& events) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(slot->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  int status = 0;
  {
    std::lock_guard lock(slot->mutex);
    while (waitpid(slot->pid, &status, 0) < 0 && errno == EINTR) {
    }
    slot->reaped = true;
  }
  out.join();
  err.join();
  ChildEvent done{ChildEvent::Kind::Terminated, {}, {}, {}};
  if (WIFEXITED(status)) done.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) done.signal = WTERMSIG(status);
  events->send(std::move(done));
  events->close();
}

// The shell ignores SIGPIPE; the commands it runs start with the default, as any program expects.
struct SpawnAttributes {
  posix_spawnattr_t attr;
  SpawnAttributes() {
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
};

}  // namespace

ChildHandle::ChildHandle(std::shared_ptr<ProcessSlot> slot, int stdin_fd)
    : slot_(std::move(slot)), stdin_fd_(stdin_fd) {}

ChildHandle::ChildHandle(ChildHandle&& other) noexcept
    : slot_(std::move(other.slot_)), stdin_fd_(other.stdin_fd_) {
  other.stdin_fd_ = -1;
}

ChildHandle& ChildHandle::operator=(ChildHandle&& other) noexcept {
  if (this != &other) {
    close_fd(stdin_fd_);
    slot_ = std::move(other.slot_);
    stdin_fd_ = other.stdin_fd_;
    other.stdin_fd_ = -1;
  }
  return *this;
}

ChildHandle::~ChildHandle() { close_fd(stdin_fd_); }

pid_t ChildHandle::pid() const { return slot_ ? slot_->pid : -1; }

std::optional<std::string> ChildHandle::kill() {
  std::optional<std::string> error;
  if (slot_) {
    std::lock_guard lock(slot_->mutex);
    if (!slot_->reaped && ::kill(slot_->pid, SIGKILL) != 0) error = errno_text(errno);
  }
  close_fd(stdin_fd_);
  slot_.reset();
  return error;
}

Spawned spawn_child(const std::filesystem::path& program) {
  Pipe in, out, err, exec_status;
  const std::string path = program.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(errno_text(errno));
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec. The server dies with the shell even when
    // the shell cannot clean up (SIGKILL, a crash); the signal follows the forking thread, which
    // is the shell's main thread. A parent gone before prctl is caught by the pid check.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    ::signal(SIGPIPE, SIG_DFL);  // the shell ignores it; its children start with the default
    // A pipe end that already is its target keeps close-on-exec from dup2, so it is cleared.
    auto onto = [](int fd, int target) {
      return fd == target ? ::fcntl(fd, F_SETFD, 0) : ::dup2(fd, target);
    };
    if (onto(in.read, 0) < 0 || onto(out.write, 1) < 0 || onto(err.write, 2) < 0) {
      const int e = errno;
      (void)!::write(exec_status.write, &e, sizeof e);
      ::_exit(127);
    }
    ::execve(path.c_str(), argv, environ);
    const int e = errno;
    (void)!::write(exec_status.write, &e, sizeof e);
    ::_exit(127);
  }
  close_fd(in.read), close_fd(out.write), close_fd(err.write), close_fd(exec_status.write);
  // The status pipe closes on a successful exec; an errno arrives when exec failed.
  int exec_errno = 0;
  ssize_t n;
  while ((n = ::read(exec_status.read, &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
  }
  if (n > 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw std::runtime_error(errno_text(exec_errno));
  }
  auto slot = std::make_shared<ProcessSlot>();
  slot->pid = pid;
  auto events = std::make_shared<Channel<ChildEvent>>();
  std::thread out_reader(read_stream, Pipe::take(out.read), ChildEvent::Kind::Stdout, events);
  std::thread err_reader(read_stream, Pipe::take(err.read), ChildEvent::Kind::Stderr, events);
  std::thread(wait_child, slot, std::move(out_reader), std::move(err_reader), events).detach();
  return {events, ChildHandle(slot, Pipe::take(in.write))};
}

std::optional<CommandOutput> run_command(const std::string& program, const std::vector<std::string>& args) {
  std::optional<Pipe> out, err;
  try {
    out.emplace();
    err.emplace();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out->write, 1);
  posix_spawn_file_actions_adddup2(&actions, err->write, 2);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const SpawnAttributes attributes;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attributes.attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close_fd(out->write), close_fd(err->write);
  if (rc != 0) return std::nullopt;
  auto drain = [](int fd, std::string& into) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      into.append(buf, static_cast<std::size_t>(n));
    }
  };
  CommandOutput result;
  std::thread err_reader(drain, err->read, std::ref(result.err));
  drain(out->read, result.out);
  err_reader.join();
  while (waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

}  // namespace werkkalk::desktop
