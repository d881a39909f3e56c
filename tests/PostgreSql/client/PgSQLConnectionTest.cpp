// The PostgreSQL server connection against the test bed's server: connecting, encodings, date
// style, schema, spare sessions, errors and the settings by property id.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/vio/DalVioOptions.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/client/PgConnectionPool.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgTypeCache.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgRow.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/StrUtils.h"
#include "tests/PostgreSql/PgHangGuard.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/PgPooledConnection.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::NewSuperConnection;
using test::NewTestConnection;
using test::TTapConnection;

// "증명서" in code page 949, the library's 8-bit text.
const String kCertificate = "\xC1\xF5\xB8\xED\xBC\xAD";
// "똠": in code page 949 (UHC) but not in EUC-KR.
const String kUhcOnly = "\x8C\x63";

// Follows one connection through connect, use, disconnect and a second connect. Expected values
// assume a 15.x server with default settings. A second connection watches from outside, because a
// closed session cannot report its own end.
TEST(PgSQLConnection, ConnectsReadsTheSessionAndDisconnects) {
  HALVOY_REQUIRE_PG();
  auto connection = NewSuperConnection();
  // With no session the version counts as 0.0, so even 0.1 is not reached. The same question after
  // Disconnect further down shows that the version is forgotten with the session.
  EXPECT_FALSE(connection->VersionAtLeast(0, 1));
  connection->Connect(String());
  ASSERT_TRUE(connection->GetConnected());
  // The settings the server does not report come with its version, in one query.
  EXPECT_EQ(connection->SentQueries(),
            (std::vector<std::string>{
                "SELECT VERSION(), current_setting('bytea_output'), scale(1::money::numeric), "
                "current_setting('default_transaction_isolation')"}));
  // rfind with start 0 can match only at the front, so a result of 0 means "starts with". The
  // tests on 15.0 and 16.0 below hold the server to the same major version.
  EXPECT_EQ(connection->GetServerVersion().rfind("15.", 0), 0u) << connection->GetServerVersion();
  EXPECT_EQ(connection->GetServerVersionFull().rfind("PostgreSQL 15", 0), 0u);
  EXPECT_EQ(connection->GetClientVersion(), "8.0 Direct");
  EXPECT_EQ(connection->DefaultIsolation(), "read committed");
  EXPECT_EQ(connection->DefaultIsolationUpper(), "READ COMMITTED");
  EXPECT_TRUE(connection->VersionAtLeast(15, 0));
  EXPECT_TRUE(connection->VersionAtLeast(9, 6));
  EXPECT_FALSE(connection->VersionAtLeast(16, 0));
  EXPECT_EQ(connection->SelectValue("select current_setting('application_name')"), "halvoy tests");
  EXPECT_TRUE(connection->IntegerDateTimes());
  EXPECT_TRUE(connection->ByteaHex());
  EXPECT_EQ(connection->DateStyleFormat(), dfISO);
  // 2 is year, month, day, which ValueSettings below gives as kPgOrderYMD. ISO output puts the
  // year first, so the MDY or DMY part of the server's setting does not change it.
  EXPECT_EQ(connection->DateOrder(), 2);
  const TPgValueSettings settings = connection->ValueSettings();
  EXPECT_TRUE(settings.IntegerDateTimes);
  EXPECT_TRUE(settings.ByteaHexOutput);
  EXPECT_EQ(settings.DateStyle, kPgStyleISO);
  EXPECT_EQ(settings.DateOrder, kPgOrderYMD);
  // The digits of money follow the server's locale, so the expected number is read from the server
  // instead of being written here.
  EXPECT_EQ(settings.MoneyFractionDigits,
            std::stoi(connection->SelectValue("select scale(1::money::numeric)")));
  EXPECT_TRUE(connection->CheckIsValid());
  connection->Ping();

  // Taken while the protocol is there: the number is needed after the disconnect, both to look for
  // the old backend and to tell the new session from it.
  const Integer pid = connection->GetProtocol()->ProcessID();
  auto observer = test::ConnectSuper();
  const String alive = "select count(*) from pg_stat_activity where pid = " + IntToStr(pid);
  EXPECT_EQ(test::Scalar(*observer, alive), "1");
  connection->Disconnect();
  EXPECT_FALSE(connection->GetConnected());
  EXPECT_FALSE(connection->VersionAtLeast(0, 1));
  // The server ends the backend once it reads Terminate.
  for (int i = 0; i < 200 && test::Scalar(*observer, alive) != "0"; ++i) usleep(10000);
  // The loop above polls up to 200 times with 10 ms between, about two seconds. A backend still
  // listed by then fails here and does not hang the test.
  EXPECT_EQ(test::Scalar(*observer, alive), "0");

  // Connecting again builds a fresh session.
  connection->Connect(String());
  // A different backend process shows that Connect opened a new session and did not take up the
  // old one.
  EXPECT_NE(connection->GetProtocol()->ProcessID(), pid);
}

// A literal quoted by the connection reads back as its text whatever the session's
// standard_conforming_strings says after a SET, a SET LOCAL, a rollback, a RESET; on a connection
// sharing the session (AssignConnect) and after a reconnect. Not connected, nothing is escaped.
TEST(PgSQLConnection, LiteralsFollowTheSessionsStringSetting) {
  HALVOY_REQUIRE_PG();
  // The five characters a\b'c hold both signs whose quoting matters. The quote is doubled in
  // either form; the backslash is doubled only when the server would read it as an escape.
  const String text = "a\\b'c";
  const String plain = "'a\\b''c'";
  const String escaped = "'a\\\\b''c'";
  auto connection = test::NewSuperConnection();
  // Without a session there is no setting to follow, so the form for standard_conforming_strings =
  // on is used.
  EXPECT_EQ(connection->QuoteLiteral(text), plain);
  connection->Connect(String());
  // Checks the written form and then the round trip through the server. With the setting off, the
  // plain form would turn \b into a backspace; with it on, the escaped form would come back with
  // two backslashes.
  const auto readsBack = [&](TPgSQLConnection& c, const String& expected, const char* step) {
    EXPECT_EQ(c.QuoteLiteral(text), expected) << step;
    EXPECT_EQ(c.SelectValue("select " + c.QuoteLiteral(text)), text) << step;
  };
  // The flag is the state expected after the statement has run, not what its words ask for:
  // "rollback" appears once with each outcome.
  struct Step {
    const char* sql;
    bool off;
  };
  // The steps build on one another, so their order matters. A SET inside a block goes with its
  // rollback, and a SET LOCAL ends even at commit. The last three commit "off", turn it on inside
  // a block and roll back to "off", which the shared connection below starts from.
  const Step steps[] = {
      {"set standard_conforming_strings = off", true},
      {"reset standard_conforming_strings", false},
      {"begin; set standard_conforming_strings = off", true},
      {"rollback", false},
      {"begin; set local standard_conforming_strings = off", true},
      {"commit", false},
      {"set standard_conforming_strings = off", true},
      {"begin; set standard_conforming_strings = on", false},
      {"rollback", true},
  };
  for (const Step& step : steps) {
    connection->ExecuteSimple(step.sql);
    readsBack(*connection, step.off ? escaped : plain, step.sql);
  }
  // A connection sharing the session takes its setting, and both follow a change made on either.
  auto sharing = test::NewSuperConnection();
  // This connection never calls Connect; it works on the other's session. The escaped form
  // expected next is the "off" left by the last step above.
  sharing->AssignConnect(connection.get());
  readsBack(*sharing, escaped, "shared");
  sharing->ExecuteSimple("set standard_conforming_strings = on");
  readsBack(*connection, plain, "changed by the other");
  readsBack(*sharing, plain, "changed by itself");
  connection->ExecuteSimple("set standard_conforming_strings = off");
  readsBack(*sharing, escaped, "changed again by the other");
  // A new session starts from the server's default.
  sharing->Disconnect();
  connection->Disconnect();
  connection->Connect(String());
  // The old session ended with the setting off, so the plain form here shows that Connect does not
  // carry the old session's state over.
  readsBack(*connection, plain, "reconnected");
}

