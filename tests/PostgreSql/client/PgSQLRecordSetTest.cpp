// Commands and record sets against the test bed's server: typed rows in blocks or all at once,
// the protocol each statement takes, inlined and bound parameters, and what failures leave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/server/DalFieldDesc.h"
#include "Common/store/Blob.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/client/PgLargeObject.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLRecordSet.h"
#include "PostgreSql/gis/PgGisOmni.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/StrUtils.h"
#include "tests/PostgreSql/PgHangGuard.h"
#include "tests/PostgreSql/PgRecordSetRows.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy {
namespace {

using test::TRecBuf;

using test::Connected;
using test::NewRecordSet;
using test::Rows;

const char* kRows =
    "SELECT i, i::int8 * 1000000000 AS big, 'row ' || i AS txt, "
    "timestamp '2024-01-02 03:04:05.25' + i * interval '1 day' AS ts, (i / 8.0)::numeric(18,4) AS num, "
    "null::int AS nothing FROM generate_series(1, 60) i";

// kRows opened in blocks of 25, inside a transaction when asked: the first block is read.
TOwned<TPgSQLRecordSet> OpenFirstBlock(TPgSQLConnection* connection, bool inTransaction) {
  if (inTransaction) connection->GetInternalTransaction()->StartTransaction();
  auto recordSet = NewRecordSet(connection, kRows, false);
  recordSet->Open();
  EXPECT_EQ(recordSet->GetRecordCount(), 25);
  return recordSet;
}

TEST(PgSQLRecordSet, FetchAllReadsTypedRows) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  auto recordSet = NewRecordSet(connection.get(), kRows, true);
  recordSet->Open();
  ASSERT_EQ(recordSet->Fields().Count(), 6);
  EXPECT_EQ(recordSet->Fields().GetItem(0)->DataType(), dtInt32);
  EXPECT_EQ(recordSet->Fields().GetItem(1)->DataType(), dtInt64);
  EXPECT_EQ(recordSet->GetRecordCount(), 60);
  const auto rows = Rows(*recordSet);
  ASSERT_EQ(rows.size(), 60u);
  EXPECT_EQ(rows[0][0], "1");
  EXPECT_EQ(rows[59][1], "60000000000");
  EXPECT_EQ(rows[59][2], "row 60");
  EXPECT_EQ(rows[0][4], "0.125");
  EXPECT_EQ(rows[0][5], "null");
  recordSet->Close();
  EXPECT_EQ(connection->SelectValue("SELECT 7"), "7");
}

TEST(PgSQLRecordSet, BlocksOutsideATransactionLeaveTheConnectionFree) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  // The first block only; the rest waits off the connection.
  auto recordSet = OpenFirstBlock(connection.get(), false);
  EXPECT_EQ(connection->SelectValue("SELECT 'free'"), "free");
  const auto rows = Rows(*recordSet);
  ASSERT_EQ(rows.size(), 60u);
  EXPECT_EQ(rows[25][2], "row 26");
  EXPECT_EQ(rows[59][0], "60");
  // Closed before the end: the next statement reads its own reply.
  recordSet->Close();
  recordSet->Open();
  recordSet->Close();
  EXPECT_EQ(connection->SelectValue("SELECT 'after'"), "after");
}

// An open types its columns once per type and modifier: a description of more types than it keeps
// apart, with modifiers that share a place and types repeated after the others, describes each
// column as a statement of that column alone does.
TEST(PgSQLRecordSet, EachColumnIsTypedAsWhenDescribedAlone) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  std::vector<std::string> types;
  for (int n = 1; n <= 20; ++n) types.push_back("varchar(" + std::to_string(n) + ")");
  for (const char* type :
       {"numeric(10,2)", "numeric(12,4)", "char(3)", "int4", "text", "varchar(37)", "varchar(5)",
        "varchar(3)", "numeric(10,2)", "char(35)", "varchar(20)", "numeric(44,2)", "char(3)"})
    types.emplace_back(type);
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < types.size(); ++i)
    sql += (i > 0 ? ", " : "") + ("NULL::" + types[i]) + " AS c" + std::to_string(i);
  auto all = NewRecordSet(connection.get(), sql, true);
  all->Open();
  ASSERT_EQ(all->Fields().Count(), static_cast<Integer>(types.size()));
  for (std::size_t i = 0; i < types.size(); ++i) {
    SCOPED_TRACE(types[i] + " at " + std::to_string(i));
    auto alone = NewRecordSet(connection.get(), "SELECT NULL::" + types[i] + " AS c", true);
    alone->Open();
    const TDalFieldDesc* want = AsDalFieldDesc(alone->Fields().GetItem(0));
    const TDalFieldDesc* got = AsDalFieldDesc(all->Fields().GetItem(static_cast<Integer>(i)));
    ASSERT_NE(want, nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->DataType(), want->DataType());
    EXPECT_EQ(got->SubDataType(), want->SubDataType());
    EXPECT_EQ(got->Length(), want->Length());
    EXPECT_EQ(got->Scale(), want->Scale());
    EXPECT_EQ(got->Size(), want->Size());
    EXPECT_EQ(got->Fixed(), want->Fixed());
    EXPECT_EQ(got->DBType(), want->DBType());
    EXPECT_EQ(got->DBLength(), want->DBLength());
    EXPECT_EQ(got->DBScale(), want->DBScale());
    alone->Close();
  }
  // The declared lengths themselves, not only their agreement.
  EXPECT_EQ(AsDalFieldDesc(all->Fields().GetItem(0))->DBLength(), 1);
  EXPECT_EQ(AsDalFieldDesc(all->Fields().GetItem(19))->DBLength(), 20);
  EXPECT_EQ(AsDalFieldDesc(all->Fields().GetItem(25))->DBLength(), 37);
  EXPECT_EQ(AsDalFieldDesc(all->Fields().GetItem(26))->DBLength(), 5);
  EXPECT_EQ(AsDalFieldDesc(all->Fields().GetItem(29))->DBLength(), 35);
  all->Close();
}

// A column of type oid names a large object; with OIDAsInt it is a 32-bit integer. (Catalogue
// oids are ordinary columns since server 12, so they are typed alike.)
TEST(PgSQLRecordSet, OidColumnsAreLargeObjectsOrIntegers) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  for (const bool asInt : {false, true}) {
    SCOPED_TRACE(asInt ? "OIDAsInt" : "default");
    auto recordSet = NewRecordSet(
        connection.get(), "SELECT oid, relname, 0::oid AS lo FROM pg_class WHERE relname = 'pg_class'", true);
    recordSet->SetProp(prOIDAsInt, asInt);
    recordSet->Open();
    ASSERT_EQ(recordSet->Fields().Count(), 3);
    EXPECT_EQ(recordSet->Fields().GetItem(0)->DataType(), asInt ? dtInt32 : dtPgLargeObject);
    EXPECT_EQ(recordSet->Fields().GetItem(2)->DataType(), asInt ? dtInt32 : dtPgLargeObject);
    if (asInt) {
      const auto rows = Rows(*recordSet);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][0], "1259");
      EXPECT_EQ(rows[0][2], "0");
    }
    recordSet->Close();
  }
}

