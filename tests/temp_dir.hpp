// A fresh directory under /tmp for tests that write files, and small helpers
// to write and read whole files.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace keyseq::test {

using Bytes = std::vector<std::uint8_t>;

// Made by mkdtemp; removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/keyseq-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    path_ = made;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
  const std::string& path() const { return path_; }

  // An absolute name of exactly `length` characters in it, ending in `last`,
  // through directories of 100 characters (made here) so that no part is
  // longer than a file system takes. Its file is not made.
  std::string LongName(std::size_t length, char last = 'n') const {
    std::string name = path_;
    while (length - name.size() > 1 + 100 + 1 + 100) {
      name += "/" + std::string(100, 'd');
      std::filesystem::create_directory(name);
    }
    name += "/";
    name += std::string(length - name.size(), last);
    return name;
  }

  // Whether its file system makes unnamed files (O_TMPFILE); where it does
  // not, saving falls back to hidden temporary names that a crash can leave.
  bool MakesUnnamedFiles() const {
    const int fd = open(path_.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
  }

  // The names in the directory `sub` of it ("" for itself), hidden ones too.
  std::set<std::string> Names(std::string_view sub = "") const {
    std::set<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(sub.empty() ? path_ : *this / sub)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace keyseq::test
