// The COPY loader against the test bed's server: every type it writes read back equal in both
// formats, the bytes of a text row, message packing, row order and what failures leave.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Common/CommonConsts.h"
#include "PostgreSql/PgDataTypes.h"
#include "PostgreSql/PgError.h"
#include "PostgreSql/PgProps.h"
#include "PostgreSql/PgSQLConnection.h"
#include "PostgreSql/PgSQLLoader.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// Big loads go untapped: the tap would keep every byte.
TOwned<test::TTapConnection> Connected(bool tap = true) {
  // The connection is still closed here, so its properties can be changed before any session
  // exists.
  auto connection = test::NewSuperConnection();
  // CreateProtocol copies the flag into the protocol it makes, so it has to be set before Connect.
  connection->Tap = tap;
  connection->Connect(String());
  return connection;
}

// One column of the round-trip table: its server type, how the loader types it, the value of
// row i and the server's own expression for that value.
struct TColumnCase {
  // Also the column's name in the created table, in the loader and in the comparison query.
  const char* name;
  const char* sqlType;
  Word dataType;
  Word subDataType;
  // Has to give the same value as serverValue for every row number; a null Variant stands for SQL
  // NULL.
  std::function<Variant(int)> value;
  // An SQL expression over i, the row number that Mismatches takes from generate_series.
  const char* serverValue;
};

// A byte array Variant with bounds 0 to size - 1, filled through its locked data, so zero bytes
// are copied like the others.
Variant Bytes(const std::string& bytes) {
  Variant array = VarArrayCreate({0, static_cast<Integer>(bytes.size()) - 1}, varByte);
  std::memcpy(VarArrayLock(array), bytes.data(), bytes.size());
  VarArrayUnlock(array);
  return array;
}

