// The COPY loader against the test bed's server: every type it writes read back equal in both
// formats, the bytes of a text row, message packing, row order and what failures leave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Common/CommonConsts.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/protocol/PgError.h"
#include "PostgreSql/tools/PgSQLLoader.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgRow.h"
#include "PostgreSql/values/PgTimeStamp.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// Big loads go untapped: the tap would keep every byte.
TOwned<test::TTapConnection> Connected(bool tap = true) {
  auto connection = test::NewSuperConnection();
  connection->Tap = tap;
  connection->Connect(String());
  return connection;
}

// One column of the round-trip table: its server type, how the loader types it, the value of
// row i and the server's own expression for that value.
struct TColumnCase {
  const char* name;
  const char* sqlType;
  Word dataType;
  Word subDataType;
  std::function<Variant(int)> value;
  const char* serverValue;
};

Variant Bytes(const std::string& bytes) {
  Variant array = VarArrayCreate({0, static_cast<Integer>(bytes.size()) - 1}, varByte);
  std::memcpy(VarArrayLock(array), bytes.data(), bytes.size());
  VarArrayUnlock(array);
  return array;
}

std::string Be32(int v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// "가" in code page 949.
const std::string kGa = "\xB0\xA1";

const std::vector<TColumnCase>& EveryType() {
  static const std::vector<TColumnCase> columns = {
      {"i2", "int2", dtInt16, 0, [](int i) { return Variant(i % 30000 - 15000); },
       "(i % 30000 - 15000)::int2"},
      {"i8", "int8", dtInt64, 0,
       [](int i) { return i % 11 == 0 ? Null() : Variant(static_cast<long long>(i) * 1000000007LL); },
       "CASE WHEN i % 11 = 0 THEN NULL ELSE i::int8 * 1000000007 END"},
      {"f4", "float4", dtSingle, 0, [](int i) { return Variant(i / 4.0); }, "(i / 4.0)::float4"},
      {"f8", "float8", dtDouble, 0, [](int i) { return Variant(i / 7.0); }, "i::float8 / 7"},
      {"num", "numeric(20,4)", dtFmtBcd, dtPgNumeric,
       [](int i) { return Variant(String("-") + std::to_string(i) + ".0625"); },
       "('-' || i || '.0625')::numeric"},
      {"cash", "money", dtCurrency, 0, [](int i) { return Variant(i + 0.5); }, "(i + 0.5)::numeric::money"},
      {"txt", "text", dtAnsiText, 0,
       [](int i) {
         if (i % 13 == 0) return Null();
         if (i % 5 == 0) return Variant(String());
         return Variant(String("t\tab\\") + std::to_string(i) + "\n\r" + kGa);
       },
       "CASE WHEN i % 13 = 0 THEN NULL WHEN i % 5 = 0 THEN '' ELSE e't\\tab\\\\' || i || e'\\n\\r\xB0\xA1' "
       "END"},
      {"memo", "text", dtMemo, 0, [](int i) { return Variant(String(i % 7, 'm') + "\\N"); },
       "repeat('m', i % 7) || '\\N'"},
      {"bin", "bytea", dtBlob, 0, [](int i) { return Bytes(std::string("\0\xFF\\", 3) + Be32(i)); },
       "'\\x00ff5c'::bytea || int4send(i)"},
      {"flag", "bool", dtBoolean, 0, [](int i) { return Variant(i % 2 == 0); }, "i % 2 = 0"},
      {"day", "date", dtDate, 0, [](int i) { return VarFromDateTime(EncodeDate(2000, 1, 1) + i % 10000); },
       "date '2000-01-01' + i % 10000"},
      {"tod", "time", dtTime, 0, [](int i) { return VarFromDateTime((i % 86400) / 86400.0); },
       "time '00:00' + (i % 86400) * interval '1 s'"},
      {"ts", "timestamp", dtDateTime, 0,
       [](int i) { return VarFromDateTime(EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5, 250) + i / 1440.0); },
       "timestamp '2024-01-02 03:04:05.25' + i * interval '1 min'"},
      {"tstz", "timestamptz", dtDateTime, dtPgTimeStampTZ,
       [](int i) { return VarFromDateTime(EncodeDate(2023, 6, 1) + i / 24.0); },
       "timestamp '2023-06-01' + i * interval '1 h'"},
      {"id2", "uuid", dtGuid, 0,
       [](int i) {
         const std::string digits = std::to_string(i);
         return Variant(String("{00000000-0000-0000-0000-") + std::string(12 - digits.size(), '0') + digits +
                        "}");
       },
       "('00000000-0000-0000-0000-' || lpad(i::text, 12, '0'))::uuid"},
      {"span", "interval", dtPgInterval, 0,
       [](int i) {
         const std::string secs = std::to_string(100 + i % 60).substr(1);
         return Variant(String(std::to_string(i) + " days 00:00:" + secs));
       },
       "make_interval(days => i, secs => i % 60)"},
      {"doc", "jsonb", dtMemo, dtPgJsonb,
       [](int i) { return Variant(String("{\"a\": ") + std::to_string(i) + ", \"b\": \"x\\ty\"}"); },
       "('{\"a\": ' || i || ', \"b\": \"x\\ty\"}')::jsonb"},
      {"pt", "point", dtPgPoint, 0,
       [](int i) { return Variant(String("(") + std::to_string(i) + ",-" + std::to_string(i) + ".5)"); },
       "point(i, -i - 0.5)"},
      {"o", "oid", dtInt32, dtOID, [](int i) { return Variant(static_cast<long long>(i) * 40000); },
       "(i::int8 * 40000)::oid"},
  };
  return columns;
}