// A system column named oid (a table's own on old servers; here tableoid under that name) is an
// unsigned 32-bit number, or a 32-bit integer with OIDAsInt, in both wire forms, and it is the
// identity of its table once that table is the updating one.
TEST(PgSQLRecordSet, TheSystemOidColumnIsAnUnsignedNumber) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple("CREATE TEMP TABLE sys_oid (id int); INSERT INTO sys_oid VALUES (1)");
  const String expected = connection->SelectValue("SELECT 'sys_oid'::regclass::oid");
  for (const bool asInt : {false, true}) {
    for (const bool simple : {false, true}) {
      SCOPED_TRACE(std::string(asInt ? "OIDAsInt" : "default") + (simple ? ", simple query" : ", extended"));
      auto recordSet = NewRecordSet(connection.get(), "SELECT tableoid AS oid, id FROM sys_oid", true);
      recordSet->SetProp(prOIDAsInt, asInt);
      recordSet->SetProp(prUnpreparedExecute, simple);
      recordSet->Open();
      const TFieldDesc* oid = recordSet->Fields().GetItem(0);
      EXPECT_EQ(oid->DataType(), asInt ? dtInt32 : dtUInt32);
      const auto rows = Rows(*recordSet);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][0], expected);
      recordSet->SetProp(prUpdatingTable, String("sys_oid"));
      EXPECT_EQ(recordSet->IdentityField(), oid);
      recordSet->Close();
    }
  }
}

// The identity of the updating table is its oid column and nothing else: a serial column, the
// common rule's choice, is not; an open that finds none keeps none from the last open. Each reopen
// of one record set over other columns answers as a record set opened afresh.
TEST(PgSQLRecordSet, OnlyAnOidColumnIsTheIdentityAtEveryOpen) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple(
      "CREATE TEMP TABLE ident_t (id serial, name text); INSERT INTO ident_t (name) VALUES ('a')");
  struct Case {
    const char* sql;
    Integer identity;  // the identity's column, -1 for none
  };
  const Case cases[] = {
      {"SELECT tableoid AS oid, id, name FROM ident_t", 0},
      {"SELECT id, name FROM ident_t", -1},
      {"SELECT id, tableoid AS oid FROM ident_t", 1},
      {"SELECT name, id FROM ident_t", -1},
      {"SELECT tableoid AS oid_x, id FROM ident_t", -1},
      {"SELECT id, name, tableoid AS oid FROM ident_t", 2},
  };
  const auto open = [&](TPgSQLRecordSet& recordSet, const Case& c) {
    recordSet.SetSQL(c.sql);
    recordSet.Open();
    recordSet.InitExtFieldsInfo();
    const TDalFieldDesc* identity = recordSet.IdentityField();
    Integer found = -1;
    for (Integer i = 0; i < recordSet.Fields().Count(); ++i)
      if (recordSet.Fields().GetItem(i) == identity) found = i;
    if (identity != nullptr) EXPECT_GE(found, 0) << "the identity is not one of this open's fields";
    EXPECT_FALSE(recordSet.IdentityIsPartOfComplexKey());
    return found;
  };
  auto reused = NewRecordSet(connection.get(), cases[0].sql, true);
  reused->SetProp(prExtendedFieldsInfo, true);
  reused->SetProp(prUpdatingTable, String("ident_t"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(open(*reused, c), c.identity);
    // The serial column is known as one: the common rule would have made it the identity.
    for (Integer i = 0; i < reused->Fields().Count(); ++i)
      if (reused->Fields().GetItem(i)->Name() == "id")
        EXPECT_TRUE(reused->Fields().GetItem(i)->IsAutoIncrement());
    reused->Close();
    auto fresh = NewRecordSet(connection.get(), c.sql, true);
    fresh->SetProp(prExtendedFieldsInfo, true);
    fresh->SetProp(prUpdatingTable, String("ident_t"));
    EXPECT_EQ(open(*fresh, c), c.identity);
    fresh->Close();
  }
}

// The row limit of each Execute the session sent, in order (0 asks for every row).
std::vector<Integer> ExecuteLimits(const test::TTapConnection& connection) {
  std::string sent = connection.TestProtocol()->sent;
  // Packets before the start-up's end have no type byte: their length comes first.
  while (sent.size() >= 4 && sent[0] == 0) {
    const auto* p = reinterpret_cast<const unsigned char*>(sent.data());
    sent.erase(0, (std::size_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
  }
  std::vector<Integer> limits;
  for (const test::TFrame& frame : test::Frames(sent)) {
    if (frame.type != 'E') continue;
    const auto* p = reinterpret_cast<const unsigned char*>(frame.body.data() + frame.body.find('\0') + 1);
    limits.push_back(static_cast<Integer>((Cardinal{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]));
  }
  return limits;
}

// 60 rows in blocks of 25: the rows each fetch holds after it and the row limit of each Execute the
// session that read them sent. On a spare session a portal hands out each block with a read-ahead
// of FetchRows (PrefetchRows 0); on the connection's only session one Execute asks for every row.
// Inside a transaction FetchRows or PrefetchRows changed on the open set changes the next block
// and the next Execute.
TEST(PgSQLRecordSet, BlockReadsAskTheServerForTheirRows) {
  HALVOY_REQUIRE_PG();
  enum TWhere { wSpare, wOneSession, wTransaction };
  struct Case {
    const char* what;
    TWhere where;
    Integer fetchRows;     // set after the first block
    Integer prefetchRows;  // set after the first block
    std::vector<Integer> held;
    std::vector<Integer> limits;
  };
  const Case cases[] = {
      {"spare session", wSpare, 25, 0, {25, 50, 60}, {50, 50}},
      {"one session", wOneSession, 25, 0, {25, 50, 60}, {0}},
      {"FetchRows 10 on the open set", wTransaction, 10, 0, {25, 35, 45, 55, 60}, {50, 20}},
      {"PrefetchRows -1 on the open set", wTransaction, 25, -1, {25, 50, 60}, {50, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto connection = Connected();
    connection->SetProp(prMultipleConnections, c.where != wOneSession);
    if (c.where == wTransaction) connection->GetInternalTransaction()->StartTransaction();
    auto recordSet = NewRecordSet(connection.get(), kRows, false);
    connection->ClearTap();
    recordSet->Open();
    auto* session = static_cast<test::TTapConnection*>(recordSet->Command()->UsedConnection());
    EXPECT_EQ(session != connection.get(), c.where == wSpare);
    std::vector<Integer> held = {recordSet->GetRecordCount()};
    recordSet->SetProp(prFetchRows, c.fetchRows);
    recordSet->SetProp(prPrefetchRows, c.prefetchRows);
    while (recordSet->Fetch(false)) held.push_back(recordSet->GetRecordCount());
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(ExecuteLimits(*session), c.limits);
    EXPECT_EQ(Rows(*recordSet).size(), 60u);
    recordSet->Close();
    if (c.where == wTransaction) connection->GetInternalTransaction()->Commit();
  }
}

TEST(PgSQLRecordSet, BlocksInsideATransactionComeFromThePortal) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  auto recordSet = OpenFirstBlock(connection.get(), true);
  recordSet->SetProp(prFetchRows, 10);
  EXPECT_EQ(Rows(*recordSet).size(), 60u);
  recordSet->Close();
  connection->GetInternalTransaction()->Commit();
  EXPECT_EQ(connection->SelectValue("SELECT 1"), "1");
}

TEST(PgSQLRecordSet, AStatementErrorLeavesTheConnectionUsable) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  auto bad = NewRecordSet(connection.get(), "SELECT 1 / (i - 3) FROM generate_series(1, 5) i", true);
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { bad->Open(); }), "division by zero");
  EXPECT_FALSE(bad->Active());
  auto missing = NewRecordSet(connection.get(), "SELECT * FROM no_such_table", true);
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { missing->Open(); }),
            "relation \"no_such_table\" does not exist");
  // A statement without rows, under either protocol, is no set of rows.
  for (const bool simple : {false, true}) {
    auto noRows = NewRecordSet(connection.get(), "SET application_name TO 'halvoy tests'", true);
    noRows->SetProp(prUnpreparedExecute, simple);
    EXPECT_EQ(test::RaisedMessage<Exception>([&] { noRows->Open(); }), "SQL statement doesn't return rows")
        << simple;
    EXPECT_FALSE(noRows->Active());
  }
  auto good = NewRecordSet(connection.get(), "SELECT 'ok'", true);
  good->Open();
  EXPECT_EQ(Rows(*good)[0][0], "ok");
}

