// Writes of one store file: those that queue while a group is being written are committed together,
// in the order they came, each with its own result; a write that fails is undone alone.
// The tests hold the store's lock to let writes queue and wait for the states they reach: nothing
// here depends on how fast the machine or its disk is.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <thread>

#include "calc/common/errors.hpp"
#include "calc/stores/store.hpp"
#include "calc/stores/tools_db.hpp"
#include "stores/fixture.hpp"

using namespace werkkalk;

namespace {

void wait_until(const std::function<bool()>& reached) {
  while (!reached()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

store::Schema rows_schema() {
  return {"w.db",
          {"CREATE TABLE IF NOT EXISTS rows (id INTEGER PRIMARY KEY AUTOINCREMENT, label TEXT NOT NULL)",
           "CREATE TABLE IF NOT EXISTS last (id INTEGER PRIMARY KEY, label TEXT)",
           "INSERT OR IGNORE INTO last VALUES (1, '')"},
          nullptr,
          {}};
}

std::int64_t insert_row(store::Session& s, const std::string& label) {
  store::Query q = s.query("INSERT INTO rows (label) VALUES (?)");
  q->bind(1, label);
  q->exec();
  return s.db().getLastInsertRowid();
}

std::string label_of(store::Database& db, std::int64_t id) {
  auto s = db.session();
  store::Query q = s.query("SELECT label FROM rows WHERE id = ?");
  q->bind(1, id);
  return q->executeStep() ? q->getColumn(0).getString() : "(none)";
}

std::int64_t count_rows(store::Database& db, const char* sql = "SELECT COUNT(*) FROM rows") {
  auto s = db.session();
  store::Query q = s.query(sql);
  q->executeStep();
  return q->getColumn(0).getInt64();
}

// Writes started one after another while the store's lock is held elsewhere, each on a thread of
// its own: the first is taken as a group at once and waits for the lock; every later one waits in
// the queue, in the order started. `write` runs on the writer's thread and gives its caller's
// outcome; `held` is the session released once all are queued.
struct QueuedWrites {
  std::vector<std::thread> threads;

  void start(store::Database& db, std::size_t n, const std::function<void(std::size_t)>& write) {
    for (std::size_t i = 0; i < n; ++i) {
      threads.emplace_back(write, i);
      if (i == 0) {
        wait_until([&] { return db.writing() && db.writes_queued() == 0; });
      } else {
        wait_until([&] { return db.writes_queued() == i; });
      }
    }
  }
  void join() {
    for (auto& t : threads) t.join();
  }
};

}  // namespace

// Nine saves that queued behind a flush are one commit; each caller gets its own row's id, the
// rows stand in the order the saves came, and the last save to one row is the one that stays.
TEST(StoreWrites, QueuedWritesAreCommittedTogetherInTheirOrderEachWithItsOwnResult) {
  tstore::TempDir tmp;
  store::Database db(tmp.path(), rows_schema());
  constexpr std::size_t N = 10;
  std::vector<std::int64_t> ids(N, 0);
  QueuedWrites writes;
  {
    auto held = db.session();
    writes.start(db, N, [&](std::size_t i) {
      ids[i] = db.write([&](store::Session& s) {
        const std::int64_t id = insert_row(s, "w" + std::to_string(i));
        store::Query last = s.query("UPDATE last SET label = ? WHERE id = 1");
        last->bind(1, "w" + std::to_string(i));
        last->exec();
        return id;
      });
    });
    EXPECT_EQ(db.commits(), 0u);
  }
  writes.join();
  EXPECT_EQ(db.commits(), 2u) << "the first alone, then the nine that queued behind it together";
  for (std::size_t i = 0; i < N; ++i) {
    EXPECT_EQ(label_of(db, ids[i]), "w" + std::to_string(i));
    if (i > 0) EXPECT_GT(ids[i], ids[i - 1]) << "saves to one file keep their order";
  }
  auto s = db.session();
  store::Query last = s.query("SELECT label FROM last WHERE id = 1");
  ASSERT_TRUE(last->executeStep());
  EXPECT_EQ(last->getColumn(0).getString(), "w9");
}

// In one group: a save that fails after writing (its statements undone, its caller told), and one
// whose failure ends the whole transaction, as SQLite does on a full disk (the others written
// again without it). Every other save of the group, and every save acknowledged before, stands.
TEST(StoreWrites, AFailingWriteFailsAloneBesideGoodOnes) {
  tstore::TempDir tmp;
  store::Database db(tmp.path(), rows_schema());
  const std::int64_t before = db.write([](store::Session& s) { return insert_row(s, "acknowledged"); });
  enum Kind { Good, Fails, EndsTransaction };
  const Kind kinds[] = {Good, Fails, Good, EndsTransaction, Good, Fails, Good};
  constexpr std::size_t N = std::size(kinds);
  std::vector<std::int64_t> ids(N, 0);
  std::vector<std::string> errors(N);
  QueuedWrites writes;
  {
    auto held = db.session();
    writes.start(db, N + 1, [&](std::size_t i) {
      if (i == 0) {  // the group that waits for the lock; the seven below queue behind it
        db.write([](store::Session& s) { return insert_row(s, "first"); });
        return;
      }
      const std::size_t k = i - 1;
      try {
        ids[k] = db.write([&, k](store::Session& s) {
          const std::int64_t id = insert_row(s, "w" + std::to_string(k));
          if (kinds[k] == Fails) throw ValueError("Bezeichnung ist Pflicht.");
          if (kinds[k] == EndsTransaction) {
            s.db().exec("ROLLBACK");
            throw std::runtime_error("database or disk is full");
          }
          return id;
        });
      } catch (const std::exception& e) {
        errors[k] = e.what();
      }
    });
  }
  writes.join();
  for (std::size_t k = 0; k < N; ++k) {
    switch (kinds[k]) {
      case Good:
        EXPECT_EQ(errors[k], "") << k;
        EXPECT_EQ(label_of(db, ids[k]), "w" + std::to_string(k)) << k;
        break;
      case Fails: EXPECT_EQ(errors[k], "Bezeichnung ist Pflicht.") << k; break;
      case EndsTransaction: EXPECT_EQ(errors[k], "database or disk is full") << k; break;
    }
  }
  EXPECT_EQ(label_of(db, before), "acknowledged");
  EXPECT_EQ(count_rows(db), 2 + 4) << "the acknowledged one, the first, and the four good ones";
  EXPECT_EQ(count_rows(db, "SELECT COUNT(*) FROM rows WHERE label IN ('w1', 'w3', 'w5')"), 0);
  // The store writes on as before.
  EXPECT_EQ(label_of(db, db.write([](store::Session& s) { return insert_row(s, "after"); })), "after");
}

// A group whose commit fails (here a deferred check that one save breaks) is written again one
// save at a time: the failure lands on the save it belongs to, and the others are written.
TEST(StoreWrites, ACommitThatFailsFailsOnlyTheWriteThatBreaksIt) {
  tstore::TempDir tmp;
  store::Database db(tmp.path(),
                     {"fk.db",
                      {"CREATE TABLE IF NOT EXISTS parent (id INTEGER PRIMARY KEY)",
                       "CREATE TABLE IF NOT EXISTS child (id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER "
                       "REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)",
                       "INSERT OR IGNORE INTO parent VALUES (1)"},
                      nullptr,
                      {}});
  db.session().db().exec("PRAGMA foreign_keys = ON");
  const std::int64_t parents[] = {1, 1, 99, 1};
  constexpr std::size_t N = std::size(parents);
  std::vector<bool> failed(N, false);
  QueuedWrites writes;
  {
    auto held = db.session();
    writes.start(db, N + 1, [&](std::size_t i) {
      const std::int64_t parent = i == 0 ? 1 : parents[i - 1];
      try {
        db.write([parent](store::Session& s) {
          store::Query q = s.query("INSERT INTO child (parent) VALUES (?)");
          q->bind(1, parent);
          q->exec();
        });
      } catch (const SQLite::Exception&) {
        if (i > 0) failed[i - 1] = true;
      }
    });
  }
  writes.join();
  EXPECT_EQ(failed, (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(count_rows(db, "SELECT COUNT(*) FROM child"), 1 + 3);
  EXPECT_EQ(count_rows(db, "SELECT COUNT(*) FROM child WHERE parent = 99"), 0);
}

// Many threads saving tools at once: every save gets an id of its own that reads back as saved.
TEST(StoreWrites, ParallelToolSavesEachReadBackAsSaved) {
  tstore::TempDir tmp;
  tools_db::ToolsDb db(tmp.path());
  constexpr int THREADS = 16, SAVES = 20;
  std::vector<std::vector<std::int64_t>> ids(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < SAVES; ++i) {
        ids[t].push_back(db.create_tool("L1", "a", {{"name", "T" + std::to_string(t * 100 + i)}}));
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::int64_t> distinct;
  for (int t = 0; t < THREADS; ++t) {
    for (int i = 0; i < SAVES; ++i) {
      const auto id = ids[t][static_cast<std::size_t>(i)];
      distinct.insert(id);
      EXPECT_EQ(db.get_tool("L1", id).value()["name"], "T" + std::to_string(t * 100 + i));
    }
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(THREADS * SAVES));
  EXPECT_EQ(db.count("L1"), THREADS * SAVES);
}
