/*
 * Creates a uniquely named folder in the system's temporary directory, hands out paths inside it
 * and deletes it with its content on destruction; copying is disabled because two owners would
 * delete the same folder.
 */
#pragma once
// A fresh folder per test, removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace twtest {

class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the X characters, so it needs a modifiable buffer.
    std::string templ = (std::filesystem::temp_directory_path() / "tw-prefs-XXXXXX").string();
    char* made = mkdtemp(templ.data());
    path_ = made ? made : "";
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace twtest
