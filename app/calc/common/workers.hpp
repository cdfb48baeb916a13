#pragma once
// One fixed pool of worker threads for the heavy calculations, shared by every request: the
// number of threads (and with them malloc arenas and stacks) stays that of the machine's cores
// however many jobs run at once. The calling thread works on its own job too.
#include <cstddef>
#include <functional>

namespace werkkalk::workers {

/// Runs body(i) for every i in [0, n) on the pool and the calling thread and returns when all
/// have run. The first exception a body throws is rethrown here; items not yet started are
/// then skipped.
void parallel_for(std::size_t n, const std::function<void(std::size_t)>& body);

/// Lowers the calling thread's scheduling priority below that of the server's I/O threads,
/// once per thread: a pool thread busy with a long calculation then leaves a core at once to an
/// I/O thread that has bytes to move, so kept answers and quick requests stay quick while every
/// core calculates. The pool's own threads do it when they start; the server's handler threads
/// before their first request.
void lower_thread_priority();

/// Most threads (the caller included) one parallel_for uses; 0 = all cores. For benchmarks.
void set_thread_limit(unsigned n);

/// Threads one parallel_for uses at present, the caller included.
unsigned thread_count();

}  // namespace werkkalk::workers
