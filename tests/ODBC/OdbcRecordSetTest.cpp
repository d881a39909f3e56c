// The ODBC record set: result columns described as fields, rows fetched in blocks or one at a time
// and their values as the drivers send them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Common/server/DalSqlInfo.h"
#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "Common/types/DalDataTypeMap.h"
#include "ODBC/OdbcDataTypeMap.h"
#include "ODBC/OdbcRecordSet.h"
#include "platform/rtl/StrUtils.h"
#include "tests/ODBC/OdbcTestKit.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy::test::odbc_record_set {
namespace {

using namespace odbc;

TOwned<TODBCRecordSet> OpenQuery(TODBCConnection* connection, const String& sql, Integer fetchRows = 25) {
  TOwned<TODBCRecordSet> recordSet(static_cast<TODBCRecordSet*>(connection->CreateRecordSet()));
  recordSet->SetProp(prFetchRows, fetchRows);
  recordSet->SetSQL(sql);
  recordSet->Open();
  return recordSet;
}

// Every row's values of the record set, walked from the start.
std::vector<std::vector<Variant>> Rows(TODBCRecordSet& recordSet) {
  std::vector<std::vector<Variant>> rows;
  TRecBuf buf(recordSet);
  recordSet.SetToBegin();
  for (recordSet.GetNextRecord(buf); !recordSet.GetEOF(); recordSet.GetNextRecord(buf)) {
    std::vector<Variant> row;
    for (Integer i = 0; i < recordSet.Fields().Count(); ++i) {
      const TFieldDesc* field = recordSet.Fields().GetItem(i);
      if (recordSet.GetNull(field, buf)) {
        row.push_back(Null());
      } else if (field->IsBlob()) {
        row.push_back(recordSet.GetBlob(field, buf)->GetAsAnsiString());
      } else {
        row.push_back(recordSet.GetFieldAsVariant(field, buf));
      }
    }
    rows.push_back(row);
  }
  return rows;
}

class OdbcSqliteRecordSet : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_ = NewConnection(SqliteConnectString("records.db"));
    connection_->Connect(String());
    ExecSQL(connection_.get(), "DROP TABLE IF EXISTS r");
    ExecSQL(connection_.get(), "CREATE TABLE r (id INTEGER, name VARCHAR(20), price DOUBLE, note TEXT)");
    ExecSQL(connection_.get(),
            "INSERT INTO r WITH RECURSIVE g(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM g WHERE x < 60) "
            "SELECT x, 'n' || x, x * 1.5, CASE WHEN x % 7 = 0 THEN NULL ELSE 'note ' || x END FROM g");
  }
  TOwned<TODBCConnection> connection_;
};

TEST_F(OdbcSqliteRecordSet, RowsArriveInBlocksWithTheirValues) {
  for (const bool columnWise : {false, true}) {
    for (const Integer fetchRows : {1, 25}) {
      SCOPED_TRACE(testing::Message() << "fetch rows " << fetchRows << (columnWise ? " column-wise" : ""));
      connection_->SetProp(prColumnWiseBinding, columnWise);
      TOwned<TODBCRecordSet> recordSet =
          OpenQuery(connection_.get(), "SELECT id, name, price FROM r ORDER BY id", fetchRows);
      ASSERT_EQ(recordSet->Fields().Count(), 3);
      EXPECT_EQ(recordSet->Fields().GetItem(0)->Name(), "id");
      EXPECT_EQ(recordSet->RowByRow(), fetchRows == 1);
      const auto rows = Rows(*recordSet);
      ASSERT_EQ(rows.size(), 60u);
      for (Integer i = 0; i < 60; ++i) {
        EXPECT_EQ(VarToInteger(rows[i][0]), i + 1);
        EXPECT_EQ(VarToStr(rows[i][1]), "n" + std::to_string(i + 1));
        EXPECT_DOUBLE_EQ(VarToDouble(rows[i][2]), (i + 1) * 1.5);
      }
      recordSet->Close();
    }
  }
}