void CreateTable(TPgSQLConnection& connection, const std::string& table) {
  std::string sql = "CREATE TEMP TABLE " + table + " (id int4";
  for (const TColumnCase& c : EveryType()) sql += std::string(", ") + c.name + " " + c.sqlType;
  connection.ExecuteSimple(sql + ")");
}

TOwned<TPgSQLLoader> NewLoader(TPgSQLConnection* connection, const String& table, bool textMode) {
  TOwned<TPgSQLLoader> loader(Create<TPgSQLLoader>());
  loader->SetConnection(connection);
  loader->SetTableName(table);
  loader->SetProp(prTextMode, textMode);
  return loader;
}

void AddColumn(TPgSQLLoader& loader, const String& name, Word dataType, Word subDataType = 0) {
  TDalLoaderColumn* column = loader.AddColumn();
  column->SetName(name);
  column->SetDataType(dataType);
  column->SetSubDataType(subDataType);
  static_cast<TPgSQLLoaderColumn*>(column)->SetPgSubDataType(subDataType);
}

// Per column, the rows whose value differs from the server's own; then the row count.
std::vector<std::string> Mismatches(TPgSQLConnection& connection, const std::string& table, int rows) {
  std::string sql = "SELECT count(t.id)";
  for (const TColumnCase& c : EveryType()) {
    sql += std::string(", count(*) FILTER (WHERE t.") + c.name + "::text IS DISTINCT FROM (" + c.serverValue +
           ")::" + c.sqlType + "::text)";
  }
  sql += " FROM generate_series(1, " + std::to_string(rows) + ") i LEFT JOIN " + table + " t ON t.id = i";
  const auto result = connection.SelectRows(sql);
  std::vector<std::string> counts;
  for (const String& value : result.at(0)) counts.push_back(value);
  return counts;
}

class PgServerLoaderFormats : public ::testing::TestWithParam<bool> {};

