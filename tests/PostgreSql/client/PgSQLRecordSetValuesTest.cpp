// The record set's value handling against the test bed's server: value objects through an edit,
// time precision on write, comparisons, sort options, mapped types and key information.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Common/store/DalCompare.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLRecordSet.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgGeometric.h"
#include "PostgreSql/values/PgInterval.h"
#include "PostgreSql/values/PgTimeStamp.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"
#include "tests/PostgreSql/PgScript.h"
#include "tests/PostgreSql/PgTestConnection.h"

namespace halvoy {
namespace {

using TPlainBuf = std::unique_ptr<Byte, decltype(&TData::FreeRecBuf)>;

using test::Connected;

// Unprepared, the values come in their text form.
TOwned<TPgSQLRecordSet> Opened(TPgSQLConnection* connection, const String& sql, bool unprepared = false) {
  TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
  recordSet->SetConnection(connection);
  recordSet->SetProp(prUnpreparedExecute, unprepared);
  recordSet->SetSQL(sql);
  recordSet->Open();
  return recordSet;
}

// A plain buffer: a fetched record's objects stay the store's, so none are made for it.
TPlainBuf FirstRecord(TPgSQLRecordSet& recordSet) {
  TPlainBuf buf(recordSet.AllocRecBuf(), &TData::FreeRecBuf);
  recordSet.SetToBegin();
  recordSet.GetNextRecord(buf.get());
  return buf;
}

String ObjectText(TPgSQLRecordSet& recordSet, Byte* buf, Integer index) {
  const TFieldDesc* field = recordSet.Fields().GetItem(index);
  TSharedObject* object = TData::ReadObjectRef(buf + field->DataOffset());
  if (auto* stamp = dynamic_cast<TCustomPgTimeStamp*>(object)) return stamp->GetAsString();
  if (auto* interval = dynamic_cast<TPgInterval*>(object)) return interval->GetAsString();
  if (auto* geometric = dynamic_cast<TPgGeometric*>(object)) return geometric->GetAsString();
  return "no object";
}

// An edit puts a copy of the record into the store and the cancel lets the edit buffer's objects
// go: the copy's value objects are new ones, which must have taken the fetched values.
TEST(PgSQLRecordSetValues, AnEditKeepsTheValueObjects) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->SetProp(prGeometricObjects, true);
  connection->SetProp(prPgDateTimeObjects, true);
  auto recordSet = Opened(connection.get(),
                          "SELECT interval '1 day 02:03:04' AS i, point(1.5, 2) AS p, "
                          "timestamp '2024-02-03 04:05:06.5' AS ts, date '2024-02-29' AS d");
  ASSERT_EQ(recordSet->Fields().GetItem(0)->DataType(), dtPgInterval);
  ASSERT_EQ(recordSet->Fields().GetItem(1)->DataType(), dtPgPoint);
  ASSERT_EQ(recordSet->Fields().GetItem(2)->DataType(), dtPgTimeStamp);
  std::vector<String> before;
  {
    TPlainBuf buf = FirstRecord(*recordSet);
    for (Integer i = 0; i < 4; ++i) before.push_back(ObjectText(*recordSet, buf.get(), i));
    EXPECT_EQ(before[0], "1 days 02:03:04");
    recordSet->EditRecord(buf.get());
    recordSet->CancelRecord(buf.get());
  }
  TPlainBuf buf = FirstRecord(*recordSet);
  for (Integer i = 0; i < 4; ++i) {
    EXPECT_EQ(ObjectText(*recordSet, buf.get(), i), before[static_cast<std::size_t>(i)]) << i;
    EXPECT_FALSE(recordSet->GetNull(recordSet->Fields().GetItem(i), buf.get())) << i;
  }
}

// Date, time, interval and geometric objects read as values give their texts, a null field Null.
TEST(PgSQLRecordSetValues, ValueObjectsReadAsTheirTexts) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->SetProp(prGeometricObjects, true);
  connection->SetProp(prPgDateTimeObjects, true);
  auto recordSet =
      Opened(connection.get(),
             "SELECT date '2024-02-29' AS d, time '10:11:12.5' AS t, timetz '10:11:12+02' AS tz, "
             "timestamp '2024-02-03 04:05:06.5' AS ts, timestamptz '2024-02-03 04:05:06+00' AS tstz, "
             "interval '1 day 02:03:04' AS i, point(1.5, 2) AS p, circle(point(1, 2), 3) AS c "
             "UNION ALL SELECT null, null, null, null, null, null, null, null");
  const std::vector<Word> types = {dtPgDate,      dtPgTime,     dtPgTime,  dtPgTimeStamp,
                                   dtPgTimeStamp, dtPgInterval, dtPgPoint, dtPgCircle};
  TPlainBuf buf(recordSet->AllocRecBuf(), &TData::FreeRecBuf);
  recordSet->SetToBegin();
  recordSet->GetNextRecord(buf.get());
  for (Integer i = 0; i < recordSet->Fields().Count(); ++i) {
    const TFieldDesc* field = recordSet->Fields().GetItem(i);
    SCOPED_TRACE(field->Name());
    ASSERT_EQ(field->DataType(), types.at(static_cast<std::size_t>(i)));
    const String text = ObjectText(*recordSet, buf.get(), i);
    EXPECT_NE(text, "no object");
    EXPECT_EQ(VarToStr(recordSet->GetFieldAsVariant(field, buf.get())), text);
  }
  EXPECT_EQ(VarToStr(recordSet->GetFieldAsVariant(recordSet->Fields().GetItem(5), buf.get())),
            "1 days 02:03:04");
  EXPECT_EQ(VarToStr(recordSet->GetFieldAsVariant(recordSet->Fields().GetItem(6), buf.get())), "(1.5,2)");
  recordSet->GetNextRecord(buf.get());
  for (Integer i = 0; i < recordSet->Fields().Count(); ++i)
    EXPECT_TRUE(VarIsNull(recordSet->GetFieldAsVariant(recordSet->Fields().GetItem(i), buf.get()))) << i;
}

