// Texts in fixed storage. ShortString holds the editor's texts (a file name,
// the line editor's text), at most 255 bytes; the screen's short fields (a
// key's name, a number) use smaller ones of the same kind.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace keyseq {

template <std::size_t N>
class BoundedString {
 public:
  static constexpr std::size_t Capacity = N;

  BoundedString() = default;
  // Keeps the first Capacity bytes of `text`.
  explicit BoundedString(std::string_view text) { Assign(text); }

  // Keeps the first Capacity bytes of `text`.
  void Assign(std::string_view text) {
    length_ = text.size() < Capacity ? text.size() : Capacity;
    text.copy(data_.data(), length_);
  }
  void Clear() { length_ = 0; }

  // Appends what fits of `text`; the rest is dropped.
  void Append(std::string_view text) {
    length_ += text.copy(data_.data() + length_, Capacity - length_);
  }
  void Append(char c) {
    if (length_ < Capacity) data_[length_++] = c;
  }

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

  friend bool operator==(const BoundedString& a, const BoundedString& b) {
    return a.View() == b.View();
  }
  friend bool operator==(const BoundedString& a, std::string_view b) { return a.View() == b; }

 private:
  std::array<char, Capacity> data_{};
  std::size_t length_ = 0;
};

using ShortString = BoundedString<255>;

}  // namespace keyseq