// 100,000 rows of every type the loader writes, compared on the server with the values it
// computes itself; nulls and empty texts stay apart.
TEST_P(PgServerLoaderFormats, EveryTypeReadsBackEqual) {
  HALVOY_REQUIRE_PG();
  const bool textMode = GetParam();
  auto connection = Connected(false);
  CreateTable(*connection, "copied");
  auto loader = NewLoader(connection.get(), "copied", textMode);
  AddColumn(*loader, "id", dtInt32);
  for (const TColumnCase& c : EveryType()) AddColumn(*loader, c.name, c.dataType, c.subDataType);
  constexpr int kRows = 100000;
  loader->Prepare();
  EXPECT_EQ(loader->UseTextFormat(), textMode);
  for (int i = 1; i <= kRows; ++i) {
    loader->PutColumnData(0, i, Variant(i));
    for (std::size_t c = 0; c < EveryType().size(); ++c)
      loader->PutColumnData(static_cast<Integer>(c + 1), i, EveryType()[c].value(i));
  }
  loader->FlushPendingRows();
  loader->Finish();
  EXPECT_EQ(loader->LoadedRows(), kRows);
  const std::vector<std::string> counts = Mismatches(*connection, "copied", kRows);
  ASSERT_EQ(counts.size(), EveryType().size() + 1);
  EXPECT_EQ(counts[0], std::to_string(kRows));
  for (std::size_t c = 0; c < EveryType().size(); ++c) EXPECT_EQ(counts[c + 1], "0") << EveryType()[c].name;
  EXPECT_EQ(connection->SelectValue("SELECT count(*) FROM copied WHERE txt = ''"),
            std::to_string(kRows / 5 - kRows / 65));
}

INSTANTIATE_TEST_SUITE_P(PgSQLLoader, PgServerLoaderFormats, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Text" : "Binary"; });

// The CopyData messages the tap saw since it was cleared.
std::vector<std::string> CopyData(const test::TTapConnection& connection) {
  std::vector<std::string> bodies;
  for (const test::TFrame& frame : test::Frames(connection.TestProtocol()->sent)) {
    if (frame.type == 'd') bodies.push_back(frame.body);
  }
  return bodies;
}

TOwned<TPgSQLLoader> ThreeColumnLoader(TPgSQLConnection* connection, bool textMode) {
  connection->ExecuteSimple("CREATE TEMP TABLE three (a int4, b text, c text)");
  auto loader = NewLoader(connection, "three", textMode);
  AddColumn(*loader, "a", dtInt32);
  AddColumn(*loader, "b", dtAnsiText);
  AddColumn(*loader, "c", dtAnsiText);
  return loader;
}

void PutRow(TPgSQLLoader& loader, Integer row, const Variant& a, const Variant& b, const Variant& c) {
  loader.PutColumnData(0, row, a);
  loader.PutColumnData(1, row, b);
  loader.PutColumnData(2, row, c);
}

// A text row as the server reads it: tabs between values, \N only for a null (an empty text is
// an empty field), a tab inside a value escaped (octal on a UTF8 server), the end marker last.
TEST(PgServerLoader, TextRowsByteForByte) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  auto loader = ThreeColumnLoader(connection.get(), true);
  loader->Prepare();
  connection->ClearTap();
  PutRow(*loader, 1, 1, Null(), String("a\tb"));
  PutRow(*loader, 2, 2, String(), Variant());
  loader->FlushPendingRows();
  loader->Finish();
  EXPECT_EQ(CopyData(*connection), std::vector<std::string>{"1\t\\N\ta\\011b\n2\t\t\\N\n\\.\n"});
  EXPECT_EQ(connection->SelectRows("SELECT a, b IS NULL, b, c IS NULL, c FROM three ORDER BY a"),
            (std::vector<std::vector<String>>{{"1", "t", "", "f", "a\tb"}, {"2", "f", "", "t", ""}}));
}

