// The protocol against scripted servers, for what a real server will not do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Common/base/Encoding.h"
#include "PostgreSql/protocol/PgAuth.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "tests/PostgreSql/PgScript.h"
#include "tests/PostgreSql/PgTestProtocol.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using namespace test;

void ConnectTo(TTestProtocol& protocol, const String& database = "db", const String& appName = "app") {
  protocol.Connect("fake", 5432, 5, database, "user", "secret", appName, ivIPv4);
}

// A connected protocol over one scripted transport; the test adds the replies to come.
struct ScriptedFixture : ::testing::Test {
  TOwned<TTestProtocol> protocol = MakeOwned<TTestProtocol>();
  TPgFakeVio* vio = nullptr;
  void SetUp() override {
    vio = protocol->AddFake();
    vio->AddChunk(SessionStart() + VersionReply());
    ConnectTo(*protocol);
    vio->ClearSent();
  }
  String Query(const String& reply, const String& sql = "select 1") {
    vio->AddChunk(reply);
    TPgSQLResultSet result(protocol.get());
    result.ExecuteSQL(sql);
    return result.RecordCount() > 0 ? result.GetValue(0, 0) : String();
  }
};

TEST(PgScripted, StartupPacketAndVersion) {
  auto protocol = MakeOwned<TTestProtocol>();
  TPgFakeVio* vio = protocol->AddFake();
  vio->AddChunk(SessionStart() + VersionReply("PostgreSQL 9.6.3 on x86_64, compiled by gcc"));
  ConnectTo(*protocol, "clinic", "app");
  const std::string& sent = vio->Sent();
  const std::string startup = Be32(196608) + Cstr("user") + Cstr("user") + Cstr("database") + Cstr("clinic") +
                              Cstr("application_name") + Cstr("app") + std::string(1, '\0');
  EXPECT_EQ(sent.substr(0, 4 + startup.size()),
            Be32(static_cast<std::uint32_t>(4 + startup.size())) + startup);
  EXPECT_EQ(protocol->ServerVersion(), "9.6.3");
  EXPECT_EQ(protocol->MajorVersion(), 9);
  EXPECT_EQ(protocol->MinorVersion(), 6);
  EXPECT_EQ(protocol->GetServerParameter("server_version"), "15.5");
  EXPECT_EQ(protocol->ProcessID(), 4242);
  EXPECT_EQ(protocol->State(), psReady);
  EXPECT_EQ(protocol->TransactionStatus(), 'I');
}

TEST(PgScripted, VersionWords) {
  struct Case {
    const char* text;
    const char* version;
    Integer major;
    Integer minor;
    bool redshift;
  };
  const Case cases[] = {
      {"PostgreSQL 13.2, compiled by Visual C++", "13.2", 13, 0, false},
      {"PostgreSQL 8.0.2 on i686-pc-linux-gnu, Redshift 1.0.1", "8.0.2", 8, 0, true},
      {"PostgreSQL", "", 0, 0, false},
  };
  for (const Case& c : cases) {
    auto protocol = MakeOwned<TTestProtocol>();
    protocol->AddFake()->AddChunk(SessionStart() + VersionReply(c.text));
    ConnectTo(*protocol);
    EXPECT_EQ(protocol->ServerVersion(), c.version) << c.text;
    EXPECT_EQ(protocol->MajorVersion(), c.major) << c.text;
    EXPECT_EQ(protocol->MinorVersion(), c.minor) << c.text;
    EXPECT_EQ(protocol->IsRedshiftServer(), c.redshift) << c.text;
  }
}

TEST(PgScripted, ApplicationNameRefusedThenLeftOut) {
  auto protocol = MakeOwned<TTestProtocol>();
  protocol->AddFake()->AddChunk(AuthOk() +
                                ServerError('E', "FATAL", "42704", "unrecognized configuration parameter"));
  TPgFakeVio* second = protocol->AddFake();
  second->AddChunk(SessionStart() + VersionReply());
  ConnectTo(*protocol);
  EXPECT_EQ(protocol->sessions, 2);
  EXPECT_EQ(second->Sent().find("application_name"), std::string::npos);
  EXPECT_EQ(protocol->State(), psReady);
}

TEST(PgScripted, SilentCloseDuringLoginNamesTheCause) {
  for (const char* database : {"", "db"}) {
    auto protocol = MakeOwned<TTestProtocol>();
    protocol->AddFake();  // says nothing and closes
    const std::string expected =
        std::string("The server forcibly closed the connection") +
        (*database == 0 ? ". Try to specify the database name in the connection settings." : "");
    try {
      ConnectTo(*protocol, database);
      ADD_FAILURE() << "connected";
    } catch (const EPgError& e) {
      EXPECT_EQ(e.Message(), expected);
      EXPECT_EQ(e.Severity(), psFatal);
    }
  }
}

