// A secure connection whose peer is a byte string: the replies a test or a fuzz target feeds the
// HTTP response reader, handed out in pieces of at most a given size; writes are dropped.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "Common/vio/DalSecureConnection.h"

namespace halvoy::test {

class TMemoryHttpConnection : public TScSecureConnection {
 public:
  explicit TMemoryHttpConnection(std::string data, Integer piece = 1 << 30)
      : data_(std::move(data)), piece_(std::max<Integer>(piece, 1)) {}

  Integer WriteNoWait(const Byte*, Integer, Integer count) override { return count; }
  bool GetConnected() override { return true; }
  void HandleReadEnd() override { throw SocketException("closed"); }
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override {
    const std::size_t n = std::min({data_.size() - at_, static_cast<std::size_t>(std::max<Integer>(count, 0)),
                                    static_cast<std::size_t>(piece_)});
    if (n > 0) std::memcpy(buffer + offset, data_.data() + at_, n);
    at_ += n;
    return static_cast<Integer>(n);
  }
  bool WaitForData(Integer timeoutMs) override {
    return TDalWebHandler::WaitForData(timeoutMs) || at_ < data_.size();
  }
  // Bytes not read yet.
  std::size_t Left() const { return data_.size() - at_; }

 private:
  std::string data_;
  std::size_t at_ = 0;
  Integer piece_;
};

}  // namespace halvoy::test