// Each value of the text form as the server reads it, byte for byte, and what the server stored:
// nulls and empty texts, backslashes, tabs and line ends, Hangul, the edges of the integer kinds,
// doubles in their shortest form, numerics, dates (before Christ, past the year 9999, infinity),
// times and timestamps with fractions.
TEST(PgServerLoader, TextValuesByteForByte) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  // Dates a date-time cannot hold come as date objects.
  auto farDate = MakeOwned<TPgDate>();
  farDate->SetDays(TCustomPgTimeStamp::EncodeDateDays(10000, 1, 1));
  auto endless = MakeOwned<TPgDate>();
  endless->SetDays(kPgDateInfinityDays);
  struct Case {
    const char* sqlType;
    Word dataType;
    Word subDataType;
    Variant value;
    std::string wire;      // the value's field in the line
    std::string readBack;  // the stored value as text, "(null)" for a null
  };
  const Case cases[] = {
      {"int2", dtInt16, 0, Variant(-32768), "-32768", "-32768"},
      {"int4", dtInt32, 0, Variant(INT32_MIN), "-2147483648", "-2147483648"},
      {"int4", dtInt32, 0, Null(), "\\N", "(null)"},
      {"int8", dtInt64, 0, Variant(INT64_MIN), "-9223372036854775808", "-9223372036854775808"},
      {"oid", dtInt32, dtOID, Variant(4294967295LL), "4294967295", "4294967295"},
      {"float8", dtDouble, 0, Variant(-0.0), "-0", "-0"},
      {"float8", dtDouble, 0, Variant(1e-300), "1e-300", "1e-300"},
      {"float8", dtDouble, 0, Variant(0.1 + 0.2), "0.30000000000000004", "0.30000000000000004"},
      {"float8", dtDouble, 0, Variant(-std::numeric_limits<double>::infinity()), "-Infinity", "-Infinity"},
      {"float8", dtDouble, 0, Variant(std::nan("")), "NaN", "NaN"},
      {"numeric", dtFmtBcd, dtPgNumeric, Variant("-12345678901234.5678"), "-12345678901234.5678",
       "-12345678901234.5678"},
      {"numeric", dtBcd, 0, Variant(Currency::FromScaled(-15)), "-0.0015", "-0.0015"},
      {"text", dtAnsiText, 0, Variant("a\\b\tc\nd\re"), "a\\\\b\\011c\\012d\\015e", "a\\b\tc\nd\re"},
      {"text", dtAnsiText, 0, Variant("\\N"), "\\\\N", "\\N"},
      {"text", dtAnsiText, 0, Variant(String()), "", ""},
      {"text", dtAnsiText, 0, Variant("it's"), "it's", "it's"},
      {"text", dtAnsiText, 0, Variant(kGa + " " + kGa), "\\352\\260\\200 \\352\\260\\200", kGa + " " + kGa},
      {"text", dtMemo, 0, Variant("memo\\"), "memo\\\\", "memo\\"},
      {"bytea", dtBlob, 0, Bytes(std::string("\0\xFF\\", 3)), "\\\\000\\\\377\\\\\\\\", "\\x00ff5c"},
      {"bool", dtBoolean, 0, Variant(true), "t", "true"},
      {"date", dtDate, 0, VarFromDateTime(EncodeDate(2000, 1, 1)), "2000-01-01", "2000-01-01"},
      {"date", dtDate, 0, VarFromDateTime(EncodeDate(1, 1, 1)), "0001-01-01", "0001-01-01"},
      {"date", dtDate, 0, VarFromDateTime(EncodeDate(9999, 12, 31)), "9999-12-31", "9999-12-31"},
      {"date", dtDate, 0, Variant("0044-03-15 BC"), "0044-03-15 BC", "0044-03-15 BC"},
      {"date", dtDate, 0, TSharedObject::ToVariant(farDate.get()), "10000-01-01", "10000-01-01"},
      {"date", dtDate, 0, TSharedObject::ToVariant(endless.get()), "infinity", "infinity"},
      {"time", dtTime, 0, VarFromDateTime(EncodeTime(23, 59, 59, 999)), "23:59:59.999000", "23:59:59.999"},
      {"timestamp", dtDateTime, 0, VarFromDateTime(EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5, 250)),
       "2024-01-02 03:04:05.250000", "2024-01-02 03:04:05.25"},
  };
  connection->ExecuteSimple("CREATE TEMP TABLE one_value (v text)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire);
    connection->ExecuteSimple(std::string("DROP TABLE one_value; CREATE TEMP TABLE one_value (v ") +
                              c.sqlType + ")");
    auto loader = NewLoader(connection.get(), "one_value", true);
    AddColumn(*loader, "v", c.dataType, c.subDataType);
    loader->Prepare();
    connection->ClearTap();
    loader->PutColumnData(0, 1, c.value);
    loader->FlushPendingRows();
    loader->Finish();
    EXPECT_EQ(CopyData(*connection), std::vector<std::string>{c.wire + "\n\\.\n"});
    EXPECT_EQ(connection->SelectValue("SELECT coalesce(v::text, '(null)') FROM one_value"), c.readBack);
  }
}

