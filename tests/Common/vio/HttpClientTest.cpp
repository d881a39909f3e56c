// The HTTP client: checks before sending, the request head and bodies against a loopback server,
// redirects, retries, error replies, pooled connections, proxy tunnels and HTTPS; the response
// reader over replies fed from memory, malformed ones included.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "Common/base/CLRClasses.h"
#include "Common/vio/DalHttpClient.h"
#include "Common/vio/DalSecureConnection.h"
#include "Common/vio/DalVioOptions.h"
#include "platform/rtl/Streams.h"
#include "tests/Common/vio/HttpTestServer.h"
#include "tests/Common/vio/SServer.h"
#include "tests/support/MemoryHttpConnection.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::Reply;
using test::THttpReply;
using test::THttpSeen;
using test::THttpTestServer;
using test::TMemoryHttpConnection;

// Records the pauses before retries instead of sleeping.
class TQuickRequest : public TDalHttpWebRequest {
 public:
  using TDalHttpWebRequest::TDalHttpWebRequest;
  std::vector<Cardinal> pauses;

 protected:
  void RetryPause(Cardinal milliseconds) override { pauses.push_back(milliseconds); }
};

std::string Body(TDalHttpWebResponse& response) { return response.ReadAsString(); }

// ---- Checks and tables ------------------------------------------------------------------------

TEST(HttpClient, ChecksBeforeSending) {
  struct Case {
    std::function<void(TDalHttpWebRequest&)> set;
    const char* message;
  };
  TMemoryStream stream;
  const Case cases[] = {
      {[](auto& r) { r.SetContentLength(0); }, "Cannot send a content-body with the GET verb-type"},
      {[](auto& r) {
         r.SetMethod(rmHEAD);
         r.SetSendChunked(true);
       },
       "Cannot send a content-body with the HEAD verb-type"},
      {[](auto& r) { r.SetMethod(rmPOST); }, "ContentLength must be set for POST or PUT requests"},
      {[](auto& r) {
         r.SetMethod(rmPUT);
         r.SetSendChunked(true);
       },
       "RequestStream must be assigned when SendChunked is set"},
      {[&](auto& r) {
         r.SetMethod(rmPOST);
         r.SetContentLength(4);
         r.SetRequestStream(&stream);
       },
       "RequestStream should not be assigned when SendChunked is set"},
      {[](auto& r) {
         r.SetMethod(rmPOST);
         r.SetContentLength(4);
         r.WriteBuffer(reinterpret_cast<const Byte*>("abc"), 0, 3);
       },
       "You must write ContentLength bytes to the request buffer before calling GetResponse"},
      {[](auto& r) {
         r.SetMethod(rmPOST);
         r.SetContentLength(0);
         r.SetTransferEncoding("chunked");
       },
       "SendChunked must be set when TransferEncoding is set"},
  };
  for (const Case& c : cases) {
    TDalHttpWebRequest request("http://127.0.0.1:1/");
    c.set(request);
    EXPECT_EQ(RaisedMessage<HttpException>([&] { request.GetResponse(); }), c.message);
  }
  TDalHttpWebRequest request(" http://h/ ");
  EXPECT_EQ(request.RequestUri(), "http://h/");
  request.SetTransferEncoding("binary");
  request.SetSendChunked(true);
  EXPECT_EQ(request.TransferEncoding(), "chunked");
  EXPECT_EQ(RaisedMessage<ArgumentException>([&] { request.SetTransferEncoding("binary"); }),
            "TransferEncoding can not be 'binary' when SendChunked is set");
  EXPECT_EQ(
      RaisedMessage<HttpException>([&] { request.WriteBuffer(reinterpret_cast<const Byte*>("x"), 0, 1); }),
      "You can not write buffered data when SendChunked is set");
  EXPECT_EQ(RaisedMessage<Exception>([&] { request.Headers()->Add("content-type", "text/plain"); }),
            "The 'content-type' header must be modified using the appropriate property or method");
  request.Headers()->Add("X-Trace", "1");
  EXPECT_EQ(request.Headers()->Text(), "X-Trace: 1\r\n");
  request.Headers()->SetText("A=1\r\nB\r\n");
  EXPECT_EQ(request.Headers()->Text(), "A: 1\r\nB: \r\n");
}

