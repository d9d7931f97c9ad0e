#include "scan/FileJobs.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tw {

FileJobs::FileJobs(Priority priority)
    : thread_([this, priority] {
        // Best effort: a thread the system refuses this stays as it is.
        if (priority == Priority::Background) {
          setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);  // this thread's nice value on Linux
        } else if (priority == Priority::Idle) {
          sched_param none{};
          pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
        }
        run();
      }) {}

FileJobs::~FileJobs() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void FileJobs::post(std::function<void()> job) {
  {
    std::lock_guard lock(m_);
    queue_.push_back(std::move(job));
  }
  cv_.notify_all();
}

void FileJobs::drain() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

void FileJobs::run() {
  std::unique_lock lock(m_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    job();
    job = nullptr;  // what it holds goes here, on this thread
    lock.lock();
    busy_ = false;
    cv_.notify_all();
  }
}

}  // namespace tw
