// Bytes a proxy or a web server sends reach the handshake replies' readers and the web handler's
// line and exact reads; none may read outside its buffers, loop or crash, whatever the bytes and
// however the raw reads split them. The first input byte picks the reader (low three bits) and the
// most a raw read hands out (the rest, plus one); the other bytes are the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Common/vio/DalVio.h"
#include "Common/vio/DalVioOptions.h"
#include "Common/vio/DalVioTcp.h"
#include "Common/vio/DalWebHandler.h"
#include "tests/support/LibraryScope.h"

namespace halvoy {
namespace {

// The stream, handed out in pieces of at most `piece` bytes; none left reads as the end.
struct TStream {
  const std::uint8_t* data;
  std::size_t size;
  Integer piece;

  Integer Take(Byte* buffer, Integer offset, Integer count) {
    const std::size_t n = std::min(
        {size, static_cast<std::size_t>(std::max<Integer>(count, 0)), static_cast<std::size_t>(piece)});
    if (n > 0) std::memcpy(buffer + offset, data, n);
    data += n;
    size -= n;
    return static_cast<Integer>(n);
  }
};

class TFuzzedTcp : public TDalVioTcp {
  HALVOY_CLASS(TFuzzedTcp, TDalVioTcp)
 public:
  TFuzzedTcp() = default;
  TFuzzedTcp(const TProxyOptions* options, TStream* stream)
      : TDalVioTcp(options, "fuzz", "127.0.0.1", 5432, ivIPv4), stream_(stream) {}
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override {
    return stream_->Take(buffer, offset, count);
  }
  Integer WriteNoWait(const Byte*, Integer, Integer count) override { return count; }
  Integer Write(const Byte*, Integer, Integer count) override { return count; }

 private:
  TStream* stream_ = nullptr;
};

HALVOY_CLASS_IMPL(TFuzzedTcp, TDalVioTcp)

class TFuzzedHandler : public TDalWebHandler {
  HALVOY_CLASS(TFuzzedHandler, TDalWebHandler)
 public:
  explicit TFuzzedHandler(TStream* stream = nullptr) : stream_(stream) {}
  Integer WriteNoWait(const Byte*, Integer, Integer count) override { return count; }
  bool GetConnected() override { return true; }
  void HandleReadEnd() override { throw SocketException("closed"); }
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override {
    return stream_->Take(buffer, offset, count);
  }

 private:
  TStream* stream_;
};

HALVOY_CLASS_IMPL(TFuzzedHandler, TDalWebHandler)

void Handshake(int which, TStream& stream) {
  TOwned<TProxyOptions> options(Create<TProxyOptions>());
  options->SetHostname("127.0.0.1");
  options->SetSocksVersion(which == 0 ? svNoSocks : which == 3 ? svSocks4 : svSocks5);
  if (which == 2) {
    options->SetUsername("user");
    options->SetPassword("password");
  }
  TOwned<TFuzzedTcp> vio(Create<TFuzzedTcp>(options.get(), &stream));
  try {
    switch (which) {
      case 0: vio->NegotiateHttpProxy(); break;
      case 3: vio->NegotiateSocks4(); break;
      default: vio->NegotiateSocks5(); break;
    }
  } catch (const Exception&) {
  }
}

// Lines until the stream ends; a line starting with '#' asks for an exact read of 97 bytes for
// each of its characters (past 2048 they bypass the buffer), one with '!' for a fill.
void WebReads(TStream& stream) {
  TFuzzedHandler* handler = Create<TFuzzedHandler>(&stream);
  static Byte sink[1 << 16];
  try {
    for (;;) {
      const String line = handler->ReadLine();
      if (!line.empty() && line[0] == '#') {
        const auto count = static_cast<Integer>(std::min<std::size_t>(line.size() * 97, sizeof sink));
        handler->Read(line.size() % 2 == 0 ? sink : nullptr, 0, count);
      } else if (!line.empty() && line[0] == '!') {
        handler->FillReadBuffer(static_cast<Integer>(line.size()) - 2, -1);
      }
    }
  } catch (const Exception&) {
  }
  ReleaseShared(handler);
}

}  // namespace
}  // namespace halvoy

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Started for the whole run; stopped when the process exits.
  static const halvoy::test::TLibraryScope<halvoy::test::TLibrary::Common> libraries;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  halvoy::TStream stream{data + 1, size - 1, static_cast<halvoy::Integer>(data[0] >> 3) + 1};
  const int which = data[0] & 7;
  if (which < 4)
    halvoy::Handshake(which, stream);
  else
    halvoy::WebReads(stream);
  return 0;
}