// With ClearValuesAfterRow (the default) a value not put again is null in the next row; without
// it the row before's value goes on. A value put again replaces it, longer or shorter.
TEST(PgServerLoader, ValuesClearedOrKeptBetweenRows) {
  HALVOY_REQUIRE_PG();
  for (const bool textMode : {false, true}) {
    for (const bool clear : {true, false}) {
      SCOPED_TRACE(std::string(textMode ? "text" : "binary") + (clear ? ", cleared" : ", kept"));
      auto connection = Connected();
      auto loader = ThreeColumnLoader(connection.get(), textMode);
      loader->SetProp(prClearValuesAfterRow, clear);
      loader->Prepare();
      PutRow(*loader, 1, 1, String("first value, longer than a short string"), String("c"));
      loader->PutColumnData(0, 2, 2);
      loader->PutColumnData(1, 3, String("third"));
      loader->PutColumnData(0, 3, 3);
      loader->FlushPendingRows();
      loader->Finish();
      const String kept = clear ? "(null)" : "c";
      EXPECT_EQ(connection->SelectRows(
                    "SELECT a, coalesce(b, '(null)'), coalesce(c, '(null)') FROM three ORDER BY a"),
                (std::vector<std::vector<String>>{
                    {"1", "first value, longer than a short string", "c"},
                    {"2", clear ? "(null)" : "first value, longer than a short string", kept},
                    {"3", "third", kept}}));
    }
  }
}

// The statement names the columns; binary rows carry the column count, each value's length
// (-1 for a null) and the trailer -1.
TEST(PgServerLoader, BinaryStatementAndRows) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  auto loader = ThreeColumnLoader(connection.get(), false);
  loader->SetProp(prQuoteNames, true);
  connection->ClearTap();
  loader->Prepare();
  PutRow(*loader, 1, 7, Null(), String("xy"));
  loader->FlushPendingRows();
  loader->Finish();
  EXPECT_EQ(connection->SentQueries().at(0), "COPY BINARY three(\"a\", \"b\", \"c\") FROM STDIN");
  const std::string header("PGCOPY\n\xFF\r\n\0\0\0\0\0\0\0\0\0", 19);
  const std::string row = std::string("\0\3", 2) + Be32(4) + Be32(7) + Be32(-1) + Be32(2) + "xy";
  EXPECT_EQ(CopyData(*connection), std::vector<std::string>{header + row + "\xFF\xFF"});
}

// Messages hold at least BufferSize bytes: with 1 every row goes in its own (the header rides
// with the first); by default a small load is one message.
TEST(PgServerLoader, MessagesPackedByBufferSize) {
  HALVOY_REQUIRE_PG();
  struct Case {
    Integer bufferSize;
    bool textMode;
    std::size_t messages;
  };
  for (const Case& c : {Case{1, false, 4}, Case{1, true, 4}, Case{8192, false, 1}, Case{8192, true, 1}}) {
    auto connection = Connected();
    auto loader = ThreeColumnLoader(connection.get(), c.textMode);
    loader->SetProp(prBufferSize, c.bufferSize);
    loader->Prepare();
    connection->ClearTap();
    for (Integer row = 1; row <= 3; ++row) PutRow(*loader, row, row, String("b"), String("c"));
    loader->FlushPendingRows();
    loader->Finish();
    EXPECT_EQ(CopyData(*connection).size(), c.messages) << c.bufferSize << " " << c.textMode;
    EXPECT_EQ(connection->SelectValue("SELECT count(*) FROM three"), "3");
  }
}

