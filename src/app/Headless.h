#pragma once
// A run without a window on screen: status texts and alerts go to stderr,
// and the networks that enter the log go to stdout as JSON lines.
#include <cstddef>
#include <string>

#include "app/TextView.h"
#include "core/NetworkLog.h"
#include "core/Observations.h"
#include "scan/ScanView.h"

namespace tw {

// The window exists but is never shown; an alert never waits for a click.
class HeadlessView : public ScanView {
 public:
  explicit HeadlessView(ScanView& window) : window_(window) {}
  void setStatusText(const std::string& t) override;
  void setProgressAnimating(bool on) override { window_.setProgressAnimating(on); }
  void setPauseMenuTitle(const std::string& t) override { window_.setPauseMenuTitle(t); }
  void setFileProgress(const std::string& t, size_t done, size_t total) override;
  void endFileProgress() override;
  void setDetailText(DetailField f, const std::string& t) override { window_.setDetailText(f, t); }
  void setCommentEnabled(bool on) override { window_.setCommentEnabled(on); }
  int selectedLogRow() const override { return window_.selectedLogRow(); }
  std::string commentText() const override { return window_.commentText(); }
  // Every alert tells of something that failed or was not taken whole: the
  // run says so in its exit status.
  void showAlert(const std::string& title, const std::string& message) override;
  bool alerted() const { return alerted_; }

 private:
  ScanView& window_;
  TextView text_;
  bool alerted_ = false;
};

// Headless stdout: the JSON lines of a batch go out in one write, not one
// per network.
class JsonOut {
 public:
  // A line there is no memory for is left out, saying whose: the run, and
  // the files its quit writes, go on.
  void add(const NetworkRecord& r);
  void flush();
  // The networks a batch entered, each a line, then written.
  void take(const ObservationBatch& b, const NetworkLog& log);

 private:
  static constexpr size_t kMaxBytes = size_t{256} << 10;
  std::string buf_;
};

}  // namespace tw
