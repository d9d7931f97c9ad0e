#include "scan/VendorTable.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "core/Log.h"
#include "platform/files/PlistFile.h"
#include "platform/Resources.h"
#include "platform/qt/QueuedCalls.h"
#include "scan/FileJobs.h"

namespace tw {

// The table, made into prefixes on the reading thread too; why not when unreadable.
struct VendorTable::Read {
  struct Result {
    std::optional<IeeeRegistry> table;
    std::string why;
  };
  std::string path;
  std::future<Result> table;
};

VendorTable::VendorTable() : anchor_(std::make_unique<QObject>()), calls_(new QueuedCalls(anchor_.get())) {}

VendorTable::~VendorTable() {
  *registryCancelled_ = true;
  registryJobs_.reset();  // nothing posts to calls_ after this
}

std::shared_ptr<VendorTable::Read> VendorTable::read(std::string path) {
  auto r = std::make_shared<Read>();
  r->path = path;
  r->table = std::async(std::launch::async, [path = std::move(path)] {
    Read::Result out;
    std::optional<Value> root = plist::readFile(path, &out.why);
    if (!root || !root->isDict()) {
      if (root) out.why = "not a dictionary";
      return out;
    }
    out.table.emplace();
    for (const auto& [k, v] : root->asDict())
      if (v.isString()) out.table->add(k, v.asString());
    out.table->size();  // sorted now, not at the first scan
    return out;
  });
  return r;
}

std::string VendorTable::path() const { return vendorPath.empty() ? resourceDir() + "/Vendor.plist" : vendorPath; }

void VendorTable::readAhead() { ahead_ = read(path()); }

void VendorTable::dropAhead() { ahead_.reset(); }

void VendorTable::begin() {
  const std::string p = path();
  reading_ = std::move(ahead_);
  if (!reading_ || reading_->path != p) reading_ = read(p);
}

bool VendorTable::finish() {
  if (!reading_) begin();
  Read::Result r = reading_->table.get();
  const std::string p = reading_->path;
  reading_.reset();
  clear();
  if (!r.table) {
    logf("Vendor table %s unreadable: %s", p.c_str(), r.why.c_str());
    return false;
  }
  builtIn_ = std::move(*r.table);
  have_ = true;
  return true;
}

void VendorTable::clear() {
  have_ = false;
  builtIn_ = {};
  registry_.reset();
  registryEntries_ = 0;
}

// The system's registry may know more than the table built in: newer MA-L
// assignments, and the MA-M and MA-S blocks the built-in table lacks.
void VendorTable::readSystemRegistry() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto builtInTime = fs::last_write_time(path(), ec);
  const bool haveBuiltInTime = !ec;
  std::vector<std::string> files;
  for (const char* name : {"oui.csv", "mam.csv", "oui36.csv"}) {
    for (const std::string& dir : registryDirs) {
      const std::string p = dir + "/" + name;
      if (!fs::is_regular_file(p, ec)) continue;
      const auto t = fs::last_write_time(p, ec);
      if (std::string_view(name) != "oui.csv" || !haveBuiltInTime || (!ec && t > builtInTime)) files.push_back(p);
      break;
    }
  }
  if (files.empty()) return;
  // On a thread of its own, at idle priority: an open asked for at start-up
  // neither waits for it nor shares the CPUs with it, and a run that quits
  // first (an open and a save) skips it.
  if (!registryJobs_) registryJobs_ = std::make_unique<FileJobs>(FileJobs::Priority::Idle);
  registryCancelled_ = std::make_shared<std::atomic<bool>>(false);
  registryJobs_->post([files, calls = calls_, cancelled = registryCancelled_, this] {
    auto table = std::make_shared<IeeeRegistry>();
    for (const std::string& f : files) {
      if (cancelled->load()) return;
      std::ifstream in(f, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!in.good() && !in.eof()) continue;
      readIeeeCsv(text, *table);
    }
    table->size();  // sorted here, not on the GUI thread
    calls->post([this, table = std::shared_ptr<const IeeeRegistry>(std::move(table)), files] {
      if (!have_) return;  // the run went to "Error" meanwhile
      registry_ = table;
      registryEntries_ = table->size();
      std::string names;
      for (const std::string& f : files) names += (names.empty() ? "" : ", ") + f;
      logf("Vendor table: %zu prefixes from %s", table->size(), names.c_str());
    });
  });
}

std::string VendorTable::name(const uint8_t* mac) const {
  if (!have_) return "unknown";
  // The longest prefix first (MA-S and MA-M blocks lie inside MA-L ones); of
  // one length, the system's registry before the built-in table.
  for (size_t len : {size_t{9}, size_t{7}, size_t{6}}) {
    if (registry_)
      if (auto n = registry_->find(mac, len)) return std::string(*n);
    if (auto n = builtIn_.find(mac, len)) return std::string(*n);
  }
  return "unknown";
}

}  // namespace tw