TEST_F(OdbcSqliteRecordSet, ALongColumnIsReadRowByRowAndNullsStayNull) {
  TOwned<TODBCRecordSet> recordSet = OpenQuery(connection_.get(), "SELECT id, note FROM r ORDER BY id");
  EXPECT_TRUE(recordSet->RowByRow());
  EXPECT_EQ(recordSet->Fields().GetItem(1)->GetDataType(), dtMemo);
  const auto rows = Rows(*recordSet);
  ASSERT_EQ(rows.size(), 60u);
  EXPECT_EQ(VarToStr(rows[0][1]), "note 1");
  EXPECT_TRUE(VarIsNull(rows[6][1]));
  EXPECT_EQ(VarToStr(rows[59][1]), "note 60");
}

// Without FetchAll only the first block arrives on open; moving to the end fetches the rest.
TEST_F(OdbcSqliteRecordSet, TheEndIsTheLastRowOfTheResult) {
  TOwned<TODBCRecordSet> recordSet(static_cast<TODBCRecordSet*>(connection_->CreateRecordSet()));
  recordSet->SetProp(prFetchAll, false);
  recordSet->SetProp(prFetchRows, 10);
  recordSet->SetSQL("SELECT id FROM r ORDER BY id");
  recordSet->Open();
  EXPECT_EQ(recordSet->GetRecordCount(), 10);
  recordSet->SetToEnd();
  EXPECT_EQ(recordSet->GetRecordCount(), 60);
  TRecBuf buf(*recordSet);
  recordSet->GetPriorRecord(buf);
  EXPECT_EQ(VarToInteger(recordSet->GetFieldAsVariant(recordSet->Fields().GetItem(0), buf)), 60);
}

TEST_F(OdbcSqliteRecordSet, AValueLongerThanItsColumnIsCutToTheColumn) {
  // The driver describes expression columns as 255 wide whatever they hold.
  TOwned<TODBCRecordSet> recordSet = OpenQuery(
      connection_.get(), "SELECT hex(zeroblob(50000)) AS big, zeroblob(100000) AS bytes, 'x' AS small");
  const auto rows = Rows(*recordSet);
  ASSERT_EQ(rows.size(), 1u);
  const TFieldDesc* big = recordSet->Fields().GetItem(0);
  EXPECT_EQ(VarToStr(rows[0][0]), String(big->GetLength(), '0'));
  const Variant& bytes = rows[0][1];
  EXPECT_EQ(VarArrayHighBound(bytes, 1) - VarArrayLowBound(bytes, 1) + 1,
            recordSet->Fields().GetItem(1)->GetLength());
  EXPECT_EQ(VarToStr(rows[0][2]), "x");
}

TEST_F(OdbcSqliteRecordSet, FieldsBelongToTheTablesTheDriverNames) {
  TOwned<TODBCRecordSet> recordSet =
      OpenQuery(connection_.get(), "SELECT x.id, x.name, 1 AS k FROM r x WHERE x.id = 1");
  const TDalTablesInfo* tables = recordSet->TablesInfo();
  ASSERT_EQ(tables->GetCount(), 1) << "the driver's name is the parsed table's";
  EXPECT_EQ(tables->GetItem(0)->TableName(), "r");
  EXPECT_EQ(tables->GetItem(0)->TableAlias(), "x");
  EXPECT_EQ(recordSet->Fields().GetItem(0)->TableInfo(), tables->GetItem(0));
  EXPECT_EQ(recordSet->Fields().GetItem(1)->TableInfo(), tables->GetItem(0));
  EXPECT_EQ(recordSet->Fields().GetItem(2)->TableInfo(), nullptr) << "an expression has no table";
}

TEST_F(OdbcSqliteRecordSet, AStatementWithoutRowsHasNoFields) {
  TOwned<TODBCRecordSet> recordSet(static_cast<TODBCRecordSet*>(connection_->CreateRecordSet()));
  recordSet->SetSQL("DELETE FROM r WHERE id > 100");
  EXPECT_EQ(RaisedMessage<Exception>([&] { recordSet->InitFields(); }), "SQL statement doesn't return rows");
}