// A column of fewer fractional digits keeps a written value to its precision.
TEST(PgSQLRecordSetValues, WrittenTimesRoundToTheColumnsDigits) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  auto recordSet = Opened(connection.get(),
                          "SELECT now()::timestamp(0) AS t0, now()::timestamp(1) AS t1, "
                          "now()::timestamp(3) AS t3, now()::timestamp AS t6, localtime::time(1) AS tm1");
  const TDateTime day = EncodeDate(2024, 5, 6);
  const TDateTime time = EncodeTime(7, 8, 9, 654);
  struct Case {
    Integer Field;
    TDateTime Written;
    Double Seconds;  // the fraction of a second read back
  };
  const Case cases[] = {
      {0, day + time, 1.0},     // 09.654 rounds up to 10
      {1, day + time, 0.7},     // tenths
      {2, day + time, 0.654},   // milliseconds, as written
      {3, day + time, 0.654},   // unconstrained
      {4, time, 0.7},           // a time column alike
      {0, -(day + time), 1.0},  // before 1899 the time of day is the fraction's size
  };
  TPlainBuf buf(recordSet->AllocRecBuf(), &TData::FreeRecBuf);
  recordSet->InitRecord(buf.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Field);
    const TFieldDesc* field = recordSet->Fields().GetItem(c.Field);
    // The dataset's form: milliseconds since 0001-01-01, or since midnight for a time.
    Byte internal[8] = {};
    recordSet->DateTimeToInternal(field->DataType() == dtTime ? dtkTime : dtkMSecs, &c.Written, internal,
                                  false);
    recordSet->PutField(field, buf.get(), internal, 8, true);
    const Double read = LoadUnaligned<Double>(buf.get() + field->DataOffset());
    EXPECT_EQ(std::trunc(read), std::trunc(c.Written));
    const Double fraction = std::fabs(read - std::trunc(read)) * 86400.0 - (7 * 3600 + 8 * 60 + 9);
    EXPECT_NEAR(fraction, c.Seconds, 1e-5);
  }
  // A time of day that rounds to the end of its day is the next day's midnight, on either side of
  // 1899-12-30.
  const TDateTime late = EncodeTime(23, 59, 59, 700);
  const TFieldDesc* t0 = recordSet->Fields().GetItem(0);
  for (const Double sign : {1.0, -1.0}) {
    const TDateTime written = sign * (day + late);
    Byte internal[8] = {};
    recordSet->DateTimeToInternal(dtkMSecs, &written, internal, false);
    recordSet->PutField(t0, buf.get(), internal, 8, true);
    EXPECT_EQ(LoadUnaligned<Double>(buf.get() + t0->DataOffset()), sign * day + 1.0) << sign;
  }
}

TEST(PgSQLRecordSetValues, ValuesCompareByTheirKinds) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->SetProp(prPgDateTimeObjects, true);
  auto recordSet = Opened(connection.get(),
                          "SELECT 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid AS u, interval '2 days' AS i, "
                          "date '2024-02-29' AS d, null::int AS n");
  TPlainBuf buf = FirstRecord(*recordSet);
  const auto compare = [&](Integer index, const std::string& text) {
    return recordSet->CompareFieldValue(text.data(), static_cast<Integer>(text.size()), 0, buf.get(),
                                        recordSet->Fields().GetItem(index), dtAnsiText);
  };
  EXPECT_EQ(compare(0, "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11"), 0);
  EXPECT_LT(compare(0, "00000000-9C0B-4EF8-BB6D-6BB9BD380A11"), 0);
  // Days compare before seconds, as the interval objects order: 48 hours come before 2 days.
  EXPECT_LT(compare(1, "48:00:00"), 0);
  EXPECT_EQ(compare(1, "2 days"), 0);
  EXPECT_LT(compare(1, "1 day 23:59:59"), 0);
  EXPECT_EQ(compare(2, "2024-02-29"), 0);
  EXPECT_GT(compare(2, "2024-03-01"), 0);
  const TDateTime date = EncodeDate(2024, 2, 28);
  EXPECT_LT(recordSet->CompareFieldValue(&date, 8, 0, buf.get(), recordSet->Fields().GetItem(2), dtDateTime),
            0);
  TOwned<TSortColumn> column(Create<TSortColumn>());
  EXPECT_NE(recordSet->GetSortOptions(column.get()) & coNullsLast, 0);
}

TEST(PgSQLRecordSetValues, MappedTypesOfTheProvidersKinds) {
  auto recordSet = TOwned<TPgSQLRecordSet>(Create<TPgSQLRecordSet>());
  struct Case {
    Word Server;
    bool Mapped;
    Word DataType;
    Integer Length;
  };
  const Case cases[] = {{dtPgDate, true, dtAnsiText, 255},        {dtPgInterval, true, dtAnsiText, 255},
                        {dtPgTimeStampTZ, true, dtAnsiText, 255}, {dtPgPoint, true, dtMemo, -1},
                        {dtPgGisGeometry, true, dtMemo, -1},      {dtInt32, false, dtUnknown, -1}};
  for (const Case& c : cases) {
    Word dataType = 0;
    String name;
    Integer length = 0, scale = 0;
    EXPECT_EQ(recordSet->GetMappedFieldType(c.Server, dataType, name, length, scale), c.Mapped) << c.Server;
    EXPECT_EQ(dataType, c.DataType) << c.Server;
    EXPECT_EQ(length, c.Length) << c.Server;
    EXPECT_EQ(scale, -1) << c.Server;
  }
  for (const Word handled : {dtInt32, dtMemo, dtPgDate, dtPgLine, dtPgGisGeometry})
    EXPECT_TRUE(recordSet->HandlesDataType(handled)) << handled;
  for (const Word other : {Word{0}, dtObject, dtCursor, dtGuid})
    EXPECT_FALSE(recordSet->HandlesDataType(other));
}

