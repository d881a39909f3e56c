// A 3.0 protocol whose transports a test chooses: scripted fakes in the order given, or the
// real server through a transport that records the bytes both ways (a wire tap).
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Common/vio/DalVioTcp.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "tests/PostgreSql/PgScript.h"

namespace halvoy::test {

// Records what passes; the test reads the frames afterwards. With a version, the transport
// answers the version query itself and reports that version's number at start-up, so the real
// server passes for a server of that version.
class TTapVio : public TDalVioTcp {
 public:
  TTapVio(String host, Integer port, std::string* sent, std::string* received, std::string version = {},
          int* roundTrips = nullptr, int* waits = nullptr, bool* resetOnWrite = nullptr)
      : TDalVioTcp(std::move(host), port, ivIPv4),
        sent_(sent),
        received_(received),
        version_(std::move(version)),
        round_trips_(roundTrips),
        waits_(waits),
        reset_on_write_(resetOnWrite) {}
  bool WaitForData(Integer timeoutMs) override {
    return !answer_.empty() || TDalVioTcp::WaitForData(timeoutMs);
  }
  Integer GetAvailable() override {
    return !answer_.empty() ? static_cast<Integer>(answer_.size()) : TDalVioTcp::GetAvailable();
  }
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override {
    Integer n = 0;
    if (!version_.empty() && !start_rewritten_ && answer_.empty()) {
      n = TDalVioTcp::ReadNoWait(buffer, offset, count);
      if (n <= 0) return n;
      answer_.assign(reinterpret_cast<const char*>(buffer) + offset, static_cast<std::size_t>(n));
      ReportVersion(answer_);
    }
    if (!answer_.empty()) {
      n = static_cast<Integer>(std::min<std::size_t>(static_cast<std::size_t>(count), answer_.size()));
      std::memcpy(buffer + offset, answer_.data(), static_cast<std::size_t>(n));
      answer_.erase(0, static_cast<std::size_t>(n));
    } else {
      n = TDalVioTcp::ReadNoWait(buffer, offset, count);
    }
    if (n > 0) {
      received_->append(reinterpret_cast<const char*>(buffer) + offset, n);
      // A read after a write waited for the server's answer.
      if (writing_ && waits_ != nullptr) ++*waits_;
      writing_ = false;
    }
    return n;
  }
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override {
    if (reset_on_write_ != nullptr && *reset_on_write_) {
      *reset_on_write_ = false;
      SetLastError(dirWrite, "Connection reset by peer", ECONNRESET);
      return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(buffer) + offset, static_cast<std::size_t>(count));
    if (!version_.empty() && bytes == Msg('Q', Cstr("SELECT VERSION()"))) {
      answer_ = VersionReply(version_);
      sent_->append(bytes);
      return count;
    }
    const Integer n = TDalVioTcp::WriteNoWait(buffer, offset, count);
    if (n > 0) {
      sent_->append(reinterpret_cast<const char*>(buffer) + offset, n);
      // A write after an answer was read starts a new exchange with the server.
      if (!writing_ && round_trips_ != nullptr) ++*round_trips_;
      writing_ = true;
    }
    return n;
  }

 private:
  // The server_version of a start-up reply read whole becomes the second word of the version.
  void ReportVersion(std::string& reply) {
    const std::string name("server_version", sizeof "server_version");
    const std::size_t at = reply.find(name);
    if (at == std::string::npos || at < 5 || reply[at - 5] != 'S') return;
    const std::size_t from = at + name.size();
    const std::size_t end = reply.find('\0', from);
    if (end == std::string::npos) return;
    const std::size_t first = version_.find(' ') + 1;
    const std::string number = version_.substr(first, version_.find(' ', first) - first);
    reply.replace(from, end - from, number);
    const std::uint32_t length = static_cast<std::uint32_t>(4 + name.size() + number.size() + 1);
    reply.replace(at - 4, 4, Be32(length));
    start_rewritten_ = true;
  }

  std::string* sent_;
  std::string* received_;
  std::string version_;
  bool start_rewritten_ = false;
  int* round_trips_;
  int* waits_;
  bool* reset_on_write_;
  // Read and written by a listening thread and the statement's thread alike.
  std::atomic<bool> writing_{false};
  // The scripted answer still to read.
  std::string answer_;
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
  // With the real server: the version text it passes for (an older server's), when not empty.
  std::string reported_version;
  std::string sent;
  std::string received;
  // Exchanges with the real server: writes that follow a read, counted while tapping.
  int round_trips = 0;
  // Answers waited for: reads that follow a write, counted while tapping.
  int waits = 0;
  // The tapped transport's next write fails as on a connection the server's side reset, sending
  // nothing.
  bool reset_on_write = false;
  // Every start-up packet the scripted transports received.
  int sessions = 0;
  // Whether each SASL exchange bound the TLS channel.
  std::vector<bool> channel_bindings;
  // The transports test protocols of this process have opened, a session connected again included.
  static int Connects() noexcept { return connects_; }

  TPgFakeVio* AddFake() {
    auto* vio = Create<TPgFakeVio>();
    owned_.emplace_back(vio);
    fakes.push_back(vio);
    return vio;
  }
  void ClearTap() {
    sent.clear();
    received.clear();
    round_trips = 0;
    waits = 0;
  }

 protected:
  void AuthenticateSASL(const String& user, const String& password, bool channelBinding) override {
    channel_bindings.push_back(channelBinding);
    TPgSQLProtocol30::AuthenticateSASL(user, password, channelBinding);
  }
  TOwned<TDalVio> CreateVio() override {
    ++sessions;
    ++connects_;
    if (!fakes.empty()) {
      TPgFakeVio* vio = fakes.front();
      fakes.pop_front();
      // The net frees its transport: hand over the one this protocol made.
      for (auto& owned : owned_) {
        if (owned.get() == vio) return TOwned<TDalVio>(owned.release());
      }
    }
    if (!tap && reported_version.empty()) return TPgSQLProtocol30::CreateVio();
    auto vio = MakeOwned<TTapVio>(server_, port_, &sent, &received, reported_version, &round_trips, &waits,
                                  &reset_on_write);
    vio->Connect();
    return vio;
  }

 private:
  std::vector<TOwned<TPgFakeVio>> owned_;
  // Spare sessions of several threads may connect at once.
  static inline std::atomic<int> connects_{0};
};

}  // namespace halvoy::test