TEST(PgScripted, AuthenticationRequests) {
  struct Case {
    std::string request;
    std::string expectedAnswer;  // the password message's body
    const char* error;
  };
  const Byte salt[4] = {'a', 'b', 'c', 'd'};
  const Case cases[] = {
      {Msg('R', Be32(3)), Cstr("secret"), nullptr},
      {Msg('R', Be32(5) + "abcd"), Cstr(MakeMD5Password("user", "secret", salt)), nullptr},
      {Msg('R', Be32(4) + "xy"), Cstr(TUnixCrypt::Crypt("xy", "secret")), nullptr},
      {Msg('R', Be32(7)), "", "Unknown auth method"},
      {Msg('R', Be32(9)), "", "SSPI authentication is not available on this platform"},
      {Msg('R', Be32(10) + Cstr("OTHER-MECH") + std::string(1, '\0')), "", "Unknown auth method"},
      {Msg('X', ""), "", "Unexpected server response"},
  };
  for (const Case& c : cases) {
    auto protocol = MakeOwned<TTestProtocol>();
    TPgFakeVio* vio = protocol->AddFake();
    vio->AddChunk(c.request + SessionStart() + VersionReply());
    if (c.error != nullptr) {
      EXPECT_EQ(RaisedMessage<Exception>([&] { ConnectTo(*protocol); }), c.error);
      continue;
    }
    ConnectTo(*protocol);
    // After the start-up packet (its length first) comes the answer.
    const std::string& sent = vio->Sent();
    const std::size_t startup = (std::size_t{static_cast<Byte>(sent[2])} << 8) | static_cast<Byte>(sent[3]);
    const std::vector<TFrame> frames = Frames(sent.substr(startup));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].type, 'p');
    EXPECT_EQ(frames[0].body, c.expectedAnswer);
  }
}

TEST(PgScripted, SaslMechanismListIsReadByLengthHoweverItArrives) {
  // The list arrives a byte at a time; the server then refuses the proof, and that refusal is what
  // the client must report (not a stray mechanism name read as a message).
  for (const std::size_t chunk : {1u, 3u, 64u}) {
    auto protocol = MakeOwned<TTestProtocol>();
    TPgFakeVio* vio = protocol->AddFake();
    vio->AddChunked(
        Msg('R', Be32(10) + Cstr("SCRAM-SHA-256-PLUS") + Cstr("SCRAM-SHA-256") + std::string(1, '\0')),
        chunk);
    int step = 0;
    vio->OnWrite = [&step](TPgFakeVio& fake, const std::string& sent) {
      const std::size_t at = sent.rfind("SCRAM-SHA-256");
      if (step == 0 && at != std::string::npos) {
        EXPECT_EQ(sent.substr(at, 14), std::string("SCRAM-SHA-256\0", 14));  // without channel binding
        const std::size_t nonce = sent.find("r=", at);
        ASSERT_NE(nonce, std::string::npos);
        const std::string clientNonce = sent.substr(nonce + 2);
        EXPECT_EQ(clientNonce.size(), 24u);
        fake.AddChunk(Msg('R', Be32(11) + "r=" + clientNonce + "srv,s=c2FsdA==,i=2"));
        step = 1;
      } else if (step == 1) {
        EXPECT_NE(sent.find("c=biws,r="), std::string::npos);
        fake.AddChunk(ServerError('E', "FATAL", "28P01", "password authentication failed for user \"user\""));
        step = 2;
      }
    };
    EXPECT_EQ(RaisedMessage<EPgError>([&] { ConnectTo(*protocol); }),
              "password authentication failed for user \"user\"");
    EXPECT_EQ(step, 2);
  }
}

TEST(PgScripted, SslModes) {
  struct Case {
    TSSLMode mode;
    std::string answer;
    const char* error;
  };
  const Case cases[] = {
      {smPrefer, "N", nullptr},
      {smRequire, "N", "SSL connection is not allowed"},
      {smPrefer, "S", "This transport cannot take up TLS"},
      // Bytes behind the answer came unprotected: they are refused, never read as the session's.
      {smRequire, "S" + Msg('R', Be32(0)), "Received unencrypted data after the SSL answer"},
  };
  for (const Case& c : cases) {
    auto protocol = MakeOwned<TTestProtocol>();
    protocol->SetTransportOptions(c.mode, nullptr, nullptr, nullptr, nullptr);
    TPgFakeVio* vio = protocol->AddFake();
    vio->AddChunk(c.answer);
    vio->AddChunk(SessionStart() + VersionReply());
    if (c.error != nullptr) {
      EXPECT_EQ(RaisedMessage<EPgError>([&] { ConnectTo(*protocol); }), c.error);
      continue;
    }
    ConnectTo(*protocol);
    EXPECT_EQ(vio->Sent().substr(0, 8), Be32(8) + Be32(80877103));
  }
  // smAllow: a server that refuses the plain session with a FATAL error gets a second one that
  // asks for TLS first.
  auto protocol = MakeOwned<TTestProtocol>();
  protocol->SetTransportOptions(smAllow, nullptr, nullptr, nullptr, nullptr);
  protocol->AddFake()->AddChunk(ServerError('E', "FATAL", "28000", "no pg_hba.conf entry"));
  TPgFakeVio* second = protocol->AddFake();
  second->AddChunk("N" + SessionStart() + VersionReply());
  ConnectTo(*protocol);
  EXPECT_EQ(second->Sent().substr(0, 8), Be32(8) + Be32(80877103));
}

