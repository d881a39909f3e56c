// Protocol 2.0 against a scripted server on a loopback socket (servers since 14 no longer speak
// it): what the client writes is compared byte for byte, and the server's replies are the 2.0
// messages as the protocol describes them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Common/server/DalRecordSet.h"
#include "Common/store/FieldDesc.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/client/PgExtFieldsInfo.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLRecordSet.h"
#include "PostgreSql/protocol/PgAuth.h"
#include "PostgreSql/protocol/PgError.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "PostgreSql/tools/PgSQLLoader.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "platform/rtl/Format.h"
#include "tests/PostgreSql/PgFakeVio.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::Be16;
using test::Be32;
using test::Cstr;
using test::RaisedMessage;

// The server's end of one session: reads what the client sent, writes replies.
class TPeer {
 public:
  explicit TPeer(int fd) : fd_(fd) {}
  // Exactly count bytes (fewer when the client closed).
  std::string Read(std::size_t count) {
    std::string bytes;
    while (bytes.size() < count) {
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }
  std::string ReadCString() {
    std::string text;
    for (std::string c = Read(1); !c.empty() && c[0] != '\0'; c = Read(1)) text += c;
    return text;
  }
  // A length-framed packet (start-up, password): its length counts itself.
  std::string ReadPacket() {
    const std::string length = Read(4);
    if (length.size() < 4) return length;
    const auto* p = reinterpret_cast<const unsigned char*>(length.data());
    const std::size_t n = (std::size_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    return length + Read(n - 4);
  }
  void Write(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

 private:
  int fd_;
};

// A scripted server for one session, or for as many as asked (a connection's spare ones); each
// session's script runs on its own thread.
class TFakeServer {
 public:
  explicit TFakeServer(std::function<void(TPeer&)> script, int sessions = 1) {
    thread_ = std::thread([this, sessions, script = std::move(script)] {
      std::vector<std::thread> served;
      for (int i = 0; i < sessions; ++i) {
        const int fd = listener_.Accept(10000);
        if (fd < 0) break;
        served.emplace_back([fd, &script] {
          TPeer peer(fd);
          script(peer);
          ::shutdown(fd, SHUT_RDWR);
          ::close(fd);
        });
      }
      for (std::thread& session : served) session.join();
    });
  }
  ~TFakeServer() { thread_.join(); }
  TFakeServer(const TFakeServer&) = delete;
  TFakeServer& operator=(const TFakeServer&) = delete;
  int Port() const { return listener_.Port(); }

 private:
  test::TLoopbackListener listener_;
  std::thread thread_;
};

// 2.0 server messages.
std::string Auth(std::uint32_t code, const std::string& rest = {}) { return "R" + Be32(code) + rest; }
std::string KeyAndReady() { return "K" + Be32(4242) + Be32(77) + "Z"; }
std::string Columns(const std::vector<std::string>& names) {
  std::string body = "T" + Be16(static_cast<std::uint16_t>(names.size()));
  for (const std::string& name : names) body += Cstr(name) + Be32(25) + Be16(0xFFFF) + Be32(0xFFFFFFFF);
  return body;
}
// A text row; a value of "\x01" stands for a null.
std::string Row(const std::vector<std::string>& values) {
  std::string bitmap((values.size() + 7) / 8, '\0');
  std::string data;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == "\x01") continue;
    bitmap[i / 8] = static_cast<char>(bitmap[i / 8] | (0x80 >> (i % 8)));
    data += Be32(static_cast<std::uint32_t>(values[i].size() + 4)) + values[i];
  }
  return "D" + bitmap + data;
}
std::string Rows(const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& rows,
                 const std::string& tag) {
  std::string reply = "P" + Cstr("blank") + Columns(names);
  for (const auto& row : rows) reply += Row(row);
  return reply + "C" + Cstr(tag) + "Z";
}
const std::string kVersion = "PostgreSQL 9.6.3 on x86_64-pc-linux-gnu, compiled by gcc";

// Start-up, the authentication asked, KeyData, ReadyForQuery and the version query; returns
// the start-up packet and the password packet (when the method asks for one).
std::pair<std::string, std::string> ServeLogin(TPeer& peer, const std::string& request = Auth(0)) {
  const std::string startup = peer.ReadPacket();
  peer.Write(request);
  std::string password;
  if (request != Auth(0)) {
    password = peer.ReadPacket();
    peer.Write(Auth(0));
  }
  peer.Write(KeyAndReady());
  if (peer.Read(1) == "Q" && peer.ReadCString() == "SELECT VERSION()")
    peer.Write(Rows({"version"}, {{kVersion}}, "SELECT"));
  return {startup, password};
}

void ConnectTo(TPgSQLProtocol& protocol, int port, const String& database = "clinic") {
  protocol.Connect("127.0.0.1", port, 0, database, "clerk", "s3cret", "app", ivIPv4);
}

std::string Packet(const std::string& body) {
  return Be32(static_cast<std::uint32_t>(body.size() + 4)) + body;
}

// The start-up packet is 296 bytes: version 2.0, the database in 64 bytes (cut when longer),
// the user in 32, then three empty 64-byte fields; the application name is not sent.
TEST(PgProtocol20, StartupPacketAndTrust) {
  const std::string longName(70, 'd');
  std::pair<std::string, std::string> seen;
  TPgSQLProtocol20 protocol;
  {
    TFakeServer server([&](TPeer& peer) {
      seen = ServeLogin(peer);
      peer.Read(1);  // the Terminate
    });
    ConnectTo(protocol, server.Port(), longName);
    EXPECT_EQ(protocol.State(), psReady);
    EXPECT_EQ(protocol.ServerVersion(), "9.6.3");
    EXPECT_EQ(protocol.ProcessID(), 4242);
    protocol.Disconnect();
  }
  const std::string expected = Be32(296) + Be32(131072) + longName.substr(0, 64) + "clerk" +
                               std::string(27, '\0') + std::string(192, '\0');
  EXPECT_EQ(seen.first, expected);
  EXPECT_EQ(seen.first.size(), std::size_t{TPgSQLProtocol20::kStartupPacketSize});
}

// Password packets carry no type byte; SCRAM and SSPI are refused.
TEST(PgProtocol20, PasswordPackets) {
  const Byte salt[4] = {1, 2, 3, 4};
  struct Case {
    const char* name;
    std::string request;
    std::string packet;
  };
  const Case cases[] = {
      {"cleartext", Auth(3), Packet(Cstr("s3cret"))},
      {"crypt", Auth(4, "ab"), Packet(Cstr(TUnixCrypt::Crypt("ab", "s3cret")))},
      {"md5", Auth(5, std::string(reinterpret_cast<const char*>(salt), 4)),
       Packet(Cstr(MakeMD5Password("clerk", "s3cret", salt)))},
  };
  for (const Case& c : cases) {
    std::pair<std::string, std::string> seen;
    {
      TFakeServer server([&](TPeer& peer) { seen = ServeLogin(peer, c.request); });
      TPgSQLProtocol20 protocol;
      ConnectTo(protocol, server.Port());
    }
    EXPECT_EQ(seen.second, c.packet) << c.name;
  }
  for (const std::uint32_t code : {9u, 10u}) {
    TFakeServer server([&](TPeer& peer) {
      peer.ReadPacket();
      peer.Write(Auth(code));
      peer.Read(1);
    });
    // The protocol goes first: its closed socket ends the script.
    TPgSQLProtocol20 protocol;
    EXPECT_EQ(RaisedMessage<EPgError>([&] { ConnectTo(protocol, server.Port()); }), SPgUnknownAuthMethod)
        << code;
  }
}

// A connected protocol and its server, which answers each query with the next scripted reply
// and records what the client sent after the login.
struct PgProtocol20Scripted : ::testing::Test {
  std::vector<std::string> replies;
  std::string sent;
  std::mutex lock;
  std::unique_ptr<TFakeServer> server;
  TPgSQLProtocol20 protocol;