// What the catalogue tells of the columns reaches the fields, by table OID and column number,
// through aliases and joins; an expression and a set that does not ask keep what the statement said.
TEST(PgSQLRecordSetValues, ExtendedFieldInformationReachesTheFields) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple(
      "drop table if exists ext_kid, ext_main; "
      "create table ext_main (id serial primary key, code int generated always as identity, "
      "name text not null default 'none', note varchar(20), qty int not null); "
      "create table ext_kid (main_id int not null references ext_main, label text); "
      "insert into ext_main (name, note, qty) values ('a', 'n', 1); insert into ext_kid values (1, 'k')");
  const char* sql =
      "SELECT m.id, m.code AS c, m.name, m.note, m.qty, k.label, m.qty + 1 AS calc "
      "FROM ext_main m JOIN ext_kid k ON k.main_id = m.id";
  for (const bool simple : {false, true}) {
    for (const bool fetchAll : {true, false}) {
      SCOPED_TRACE(std::string(simple ? "simple" : "extended") + (fetchAll ? ", fetch all" : ", blocks"));
      TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
      recordSet->SetConnection(connection.get());
      recordSet->SetProp(prExtendedFieldsInfo, true);
      recordSet->SetProp(prUnpreparedExecute, simple);
      recordSet->SetProp(prFetchAll, fetchAll);
      recordSet->SetSQL(sql);
      recordSet->Open();
      const auto field = [&](Integer i) { return recordSet->Fields().GetItem(i); };
      ASSERT_EQ(recordSet->Fields().Count(), 7);
      ASSERT_EQ(recordSet->TablesInfo()->GetCount(), 2);
      const TDalTableInfo* main = recordSet->TablesInfo()->GetItem(0);
      const TDalTableInfo* kid = recordSet->TablesInfo()->GetItem(1);
      EXPECT_TRUE(field(0)->IsAutoIncrement());
      EXPECT_FALSE(field(0)->Required());
      EXPECT_NE(field(0)->DefaultExpr().find("nextval"), String::npos);
      EXPECT_EQ(field(0)->TableInfo(), main);
      // An identity column GENERATED ALWAYS, under an alias.
      EXPECT_TRUE(field(1)->IsAutoIncrement());
      EXPECT_FALSE(field(1)->Required());
      EXPECT_EQ(field(1)->ActualName(), "code");
      EXPECT_EQ(field(1)->Name(), "c");
      EXPECT_TRUE(field(2)->Required());
      EXPECT_EQ(field(2)->DefaultExpr(), "'none'::text");
      EXPECT_FALSE(field(2)->IsAutoIncrement());
      EXPECT_FALSE(field(3)->Required());
      EXPECT_TRUE(field(4)->Required());
      EXPECT_EQ(field(5)->TableInfo(), kid);
      EXPECT_FALSE(field(5)->Required());
      EXPECT_EQ(field(6)->TableInfo(), nullptr);
      EXPECT_FALSE(field(6)->Required());
      EXPECT_EQ(recordSet->GetRecordCount(), 1);
      recordSet->Close();
    }
  }
  // Not asked: the fields stay as the statement described them.
  TOwned<TPgSQLRecordSet> plain(Create<TPgSQLRecordSet>());
  plain->SetConnection(connection.get());
  plain->SetSQL(sql);
  plain->Open();
  EXPECT_FALSE(plain->Fields().GetItem(0)->IsAutoIncrement());
  EXPECT_FALSE(plain->Fields().GetItem(4)->Required());
  plain->Close();
  connection->ExecuteSimple("drop table ext_kid, ext_main");
}

// A set closed and given another statement reads the tables of the new text: the columns are tied
// to the table it names, and what the server says of that table's columns is what they get.
TEST(PgSQLRecordSetValues, AnotherStatementOnAClosedSetNamesItsOwnTables) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple(
      "drop table if exists tie_first, tie_second; "
      "create table tie_first (id int primary key, name text not null); "
      "create table tie_second (id int, name text); "
      "insert into tie_first values (1, 'a'); insert into tie_second values (2, 'b')");
  for (const bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "extended field information" : "plain");
    TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
    recordSet->SetConnection(connection.get());
    recordSet->SetProp(prExtendedFieldsInfo, extended);
    recordSet->SetSQL("SELECT id, name FROM tie_first");
    recordSet->Open();
    ASSERT_NE(recordSet->Fields().GetItem(1)->TableInfo(), nullptr);
    EXPECT_EQ(recordSet->Fields().GetItem(1)->TableInfo()->TableName(), "tie_first");
    EXPECT_EQ(recordSet->Fields().GetItem(1)->Required(), extended);
    recordSet->Close();
    recordSet->SetSQL("SELECT id, name FROM tie_second");
    recordSet->Open();
    ASSERT_EQ(recordSet->TablesInfo()->GetCount(), 1);
    EXPECT_EQ(recordSet->TablesInfo()->GetItem(0)->TableName(), "tie_second");
    for (Integer i = 0; i < 2; ++i) {
      const TFieldDesc* desc = recordSet->Fields().GetItem(i);
      ASSERT_NE(desc->TableInfo(), nullptr);
      EXPECT_EQ(desc->TableInfo()->TableName(), "tie_second");
      // tie_second has no key and no NOT NULL column.
      EXPECT_FALSE(desc->Required());
      EXPECT_FALSE(desc->IsKey());
    }
    recordSet->Close();
  }
  connection->ExecuteSimple("drop table tie_first, tie_second");
}