TEST_F(ScriptedFixture, MessageLengthsAreCheckedByType) {
  struct Case {
    std::string reply;
    const char* message;
  };
  const Case cases[] = {
      {"Z" + Be32(6) + "I!", "Invalid length 6 of server message 'Z'"},
      {"K" + Be32(4), "Invalid length 4 of server message 'K'"},
      {"C" + Be32(0x7FFFFFFF), "Invalid length 2147483647 of server message 'C'"},
      {"E" + Be32(2), "Invalid length 2 of server message 'E'"},
      {"1" + Be32(5) + "x", "Invalid length 5 of server message '1'"},
      {"H" + Be32(4), "Unexpected server response : H"},
      // A tag that runs past its message.
      {"C" + Be32(6) + "AB" + Ready(), "Server message field longer than its message"},
      // A value longer than its row.
      {TextColumns({"a"}) + "D" + Be32(10) + Be16(1) + Be32(100), "Unexpected server response"},
      // A column count that does not match the description.
      {TextColumns({"a"}) + DataRow({"1", "2"}), "Unexpected server response"},
      // A row's length below its own header, past the bound, negative; values past a row that
      // holds only its column count.
      {TextColumns({"a"}) + "D" + Be32(5) + Be16(1) + Be32(1) + "x",
       "Invalid length 5 of server message 'D'"},
      {TextColumns({"a"}) + "D" + Be32(0) + Be16(1) + Be32(1) + "x",
       "Invalid length 0 of server message 'D'"},
      {TextColumns({"a"}) + "D" + Be32(0x40000001) + Be16(1) + Be32(1) + "x",
       "Invalid length 1073741825 of server message 'D'"},
      {TextColumns({"a"}) + "D" + Be32(0xFFFFFFFF) + Be16(1) + Be32(1) + "x",
       "Invalid length -1 of server message 'D'"},
      {TextColumns({"a"}) + "D" + Be32(6) + Be16(1) + Be32(1) + "x" + Complete("SELECT 1") + Ready(),
       "Unexpected server response"},
      // More descriptions than the message can hold.
      {"T" + Be32(6) + Be16(5), "Unexpected server response"},
      // A column's name that runs past its message, and one whose numbers do.
      {"T" + Be32(25) + Be16(1) + std::string(19, 'a') + Ready(),
       "Server message field longer than its message"},
      {"T" + Be32(25) + Be16(1) + Cstr("a") + std::string(17, '\x01') + Ready(),
       "Invalid length 0 of server message 'T'"},
  };
  // Whole in one read, or cut into reads of a few bytes (a header split between them).
  for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{4}, std::size_t{7}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(chunk);
      auto scripted = MakeOwned<TTestProtocol>();
      TPgFakeVio* fake = scripted->AddFake();
      if (chunk == 0) {
        fake->AddChunk(SessionStart() + VersionReply() + c.reply);
      } else {
        fake->AddChunk(SessionStart() + VersionReply());
        fake->AddChunked(c.reply, chunk);
      }
      ConnectTo(*scripted);
      try {
        TPgSQLResultSet result(scripted.get());
        result.ExecuteSQL("select 1");
        ADD_FAILURE() << "accepted: " << c.message;
      } catch (const EPgError& e) {
        EXPECT_EQ(e.Message(), c.message);
        EXPECT_TRUE(e.IsFatalError()) << c.message;
      }
    }
  }
}

TEST_F(ScriptedFixture, NoticeFieldsServerParametersAndOldStyleErrors) {
  // A notice with every field, an unknown field, and a localised severity word.
  const std::string notice =
      Msg('N', "SWARNUNG" + std::string(1, '\0') + "C01000" + std::string(1, '\0') + "Mm" +
                   std::string(1, '\0') + "Dd" + std::string(1, '\0') + "Hh" + std::string(1, '\0') + "P7" +
                   std::string(1, '\0') + "Ww" + std::string(1, '\0') + "Ff" + std::string(1, '\0') + "L9" +
                   std::string(1, '\0') + "Rr" + std::string(1, '\0') + "Vextra" + std::string(2, '\0'));
  struct TKeep {
    std::vector<EPgError> notices;
    void On(TPgErrors* list) {
      for (Integer i = 0; i < list->Count(); ++i) notices.push_back(*list->Items(i));
    }
  } keep;
  protocol->SetOnNotice(MakeMethod<&TKeep::On>(&keep));
  EXPECT_EQ(Query(notice + ParamStatus("server_version", "") + TextColumns({"a"}) + DataRow({"v"}) +
                  Complete("SELECT 1") + Ready()),
            "v");
  ASSERT_EQ(keep.notices.size(), 1u);
  const EPgError& n = keep.notices[0];
  EXPECT_EQ(n.Severity(), psError);  // unknown word, not 28000
  EXPECT_EQ(n.Message(), "m");
  EXPECT_EQ(n.Detail(), "d");
  EXPECT_EQ(n.Hint(), "h");
  EXPECT_EQ(n.Position(), 7);
  EXPECT_EQ(n.Where(), "w");
  EXPECT_EQ(n.FileName(), "f");
  EXPECT_EQ(n.Line(), 9);
  EXPECT_EQ(n.Routine(), "r");
  // An empty value removes the parameter.
  EXPECT_EQ(protocol->GetServerParameter("server_version"), "");

  // "28000" makes an unknown severity FATAL; a 2.0-style error is one text split at its colon.
  EXPECT_EQ(RaisedMessage<EPgError>([&] { Query(ServerError('E', "FEHLER", "28000", "denied")); }), "denied");
  auto old = MakeOwned<TTestProtocol>();
  old->AddFake()->AddChunk(std::string("EFATAL:  too many connections") + std::string(1, '\0'));
  try {
    ConnectTo(*old);
    ADD_FAILURE() << "connected";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.Message(), "too many connections");
    EXPECT_EQ(e.Severity(), psFatal);
  }
}

