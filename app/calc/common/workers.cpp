#include "calc/common/workers.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace werkkalk::workers {

namespace {

struct Job {
  std::size_t n = 0;
  const std::function<void(std::size_t)>* body = nullptr;
  unsigned max_helpers = 0;
  unsigned helpers = 0;  // guarded by the pool's mutex
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<bool> failed{false};
  std::mutex m;
  std::condition_variable finished;
  std::exception_ptr error;

  // Takes items until none is left; the one that finishes the last item wakes the caller.
  void work() {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) {
      if (!failed.load(std::memory_order_relaxed)) {
        try {
          (*body)(i);
        } catch (...) {
          std::lock_guard lk(m);
          if (!error) error = std::current_exception();
          failed = true;
        }
      }
      if (done.fetch_add(1) + 1 == n) {
        std::lock_guard lk(m);
        finished.notify_all();
      }
    }
  }
};

class Pool {
 public:
  explicit Pool(unsigned helpers) {
    for (unsigned k = 0; k < helpers; ++k) std::thread([this] { loop(); }).detach();
    size_ = helpers;
  }

  unsigned size() const { return size_; }

  void run(const std::shared_ptr<Job>& job) {
    if (job->max_helpers > 0) {
      std::lock_guard lk(m_);
      jobs_.push_back(job);
      wake_.notify_all();
    }
    job->work();
    {
      std::unique_lock lk(job->m);
      job->finished.wait(lk, [&] { return job->done.load() == job->n; });
    }
    std::lock_guard lk(m_);
    jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
  }

 private:
  void loop() {
    lower_thread_priority();
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lk(m_);
        wake_.wait(lk, [&] { return !jobs_.empty(); });
        job = jobs_.front();
        if (job->helpers >= job->max_helpers || job->next.load() >= job->n) {
          // Nothing left for another helper: the next job in line gets this thread.
          jobs_.pop_front();
          continue;
        }
        ++job->helpers;
      }
      job->work();
    }
  }

  std::mutex m_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> jobs_;
  unsigned size_ = 0;
};

Pool& pool() {
  // Lives as long as the process: its threads wait on it until the end.
  static Pool* const p = new Pool(std::max(1u, std::thread::hardware_concurrency()) - 1);
  return *p;
}

std::atomic<unsigned> limit{0};

}  // namespace

void parallel_for(std::size_t n, const std::function<void(std::size_t)>& body) {
  if (n == 0) return;
  auto job = std::make_shared<Job>();
  job->n = n;
  job->body = &body;
  job->max_helpers = static_cast<unsigned>(std::min<std::size_t>(thread_count() - 1, n - 1));
  pool().run(job);
  if (job->error) std::rethrow_exception(job->error);
}

void lower_thread_priority() {
  // Nice 5 weighs about a third of nice 0 with the kernel's scheduler: enough for an I/O thread
  // to get a core at once, while the calculations keep most of their share against other
  // programs. Raising one's own nice needs no privilege; a failure leaves the thread as it was.
  static thread_local const bool lowered = [] {
    const auto tid = static_cast<id_t>(gettid());
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, tid);
    return errno == 0 && setpriority(PRIO_PROCESS, tid, std::min(now + 5, 19)) == 0;
  }();
  (void)lowered;
}

void set_thread_limit(unsigned n) { limit = n; }

unsigned thread_count() {
  const unsigned all = pool().size() + 1;
  const unsigned cap = limit.load();
  return cap == 0 ? all : std::min(cap, all);
}

}  // namespace werkkalk::workers
