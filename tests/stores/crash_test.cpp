// A writer killed in the middle of a series of saves leaves an intact file that holds every
// save it acknowledged.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdio>
#include <map>

#include "calc/stores/programs_db.hpp"
#include "stores/fixture.hpp"

using namespace werkkalk;

namespace {

struct Ack {
  std::int64_t id;
  std::int64_t version;
};

// This runs in the forked child. Every fourth save creates a program at version 1, and the three
// after it update that program. Only after a save returns is its (id, version) written to the
// pipe. Code length follows i % 97, so rows differ in size. The loop bound is far beyond what the
// parent reads before the kill, so reaching _exit(0) means the writer finished early.
[[noreturn]] void writer(const std::filesystem::path& dir, int out) {
  programs_db::ProgramsDb db(dir);
  std::int64_t id = 0;
  std::int64_t version = 0;
  for (int i = 0; i < 1000000; ++i) {
    const std::string code = fmt::format("G0 X{}\n{}", i, std::string(static_cast<std::size_t>(i % 97), 'M'));
    if (i % 4 == 0) {
      id = db.create_program("L1", "w", {{"name", fmt::format("P{}", i)}, {"code", code}});
      version = 1;
    } else {
      db.update_program("L1", id, {{"name", "P"}, {"code", code}, {"author", "w"}});
      ++version;
    }
    const Ack ack{id, version};
    // A short write means the pipe is unusable. _exit leaves without running the destructors or
    // atexit handlers the child inherited from the test process.
    if (write(out, &ack, sizeof ack) != static_cast<ssize_t>(sizeof ack)) _exit(2);
  }
  _exit(0);
}

}  // namespace

TEST(StoreCrash, KilledWriterLosesNoAcknowledgedSave) {
  tstore::TempDir tmp;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    writer(tmp.path(), fds[1]);
  }
  close(fds[1]);
  std::map<std::int64_t, std::int64_t> acked;  // program id -> highest acknowledged version
  auto read_ack = [&] {
    Ack ack{};
    if (read(fds[0], &ack, sizeof ack) != static_cast<ssize_t>(sizeof ack)) return false;
    acked[ack.id] = std::max(acked[ack.id], ack.version);
    return true;
  };
  // Reading 300 acks (about 75 programs at four saves each) before the kill makes sure the writer
  // dies partway through a series of saves.
  for (int i = 0; i < 300 && read_ack();) ++i;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer finished before it was killed";
  // This drains the acks already in the pipe after the kill. Each was written after its save
  // returned, so they count as acknowledged too.
  while (read_ack()) {
  }
  close(fds[0]);
  ASSERT_GE(acked.size(), 50u);

  {
    SQLite::Database raw((tmp.path() / "programs.db").string(), SQLite::OPEN_READWRITE);
    SQLite::Statement check(raw, "PRAGMA integrity_check");
    ASSERT_TRUE(check.executeStep());
    EXPECT_EQ(check.getColumn(0).getString(), "ok");
  }
  programs_db::ProgramsDb db(tmp.path());
  for (const auto& [id, version] : acked) {
    const auto rec = db.get_program("L1", id);
    ASSERT_TRUE(rec.has_value()) << id;
    const std::int64_t stored = (*rec)["version"];
    // The stored version may exceed the acknowledged one, because a save can finish before the
    // child writes its ack.
    EXPECT_GE(stored, version) << id;
    // Every version from 1 up has its snapshot, and the newest holds the current code.
    EXPECT_EQ(db.list_versions("L1", id).size(), static_cast<std::size_t>(stored)) << id;
    EXPECT_EQ(db.get_version("L1", id, stored).value()["code"], (*rec)["code"]) << id;
  }
}