// A server whose messages are in Korean sends its severity word in Korean too; the unlocalised
// word decides, so a FATAL ends the reply with the server's own text.
TEST_F(ScriptedFixture, UnlocalisedSeverityDecides) {
  const auto error = [](const std::string& localised, const std::string& unlocalised,
                        const std::string& state) {
    return Msg('E', "S" + Cstr(localised) + "V" + Cstr(unlocalised) + "C" + Cstr(state) + "M" +
                        Cstr("server text") + std::string(1, '\0'));
  };
  // "오류" (ERROR): the reply is read to ReadyForQuery and the session goes on.
  try {
    Query(error("\xEC\x98\xA4\xEB\xA5\x98", "ERROR", "42P01") + Ready());
    ADD_FAILURE() << "no error";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.Message(), "server text");
    EXPECT_EQ(e.Severity(), psError);
  }
  EXPECT_EQ(Query(TextColumns({"a"}) + DataRow({"next"}) + Complete("SELECT 1") + Ready()), "next");
  // "치명적오류" (FATAL), then the server hangs up.
  try {
    Query(error("\xEC\xB9\x98\xEB\xAA\x85\xEC\xA0\x81\xEC\x98\xA4\xEB\xA5\x98", "FATAL", "57P01"));
    ADD_FAILURE() << "no error";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.Message(), "server text");
    EXPECT_TRUE(e.IsFatalError());
  }
}

TEST_F(ScriptedFixture, FunctionResults) {
  TPgSQLFuncParams args(1);
  args[0].IntValue = 1;
  // A 2-byte integer result is unsigned.
  vio->AddChunk(Msg('V', Be32(2) + Be16(0xFFFE)) + Ready());
  TPgSQLFuncParam result;
  protocol->CallFunction(99, args, result);
  EXPECT_EQ(result.IntValue, 65534);
  // The call went out as FunctionCall with binary formats.
  const std::vector<TFrame> frames = Frames(vio->Sent());
  ASSERT_EQ(Types(frames), "FH");
  EXPECT_EQ(frames[0].body, Be32(99) + Be16(1) + Be16(1) + Be16(1) + Be32(4) + Be32(1) + Be16(1));

  // A byte result larger than the caller's buffer is refused and the session stays in step.
  Byte buffer[4] = {9, 9, 9, 9};
  Byte guard[4] = {7, 7, 7, 7};
  TPgSQLFuncParam bytes;
  bytes.Kind = TPgSQLFuncParam::fkBytes;
  bytes.Data = buffer;
  bytes.Size = 4;
  vio->AddChunk(Msg('V', Be32(8) + "12345678") + Ready());
  EXPECT_EQ(RaisedMessage<EPgError>([&] { protocol->CallFunction(99, args, bytes); }),
            "Function result of 8 bytes exceeds the buffer of 4 bytes");
  EXPECT_EQ(std::string(buffer, buffer + 4), std::string(4, 9));
  EXPECT_EQ(std::string(guard, guard + 4), std::string(4, 7));
  vio->AddChunk(Msg('V', Be32(3) + "abc") + Ready());
  protocol->CallFunction(99, args, bytes);
  EXPECT_EQ(bytes.Size, 3);
  EXPECT_EQ(std::string(buffer, buffer + 3), "abc");
}

TEST_F(ScriptedFixture, CommandTags) {
  struct Case {
    const char* tag;
    const char* word;
    Int64 oid;
    Integer rows;
  };
  const Case cases[] = {
      {"INSERT 0 5", "INSERT", 0, 5}, {"INSERT 16401 1", "INSERT", 16401, 1},
      {"UPDATE 3", "UPDATE", 0, 3},   {"DELETE 0", "DELETE", 0, 0},
      {"SELECT 12", "SELECT", 0, 12}, {"CREATE TABLE", "CREATE", 0, 0},
      {"BEGIN", "BEGIN", 0, 0},       {"UPDATE 5000000000", "UPDATE", 0, INT32_MAX},
  };
  for (const Case& c : cases) {
    vio->AddChunk(Complete(c.tag) + Ready());
    TPgSQLStatement statement;
    statement.RowsAffected = 0;
    protocol->ExecuteSimpleQuery(statement, "x", 0);
    EXPECT_EQ(statement.CommandTag, c.word) << c.tag;
    EXPECT_EQ(statement.LastInsertOID, c.oid) << c.tag;
    EXPECT_EQ(statement.RowsAffected, c.rows) << c.tag;
  }
  // A multi-statement reply adds its counts up, and the sum stays at the top of the range.
  vio->AddChunk(Complete("INSERT 0 2000000000") + Complete("DELETE 2000000000") + Ready());
  TPgSQLStatement statement;
  protocol->ExecuteSimpleQuery(statement, "x; y", 0);
  EXPECT_EQ(statement.RowsAffected, INT32_MAX);
}

