#include "app/TextView.h"

#include "core/Log.h"

namespace tw {

void TextView::setStatusText(const std::string& text) {
  // Scanning repeats its status at every resume; say it once per change.
  if (text == status_) return;
  status_ = text;
  logLine("Status: " + text);
}

void TextView::setFileProgress(const std::string& text, size_t, size_t) {
  // Each text once: the count, not every slice of the merge.
  if (text == progress_) return;
  progress_ = text;
  logLine(text);
}

void TextView::showAlert(const std::string& title, const std::string& message) {
  logLine(title + ": " + message);
}

}  // namespace tw