// A fetched long value is the record's original: cancelling an edit of the record (the edit
// buffer shares the record's blobs) leaves it as fetched, in both wire forms.
TEST(PgSQLRecordSet, CancellingAnEditKeepsFetchedLongValues) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  for (const bool simple : {false, true}) {
    SCOPED_TRACE(simple ? "simple query" : "extended protocol");
    auto recordSet = NewRecordSet(connection.get(), "SELECT 'fetched text' AS t, 'abc'::bytea AS b", true);
    recordSet->SetProp(prUnpreparedExecute, simple);
    recordSet->Open();
    ASSERT_EQ(recordSet->Fields().GetItem(0)->DataType(), dtMemo);
    ASSERT_EQ(recordSet->Fields().GetItem(1)->DataType(), dtBlob);
    {
      TRecBuf buf(*recordSet);
      recordSet->SetToBegin();
      recordSet->GetNextRecord(buf);
      recordSet->CancelRecord(buf);
    }
    TRecBuf buf(*recordSet);
    recordSet->SetToBegin();
    recordSet->GetNextRecord(buf);
    for (const auto& [index, expected] : {std::pair{0, "fetched text"}, std::pair{1, "abc"}}) {
      const TFieldDesc* field = recordSet->Fields().GetItem(index);
      auto* blob = static_cast<TBlob*>(TData::ReadObjectRef(buf.get() + field->DataOffset()));
      ASSERT_NE(blob, nullptr);
      EXPECT_EQ(blob->GetAsAnsiString(), expected);
      EXPECT_FALSE(recordSet->GetNull(field, buf));
    }
    recordSet->Close();
  }
}

// A value the record set cannot store raises its text and leaves the session in step: the rest of
// the reply is read off, the next statement runs.
TEST(PgSQLRecordSet, AValueThatCannotBeStoredLeavesTheConnectionUsable) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  // A BCD field holds no NaN: the third row fails in the client, inside the first block.
  connection->SetProp(prEnableBCD, true);
  for (const bool fetchAll : {true, false}) {
    SCOPED_TRACE(fetchAll ? "fetch all" : "blocks");
    auto recordSet =
        NewRecordSet(connection.get(),
                     "SELECT 'row ' || i AS txt, CASE WHEN i = 3 THEN 'NaN' ELSE i::text END::numeric(18,4) "
                     "AS num FROM generate_series(1, 100) i",
                     fetchAll);
    EXPECT_EQ(test::RaisedMessage<Exception>([&] { recordSet->Open(); }),
              "Numeric value NaN is out of range for the field");
    EXPECT_FALSE(recordSet->Active());
    EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
  }
}

// A block that fails part way frees the objects of the rows it set up and no other item's: each
// row holds a memo's blob and a text in the string heap, the bad value comes in the first block or
// a later one, read where the rows lie or through the converters. The session reads on.
TEST(PgSQLRecordSet, ABlockThatFailsPartWayFreesOnlyTheRowsItSetUp) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->SetProp(prEnableBCD, true);
  for (const int bad : {3, 40}) {
    for (const bool inPlace : {true, false}) {
      for (const bool fetchAll : {true, false}) {
        SCOPED_TRACE("row " + std::to_string(bad) + (inPlace ? " in place" : " converted") +
                     (fetchAll ? " fetch all" : " blocks"));
        auto recordSet = NewRecordSet(connection.get(),
                                      "SELECT 'memo ' || i AS memo, repeat('x', 40)::varchar(60) AS heap, "
                                      "CASE WHEN i = " +
                                          std::to_string(bad) +
                                          " THEN 'NaN' ELSE i::text END::numeric(18,4) AS num, "
                                          "'after ' || i AS tail FROM generate_series(1, 100) i",
                                      fetchAll);
        recordSet->SetProp(prFlatBuffers, false);
        recordSet->SetProp(prFetchRows, 25);
        recordSet->SetReadsRowsInPlace(inPlace);
        Integer read = 0;
        const auto readAll = [&] {
          recordSet->Open();
          TRecBuf buf(*recordSet);
          recordSet->SetToBegin();
          for (recordSet->GetNextRecord(buf); !recordSet->GetEOF(); recordSet->GetNextRecord(buf)) ++read;
        };
        EXPECT_EQ(test::RaisedMessage<Exception>(readAll), "Numeric value NaN is out of range for the field");
        // Rows of whole blocks before the bad one were read.
        EXPECT_EQ(read, fetchAll || bad < 25 ? 0 : 25);
        recordSet->Close();
        EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
      }
    }
  }
}

// A fetch the before-fetch handler cancels leaves no reply half read: the session's next statement
// reads its own answer while the set is still open, and the set closes, and opens again, cleanly.
// Cancelled at the first fetch or after the first block, all at once or in blocks, on the
// connection's session or on a spare one, prepared by its dataset or not.
TEST(PgSQLRecordSet, ACancelledFetchLeavesTheSessionInStep) {
  HALVOY_REQUIRE_PG();
  struct Canceller {
    Integer fetches = 0;
    Integer from = 1;
    void BeforeFetch(bool& cancel) { cancel = ++fetches >= from; }
  };
  auto connection = Connected();
  for (const bool multiple : {true, false}) {
    for (const bool fetchAll : {true, false}) {
      for (const Integer from : {1, 2}) {
        for (const bool prepared : {true, false}) {
          SCOPED_TRACE(std::string(multiple ? "spare sessions" : "one session") +
                       (fetchAll ? ", all at once" : ", blocks") + ", cancelled at fetch " +
                       std::to_string(from) + (prepared ? ", prepared" : ""));
          connection->SetProp(prMultipleConnections, multiple);
          auto recordSet =
              NewRecordSet(connection.get(), "SELECT g FROM generate_series(1, 3000) g", fetchAll);
          if (prepared) recordSet->Prepare();
          Canceller canceller{0, from};
          recordSet->OnBeforeFetch = MakeMethod<&Canceller::BeforeFetch>(&canceller);
          recordSet->Open();
          // A walk to the end: a set read in blocks fetches again here.
          recordSet->SetToEnd();
          EXPECT_EQ(recordSet->GetRecordCount(), from == 1 ? 0 : 25);
          EXPECT_EQ(recordSet->Command()->GetCursorState(), csFetched);
          EXPECT_EQ(connection->SelectValue("SELECT 'meanwhile'"), "meanwhile");
          recordSet->Close();
          EXPECT_EQ(connection->SelectValue("SELECT 'after'"), "after");
          recordSet->OnBeforeFetch = nullptr;
          recordSet->Open();
          EXPECT_EQ(Rows(*recordSet).size(), 3000u);
          recordSet->Close();
          if (prepared) recordSet->UnPrepare();
        }
      }
    }
  }
}

