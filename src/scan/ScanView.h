#pragma once
// The widgets ScanController talks to, as an interface: the main window
// implements it; headless runs use a text stand-in or none at all.
#include <string>

#include "core/Value.h"

namespace tw {

enum class TableId { Scan, Log, Other };

enum class DetailField { Name, MAC, Vendor, Type, Lat, Lon, Comments, GPSText };

class ScanView {
 public:
  virtual ~ScanView() = default;
  virtual void setStatusText(const std::string& text) = 0;
  virtual void setProgressAnimating(bool on) = 0;
  virtual void setPauseMenuTitle(const std::string& title) = 0;
  virtual void reloadData(TableId table) = 0;
  virtual void setDetailText(DetailField field, const std::string& text) = 0;
  virtual void setCommentEnabled(bool enabled) = 0;
  virtual int selectedLogRow() const = 0;  // negative when no row is selected
  virtual std::string commentText() const = 0;
  // A modal informational alert with one "OK" button; returns when dismissed.
  virtual void showAlert(const std::string& title, const std::string& message) = 0;
};

}  // namespace tw