TEST(PgSQLConnection, EncodingFollowsTheDatabaseUnlessACharsetIsSet) {
  HALVOY_REQUIRE_PG();
  const test::PgServer& server = *test::TestPgServer();
  struct Case {
    // The last field tells whether a SET client_encoding is expected on the wire; the two before
    // it are the encoding the server reports and the connection's bytes per character.
    std::string database;
    const char* charset;
    bool unicode;
    const char* clientEncoding;
    Integer bytesPerChar;
    bool setSent;
  };
  // A SET goes out only where the wanted encoding differs from the one in force: "utf8" on the
  // UTF8 database sends none, while " uhc " is trimmed, upper-cased and sent. The same UTF8
  // session counts 4 bytes per character for 8-bit text and 1 with Unicode on.
  const Case cases[] = {
      {server.database, "", false, "UTF8", 4, false},
      {server.database, "", true, "UTF8", 1, false},
      {server.database, " uhc ", false, "UHC", 2, true},
      {server.database, "utf8", false, "UTF8", 4, false},
      {server.euckr_database, "", false, "EUC_KR", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database + " / '" + c.charset + "'" + (c.unicode ? " unicode" : ""));
    auto connection = NewTestConnection(server.super, c.database);
    connection->SetProp(prCharset, String(c.charset));
    connection->SetProp(prUseUnicode, c.unicode);
    connection->Connect(String());
    EXPECT_EQ(connection->SelectValue("show client_encoding"), c.clientEncoding);
    EXPECT_EQ(connection->BytesPerChar(), c.bytesPerChar);
    const std::vector<std::string> queries = connection->SentQueries();
    // Looks through the whole list, so a SET sent at an unexpected place is found too. The "show
    // client_encoding" query above is also in the list but does not begin with the prefix.
    const bool setSent = std::any_of(queries.begin(), queries.end(), [](const std::string& q) {
      return q.rfind("SET client_encoding", 0) == 0;
    });
    EXPECT_EQ(setSent, c.setSent);
    if (c.setSent) {
      // Entry 0 is the version query. The encoding has to be settled directly after it, before
      // further text passes between the two sides.
      EXPECT_EQ(queries[1], std::string("SET client_encoding='") + c.clientEncoding + "'");
    }
  }
}

// The program's text is in code page 949 whatever the session uses, so it is converted on the way
// out and back. The round trip is tried with the database's own encoding and with UHC.
TEST(PgSQLConnection, KoreanTextRoundTripsInEveryClientEncoding) {
  HALVOY_REQUIRE_PG();
  const test::PgServer& server = *test::TestPgServer();
  for (const char* charset : {"", "UHC"}) {
    SCOPED_TRACE(charset);
    auto connection = NewSuperConnection();
    connection->SetProp(prCharset, String(charset));
    connection->Connect(String());
    EXPECT_EQ(connection->SelectValue("select '" + kCertificate + "'"), kCertificate);
    // The text is six bytes. A length of 3 shows that the server saw three characters; the round
    // trip alone would also pass if the bytes had been stored wrongly and returned unchanged.
    EXPECT_EQ(connection->SelectValue("select length('" + kCertificate + "')"), "3");
    EXPECT_EQ(connection->SelectValue("select '" + kUhcOnly + "'"), kUhcOnly);
    // *charset == 0 is true for the empty setting, where the session keeps the database's
    // encoding. With UHC on a UTF8 database the two differ.
    EXPECT_EQ(connection->ValueSettings().ClientIsServerEncoding, *charset == 0);
  }
  // An EUC_KR database keeps the characters EUC-KR has.
  auto connection = NewTestConnection(server.super, server.euckr_database);
  connection->Connect(String());
  EXPECT_EQ(connection->SelectValue("select '" + kCertificate + "'"), kCertificate);
  EXPECT_EQ(connection->SelectValue("select length('" + kCertificate + "')"), "3");
  EXPECT_TRUE(connection->ValueSettings().ClientIsServerEncoding);
}

// A character the client encoding has no form of would be stored as '?': in the statement's text
// and in a parameter, in either form, it is refused by name and nothing is stored; the session
// goes on, and text the encoding holds is stored as typed.
TEST(PgSQLConnection, ACharacterTheClientEncodingLacksIsRefusedNotStoredAsAQuestionMark) {
  HALVOY_REQUIRE_PG();
  const test::PgServer& server = *test::TestPgServer();
  auto connection = NewTestConnection(server.super, server.euckr_database);
  connection->Connect(String());
  connection->ExecuteSimple("create temp table patient(name text)");
  // 51949 is the code page number of EUC-KR. The message names the character and its code point,
  // so the tests below compare it whole.
  const String refusal = "The character '" + kUhcOnly + "' (U+B620) has no form in code page 51949";
  const String name = kCertificate + kUhcOnly;
  // Here the character sits in the statement's own text. The query after it shows that the session
  // was not left in the middle of an exchange.
  EXPECT_EQ(test::RaisedMessage<EConvertError>(
                [&] { connection->ExecuteSimple("insert into patient values ('" + name + "')"); }),
            refusal);
  EXPECT_EQ(connection->SelectValue("select 1"), "1");
  // Rows the table should hold so far. It grows only when a storable name is executed, so a
  // refused run that stored something breaks the count.
  Integer stored = 0;
  // Four runs, two execute modes by two ways to bring the character in: unprepared, it is in the
  // statement's text and the parameter is empty; prepared, it is in the parameter and the text is
  // plain ASCII.
  for (const Byte mode : {kPgExecuteSimple, kPgExecuteExtended}) {
    for (const bool prepared : {false, true}) {
      SCOPED_TRACE(std::to_string(mode) + (prepared ? " prepared" : ""));
      TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
      command->SetConnection(connection.get());
      command->SetProp(prExecuteMode, mode);
      command->SetSQL(prepared ? "insert into patient values (:name)"
                               : "insert into patient values ('" + name + "' || :name)");
      command->Params()->GetItem(0)->SetDataType(dtAnsiText);
      command->Params()->GetItem(0)->SetValue(Variant(prepared ? name : String("")));
      if (prepared) command->Prepare();
      // Setting the text and preparing pass without an error in these runs; the refusal comes from
      // Execute, with the same message on each path.
      EXPECT_EQ(test::RaisedMessage<EConvertError>([&] { command->Execute(); }), refusal);
      EXPECT_EQ(connection->SelectValue("select count(*) from patient"), IntToStr(stored));
      if (!prepared) continue;
      // The same prepared command runs again with a name EUC-KR can hold, which shows that a
      // refused value does not spoil the prepared statement.
      command->Params()->GetItem(0)->SetValue(Variant(kCertificate));
      command->Execute();
      ++stored;
    }
  }
  // One good row from the prepared run of each execute mode gives 2. Comparing with the name also
  // shows that the rows hold the text itself and not a replacement.
  EXPECT_EQ(connection->SelectValue("select count(*) from patient where name = '" + kCertificate + "'"), "2");
}

TEST(PgSQLConnection, ACharsetIsWrittenAsOneStringLiteral) {
  HALVOY_REQUIRE_PG();
  // A quote in the setting cannot end the literal and start a statement of its own.
  auto connection = NewSuperConnection();
  // The server has to refuse this as an unknown encoding name. An error of any other kind would
  // mean that the text was split.
  connection->SetProp(prCharset, String("UTF8'; CREATE TEMP TABLE injected(i int); --"));
  const std::string message = test::RaisedMessage<EPgError>([&] { connection->Connect(String()); });
  EXPECT_NE(message.find("invalid value for parameter \"client_encoding\""), std::string::npos) << message;
  EXPECT_FALSE(connection->GetConnected());
  const std::vector<std::string> queries = connection->SentQueries();
  // Just the version query and the refused SET: the connection stops at the error and sends
  // nothing more.
  ASSERT_EQ(queries.size(), 2u);
  // The setting is upper-cased like any charset name, which is why the words come out in capitals.
  // The doubled quote keeps the whole text inside one literal.
  EXPECT_EQ(queries[1], "SET client_encoding='UTF8''; CREATE TEMP TABLE INJECTED(I INT); --'");
}