TEST(HttpClient, StatusIndexAndDefaultPorts) {
  EXPECT_EQ(StatusCodeIndex(200), 34);
  EXPECT_EQ(StatusCodeIndex(202), 0);
  EXPECT_EQ(StatusCodeIndex(302), 11);
  EXPECT_EQ(StatusCodeIndex(506), 63);
  EXPECT_EQ(StatusCodeIndex(299), 64);
  EXPECT_EQ(DefaultPortOfScheme("HTTPS:"), 443);
  EXPECT_EQ(DefaultPortOfScheme("ldap:"), 389);
  EXPECT_EQ(DefaultPortOfScheme("whois++:"), 63);
  EXPECT_EQ(DefaultPortOfScheme("x:"), 80);
}

// ---- The response reader ----------------------------------------------------------------------

struct TRead {
  Integer status = -1;
  std::string body;
  std::string error;
  TOwned<TDalHttpWebResponse> response;
};

// Reads a reply from memory, handed out in pieces of `piece` bytes.
TRead ReadReply(const std::string& bytes, Integer piece, TScRequestMethod method = rmGET) {
  TRead result;
  auto* connection = new TMemoryHttpConnection(bytes, piece);
  result.response = MakeOwned<TDalHttpWebResponse>();
  try {
    result.response->Receive(connection, method);
    result.status = result.response->StatusCode();
    result.body = result.response->ReadAsString();
  } catch (const Exception& e) {
    result.error = e.Message();
  }
  connection->Release();
  return result;
}

TEST(HttpClient, ResponseReaderTakesGoodRepliesWhateverTheirPieces) {
  struct Case {
    std::string reply;
    Integer status;
    std::string body;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "hello"},
      // No reason phrase, and no blank before it.
      {"HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", 200, "ok"},
      {"HTTP/1.0 404 Not Found\r\n\r\nto the end", 404, "to the end"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n7\r\n, world\r\n0\r\n\r\n",
       200, "hello, world"},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\nx", 201, "x"},
      {"HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", 204, ""},
  };
  for (const Case& c : cases) {
    for (const Integer piece : {1, 3, 1 << 20}) {
      SCOPED_TRACE(c.reply + " / " + std::to_string(piece));
      const TRead read = ReadReply(c.reply, piece);
      EXPECT_EQ(read.error, "");
      EXPECT_EQ(read.status, c.status);
      EXPECT_EQ(read.body, c.body);
    }
  }
  const TRead head = ReadReply("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n", 1 << 20, rmHEAD);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.response->ContentLength(), 0);
}

TEST(HttpClient, ResponseReaderChunksTrailersCookiesAndRetryAfter) {
  auto* connection = new TMemoryHttpConnection(
      "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\nRetry-After: 7\r\nLocation: /there\r\n"
      "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nX-Checksum: 42\r\n\r\n");
  auto response = MakeOwned<TDalHttpWebResponse>();
  response->Receive(connection, rmGET);
  EXPECT_TRUE(response->IsChunked());
  EXPECT_EQ(response->Cookies(), (std::vector<String>{"a=1", "Path=/"}));
  EXPECT_EQ(response->RetryAfter(), 7);
  EXPECT_EQ(response->Location(), "/there");
  Byte buffer[16];
  EXPECT_EQ(response->Read(buffer, 0, 16), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "hello");
  EXPECT_EQ(response->Read(buffer, 0, 16), 0);
  EXPECT_EQ(response->ContentLength(), 5);
  EXPECT_EQ(response->Headers()->GetValue("X-Checksum"), "42");
  EXPECT_FALSE(response->WaitForData(0));
  response.reset();
  connection->Release();
}

