// A text of at most 255 bytes in fixed storage, as the editor's texts are.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace keyseq {

class ShortString {
 public:
  static constexpr std::size_t Capacity = 255;

  ShortString() = default;
  // Keeps the first 255 bytes of `text`.
  explicit ShortString(std::string_view text) { Assign(text); }

  void Assign(std::string_view text) {
    length_ = text.size() < Capacity ? text.size() : Capacity;
    text.copy(data_.data(), length_);
  }
  void Clear() { length_ = 0; }

  // Inserts `c` before the 0-based position `at` (at <= size()); does nothing when full.
  void Insert(std::size_t at, char c) {
    if (length_ >= Capacity || at > length_) return;
    for (std::size_t i = length_; i > at; --i) data_[i] = data_[i - 1];
    data_[at] = c;
    ++length_;
  }
  // Removes the byte at the 0-based position `at` (at < size()).
  void Erase(std::size_t at) {
    if (at >= length_) return;
    for (std::size_t i = at; i + 1 < length_; ++i) data_[i] = data_[i + 1];
    --length_;
  }

  std::string_view View() const { return {data_.data(), length_}; }
  std::size_t Size() const { return length_; }
  bool Empty() const { return length_ == 0; }

  friend bool operator==(const ShortString& a, const ShortString& b) { return a.View() == b.View(); }
  friend bool operator==(const ShortString& a, std::string_view b) { return a.View() == b; }

 private:
  std::array<char, Capacity> data_{};
  std::size_t length_ = 0;
};

}  // namespace keyseq