// The statement, prepared on the server as ST1, closed with the protocol's next message.
void CloseWithNext(TPgSQLProtocol& protocol, TPgSQLStatement& statement) {
  statement.StatementID = "ST1";
  statement.StatementName = "PRSTMTST1";
  statement.PortalName = "PORTALST1";
  statement.Prepared = true;
  protocol.UnprepareStatementWithNext(statement);
}

TEST_F(ScriptedFixture, AClosePutOffToTheNextMessageHasItsAnswerReadFirst) {
  // The close goes out with the next statement; its answer, an error or not, is read ahead of that
  // statement's, whose own outcome alone is reported.
  const std::string closed = Msg('3', "") + Msg('3', "") + Ready('T');
  const std::string refused =
      ServerError('E', "ERROR", "26000", "prepared statement does not exist") + Ready('T');
  struct Case {
    std::string closeReply;
    std::string commitReply;
    const char* raised;
  } const cases[] = {
      {closed, Complete("COMMIT") + Ready('I'), "<none>"},
      {refused, Complete("COMMIT") + Ready('I'), "<none>"},
      {closed, ServerError('E', "ERROR", "40001", "could not serialize") + Ready('I'), "could not serialize"},
  };
  for (const Case& c : cases) {
    vio->ClearSent();
    TPgSQLStatement statement;
    CloseWithNext(*protocol, statement);
    EXPECT_TRUE(statement.StatementName.empty());
    EXPECT_FALSE(statement.Prepared);
    // Nothing goes out on its own.
    EXPECT_TRUE(vio->Sent().empty());
    EXPECT_EQ(RaisedMessage<Exception>([&] { Query(c.closeReply + c.commitReply, "COMMIT"); }), c.raised);
    EXPECT_EQ(Types(Frames(vio->Sent())), "CCSQ");
    EXPECT_EQ(protocol->TransactionStatus(), 'I');
    EXPECT_EQ(protocol->State(), psReady);
    // In step: the next statement reads its own answer.
    EXPECT_EQ(Query(TextColumns({"v"}) + DataRow({"7"}) + Complete("SELECT 1") + Ready()), "7");
  }
}

// A notice in the answer to a message sent ahead reaches its handler while no statement is the
// protocol's: a handler that ends the session there ends it, and the waiting statement is told.
TEST(PgScripted, ASessionEndedFromANoticeInAnAnswerSentAheadEndsCleanly) {
  struct TEnd {
    TPgSQLProtocol* protocol;
    void On(TPgErrors*) { protocol->Disconnect(); }
  };
  for (const bool immediate : {true, false}) {
    SCOPED_TRACE(immediate ? "immediate" : "at the end of the answer");
    auto protocol = MakeOwned<TTestProtocol>();
    TPgFakeVio* fake = protocol->AddFake();
    fake->AddChunk(SessionStart() + VersionReply());
    ConnectTo(*protocol);
    TEnd end{protocol.get()};
    protocol->SetOnNotice(MakeMethod<&TEnd::On>(&end));
    protocol->SetImmediateNotices(immediate);
    TPgSQLStatement prepared;
    CloseWithNext(*protocol, prepared);
    fake->AddChunk(Msg('3', "") + ServerError('N', "NOTICE", "00000", "closing") + Msg('3', "") + Ready('T') +
                   TextColumns({"v"}) + DataRow({"7"}) + Complete("SELECT 1") + Ready());
    TPgSQLResultSet result(protocol.get());
    EXPECT_NE(RaisedMessage<Exception>([&] { result.ExecuteSQL("select 7"); }), "<none>");
  }
}

TEST(PgScripted, CharsetTable) {
  struct Case {
    Integer codePage;
    const char* name;
  };
  const Case cases[] = {{949, "UHC"}, {51949, "EUC_KR"}, {65001, "UTF8"}, {866, "WIN866"}, {1361, "JOHAB"}};
  for (const Case& c : cases) {
    EXPECT_EQ(TPgSQLProtocol::GetCharsetByCodePage(c.codePage), c.name);
    EXPECT_EQ(TPgSQLProtocol::GetCodePageByCharset(c.name), c.codePage);
  }
  EXPECT_EQ(TPgSQLProtocol::GetCodePageByCharset("euc_kr"), 51949);
  EXPECT_EQ(TPgSQLProtocol::GetCodePageByCharset("EUC_JIS_2004"), 20932);  // the first of four
  EXPECT_EQ(TPgSQLProtocol::GetCharsetByCodePage(50221), "EUC_JIS_2004");
  EXPECT_EQ(TPgSQLProtocol::GetCodePageByCharset("SQL_ASCII"), 0);
  EXPECT_EQ(TPgSQLProtocol::GetCharsetByCodePage(12345), "");
  EXPECT_EQ(TPgSQLProtocol::GetAnsiCharset(), "UHC");
}

