#pragma once
// Inside of the posts: the template method shared by lathe and mill posts, the bounded line
// list and the per-render scratch state. Not for callers outside app/calc/nc.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "calc/nc/writers/ncprogram.hpp"
#include "calc/nc/writers/postproc.hpp"

namespace werkkalk::postproc::detail {

/// Program lines with the size cap shared by every NC writer.
using Lines = ncprogram::Lines;

/// What one render call owns: the job being written and the post's scratch values.
struct Ctx {
  const LatheJob* lathe = nullptr;  // null while writing a mill job
  Lines lines;
  std::optional<std::vector<std::string>> siemens_sub;  // the contour subprogram, SINUMERIK only
  int tool_no = 0;                                       // last mill tool number used
  std::string tool;                                      // tool and speed word of that call
  std::string speed;
};

/// The post base: header, one handler per operation type, footer. A handler that a post does
/// not override raises "Unbekannte Operation: {type}".
class Post {
 public:
  virtual ~Post() = default;
  virtual std::string_view dialect() const { return "?"; }
  /// Template method: header, handlers in order, footer, joined by line feeds.
  virtual std::string render(Ctx& ctx, const std::vector<Operation>& ops) const;

 protected:
  virtual void header(Ctx& ctx) const;
  virtual void footer(Ctx& ctx) const;
  void dispatch(Ctx& ctx, const Operation& op) const;
  virtual void op_contour(Ctx&, const ContourOp&) const { unknown("contour"); }
  virtual void op_groove(Ctx&, const GrooveOp&) const { unknown("groove"); }
  virtual void op_thread(Ctx&, const ThreadOp&) const { unknown("thread"); }
  virtual void op_drill(Ctx&, const DrillOp&) const { unknown("drill"); }
  virtual void op_mill_path3d(Ctx&, const MillPath3dOp&) const { unknown("mill_path3d"); }
  virtual void op_mill_path(Ctx&, const MillPathOp&) const { unknown("mill_path"); }
  virtual void op_mill_drill(Ctx&, const MillDrillOp&) const { unknown("mill_drill"); }
  [[noreturn]] static void unknown(std::string_view type);
};

using Registry = std::map<std::string, std::unique_ptr<Post>, std::less<>>;

const Registry& lathe_posts();
const Registry& mill_posts();

/// Number words of the posts: `_num` for values, the integer part for speeds and counts.
std::string n(double x);
std::string i(double x);
/// `n` for ISO lengths and feeds: a whole value keeps its point ("50.").
std::string iso(double x);

}  // namespace werkkalk::postproc::detail