TEST(HttpClient, ResponseReaderRefusesMalformedReplies) {
  std::string interims;
  for (int i = 0; i < 1002; ++i) interims += "HTTP/1.1 100 Continue\r\n\r\n";
  std::string flood = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 1001; ++i) flood += "X-" + std::to_string(i) + ": v\r\n";
  flood += "\r\n";
  struct Case {
    std::string reply;
    std::string error;
  };
  const Case cases[] = {
      {"", "closed"},  // the connection's own end
      {"SSH-2.0-x\r\n\r\n", "Unknown protocol"},
      {"HTTP/x.y 200 OK\r\n\r\n", "Unknown protocol"},
      {"HTTP/1.1\r\n\r\n", "Invalid HTTP status line"},
      {"HTTP/1.1 abc OK\r\n\r\n", "Invalid HTTP status line"},
      {"HTTP/1.1 2000 OK\r\n\r\n", "Invalid HTTP status line"},
      {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", "Invalid Content-Length: -5"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", "Invalid Content-Length: 12abc"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", "closed"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n0\r\n\r\n",
       "Invalid chunk size: -5"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFF\r\nx",
       "Invalid chunk size: FFFFFFFFFFFFFFFFF"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "Invalid chunk size: zz"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXX0\r\n\r\n",
       "Protocol error: message is invalid"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel",
       "Protocol error: message length is invalid"},
      {flood, "HTTP response is too large"},
      {interims, "HTTP response is too large"},
  };
  for (const Case& c : cases) {
    for (const Integer piece : {1, 1 << 20}) {
      SCOPED_TRACE(c.reply.substr(0, 80) + " / " + std::to_string(piece));
      EXPECT_EQ(ReadReply(c.reply, piece).error, c.error);
    }
  }
}

// ---- Against a loopback server ----------------------------------------------------------------

TEST(HttpClient, RequestHeadAndCountedBody) {
  THttpTestServer server([](const THttpSeen&) { return Reply(200, "OK", "done"); });
  const std::string port = std::to_string(server.Port());
  TDalHttpWebRequest get(server.Url("/dir/a b.html;p?x=1 2#frag"));
  get.SetUserAgent("halvoy");
  get.SetAccept("*/*");
  get.Headers()->Add("X-Trace", "7");
  get.Credentials()->UserName = "Aladdin";
  get.Credentials()->Password = "open sesame";
  auto response = get.GetResponse();
  EXPECT_EQ(response->StatusCode(), 200);
  EXPECT_EQ(response->StatusDescription(), "OK");
  EXPECT_EQ(Body(*response), "done");
  EXPECT_EQ(response->ResponseUri(), server.Url("/dir/a b.html;p?x=1 2#frag"));
  EXPECT_EQ(get.GetStatusCodeIndex(), 34);
  // A blank is percent-encoded and the fragment stays with the client.
  EXPECT_EQ(server.Requests().at(0).head,
            "GET /dir/a%20b.html;p?x=1%202 HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                "\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\nConnection: keep-alive\r\n"
                "Accept: */*\r\nX-Trace: 7\r\nUser-Agent: halvoy");
  EXPECT_EQ(RaisedMessage<HttpException>([&] { get.SetAccept("x"); }),
            "The operation is not allowed when the request is executed");
  get.Disconnect();
  get.SetAccept("x");

  TDalHttpWebRequest post(server.Url("/post"));
  post.SetMethod(rmPOST);
  post.SetKeepAlive(false);
  post.SetContentType("application/octet-stream");
  post.CachePolicy()->SetLevel(clNoCacheNoStore);
  const std::string data(40000, 'd');
  post.SetContentLength(static_cast<Int64>(data.size()));
  post.WriteBuffer(reinterpret_cast<const Byte*>(data.data()), 0, static_cast<Integer>(data.size()));
  std::vector<Int64> offsets;
  struct TOffsets {
    std::vector<Int64>* into;
    void Before(TObject*, Int64 offset, Int64 count, bool&) {
      EXPECT_EQ(count, 40000);
      into->push_back(offset);
    }
  } recorder{&offsets};
  post.SetBeforeSendData(MakeMethod<&TOffsets::Before>(&recorder));
  post.GetResponse().reset();
  EXPECT_EQ(offsets, (std::vector<Int64>{0, 16384, 32768}));
  const THttpSeen seen = server.Requests().at(1);
  EXPECT_EQ(seen.body, data);
  EXPECT_EQ(seen.head, "POST /post HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                           "\r\nCache-Control: no-store,no-cache\r\nPragma: no-cache\r\nConnection: close\r\n"
                           "Content-Type: application/octet-stream\r\nContent-Length: 40000");
}