// Values of rows the row reader takes where they lie and values it leaves to the value reader come
// out alike however the reply is cut into reads: every value once, in its column and row, the value
// reader resuming after the row reader stops and the row reader after the value reader. A length
// past the row stops the row reader, and the row is refused as without it.
TEST(PgScripted, RowReaderAndValueReaderShareEachRowHoweverItArrives) {
  struct TSeen {
    std::vector<std::string> values;  // "row:column=value", in the order read
    Integer byRowReader = 0;
    static std::string Entry(Integer row, Integer column, Integer length, const char* bytes) {
      return std::to_string(row) + ":" + std::to_string(column) + "=" +
             (length < 0 ? std::string("<null>") : std::string(bytes, static_cast<std::size_t>(length)));
    }
    static void Value(void* object, TPgBufferProvider& provider, Integer length, Integer column, Integer row,
                      void*) {
      std::string value(static_cast<std::size_t>(std::max(length, 0)), '\0');
      provider.ReadBytes(value.data(), 0, static_cast<Integer>(value.size()));
      static_cast<TSeen*>(object)->values.push_back(Entry(row, column, length, value.data()));
    }
    // Takes every value but those of column 1 and those beginning with "!".
    static Integer Row(void* object, const Byte* values, Integer size, Integer& column, Integer columns,
                       Integer row, void*) {
      auto* seen = static_cast<TSeen*>(object);
      return WalkRowValues(values, size, column, columns, [&](Integer at, Integer length, const Byte* b) {
        const auto* bytes = reinterpret_cast<const char*>(b);
        if (at == 1 || (length > 0 && bytes[0] == '!')) return false;
        seen->values.push_back(Entry(row, at, length, bytes));
        ++seen->byRowReader;
        return true;
      });
    }
  };
  const auto nullValue = Be32(0xFFFFFFFF);
  const auto row = [&](const std::vector<std::string>& values) {
    std::string body = Be16(4);
    for (const std::string& value : values)
      body += value == "<null>" ? nullValue : Be32(static_cast<std::uint32_t>(value.size())) + value;
    return Msg('D', body);
  };
  const std::vector<std::vector<std::string>> rows = {
      {"a", "b", "c", "d"},
      {"", "<null>", "<null>", ""},
      {"!left", "b", "c", "!left"},
      {std::string(5000, 'x'), "y", "!z", std::string(300, 'w')},
  };
  std::string reply = TextColumns({"c0", "c1", "c2", "c3"});
  std::vector<std::string> expected;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    reply += row(rows[r]);
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      expected.push_back(std::to_string(r) + ":" + std::to_string(c) + "=" + rows[r][c]);
  }
  reply += Complete("SELECT 4") + Ready();
  // The reply's rows, cut into reads of chunk bytes, read with the row reader set.
  const auto fetch = [](const std::string& rowsReply, std::size_t chunk, TSeen& seen) {
    auto protocol = MakeOwned<TTestProtocol>();
    TPgFakeVio* fake = protocol->AddFake();
    fake->AddChunk(SessionStart() + VersionReply());
    fake->AddChunked(rowsReply, chunk);
    ConnectTo(*protocol);
    TPgSQLStatement statement;
    statement.FetchAll = true;
    protocol->ExecuteSimpleQuery(statement, "select", 0);
    protocol->SetRowReader(&TSeen::Row);
    return protocol->FetchRows(statement, 10, &TSeen::Value, &seen, nullptr, 0);
  };
  for (const std::size_t chunk :
       {reply.size(), std::size_t{1}, std::size_t{5}, std::size_t{11}, std::size_t{4099}}) {
    SCOPED_TRACE(chunk);
    TSeen seen;
    EXPECT_EQ(fetch(reply, chunk, seen), 4);
    EXPECT_EQ(seen.values, expected);
    // Whole in one read, the row reader takes all it should: the rows' first values, the nulls,
    // "c" after a value left to the value reader, the long value at the end.
    if (chunk == reply.size()) EXPECT_EQ(seen.byRowReader, 9);
  }
  // A value longer than its row, met by the row reader where it lies.
  const std::string damaged = TextColumns({"c0", "c1", "c2", "c3"}) + "D" + Be32(22) + Be16(4) + Be32(1) +
                              "a" + Be32(1) + "b" + Be32(100) + "cd" + Complete("SELECT 1") + Ready();
  TSeen seen;
  EXPECT_EQ(RaisedMessage<EPgError>([&] { fetch(damaged, damaged.size(), seen); }),
            "Unexpected server response");
  EXPECT_EQ(seen.values, (std::vector<std::string>{"0:0=a", "0:1=b"}));
}