  void Start() {
    server = std::make_unique<TFakeServer>([this](TPeer& peer) {
      ServeLogin(peer);
      for (const std::string& reply : replies) {
        const std::string type = peer.Read(1);
        if (type != "Q") break;
        const std::string query = peer.ReadCString();
        {
          const std::lock_guard<std::mutex> guard(lock);
          sent += "Q" + Cstr(query);
        }
        peer.Write(reply);
      }
      peer.Read(1);
    });
    ConnectTo(protocol, server->Port());
  }
  void TearDown() override {
    protocol.Disconnect();
    server.reset();
  }
  std::vector<std::string> Select(const String& sql) {
    TPgSQLResultSet result(&protocol);
    result.ExecuteSQL(sql);
    std::vector<std::string> values;
    for (Integer row = 0; row < result.RecordCount(); ++row)
      for (Integer column = 0; column < result.FieldCount(); ++column)
        values.push_back(result.GetValue(column, row));
    return values;
  }
};

// Rows read through the null bitmap: nine columns take two bitmap bytes, the ninth column being
// the first bit of the second; nulls read as empty values.
TEST_F(PgProtocol20Scripted, RowsWithANullBitmap) {
  replies = {Rows({"a", "b", "c", "d", "e", "f", "g", "h", "i"},
                  {{"1", "\x01", "3", "4", "5", "6", "7", "8", "9"},
                   {"x", "y", "z", "", "\x01", "", "", "", "\x01"}},
                  "SELECT"),
             Rows({"only"}, {{"after"}}, "SELECT")};
  Start();
  EXPECT_EQ(Select("select nine"), (std::vector<std::string>{"1", "", "3", "4", "5", "6", "7", "8", "9", "x",
                                                             "y", "z", "", "", "", "", "", ""}));
  EXPECT_EQ(Select("select after"), std::vector<std::string>{"after"});
  EXPECT_EQ(sent, "Q" + Cstr("select nine") + "Q" + Cstr("select after"));
}

// Without message lengths a value length is the only guard: one shorter than its own four bytes
// is damage, raised as a fatal error instead of read out of step.
TEST_F(PgProtocol20Scripted, DamagedValueLength) {
  replies = {"P" + Cstr("blank") + Columns({"a"}) + "D" + std::string(1, '\x80') + Be32(2) + "CZ"};
  Start();
  try {
    Select("select damaged");
    ADD_FAILURE() << "no error";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.Message(), SPgUnexpectedServerResponse);
    EXPECT_TRUE(e.IsFatalError());
  }
}