TEST(PgSQLCommand, SimpleQueriesInlineTheirParametersExactly) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple("CREATE TEMP TABLE inl (id int, s text, m text)");
  TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
  command->SetConnection(connection.get());
  command->SetSQL("INSERT INTO inl VALUES (:id, :s, :m)");
  // A quote, backslashes, Hangul (code page 949) and what looks like a marker.
  const String hostile = "it's \\' \\\\ \xC1\xF5\xB8\xED :id $1 --";
  const std::vector<std::pair<Word, String>> kinds = {{dtAnsiText, "a"}, {dtMemo, "memo"}};
  Integer id = 0;
  for (const auto& [type, tag] : kinds) {
    command->Params()->GetItem(0)->SetDataType(dtInt32);
    command->Params()->GetItem(0)->SetValue(Variant(++id));
    command->Params()->GetItem(1)->SetDataType(dtAnsiText);
    command->Params()->GetItem(1)->SetValue(Variant(hostile));
    command->Params()->GetItem(2)->SetDataType(type);
    command->Params()->GetItem(2)->SetValue(Variant(tag));
    command->Execute();
    // A memo parameter goes bound; short values are written into the text.
    EXPECT_EQ(command->UsesSimpleProtocol(), type != dtMemo) << tag;
    EXPECT_EQ(command->RowsAffected(), 1);
  }
  auto check = NewRecordSet(connection.get(), "SELECT s, m FROM inl ORDER BY id", true);
  check->Open();
  const auto rows = Rows(*check);
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) EXPECT_EQ(row[0], hostile);
  EXPECT_EQ(rows[1][1], "memo");
}

TEST(PgSQLCommand, ParametersOfTheWrongKindRaiseTheirTexts) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  auto recordSet = NewRecordSet(connection.get(), "SELECT :p::int4", true);
  recordSet->GetCommand()->Params()->GetItem(0)->SetDataType(dtInt64);
  recordSet->GetCommand()->Params()->GetItem(0)->SetValue(Variant(static_cast<long long>(1) << 40));
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { recordSet->Open(); }),
            "Value 1099511627776 is out of range for data type 9");
  recordSet->GetCommand()->Params()->GetItem(0)->SetValue(Variant(String("abc")));
  EXPECT_NE(test::RaisedMessage<Exception>([&] { recordSet->Open(); }), "<none>");
  EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
}

// The session a set reads its rows from ended from outside between two blocks: on the connection
// inside a transaction, on a spare session, and on the connection's only session while its reader
// thread reads the rest of the reply and a walk to the end wants every row (the statement pauses
// half way, so the session goes before the reply is whole). The walk ends with the server's or the
// transport's text, never a hang; the set closes and the connection answers again (after a
// reconnect when it was its own session that went; a spare session's loss leaves it as it was).
TEST(PgSQLRecordSet, AServerThatGoesAwayMidFetchGivesItsText) {
  HALVOY_REQUIRE_PG();
  test::THangGuard guard("a session ended mid-fetch");
  enum TWhere { wTransaction, wSpare, wReader };
  for (const TWhere where : {wTransaction, wSpare, wReader}) {
    SCOPED_TRACE(where == wTransaction ? "in a transaction"
                 : where == wSpare     ? "spare session"
                                       : "reader thread");
    auto connection = Connected();
    connection->SetProp(prMultipleConnections, where != wReader);
    if (where == wTransaction) connection->GetInternalTransaction()->StartTransaction();
    const String own = connection->SelectValue("SELECT pg_backend_pid()");
    auto recordSet =
        NewRecordSet(connection.get(),
                     "SELECT g, repeat('x', 100) AS t, CASE WHEN g = 100000 THEN pg_sleep(1)::text "
                     "END AS p FROM generate_series(1, 200000) g",
                     false);
    recordSet->Open();
    ASSERT_EQ(recordSet->GetRecordCount(), 25);
    const String pid = IntToStr(Int64{recordSet->Command()->UsedConnection()->GetProtocol()->ProcessID()});
    EXPECT_EQ(pid != own, where == wSpare);
    auto observer = test::ConnectSuper();
    EXPECT_EQ(test::Scalar(*observer, "SELECT pg_terminate_backend(" + pid + ", 5000)"), "t");
    const std::string message = test::RaisedMessage<Exception>([&] {
      if (where == wReader) {
        recordSet->SetToEnd();
      } else {
        Rows(*recordSet);
      }
    });
    EXPECT_TRUE(message.find("terminat") != std::string::npos ||
                message.find("closed") != std::string::npos || message.find("reset") != std::string::npos)
        << message;
    recordSet->Close();
    if (where == wSpare) {
      EXPECT_EQ(connection->SelectValue("SELECT pg_backend_pid()"), own);
    } else {
      connection->Disconnect();
      connection->Connect(String());
    }
    EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
  }
}

}  // namespace
}  // namespace halvoy

namespace halvoy {
namespace {

TEST(PgSQLCommand, StoredRoutinesAreCalledAsTheCatalogueDescribesThem) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  // Created and dropped inside one transaction, so no other test sees them.
  connection->GetInternalTransaction()->StartTransaction();
  connection->ExecuteSimple(
      "CREATE FUNCTION halvoy_f(a int, OUT b int) AS 'SELECT a * 2' LANGUAGE sql;"
      "CREATE FUNCTION halvoy_g(a int, OUT b int, OUT c text) AS $$SELECT a + 1, 'x' || a$$ LANGUAGE sql;"
      "CREATE FUNCTION \"Halvoy Quoted\"(x int) RETURNS int AS 'SELECT x + 100' LANGUAGE sql;"
      "CREATE FUNCTION \"halvoy'q\"(x int) RETURNS int AS 'SELECT x + 200' LANGUAGE sql;"
      "CREATE FUNCTION halvoy_o(int) RETURNS int AS 'SELECT $1' LANGUAGE sql;"
      "CREATE FUNCTION halvoy_o(text) RETURNS text AS $$SELECT $1 || '!'$$ LANGUAGE sql;"
      "CREATE PROCEDURE halvoy_p(INOUT v int) AS $$BEGIN v := v * 3; END$$ LANGUAGE plpgsql;");
  struct Case {
    const char* name;
    String call;
    String sql;
    std::vector<String> params;  // name and kind: "in", "out", "inout", "result"
    Variant input;
    std::vector<String> outputs;
  };
  const Case cases[] = {
      {"halvoy_f",
       "SELECT public.halvoy_f(:a)",
       "SELECT public.halvoy_f($1)",
       {"a in", "b out"},
       Variant(21),
       {"42"}},
      {"halvoy_g",
       "SELECT * FROM public.halvoy_g(:a)",
       "SELECT * FROM public.halvoy_g($1)",
       {"a in", "b out", "c out"},
       Variant(5),
       {"6", "x5"}},
      {"\"Halvoy Quoted\"",
       "SELECT public.\"Halvoy Quoted\"(:x)",
       "SELECT public.\"Halvoy Quoted\"($1)",
       {"result result", "x in"},
       Variant(1),
       {"101"}},
      // A quote in the name stays part of the catalogue literal.
      {"\"halvoy'q\"",
       "SELECT public.\"halvoy'q\"(:x)",
       "SELECT public.\"halvoy'q\"($1)",
       {"result result", "x in"},
       Variant(1),
       {"201"}},
      {"public.halvoy_o:2",
       "SELECT public.halvoy_o(:p1)",
       "SELECT public.halvoy_o($1)",
       {"result result", "p1 in"},
       Variant(String("a")),
       {"a!"}},
      {"halvoy_p", "CALL public.halvoy_p(:v)", "CALL public.halvoy_p($1)", {"v inout"}, Variant(4), {"12"}},
  };
  const char* kinds[] = {"unknown", "in", "out", "inout", "result"};
  for (const Case& c : cases) {
    TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
    command->SetConnection(connection.get());
    EXPECT_EQ(command->MakeStoredProcCall(c.name, true), c.call) << c.name;
    EXPECT_EQ(command->SQL(), c.sql) << c.name;
    std::vector<String> params;
    std::vector<String> outputs;
    for (Integer i = 0; i < command->Params()->Count(); ++i) {
      TParamDesc* param = command->Params()->GetItem(i);
      params.push_back(param->GetName() + " " + kinds[param->GetParamType()]);
      if (param->GetParamType() == ptInput || param->GetParamType() == ptInputOutput)
        param->SetValue(c.input);
    }
    EXPECT_EQ(params, c.params) << c.name;
    command->Execute();
    for (Integer i = 0; i < command->Params()->Count(); ++i) {
      TParamDesc* param = command->Params()->GetItem(i);
      if (param->GetParamType() != ptInput) outputs.push_back(VarToStr(param->GetValue()));
    }
    EXPECT_EQ(outputs, c.outputs) << c.name;
  }
  // Names go into the catalogue query as literals: a quote is part of the name, nothing more.
  TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
  command->SetConnection(connection.get());
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { command->MakeStoredProcCall("no_such", true); }),
            "Stored procedure \"public\".\"no_such\" not found");
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { command->MakeStoredProcCall("\"x'y\"", true); }),
            "Stored procedure \"public\".\"x'y\" not found");
  connection->GetInternalTransaction()->Rollback();
  EXPECT_EQ(connection->SelectValue("SELECT count(*) FROM pg_proc WHERE proname LIKE 'halvoy_%'"), "0");
}