// A row is followed by the next one, or by what the message loop must see: a notice, a server
// parameter, a notification, an error, the end of the rows. Cut into reads of any size (a read may
// end right at a row's type byte), every row comes whole and in order, what came between them is
// handed on, and a block that ends between rows is taken up by the next.
TEST(PgScripted, WhatComesBetweenRowsGoesThroughTheLoopAndTheRowsGoOn) {
  struct TSeen {
    std::vector<String> values;
    std::vector<String> heard;
    static void Value(void* object, TPgBufferProvider& provider, Integer length, Integer, Integer, void*) {
      static_cast<TSeen*>(object)->values.push_back(provider.ReadStringLen(length));
    }
    void OnNotice(TPgErrors* notices) {
      for (Integer i = 0; i < notices->Count(); ++i)
        heard.push_back("notice " + notices->Items(i)->Message());
    }
    void OnNotification(const String& channel, Integer processId, const String& payload) {
      heard.push_back("notify " + channel + " " + std::to_string(processId) + " " + payload);
    }
  };
  const std::string rows = TextColumns({"c"}) + DataRow({"1"}) +
                           ServerError('N', "NOTICE", "00000", "between") + DataRow({"2"}) +
                           ParamStatus("application_name", "moved") + DataRow({"3"}) +
                           Msg('A', Be32(99) + Cstr("chan") + Cstr("load")) + DataRow({"4"}) + DataRow({"5"});
  const std::string done = Complete("SELECT 5") + Ready();
  const std::string failed = ServerError('E', "ERROR", "22012", "division by zero") + Ready();
  for (const bool fails : {false, true}) {
    const std::string reply = rows + (fails ? failed : done);
    for (const std::size_t chunk :
         {reply.size(), std::size_t{1}, std::size_t{6}, std::size_t{7}, std::size_t{12}}) {
      SCOPED_TRACE(std::to_string(chunk) + (fails ? " failing" : ""));
      auto protocol = MakeOwned<TTestProtocol>();
      TPgFakeVio* fake = protocol->AddFake();
      fake->AddChunk(SessionStart() + VersionReply());
      fake->AddChunked(reply, chunk);
      fake->AddChunk(TextColumns({"v"}) + DataRow({"after"}) + Complete("SELECT 1") + Ready());
      ConnectTo(*protocol);
      TSeen seen;
      protocol->SetOnNotice(MakeMethod<&TSeen::OnNotice>(&seen));
      protocol->SetOnNotification(MakeMethod<&TSeen::OnNotification>(&seen));
      protocol->SetImmediateNotices(true);
      TPgSQLStatement statement;
      statement.FetchAll = true;
      protocol->ExecuteSimpleQuery(statement, "select", 0);
      // Two rows a block: the third block ends between rows 4 and 5, the last at the end.
      Integer rowsRead = 0;
      const auto readAll = [&] {
        for (Integer block = 0; block < 3; ++block) {
          rowsRead = protocol->FetchRows(statement, rowsRead + 2, &TSeen::Value, &seen, nullptr, rowsRead);
          if (rowsRead < 4) EXPECT_EQ(protocol->State(), psFetching);
        }
      };
      EXPECT_EQ(RaisedMessage<EPgError>(readAll), fails ? "division by zero" : "<none>");
      EXPECT_EQ(seen.values, (std::vector<String>{"1", "2", "3", "4", "5"}));
      EXPECT_EQ(seen.heard, (std::vector<String>{"notice between", "notify chan 99 load"}));
      EXPECT_EQ(protocol->GetServerParameter("application_name"), "moved");
      EXPECT_EQ(protocol->State(), psReady);
      if (!fails) EXPECT_TRUE(statement.NoData);
      // In step: the next statement reads its own answer.
      TPgSQLResultSet next(protocol.get());
      next.ExecuteSQL("select 'after'");
      EXPECT_EQ(next.GetValue(0, 0), "after");
    }
  }
}

// A description reads alike whole in one read or cut across reads: every number of every column,
// an empty name, a name that is no ASCII text decoded as the net decodes text, and nothing kept
// of what was worked out for an earlier description of the statement.
TEST(PgScripted, ColumnDescriptionsReadAlikeHoweverTheyArrive) {
  const std::string hangul = "\xED\x99\x98\xEC\x9E\x90";  // two syllables in UTF-8
  const std::string three =
      Msg('T', Be16(3) + Cstr("cno") + Be32(16384) + Be16(1) + Be32(1043) + Be16(0xFFFF) + Be32(14) +
                   Be16(0) + Cstr("") + Be32(0) + Be16(0xFFFE) + Be32(23) + Be16(4) + Be32(0xFFFFFFFF) +
                   Be16(1) + Cstr(hangul) + Be32(0x80000001) + Be16(0x7FFF) + Be32(0xFFFFFFF0) +
                   Be16(0x8000) + Be32(0x12345678) + Be16(2));
  const std::string two = TextColumns({"a", "b"});
  const auto reply = [](const std::string& description) {
    return description + Complete("SELECT 0") + Ready();
  };
  struct TRead {
    std::vector<TPgSQLItemDesc> first;
    std::vector<TPgSQLItemDesc> second;
  };
  const auto read = [&](std::size_t chunk, bool unicode) {
    auto protocol = MakeOwned<TTestProtocol>();
    TPgFakeVio* fake = protocol->AddFake();
    fake->AddChunk(SessionStart() + VersionReply());
    fake->AddChunked(reply(three), chunk);
    fake->AddChunked(reply(two), chunk);
    ConnectTo(*protocol);
    protocol->SetUseUnicode(unicode);
    TPgSQLStatement statement;
    statement.FetchAll = true;
    const auto run = [&] {
      protocol->ExecuteSimpleQuery(statement, "select", 0);
      protocol->FetchRows(
          statement, 10, [](void*, TPgBufferProvider&, Integer, Integer, Integer, void*) {}, nullptr, nullptr,
          0);
    };
    TRead result;
    run();
    result.first = statement.Fields;
    for (TPgSQLItemDesc& column : statement.Fields) {
      column.TypeName = "worked out";
      column.TypeNamespace = "pg_catalog";
      column.DataType = column.SubDataType = column.Size = column.Scale = 7;
    }
    run();
    result.second = statement.Fields;
    return result;
  };
  const auto same = [](const TPgSQLItemDesc& a, const TPgSQLItemDesc& b) {
    return a.Name == b.Name && a.TableOID == b.TableOID && a.ColumnNumber == b.ColumnNumber &&
           a.TypeOID == b.TypeOID && a.TypeSize == b.TypeSize && a.TypeModifier == b.TypeModifier &&
           a.FormatCode == b.FormatCode && a.TypeName == b.TypeName && a.TypeNamespace == b.TypeNamespace &&
           a.DataType == b.DataType && a.SubDataType == b.SubDataType && a.Size == b.Size &&
           a.Scale == b.Scale;
  };
  for (const bool unicode : {false, true}) {
    SCOPED_TRACE(unicode);
    const TRead whole = read(reply(three).size() + reply(two).size(), unicode);
    const String decoded =
        DecodeText(unicode ? Encoding::UTF8() : Encoding::Default(),
                   reinterpret_cast<const Byte*>(hangul.data()), static_cast<Integer>(hangul.size()));
    const auto item = [](const String& name, Cardinal table, SmallInt column, Cardinal type, SmallInt size,
                         Integer modifier, SmallInt format) {
      TPgSQLItemDesc desc;
      desc.Name = name;
      desc.TableOID = table;
      desc.ColumnNumber = column;
      desc.TypeOID = type;
      desc.TypeSize = size;
      desc.TypeModifier = modifier;
      desc.FormatCode = format;
      return desc;
    };
    const TPgSQLItemDesc expected[] = {
        item("cno", 16384, 1, 1043, -1, 14, 0), item("", 0, -2, 23, 4, -1, 1),
        item(decoded, 0x80000001u, 0x7FFF, 0xFFFFFFF0u, -0x8000, 0x12345678, 2)};
    ASSERT_EQ(whole.first.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(same(whole.first[i], expected[i])) << i;
    ASSERT_EQ(whole.second.size(), 2u);
    EXPECT_EQ(whole.second[1].Name, "b");
    EXPECT_EQ(whole.second[1].TypeOID, 25u);
    for (const TPgSQLItemDesc& column : whole.second) {
      EXPECT_TRUE(column.TypeName.empty() && column.TypeNamespace.empty()) << column.Name;
      EXPECT_EQ(column.DataType + column.SubDataType + column.Size + column.Scale, 0) << column.Name;
    }
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{40}}) {
      SCOPED_TRACE(chunk);
      const TRead cut = read(chunk, unicode);
      ASSERT_EQ(cut.first.size(), whole.first.size());
      ASSERT_EQ(cut.second.size(), whole.second.size());
      for (std::size_t i = 0; i < whole.first.size(); ++i)
        EXPECT_TRUE(same(cut.first[i], whole.first[i])) << i;
      for (std::size_t i = 0; i < whole.second.size(); ++i)
        EXPECT_TRUE(same(cut.second[i], whole.second[i])) << i;
    }
  }
}

