// 1 GiB received over TLS on loopback: the TLS transport against a plain OpenSSL client on its
// socket (SSL_set_fd), both from the same OpenSSL server thread with the same cipher suite.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "Common/vio/DalVioTcpSSL.h"
#include "bench/BenchCommon.h"

namespace halvoy {
namespace {

// The server and both receivers count to this same total, since nothing in the stream marks its
// end. With a divisor of 1 it is 1,073,741,824 bytes, or 16,384 chunks of 64 KiB.
constexpr std::size_t kStreamBytes = (std::size_t{1} << 30) / bench::kSmokeDivisor;
constexpr int kChunk = 64 * 1024;
constexpr const char* kSuite = "TLS_AES_128_GCM_SHA256";

// A server context with a fresh self-signed P-256 certificate, TLS 1.3 with one suite only.
struct TServerContext {
  // Owned by this struct and freed in the destructor; every connection's SSL object is made from
  // it.
  SSL_CTX* context = nullptr;
  TServerContext() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    // The version field counts from zero, so 2 means an X.509 v3 certificate.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    // Valid from now for 86,400 seconds, one day, which is enough as each run makes its own
    // certificate.
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    // This pointer belongs to the certificate: the entry is added in place and the name must not
    // be freed here.
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    // Signing comes last because the signature covers the fields set above; a later change would
    // invalidate it. The issuer equals the subject and the key is its own, which makes it
    // self-signed.
    X509_sign(certificate, key, EVP_sha256());
    context = SSL_CTX_new(TLS_server_method());
    // The suite list below governs TLS 1.3 only, so without this minimum an older protocol could
    // be agreed with another cipher.
    SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
    SSL_CTX_set_ciphersuites(context, kSuite);
    SSL_CTX_use_certificate(context, certificate);
    SSL_CTX_use_PrivateKey(context, key);
    // The context holds its own references to the certificate and key, so these calls drop only
    // the constructor's.
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
  ~TServerContext() { SSL_CTX_free(context); }
};

// Listens on loopback; each Serve accepts one connection and sends it kStreamBytes over TLS.
struct TServer {
  TServerContext tls;
  int listener = -1;
  int port = 0;
  // The port is left at zero for the system to choose, and getsockname reads the choice back. The
  // socket listens before the constructor ends, so a client may connect before Serve reaches
  // accept and simply waits in the backlog.
  TServer() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 4);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~TServer() { ::close(listener); }
  void Serve() {
    const int fd = ::accept(listener, nullptr, nullptr);
    SSL* ssl = SSL_new(tls.context);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::vector<char> block(kChunk, 'x');
      // The last write is cut to what remains, so exactly kStreamBytes go out. A failed write ends
      // the loop early, and the receiver's short count then reveals it.
      for (std::size_t sent = 0; sent < kStreamBytes;) {
        const int n = SSL_write(ssl, block.data(),
                                static_cast<int>(std::min<std::size_t>(kChunk, kStreamBytes - sent)));
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
    }
    // SSL_set_fd does not hand the descriptor over, so it is closed separately after the SSL
    // object is freed.
    SSL_free(ssl);
    ::close(fd);
  }
};

// Returns the bytes received: 0 when the handshake fails, less than kStreamBytes when the stream
// breaks off.
std::size_t ReceivePlain(const TServer& server, SSL_CTX* client) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(server.port));
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  SSL* ssl = SSL_new(client);
  SSL_set_fd(ssl, fd);
  std::size_t got = 0;
  if (SSL_connect(ssl) == 1) {
    std::vector<char> buffer(kChunk);
    while (got < kStreamBytes) {
      // One call returns at most one TLS record, 16 KiB of data, so a 64 KiB block from the server
      // takes at least four reads.
      const int n = SSL_read(ssl, buffer.data(), kChunk);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  }
  SSL_free(ssl);
  ::close(fd);
  return got;
}

std::size_t ReceiveTransport(const TServer& server) {
  auto vio = MakeOwned<TDalVioTcpSSL>("127.0.0.1", server.port, ivIPv4, "", "", "", "", "");
  vio->Connect();
  vio->SetSecure(true);
  std::vector<Byte> buffer(kChunk);
  std::size_t got = 0;
  // Same chunk size and stopping rule as ReceivePlain, so the two timings differ by the client's
  // work and not by the loop.
  while (got < kStreamBytes) {
    const Integer n = vio->Read(buffer.data(), 0, kChunk);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

void BM_TlsReceive(benchmark::State& state) {
  TServer server;
  SSL_CTX* client = SSL_CTX_new(TLS_client_method());
  bench::TimePair(
      state, "openssl_ms",
      [&] {
        // Each run has its own server thread and connection, so the handshake is part of both
        // timings. Joining before returning keeps two Serve calls from competing for the same
        // listener.
        std::thread peer([&] { server.Serve(); });
        const std::size_t got = ReceivePlain(server, client);
        peer.join();
        return got;
      },
      "transport_ms",
      [&] {
        std::thread peer([&] { server.Serve(); });
        const std::size_t got = ReceiveTransport(server);
        peer.join();
        return got;
      },
      [](std::size_t a, std::size_t b) { return a == kStreamBytes && b == kStreamBytes; },
      "a stream ended short");
  SSL_CTX_free(client);
  // One iteration receives the stream twice, once for each side, hence the factor 2.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kStreamBytes));
  state.SetLabel(kSuite);
}
// Real time is used because the server encrypts on another thread, whose work the main thread's
// CPU time would leave out.
BENCHMARK(BM_TlsReceive)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace halvoy

int main(int argc, char** argv) { return halvoy::bench::RunBenchmarks(argc, argv); }