// An error is one text split at its first colon; the reply is read to its ReadyForQuery, so the
// next query reads its own. Notices split alike; a notification has no payload under 2.0.
TEST_F(PgProtocol20Scripted, ErrorsNoticesAndNotifications) {
  replies = {
      "E" + Cstr("ERROR:  relation \"gone\" does not exist\n") + "Z",
      "N" + Cstr("NOTICE:  mind the gap") + "A" + Be32(99) + Cstr("ch") + Rows({"v"}, {{"ok"}}, "SELECT"),
      "E" + Cstr("no colon here") + "Z"};
  std::vector<std::string> notices;
  struct TSink {
    std::vector<std::string>* notices;
    std::vector<std::string> events;
    void Notice(TPgErrors* list) {
      for (Integer i = 0; i < list->Count(); ++i) {
        const EPgError* e = list->Items(i);
        notices->push_back(std::to_string(e->Severity()) + "|" + e->Message());
      }
    }
    void Notify(const String& channel, Integer pid, const String& payload) {
      events.push_back(channel + "|" + std::to_string(pid) + "|" + payload);
    }
  } sink{&notices, {}};
  protocol.SetOnNotice(MakeMethod<&TSink::Notice>(&sink));
  protocol.SetOnNotification(MakeMethod<&TSink::Notify>(&sink));
  Start();
  try {
    Select("select * from gone");
    ADD_FAILURE() << "no error";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.Message(), "relation \"gone\" does not exist");
    EXPECT_EQ(e.Severity(), psError);
  }
  EXPECT_EQ(Select("select 'ok'"), std::vector<std::string>{"ok"});
  EXPECT_EQ(notices, std::vector<std::string>{std::to_string(psNotice) + "|mind the gap"});
  EXPECT_EQ(sink.events, std::vector<std::string>{"ch|99|"});
  try {
    Select("bad");
    ADD_FAILURE() << "no error";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.Message(), "no colon here");
    EXPECT_EQ(e.Severity(), psError);
  }
}