// What the connection asks a server that reports nothing depends on the server's version: the
// client encoding's name for Unicode, integer_datetimes from 8.0, bytea_output from 9.0, the date
// style from 8.0 (kept as it was before), the money unit's decimals from 8.3.
TEST(PgSQLConnection, AnOlderServerIsAskedWhatItsVersionHas) {
  using Answers = std::map<std::string, std::optional<std::string>>;
  // The answers are keyed by the exact text of the question. The expected queries are compared as
  // a whole list, so their order and the absence of further ones are checked too.
  struct Case {
    const char* version;
    const char* charset;
    Answers answers;
    std::vector<std::string> queries;
    bool integerDateTimes;
    bool byteaHex;
    TPgDateStyleFormat format;
    Byte order;
    Integer bytesPerChar;
  };
  // The version comes first because it decides what else is asked. Without a charset the server's
  // encoding is set by name, so EUC_KR goes out for 7.4. On 8.0 "utf8" becomes UNICODE, the name
  // in use before 8.1. On 8.3 a date style without an answer gives dfUnknown and order 2.
  const Case cases[] = {
      {"PostgreSQL 7.4.30 on i686",
       "",
       {{"show server_encoding", "EUC_KR"}},
       {"SELECT VERSION()", "show server_encoding", "SET client_encoding='EUC_KR'"},
       false,
       false,
       dfISO,
       2,
       3},
      {"PostgreSQL 8.0.26 on i686",
       "utf8",
       {{"show server_encoding", "UNICODE"},
        {"show integer_datetimes", "off"},
        {"show datestyle", "ISO, MDY"}},
       {"SELECT VERSION()", "show server_encoding", "SET client_encoding='UNICODE'", "show integer_datetimes",
        "show datestyle"},
       false,
       false,
       dfISO,
       2,
       4},
      {"PostgreSQL 8.3.23 on i686",
       "UHC",
       {{"show server_encoding", "UTF8"},
        {"show integer_datetimes", "on"},
        {"show datestyle", std::nullopt},
        {"select scale(1::money::numeric)", "2"}},
       {"SELECT VERSION()", "show server_encoding", "SET client_encoding='UHC'", "show integer_datetimes",
        "show datestyle", "select scale(1::money::numeric)"},
       true,
       false,
       dfUnknown,
       2,
       2},
      {"PostgreSQL 9.0.23 on x86_64",
       "",
       {{"show server_encoding", "UTF8"},
        {"show integer_datetimes", "on"},
        {"show bytea_output", "hex"},
        {"show datestyle", "SQL, DMY"},
        {"select scale(1::money::numeric)", "0"}},
       {"SELECT VERSION()", "show server_encoding", "SET client_encoding='UTF8'", "show integer_datetimes",
        "show bytea_output", "show datestyle", "select scale(1::money::numeric)"},
       true,
       true,
       dfSQL,
       1,
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // The scripted connection answers from the tables set below, so these cases run without a
    // server and need no HALVOY_REQUIRE_PG.
    auto connection = MakeOwned<test::TScriptedConnection>();
    connection->version = c.version;
    connection->answers = c.answers;
    connection->SetServer("old.clinic");
    connection->SetProp(prCharset, String(c.charset));
    connection->Connect(String());
    // Compares the questions in the order they were sent. A new question in the connect sequence
    // has to be added to the lists above for the versions that get it.
    EXPECT_EQ(connection->queries, c.queries);
    EXPECT_EQ(connection->IntegerDateTimes(), c.integerDateTimes);
    EXPECT_EQ(connection->ByteaHex(), c.byteaHex);
    EXPECT_EQ(connection->DateStyleFormat(), c.format);
    EXPECT_EQ(connection->DateOrder(), c.order);
    EXPECT_EQ(connection->BytesPerChar(), c.bytesPerChar);
  }
}

// A server that reports its version at start-up from 9.0 on is asked bytea_output and the money
// scale in the version's query: one round trip where there were three. What it did not report
// beside them is still asked on its own; an older one, or none reported, keeps the road above.
TEST(PgSQLConnection, AReportedVersionFromNineOnIsAskedItsSettingsInOneQuery) {
  using Reported = std::vector<std::pair<std::string, std::string>>;
  // Must match the connection's text to the letter: it is both an expected query and the key under
  // which the scripted reply is found.
  const std::string together =
      "SELECT VERSION(), current_setting('bytea_output'), scale(1::money::numeric), "
      "current_setting('default_transaction_isolation')";
  // What a server tells at start-up, without its version. Used as it is, it makes the case of a
  // server that reports no version; the lambda below adds one.
  const Reported modern = {{"server_encoding", "UTF8"},
                           {"client_encoding", "UTF8"},
                           {"DateStyle", "ISO, MDY"},
                           {"integer_datetimes", "on"}};
  struct Case {
    const char* version;
    Reported reported;
    std::vector<std::string> queries;
    bool byteaHex;
    // Also fed to the scripted replies as the scale, so the value goes in on one side and must
    // come out on the other.
    Integer moneyDigits;
    // The query's bytea_output when it differs from what the connection takes.
    const char* queriedBytea = nullptr;
  };
  // Works on a copy, so the version added for one case does not reach the plain list that another
  // case uses.
  const auto with = [&modern](const char* serverVersion) {
    Reported reported = modern;
    reported.emplace_back("server_version", serverVersion);
    return reported;
  };
  // A packaged version such as "10.23 (Debian 10.23-1)" must still read as 10.23. The 9.0.23
  // server reports nothing but its number, so encoding, integer_datetimes and date style are asked
  // after the joined query. 8.4.22 is before 9.0: it gets the separate questions and none about
  // bytea_output, so hex stays false.
  const Case cases[] = {
      {"PostgreSQL 15.5 on x86_64", with("15.5"), {together}, false, 0},
      {"PostgreSQL 10.23 (Debian 10.23-1) on x86_64", with("10.23 (Debian 10.23-1)"), {together}, true, 2},
      {"PostgreSQL 9.0.23 on x86_64",
       {{"server_version", "9.0.23"}},
       {together, "show server_encoding", "SET client_encoding='UTF8'", "show integer_datetimes",
        "show datestyle"},
       false,
       0},
      {"PostgreSQL 8.4.22 on i686",
       with("8.4.22"),
       {"SELECT VERSION()", "select scale(1::money::numeric)"},
       false,
       2},
      {"PostgreSQL 15.5 on x86_64",
       modern,
       {"SELECT VERSION()", "show bytea_output", "select scale(1::money::numeric)"},
       false,
       0},
      // What the server reports at start-up wins over what the query reads.
      {"PostgreSQL 12.1 on x86_64",
       [&with] {
         Reported reported = with("12.1");
         reported.emplace_back("bytea_output", "hex");
         return reported;
       }(),
       {together},
       true,
       4,
       "escape"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version + std::string(" / ") + std::to_string(c.reported.size()) + " reported");
    auto connection = MakeOwned<test::TScriptedConnection>();
    connection->version = c.version;
    connection->reported = c.reported;
    // The query's answer follows the expected result unless the case names another. Only the last
    // case does: it reports "hex", is answered "escape", and must end with hex.
    const std::string bytea = c.queriedBytea != nullptr ? c.queriedBytea : c.byteaHex ? "hex" : "escape";
    const std::string scale = std::to_string(c.moneyDigits);
    // One full answer as the protocol sends it: column description, one row, command completion
    // and the ready message that ends the exchange. The row's order is that of the query's four
    // expressions.
    connection->replies = {{together, test::TextColumns({"version", "current_setting", "scale", "level"}) +
                                          test::DataRow({c.version, bytea, scale, "repeatable read"}) +
                                          test::Complete("SELECT 1") + test::Ready()}};
    // For the questions asked one by one. Both roads are given the same bytea_output and scale, so
    // they must lead to the same settings.
    connection->answers = {{"show server_encoding", "UTF8"},
                           {"show integer_datetimes", "on"},
                           {"show datestyle", "ISO, MDY"},
                           {"show bytea_output", bytea},
                           {"select scale(1::money::numeric)", scale}};
    connection->SetServer("new.clinic");
    connection->Connect(String());
    EXPECT_EQ(connection->queries, c.queries);
    EXPECT_EQ(connection->GetServerVersionFull(), c.version);
    EXPECT_EQ(connection->ByteaHex(), c.byteaHex);
    EXPECT_EQ(connection->MoneyFractionDigits(), c.moneyDigits);
    // Read only by the joined query; unknown otherwise, which keeps reads in BEGIN blocks.
    EXPECT_EQ(connection->DefaultIsolation(), c.queries.front() == together ? "repeatable read" : "");
    // The upper-case copy has to stay empty together with the original when the level was not
    // read.
    EXPECT_EQ(connection->DefaultIsolationUpper(), c.queries.front() == together ? "REPEATABLE READ" : "");
    EXPECT_TRUE(connection->IntegerDateTimes());
    EXPECT_EQ(connection->DateStyleFormat(), dfISO);
  }
}

// A server that reports a number from 9.0 on yet refuses the joined query (it has no money type,
// say) is asked as one of its version text: it connects where the questions one by one do, and
// fails with the server's own refusal where they fail. A session lost meanwhile is not asked again.
TEST(PgSQLConnection, ARefusedJoinedQueryFallsBackToTheQuestionsOneByOne) {
  // The same text as in the test above, again the key that the scripted reply is found by.
  const std::string together =
      "SELECT VERSION(), current_setting('bytea_output'), scale(1::money::numeric), "
      "current_setting('default_transaction_isolation')";
  // 42704 is PostgreSQL's code for an undefined object. As plain ERROR it leaves the session
  // usable once the ready message follows, which the cases below add or leave out.
  const std::string noMoney = test::ServerError('E', "ERROR", "42704", "type \"money\" does not exist");
  struct Case {
    const char* version;
    std::string joinedReply;
    std::vector<std::string> queries;
    std::string raised;
  };
  // The 8.2.15 server reports 9.6.24 but refuses; its version text then decides, and 8.2 is asked
  // neither bytea_output nor the scale, so it connects. On 9.6 the scale is asked alone, refused
  // again, and Connect fails with that. The FATAL reply has no ready message behind it: the
  // session is gone, and nothing further is sent.
  const Case cases[] = {
      {"PostgreSQL 8.2.15 on x86_64", noMoney + test::Ready(), {together, "SELECT VERSION()"}, "<none>"},
      {"PostgreSQL 9.6.24 on x86_64",
       noMoney + test::Ready(),
       {together, "SELECT VERSION()", "show bytea_output", "select scale(1::money::numeric)"},
       "type \"money\" does not exist"},
      {"PostgreSQL 9.6.24 on x86_64",
       test::ServerError('E', "FATAL", "57P01", "terminating connection due to administrator command"),
       {together},
       "terminating connection due to administrator command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version + std::string(" / ") + c.raised);
    auto connection = MakeOwned<test::TScriptedConnection>();
    connection->version = c.version;
    // The reported number is the same in each case and is what leads to the joined query; the
    // version text in the case differs from it only for the first.
    connection->reported = {{"server_version", "9.6.24"},
                            {"server_encoding", "UTF8"},
                            {"client_encoding", "UTF8"},
                            {"DateStyle", "ISO, MDY"},
                            {"integer_datetimes", "on"}};
    // Money is refused in the separate question as well, so a connection that asks for the scale
    // on its own cannot succeed here.
    connection->replies = {{together, c.joinedReply},
                           {"select scale(1::money::numeric)", noMoney + test::Ready()}};
    connection->answers = {{"show bytea_output", "hex"}};
    connection->SetServer("new.clinic");
    EXPECT_EQ(test::RaisedMessage<Exception>([&] { connection->Connect(String()); }), c.raised);
    EXPECT_EQ(connection->queries, c.queries);
    EXPECT_EQ(connection->GetConnected(), c.raised == "<none>");
    if (!connection->GetConnected()) continue;
    EXPECT_EQ(connection->GetServerVersionFull(), c.version);
    EXPECT_FALSE(connection->ByteaHex());
    // A server that is not asked the scale gets two decimals, and for the same reason hex output
    // counts as off above.
    EXPECT_EQ(connection->MoneyFractionDigits(), 2);
  }
}

// ParseDateStyle is static and works on text alone, so no server is needed. The orders are 0 for
// month first, 1 for day first and 2 for year first; 3 appears only for Redwood with SHOW_TIME.
TEST(PgSQLConnection, DateStyleTextsGiveFormatAndOrder) {
  struct Case {
    const char* text;
    TPgDateStyleFormat format;
    Byte order;
  };
  // ISO ignores the second word: "ISO, DMY" is still 2. For SQL only DMY gives 1, so "SQL, YMD"
  // falls to 0. German alone is day first, and Redwood gives 1 even with MDY. An unknown style
  // still reads DMY, while an empty text gives order 2.
  const Case cases[] = {
      {"ISO, MDY", dfISO, 2},
      {"ISO, DMY", dfISO, 2},
      {"SQL, DMY", dfSQL, 1},
      {"SQL, MDY", dfSQL, 0},
      {"SQL, YMD", dfSQL, 0},
      {"German, DMY", dfGerman, 1},
      {"German", dfGerman, 1},
      {"Postgres, MDY", dfPostgres, 0},
      {"Postgres, DMY", dfPostgres, 1},
      {"Redwood, MDY", dfRedwood, 1},
      {"Redwood, SHOW_TIME", dfRedwood, 3},
      {"Redwood", dfRedwood, 1},
      {"Other, DMY", dfUnknown, 1},
      {"", dfUnknown, 2},
  };
  for (const Case& c : cases) {
    TPgDateStyleFormat format = dfUnknown;
    // Starts at a number that no case expects, so an order the parser leaves unset is noticed.
    Byte order = 9;
    TPgSQLConnection::ParseDateStyle(c.text, format, order);
    EXPECT_EQ(format, c.format) << c.text;
    EXPECT_EQ(order, c.order) << c.text;
  }
}

// The setting is given before connecting, so Connect itself has to send the search path. Later
// changes are sent at once on the open session.
TEST(PgSQLConnection, SchemaSetsTheSearchPathQuotedWhereNeeded) {
  HALVOY_REQUIRE_PG();
  auto connection = NewSuperConnection();
  connection->SetProp(prSchema, String("a, B"));
  connection->Connect(String());
  // An unquoted B would be folded to b by the server, so it is quoted; the lower-case name needs
  // no quotes.
  EXPECT_EQ(connection->SelectValue("show search_path"), "a, \"B\"");
  EXPECT_TRUE(connection->SeveralSchemas());
  EXPECT_EQ(connection->SchemaNames(), (std::vector<String>{"a", "B"}));
  // Kind 0 is a list for an IN clause, kind 1 the branches of a CASE that gives each schema its
  // position in the search path, starting at 0.
  EXPECT_EQ(connection->MakeSchemaList(0), "'a','B'");
  EXPECT_EQ(connection->MakeSchemaList(1), "WHEN 'a' THEN 0 WHEN 'B' THEN 1");
  // Answered from the setting. CURRENT_SCHEMA() could not give this, as it returns a single name.
  EXPECT_EQ(connection->GetCurrentSchema(), "a, B");

  // Forgets the statements recorded so far, so the next check sees only what setting the same
  // value again sends: nothing.
  connection->ClearTap();
  connection->SetProp(prSchema, String("a, B"));
  EXPECT_TRUE(connection->SentQueries().empty());

  connection->SetProp(prSchema, String());
  // Clearing the setting on an open session has to undo the old path, so public is set explicitly.
  // The property itself reads back as empty below, not as "public".
  EXPECT_EQ(connection->SentQueries(), (std::vector<std::string>{"SET search_path TO public"}));
  Variant schema;
  connection->GetProp(prSchema, schema);
  EXPECT_EQ(VarToStr(schema), "");
  EXPECT_FALSE(connection->SeveralSchemas());

  // Without a setting the server's answer is asked once and kept.
  connection->ClearTap();
  EXPECT_EQ(connection->GetCurrentSchema(), "public");
  EXPECT_EQ(connection->GetCurrentSchema(), "public");
  EXPECT_EQ(connection->SentQueries(), (std::vector<std::string>{"SELECT CURRENT_SCHEMA()"}));

  connection->Disconnect();
  // The answer kept from the open session must not be given after it has closed, so the call
  // raises.
  EXPECT_EQ(test::RaisedMessage<EDatabaseError>([&] { connection->GetCurrentSchema(); }),
            SPgConnectionNotOpen);
}

// The same list of names is checked in three forms: as sent, as the server prints it and as the
// connection splits it. A change to the splitting or the quoting has to keep them in agreement.
TEST(PgSQLConnection, SchemaNamesCannotBreakOutOfTheStatement) {
  HALVOY_REQUIRE_PG();
  // sent is the text after SET search_path TO, joined by a bare comma; searchPath is how the
  // server prints it, with a blank after the comma; names are the schemas without quotes.
  struct Case {
    const char* schema;
    const char* sent;
    const char* searchPath;
    std::vector<String> names;
  };
  // Inside a quoted name a doubled quote is one quote and a comma does not split: "My ""S"", 1",
  // public gives the two names My "S", 1 and public. An unquoted name keeps its case, so Clinic
  // goes out in quotes. A name given in quotes, like "Lab", is not quoted a second time.
  const Case cases[] = {
      {"x\"; CREATE TEMP TABLE injected(i int); --",
       "\"x\"\"; CREATE TEMP TABLE injected(i int); --\"",
       "\"x\"\"; CREATE TEMP TABLE injected(i int); --\"",
       {"x\"; CREATE TEMP TABLE injected(i int); --"}},
      {"\"My \"\"S\"\", 1\", public",
       "\"My \"\"S\"\", 1\",public",
       "\"My \"\"S\"\", 1\", public",
       {"My \"S\", 1", "public"}},
      {"$user, public", "\"$user\",public", "\"$user\", public", {"$user", "public"}},
      {"a;b", "\"a;b\"", "\"a;b\"", {"a;b"}},
      {"Clinic, \"Lab\",$user",
       "\"Clinic\",\"Lab\",\"$user\"",
       "\"Clinic\", \"Lab\", \"$user\"",
       {"Clinic", "Lab", "$user"}},
  };
  auto connection = NewSuperConnection();
  connection->Connect(String());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.schema);
    connection->ClearTap();
    connection->SetProp(prSchema, String(c.schema));
    EXPECT_EQ(connection->SentQueries(),
              (std::vector<std::string>{std::string("SET search_path TO ") + c.sent}));
    EXPECT_EQ(connection->SelectValue("show search_path"), c.searchPath);
    EXPECT_EQ(connection->SchemaNames(), c.names);
  }
  // The names as literals: a quote in one is doubled.
  connection->SetProp(prSchema, String("\"o'k\", public"));
  // Two quoting rules meet here: the double quotes of the setting are taken off first, then the
  // name o'k is written as a string literal with its single quote doubled.
  EXPECT_EQ(connection->MakeSchemaList(0), "'o''k','public'");
  // Lets the server read the list: a count of 1 means that the literal came back as o'k.
  EXPECT_EQ(connection->SelectValue("select count(*) from (values ('o''k')) v(n) where n in (" +
                                    connection->MakeSchemaList(0) + ")"),
            "1");
  // pg_class lists temporary tables too, so 0 shows that none of the settings above ran its CREATE
  // as a statement.
  EXPECT_EQ(connection->SelectValue("select count(*) from pg_class where relname = 'injected'"), "0");
}