// Geometry columns fetched as geometry objects: each row's object writes PostGIS's own EWKT and
// hex EWKB of the same row, fetched all at once and in blocks of 25. The extension is created in
// a database of its own, seen by the spare session that describes the types.
TEST(PgSQLRecordSet, GeometryColumnsFetchAsGeometryObjects) {
  HALVOY_REQUIRE_PG();
  const std::string database = "halvoy_gis_rows_" + std::to_string(getpid());
  auto admin = test::ConnectSuper();
  test::Scalar(*admin, "drop database if exists " + database + " with (force)");
  test::Scalar(*admin, "create database " + database);
  {
    auto connection = test::NewTestConnection(test::TestPgServer()->super, database);
    connection->Connect(String());
    connection->SetProp(prGeometryObjects, true);
    connection->ExecuteSimple(
        "create extension postgis; create table shapes (id int primary key, g geometry); "
        "insert into shapes select i, (array["
        "'SRID=4326;POINT(1 2)', 'POINT Z (1 2 3)', 'POINTM(1 2 3)', 'POINT ZM (1 2 3 4)', "
        "'SRID=3857;LINESTRING(0 0,1 1,2 0.5)', 'POLYGON((0 0,4 0,4 4,0 4,0 0),(1 1,2 1,2 2,1 1))', "
        "'POINT EMPTY', 'GEOMETRYCOLLECTION EMPTY', "
        "'SRID=4326;GEOMETRYCOLLECTION(POINT(1 2 3),GEOMETRYCOLLECTION(LINESTRING(0 0 0,1 1 1)))'"
        "])[1 + i % 9]::geometry from generate_series(1, 60) i; insert into shapes values (61, null)");
    const char* sql =
        "select g, st_asewkt(g) as t, upper(encode(st_asewkb(g), 'hex')) as h from shapes order by id";
    for (const bool fetchAll : {true, false}) {
      SCOPED_TRACE(fetchAll ? "fetch all" : "blocks");
      auto recordSet = NewRecordSet(connection.get(), sql, fetchAll);
      recordSet->Open();
      const TFieldDesc* field = recordSet->Fields().GetItem(0);
      ASSERT_EQ(field->DataType(), dtPgGisGeometry);
      // A plain buffer: a fetched record's objects stay the store's, so none are made for it.
      std::unique_ptr<Byte, decltype(&TData::FreeRecBuf)> buf(recordSet->AllocRecBuf(), &TData::FreeRecBuf);
      recordSet->SetToBegin();
      int rows = 0;
      for (recordSet->GetNextRecord(buf.get()); !recordSet->GetEOF(); recordSet->GetNextRecord(buf.get())) {
        ++rows;
        const TFieldDesc* text = recordSet->Fields().GetItem(1);
        const TFieldDesc* hex = recordSet->Fields().GetItem(2);
        if (recordSet->GetNull(text, buf.get())) {
          EXPECT_TRUE(recordSet->GetNull(field, buf.get())) << rows;
          continue;
        }
        auto* geometry = static_cast<TPgGisGeometry*>(TData::ReadObjectRef(buf.get() + field->DataOffset()));
        ASSERT_NE(geometry, nullptr) << rows;
        EXPECT_FALSE(recordSet->GetNull(field, buf.get())) << rows;
        EXPECT_EQ(geometry->GetAsString(), VarToStr(recordSet->GetFieldAsVariant(text, buf.get()))) << rows;
        EXPECT_EQ(VarToStr(recordSet->GetFieldAsVariant(field, buf.get())), geometry->GetAsString()) << rows;
        EXPECT_EQ(geometry->GetAsHex(), VarToStr(recordSet->GetFieldAsVariant(hex, buf.get()))) << rows;
      }
      EXPECT_EQ(rows, 61);
      recordSet->Close();
    }
    connection->Disconnect();
  }
  test::Scalar(*admin, "drop database if exists " + database + " with (force)");
}

}  // namespace
}  // namespace halvoy

namespace halvoy {
namespace {

// Ref cursors opened by functions made inside the test's own transaction, so no other test sees
// them: a plain cursor, one whose name needs quotes, a pair of output cursors, one named by its
// caller, and a pair left null.
void CreateCursorFunctions(TPgSQLConnection& connection) {
  connection.GetInternalTransaction()->StartTransaction();
  connection.ExecuteSimple(
      "CREATE FUNCTION halvoy_rc(n int) RETURNS refcursor AS $$DECLARE c refcursor; BEGIN "
      "OPEN c FOR SELECT g, 'row ' || g AS txt FROM generate_series(1, n) g; RETURN c; END$$ "
      "LANGUAGE plpgsql;"
      "CREATE FUNCTION halvoy_rc2(OUT a refcursor, OUT b refcursor) AS $$BEGIN a := 'Mixed Case'; "
      "OPEN a FOR SELECT g FROM generate_series(1, 3) g; "
      "OPEN b FOR SELECT 'x'::text AS s UNION ALL SELECT 'y'; END$$ LANGUAGE plpgsql;"
      "CREATE FUNCTION halvoy_rc_named(n text) RETURNS refcursor AS $$DECLARE c refcursor := n; BEGIN "
      "OPEN c FOR SELECT 'from ' || n AS t; RETURN c; END$$ LANGUAGE plpgsql;"
      "CREATE FUNCTION halvoy_rc_none(OUT a refcursor, OUT b refcursor) AS $$BEGIN a := NULL; "
      "b := NULL; END$$ LANGUAGE plpgsql;");
}

// A call set up from the catalogue on a new record set.
TOwned<TPgSQLRecordSet> NewCall(TPgSQLConnection* connection, const String& name, bool fetchAll) {
  auto recordSet = NewRecordSet(connection, String(), fetchAll);
  recordSet->Command()->MakeStoredProcCall(name, true);
  return recordSet;
}

TEST(PgSQLRecordSet, AFunctionsRefCursorOpensAsTheRows) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  CreateCursorFunctions(*connection);
  for (const bool simple : {false, true}) {
    for (const bool fetchAll : {false, true}) {
      SCOPED_TRACE(std::string(simple ? "simple" : "extended") + (fetchAll ? ", all at once" : ", blocks"));
      auto recordSet = NewCall(connection.get(), "halvoy_rc", fetchAll);
      recordSet->SetProp(prUnpreparedExecute, simple);
      TParamDescs* params = recordSet->Command()->Params();
      ASSERT_EQ(params->Count(), 2);
      ASSERT_EQ(params->GetItem(0)->GetDataType(), dtCursor);
      params->GetItem(1)->SetValue(Variant(60));
      recordSet->Open();
      ASSERT_EQ(recordSet->Fields().Count(), 2);
      EXPECT_EQ(recordSet->Fields().GetItem(0)->Name(), "g");
      EXPECT_EQ(recordSet->GetRecordCount(), fetchAll ? 60 : 25);
      const auto rows = Rows(*recordSet);
      ASSERT_EQ(rows.size(), 60u);
      EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "row 1"}));
      EXPECT_EQ(rows[59], (std::vector<std::string>{"60", "row 60"}));
      recordSet->Close();
      EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");