TEST(PgScripted, StatementIdsAndFetchText) {
  TTestProtocol protocol;
  const String a = protocol.GenerateStatementID();
  const String b = protocol.GenerateStatementID();
  EXPECT_EQ(a.rfind("ST", 0), 0u);
  EXPECT_NE(a, b);
  // "ST", the session's address, then the counter, which goes up by one per name.
  const String prefix =
      "ST" + std::to_string(reinterpret_cast<std::uintptr_t>(static_cast<TPgSQLProtocol*>(&protocol)));
  ASSERT_EQ(a.rfind(prefix, 0), 0u) << a;
  ASSERT_EQ(b.rfind(prefix, 0), 0u) << b;
  EXPECT_EQ(std::stoull(b.substr(prefix.size())), std::stoull(a.substr(prefix.size())) + 1) << a << " " << b;
  // Into a text that held an earlier name (a kept statement's): the same form, the next number.
  String id = "ST" + String(40, '9');
  protocol.AssignStatementID(id);
  EXPECT_EQ(id, prefix + std::to_string(std::stoull(b.substr(prefix.size())) + 1));
  EXPECT_EQ(protocol.GenerateStatementID(),
            prefix + std::to_string(std::stoull(b.substr(prefix.size())) + 2));
  EXPECT_EQ(TPgSQLProtocol::MakeFetchSQL("ST1", true, 5), "FETCH ALL FROM ST1");
  EXPECT_EQ(TPgSQLProtocol::MakeFetchSQL("ST1", false, 50), "FETCH FORWARD 50 FROM ST1");
}

// A freed statement leaves its column list's storage, emptied, to the next description on its
// thread that fits in it; a larger one or a second taker makes its own.
TEST(PgScripted, AFreedStatementsColumnStorageServesTheNextDescription) {
  // Whatever an earlier statement left on the thread is held aside for the test.
  auto holder = MakeOwned<TPgSQLStatement>();
  holder->TakeSpareColumns(1);
  auto first = MakeOwned<TPgSQLStatement>();
  first->Fields.assign(40, TPgSQLItemDesc());
  first->Fields[0].Name = "a column name longer than a short string holds";
  const TPgSQLItemDesc* storage = first->Fields.data();
  first.reset();
  auto next = MakeOwned<TPgSQLStatement>();
  next->TakeSpareColumns(41);
  EXPECT_EQ(next->Fields.capacity(), 0u);
  next->TakeSpareColumns(3);
  EXPECT_EQ(next->Fields.data(), storage);
  EXPECT_TRUE(next->Fields.empty());
  auto other = MakeOwned<TPgSQLStatement>();
  other->TakeSpareColumns(3);
  EXPECT_EQ(other->Fields.capacity(), 0u);
}

}  // namespace
}  // namespace halvoy