// A value of a later row writes the collected row first; a row number beyond the next one is
// still refused.
TEST(PgServerLoader, RowOrder) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  auto loader = ThreeColumnLoader(connection.get(), false);
  EXPECT_EQ(RaisedMessage<Exception>([&] { loader->PutColumnData(0, 1, 1); }), SPutColumnDataOutsideEvent);
  loader->Prepare();
  EXPECT_EQ(RaisedMessage<Exception>([&] { loader->PutColumnData(0, 2, 1); }), SInvalidRowNumber);
  PutRow(*loader, 1, 1, String("one"), Null());
  EXPECT_EQ(RaisedMessage<Exception>([&] { loader->PutColumnData(0, 3, 3); }), SInvalidRowNumber);
  EXPECT_EQ(loader->LoadedRows(), 1);
  // Values are cleared after each row: c of row 2 is null, not row 1's.
  loader->PutColumnData(0, 2, 2);
  loader->FlushPendingRows();
  loader->Finish();
  EXPECT_EQ(connection->SelectRows("SELECT a, b IS NULL, c IS NULL FROM three ORDER BY a"),
            (std::vector<std::vector<String>>{{"1", "f", "t"}, {"2", "t", "t"}}));
}

// A value that cannot be written leaves no half row behind: the row can be put again and the
// load goes on. Bad data the server refuses rises at Finish, and the session stays usable.
TEST(PgServerLoader, FailuresLeaveTheStreamWhole) {
  HALVOY_REQUIRE_PG();
  for (const bool textMode : {false, true}) {
    auto connection = Connected();
    auto loader = ThreeColumnLoader(connection.get(), textMode);
    loader->Prepare();
    PutRow(*loader, 1, 1, String("one"), String("x"));
    PutRow(*loader, 2, String("not a number"), String("two"), String("y"));
    EXPECT_NE(RaisedMessage<EConvertError>([&] { loader->FlushPendingRows(); }), "<none>");
    EXPECT_EQ(loader->LoadedRows(), 1);
    loader->PutColumnData(0, 2, 2);
    loader->FlushPendingRows();
    loader->Finish();
    EXPECT_EQ(connection->SelectValue("SELECT string_agg(a || b || c, ',' ORDER BY a) FROM three"),
              "1onex,2twoy")
        << textMode;

    auto refused = NewLoader(connection.get(), "three", textMode);
    AddColumn(*refused, "a", dtAnsiText);
    refused->Prepare();
    refused->PutColumnData(0, 1, String("abc"));
    refused->FlushPendingRows();
    EXPECT_NE(RaisedMessage<EPgError>([&] { refused->Finish(); }), "<none>") << textMode;
    EXPECT_FALSE(refused->CopyPrepared());
    EXPECT_EQ(connection->SelectValue("SELECT count(*) FROM three"), "2") << textMode;
  }
}

// A composite column in binary COPY takes row objects: each is written with its attribute count
// and each attribute's type OID, as the server reads records; the row is held until it is sent.
TEST(PgServerLoader, CompositeRowsInBinaryCopy) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple(
      "DROP TYPE IF EXISTS loader_pair CASCADE; CREATE TYPE loader_pair AS (n int4, s text)");
  connection->ExecuteSimple("CREATE TEMP TABLE paired (id int4, p loader_pair)");
  TOwned<TPgRowType> rowType(Create<TPgRowType>(0u));
  rowType->AddPgAttribute("n", kPgOidInt4, dtInt32);
  rowType->AddPgAttribute("s", kPgOidText, dtAnsiTextRef);
  rowType->EndAttributes();
  auto loader = NewLoader(connection.get(), "paired", false);
  AddColumn(*loader, "id", dtInt32);
  AddColumn(*loader, "p", dtObject);
  static_cast<TPgSQLLoaderColumn*>(loader->Column(1))->SetObjectType(rowType.get());
  loader->Prepare();
  for (Integer i = 1; i <= 2; ++i) {
    TPgRow* row = Create<TPgRow>(rowType.get());
    row->SetAsString("(" + std::to_string(i) + ",\"a b\")");
    loader->PutColumnData(0, i, i);
    loader->PutColumnData(1, i, TSharedObject::ToVariant(row));
    // The caller lets go at once: the loader's reference keeps the row until it is written.
    row->Release();
  }
  loader->FlushPendingRows();
  loader->Finish();
  EXPECT_EQ(connection->SelectValue("SELECT string_agg(p::text, ';' ORDER BY id) FROM paired"),
            "(1,\"a b\");(2,\"a b\")");
  connection->ExecuteSimple("DROP TABLE paired; DROP TYPE loader_pair");
}

