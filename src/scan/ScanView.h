#pragma once
// The widgets ScanController talks to, as an interface: the main window
// implements it; headless runs use a text stand-in or none at all.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/NetworkRecord.h"
#include "core/Value.h"

namespace tw {

enum class TableId { Scan, Log };

// Wireless: the security suites, radio and load, one "Name: value" line each.
enum class DetailField { Name, MAC, Vendor, Type, Lat, Lon, Comments, GPSText, Wireless };

class ScanView {
 public:
  virtual ~ScanView() = default;
  virtual void setStatusText(const std::string& text) = 0;
  virtual void setProgressAnimating(bool on) = 0;
  virtual void setPauseMenuTitle(const std::string& title) = 0;

  // A log file being read and merged (the restore at start-up, or Open), shown
  // apart from the scan's status and indicator: its text, and done of total
  // entries merged (total 0 while the file is still being read).
  virtual void setFileProgress(const std::string& /*text*/, size_t /*done*/, size_t /*total*/) {}
  virtual void endFileProgress() {}

  virtual void setDetailText(DetailField field, const std::string& text) = 0;
  // Every other value of the record the drawer shows, as (title, text) in
  // the record's order; empty clears them.
  virtual void setDetailFields(const std::vector<std::pair<std::string, std::string>>& /*fields*/) {}
  virtual void setCommentEnabled(bool enabled) = 0;
  virtual int selectedLogRow() const = 0;  // negative when no row is selected
  virtual std::string commentText() const = 0;
  // A modal informational alert with one "OK" button; returns when dismissed.
  virtual void showAlert(const std::string& title, const std::string& message) = 0;
  // The same with a further text saying why and how to go on.
  virtual void showDetailedAlert(const std::string& title, const std::string& message, const std::string& detail) {
    showAlert(title, message + "\n\n" + detail);
  }
};

}  // namespace tw
