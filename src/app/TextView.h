#pragma once
// The view of a run without windows: status texts and alerts go to the
// diagnostic log (stderr), everything else is dropped.
#include <string>

#include "scan/ScanView.h"

namespace tw {

class TextView : public ScanView {
 public:
  void setStatusText(const std::string& text) override;
  void setProgressAnimating(bool) override {}
  void setPauseMenuTitle(const std::string&) override {}
  void setFileProgress(const std::string& text, size_t done, size_t total) override;
  void endFileProgress() override { progress_.clear(); }
  void setDetailText(DetailField, const std::string&) override {}
  void setCommentEnabled(bool) override {}
  int selectedLogRow() const override { return -1; }
  std::string commentText() const override { return {}; }
  void showAlert(const std::string& title, const std::string& message) override;

  const std::string& statusText() const { return status_; }

 private:
  std::string status_;
  std::string progress_;
};

}  // namespace tw
