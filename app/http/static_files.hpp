#pragma once
// The files of a folder served over HTTP: only what lies below the folder, by a path checked
// segment by segment, with the media type of the file's extension.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "http/message.hpp"

namespace werkkalk::http {

/// A file below `dir` by its path relative to it, with the media type of its extension; 404
/// for anything missing, outside `dir` (".." segments, links out) or not a regular file. A
/// file is read on first use and kept; the disk is asked again at most once per `recheck` per
/// file (the path check and a stat, no read unless the file changed), so a file edited,
/// replaced or removed shows within that time. A kept file other than HTML comes with its body
/// shared (Response::shared_body). Safe to call from several threads.
class StaticFiles {
 public:
  struct Options {
    std::chrono::milliseconds recheck{1000};
    /// A file modified this recently is not kept: a time stamp that coarse could hide a second write.
    std::chrono::milliseconds settle{2000};
    /// Larger files are read from disk every time.
    std::size_t max_file = std::size_t{8} << 20;
    /// The kept files hold at most this much, each counted with its path and answer; beyond
    /// it room is made as in every memo (memo::Bounded).
    std::size_t max_bytes = std::size_t{64} << 20;
    std::size_t max_files = 4096;
  };
  explicit StaticFiles(std::filesystem::path dir) : StaticFiles(std::move(dir), Options{}) {}
  StaticFiles(std::filesystem::path dir, Options options);
  Response get(std::string_view relative) const;

 private:
  struct Table;
  std::shared_ptr<Table> table_;
};

/// A stamp of which files a folder holds, for keys of answers that show them: it changes when
/// a file is added to the folder or removed from it. The folder is looked at (one stat) at most
/// once per `recheck`, so a change shows within that time and, until then, answers keyed by
/// the old stamp are still given. While the folder changed in the last two seconds there is no
/// stamp (its time stamp is too coarse to tell a second change), nor when it is missing.
class FolderStamp {
 public:
  explicit FolderStamp(std::filesystem::path dir, std::chrono::milliseconds recheck = std::chrono::seconds(1));
  std::optional<std::uint64_t> get() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace werkkalk::http
