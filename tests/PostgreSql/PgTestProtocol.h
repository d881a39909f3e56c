// A 3.0 protocol whose transports a test chooses: scripted fakes in the order given, or the
// real server through a transport that records the bytes both ways (a wire tap).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Common/vio/DalVioTcp.h"
#include "PostgreSql/PgSQLProtocol.h"
#include "tests/PostgreSql/PgFakeVio.h"

namespace halvoy::test {

// Records what passes; the test reads the frames afterwards.
class TTapVio : public TDalVioTcp {
 public:
  TTapVio(String host, Integer port, std::string* sent, std::string* received)
      : TDalVioTcp(std::move(host), port, ivIPv4), sent_(sent), received_(received) {}
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override {
    const Integer n = TDalVioTcp::ReadNoWait(buffer, offset, count);
    if (n > 0) received_->append(reinterpret_cast<const char*>(buffer) + offset, n);
    return n;
  }
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override {
    const Integer n = TDalVioTcp::WriteNoWait(buffer, offset, count);
    if (n > 0) sent_->append(reinterpret_cast<const char*>(buffer) + offset, n);
    return n;
  }

 private:
  std::string* sent_;
  std::string* received_;
};

// One framed message as the tap saw it.
struct TFrame {
  char type;
  std::string body;
};

// Splits typed messages (after the start-up); a cut-off tail is left out.
inline std::vector<TFrame> Frames(const std::string& bytes) {
  std::vector<TFrame> frames;
  std::size_t at = 0;
  while (at + 5 <= bytes.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at + 1);
    const std::size_t length = (std::size_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    if (length < 4 || at + 1 + length > bytes.size()) break;
    frames.push_back({bytes[at], bytes.substr(at + 5, length - 4)});
    at += 1 + length;
  }
  return frames;
}

inline std::string Types(const std::vector<TFrame>& frames) {
  std::string types;
  for (const TFrame& f : frames) types += f.type;
  return types;
}

class TTestProtocol : public TPgSQLProtocol30 {
 public:
  // Scripted transports, taken one per connection attempt; each may answer what the client
  // wrote through its hook.
  std::deque<TPgFakeVio*> fakes;
  // Without fakes: the real server, recorded here when tap is set.
  bool tap = false;
  std::string sent;
  std::string received;
  // Every start-up packet the scripted transports received.
  int sessions = 0;
  // Whether each SASL exchange bound the TLS channel.
  std::vector<bool> channel_bindings;

  TPgFakeVio* AddFake() {
    auto* vio = Create<TPgFakeVio>();
    owned_.emplace_back(vio);
    fakes.push_back(vio);
    return vio;
  }
  void ClearTap() {
    sent.clear();
    received.clear();
  }

 protected:
  void AuthenticateSASL(const String& user, const String& password, bool channelBinding) override {
    channel_bindings.push_back(channelBinding);
    TPgSQLProtocol30::AuthenticateSASL(user, password, channelBinding);
  }
  TOwned<TDalVio> CreateVio() override {
    ++sessions;
    if (!fakes.empty()) {
      TPgFakeVio* vio = fakes.front();
      fakes.pop_front();
      // The net frees its transport: hand over the one this protocol made.
      for (auto& owned : owned_) {
        if (owned.get() == vio) return TOwned<TDalVio>(owned.release());
      }
    }
    if (!tap) return TPgSQLProtocol30::CreateVio();
    auto vio = MakeOwned<TTapVio>(server_, port_, &sent, &received);
    vio->Connect();
    return vio;
  }

 private:
  std::vector<TOwned<TPgFakeVio>> owned_;
};

}  // namespace halvoy::test