// A connection keeps one spare session at a time for work beside its own. The process numbers tell
// which session a spare really is, since the objects alone would not show it.
TEST(PgSQLConnection, SpareSessionIsKeptReusedAndEndsWithTheConnection) {
  HALVOY_REQUIRE_PG();
  auto connection = NewSuperConnection();
  connection->SetProp(prSchema, String("public"));
  connection->Connect(String());
  TPgSQLConnection* spare = connection->GetSpareConnection();
  ASSERT_TRUE(spare->GetConnected());
  // The spare is made in the class of its owner, not in the base class, so what a derived
  // connection adds holds for its spares too.
  EXPECT_TRUE(Is<TTapConnection>(spare));
  const Integer sparePid = spare->GetProtocol()->ProcessID();
  EXPECT_NE(sparePid, connection->GetProtocol()->ProcessID());
  EXPECT_EQ(spare->SelectValue("select current_setting('application_name')"), "halvoy tests");
  EXPECT_EQ(spare->Schema(), "public");
  // The pointer is taken by reference and set to null, so the caller cannot go on with a spare
  // that is back in its owner's hands. The session itself stays open, as the same process number
  // below shows.
  connection->ReleaseSpareConnection(spare);
  EXPECT_EQ(spare, nullptr);

  TPgSQLConnection* again = connection->GetSpareConnection();
  EXPECT_EQ(again->GetProtocol()->ProcessID(), sparePid);
  // A second spare while the first is out is a session of its own, freed when given back.
  TPgSQLConnection* second = connection->GetSpareConnection();
  EXPECT_NE(second->GetProtocol()->ProcessID(), sparePid);
  // The order matters: the first one given back takes the place of the kept spare, and the second
  // then finds it taken.
  connection->ReleaseSpareConnection(again);
  connection->ReleaseSpareConnection(second);

  auto observer = test::ConnectSuper();
  const String alive = "select count(*) from pg_stat_activity where pid = " + IntToStr(sparePid);
  EXPECT_EQ(test::Scalar(*observer, alive), "1");
  // The owner's disconnect must also end the kept spare. The observer's own session is needed to
  // see that, and the loop gives the server time to finish the backend.
  connection->Disconnect();
  for (int i = 0; i < 200 && test::Scalar(*observer, alive) != "0"; ++i) usleep(10000);
  EXPECT_EQ(test::Scalar(*observer, alive), "0");
}