// Sync is an empty query: EmptyQueryResponse and ReadyForQuery end it without an error, and
// the next reply is read in step.
TEST_F(PgProtocol20Scripted, EmptyQuerySync) {
  replies = {"I" + std::string(1, '\0') + "Z", Rows({"v"}, {{"next"}}, "SELECT")};
  Start();
  protocol.Sync(true);
  EXPECT_EQ(protocol.State(), psReady);
  EXPECT_EQ(Select("select next"), std::vector<std::string>{"next"});
  EXPECT_EQ(sent, "Q" + Cstr("") + "Q" + Cstr("select next"));
}

// A function call writes " " where 3.0 has format codes; the result is read by its 'G' and '0'
// codes, an answer longer than the caller's buffer is refused with the stream kept in step.
TEST(PgProtocol20, FunctionCalls) {
  std::string call;
  TFakeServer server([&](TPeer& peer) {
    ServeLogin(peer);
    const std::string results[] = {"V" + std::string("G") + Be32(4) + Be32(42) + "0" + "Z",
                                   "VG" + Be32(5) + "hello" + "0" + "Z", "VG" + Be32(7) + "toolong" + "0Z",
                                   "V0Z"};
    for (const std::string& result : results) {
      // Type, the " " text, OID, argument count, then the arguments of the one shape used here.
      std::string message = peer.Read(1);
      message += peer.ReadCString() + "|";
      message += peer.Read(8);
      message += peer.Read(4 + 4);
      message += peer.Read(4 + 3);
      if (call.empty()) call = message;
      peer.Write(result);
    }
    peer.Read(1);
  });
  TPgSQLProtocol20 protocol;
  ConnectTo(protocol, server.Port());
  Byte bytes[3] = {'a', 'b', 'c'};
  TPgSQLFuncParams args(2);
  args[0].IntValue = 7;
  args[1].Kind = TPgSQLFuncParam::fkBytes;
  args[1].Size = 3;
  args[1].Data = bytes;
  TPgSQLFuncParam result;
  protocol.CallFunction(955, args, result);
  EXPECT_EQ(result.IntValue, 42);
  EXPECT_EQ(call, "F |" + Be32(955) + Be32(2) + Be32(4) + Be32(7) + Be32(3) + "abc");
  Byte buffer[5] = {};
  TPgSQLFuncParam text;
  text.Kind = TPgSQLFuncParam::fkBytes;
  text.Data = buffer;
  text.Size = 5;
  protocol.CallFunction(955, args, text);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "hello");
  text.Size = 5;
  EXPECT_EQ(RaisedMessage<EPgError>([&] { protocol.CallFunction(955, args, text); }),
            Format(SPgFunctionResultTooLarge, {7, 5}));
  TPgSQLFuncParam nothing;
  protocol.CallFunction(955, args, nothing);
  EXPECT_TRUE(nothing.IsNull);
  EXPECT_EQ(protocol.State(), psReady);
  protocol.Disconnect();
}

