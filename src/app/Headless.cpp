/*
 * Sends a headless run's status and progress to both the window and the text log, alerts to the
 * log alone. Networks gather as JSON lines in one buffer. It goes to stdout when full, when
 * appendJson calls back midway, and after each batch.
 */
#include "app/Headless.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "formats/JsonLines.h"

namespace tw {

void HeadlessView::setStatusText(const std::string& t) {
  window_.setStatusText(t);
  text_.setStatusText(t);
}

void HeadlessView::setFileProgress(const std::string& t, size_t done, size_t total) {
  window_.setFileProgress(t, done, total);
  text_.setFileProgress(t, done, total);
}

void HeadlessView::endFileProgress() {
  window_.endFileProgress();
  text_.endFileProgress();
}

void HeadlessView::showAlert(const std::string& title, const std::string& message) {
  text_.showAlert(title, message);
  alerted_ = true;
}

void JsonOut::add(const NetworkRecord& r) {
  const size_t at = buf_.size();
  try {
    appendJson(buf_, r, [](void* self, std::string&) { static_cast<JsonOut*>(self)->flush(); }, this);
    buf_ += '\n';
  } catch (const std::bad_alloc&) {
    // A flush midway can leave buf_ shorter than at; resizing up to at would pad the output with
    // NUL bytes.
    buf_.resize(std::min(at, buf_.size()));  // a line already partly out stays so
    std::fprintf(stderr, "tarnwick: out of memory: no JSON line for the network %.*s\n",
                 static_cast<int>(r.text(key::mac).size()), r.text(key::mac).data());
  }
  if (buf_.size() >= kMaxBytes) flush();
}

void JsonOut::flush() {
  if (buf_.empty()) return;
  std::fwrite(buf_.data(), 1, buf_.size(), stdout);
  std::fflush(stdout);
  buf_.clear();
  // clear() keeps the capacity, so above 1 MiB (4 * 256 KiB) the swap frees it.
  if (buf_.capacity() > 4 * kMaxBytes) std::string().swap(buf_);  // a line of a large value
}

void JsonOut::take(const ObservationBatch& b, const NetworkLog& log) {
  b.forEachEntered(log, [this](const NetworkRecord& r) { add(r); });
  flush();
}

}  // namespace tw