// A spare session kept from before a setting changed would run the next statements with the old
// search path or client encoding: it is not handed out again. Settings that only type columns
// reach the kept session.
TEST(PgSQLConnection, ASpareSessionFollowsTheConnectionsNewSettings) {
  HALVOY_REQUIRE_PG();
  auto connection = NewSuperConnection();
  connection->Connect(String());
  // The process number in the name keeps test runs that share a server from using, or dropping,
  // each other's schema.
  const std::string schema = "halvoy_spare_" + std::to_string(getpid());
  connection->ExecuteSimple("create schema if not exists " + schema);
  // Two spares are taken so that one can be given back before the setting changes and the other
  // after it. Neither may come out again with the old search path.
  TPgSQLConnection* spare = connection->GetSpareConnection();
  TPgSQLConnection* out = connection->GetSpareConnection();
  connection->ReleaseSpareConnection(spare);

  // One kept while the setting changes, one given back after it changed.
  connection->SetProp(prSchema, String(schema));
  connection->ReleaseSpareConnection(out);
  // The second round gets what the first gave back, so it also checks a session that was kept
  // under the new setting.
  for (int round = 0; round < 2; ++round) {
    spare = connection->GetSpareConnection();
    EXPECT_EQ(spare->SelectValue("show search_path"), schema);
    EXPECT_EQ(spare->GetCurrentSchema(), schema);
    connection->ReleaseSpareConnection(spare);
  }

  connection->SetProp(prCharset, String("UHC"));
  spare = connection->GetSpareConnection();
  EXPECT_EQ(spare->SelectValue("show client_encoding"), "UHC");
  // The new spare must know the encoding on its own side as well as on the server's, or its text
  // would be converted wrongly; the character that only UHC has checks this next.
  EXPECT_EQ(spare->BytesPerChar(), 2);
  EXPECT_EQ(spare->SelectValue("select '" + kUhcOnly + "'"), kUhcOnly);
  // The session kept under the new charset. The same number after the next two settings shows that
  // it was updated in place and not replaced.
  const Integer pid = spare->GetProtocol()->ProcessID();
  connection->ReleaseSpareConnection(spare);

  // Settings that only type columns reach the kept session, which stays.
  connection->SetProp(prCompositeObjects, true);
  connection->SetProp(prNumericLimits, String("18,4"));
  spare = connection->GetSpareConnection();
  EXPECT_EQ(spare->GetProtocol()->ProcessID(), pid);
  EXPECT_TRUE(spare->CompositeObjects());
  EXPECT_EQ(spare->NumericLimitsPrecision(), 18);
  connection->ReleaseSpareConnection(spare);
  // Leaves the schema before it is dropped, so the connection does not go on with a search path
  // that names nothing.
  connection->SetProp(prSchema, String());
  connection->ExecuteSimple("drop schema " + schema);
}