// A client code page of single-byte letters that take two bytes in the ANSI code page: the text
// that no longer fits its field is cut there on a character's boundary, and the field after it
// keeps its own value.
TEST(PgSQLRecordSetValues, TextThatGrowsInTheAnsiCodePageStaysInItsField) {
  HALVOY_REQUIRE_PG();
  struct Case {
    const char* charset;
    std::string utf8;  // four characters of one byte each in the client code page
    std::string kept;  // what a field of four bytes keeps
  };
  const std::vector<Case> cases = {
      {"WIN1251", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2", "\xD0\x9F\xD1\x80"},  // Прив
      {"LATIN1", "\xC2\xB0\xC2\xB1\xC3\x97\xC3\xB7", "\xC2\xB0\xC2\xB1"},   // °±×÷
  };
  for (const Case& c : cases) {
    auto connection = test::NewSuperConnection();
    connection->SetProp(prCharset, String(c.charset));
    connection->Connect(String());
    const String text = Utf8ToAnsi(c.utf8);
    const String sql = "SELECT '" + text + "'::varchar(4) AS cut, '" + text +
                       "'::varchar(8) AS whole, 'xyz'::varchar(3) AS after, '" + text + "'::char(4) AS fixed";
    for (const bool simple : {false, true}) {
      SCOPED_TRACE(String(c.charset) + (simple ? " text" : " binary"));
      auto recordSet = Opened(connection.get(), sql, simple);
      ASSERT_EQ(recordSet->Fields().GetItem(0)->Length(), 4);
      TPlainBuf buf = FirstRecord(*recordSet);
      const auto value = [&](Integer i) {
        return VarToStr(recordSet->GetFieldAsVariant(recordSet->Fields().GetItem(i), buf.get()));
      };
      EXPECT_EQ(value(0), Utf8ToAnsi(c.kept));
      EXPECT_EQ(value(1), text);
      EXPECT_EQ(value(2), "xyz");
      EXPECT_EQ(value(3), Utf8ToAnsi(c.kept));
      recordSet->Close();
    }
  }
}

// A reopen in the middle of the rows runs the statement again from its first row, whether the rest
// was being read ahead or waited in the transaction's portal.
TEST(PgSQLRecordSetValues, AReopenStartsOverFromTheFirstRow) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  for (const bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "portal" : "read ahead");
    if (inTransaction) connection->GetInternalTransaction()->StartTransaction();
    TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
    recordSet->SetConnection(connection.get());
    recordSet->SetProp(prFetchAll, false);
    recordSet->SetSQL("SELECT i FROM generate_series(1, 60) i");
    recordSet->Open();
    ASSERT_EQ(recordSet->GetRecordCount(), 25);
    recordSet->Reopen();
    std::vector<Integer> values;
    TPlainBuf buf(recordSet->AllocRecBuf(), &TData::FreeRecBuf);
    recordSet->SetToBegin();
    for (recordSet->GetNextRecord(buf.get()); !recordSet->GetEOF(); recordSet->GetNextRecord(buf.get()))
      values.push_back(VarToInteger(recordSet->GetFieldAsVariant(recordSet->Fields().GetItem(0), buf.get())));
    ASSERT_EQ(values.size(), 60u);
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], static_cast<Integer>(i + 1));
    recordSet->Close();
    if (inTransaction) connection->GetInternalTransaction()->Commit();
    EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
  }
}

// The end of the day, 24:00:00, is a time of its own: the record holds it as a day fraction of one,
// and that value goes back to the server as 24:00:00, not as midnight of the same day.
TEST(PgSQLRecordSetValues, TheEndOfTheDayKeepsItsMeaning) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  for (const bool simple : {false, true}) {
    SCOPED_TRACE(simple ? "text" : "binary");
    TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
    recordSet->SetConnection(connection.get());
    recordSet->SetProp(prUnpreparedExecute, simple);
    recordSet->SetSQL("SELECT '24:00:00'::time AS t, '00:00:00'::time AS z");
    recordSet->Open();
    TPlainBuf buf = FirstRecord(*recordSet);
    const auto stored = [&](Integer i) {
      return LoadUnaligned<Double>(buf.get() + recordSet->Fields().GetItem(i)->DataOffset());
    };
    EXPECT_EQ(stored(0), 1.0);
    EXPECT_EQ(stored(1), 0.0);
    const Variant end = VarFromDateTime(stored(0));
    const Variant midnight = VarFromDateTime(stored(1));
    recordSet->Close();
    for (const Byte mode : {kPgExecuteSimple, kPgExecuteExtended}) {
      TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
      command->SetConnection(connection.get());
      command->SetProp(prExecuteMode, mode);
      command->SetSQL("SELECT :t::time::text AS a, :z::time::text AS b");
      command->Params()->GetItem(0)->SetDataType(dtTime);
      command->Params()->GetItem(0)->SetValue(end);
      command->Params()->GetItem(1)->SetDataType(dtTime);
      command->Params()->GetItem(1)->SetValue(midnight);
      TParamDesc* a = command->AddParam();
      a->SetName("a");
      a->SetDataType(dtAnsiText);
      a->SetParamType(ptOutput);
      TParamDesc* b = command->AddParam();
      b->SetName("b");
      b->SetDataType(dtAnsiText);
      b->SetParamType(ptOutput);
      command->Execute();
      EXPECT_EQ(VarToStr(a->GetValue()), "24:00:00") << int{mode};
      EXPECT_EQ(VarToStr(b->GetValue()), "00:00:00") << int{mode};
    }
  }
}