      // A call whose cursors all come back null has no rows to show: its one row went to the
      // parameters, and the set opens empty, again and again, with the transaction intact.
      auto none = NewCall(connection.get(), "halvoy_rc_none", fetchAll);
      none->SetProp(prUnpreparedExecute, simple);
      for (int run = 0; run < 2; ++run) {
        none->Open();
        EXPECT_EQ(none->Fields().Count(), 2);
        EXPECT_TRUE(Rows(*none).empty());
        EXPECT_EQ(none->Command()->NextRefCursorParam(), nullptr);
        none->Close();
      }
      EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
    }
  }
  connection->GetInternalTransaction()->Rollback();
}

// A cursor's name is the function's to choose: quotes in it stay part of the name, and a name
// that looks quoted or holds a statement's end is still only a name.
TEST(PgSQLRecordSet, ARefCursorsNameIsQuotedWhole) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  CreateCursorFunctions(*connection);
  for (const String base : {"say \"hi\"", "\"q\"", "x\"; SELECT 1; --"}) {
    for (const bool simple : {false, true}) {
      // A cursor stays open until its transaction ends: each run opens one of its own.
      const String name = simple ? base : base + " ";
      SCOPED_TRACE(name + (simple ? ", simple" : ", extended"));
      auto recordSet = NewCall(connection.get(), "halvoy_rc_named", true);
      recordSet->SetProp(prUnpreparedExecute, simple);
      recordSet->Command()->Params()->GetItem(1)->SetValue(Variant(name));
      recordSet->Open();
      EXPECT_EQ(Rows(*recordSet), (std::vector<std::vector<std::string>>{{"from " + name}}));
      recordSet->Close();
    }
  }
  connection->GetInternalTransaction()->Rollback();
}

// Two output cursors: the first is the rows; the second, remembered for the next result set, and a
// cursor read as a field's value are fetched on record sets of their own.
TEST(PgSQLRecordSet, OutputAndFieldCursorsFetchAsTheirOwnRows) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  CreateCursorFunctions(*connection);
  auto pair = NewCall(connection.get(), "halvoy_rc2", false);
  pair->Open();
  EXPECT_EQ(Rows(*pair), (std::vector<std::vector<std::string>>{{"1"}, {"2"}, {"3"}}));
  TPgCursor* next = pair->Command()->NextRefCursorParam();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(pair->Command()->NextRefCursorParam(), nullptr);
  auto second = NewRecordSet(connection.get(), String(), false);
  second->Command()->SetCursor(next);
  second->Open();
  EXPECT_EQ(Rows(*second), (std::vector<std::vector<std::string>>{{"x"}, {"y"}}));
  second->Close();
  pair->Close();

  auto holder = NewRecordSet(connection.get(), "SELECT halvoy_rc(4) AS c, 'after' AS t", true);
  holder->Open();
  ASSERT_EQ(holder->Fields().GetItem(0)->DataType(), dtCursor);
  // A plain buffer: the fetched record's cursor stays the store's.
  std::unique_ptr<Byte, decltype(&TData::FreeRecBuf)> buf(holder->AllocRecBuf(), &TData::FreeRecBuf);
  holder->SetToBegin();
  holder->GetNextRecord(buf.get());
  auto* cursor =
      static_cast<TPgRefCursor*>(TData::ReadObjectRef(buf.get() + holder->Fields().GetItem(0)->DataOffset()));
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->CursorName().rfind("<unnamed portal", 0), 0u) << cursor->CursorName();
  auto fromField = NewRecordSet(connection.get(), String(), false);
  fromField->Command()->SetCursor(cursor);
  fromField->Open();
  EXPECT_EQ(Rows(*fromField).size(), 4u);
  fromField->Close();
  connection->GetInternalTransaction()->Rollback();

  // Outside a transaction the cursor is gone with the statement that opened it; the output
  // parameter is one the caller added to a statement of its own.
  connection->ExecuteSimple(
      "CREATE FUNCTION pg_temp.halvoy_rc_t() RETURNS refcursor AS "
      "$$DECLARE c refcursor; BEGIN OPEN c FOR SELECT 1; RETURN c; END$$ LANGUAGE plpgsql");
  auto outside = NewRecordSet(connection.get(), "SELECT pg_temp.halvoy_rc_t()", true);
  TParamDesc* result = outside->Command()->AddParam();
  result->SetName("result");
  result->SetDataType(dtCursor);
  result->SetParamType(ptResult);
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { outside->Open(); }),
            "Active transaction is required for operations with REFCURSOR");
  EXPECT_FALSE(outside->Active());
  connection->GetInternalTransaction()->StartTransaction();
  outside->Open();
  EXPECT_EQ(Rows(*outside), (std::vector<std::vector<std::string>>{{"1"}}));
  outside->Close();
  connection->GetInternalTransaction()->Commit();
  EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
}

}  // namespace
}  // namespace halvoy

namespace halvoy {
namespace {

// Cursors a simple query declares: WITH HOLD outside a transaction, and a plain one inside, read
// in blocks with and without a read-ahead. Every row arrives, the session stays free between
// blocks, and closing the set closes the cursor.
TEST(PgSQLRecordSet, DeclaredCursorsReadEveryRowInBlocks) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  const String open = "SELECT count(*) FROM pg_cursors";
  for (const bool hold : {true, false}) {
    for (const Integer prefetch : {0, -1}) {
      SCOPED_TRACE(std::string(hold ? "WITH HOLD" : "in a transaction") + ", prefetch " +
                   std::to_string(prefetch));
      if (!hold) connection->GetInternalTransaction()->StartTransaction();
      auto recordSet = NewRecordSet(connection.get(), kRows, false);
      if (hold) {
        recordSet->SetProp(prCursorWithHold, true);
      } else {
        recordSet->SetProp(prUnpreparedExecute, true);
      }
      recordSet->SetProp(prPrefetchRows, prefetch);
      Variant value;
      ASSERT_TRUE(recordSet->GetProp(prCursorWithHold, value));
      EXPECT_EQ(VarToBoolean(value), hold);
      recordSet->Open();
      EXPECT_EQ(recordSet->GetRecordCount(), 25);
      EXPECT_TRUE(recordSet->Command()->UsesSimpleProtocol());
      EXPECT_EQ(connection->SelectValue(open + " WHERE is_holdable = " + (hold ? "true" : "false")), "1");
      const auto rows = Rows(*recordSet);
      ASSERT_EQ(rows.size(), 60u);
      EXPECT_EQ(rows[25][2], "row 26");
      EXPECT_EQ(rows[59][0], "60");
      recordSet->Close();
      EXPECT_EQ(connection->SelectValue(open), "0");
      // Closed before its end, the cursor goes too.
      recordSet->Open();
      recordSet->Close();
      EXPECT_EQ(connection->SelectValue(open), "0");
      if (!hold) connection->GetInternalTransaction()->Commit();
    }
  }
}

}  // namespace
}  // namespace halvoy