TEST(HttpClient, ChunkedBodiesBothWays) {
  THttpTestServer server([](const THttpSeen& seen) {
    return THttpReply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string("3\r\nyou\r\n") +
                          "1\r\n:\r\n" + "A\r\n" + seen.body.substr(0, 10) + "\r\n0\r\n\r\n",
                      false};
  });
  TDalHttpWebRequest request(server.Url("/c"));
  request.SetMethod(rmPUT);
  request.SetSendChunked(true);
  request.SetSendBlockSize(4);
  TMemoryStream stream;
  stream.Write("0123456789", 10);
  stream.SetPosition(0);
  request.SetRequestStream(&stream);
  auto response = request.GetResponse();
  EXPECT_EQ(Body(*response), "you:0123456789");
  EXPECT_EQ(response->ContentLength(), 14);
  const THttpSeen seen = server.Requests().at(0);
  EXPECT_EQ(seen.body, "0123456789");
  EXPECT_NE(seen.head.find("Transfer-Encoding: chunked"), std::string::npos);
  EXPECT_EQ(seen.head.find("Content-Length"), std::string::npos);
}

TEST(HttpClient, RedirectsAreFollowedAndLoopsRefused) {
  THttpTestServer other([](const THttpSeen&) { return Reply(200, "OK", "elsewhere"); });
  const std::string elsewhere = other.Url("/far");
  THttpTestServer server([&](const THttpSeen& seen) {
    if (seen.target == "/start") return Reply(302, "Found", "", "Location: /next\r\nSet-Cookie: s=1\r\n");
    if (seen.target == "/next") return Reply(200, "OK", "arrived");
    if (seen.target == "/self") return Reply(302, "Found", "", "Location: " + seen.Header("X-Self") + "\r\n");
    if (seen.target == "/away") return Reply(301, "Moved", "", "Location: " + elsewhere + "\r\n");
    if (seen.target == "/none") return Reply(307, "Temporary Redirect");
    const int n = std::atoi(seen.target.c_str() + 6);  // /loop/N
    return Reply(302, "Found", "", "Location: /loop/" + std::to_string(n + 1) + "\r\n");
  });
  {
    TDalHttpWebRequest request(server.Url("/start"));
    auto response = request.GetResponse();
    EXPECT_EQ(Body(*response), "arrived");
    EXPECT_EQ(response->ResponseUri(), server.Url("/next"));
    EXPECT_EQ(request.Cookies(), std::vector<String>{"s=1"});
  }
  {
    TDalHttpWebRequest request(server.Url("/self"));
    request.Headers()->Add("X-Self", server.Url("/self"));
    try {
      request.GetResponse();
      ADD_FAILURE();
    } catch (const HttpException& e) {
      EXPECT_EQ(e.StatusCode(), 302);
      EXPECT_EQ(e.Message(), "Found");
    }
    EXPECT_EQ(request.StatusCode(), 302);
  }
  {
    TDalHttpWebRequest request(server.Url("/none"));
    EXPECT_EQ(RaisedMessage<HttpException>([&] { request.GetResponse(); }), "Temporary Redirect");
  }
  {
    const std::size_t before = server.Requests().size();
    TDalHttpWebRequest request(server.Url("/loop/0"));
    EXPECT_EQ(RaisedMessage<HttpException>([&] { request.GetResponse(); }), "Found");
    EXPECT_EQ(server.Requests().size() - before, 51u);  // the first and 50 redirections
  }
  {
    // Basic credentials stay with the origin they were given for.
    TDalHttpWebRequest request(server.Url("/away"));
    request.Credentials()->UserName = "user";
    request.Credentials()->Password = "secret";
    auto response = request.GetResponse();
    EXPECT_EQ(Body(*response), "elsewhere");
    EXPECT_NE(server.Requests().back().Header("Authorization"), "");
    EXPECT_EQ(other.Requests().at(0).Header("Authorization"), "");
  }
}