// A float4 reads as the number its shortest decimal form says, in both wire forms and whatever
// digits the server's text carries: 0.01 is 0.01, not 0.0099999998 or a value cut to six decimals.
TEST(PgSQLRecordSetValues, AFloat4ReadsAsTyped) {
  HALVOY_REQUIRE_PG();
  struct Case {
    const char* literal;
    const char* typed;  // what reading the float4 must give, as double text
    bool sixDigits;     // six significant digits tell this float4 from every other
  };
  const Case cases[] = {
      {"0.01", "0.01", true},
      {"0.7", "0.7", true},
      {"-1.2", "-1.2", true},
      {"1.2345679e-20", "1.2345679e-20", false},
      {"123456.789", "123456.79", false},
      {"16777217", "16777216", false},
      {"3.4028235e38", "3.4028235e38", false},
      {"-3.4028235e38", "-3.4028235e38", false},
      {"1.17549435e-38", "1.1754944e-38", false},
      {"1e-45", "1e-45", true},
      {"-1.1754942e-38", "-1.1754942e-38", false},
      {"-0", "-0", true},
      {"NaN", "nan", true},
      {"Infinity", "inf", true},
      {"-Infinity", "-inf", true},
  };
  String sql = "SELECT ";
  for (const Case& c : cases) sql += String(&c == cases ? "" : ", ") + "'" + c.literal + "'::float4";
  auto connection = Connected();
  for (const char* digits : {"1", "3", "0"}) {
    connection->ExecuteSimple(String("SET extra_float_digits = ") + digits);
    for (const bool simple : {false, true}) {
      SCOPED_TRACE(String(simple ? "text" : "binary") + ", extra_float_digits " + digits);
      auto recordSet = Opened(connection.get(), sql, simple);
      TPlainBuf buf = FirstRecord(*recordSet);
      for (Integer i = 0; i < recordSet->Fields().Count(); ++i) {
        const Case& c = cases[i];
        const TFieldDesc* field = recordSet->Fields().GetItem(i);
        ASSERT_EQ(field->DataType(), dtDouble);
        const Double read = LoadUnaligned<Double>(buf.get() + field->DataOffset());
        const Double typed = std::strtod(c.typed, nullptr);
        // Without extra digits the server's text has six, which may name another float4.
        if (simple && std::string(digits) == "0" && !c.sixDigits) continue;
        if (std::isnan(typed)) {
          EXPECT_TRUE(std::isnan(read)) << c.literal;
        } else {
          EXPECT_EQ(read, typed) << c.literal;
          EXPECT_EQ(std::signbit(read), std::signbit(typed)) << c.literal;
        }
      }
    }
  }
}

// Read to milliseconds, a value lies within a millisecond of what the server holds (the text form
// cuts the digits past the third, the binary form rounds). A time of day stays in its day: within
// the day's last millisecond it would round up to the next day, which a time of day drops, and
// read as midnight. A timestamp may round into the next day, as a whole date-time.
TEST(PgSQLRecordSetValues, ATimeOfDayNeverRoundsToMidnight) {
  HALVOY_REQUIRE_PG();
  struct Case {
    const char* value;
    bool timeOfDay;
    Int64 day;     // from 1899-12-30
    Int64 micros;  // of the day
  };
  const Int64 lastMicro = 86399999999;
  const Case cases[] = {
      {"'23:59:59.999999'::time", true, 0, lastMicro},
      {"'23:59:59.9995'::time", true, 0, lastMicro - 499},
      {"'23:59:59.9994'::time", true, 0, lastMicro - 599},
      {"'23:59:59.998'::time", true, 0, lastMicro - 1999},
      {"'23:59:59.999999-07'::timetz", true, 0, lastMicro},
      {"'00:00:00.0004'::time", true, 0, 400},
      {"'2024-01-01 23:59:59.999999'::timestamp", false, 45292, lastMicro},
      {"'2024-01-01 23:59:59.9994'::timestamp", false, 45292, lastMicro - 599},
  };
  String sql = "SELECT ";
  for (const Case& c : cases) sql += String(&c == cases ? "" : ", ") + c.value;
  auto connection = Connected();
  for (const bool simple : {false, true}) {
    SCOPED_TRACE(simple ? "text" : "binary");
    auto recordSet = Opened(connection.get(), sql, simple);
    TPlainBuf buf = FirstRecord(*recordSet);
    for (Integer i = 0; i < recordSet->Fields().Count(); ++i) {
      const Case& c = cases[i];
      const TFieldDesc* field = recordSet->Fields().GetItem(i);
      const TTimeStamp stamp = DateTimeToTimeStamp(LoadUnaligned<Double>(buf.get() + field->DataOffset()));
      const Int64 day = stamp.Date - DateDelta;
      if (c.timeOfDay) {
        EXPECT_EQ(day, 0) << c.value;
        EXPECT_LE(stamp.Time, 86399999) << c.value;
      }
      const Int64 readMicros = (day * 86400000 + stamp.Time) * 1000;
      EXPECT_LT(std::llabs(readMicros - (c.day * 86400000000 + c.micros)), 1000) << c.value;
    }
  }
}

// A descendant that reads values its own way: its class keeps no read hooks of the layer's.
class TMarkingRecordSet : public TPgSQLRecordSet {
 public:
  void ReadFieldBuf(const TFieldDesc* field, Byte* fieldBuf, bool needConvert, void* dest,
                    Word& destLen) override {
    TPgSQLRecordSet::ReadFieldBuf(field, fieldBuf, needConvert, dest, destLen);
    if (destLen > 0) static_cast<char*>(dest)[0] = '#';
  }
};