// A load given up before Finish (the loader destroyed, or prepared again) leaves the session in
// step: on 3.0 the server refuses the whole COPY, so nothing of it loads, and the next load and
// query run as usual.
TEST(PgServerLoader, AbandonedLoadKeepsTheSession) {
  HALVOY_REQUIRE_PG();
  for (const bool textMode : {false, true}) {
    auto connection = Connected();
    {
      auto loader = ThreeColumnLoader(connection.get(), textMode);
      loader->SetProp(prBufferSize, 1);
      loader->Prepare();
      PutRow(*loader, 1, 1, String("sent"), Null());
      PutRow(*loader, 2, 2, String("pending"), Null());
    }
    EXPECT_EQ(connection->SelectValue("SELECT count(*) FROM three"), "0") << textMode;

    auto loader = NewLoader(connection.get(), "three", textMode);
    AddColumn(*loader, "a", dtInt32);
    loader->Prepare();
    loader->PutColumnData(0, 1, 1);
    loader->FlushPendingRows();
    loader->Prepare();
    loader->PutColumnData(0, 1, 2);
    loader->FlushPendingRows();
    loader->Finish();
    EXPECT_EQ(connection->SelectValue("SELECT string_agg(a::text, ',') FROM three"), "2") << textMode;
  }
}

// An object put in a row that was never written is given back when the loader is prepared again.
TEST(PgServerLoader, UnwrittenObjectGivenBackOnPrepare) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple("CREATE TEMP TABLE objs (id int4, p bytea)");
  TOwned<TPgRowType> rowType(Create<TPgRowType>(0u));
  rowType->AddPgAttribute("n", kPgOidInt4, dtInt32);
  rowType->EndAttributes();
  auto loader = NewLoader(connection.get(), "objs", true);
  AddColumn(*loader, "id", dtInt32);
  AddColumn(*loader, "p", dtObject);
  loader->Prepare();
  TPgRow* row = Create<TPgRow>(rowType.get());
  loader->PutColumnData(1, 1, TSharedObject::ToVariant(row));
  EXPECT_EQ(row->RefCount(), 2);
  loader->Finish();
  loader->Prepare();
  EXPECT_EQ(row->RefCount(), 1);
  row->Release();
  loader->Finish();
}

TEST(PgSQLLoader, OptionsAndClasses) {
  TOwned<TPgSQLLoader> loader(Create<TPgSQLLoader>());
  Variant value;
  ASSERT_TRUE(loader->GetProp(prBufferSize, value));
  EXPECT_EQ(VarToInteger(value), 8192);
  ASSERT_TRUE(loader->GetProp(prTextMode, value));
  EXPECT_FALSE(VarToBoolean(value));
  loader->SetProp(prBufferSize, 100);
  loader->SetProp(prTextMode, true);
  EXPECT_EQ(loader->BufferSize(), 100);
  EXPECT_TRUE(loader->TextMode());
  EXPECT_TRUE(Is<TPgSQLLoaderColumn>(loader->AddColumn()));
  TOwned<TPgSQLConnection> connection(Create<TPgSQLConnection>());
  EXPECT_EQ(connection->GetLoaderClass(), TPgSQLLoader::StaticClass());
  loader->SetTableName(" ");
  EXPECT_EQ(RaisedMessage<Exception>([&] { loader->Prepare(); }), STableNameNotDefined);
}

}  // namespace
}  // namespace halvoy
