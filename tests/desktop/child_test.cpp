/*
 * Tests for starting child processes. `spawn_child` runs a program with piped stdin, stdout and
 * stderr and returns a handle plus a channel of events. Output arrives as line events, and one
 * `Terminated` event carries the exit code or signal. `run_command` runs a program to completion
 * and collects its output and status. Each test writes small shell scripts into a temporary
 * directory and reads events until the channel yields none.
 */
#include "platform/child.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

using namespace werkkalk::desktop;
namespace fs = std::filesystem;

namespace {

// `mkdtemp` replaces the X's with a unique name and creates the directory; the destructor deletes
// it with all its contents.
struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/wk-desktop-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

fs::path script(const TempDir& dir, const std::string& name, const std::string& body) {
  const fs::path p = dir.path / name;
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  // `owner_all` gives the owner read, write and execute, so the script can be started directly
  // through its `#!` line.
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

// Reads events until `recv` yields none, which happens after the child's stream of events has
// ended.
std::vector<ChildEvent> drain(const ChildEvents& events) {
  std::vector<ChildEvent> all;
  while (auto e = events->recv()) all.push_back(std::move(*e));
  return all;
}

std::vector<std::string> lines_of(const std::vector<ChildEvent>& all, ChildEvent::Kind kind) {
  std::vector<std::string> lines;
  for (const auto& e : all) {
    if (e.kind == kind) lines.push_back(e.data);
  }
  return lines;
}

}  // namespace

TEST(ChildLauncher, DeliversBothStreamsThenTheExitCodeLast) {
  TempDir dir;
  setenv("WK_CHILD_TEST", "geerbt", 1);
  // stdout ends without a newline, so "two" arrives as its own line without an end.
  // `$WK_CHILD_TEST` must be inherited from this process, and `$#` shows that no arguments are
  // passed.
  const auto p = script(dir, "kid", "printf 'one\\ntwo' ; printf 'abc\\n' >&2; echo \"$WK_CHILD_TEST $#\" >&2; exit 3");
  auto spawned = spawn_child(p);
  const auto all = drain(spawned.events);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(lines_of(all, ChildEvent::Kind::Stdout), (std::vector<std::string>{"one\n", "two"}));
  EXPECT_EQ(lines_of(all, ChildEvent::Kind::Stderr), (std::vector<std::string>{"abc\n", "geerbt 0\n"}));
  EXPECT_EQ(all.back().kind, ChildEvent::Kind::Terminated);
  EXPECT_EQ(all.back().code, 3);
  // A normal exit carries a code and no signal.
  EXPECT_FALSE(all.back().signal);
  // The process is reaped: a kill now must not hit anything and reports no failure.
  EXPECT_FALSE(spawned.child.kill());
}

TEST(ChildLauncher, KillEndsTheChildWithoutExitCode) {
  TempDir dir;
  const auto p = script(dir, "sleeper", "echo up; exec sleep 30");
  auto spawned = spawn_child(p);
  auto first = spawned.events->recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->data, "up\n");
  const pid_t pid = spawned.child.pid();
  // Killing a live child also reports no failure; the outcome shows up afterwards as a
  // `Terminated` event with SIGKILL.
  EXPECT_FALSE(spawned.child.kill());
  const auto rest = drain(spawned.events);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back().kind, ChildEvent::Kind::Terminated);
  EXPECT_FALSE(rest.back().code);
  EXPECT_EQ(rest.back().signal, SIGKILL);
  // Signal 0 only probes for the process. A failure proves the pid is gone once `Terminated` has
  // been received.
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST(ChildLauncher, StdinIsAPipeThatCloses) {
  TempDir dir;
  // `cat` copies stdin until it closes; closing happens when the handle is given up.
  const auto p = script(dir, "reader", "cat; echo done");
  auto spawned = spawn_child(p);
  { ChildHandle gone = std::move(spawned.child); }
  const auto all = drain(spawned.events);
  EXPECT_EQ(lines_of(all, ChildEvent::Kind::Stdout), (std::vector<std::string>{"done\n"}));
  EXPECT_EQ(all.back().code, 0);
}

TEST(ChildLauncher, MissingOrNotExecutableProgramFails) {
  TempDir dir;
  // A path that does not exist and a file without execute permission both throw
  // `std::runtime_error`.
  EXPECT_THROW(spawn_child(dir.path / "kernwerk"), std::runtime_error);
  std::ofstream(dir.path / "plain") << "no program";
  EXPECT_THROW(spawn_child(dir.path / "plain"), std::runtime_error);
}

TEST(SystemCommand, CollectsOutputAndStatus) {
  // `read` meets end of input at once, so `x` stays empty.
  const auto r = run_command("sh", {"-c", "echo hi; echo err >&2; read x; echo \"[$x]\"; exit 4"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "hi\n[]\n");  // stdin is empty
  EXPECT_EQ(r->err, "err\n");
  EXPECT_TRUE(WIFEXITED(r->status));
  EXPECT_EQ(WEXITSTATUS(r->status), 4);
  // An unknown program yields an empty result rather than an exception.
  EXPECT_FALSE(run_command("wk-no-such-program-here", {}));
}

TEST(ChildLauncher, ChildrenStartWithDefaultSigpipe) {
  TempDir dir;
  const auto p = script(dir, "sig", "exec awk '/^SigIgn/ {print $2}' /proc/self/status");
  // The test process ignores SIGPIPE while both launchers start children; each child must still
  // begin with the default action.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  auto spawned = spawn_child(p);
  const auto all = drain(spawned.events);
  const auto cmd = run_command("awk", {"/^SigIgn/ {print $2}", "/proc/self/status"});
  std::signal(SIGPIPE, previous);
  const auto lines = lines_of(all, ChildEvent::Kind::Stdout);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_TRUE(cmd);
  for (const std::string& mask : {lines[0], cmd->out}) {
    // `SigIgn` is a hex mask in which signal n sits at bit n-1, so the SIGPIPE bit must be clear.
    EXPECT_EQ(std::stoull(mask, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << mask;
  }
}

// The child dies with the thread that started it (in the shell, its main thread), so a shell
// that ends without cleaning up leaves no server behind.
TEST(ChildLauncher, ChildEndsWhenItsStarterGoesAway) {
  TempDir dir;
  const auto p = script(dir, "sleeper", "echo up; exec sleep 30");
  // The optional values outlive the thread that fills them, so events can be drained after it has
  // ended.
  std::optional<Spawned> spawned;
  std::optional<ChildEvent> first;
  // The starter ends only once the program runs, after the launcher armed the signal.
  std::thread([&] {
    spawned.emplace(spawn_child(p));
    first = spawned->events->recv();
  }).join();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->data, "up\n");
  const auto all = drain(spawned->events);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().kind, ChildEvent::Kind::Terminated);
  // Nobody called `kill`, yet the child must end by SIGKILL once its starting thread has exited.
  EXPECT_EQ(all.back().signal, SIGKILL);
}
