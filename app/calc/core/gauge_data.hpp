#pragma once
// The gauge-block sets, generated; block sizes in mm in list order (repeats kept).
#include <string>
#include <vector>
namespace werkkalk::gauge::data {
struct Set {
  std::string id;
  std::string label;
  std::string desc;
  std::vector<double> blocks;
};
extern const std::vector<Set> SETS;
}  // namespace werkkalk::gauge::data