namespace halvoy {
namespace {

// With MultipleConnections off the catalogue is asked on the session itself while the statement
// is prepared, before its rows hold the session: the columns get their facts and no second
// session is opened for them.
TEST(PgSQLRecordSet, WithoutSpareSessionsTheCatalogueIsAskedAtPrepare) {
  HALVOY_REQUIRE_PG();
  // Spare sessions take the connection's application name: only this test's sessions are counted,
  // whatever other test processes connect meanwhile.
  auto connection = test::NewSuperConnection();
  connection->SetProp(prApplicationName, String("halvoy_catalogue_at_prepare"));
  connection->Connect(String());
  connection->SetProp(prMultipleConnections, false);
  connection->ExecuteSimple(
      "CREATE TEMP TABLE ext_t (id serial PRIMARY KEY, name text NOT NULL DEFAULT 'n', note text);"
      "INSERT INTO ext_t (name) SELECT 'r' || g FROM generate_series(1, 300) g");
  const String sessions =
      "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'halvoy_catalogue_at_prepare'";
  const String before = connection->SelectValue(sessions);
  ASSERT_EQ(before, "1");
  for (const bool fetchAll : {false, true}) {
    SCOPED_TRACE(fetchAll ? "all at once" : "blocks");
    auto recordSet = NewRecordSet(connection.get(), "SELECT id, name, note FROM ext_t ORDER BY id", fetchAll);
    recordSet->SetProp(prExtendedFieldsInfo, true);
    recordSet->Open();
    const TFieldDesc* id = recordSet->Fields().GetItem(0);
    const TFieldDesc* name = recordSet->Fields().GetItem(1);
    const TFieldDesc* note = recordSet->Fields().GetItem(2);
    EXPECT_TRUE(id->IsAutoIncrement());
    EXPECT_FALSE(id->Required());
    EXPECT_TRUE(name->Required());
    EXPECT_EQ(name->DefaultExpr(), "'n'::text");
    EXPECT_FALSE(note->Required());
    EXPECT_EQ(Rows(*recordSet).size(), 300u);
    recordSet->Close();
  }
  EXPECT_EQ(connection->SelectValue(sessions), before);
}

}  // namespace
}  // namespace halvoy

namespace halvoy {
namespace {

// An oid column is a large-object field whose content is read with each block (inside a
// transaction, on the session the rows come from), or read from the server when used when not
// cached; outside a transaction the rows keep their identifiers and the fetch goes on.
TEST(PgSQLRecordSet, LargeObjectsAreReadWithTheirBlock) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->GetInternalTransaction()->StartTransaction();
  connection->ExecuteSimple(
      "CREATE TEMP TABLE lobs (id int, lo oid);"
      "INSERT INTO lobs SELECT g, lo_from_bytea(0, convert_to(repeat('ab' || g, CASE WHEN g = 3 THEN 40000 "
      "ELSE g END), 'UTF8')) FROM generate_series(1, 5) g");
  // The content each row's object names.
  std::vector<std::string> expected;
  for (int g = 1; g <= 5; ++g) {
    std::string text;
    for (int i = 0; i < (g == 3 ? 40000 : g); ++i) text += "ab" + std::to_string(g);
    expected.push_back(text);
  }
  for (const bool cached : {true, false}) {
    for (const bool fetchAll : {false, true}) {
      SCOPED_TRACE(std::string(cached ? "cached" : "not cached") + (fetchAll ? ", all at once" : ", blocks"));
      auto recordSet = NewRecordSet(connection.get(), "SELECT id, lo FROM lobs ORDER BY id", fetchAll);
      recordSet->SetProp(prFetchRows, 2);
      recordSet->SetProp(prCacheBlobs, cached);
      recordSet->Open();
      const TFieldDesc* field = recordSet->Fields().GetItem(1);
      ASSERT_EQ(field->DataType(), dtPgLargeObject);
      std::unique_ptr<Byte, decltype(&TData::FreeRecBuf)> buf(recordSet->AllocRecBuf(), &TData::FreeRecBuf);
      recordSet->SetToBegin();
      std::size_t row = 0;
      for (recordSet->GetNextRecord(buf.get()); !recordSet->GetEOF();
           recordSet->GetNextRecord(buf.get()), ++row) {
        auto* object = static_cast<TPgSQLLargeObject*>(TData::ReadObjectRef(buf.get() + field->DataOffset()));
        ASSERT_NE(object, nullptr);
        EXPECT_NE(object->OID(), 0u);
        EXPECT_FALSE(object->IsOIDChanged());
        // Cached, the content came with the block; otherwise it is read from the server when used.
        EXPECT_EQ(object->ObjectCached(), cached);
        EXPECT_EQ(object->GetAsAnsiString(), expected.at(row)) << row;
        EXPECT_EQ(object->OpenOnServer(), !cached);
      }
      EXPECT_EQ(row, 5u);
      recordSet->Close();
    }
  }
  connection->GetInternalTransaction()->Commit();
  // Read outside a transaction, in blocks and at once: no object is read with its rows, and none
  // passes for empty. Used outside one it says so; inside one it reads its content. (The table
  // is the session's own: no spare session reads it.)
  connection->SetProp(prMultipleConnections, false);
  for (const bool fetchAll : {false, true}) {
    SCOPED_TRACE(fetchAll ? "outside, all at once" : "outside, blocks");
    auto outside = NewRecordSet(connection.get(), "SELECT id, lo FROM lobs ORDER BY id", fetchAll);
    outside->SetProp(prFetchRows, 2);
    outside->Open();
    const Integer offset = outside->Fields().GetItem(1)->DataOffset();
    std::vector<TPgSQLLargeObject*> objects;
    std::unique_ptr<Byte, decltype(&TData::FreeRecBuf)> buf(outside->AllocRecBuf(), &TData::FreeRecBuf);
    outside->SetToBegin();
    for (outside->GetNextRecord(buf.get()); !outside->GetEOF(); outside->GetNextRecord(buf.get()))
      objects.push_back(static_cast<TPgSQLLargeObject*>(TData::ReadObjectRef(buf.get() + offset)));
    ASSERT_EQ(objects.size(), 5u);
    EXPECT_EQ(test::RaisedMessage<Exception>([&] { objects[0]->GetAsAnsiString(); }),
              "Active transaction is required for operations with large objects");
    connection->GetInternalTransaction()->StartTransaction();
    for (std::size_t row = 0; row < objects.size(); ++row)
      EXPECT_EQ(objects[row]->GetAsAnsiString(), expected[row]) << row;
    connection->GetInternalTransaction()->Commit();
    outside->Close();
  }
  connection->ExecuteSimple("SELECT lo_unlink(lo) FROM lobs");
}

}  // namespace
}  // namespace halvoy