TEST(HttpClient, GatewayErrorsAreRetriedAfterPauses) {
  std::atomic<int> failures{0};
  THttpTestServer server([&](const THttpSeen& seen) {
    if (seen.target == "/busy")
      return Reply(503, "Busy", "", "Retry-After: " + seen.Header("X-After") + "\r\n");
    if (seen.target == "/flaky" && failures++ < 2) return Reply(502, "Bad Gateway");
    if (seen.target == "/down") return Reply(504, "Gateway Timeout");
    return Reply(200, "OK", "fine");
  });
  {
    TQuickRequest request(server.Url("/flaky"));
    auto response = request.GetResponse();
    EXPECT_EQ(Body(*response), "fine");
    EXPECT_EQ(request.pauses, (std::vector<Cardinal>{1000, 2000}));
  }
  {
    TQuickRequest request(server.Url("/down"));
    try {
      request.GetResponse();
      ADD_FAILURE();
    } catch (const HttpException& e) {
      EXPECT_EQ(e.StatusCode(), 504);
    }
    EXPECT_EQ(request.pauses.size(), 10u);
    EXPECT_EQ(request.pauses.back(), 10000u);
  }
  {
    TQuickRequest request(server.Url("/busy"));
    request.Headers()->Add("X-After", "5");
    request.SetMaximumAutomaticReconnections(2);
    EXPECT_EQ(RaisedMessage<HttpException>([&] { request.GetResponse(); }), "Busy");
    EXPECT_EQ(request.pauses, (std::vector<Cardinal>{5000, 5000}));
  }
  {
    TQuickRequest request(server.Url("/busy"));
    request.Headers()->Add("X-After", "20");
    EXPECT_EQ(RaisedMessage<HttpException>([&] { request.GetResponse(); }), "Busy");
    EXPECT_TRUE(request.pauses.empty());
  }
}

TEST(HttpClient, ErrorRepliesCarryStatusBodyAndDescription) {
  THttpTestServer server([](const THttpSeen& seen) {
    if (seen.target == "/auth") return Reply(401, "Unauthorized", "who?");
    return Reply(404, "Not Found", "no such page");
  });
  TDalHttpWebRequest request(server.Url("/missing"));
  try {
    request.GetResponse();
    ADD_FAILURE();
  } catch (const HttpException& e) {
    EXPECT_EQ(e.StatusCode(), 404);
    EXPECT_EQ(e.ServerMessage(), "no such page");
    EXPECT_EQ(e.Message(), "Not Found");
  }
  EXPECT_EQ(request.StatusCode(), 404);
  EXPECT_EQ(request.StatusDescription(), "Not Found");
  // With a handler for 401 the reply comes back for the caller to look at.
  TDalHttpWebRequest auth(server.Url("/auth"));
  struct TAsked {
    int count = 0;
    void Asked(TObject*) { ++count; }
  } asked;
  auth.SetOnAuthenticationNeeded(MakeMethod<&TAsked::Asked>(&asked));
  auto response = auth.GetResponse();
  EXPECT_EQ(response->StatusCode(), 401);
  EXPECT_EQ(Body(*response), "who?");
  EXPECT_EQ(asked.count, 1);
}

