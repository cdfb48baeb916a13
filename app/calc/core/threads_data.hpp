#pragma once
// The thread tables, generated from their source by scripts/extract-thread-gear-insert-tables.
#include "calc/core/stored.hpp"

namespace werkkalk::threads::data {

struct MetricSize {
  Stored d;      // nominal diameter, mm
  Stored pitch;  // mm
};
struct InchThread {
  const char* designation;
  double major_in;
  int tpi;
  const char* series;
};
struct NptThread {
  const char* designation;
  double major_in;
  double tpi;
  double tap_drill;  // mm, as the standard prescribes it
};
struct AcmeThread {
  const char* designation;
  double major_in;
  int tpi;
};
struct BsppThread {
  const char* designation;
  double major_mm;
  int tpi;
  double pitch_mm;
  double minor_mm;
};

extern const MetricSize METRIC_COARSE[27];
extern const MetricSize METRIC_FINE[10];
extern const InchThread UN_THREADS[50];
extern const InchThread WHIT_THREADS[27];
extern const NptThread NPT_THREADS[10];
extern const AcmeThread ACME_THREADS[13];
extern const MetricSize TRAPEZ_THREADS[22];
extern const BsppThread BSPP_THREADS[12];
extern const AcmeThread STUB_ACME_THREADS[15];

}  // namespace werkkalk::threads::data
