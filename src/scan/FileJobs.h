#pragma once
// One worker thread that reads and writes log files in the order they were
// asked for, so that a save never overtakes an earlier one of the same file.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tw {

class FileJobs {
 public:
  // Background: below the GUI thread, so that the threads a large read or
  // save spreads over every CPU never keep it waiting; the threads it starts
  // inherit that. Idle: only CPU time nothing else wants (work that may come
  // late, such as the system's vendor registry, never slows a load).
  enum class Priority { Normal, Background, Idle };
  explicit FileJobs(Priority priority = Priority::Normal);
  // Runs what is still queued (a save asked for is a save made), then ends.
  ~FileJobs();
  FileJobs(const FileJobs&) = delete;
  FileJobs& operator=(const FileJobs&) = delete;

  void post(std::function<void()> job);
  // Returns once every job posted before has run.
  void drain();

 private:
  void run();

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tw
