/*
 * Tests for finding and cleaning up processes that hold the server port. `listener_pids` parses a
 * list of process ids, and `runs_program` tells whether a process runs a given program file.
 * `listening_inodes` reads the kernel's TCP table and `holds_socket` checks a process's open files
 * for those sockets. `SidecarState` hands out the child handle once.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "platform/child.hpp"
#include "sidecar.hpp"

using namespace werkkalk::desktop;
namespace fs = std::filesystem;

// `listener_pids` takes the text, our own pid and a filter. It returns the accepted ids in order
// of first appearance, each once.
TEST(PortCleanup, OnlyDecimalIdsAboveOneThatAreNotOurs) {
  const pid_t own = 4242;
  // A filter that accepts everything leaves the decision to the parsing rules alone.
  const auto all = [](pid_t) { return true; };
  struct Case {
    const char* note;
    const char* output;
    std::vector<pid_t> pids;
  };
  const Case cases[] = {
      {"ids with an empty line and blanks", "123\n\n  456  \n", {123, 456}},
      {"CRLF line ends", "77\r\n78\r\n", {77, 78}},
      {"last line without LF", "9", {9}},
      {"init and zero are never killed", "1\n0\n", {}},
      {"our own process is never killed", "4242\n", {}},
      {"signs, words and mixtures are skipped", "-5\n+7\n12a\nabc\n1 2\n0x10\n", {}},
      {"a negative id would mean a process group", "-1\n", {}},
      {"overflowing numbers are skipped", "99999999999999999999\n", {}},
      {"digits of other scripts are not ids", "\xD9\xA3\xD9\xA4\n\xEF\xBC\x91\xEF\xBC\x92\n", {}},
      {"repeats are killed once", "50\n50\n", {50}},
      {"Unicode blanks are trimmed", "\xC2\xA0" "61\xE2\x80\x83\n", {61}},
  };
  for (const auto& c : cases) EXPECT_EQ(listener_pids(c.output, own, all), c.pids) << c.note;
  // Ids the filter rejects are dropped; here 11 is left out and order is kept.
  EXPECT_EQ(listener_pids("10\n11\n12\n", own, [](pid_t p) { return p != 11; }), (std::vector<pid_t>{10, 12}));
}

// A process counts as ours only when it runs this installation's `kernwerk`.
TEST(PortCleanup, RecognisesOnlyTheInstalledServerProgram) {
  char tmpl[] = "/tmp/wk-install-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const fs::path sleeper = fs::path("/bin/sleep");
  fs::copy_file(sleeper, dir / "kernwerk");
  fs::copy_file(sleeper, dir / "other");
  // The child execs the program with argument "30"; if exec fails it exits with 127 at once.
  auto run = [](const fs::path& program) {
    const pid_t pid = fork();
    if (pid == 0) {
      execl(program.c_str(), program.c_str(), "30", nullptr);
      _exit(127);
    }
    return pid;
  };
  const pid_t ours = run(dir / "kernwerk");
  const pid_t foreign = run(dir / "other");
  // Checking before exec has happened would still see the forked test binary.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let exec happen
  EXPECT_TRUE(runs_program(ours, dir / "kernwerk"));
  EXPECT_FALSE(runs_program(foreign, dir / "kernwerk"));
  EXPECT_FALSE(runs_program(ours, dir / "other"));
  // A pid that does not exist is never reported as running the program.
  EXPECT_FALSE(runs_program(999999999, dir / "kernwerk"));
  // An update replaced the file while the old server kept running.
  fs::remove(dir / "kernwerk");
  fs::copy_file(sleeper, dir / "kernwerk");
  // The old process still counts as ours although the file at that path is now a new copy.
  EXPECT_TRUE(runs_program(ours, dir / "kernwerk"));
  // Both children are killed and reaped so no process or zombie is left behind.
  for (const pid_t p : {ours, foreign}) {
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
  }
  fs::remove_all(dir);
}

TEST(SidecarState, TheHandleIsTakenOnce) {
  // `/bin/true` exits at once, so the handle soon refers to a finished child.
  auto spawned = spawn_child("/bin/true");
  SidecarState state(std::move(spawned.child));
  // `take` yields the handle the first time and nothing after that.
  auto first = state.take();
  ASSERT_TRUE(first);
  EXPECT_FALSE(state.take());
  // Draining to the end of events waits for the child to be reaped before `kill` is tried.
  while (spawned.events->recv()) {
  }
  EXPECT_FALSE(first->kill());  // already reaped: nothing is signalled
}

TEST(PortHolder, ListeningSocketsOfThePortFromTheKernelTable) {
  // The header line of the table must be skipped, not parsed as a row.
  const std::string header =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  struct Case {
    const char* note;
    std::string rows;
    std::vector<unsigned long> inodes;
  };
  // Addresses and ports in the table are hex. State 0A marks a listening socket and 01 an
  // established connection, and the inode is read from a later column.
  const Case cases[] = {
      {"a listener on 127.0.0.1:9200",
       "   0: 0100007F:23F0 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4711 1 0 100 0 0 10 0\n",
       {4711}},
      {"any address, and IPv6",
       "   0: 00000000:23F0 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 11 1\n"
       "   1: 00000000000000000000000000000000:23F0 00000000000000000000000000000000:0000 0A 00000000:00000000 "
       "00:00000000 00000000  1000        0 12 1\n",
       {11, 12}},
      {"a connection to the port is no listener",
       "   0: 0100007F:23F0 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 13 1\n", {}},
      {"another port",
       "   0: 0100007F:23F1 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 14 1\n", {}},
      {"a short or broken line is skipped",
       "   0: 0100007F:23F0 00000000:0000 0A\n   1: 0100007F:ZZZZ 00000000:0000 0A 0:0 0:0 0 0 0 15\n", {}},
  };
  // The port is passed in decimal and compared with the hex port field of each row.
  for (const auto& c : cases) EXPECT_EQ(listening_inodes(header + c.rows, 9200), c.inodes) << c.note;
  EXPECT_TRUE(listening_inodes("", 9200).empty());
}

// A real listener of this process: found in the kernel's table and among its open files.
TEST(PortHolder, FindsTheProcessHoldingAListener) {
  // Binding to port 0 on loopback lets the kernel choose a free port, which `getsockname` then
  // reports.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::ifstream in("/proc/net/tcp");
  const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // `sin_port` is in network byte order and must be converted before it is looked up.
  const auto inodes = listening_inodes(table, ntohs(addr.sin_port));
  ASSERT_EQ(inodes.size(), 1u);
  EXPECT_TRUE(holds_socket(getpid(), inodes));
  EXPECT_FALSE(holds_socket(getppid(), inodes));
  close(fd);
  // Once the socket is closed, none of this process's open files refers to its inode.
  EXPECT_FALSE(holds_socket(getpid(), inodes));
}
