#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The fields of SSH's wire format that the host-key code reads and writes:
// big-endian 32-bit numbers, and strings as their length (such a number)
// followed by their bytes.
namespace varnoke::remote::ssh_wire {

inline void put_u32(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value >> 24));
  out.push_back(static_cast<char>(value >> 16));
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value));
}

inline void put_string(std::string& out, std::string_view text) {
  put_u32(out, static_cast<uint32_t>(text.size()));
  out.append(text);
}

// Reads SSH wire fields from a payload.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool u32(uint32_t* value) {
    if (data_.size() < 4) return false;
    *value = 0;
    for (int i = 0; i < 4; ++i) *value = (*value << 8) | static_cast<unsigned char>(data_[i]);
    data_.remove_prefix(4);
    return true;
  }
  bool string(std::string_view* text) {
    uint32_t length = 0;
    if (!u32(&length) || length > data_.size()) return false;
    *text = data_.substr(0, length);
    data_.remove_prefix(length);
    return true;
  }
  bool skip(size_t n) {
    if (data_.size() < n) return false;
    data_.remove_prefix(n);
    return true;
  }

 private:
  std::string_view data_;
};

}  // namespace varnoke::remote::ssh_wire