// Sessions the connection opens on a 2.0 server: a query given an answer gets it, every other
// query a plain answer, "show" questions the values below, and a COPY takes raw lines up to its
// end marker.
class TGenericServer {
 public:
  explicit TGenericServer(std::map<std::string, std::string> answers = {}, int sessions = 1)
      : answers_(std::move(answers)),
        server_(
            [this](TPeer& peer) {
              ServeLogin(peer);
              for (;;) {
                if (peer.Read(1) != "Q") break;
                const std::string query = peer.ReadCString();
                {
                  const std::lock_guard<std::mutex> guard(lock_);
                  queries_.push_back(query);
                }
                if (const auto answer = answers_.find(query); answer != answers_.end()) {
                  peer.Write(answer->second);
                } else if (query.rfind("COPY", 0) == 0) {
                  peer.Write("G");
                  std::string data;
                  while (data.size() < 3 || data.compare(data.size() - 3, 3, "\\.\n") != 0) {
                    const std::string byte = peer.Read(1);
                    if (byte.empty()) return;
                    data += byte;
                  }
                  {
                    const std::lock_guard<std::mutex> guard(lock_);
                    copy_data_ = data;
                  }
                  peer.Write("C" + Cstr("COPY") + "Z");
                } else if (query.rfind("show ", 0) == 0) {
                  const std::string name = query.substr(5);
                  const auto found = kShow.find(name);
                  peer.Write(Rows({name}, {{found == kShow.end() ? "" : found->second}}, "SHOW"));
                } else if (query.rfind("select", 0) == 0 || query.rfind("SELECT", 0) == 0) {
                  peer.Write(Rows({"v"}, {{"2"}}, "SELECT"));
                } else {
                  peer.Write("C" + Cstr("SET") + "Z");
                }
              }
            },
            sessions) {}
  int Port() const { return server_.Port(); }
  std::vector<std::string> Queries() {
    const std::lock_guard<std::mutex> guard(lock_);
    return queries_;
  }
  std::string CopyData() {
    const std::lock_guard<std::mutex> guard(lock_);
    return copy_data_;
  }

 private:
  inline static const std::map<std::string, std::string> kShow = {
      {"server_encoding", "UTF8"}, {"client_encoding", "UTF8"}, {"integer_datetimes", "on"},
      {"bytea_output", "hex"},     {"datestyle", "ISO, MDY"},   {"standard_conforming_strings", "on"}};
  const std::map<std::string, std::string> answers_;
  std::mutex lock_;
  std::vector<std::string> queries_;
  std::string copy_data_;
  TFakeServer server_;
};

// A connection opened with protocol 2.0 on the scripted server.
TOwned<TPgSQLConnection> Connect20(int port) {
  TOwned<TPgSQLConnection> connection(Create<TPgSQLConnection>());
  connection->SetServer("127.0.0.1");
  connection->SetUsername("clerk");
  connection->SetPassword("s3cret");
  connection->SetProp(prDatabase, String("clinic"));
  connection->SetProp(prPort, port);
  connection->SetProp(prProtocolVersion, Integer{pv20});
  connection->Connect(String());
  return connection;
}

// On a 2.0 connection the loader writes text COPY even with TextMode off: the rows and the end
// marker travel as raw lines.
TEST(PgProtocol20, LoaderUsesTextCopy) {
  TGenericServer server;
  TOwned<TPgSQLConnection> connection = Connect20(server.Port());
  ASSERT_TRUE(Is<TPgSQLProtocol20>(connection->GetProtocol()));
  const auto newLoader = [&] {
    TOwned<TPgSQLLoader> loader(Create<TPgSQLLoader>());
    loader->SetConnection(connection.get());
    loader->SetTableName("t");
    for (const auto& [name, type] : {std::pair<const char*, Word>{"a", dtInt32}, {"b", dtAnsiText}}) {
      TDalLoaderColumn* column = loader->AddColumn();
      column->SetName(name);
      column->SetDataType(type);
    }
    return loader;
  };
  TOwned<TPgSQLLoader> loader = newLoader();
  loader->Prepare();
  EXPECT_TRUE(loader->UseTextFormat());
  loader->PutColumnData(0, 1, 1);
  loader->PutColumnData(1, 1, String("x\ty"));
  loader->PutColumnData(0, 2, 2);
  loader->PutColumnData(1, 2, String());
  loader->FlushPendingRows();
  loader->Finish();
  EXPECT_EQ(loader->LoadedRows(), 2);
  EXPECT_EQ(server.CopyData(), "1\tx\\011y\n2\t\n\\.\n");
  // A load given up before Finish: 2.0 cannot refuse a COPY, so the data is ended (the row not
  // sent yet is dropped) and the session stays in step for the next statement.
  {
    TOwned<TPgSQLLoader> abandoned = newLoader();
    abandoned->Prepare();
    abandoned->PutColumnData(0, 1, 3);
    abandoned->FlushPendingRows();
  }
  EXPECT_EQ(server.CopyData(), "\\.\n");
  connection->ExecuteSimple("SET x = 1");
  connection->Disconnect();
  const std::vector<std::string> queries = server.Queries();
  ASSERT_GE(queries.size(), 2u);
  EXPECT_EQ(queries[queries.size() - 2], "COPY t(a, b) FROM STDIN");
  EXPECT_EQ(queries.back(), "SET x = 1");
}