namespace halvoy {
namespace {

// Read to the end in blocks on a spare session, each block's large objects are read with it while
// the Executes read further ahead than a block: every object is read between replies, and each
// has its content. Inside a transaction the connection itself runs other statements between the
// blocks of such a walk.
TEST(PgSQLRecordSet, WalksToTheEndLeaveTheSessionBetweenReplies) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple(
      "DROP TABLE IF EXISTS walked_lobs; CREATE TABLE walked_lobs (id int, lo oid);"
      "INSERT INTO walked_lobs SELECT g, lo_from_bytea(0, convert_to('lo ' || g, 'UTF8')) FROM "
      "generate_series(1, 40) g");
  auto recordSet = NewRecordSet(connection.get(), "SELECT id, lo FROM walked_lobs ORDER BY id", false);
  recordSet->SetProp(prFetchRows, 2);
  recordSet->Open();
  EXPECT_NE(recordSet->Command()->UsedConnection(), connection.get());
  recordSet->SetToEnd();
  const TFieldDesc* field = recordSet->Fields().GetItem(1);
  TRecBuf buf(*recordSet);
  Integer row = 0;
  recordSet->SetToBegin();
  for (recordSet->GetNextRecord(buf); !recordSet->GetEOF(); recordSet->GetNextRecord(buf)) {
    ++row;
    auto* object = static_cast<TPgSQLLargeObject*>(TData::ReadObjectRef(buf + field->DataOffset()));
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->ObjectCached()) << row;
    EXPECT_EQ(object->GetAsAnsiString(), "lo " + std::to_string(row));
  }
  EXPECT_EQ(row, 40);
  recordSet->Close();
  connection->ExecuteSimple("SELECT lo_unlink(lo) FROM walked_lobs; DROP TABLE walked_lobs");

  connection->GetInternalTransaction()->StartTransaction();
  auto inside = NewRecordSet(connection.get(), "SELECT g FROM generate_series(1, 500) g", false);
  struct Watch {
    TPgSQLConnection* connection;
    Integer asked = 0;
    void AfterFetch() {
      if (connection->SelectValue("SELECT 'between'") == "between") ++asked;
    }
  } watch{connection.get()};
  inside->OnAfterFetch = MakeMethod<&Watch::AfterFetch>(&watch);
  inside->Open();
  EXPECT_EQ(inside->Command()->UsedConnection(), connection.get());
  inside->SetToEnd();
  inside->OnAfterFetch = nullptr;
  EXPECT_EQ(inside->GetRecordCount(), 500);
  EXPECT_GE(watch.asked, 20);
  inside->Close();
  connection->GetInternalTransaction()->Commit();
}

}  // namespace
}  // namespace halvoy

namespace halvoy {
namespace {

// With DeferredBlobRead a large object reads its content when first used, not with its block:
// in blocks and all at once the values equal an eager fetch's, and text and bytea columns come
// with their rows either way. Once the transaction has ended an object not read yet says so while
// a read one keeps its content; a session gone says that.
TEST(PgSQLRecordSet, DeferredLargeObjectsAreReadWhenFirstUsed) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->GetInternalTransaction()->StartTransaction();
  connection->ExecuteSimple(
      "CREATE TEMP TABLE dlobs (id int, lo oid, t text, b bytea);"
      "INSERT INTO dlobs SELECT g, CASE WHEN g = 4 THEN NULL ELSE lo_from_bytea(0, convert_to(repeat('d' || "
      "g, "
      "g * 9000), 'UTF8')) END, repeat('t', g), decode(repeat('a' || g, g), 'hex') FROM generate_series(1, "
      "7) g");
  const char* sql = "SELECT id, lo, t, b FROM dlobs ORDER BY id";
  // Each row: the object's content ("null" without an object), then the other columns' texts.
  const auto read = [&](bool deferred, bool fetchAll) {
    auto recordSet = NewRecordSet(connection.get(), sql, fetchAll);
    recordSet->SetProp(prFetchRows, 3);
    recordSet->SetProp(prDeferredBlobRead, deferred);
    recordSet->Open();
    const TFieldDesc* lo = recordSet->Fields().GetItem(1);
    std::vector<std::vector<std::string>> rows;
    TRecBuf buf(*recordSet);
    recordSet->SetToBegin();
    for (recordSet->GetNextRecord(buf); !recordSet->GetEOF(); recordSet->GetNextRecord(buf)) {
      auto* object = static_cast<TPgSQLLargeObject*>(TData::ReadObjectRef(buf + lo->DataOffset()));
      std::vector<std::string> row;
      if (object == nullptr || object->OID() == 0) {
        row.push_back("null");
      } else {
        EXPECT_EQ(object->ContentPending(), deferred);
        row.push_back(object->GetAsAnsiString());
        EXPECT_FALSE(object->ContentPending());
        EXPECT_FALSE(object->OpenOnServer());
        EXPECT_FALSE(object->IsOIDChanged());
      }
      for (Integer i : {0, 2}) {
        const TFieldDesc* field = recordSet->Fields().GetItem(i);
        row.push_back(recordSet->GetNull(field, buf) ? "null"
                                                     : VarToStr(recordSet->GetFieldAsVariant(field, buf)));
      }
      const std::vector<Byte> bytes =
          VarArrayToBytes(recordSet->GetFieldAsVariant(recordSet->Fields().GetItem(3), buf));
      row.emplace_back(bytes.begin(), bytes.end());
      rows.push_back(row);
    }
    recordSet->Close();
    return rows;
  };
  const auto eager = read(false, true);
  ASSERT_EQ(eager.size(), 7u);
  EXPECT_EQ(eager[3][0], "null");
  EXPECT_EQ(eager[1][0].size(), 2u * 2 * 9000);
  EXPECT_EQ(eager[1][3], std::string("\xa2\xa2", 2));
  for (const bool fetchAll : {false, true}) {
    SCOPED_TRACE(fetchAll ? "all at once" : "blocks");
    EXPECT_EQ(read(true, fetchAll), eager);
  }

  // Two objects, one read inside the transaction; then the transaction ends.
  std::vector<TPgSQLLargeObject*> objects;
  {
    auto recordSet = NewRecordSet(connection.get(), sql, false);
    recordSet->SetProp(prDeferredBlobRead, true);
    recordSet->Open();
    const Integer offset = recordSet->Fields().GetItem(1)->DataOffset();
    TRecBuf buf(*recordSet);
    recordSet->SetToBegin();
    for (recordSet->GetNextRecord(buf); objects.size() < 2; recordSet->GetNextRecord(buf))
      objects.push_back(static_cast<TPgSQLLargeObject*>(TData::ReadObjectRef(buf + offset)));
    // The record set's references keep the objects; these are the test's own.
    for (TPgSQLLargeObject* object : objects) object->AddRef();
    EXPECT_EQ(objects[0]->GetAsAnsiString(), eager[0][0]);
    recordSet->Close();
  }
  connection->GetInternalTransaction()->Commit();
  EXPECT_EQ(objects[0]->GetAsAnsiString(), eager[0][0]);
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { objects[1]->GetSize(); }),
            "Active transaction is required for operations with large objects");
  // Still waiting for its content: read inside the next transaction.
  EXPECT_TRUE(objects[1]->ContentPending());
  connection->GetInternalTransaction()->StartTransaction();
  EXPECT_EQ(objects[1]->GetAsAnsiString(), eager[1][0]);
  connection->GetInternalTransaction()->Commit();
  objects[1]->SetContentPending(true);
  connection->Disconnect();
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { objects[1]->GetAsAnsiString(); }),
            "Connection is not connected");
  // The objects outlive their connection: it is gone for them, not freed memory they reach.
  connection.reset();
  EXPECT_EQ(objects[1]->Connection(), nullptr);
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { objects[1]->GetAsAnsiString(); }),
            "Connection is not defined");
  EXPECT_EQ(objects[0]->GetAsAnsiString(), eager[0][0]);
  for (TPgSQLLargeObject* object : objects) object->Release();
}

}  // namespace
}  // namespace halvoy
