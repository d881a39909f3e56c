// A transport that hands out scripted server bytes in the chunks given and records what the
// client sends; the end of the script reads as a peer that closed. Tests and the fuzz target use it.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include "Common/vio/DalVio.h"

namespace halvoy::test {

class TPgFakeVio : public TDalVio {
 public:
  // Each chunk is what one raw read delivers at most.
  void AddChunk(std::string bytes) { chunks_.push_back(std::move(bytes)); }
  // The bytes split into chunks of at most size bytes.
  void AddChunked(const std::string& bytes, std::size_t size) {
    for (std::size_t at = 0; at < bytes.size(); at += size) AddChunk(bytes.substr(at, size));
  }
  const std::string& Sent() const noexcept { return sent_; }
  // Called after each write with everything sent so far: a scripted server answers through it.
  std::function<void(TPgFakeVio& vio, const std::string& sent)> OnWrite;
  void ClearSent() { sent_.clear(); }

  void Connect() override {}
  bool WaitForData(Integer /*timeoutMs*/) override { return true; }
  Integer GetAvailable() override {
    return chunks_.empty() ? 0 : static_cast<Integer>(chunks_.front().size());
  }
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override {
    if (chunks_.empty()) {
      ClearLastError(dirRead);  // an orderly end, as a socket reports it
      return 0;
    }
    std::string& chunk = chunks_.front();
    const std::size_t n = std::min<std::size_t>(count, chunk.size());
    std::memcpy(buffer + offset, chunk.data(), n);
    chunk.erase(0, n);
    if (chunk.empty()) chunks_.pop_front();
    return static_cast<Integer>(n);
  }
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override {
    sent_.append(reinterpret_cast<const char*>(buffer) + offset, count);
    if (OnWrite) OnWrite(*this, sent_);
    return count;
  }

 private:
  std::deque<std::string> chunks_;
  std::string sent_;
};

// Big-endian pieces of a scripted server message.
inline std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
inline std::string Be16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
inline std::string Cstr(const std::string& s) { return s + std::string(1, '\0'); }
// A 3.0 message: type, length counting itself, body.
inline std::string Msg(char type, const std::string& body) {
  return std::string(1, type) + Be32(body.size() + 4) + body;
}

}  // namespace halvoy::test