TEST(HttpClient, PooledConnectionsGoBackToTheirPoolAndStaleOnesAreReplaced) {
  std::atomic<bool> hangUp{false};
  THttpTestServer server([&](const THttpSeen&) {
    THttpReply reply = Reply(200, "OK", "pooled");
    reply.close = hangUp.exchange(false);
    return reply;
  });
  auto get = [&] {
    TQuickRequest request(server.Url("/p"));
    request.SetConnectionGroupName("http test");
    auto response = request.GetResponse();
    EXPECT_EQ(Body(*response), "pooled");
    return request.pauses.size();
  };
  EXPECT_EQ(get(), 0u);
  EXPECT_EQ(get(), 0u);
  EXPECT_EQ(server.Connections(), 1);
  // The server ends the kept connection after this reply; the next request finds it gone and
  // goes again on a new one.
  hangUp = true;
  EXPECT_EQ(get(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(get(), 1u);
  EXPECT_EQ(server.Connections(), 2);
  // Unpooled requests open one connection each.
  TDalHttpWebRequest single(server.Url("/p"));
  single.GetResponse().reset();
  EXPECT_EQ(server.Connections(), 3);
}

TEST(HttpClient, ProxyTunnelCarriesTheProxyHeadersOnlyToTheProxy) {
  THttpTestServer server([](const THttpSeen&) { return Reply(200, "OK", "through"); });
  test::TConnectProxy proxy;
  const std::string port = std::to_string(server.Port());
  TDalHttpWebRequest request(server.Url("/via"));
  request.Proxy()->Address = "127.0.0.1";
  request.Proxy()->Port = proxy.Port();
  request.Proxy()->Credentials()->UserName = "Aladdin";
  request.Proxy()->Credentials()->Password = "open sesame";
  auto response = request.GetResponse();
  EXPECT_EQ(Body(*response), "through");
  ASSERT_EQ(proxy.Heads().size(), 1u);
  EXPECT_EQ(proxy.Heads()[0], "CONNECT 127.0.0.1:" + port + " HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                  "\r\nProxy-Connection: keep-alive\r\nPort: " + port +
                                  "\r\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  const THttpSeen seen = server.Requests().at(0);
  EXPECT_EQ(seen.head, "GET /via HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nConnection: keep-alive");

  test::TConnectProxy refusing(
      "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 6\r\n\r\ndenied");
  TDalHttpWebRequest refused(server.Url("/via"));
  refused.Proxy()->Address = "127.0.0.1";
  refused.Proxy()->Port = refusing.Port();
  try {
    refused.GetResponse();
    ADD_FAILURE();
  } catch (const HttpException& e) {
    EXPECT_EQ(e.StatusCode(), 407);
    EXPECT_EQ(e.ServerMessage(), "denied");
  }
}

// A 305 names the proxy by URL: the request goes again through a tunnel of that proxy.
TEST(HttpClient, UseProxyReplyTakesTheProxysHostAndPort) {
  test::TConnectProxy proxy;
  const std::string via = "http://127.0.0.1:" + std::to_string(proxy.Port()) + "/";
  std::atomic<int> asked{0};
  THttpTestServer server([&](const THttpSeen& seen) {
    if (seen.target == "/bad") return Reply(305, "Use Proxy", "", "Location: http://127.0.0.1:port/\r\n");
    return asked++ == 0 ? Reply(305, "Use Proxy", "", "Location: " + via + "\r\n")
                        : Reply(200, "OK", "proxied");
  });
  TDalHttpWebRequest request(server.Url("/p"));
  auto response = request.GetResponse();
  EXPECT_EQ(Body(*response), "proxied");
  ASSERT_EQ(proxy.Heads().size(), 1u);
  EXPECT_EQ(proxy.Heads()[0].rfind("CONNECT 127.0.0.1:" + std::to_string(server.Port()) + " ", 0), 0u);
  EXPECT_EQ(request.Proxy()->Address, "127.0.0.1");
  EXPECT_EQ(request.Proxy()->Port, proxy.Port());
  // A proxy URL whose port is not a number is refused as the reply it came with.
  TDalHttpWebRequest bad(server.Url("/bad"));
  EXPECT_EQ(RaisedMessage<HttpException>([&] { bad.GetResponse(); }), "Use Proxy");
}

TEST(HttpClient, BodyToTheEndOfTheDataFailsOnATimeOut) {
  // No length and the connection stays open: the body's end never comes.
  THttpTestServer server([](const THttpSeen&) {
    return THttpReply{"HTTP/1.1 200 OK\r\n\r\npartial", false};
  });
  TDalHttpWebRequest request(server.Url("/open"));
  request.SetReadWriteTimeout(1);
  auto response = request.GetResponse();
  EXPECT_EQ(response->ContentLength(), -1);
  EXPECT_FALSE(RaisedMessage<SocketException>([&] { response->ReadAsString(); }).empty());
}

// The test bed's HTTP proxy (tinyproxy), open and with Basic authentication, carries the
// request to the loopback server; a wrong password is refused (tinyproxy answers 401).
TEST(HttpClient, ThroughTheTestBedsHttpProxy) {
  HALVOY_REQUIRE_PROXIES();
  const test::ProxyBed& bed = *test::TestProxyBed();
  THttpTestServer server([](const THttpSeen&) { return Reply(200, "OK", "via tinyproxy"); });
  struct Case {
    int port;
    std::string user, password;
    Integer status;
  };
  const Case cases[] = {{bed.http, "", "", 200},
                        {bed.httpAuth, bed.httpUser, bed.httpPassword, 200},
                        {bed.httpAuth, bed.httpUser, "wrong", 401}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    TDalHttpWebRequest request(server.Url("/bed"));
    request.Proxy()->Address = "127.0.0.1";
    request.Proxy()->Port = c.port;
    request.Proxy()->Credentials()->UserName = c.user;
    request.Proxy()->Credentials()->Password = c.password;
    try {
      auto response = request.GetResponse();
      EXPECT_EQ(response->StatusCode(), c.status);
      EXPECT_EQ(Body(*response), "via tinyproxy");
    } catch (const HttpException& e) {
      EXPECT_EQ(e.StatusCode(), c.status) << e.Message();
    }
  }
}

// A URL's port that cannot be used fails the request; it never falls back to the scheme's port.
TEST(HttpClient, UnusablePortInTheUrlIsRefused) {
  for (const char* port : {"99999", "0", "http", "-1"}) {
    TDalHttpWebRequest request(std::string("http://127.0.0.1:") + port + "/x");
    EXPECT_EQ(RaisedMessage<HttpException>([&] { request.GetResponse(); }),
              std::string("Invalid port in the URL: ") + port);
  }
}

TEST(HttpClient, CancelledTokenStopsTheRequest) {
  THttpTestServer server([](const THttpSeen&) { return Reply(200, "OK"); });
  CancellationToken token;
  token.Cancel();
  TDalHttpWebRequest request(server.Url("/"));
  EXPECT_EQ(RaisedMessage<OperationCanceledException>([&] { request.GetResponse(&token); }),
            "Operation canceled");
  // The failed request holds nothing: it can go again.
  auto response = request.GetResponse();
  EXPECT_EQ(response->StatusCode(), 200);
}

TEST(HttpClient, LineBreaksNeverReachTheHead) {
  TDalHttpWebRequest request("http://127.0.0.1:1/");
  request.SetUserAgent("x\r\nInjected: 1");
  THttpTestServer server([](const THttpSeen&) { return Reply(200, "OK"); });
  request.SetRequestUri(server.Url("/"));
  EXPECT_EQ(RaisedMessage<HttpException>([&] { request.GetResponse(); }),
            "A header or the request target holds a line break: x\r\nInjected: 1");
  EXPECT_TRUE(server.Requests().empty());
}

// A python script that serves on a free loopback port (it prints the port first), in a folder
// of its own with the files given; stopped at the end.
class TPythonServer {
 public:
  TPythonServer(const std::string& script, const std::vector<std::pair<std::string, std::string>>& files,
                const std::string& arguments = "") {
    char pattern[] = "/tmp/halvoy-pyhttp-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    std::ofstream(dir_ + "/server.py") << script;
    for (const auto& [name, text] : files) std::ofstream(dir_ + "/" + name) << text;
    const std::string command =
        "cd " + dir_ + " && (python3 server.py " + dir_ + " " + arguments + " > port 2>log & echo $! > pid)";
    if (std::system(command.c_str()) != 0) return;
    for (int i = 0; i < 1000 && port_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::ifstream(dir_ + "/port") >> port_;
    }
    std::ifstream(dir_ + "/pid") >> pid_;
  }
  ~TPythonServer() {
    if (!pid_.empty()) std::system(("kill " + pid_).c_str());
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  const std::string& Port() const { return port_; }

 private:
  std::string dir_, port_, pid_;
};

// Serves the files of its folder over HTTP/1.1 (HTTPS with a certificate and key as the second
// and third arguments), plus a redirect, a chunked reply and the count of connections accepted.
constexpr const char* kPythonServer = R"(import functools, http.server, ssl, sys
connections = 0
class H(http.server.SimpleHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def setup(self):
        global connections
        connections += 1
        super().setup()
    def log_message(self, *a): pass
    def reply(self, body):
        self.send_response(200); self.send_header('Content-Length', str(len(body))); self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        if self.path == '/moved':
            self.send_response(302); self.send_header('Location', '/hello.txt')
            self.send_header('Content-Length', '0'); self.end_headers()
        elif self.path == '/connections':
            self.reply(str(connections).encode())
        elif self.path == '/chunked':
            self.send_response(200); self.send_header('Transfer-Encoding', 'chunked'); self.end_headers()
            for part in (b'chunked ', b'from python'):
                self.wfile.write(b'%X\r\n%s\r\n' % (len(part), part))
            self.wfile.write(b'0\r\n\r\n')
        else:
            super().do_GET()
s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(H, directory=sys.argv[1]))
if len(sys.argv) > 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    s.socket = context.wrap_socket(s.socket, server_side=True)
print(s.server_address[1], flush=True)
s.serve_forever()
)";

// Python's http.server as the peer: a redirect, a chunked reply, an error page.
TEST(HttpClient, AgainstPythonsHttpServer) {
  TPythonServer python(kPythonServer, {{"hello.txt", "hello from python"}});
  ASSERT_FALSE(python.Port().empty());
  const std::string base = "http://127.0.0.1:" + python.Port();
  {
    TDalHttpWebRequest request(base + "/moved");
    auto response = request.GetResponse();
    EXPECT_EQ(Body(*response), "hello from python");
    EXPECT_EQ(response->ResponseUri(), base + "/hello.txt");
  }
  {
    TDalHttpWebRequest request(base + "/chunked");
    auto response = request.GetResponse();
    EXPECT_TRUE(response->IsChunked());
    EXPECT_EQ(Body(*response), "chunked from python");
  }
  {
    TDalHttpWebRequest request(base + "/missing.txt");
    try {
      request.GetResponse();
      ADD_FAILURE();
    } catch (const HttpException& e) {
      EXPECT_EQ(e.StatusCode(), 404);
      EXPECT_NE(e.ServerMessage().find("404"), std::string::npos) << e.ServerMessage();
      EXPECT_EQ(e.Message(), "File not found");
    }
  }
}

// A server certificate that names localhost only, signed by an authority of the test's own.
class HttpsClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/halvoy-https-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const std::string script =
        "cd " + dir_ +
        " && openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=TestCA -keyout ca.key -out ca.crt"
        " && printf 'subjectAltName=DNS:localhost\\n' > san"
        " && openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key -out server.csr"
        " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 1 -extfile san"
        "    -out server.crt && printf 'secure hello' > hello.txt";
    ASSERT_EQ(std::system(("(" + script + ") >/dev/null 2>&1").c_str()), 0);
  }
  static void TearDownTestSuite() { std::system(("rm -rf " + dir_).c_str()); }
  static std::string File(const char* name) { return dir_ + "/" + name; }
  static std::unique_ptr<test::TSServer> WebServer() {
    return std::make_unique<test::TSServer>("-cert " + File("server.crt") + " -key " + File("server.key"),
                                            "-WWW", dir_);
  }

  static std::string dir_;
};

std::string HttpsClient::dir_;

TEST_F(HttpsClient, CertificateIsCheckedAgainstTheTargetAlsoThroughAProxy) {
  {
    auto server = WebServer();
    TDalHttpWebRequest request("https://localhost:" + std::to_string(server->Port()) + "/hello.txt");
    request.SSLOptions()->SetCA(File("ca.crt"));
    auto response = request.GetResponse();
    EXPECT_EQ(Body(*response), "secure hello");
  }
  {
    // The proxy is reached by its address; the certificate must still name the target.
    auto server = WebServer();
    test::TConnectProxy proxy;
    TDalHttpWebRequest request("https://localhost:" + std::to_string(server->Port()) + "/hello.txt");
    request.SSLOptions()->SetCA(File("ca.crt"));
    request.Proxy()->Address = "127.0.0.1";
    request.Proxy()->Port = proxy.Port();
    auto response = request.GetResponse();
    EXPECT_EQ(Body(*response), "secure hello");
    EXPECT_EQ(proxy.Heads().size(), 1u);
  }
  {
    // A target the certificate does not name fails, through the proxy too.
    auto server = WebServer();
    test::TConnectProxy proxy;
    TDalHttpWebRequest request("https://127.0.0.1:" + std::to_string(server->Port()) + "/hello.txt");
    request.SSLOptions()->SetCA(File("ca.crt"));
    request.Proxy()->Address = "localhost";
    request.Proxy()->Port = proxy.Port();
    const std::string message = RaisedMessage<Exception>([&] { request.GetResponse(); });
    EXPECT_NE(message.find("IP address mismatch"), std::string::npos) << message;
  }
}

// A pooled HTTPS connection goes back to its pool after each reply and serves the next request
// without a second handshake.
TEST_F(HttpsClient, PooledConnectionKeepsItsSession) {
  TPythonServer python(kPythonServer, {{"hello.txt", "pooled hello"}},
                       File("server.crt") + " " + File("server.key"));
  ASSERT_FALSE(python.Port().empty());
  auto get = [&](const std::string& path) {
    TDalHttpWebRequest request("https://localhost:" + python.Port() + path);
    request.SSLOptions()->SetCA(File("ca.crt"));
    request.SetConnectionGroupName("https test");
    auto response = request.GetResponse();
    return Body(*response);
  };
  EXPECT_EQ(get("/hello.txt"), "pooled hello");
  EXPECT_EQ(get("/hello.txt"), "pooled hello");
  EXPECT_EQ(get("/connections"), "1");
}

}  // namespace
}  // namespace halvoy
