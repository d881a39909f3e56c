// Loopback streaming through the TCP transport against plain blocking send/recv with the same
// buffer size, and the digests against OpenSSL on 1 MiB buffers.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "Common/crypto/DalHash.h"
#include "Common/vio/DalVioTcp.h"
#include "bench/BenchCommon.h"

namespace halvoy {
namespace {

// Must stay a multiple of kChunk: BM_StreamWrite sends whole chunks only, here 16,384 of them,
// while Drain counts down to exactly this total.
constexpr std::size_t kStreamBytes = std::size_t{1} << 30;
constexpr int kChunk = 64 * 1024;

// A connected loopback pair: the transport (or a plain socket) and the accepted peer.
struct TLoopback {
  int listener = -1;
  int peer = -1;
  // Stays -1 when the transport is used, which tells the destructor there is no plain socket to
  // close.
  int plain = -1;
  TOwned<TDalVioTcp> vio;

  // Connecting and accepting on one thread works because the kernel completes the connection from
  // the listen backlog, before accept is called.
  explicit TLoopback(bool transport) {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    if (transport) {
      vio.reset(Create<TDalVioTcp>(nullptr, "", "127.0.0.1", ntohs(a.sin_port), ivIPv4));
      vio->SetConnectionTimeout(15);
      vio->Connect();
    } else {
      plain = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ::connect(plain, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    peer = ::accept(listener, nullptr, nullptr);
  }
  ~TLoopback() {
    vio.reset();
    if (plain != -1) ::close(plain);
    ::close(peer);
    ::close(listener);
  }
};

// Ends after total bytes instead of waiting for the connection to close, so the same link can
// serve the next iteration. An error or a closed connection ends it early.
void Drain(int fd, std::size_t total) {
  std::vector<char> buf(kChunk);
  while (total > 0) {
    const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) return;
    total -= static_cast<std::size_t>(n);
  }
}

void Feed(int fd, std::size_t total) {
  std::vector<char> buf(kChunk, 'x');
  while (total > 0) {
    // The last send is trimmed to the remainder. MSG_NOSIGNAL makes a broken connection an error
    // return here instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(fd, buf.data(), std::min<std::size_t>(buf.size(), total), MSG_NOSIGNAL);
    if (n <= 0) return;
    total -= static_cast<std::size_t>(n);
  }
}

void BM_StreamWrite(benchmark::State& state) {
  const bool transport = state.range(0) != 0;
  TLoopback link(transport);
  std::vector<Byte> buf(kChunk, 'x');
  for (auto _ : state) {
    // The peer must be read while the loop writes: the socket buffers hold far less than 1 GiB, so
    // a blocking send would otherwise never finish.
    std::thread sink(Drain, link.peer, kStreamBytes);
    for (std::size_t sent = 0; sent < kStreamBytes; sent += kChunk) {
      if (transport)
        link.vio->Write(buf.data(), 0, kChunk);
      else
        ::send(link.plain, buf.data(), kChunk, MSG_NOSIGNAL);
    }
    // The join puts full receipt inside the measured time and keeps two drains from reading the
    // same socket.
    sink.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStreamBytes));
  state.SetLabel(transport ? "TDalVioTcp::Write" : "send");
}
// Argument 0 runs the plain socket and 1 the transport.
BENCHMARK(BM_StreamWrite)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StreamRead(benchmark::State& state) {
  const bool transport = state.range(0) != 0;
  TLoopback link(transport);
  std::vector<Byte> buf(kChunk);
  for (auto _ : state) {
    std::thread source(Feed, link.peer, kStreamBytes);
    std::size_t got = 0;
    // A read may return less than a chunk, so the loop counts bytes and not calls. It ends exactly
    // when Feed has sent its total, leaving nothing behind for the next iteration.
    while (got < kStreamBytes) {
      const long n =
          transport ? link.vio->Read(buf.data(), 0, kChunk) : ::recv(link.plain, buf.data(), kChunk, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    source.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStreamBytes));
  state.SetLabel(transport ? "TDalVioTcp::Read" : "recv");
}
BENCHMARK(BM_StreamRead)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr int kHashBytes = 1 << 20;

template <class T>
void BM_Digest(benchmark::State& state) {
  const TBytes data(kHashBytes, 0x5A);
  // One hash object serves all iterations, so its creation is not timed and each pass starts from
  // the state the last one left.
  TOwned<T> hash(Create<T>());
  for (auto _ : state) benchmark::DoNotOptimize(hash->ComputeHashRange(data.data(), 0, kHashBytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kHashBytes);
}
BENCHMARK_TEMPLATE(BM_Digest, THash_MD5);
BENCHMARK_TEMPLATE(BM_Digest, THash_SHA1);
BENCHMARK_TEMPLATE(BM_Digest, THash_SHA2_256);

void BM_OpenSslDigest(benchmark::State& state, const char* name) {
  const TBytes data(kHashBytes, 0x5A);
  // Fetched once ahead of the loop so that the algorithm lookup is not timed; the reference is
  // released after it.
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  // Large enough for any OpenSSL digest; the three used here fill 16, 20 and 32 bytes.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_free(md);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kHashBytes);
}
// The first name labels the benchmark and the string is what EVP_MD_fetch receives.
BENCHMARK_CAPTURE(BM_OpenSslDigest, MD5, "MD5");
BENCHMARK_CAPTURE(BM_OpenSslDigest, SHA1, "SHA1");
BENCHMARK_CAPTURE(BM_OpenSslDigest, SHA256, "SHA2-256");

}  // namespace
}  // namespace halvoy

int main(int argc, char** argv) { return halvoy::bench::RunBenchmarks(argc, argv); }