// Before the first connect and after a disconnect, a session statement raises the closed
// connection's text instead of answering nothing.
TEST(PgSQLConnection, SessionStatementsOnAClosedConnectionRaise) {
  HALVOY_REQUIRE_PG();
  auto connection = NewSuperConnection();
  // The calls hold the connection by reference, so the same list serves both rounds below. The
  // name is only for the failure message.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"Ping", [&] { connection->Ping(); }},
      {"ExecuteSimple", [&] { connection->ExecuteSimple("select 1"); }},
      {"SelectValue", [&] { connection->SelectValue("select 1"); }},
      {"SelectRows", [&] { connection->SelectRows("select 1"); }},
  };
  // The first round runs on a connection that was never opened, the second on one opened and
  // closed again, where leftovers of the old session could hide the error.
  for (const bool connectedBefore : {false, true}) {
    if (connectedBefore) {
      connection->Connect(String());
      connection->Disconnect();
    }
    for (const auto& [name, call] : calls) {
      EXPECT_EQ(test::RaisedMessage<EDatabaseError>(call), SPgConnectionNotOpen)
          << name << (connectedBefore ? " after a disconnect" : " before a connect");
    }
  }
  // The validity check is the exception among these calls: on a closed connection it answers false
  // and does not raise.
  EXPECT_FALSE(connection->CheckIsValid());
}

// An error handler for the tests: it records each message it is given and, when told to, answers a
// lost session by asking for a reconnect.
struct TErrorLog {
  std::vector<std::string> messages;
  bool reconnect = false;
  // The flags are the handler's answer to the connection. Left as they came, the error goes on to
  // the caller.
  void OnError(Exception* error, bool& fail, bool& reconnect, bool& /*reexecute*/, Integer /*attempt*/,
               TConnLostCause& /*cause*/) {
    messages.push_back(error->Message());
    // The parameter hides the field of the same name, so this-> is needed; without it the line
    // would assign the parameter to itself.
    reconnect = this->reconnect;
    // Clearing fail keeps the error from being raised once the connection has been restored. It is
    // left alone otherwise, so a plain statement error still reaches the caller.
    if (reconnect) fail = false;
  }
};

TEST(PgSQLConnection, AStatementErrorPassesTheHandlerAndLeavesTheSessionUsable) {
  HALVOY_REQUIRE_PG();
  auto connection = NewSuperConnection();
  TErrorLog log;
  connection->SetOnError(MakeMethod<&TErrorLog::OnError>(&log));
  connection->Connect(String());
  // The handler only records here, so the same error must arrive in both places: once in the log
  // and once as the exception.
  const std::string message = test::RaisedMessage<EPgError>([&] { connection->SelectValue("select 1/0"); });
  EXPECT_EQ(message, "division by zero");
  EXPECT_EQ(log.messages, (std::vector<std::string>{"division by zero"}));
  EXPECT_EQ(connection->SelectValue("select 2"), "2");
  EXPECT_TRUE(connection->CheckIsValid());
}

