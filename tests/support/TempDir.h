/*
 * Makes a uniquely named folder under the system's temporary directory and owns it until the
 * object goes. The helpers only build paths inside it and create nothing. If the folder can't be
 * made, the path stays empty and the destructor does nothing.
 */
#pragma once
// A fresh folder per test, removed afterwards, even where a test took away
// its write permission.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tw::test {

class TempDir {
 public:
  TempDir() {
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / "tarnwick-test-XXXXXX").string();
    // mkdtemp writes the final name over the X's in tmpl itself.
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    if (path_.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    // Each directory is opened up before the iterator steps into it, as its entries can't be
    // listed or removed otherwise.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      // Setting permissions follows links, so a link to a directory is skipped to leave its target
      // alone.
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
  }
  // A copy would remove the same folder a second time, perhaps while the other is still in use.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string operator/(const std::string& name) const { return file(name); }

 private:
  std::string path_;
};

}  // namespace tw::test