// The record set's own class reads texts in place, in the record and in the string heap, as its
// hooks read them; a descendant's values go through the hooks it overrides.
TEST(PgSQLRecordSetValues, OnlyTheRecordSetsOwnClassReadsInPlace) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  const std::string x40(40, 'x');
  for (const bool flat : {true, false}) {
    SCOPED_TRACE(flat ? "in the record" : "in the string heap");
    const auto open = [&](TOwned<TPgSQLRecordSet> recordSet) {
      recordSet->SetConnection(connection.get());
      recordSet->SetProp(prFlatBuffers, flat);
      recordSet->SetSQL("SELECT 'ab'::varchar(10) AS s, repeat('x', 40)::varchar(60) AS t");
      recordSet->Open();
      return recordSet;
    };
    auto own = open(MakeOwned<TPgSQLRecordSet>());
    auto marking = open(MakeOwned<TMarkingRecordSet>());
    for (Integer i = 0; i < 2; ++i) {
      EXPECT_EQ(own->Fields().GetItem(i)->PlainForm(), flat ? pfAnsiText : pfAnsiTextRef) << i;
      EXPECT_EQ(marking->Fields().GetItem(i)->PlainForm(), pfNone) << i;
    }
    for (TPgSQLRecordSet* recordSet : {own.get(), marking.get()}) {
      const bool marks = recordSet == marking.get();
      SCOPED_TRACE(marks ? "descendant" : "own class");
      TPlainBuf buf = FirstRecord(*recordSet);
      const String expected[] = {marks ? "#b" : "ab", marks ? "#" + x40.substr(1) : x40};
      for (Integer i = 0; i < 2; ++i) {
        char out[64];
        Word len = 0;
        bool blank = true;
        recordSet->GetField(recordSet->Fields().GetItem(i), buf.get(), out, len, false, blank);
        EXPECT_FALSE(blank);
        EXPECT_EQ(String(out, len), expected[i]);
      }
    }
  }
}

// Walks both record sets from their first rows: every value of one equals the other's (doubles and
// dates bit for bit), NULLs alike. The rows read.
Integer SameRowsRead(TPgSQLRecordSet& inPlace, TPgSQLRecordSet& converted) {
  TPlainBuf a(inPlace.AllocRecBuf(), &TData::FreeRecBuf);
  TPlainBuf b(converted.AllocRecBuf(), &TData::FreeRecBuf);
  inPlace.SetToBegin();
  converted.SetToBegin();
  Integer read = 0;
  for (;; ++read) {
    inPlace.GetNextRecord(a.get());
    converted.GetNextRecord(b.get());
    EXPECT_EQ(inPlace.GetEOF(), converted.GetEOF());
    if (inPlace.GetEOF() || converted.GetEOF()) break;
    for (Integer f = 0; f < inPlace.Fields().Count(); ++f) {
      const TFieldDesc* field = inPlace.Fields().GetItem(f);
      SCOPED_TRACE("row " + std::to_string(read) + " " + field->Name());
      const bool null = inPlace.GetNull(field, a.get());
      EXPECT_EQ(null, converted.GetNull(converted.Fields().GetItem(f), b.get()));
      if (null) continue;
      const Variant x = inPlace.GetFieldAsVariant(field, a.get());
      const Variant y = converted.GetFieldAsVariant(converted.Fields().GetItem(f), b.get());
      EXPECT_EQ(VarType(x), VarType(y));
      if (VarType(x) == varDouble || VarType(x) == varDate) {
        const Double dx = VarToDouble(x), dy = VarToDouble(y);
        EXPECT_EQ(std::memcmp(&dx, &dy, sizeof dx), 0) << dx << " " << dy;
      } else {
        EXPECT_EQ(VarToStr(x), VarToStr(y));
      }
    }
  }
  return read;
}

// Rows read where they lie in the read buffer store every value as the converters do: each kind
// read in place at its edges (empty, longest, extreme integers, the date range's ends, NULLs) and
// the values it leaves to the converters (non-ASCII text, infinities, exponents, long memos),
// in the record and in the string heap, in UTF-8 and in the ANSI code page, text form and binary.
TEST(PgSQLRecordSetValues, RowsReadInPlaceStoreWhatTheConvertersStore) {
  HALVOY_REQUIRE_PG();
  const String korean = Utf8ToAnsi("\xED\x99\x98\xEC\x9E\x90");  // two Hangul syllables
  // Five syllables fill varchar(10)'s ten bytes in the ANSI code page; one letter more cuts the last
  // syllable in two at the field's end.
  const String korean5 = korean + korean + Utf8ToAnsi("\xEA\xB0\x80");
  // One column a kind; each row a set of edges.
  const String columns =
      "v::varchar(10) AS v, c::char(4) AS c, m::text AS m, s::int2 AS s, i::int4 AS i, b::int8 AS b, "
      "d::float8 AS d, dt::date AS dt, t::bool AS t";
  const std::vector<String> rows = {
      "('', '', '', 0, 0, 0, 0, '2024-02-29', true)",
      "('abcdefghij', 'ab', 'memo', -32768, -2147483648, -9223372036854775808, -0.0, '0001-01-01', false)",
      "('x', 'abcd', '', 32767, 2147483647, 9223372036854775807, 1.5, '9999-12-31', NULL)",
      "('" + korean + "', '" + korean + "', '" + korean +
          "', -1, -17, 123456789012345678, 0.1, "
          "'infinity', true)",
      "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
      "('a' || chr(955), 'z', repeat('y', 70000), 7, 42, -999999999999999999, 123456.789, '-infinity', "
      "false)",
      "('tab\there', 'q ', 'line\nbreak', 1, 1, 1, 1e300, '4713-01-01 BC', true)",
      "('mid', 'm', 'x', 2, 2, 2, 'NaN', '10000-01-01', true)",
      "('end', 'e', 'e', 3, 3, 3, '-Infinity', '2000-01-01', false)",
      "('pi', 'p', 'p', 4, 4, 4, 3.14159265358979, '1899-12-30', true)",
      "('big', 'b', 'b', 5, 5, 5, 123456789012345.6, '1582-10-15', true)",
      "('" + korean5 + "', 'a', '" + korean5 + "', 6, 6, 6, 6, '2000-02-29', true)",
      "('a" + korean5 + "', 'b', 'a" + korean5 + "', 7, 7, 7, 7, '2100-03-01', false)",
      "('', NULL, '', NULL, 0, NULL, 0, NULL, NULL)",
      // The last one-digit values, then two digits, each width.
      "('nine', 'n', 'n', 9, 8, 9, 9, '2001-01-01', true)",
      "('ten', 't', 't', 10, 10, 10, 10, '2001-01-02', false)",
  };
  String values;
  for (const String& row : rows) values += (values.empty() ? "" : ", ") + row;
  const String sql = "SELECT " + columns + " FROM (VALUES " + values + ") AS r(v, c, m, s, i, b, d, dt, t)";
  for (const char* charset : {"UTF8", "UHC"}) {
    auto connection = test::NewSuperConnection();
    connection->SetProp(prCharset, String(charset));
    connection->Connect(String());
    for (const bool flat : {true, false}) {
      for (const bool simple : {true, false}) {
        SCOPED_TRACE(String(charset) + (flat ? " record" : " heap") + (simple ? " text" : " binary"));
        const auto open = [&](bool inPlace) {
          TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
          recordSet->SetConnection(connection.get());
          recordSet->SetProp(prUnpreparedExecute, simple);
          recordSet->SetProp(prFlatBuffers, flat);
          recordSet->SetTrimFixedChar(true);
          recordSet->SetReadsRowsInPlace(inPlace);
          recordSet->SetSQL(sql);
          recordSet->Open();
          return recordSet;
        };
        auto inPlace = open(true);
        auto converted = open(false);
        EXPECT_EQ(SameRowsRead(*inPlace, *converted), static_cast<Integer>(rows.size()));
      }
    }
  }
}

