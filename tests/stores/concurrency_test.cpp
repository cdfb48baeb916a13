// One lock per store: concurrent saves never share a version number or a photo number.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "calc/common/errors.hpp"
#include "calc/stores/journal.hpp"
#include "calc/stores/programs_db.hpp"
#include "stores/fixture.hpp"

using namespace werkkalk;

// Four threads each save ten new versions of one program at once. With the creation that makes 41
// versions. The stored version must be 41 and the list must hold 41 entries, so two saves that
// took the same number would show up as a missing or repeated entry.
TEST(StoreConcurrency, ParallelSavesOfOneProgramTakeDistinctVersions) {
  tstore::TempDir tmp;
  programs_db::ProgramsDb db(tmp.path());
  const auto id = db.create_program("L1", "a", {{"name", "P"}, {"code", "start"}});
  constexpr int THREADS = 4, SAVES = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < SAVES; ++i) {
        db.update_program("L1", id, {{"name", "P"}, {"code", std::to_string(t * 100 + i)}, {"author", "t"}});
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto versions = db.list_versions("L1", id);
  EXPECT_EQ(db.get_program("L1", id).value()["version"], 1 + THREADS * SAVES);
  ASSERT_EQ(versions.size(), static_cast<std::size_t>(1 + THREADS * SAVES));
  // The list is newest first with no gap or repeat: versions[0] must be 41 and versions[40] must
  // be 1.
  for (std::size_t i = 0; i < versions.size(); ++i) EXPECT_EQ(versions[i]["version"], versions.size() - i);
}

TEST(StoreConcurrency, ParallelPhotoUploadsStopAtSix) {
  tstore::TempDir tmp;
  journal::Journal db(tmp.path());
  const auto id = db.create_entry("L1", "a", {{"title", "T"}});
  std::string photo(1000, 'p');
  photo[0] = '\xFF';
  photo[1] = '\xD8';
  photo[2] = '\xFF';
  std::mutex m;
  std::multiset<std::int64_t> numbers;
  int refused = 0;
  std::vector<std::thread> threads;
  // Ten threads race to add photos to one entry. Exactly six may succeed, numbered 0 to 5 each
  // once (the multiset would keep a duplicate), and the other four must be refused with
  // ValueError.
  for (int t = 0; t < 10; ++t) {
    threads.emplace_back([&] {
      try {
        const auto n = db.save_photo("L1", id, photo);
        // numbers and refused are shared by all ten threads, so each change to them is made under
        // m.
        std::lock_guard lock(m);
        numbers.insert(n);
      } catch (const ValueError&) {
        std::lock_guard lock(m);
        ++refused;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(numbers, (std::multiset<std::int64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(refused, 4);
}