// A statement without a timeout leaves the session's reads without limit; the session's check
// (validation, ping) on a server that stopped answering must still end, within the connection's
// timeout.
TEST(PgSQLConnection, ACheckOnASilentServerEndsWithinTheConnectionTimeout) {
  HALVOY_REQUIRE_PG();
  test::THangGuard guard("a check on a silent server");
  auto connection = NewSuperConnection();
  // Short, so that the check's own limit is far below the 30 seconds after which the helper thread
  // wakes the server.
  connection->SetProp(prConnectionTimeout, 2);
  connection->Connect(String());
  TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
  command->SetConnection(connection.get());
  command->SetSQL("SELECT 1");
  command->Execute();
  // The server process stopped, not gone: the socket stays open and nothing answers. It goes on
  // after the check, or after 30 seconds if the check waits that long.
  const pid_t pid = static_cast<pid_t>(connection->GetProtocol()->ProcessID());
  // Signals work only when the server runs on this machine and under a user this process may
  // signal; elsewhere the test is skipped.
  if (::kill(pid, SIGSTOP) != 0) GTEST_SKIP() << "the server's processes cannot be signalled here";
  std::mutex mutex;
  std::condition_variable checked;
  // Shared with the helper thread and guarded by the mutex. It tells the thread that the check has
  // returned.
  bool done = false;
  std::thread resume([&] {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers both early and stray wake-ups: if done is already set the wait ends at
    // once, and a wake-up without it goes back to waiting.
    checked.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
    ::kill(pid, SIGCONT);
  });
  const auto started = std::chrono::steady_clock::now();
  const bool valid = connection->CheckIsValid();
  const auto took = std::chrono::steady_clock::now() - started;
  {
    // Set under the lock, so the change cannot fall between the helper's look at done and its
    // wait, where the notification would be lost.
    const std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  checked.notify_all();
  // Joined before the results are compared: the server process is running again by then, and a
  // std::thread destroyed while still joinable would end the program.
  resume.join();
  EXPECT_FALSE(valid);
  // 20 seconds lies between the timeout of 2 and the wake-up after 30. A check that simply waited
  // for the server would take about 30 seconds and fail here.
  EXPECT_LT(took, std::chrono::seconds(20));
}

TEST(PgSQLConnection, ATerminatedSessionIsInvalidAndReconnectsThroughTheHandler) {
  HALVOY_REQUIRE_PG();
  auto connection = NewSuperConnection();
  TErrorLog log;
  connection->SetOnError(MakeMethod<&TErrorLog::OnError>(&log));
  connection->Connect(String());
  // Opened so that the lost session takes a transaction with it; the end of the test checks that
  // the connection does not still believe in it.
  connection->GetInternalTransaction()->StartTransaction();
  ASSERT_TRUE(connection->GetInTransaction());
  const Integer pid = connection->GetProtocol()->ProcessID();
  auto observer = test::ConnectSuper();
  test::Scalar(*observer, "select pg_terminate_backend(" + IntToStr(pid) + ")");
  // The check finds the loss by asking the server and answers false without raising. Valid() must
  // then give the same result.
  EXPECT_FALSE(connection->CheckIsValid());
  EXPECT_FALSE(connection->Valid());
  EXPECT_THROW(connection->Ping(), Exception);

  // A handler that reconnects and lets the statement go: the operation ends silently and the
  // session is new.
  log.reconnect = true;
  // The handler has cleared the failure, but the statement gave no value to return, so the call is
  // left through EAbort, the silent exception.
  EXPECT_THROW(connection->SelectValue("select 1"), EAbort);
  // One message for the whole test so far: the failed check and the Ping above did not pass
  // through the handler, only this statement did.
  EXPECT_EQ(log.messages.size(), 1u);
  EXPECT_TRUE(connection->GetConnected());
  EXPECT_NE(connection->GetProtocol()->ProcessID(), pid);
  EXPECT_EQ(connection->SelectValue("select 3"), "3");
  // The transaction went with the old session: the new one has none.
  EXPECT_FALSE(connection->GetInTransaction());
  // 'I' is the protocol's status for an idle session outside a transaction, so the server's view
  // agrees with the connection's own.
  EXPECT_EQ(connection->TestProtocol()->TransactionStatus(), 'I');
}

TEST(PgSQLConnection, AFailedLoginLeavesNoProtocolAndTheNextConnectStartsAfresh) {
  HALVOY_REQUIRE_PG();
  // A copy, so the wrong password does not change the role that other tests and the second attempt
  // below use.
  test::PgRole wrong = test::TestPgServer()->scram;
  wrong.password += "x";
  auto connection = NewTestConnection(wrong);
  const std::string message = test::RaisedMessage<EPgError>([&] { connection->Connect(String()); });
  EXPECT_NE(message.find("password authentication failed"), std::string::npos) << message;
  EXPECT_FALSE(connection->GetConnected());
  // The half-built protocol object is removed with the failed login. Left in place, it could be
  // taken for a session by the next Connect.
  EXPECT_EQ(connection->GetProtocol(), nullptr);
  // Only the password changes on the same connection object, so the successful login shows that
  // nothing of the failed one remained.
  connection->SetPassword(test::TestPgServer()->scram.password);
  connection->Connect(String());
  EXPECT_EQ(connection->SelectValue("select current_user"), test::TestPgServer()->scram.user);
}

TEST(PgSQLConnection, PropertiesKeepTheirValuesAndKinds) {
  auto connection = MakeOwned<TPgSQLConnection>();
  // kind is the type the value must have when read back, which matters to callers that look at the
  // Variant's type.
  struct Case {
    Integer prop;
    Variant value;
    TVarType kind;
  };
  // The cases share one connection, so their order counts: the schema comes before the Redshift
  // setting, which clears it. The OID of 1 << 40 does not fit in 32 bits and would come back cut
  // off if it were stored in a smaller number.
  const Case cases[] = {
      {prDatabase, String("clinic"), varString},
      {prPort, 5433, varInteger},
      {prConnectionTimeout, 30, varInteger},
      {prUseUnicode, true, varBoolean},
      {prSchema, String("s"), varString},
      {prCharset, String("UHC"), varString},
      {prProtocolVersion, Byte{pv30}, varByte},
      {prSSLMode, Integer{smRequire}, varInteger},
      {prDeliverNoticesAtOnce, true, varBoolean},
      {prMessagesCharset, String("UTF8"), varString},
      {prLastRowOID, Int64{1} << 40, varInt64},
      {prMultipleConnections, false, varBoolean},
      {prIPVersion, static_cast<Byte>(ivIPBoth), varByte},
      {prPgDateTimeObjects, true, varBoolean},
      {prIntervalAsText, true, varBoolean},
      {prGeometricObjects, true, varBoolean},
      {prCompositeObjects, true, varBoolean},
      {prDomainBaseTypes, true, varBoolean},
      {prRedshiftServer, true, varBoolean},
      {prReducedProtocolServer, true, varBoolean},
      {prGeometryObjects, true, varBoolean},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prop);
    // SetProp and GetProp answer whether the property is known, so a property missing from either
    // one fails here.
    EXPECT_TRUE(connection->SetProp(c.prop, c.value));
    Variant read;
    EXPECT_TRUE(connection->GetProp(c.prop, read));
    EXPECT_EQ(read.VType(), c.kind);
    // Compared as text, since the kind has already been checked on its own.
    EXPECT_EQ(VarToStr(read), VarToStr(c.value));
  }
  // Charsets are trimmed; the schema is cleared for a Redshift server.
  connection->SetProp(prCharset, String("  EUC_KR "));
  EXPECT_EQ(connection->Charset(), "EUC_KR");
  connection->SetProp(prSchema, String("other"));
  // The loop above left the Redshift setting on, so a schema given now is not kept either.
  EXPECT_EQ(connection->Schema(), "");
  // The application name and the numeric limits are written only.
  connection->SetProp(prApplicationName, String("app"));
  EXPECT_EQ(connection->ApplicationName(), "app");
  Variant unused;
  EXPECT_THROW(connection->GetProp(prApplicationName, unused), EAssertionFailed);
  EXPECT_THROW(connection->GetProp(prNumericLimits, unused), EAssertionFailed);
}

// The text is "precision,scale". Blanks around the numbers are allowed, and a missing scale counts
// as 0.
TEST(PgSQLConnection, NumericLimitsTakeOneOrTwoNumbers) {
  auto connection = MakeOwned<TPgSQLConnection>();
  connection->SetProp(prNumericLimits, String(" 18 , 4 "));
  EXPECT_EQ(connection->NumericLimitsPrecision(), 18);
  EXPECT_EQ(connection->NumericLimitsScale(), 4);
  connection->SetProp(prNumericLimits, String("12"));
  EXPECT_EQ(connection->NumericLimitsPrecision(), 12);
  // The scale of 4 from the setting before must not remain when only a precision is given.
  EXPECT_EQ(connection->NumericLimitsScale(), 0);
  connection->SetProp(prNumericLimits, String());
  EXPECT_EQ(connection->NumericLimitsPrecision(), 0);
  EXPECT_THROW(connection->SetProp(prNumericLimits, String("ten")), EConvertError);
  // A setting that does not read changes neither number.
  connection->SetProp(prNumericLimits, String("20,6"));
  // The first number reads well and the second does not. Precision must still be 20 afterwards, so
  // both numbers have to be read before either is stored.
  EXPECT_THROW(connection->SetProp(prNumericLimits, String("18,x")), EConvertError);
  EXPECT_EQ(connection->NumericLimitsPrecision(), 20);
  EXPECT_EQ(connection->NumericLimitsScale(), 6);

  // New connections take the unit-wide default.
  SetDefaultNumericLimits("20,6");
  auto another = MakeOwned<TPgSQLConnection>();
  // Reset before the values are looked at: the connection keeps 20 and 6 because it took them when
  // it was made. The reset also keeps the default away from the tests that follow.
  SetDefaultNumericLimits(String());
  EXPECT_EQ(another->NumericLimitsPrecision(), 20);
  EXPECT_EQ(another->NumericLimitsScale(), 6);
}

TEST(PgSQLConnection, VerifyingSSLModesForceCertificateChecks) {
  auto connection = MakeOwned<TPgSQLConnection>();
  connection->SetServer("db.clinic");
  // Trust is switched on first, so that the verifying mode has something to override.
  connection->SSLOptions()->SetTrustServerCertificate(true);
  connection->SetProp(prSSLMode, Integer{smVerifyFull});
  EXPECT_FALSE(connection->SSLOptions()->TrustServerCertificate());
  EXPECT_TRUE(connection->SSLOptions()->ForceVerification());
  EXPECT_EQ(connection->SSLOptions()->ExpectedServerName(), "db.clinic");
  // The expected name follows a server name set after the mode too, so the order in which the two
  // are set does not matter.
  connection->SetServer("other.clinic");
  EXPECT_EQ(connection->SSLOptions()->ExpectedServerName(), "other.clinic");
  // Going back to a mode that does not verify lifts the forced check again.
  connection->SetProp(prSSLMode, Integer{smRequire});
  EXPECT_FALSE(connection->SSLOptions()->ForceVerification());
}