// Each statement's rows read by two record sets over the connection, one in place and one through
// the converters, in the record and in the heap, a char column's trimmed: every value alike (rows:
// how many each one has), also after a refresh of the last one. Unprepared, a statement goes as one
// simple query; in blocks, the rows come in blocks of 25 with a read-ahead of as many.
void ExpectRowsReadAlike(TPgSQLConnection& connection, const std::vector<std::pair<String, Integer>>& opens,
                         bool unprepared = false, bool inBlocks = false) {
  for (const bool flat : {true, false}) {
    SCOPED_TRACE(flat ? "record" : "heap");
    const auto made = [&](bool inPlace) {
      TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
      recordSet->SetConnection(&connection);
      recordSet->SetProp(prFlatBuffers, flat);
      recordSet->SetTrimFixedChar(true);
      recordSet->SetReadsRowsInPlace(inPlace);
      if (unprepared) recordSet->SetProp(prUnpreparedExecute, true);
      if (inBlocks) {
        recordSet->SetProp(prFetchAll, false);
        recordSet->SetProp(prFetchRows, 25);
      }
      return recordSet;
    };
    auto inPlace = made(true);
    auto converted = made(false);
    for (const auto& [sql, rows] : opens) {
      for (TPgSQLRecordSet* recordSet : {inPlace.get(), converted.get()}) {
        recordSet->Close();
        recordSet->SetSQL(sql);
        recordSet->Open();
      }
      EXPECT_EQ(SameRowsRead(*inPlace, *converted), rows);
    }
    // A refresh reads the last open's rows again through the same columns.
    inPlace->Reopen();
    converted->Reopen();
    EXPECT_EQ(SameRowsRead(*inPlace, *converted), opens.back().second);
  }
}

// A column's text that is not plain ASCII, read in place again in a later row, is stored as it was
// the first time; any other text (the same length with other bytes, one more byte, one too long to
// be kept, one the ANSI code page lacks) is converted anew. A text that begins as the last one did
// is stored as if converted whole, wherever the two part: after ASCII, inside a character of two
// or three bytes, at either one's end. Rows of a reopen with other texts in the same columns are
// their own, as are a heap column's, a char column's trimmed ones, and a column's after a refresh.
TEST(PgSQLRecordSetValues, ATextComingAgainReadsAsTheFirstTime) {
  HALVOY_REQUIRE_PG();
  const String k1 = "\xED\x99\x98\xEC\x9E\x90";  // two Hangul syllables (UTF-8)
  const String k2 = "\xED\x99\x98\xEC\x9E\x91";  // the same length, the last byte other
  const String k3 = "\xEC\x84\x9C\xEC\x9A\xB8\xEA\xB0\x95\xEB\x82\xA8";  // four
  String longText;  // 17 syllables: more bytes than a column keeps
  for (int i = 0; i < 17; ++i) longText += "\xEA\xB0\x80";
  const String emoji = "a\xF0\x9F\x98\x80";  // a character the ANSI code page lacks
  // v: inline varchar, h: heap text, c: char(n) trimmed.
  const String city =
      "\xEC\x84\x9C\xEC\x9A\xB8\xEC\x8B\x9C \xEA\xB0\x95\xEB\x82\xA8\xEA\xB5\xAC ";  // a city, a district
  const String hanja = "\xE6\xBC\xA2\xE5\xAD\x97";  // two characters of three bytes, not Hangul
  const String signs = "\xC2\xB0\xC2\xB1";          // two characters of two bytes
  const std::vector<std::vector<String>> opens = {
      {k1, k1, k2, k2, k1, "abc", k1, k3, k3 + "x", k3, longText, longText, emoji, emoji, k1},
      {k2, k1, k1 + " ", "x" + k1, k1, k3, k3},
      // Texts beginning as the one before.
      {city + "1",
       city + "2",
       city + "12",
       city + "12" + k1,
       city + "1",
       city,
       city + k1,
       city + k2,
       city + k3,
       city + emoji,
       city + "9",
       k1 + k1,
       k1,
       k1 + k2 + k1,
       k1 + k2 + k2,
       k1 + k2,
       hanja,
       "\xE6\xBC\xA2\xE6\xBC\xA2",
       hanja + signs,
       hanja + "\xC2\xB0\xC2\xB0",
       hanja + signs + "x",
       signs,
       "\xC2\xB1",
       "a" + signs,
       "a\xC2\xB0" + k1,
       "a\xC2\xB0" + hanja,
       city + longText,
       city + "3",
       longText + "x",
       longText + k1},
  };
  auto connection = test::NewSuperConnection();
  connection->SetProp(prCharset, String("UTF8"));
  connection->Connect(String());
  // Each text's UTF-8 bytes escaped: the statement's own text would be read as ANSI on its way.
  const auto literal = [](const String& utf8) {
    String out = "E'";
    for (const char ch : utf8) {
      const auto b = static_cast<unsigned char>(ch);
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
      out += b < 0x80 ? String(1, ch) : String(escaped);
    }
    return out + "'";
  };
  std::vector<std::pair<String, Integer>> statements;
  for (const auto& texts : opens) {
    String values;
    for (std::size_t i = 0; i < texts.size(); ++i)
      values += (values.empty() ? "(" : ", (") + std::to_string(i) + ", " + literal(texts[i]) + ")";
    statements.emplace_back(
        "SELECT n, v::varchar(60) AS v, v::varchar(100) AS h, v::char(30) AS c FROM (VALUES " + values +
            ") AS r(n, v) ORDER BY n",
        static_cast<Integer>(texts.size()));
  }
  ExpectRowsReadAlike(*connection, statements);
}