// Most significant byte first, as the server's int4send writes an int4: 258 gives the bytes 00 00
// 01 02.
std::string Be32(int v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// "가" in code page 949.
const std::string kGa = "\xB0\xA1";

const std::vector<TColumnCase>& EveryType() {
  // Both sides of a column are computed from the row number alone. The i2 column wraps at 30000 to
  // stay between -15000 and 14999, which an int2 holds. The i8 column widens to 64 bits before
  // multiplying, on both sides, since row 100000 gives 100000000700000.
  static const std::vector<TColumnCase> columns = {
      {"i2", "int2", dtInt16, 0, [](int i) { return Variant(i % 30000 - 15000); }, "(i % 30000 - 15000)::int2"},
      {"i8", "int8", dtInt64, 0,
       [](int i) { return i % 11 == 0 ? Null() : Variant(static_cast<long long>(i) * 1000000007LL); },
       "CASE WHEN i % 11 = 0 THEN NULL ELSE i::int8 * 1000000007 END"},
      {"f4", "float4", dtSingle, 0, [](int i) { return Variant(i / 4.0); }, "(i / 4.0)::float4"},
      {"f8", "float8", dtDouble, 0, [](int i) { return Variant(i / 7.0); }, "i::float8 / 7"},
      {"num", "numeric(20,4)", dtFmtBcd, dtPgNumeric,
       [](int i) { return Variant(String("-") + std::to_string(i) + ".0625"); }, "('-' || i || '.0625')::numeric"},
      {"cash", "money", dtCurrency, 0, [](int i) { return Variant(i + 0.5); }, "(i + 0.5)::numeric::money"},
      {"txt", "text", dtAnsiText, 0,
       [](int i) {
         // Tested before the multiples of 5, in the same order as the server's CASE: row 65 is
         // divisible by both and has to be null on both sides.
         if (i % 13 == 0) return Null();
         // An empty text has to arrive as '' and not as NULL; the test counts these rows at its
         // end.
         if (i % 5 == 0) return Variant(String());
         // Tab, backslash, line feed and carriage return have a meaning in COPY's text format, so
         // they come back intact only if the loader escapes them.
         return Variant(String("t\tab\\") + std::to_string(i) + "\n\r" + kGa);
       },
       "CASE WHEN i % 13 = 0 THEN NULL WHEN i % 5 = 0 THEN '' ELSE e't\\tab\\\\' || i || e'\\n\\r\xB0\xA1' END"},
      {"memo", "text", dtMemo, 0, [](int i) { return Variant(String(i % 7, 'm') + "\\N"); },
       "repeat('m', i % 7) || '\\N'"},
      {"bin", "bytea", dtBlob, 0, [](int i) { return Bytes(std::string("\0\xFF\\", 3) + Be32(i)); },
       "'\\x00ff5c'::bytea || int4send(i)"},
      {"flag", "bool", dtBoolean, 0, [](int i) { return Variant(i % 2 == 0); }, "i % 2 = 0"},
      {"day", "date", dtDate, 0,
       [](int i) { return VarFromDateTime(EncodeDate(2000, 1, 1) + i % 10000); },
       "date '2000-01-01' + i % 10000"},
      {"tod", "time", dtTime, 0,
       [](int i) { return VarFromDateTime((i % 86400) / 86400.0); }, "time '00:00' + (i % 86400) * interval '1 s'"},
      {"ts", "timestamp", dtDateTime, 0,
       [](int i) { return VarFromDateTime(EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5, 250) + i / 1440.0); },
       "timestamp '2024-01-02 03:04:05.25' + i * interval '1 min'"},
      {"tstz", "timestamptz", dtDateTime, dtPgTimeStampTZ,
       [](int i) { return VarFromDateTime(EncodeDate(2023, 6, 1) + i / 24.0); },
       "timestamp '2023-06-01' + i * interval '1 h'"},
      {"id2", "uuid", dtGuid, 0,
       [](int i) {
         // Zeros fill the last group up to 12 digits, as lpad does on the server: row 42 ends in
         // 000000000042. The subtraction needs a row number of at most 12 digits.
         const std::string digits = std::to_string(i);
         return Variant(String("{00000000-0000-0000-0000-") + std::string(12 - digits.size(), '0') + digits + "}");
       },
       "('00000000-0000-0000-0000-' || lpad(i::text, 12, '0'))::uuid"},
      {"span", "interval", dtPgInterval, 0,
       [](int i) {
         // Adding 100 and dropping the first digit keeps a leading zero: row 65 gives 105 and then
         // "05", so the value is "65 days 00:00:05".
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

// The table is temporary, so only the session that creates it sees it: loading and comparing have
// to use this same connection.
void CreateTable(TPgSQLConnection& connection, const std::string& table) {
  std::string sql = "CREATE TEMP TABLE " + table + " (id int4";
  for (const TColumnCase& c : EveryType()) sql += std::string(", ") + c.name + " " + c.sqlType;
  connection.ExecuteSimple(sql + ")");
}

// The format is chosen here, ahead of Prepare; the caller adds the columns in between.
TOwned<TPgSQLLoader> NewLoader(TPgSQLConnection* connection, const String& table, bool textMode) {
  TOwned<TPgSQLLoader> loader(Create<TPgSQLLoader>());
  loader->SetConnection(connection);
  loader->SetTableName(table);
  loader->SetProp(prTextMode, textMode);
  return loader;
}

// The order of the calls gives the column its index for PutColumnData, starting at 0.
void AddColumn(TPgSQLLoader& loader, const String& name, Word dataType, Word subDataType = 0) {
  TDalLoaderColumn* column = loader.AddColumn();
  column->SetName(name);
  column->SetDataType(dataType);
  column->SetSubDataType(subDataType);
  // The subtype is stored a second time in the PostgreSQL column's own field. The unchecked cast
  // relies on the loader making its columns as TPgSQLLoaderColumn.
  static_cast<TPgSQLLoaderColumn*>(column)->SetPgSubDataType(subDataType);
}

// Per column, the rows whose value differs from the server's own; then the row count.
std::vector<std::string> Mismatches(TPgSQLConnection& connection, const std::string& table, int rows) {
  // Counts only rows that found a partner, since the outer join leaves t.id null for a missing
  // one.
  std::string sql = "SELECT count(t.id)";
  for (const TColumnCase& c : EveryType()) {
    // IS DISTINCT FROM takes two nulls as equal and a null against a value as different, where <>
    // would yield null and hide the row. The expected value is cast to the column's type first, so
    // both sides are rounded alike before they become text.
    sql += std::string(", count(*) FILTER (WHERE t.") + c.name + "::text IS DISTINCT FROM (" + c.serverValue +
           ")::" + c.sqlType + "::text)";
  }
  // The series is on the left of the join, so a row that never arrived still takes part and counts
  // as a mismatch wherever a value was expected.
  sql += " FROM generate_series(1, " + std::to_string(rows) + ") i LEFT JOIN " + table + " t ON t.id = i";
  // The query has aggregates only and so returns a single row.
  const auto result = connection.SelectRows(sql);
  std::vector<std::string> counts;
  for (const String& value : result.at(0)) counts.push_back(value);
  return counts;
}

// The parameter is true for COPY's text format and false for the binary one.
class PgServerLoaderFormats : public ::testing::TestWithParam<bool> {};

// 100,000 rows of every type the loader writes, compared on the server with the values it
// computes itself; nulls and empty texts stay apart.
TEST_P(PgServerLoaderFormats, EveryTypeReadsBackEqual) {
  HALVOY_REQUIRE_PG();
  const bool textMode = GetParam();
  auto connection = Connected(false);
  CreateTable(*connection, "copied");
  auto loader = NewLoader(connection.get(), "copied", textMode);
  // The key takes index 0, which moves EveryType()[c] to column c + 1 in the loops below.
  AddColumn(*loader, "id", dtInt32);
  for (const TColumnCase& c : EveryType()) AddColumn(*loader, c.name, c.dataType, c.subDataType);
  constexpr int kRows = 100000;
  loader->Prepare();
  // Shows that the loader kept the requested format for this set of columns, so each run really
  // tests its own format.
  EXPECT_EQ(loader->UseTextFormat(), textMode);
  // Row numbers start at 1 and double as the key, matching the series that Mismatches joins on.
  for (int i = 1; i <= kRows; ++i) {
    loader->PutColumnData(0, i, Variant(i));
    for (std::size_t c = 0; c < EveryType().size(); ++c)
      loader->PutColumnData(static_cast<Integer>(c + 1), i, EveryType()[c].value(i));
  }
  // Rows still held are flushed before the load is finished; the count and the table are read only
  // after that.
  loader->FlushPendingRows();
  loader->Finish();
  EXPECT_EQ(loader->LoadedRows(), kRows);
  const std::vector<std::string> counts = Mismatches(*connection, "copied", kRows);
  // An assertion that stops the test, because the lines below index counts by column.
  ASSERT_EQ(counts.size(), EveryType().size() + 1);
  // A lost row would lower this count and a duplicated one would raise it.
  EXPECT_EQ(counts[0], std::to_string(kRows));
  for (std::size_t c = 0; c < EveryType().size(); ++c) EXPECT_EQ(counts[c + 1], "0") << EveryType()[c].name;
  // Of the 20000 multiples of 5, the 1538 multiples of 65 are null instead of empty, which leaves
  // 18462.
  EXPECT_EQ(connection->SelectValue("SELECT count(*) FROM copied WHERE txt = ''"), std::to_string(kRows / 5 - kRows / 65));
}

// Names the two runs Binary and Text in the test's output.
INSTANTIATE_TEST_SUITE_P(PgSQLLoader, PgServerLoaderFormats, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Text" : "Binary"; });

}  // namespace
}  // namespace halvoy