// Mapping rules decide the fields' types when the columns are described; the driver converts the
// values to the bound types. Each case: a rule by column name or by database type, the field type
// and the first row's value as text.
// doubleType and doubleSize: the database type and the size the driver reports for column c.
void ExpectMappedColumns(TODBCConnection* connection, const String& sql, Word doubleType,
                         Integer doubleSize) {
  struct TRuleCase {
    const char* column;
    Word dbType;
    Word dataType;
    Integer length;
    Word expectedType;
    Integer expectedLength;
    const char* value;
  };
  // a: integer 7; b: text '42'; c: double 2.5; d: text 'abcdefgh'.
  const TRuleCase cases[] = {
      {"a", 0, dtAnsiText, -1, dtAnsiTextRef, 255, "7"},
      {"b", 0, dtInt32, -1, dtInt32, 10, "42"},
      {"", doubleType, dtAnsiText, 12, dtAnsiText, 12, "2.5"},
      {"d", 0, dtAnsiText, 3, dtAnsiText, 3, "abc"},
      {"d", 0, dtWideText, 3, dtWideText, 3, "abc"},
      // Longer than the column: the value whole.
      {"d", 0, dtAnsiText, 40, dtAnsiText, 40, "abcdefgh"},
      {"b", 0, dtWideText, 40, dtWideText, 40, "42"},
      // A single float is fetched into an area of the C type's size, not its 4-byte field.
      {"c", 0, dtSingle, -1, dtSingle, doubleSize, "2.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column[0] != 0 ? c.column : "by type");
    TOwned<TODBCRecordSet> recordSet(static_cast<TODBCRecordSet*>(connection->CreateRecordSet()));
    recordSet->DataTypeMap()->AddRule(c.column, c.dbType, -1, -1, -1, -1, c.dataType, c.length, -1, false,
                                      "");
    recordSet->SetSQL(sql);
    recordSet->Open();
    const Integer index = c.column[0] != 0 ? recordSet->Fields().FieldByName(c.column)->FieldNo() - 1 : 2;
    const TFieldDesc* field = recordSet->Fields().GetItem(index);
    EXPECT_EQ(field->GetDataType(), c.expectedType);
    EXPECT_EQ(field->GetLength(), c.expectedLength);
    const auto rows = Rows(*recordSet);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(VarToStr(rows[0][index]), c.value);
  }
  // Switched off, the rules are not asked.
  TOwned<TODBCRecordSet> recordSet(static_cast<TODBCRecordSet*>(connection->CreateRecordSet()));
  recordSet->DataTypeMap()->AddRule("a", 0, -1, -1, -1, -1, dtAnsiText, -1, -1, false, "");
  recordSet->DataTypeMap()->SetEnabled(false);
  recordSet->SetSQL(sql);
  recordSet->Open();
  EXPECT_EQ(recordSet->Fields().GetItem(0)->GetDataType(), dtInt32);
}

TEST_F(OdbcSqliteRecordSet, MappingRulesChooseTheFieldTypes) {
  ExecSQL(connection_.get(), "DROP TABLE IF EXISTS m");
  ExecSQL(connection_.get(), "CREATE TABLE m (a INTEGER, b VARCHAR(10), c DOUBLE, d VARCHAR(10))");
  ExecSQL(connection_.get(), "INSERT INTO m VALUES (7, '42', 2.5, 'abcdefgh')");
  ExpectMappedColumns(connection_.get(), "SELECT a, b, c, d FROM m", odbcDouble, 54);
}

TEST(OdbcPgRecordSet, MappingRulesChooseTheFieldTypes) {
  HALVOY_REQUIRE_PG();
  TOwned<TODBCConnection> connection = NewPgConnection();
  connection->Connect(String());
  ExpectMappedColumns(connection.get(),
                      "SELECT 7 AS a, '42'::varchar(10) AS b, 2.5::float8 AS c, 'abcdefgh'::varchar(10) AS d",
                      odbcFloat, 17);
}

// The bytes of a bytes value, or of a text's characters, as hex digits.
String HexOf(Variant value) {
  String hex;
  if (VarIsArray(value)) {
    const Integer count = VarArrayHighBound(value, 1) - VarArrayLowBound(value, 1) + 1;
    const auto* bytes = static_cast<const Byte*>(VarArrayLock(value));
    for (Integer i = 0; i < count; ++i) hex += IntToHex(bytes[i], 2);
    VarArrayUnlock(value);
  } else {
    for (const char ch : VarToStr(value)) hex += IntToHex(static_cast<Byte>(ch), 2);
  }
  return hex;
}

// psqlODBC describes bytea with no size. A rule to a type with a length that gives none still
// makes a field that holds the values (the largest length when kept in the heap, else 255, as a
// string of unknown size gets); a rule's own length is kept.
TEST(OdbcPgRecordSet, RulesToSizedTypesOverAColumnWithoutSizeKeepTheValues) {
  HALVOY_REQUIRE_PG();
  TOwned<TODBCConnection> connection = NewPgConnection();
  connection->Connect(String());
  struct {
    Word dataType;
    Integer length;
    Word expectedType;
    Integer expectedLength;
    const char* value;  // the bytes, or the text, as hex digits
  } const cases[] = {
      {dtVarBytes, -1, dtVarBytesRef, 65535, "000102FF"},
      {dtFixedBytes, -1, dtFixedBytes, 255, "000102FF"},
      // The driver's text form of the bytes.
      {dtAnsiText, -1, dtAnsiTextRef, 65535, "3030303130326666"},
      {dtWideText, -1, dtWideTextRef, 65535, "3030303130326666"},
      {dtVarBytes, 2, dtVarBytes, 2, "0001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "data type " << c.dataType << ", length " << c.length);
    TOwned<TODBCRecordSet> recordSet(static_cast<TODBCRecordSet*>(connection->CreateRecordSet()));
    recordSet->DataTypeMap()->AddRule("bin", 0, -1, -1, -1, -1, c.dataType, c.length, -1, false, "");
    recordSet->SetSQL("SELECT '\\x000102ff'::bytea AS bin");
    recordSet->Open();
    const TFieldDesc* field = recordSet->Fields().GetItem(0);
    EXPECT_EQ(static_cast<const TDalFieldDesc*>(field)->DBLength(), 0);
    EXPECT_EQ(field->GetDataType(), c.expectedType);
    EXPECT_EQ(field->GetLength(), c.expectedLength);
    EXPECT_EQ(HexOf(Rows(*recordSet).at(0).at(0)), c.value);
  }
}

// The hex digits of n bytes 'a'.
String RepeatedHex61(Integer n) {
  String hex;
  for (Integer i = 0; i < n; ++i) hex += "61";
  return hex;
}

// A rule to a text or bytes type without a length over a column the driver gives no size: the
// value is read whole, kept when the field holds it and refused with an error when it does not,
// never cut. Table unsized holds (id, bin) with bin the byte 'a' repeated id times, and a null
// at id -1. textOf gives the driver's text form of n such bytes.
void ExpectUnsizedValuesWholeOrRefused(TODBCConnection* connection, String (*textOf)(Integer)) {
  struct {
    Word dataType;
    bool flat;
    Word expectedType;
    Integer expectedLength;
  } const cases[] = {
      {dtVarBytes, false, dtVarBytesRef, 65535},
      {dtAnsiText, false, dtAnsiTextRef, 65535},
      {dtWideText, false, dtWideTextRef, 65535},
      // Kept in the record, the field has the room of a string of unknown size.
      {dtVarBytes, true, dtVarBytes, 255},
      {dtAnsiText, true, dtAnsiText, 255},
      {dtFixedBytes, false, dtFixedBytes, 255},
  };
  for (const auto& c : cases) {
    for (const Integer n : {-1, 0, 255, 256, 100000}) {
      SCOPED_TRACE(testing::Message()
                   << "data type " << c.dataType << (c.flat ? " flat" : "") << ", " << n << " bytes");
      TOwned<TODBCRecordSet> recordSet(static_cast<TODBCRecordSet*>(connection->CreateRecordSet()));
      recordSet->SetProp(prFlatBuffers, c.flat);
      recordSet->DataTypeMap()->AddRule("bin", 0, -1, -1, -1, -1, c.dataType, -1, -1, false, "");
      recordSet->SetSQL("SELECT bin FROM unsized WHERE id = " + IntToStr(n));
      const bool bytes = c.dataType != dtAnsiText && c.dataType != dtWideText;
      const Integer valueLength = n < 0 ? 0 : bytes ? n : textOf(n).length();
      if (valueLength > c.expectedLength) {
        EXPECT_EQ(RaisedMessage<Exception>([&] { recordSet->Open(); }),
                  "Invalid data size: a value of field 'bin' is longer than " + IntToStr(c.expectedLength));
        continue;
      }
      recordSet->Open();
      const TFieldDesc* field = recordSet->Fields().GetItem(0);
      EXPECT_EQ(field->GetDataType(), c.expectedType);
      EXPECT_EQ(field->GetLength(), c.expectedLength);
      const auto rows = Rows(*recordSet);
      ASSERT_EQ(rows.size(), 1u);
      if (n < 0) {
        EXPECT_TRUE(VarIsNull(rows[0][0]));
      } else if (bytes) {
        const String expected = RepeatedHex61(n);
        // A fixed field may be as long as its length, the rest zeros.
        const String hex = HexOf(rows[0][0]);
        EXPECT_EQ(hex.substr(0, expected.length()), expected);
        if (c.dataType != dtFixedBytes)
          EXPECT_EQ(hex.length(), expected.length());
        else
          EXPECT_EQ(hex.find_first_not_of('0', expected.length()), String::npos);
      } else {
        EXPECT_EQ(VarToStr(rows[0][0]), textOf(n));
      }
    }
  }
}

TEST(OdbcPgRecordSet, RulesOverAColumnWithoutSizeReadTheValueWhole) {
  HALVOY_REQUIRE_PG();
  TOwned<TODBCConnection> connection = NewPgConnection();
  connection->Connect(String());
  ExecSQL(connection.get(), "CREATE TEMP TABLE unsized (id integer, bin bytea)");
  ExecSQL(connection.get(),
          "INSERT INTO unsized SELECT n, convert_to(repeat('a', n), 'UTF8') FROM "
          "unnest(ARRAY[0, 255, 256, 100000]) n UNION ALL SELECT -1, NULL");
  // The driver's text of bytes: their hex digits.
  ExpectUnsizedValuesWholeOrRefused(connection.get(), [](Integer n) { return RepeatedHex61(n); });
  // Refused after rows of the same block that hold values in the heap: those are let go.
  TOwned<TODBCRecordSet> recordSet(static_cast<TODBCRecordSet*>(connection->CreateRecordSet()));
  recordSet->DataTypeMap()->AddRule("bin", 0, -1, -1, -1, -1, dtAnsiText, -1, -1, false, "");
  recordSet->SetSQL("SELECT bin FROM unsized ORDER BY id");
  EXPECT_EQ(RaisedMessage<Exception>([&] {
              recordSet->Open();
              Rows(*recordSet);
            }),
            "Invalid data size: a value of field 'bin' is longer than 65535");
}

TEST_F(OdbcSqliteRecordSet, RulesOverAColumnWithoutSizeReadTheValueWhole) {
  // The driver sizes a VARBINARY column; VarBinaryAsBlob leaves it without one.
  connection_->SetProp(prVarBinaryAsBlob, true);
  ExecSQL(connection_.get(), "DROP TABLE IF EXISTS unsized");
  ExecSQL(connection_.get(), "CREATE TABLE unsized (id INTEGER, bin VARBINARY)");
  ExecSQL(connection_.get(),
          "INSERT INTO unsized WITH g(n) AS (VALUES (0), (255), (256), (100000)) "
          "SELECT n, CAST(replace(hex(zeroblob(n)), '00', 'a') AS BLOB) FROM g UNION ALL SELECT -1, NULL");
  // The driver's text of bytes: a blob literal.
  ExpectUnsizedValuesWholeOrRefused(connection_.get(),
                                    [](Integer n) { return "X'" + RepeatedHex61(n) + "'"; });
}

TEST(OdbcPgRecordSet, FieldsOfASchemaQualifiedTableFindIt) {
  HALVOY_REQUIRE_PG();
  TOwned<TODBCConnection> connection = NewPgConnection();
  connection->Connect(String());
  ExecSQL(connection.get(), "CREATE TABLE IF NOT EXISTS odbc_origin (id integer, name varchar(10))");
  TOwned<TODBCRecordSet> recordSet = OpenQuery(connection.get(), "SELECT id, name FROM public.odbc_origin");
  const TDalTablesInfo* tables = recordSet->TablesInfo();
  // The driver names the table and its schema apart: together they are the parsed name.
  ASSERT_EQ(tables->GetCount(), 1);
  EXPECT_EQ(tables->GetItem(0)->TableName(), "public.odbc_origin");
  EXPECT_EQ(recordSet->Fields().GetItem(0)->TableInfo(), tables->GetItem(0));
  EXPECT_EQ(recordSet->Fields().GetItem(1)->TableInfo(), tables->GetItem(0));
  recordSet.reset();
  ExecSQL(connection.get(), "DROP TABLE odbc_origin");
}

TEST(OdbcPgRecordSet, TypesMapToFieldsAndValues) {
  HALVOY_REQUIRE_PG();
  TOwned<TODBCConnection> connection = NewPgConnection();
  connection->Connect(String());
  TOwned<TODBCRecordSet> recordSet =
      OpenQuery(connection.get(),
                "SELECT g AS id, ('n' || g)::varchar(20) AS name, (g * 1.25)::numeric(18,4) AS amount, g * "
                "0.5::float8 AS f, "
                "date '2024-01-31' + g AS d, timestamp '2024-01-31 10:20:30.456' AS ts, "
                "'6f9619ff-8b86-d011-b42d-00c04fc964ff'::uuid AS u, "
                "CASE WHEN g = 3 THEN NULL ELSE g::bigint END AS big FROM generate_series(1, 60) g");
  EXPECT_FALSE(recordSet->RowByRow());
  const auto rows = Rows(*recordSet);
  ASSERT_EQ(rows.size(), 60u);
  EXPECT_EQ(VarToInteger(rows[0][0]), 1);
  EXPECT_EQ(VarToStr(rows[41][1]), "n42");
  EXPECT_DOUBLE_EQ(VarToDouble(rows[1][2]), 2.5);
  EXPECT_DOUBLE_EQ(VarToDouble(rows[1][3]), 1.0);
  EXPECT_EQ(VarToDateTime(rows[0][4]), VarToDateTime(VarFromDateTime(45323)));
  EXPECT_NEAR(VarToDateTime(rows[0][5]), 45322 + (10 * 3600 + 20 * 60 + 30.456) / 86400, 1e-9);
  EXPECT_EQ(VarToStr(rows[0][6]), "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  EXPECT_TRUE(VarIsNull(rows[2][7]));
  EXPECT_EQ(VarToInt64(rows[3][7]), 4);
  EXPECT_EQ(recordSet->Fields().GetItem(6)->GetDataType(), dtGuid);
}

// A record set that takes exact numerics as text: their digits arrive as the driver writes them and
// are read whatever the desktop's decimal separator; an empty text would be no value.
class TNumericTextRecordSet : public TODBCRecordSet {
 public:
  bool NumericAsText() const override { return true; }
};

TEST(OdbcPgRecordSet, ExactNumericsArriveAsTextWhereTheRecordSetAsks) {
  HALVOY_REQUIRE_PG();
  TOwned<TODBCConnection> connection = NewPgConnection();
  connection->Connect(String());
  const String sql =
      "SELECT v::numeric(18,4) AS n, v::float8 AS f FROM (VALUES (1234.5678), (-0.0001), (NULL)) t(v) "
      "ORDER BY v NULLS LAST";
  TOwned<TNumericTextRecordSet> recordSet = MakeOwned<TNumericTextRecordSet>();
  recordSet->SetConnection(connection.get());
  recordSet->SetSQL(sql);
  TFormatSettings& settings = FormatSettings();
  const char separator = settings.DecimalSeparator;
  settings.DecimalSeparator = ',';
  recordSet->Open();
  settings.DecimalSeparator = separator;
  const auto* n = static_cast<const TODBCFieldDesc*>(recordSet->Fields().GetItem(0));
  const auto* f = static_cast<const TODBCFieldDesc*>(recordSet->Fields().GetItem(1));
  EXPECT_EQ(n->GetDataType(), dtDouble);
  EXPECT_EQ(n->CType(), SQL_C_CHAR);
  EXPECT_EQ(n->FetchSize(), 42);
  // Only the exact numeric: a float column is bound as a double still.
  EXPECT_EQ(f->CType(), SQL_C_DOUBLE);
  const auto rows = Rows(*recordSet);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_DOUBLE_EQ(VarToDouble(rows[0][0]), -0.0001);
  EXPECT_DOUBLE_EQ(VarToDouble(rows[1][0]), 1234.5678);
  EXPECT_TRUE(VarIsNull(rows[2][0]));
  // The server's special values arrive as words.
  recordSet->Close();
  recordSet->SetSQL(
      "SELECT v::numeric AS n FROM (VALUES (1, 'NaN'), (2, 'Infinity'), (3, '-Infinity')) t(k, v) ORDER BY "
      "k");
  recordSet->Open();
  const auto special = Rows(*recordSet);
  ASSERT_EQ(special.size(), 3u);
  EXPECT_TRUE(std::isnan(VarToDouble(special[0][0])));
  EXPECT_EQ(VarToDouble(special[1][0]), std::numeric_limits<double>::infinity());
  EXPECT_EQ(VarToDouble(special[2][0]), -std::numeric_limits<double>::infinity());
  // The provider's own record set takes them as doubles.
  TOwned<TODBCRecordSet> plain = OpenQuery(connection.get(), sql);
  EXPECT_EQ(static_cast<const TODBCFieldDesc*>(plain->Fields().GetItem(0))->CType(), SQL_C_DOUBLE);
  EXPECT_DOUBLE_EQ(VarToDouble(Rows(*plain)[1][0]), 1234.5678);
}

TEST(OdbcPgRecordSet, LongTextArrivesWhole) {
  HALVOY_REQUIRE_PG();
  TOwned<TODBCConnection> connection = NewPgConnection();
  connection->Connect(String());
  TOwned<TODBCRecordSet> recordSet =
      OpenQuery(connection.get(), "SELECT g, repeat('z', 100000 + g) AS t FROM generate_series(1, 3) g");
  EXPECT_TRUE(recordSet->RowByRow());
  const auto rows = Rows(*recordSet);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(VarToStr(rows[i][1]), String(100001 + i, 'z'));
}

}  // namespace
}  // namespace halvoy::test::odbc_record_set

namespace halvoy::test::odbc_record_set {
namespace {

TEST(OdbcPgRecordSet, TheNextResultOfABatchOpensOnTheSameStatement) {
  HALVOY_REQUIRE_PG();
  TOwned<TODBCConnection> connection = NewPgConnection();
  connection->Connect(String());
  TOwned<TODBCRecordSet> recordSet = OpenQuery(connection.get(), "SELECT 1 AS a; SELECT 2 AS b, 'x' AS c");
  EXPECT_TRUE(recordSet->MoreResults());
  ASSERT_EQ(Rows(*recordSet).size(), 1u);
  recordSet->SetProp(prKeepForNextResult, true);
  recordSet->Close();
  ASSERT_TRUE(recordSet->OpenNextResult());
  recordSet->SetProp(prKeepForNextResult, false);
  // The statement is not run again: its executed cursor holds the next result.
  recordSet->Open();
  ASSERT_EQ(recordSet->Fields().Count(), 2);
  EXPECT_EQ(recordSet->Fields().GetItem(0)->Name(), "b");
  const auto rows = Rows(*recordSet);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(VarToInteger(rows[0][0]), 2);
  EXPECT_EQ(VarToStr(rows[0][1]), "x");
  EXPECT_FALSE(recordSet->MoreResults());
  EXPECT_FALSE(recordSet->OpenNextResult());
  EXPECT_FALSE(recordSet->Active());
}

}  // namespace
}  // namespace halvoy::test::odbc_record_set

namespace halvoy::test::odbc_record_set {
namespace {

TEST(OdbcPgRecordSet, NarrowTextIsCodePage949AndWideTextUtf16) {
  HALVOY_REQUIRE_PG();
  const String sql = "SELECT convert_from('\\xc1f5b8edbcad'::bytea, 'UHC')::varchar(10) AS t";
  TOwned<TODBCConnection> narrow =
      NewPgConnection("PostgreSQL ANSI", ";ConnSettings=SET client_encoding TO 'UHC'");
  narrow->Connect(String());
  TOwned<TODBCRecordSet> ansi = OpenQuery(narrow.get(), sql);
  EXPECT_EQ(ansi->Fields().GetItem(0)->GetDataType(), dtAnsiText);
  EXPECT_EQ(VarToStr(Rows(*ansi).at(0).at(0)), "\xC1\xF5\xB8\xED\xBC\xAD");

  TOwned<TODBCConnection> unicode = NewPgConnection();
  unicode->SetProp(prUseUnicode, true);
  unicode->Connect(String());
  TOwned<TODBCRecordSet> wide = OpenQuery(unicode.get(), sql);
  EXPECT_EQ(wide->Fields().GetItem(0)->GetDataType(), dtWideText);
  const Variant value = Rows(*wide).at(0).at(0);
  EXPECT_EQ(VarType(value), varOleStr);
  EXPECT_EQ(VarToWideStr(value), u"증명서");
}

}  // namespace
}  // namespace halvoy::test::odbc_record_set