TEST(PgSQLConnection, ProtocolVersionChangeDisconnectsAndTheSameValueDoesNot) {
  HALVOY_REQUIRE_PG();
  auto connection = NewSuperConnection();
  connection->Connect(String());
  // The connection already has pvAuto, so nothing changes and the session stays open.
  connection->SetProp(prProtocolVersion, Byte{pvAuto});
  EXPECT_TRUE(connection->GetConnected());
  // A protocol version is agreed at start-up, so a running session cannot take a new one: it is
  // closed and its protocol object dropped, and the next Connect builds another.
  connection->SetProp(prProtocolVersion, Byte{pv30});
  EXPECT_FALSE(connection->GetConnected());
  EXPECT_EQ(connection->GetProtocol(), nullptr);
  connection->Connect(String());
  EXPECT_EQ(connection->SelectValue("select 1"), "1");
}

TEST(PgSQLConnection, OnlyRowsAreObjectsOfTheConnection) {
  auto connection = MakeOwned<TPgSQLConnection>();
  EXPECT_EQ(test::RaisedMessage<EDatabaseError>([&] { connection->CreateObject(1, nullptr); }),
            SPgInvalidObjectType);
  // Type 35 gives a row, while type 1 above is refused. No row type is passed, so the row reports
  // none.
  TDBObject* const row = connection->CreateObject(35, nullptr);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(Is<TPgRow>(row));
  EXPECT_EQ(static_cast<TPgRow*>(row)->RowType(), nullptr);
  // CreateObject returns a plain pointer whose reference belongs to the caller, so it has to be
  // released here.
  ReleaseShared(row);
}

TEST(PgSQLConnection, RedshiftSettingAgainstPostgreSQLIsRefused) {
  HALVOY_REQUIRE_PG();
  auto connection = NewSuperConnection();
  connection->SetProp(prRedshiftServer, true);
  // Connect has to reach the server to learn what it is. The refusal must then also close what was
  // opened, as the next check shows.
  EXPECT_EQ(test::RaisedMessage<EDatabaseError>([&] { connection->Connect(String()); }),
            SPgPostgreSQLNotSupported);
  EXPECT_FALSE(connection->GetConnected());
}

TEST(PgSQLConnection, AssignConnectSharesTheSession) {
  HALVOY_REQUIRE_PG();
  auto owner = NewSuperConnection();
  owner->SetProp(prCharset, String("UHC"));
  owner->Connect(String());
  auto borrower = MakeOwned<TPgSQLConnection>();
  borrower->AssignConnect(owner.get());
  EXPECT_TRUE(borrower->GetConnected());
  EXPECT_FALSE(borrower->GetOwnsLink());
  // Both hold the same protocol object, so this is one session and not a second login. Ownership
  // stays with the first connection.
  EXPECT_EQ(borrower->GetProtocol(), owner->GetProtocol());
  // The borrower was given no charset; the 2 comes from the owner's UHC and shows that the
  // encoding is taken over with the session.
  EXPECT_EQ(borrower->BytesPerChar(), 2);
  EXPECT_EQ(borrower->SelectValue("select 4"), "4");
  // Letting go of a borrowed session leaves it open for its owner.
  borrower->Disconnect();
  EXPECT_EQ(borrower->GetProtocol(), nullptr);
  EXPECT_EQ(owner->SelectValue("select 5"), "5");
}

struct TNoticeLog {
  std::vector<std::string> messages;
  // One event can bring several notices. Their texts are copied into the log, so it does not
  // depend on the list after the call.
  void OnNotice(TPgErrors* notices) {
    for (Integer i = 0; i < notices->Count(); ++i) messages.push_back(notices->Items(i)->Message());
  }
};

TEST(PgSQLConnection, NoticesReachTheNoticeEvent) {
  HALVOY_REQUIRE_PG();
  auto connection = NewSuperConnection();
  TNoticeLog log;
  connection->SetOnNotice(MakeMethod<&TNoticeLog::OnNotice>(&log));
  // Set before the spare session is made below, whose notice must also be in the log as soon as
  // its statement returns.
  connection->SetProp(prDeliverNoticesAtOnce, true);
  connection->Connect(String());
  connection->ExecuteSimple("do $$ begin raise notice 'first'; raise notice 'second'; end $$");
  EXPECT_EQ(log.messages, (std::vector<std::string>{"first", "second"}));
  // A spare session tells the same event.
  TPgSQLConnection* spare = connection->GetSpareConnection();
  spare->ExecuteSimple("do $$ begin raise notice 'spare'; end $$");
  connection->ReleaseSpareConnection(spare);
  EXPECT_EQ(log.messages.back(), "spare");
}

TEST(PgSQLConnection, TheDatabasesDateStyleIsRead) {
  HALVOY_REQUIRE_PG();
  const std::string database = "halvoy_datestyle_" + std::to_string(getpid());
  auto admin = test::ConnectSuper();
  // Clears what an interrupted run with the same process number may have left. FORCE ends sessions
  // still using the database, which would otherwise block the drop.
  test::Scalar(*admin, "drop database if exists " + database + " with (force)");
  test::Scalar(*admin, "create database " + database);
  // A database's own setting applies to sessions that start later, so it has to be in place before
  // the test's connection opens.
  test::Scalar(*admin, "alter database " + database + " set datestyle = 'SQL, DMY'");
  {
    // Lives in a block of its own, so the connection is closed before the database is dropped.
    auto connection = NewTestConnection(test::TestPgServer()->super, database);
    connection->Connect(String());
    EXPECT_EQ(connection->DateStyleFormat(), dfSQL);
    EXPECT_EQ(connection->DateOrder(), 1);
    EXPECT_EQ(connection->ValueSettings().DateStyle, kPgStyleSQL);
    EXPECT_EQ(connection->ValueSettings().DateOrder, kPgOrderDMY);
    // The server's own output confirms what was read: day first with slashes is the SQL style with
    // DMY.
    EXPECT_EQ(connection->SelectValue("select date '2024-01-31'"), "31/01/2024");
  }
  test::Scalar(*admin, "drop database if exists " + database + " with (force)");
}

TEST(PgSQLConnection, APostgreSQLPoolHandsOutServerConnections) {
  HALVOY_REQUIRE_PG();
  // The key describes the connections wanted. The settings added to it must arrive in the session
  // the pool opens, which the queries below check.
  auto key = test::ScramPoolKey(*test::TestPgServer());
  key->SetProp(prProtocolVersion, Byte{pvAuto});
  key->SetProp(prApplicationName, String("pooled"));
  key->SetProp(prCharset, String("UHC"));
  auto* taken =
      TDalConnectionPoolManager::GetConnection(TPgConnectionPoolManager::Class(), key.get(), nullptr);
  ASSERT_TRUE(Is<TPgSQLConnection>(taken));
  auto* connection = static_cast<TPgSQLConnection*>(taken);
  EXPECT_TRUE(connection->GetConnected());
  EXPECT_EQ(connection->SelectValue("select current_setting('application_name')"), "pooled");
  EXPECT_EQ(connection->SelectValue("show client_encoding"), "UHC");
  const Integer pid = connection->GetProtocol()->ProcessID();
  connection->ReturnToPool();
  auto* again = static_cast<TPgSQLConnection*>(
      TDalConnectionPoolManager::GetConnection(TPgConnectionPoolManager::Class(), key.get(), nullptr));
  // The same backend as before: the returned connection's session was kept open and handed out
  // again for the same key.
  EXPECT_EQ(again->GetProtocol()->ProcessID(), pid);
  again->ReturnToPool();
  // Comes after both connections have gone back, so nothing taken from the pool is still in use
  // when its manager goes.
  TDalConnectionPoolManager::FindManager(TPgConnectionPoolManager::Class())->Free();
}

}  // namespace
}  // namespace halvoy