// A 2.0 server tells no transaction status: its answer to COMMIT alone says the transaction was
// rolled back, which raises and ends the transaction.
TEST(PgProtocol20, ACommitAnsweredByRollbackRaises) {
  TGenericServer server({{"COMMIT", "C" + Cstr("ROLLBACK") + "Z"}});
  TOwned<TPgSQLConnection> connection = Connect20(server.Port());
  TDalTransaction* transaction = connection->GetInternalTransaction();
  transaction->StartTransaction();
  EXPECT_EQ(RaisedMessage<EPgError>([&] { transaction->Commit(); }), SPgCommitRolledBack);
  EXPECT_FALSE(transaction->GetInTransaction());
  EXPECT_FALSE(connection->GetInTransaction());
  connection->Disconnect();
  const std::vector<std::string> queries = server.Queries();
  ASSERT_GE(queries.size(), 2u);
  EXPECT_EQ(queries[queries.size() - 2], "BEGIN; SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
  EXPECT_EQ(queries.back(), "COMMIT");
}

// A 2.0 server describes no column's table: the extended field information is matched by column
// name. The statement has run when its fields are described, so the catalogue is asked on a spare
// session.
TEST(PgProtocol20, ExtendedFieldsInfoByColumnName) {
  const std::string sql = "SELECT id, code AS c, note FROM visit";
  // The columns: int4, varchar(8) and text.
  std::string columns = "T" + Be16(3);
  columns += Cstr("id") + Be32(23) + Be16(4) + Be32(0xFFFFFFFF);
  columns += Cstr("c") + Be32(1043) + Be16(0xFFFF) + Be32(12);
  columns += Cstr("note") + Be32(25) + Be16(0xFFFF) + Be32(0xFFFFFFFF);
  const std::string question = PgExtFieldsInfoSQL({{"", "visit"}}, true, false);
  const std::string catalogue =
      Rows({"attname", "idx", "attnotnull", "adsrc", "indisprimary", "oid", "attnum", "ident"},
           {{"id", "0", "t", "nextval('visit_id_seq'::regclass)", "t", "16400", "1", ""},
            {"id", "0", "t", "nextval('visit_id_seq'::regclass)", "f", "16400", "1", ""},
            {"code", "0", "t", "\x01", "\x01", "16400", "2", ""},
            {"note", "0", "f", "'x'::text", "\x01", "16400", "3", ""}},
           "SELECT");
  TGenericServer server(
      {{sql, "P" + Cstr("blank") + columns + "C" + Cstr("SELECT") + "Z"}, {question, catalogue}}, 2);
  TOwned<TPgSQLConnection> connection = Connect20(server.Port());
  {
    TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
    recordSet->SetConnection(connection.get());
    recordSet->SetProp(prExtendedFieldsInfo, true);
    recordSet->SetSQL(sql);
    recordSet->Open();
    ASSERT_EQ(recordSet->Fields().Count(), 3);
    std::vector<std::string> seen;
    for (Integer i = 0; i < 3; ++i) {
      const TFieldDesc& field = *recordSet->Fields().GetItem(i);
      seen.push_back(field.ActualName() +
                     (field.TableInfo() == recordSet->TablesInfo()->GetItem(0) ? "@0" : "@-") + " =" +
                     field.DefaultExpr() + (field.IsAutoIncrement() ? " auto" : "") +
                     (field.Required() ? " required" : ""));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"id@0 =nextval('visit_id_seq'::regclass) auto",
                                              "code@0 = required", "note@0 ='x'::text"}));
    recordSet->Close();
  }
  connection->Disconnect();
  const std::vector<std::string> queries = server.Queries();
  EXPECT_NE(std::find(queries.begin(), queries.end(), question), queries.end());
}

}  // namespace
}  // namespace halvoy