// A set read in blocks takes every other block from the read-ahead that waits in the read stream,
// read where it lies there: each value stored as the converters store it, also in the rows that run
// on into the stream's next page, after a value of the row left to the converters (a Korean or
// long memo, an infinite date, an exponent) and after NULLs, in UTF-8 and in the ANSI code page.
TEST(PgSQLRecordSetValues, ReadAheadRowsReadInPlaceStoreWhatTheConvertersStore) {
  HALVOY_REQUIRE_PG();
  // Memos of up to 6,000 bytes: a read-ahead of 25 rows fills more than a page of the stream.
  const String sql =
      "SELECT i, CASE WHEN i % 7 = 0 THEN NULL ELSE 'v' || i END::varchar(10) AS v, "
      "repeat(CASE WHEN i % 5 = 0 THEN chr(54620) ELSE 'm' END, i * 97 % 6000) AS m, "
      "CASE WHEN i % 11 = 0 THEN 'infinity' ELSE date '2000-01-01' + i END::date AS d, "
      "CASE WHEN i % 3 = 0 THEN 1e300 ELSE i / 8.0 END::float8 AS f, i % 2 = 0 AS b, "
      "CASE WHEN i % 13 = 0 THEN NULL ELSE i::int8 * 1000003 END AS n, "
      "CASE WHEN i % 4 = 0 THEN chr(54620) ELSE 'h' || i END::varchar(100) AS h "
      "FROM generate_series(1, 160) i";
  for (const char* charset : {"UTF8", "UHC"}) {
    SCOPED_TRACE(charset);
    auto connection = test::NewSuperConnection();
    connection->SetProp(prCharset, String(charset));
    connection->Connect(String());
    ExpectRowsReadAlike(*connection, {{sql, 160}}, false, true);
    ExpectRowsReadAlike(*connection, {{sql, 160}}, true, true);
  }
}

// Bytes that are not UTF-8 (from a server that does not check what it sends) after a kept text's
// first bytes: parting inside one of its characters, then ASCII, a stray or a missing byte, the
// end; or past its whole characters, a sequence the converter refuses. Each is stored as the
// converters store it, as are control bytes in an ASCII rest.
TEST(PgSQLRecordSetValues, UncheckedBytesAfterAKeptTextReadAsTheConvertersReadThem) {
  const std::string ga = "\xEA\xB0\x80";  // a Hangul syllable
  const std::string gaCut = ga.substr(0, 2);
  const std::string degree = "\xC2\xB0";  // a character of two bytes
  // Each text after the one before it, which is kept when well formed.
  const std::vector<std::string> texts = {ga + "1",
                                          gaCut + "1",
                                          ga + "1",
                                          ga.substr(0, 1) + "12",
                                          ga + ga,
                                          ga + gaCut,
                                          ga + "1",
                                          gaCut,
                                          ga + "1",
                                          ga + "\x80" + "1",
                                          ga + "\t\x01\x1F\x7F",
                                          ga + ga.substr(1),
                                          degree + "x",
                                          "\xC2" + std::string("x"),
                                          degree + "x",
                                          degree + "\xC2",
                                          degree + "\xFF" + "a",
                                          degree + "\xC0\x80",
                                          degree + "\xE0\x80\x80",
                                          degree + "\xED\xA0\x80",
                                          degree + "\xF0\x9F\x98\x80",
                                          degree + "\xF0\x9F"};
  // v: inline varchar(60), h: heap varchar(100), c: char(30) trimmed.
  std::string columns = test::Be16(3);
  for (const auto& [name, oid, modifier] :
       {std::tuple{"v", 1043u, 64u}, std::tuple{"h", 1043u, 104u}, std::tuple{"c", 1042u, 34u}})
    columns += test::Cstr(name) + test::Be32(0) + test::Be16(0) + test::Be32(oid) + test::Be16(0xFFFF) +
               test::Be32(modifier) + test::Be16(0);
  std::string reply = test::Msg('T', columns);
  for (const std::string& text : texts) reply += test::DataRow({text, text, text});
  const std::string sql = "select v, h, c from visit";
  auto connection = MakeOwned<test::TScriptedConnection>();
  connection->reported = {{"server_encoding", "UTF8"},
                          {"client_encoding", "UTF8"},
                          {"DateStyle", "ISO, MDY"},
                          {"integer_datetimes", "on"}};
  connection->answers = {{"show bytea_output", "hex"}, {"select scale(1::money::numeric)", "2"}};
  connection->replies = {
      {sql, reply + test::Complete("SELECT " + std::to_string(texts.size())) + test::Ready()}};
  connection->SetServer("unchecked.clinic");
  connection->SetProp(prCharset, String("UTF8"));
  connection->Connect(String());
  ExpectRowsReadAlike(*connection, {{sql, static_cast<Integer>(texts.size())}}, true);
}

}  // namespace
}  // namespace halvoy
