// Output parameters read from either wire form: the same server value, sent as text (simple
// query) or in binary (extended protocol), gives the same parameter, or the same error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Common/CommonConsts.h"
#include "PostgreSql/client/PgLargeObject.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgInterval.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SqlTimeStampVariant.h"
#include "platform/rtl/Variant.h"
#include "tests/PostgreSql/PgTestConnection.h"

namespace halvoy {
namespace {

// What a parameter holds after a run, comparable across runs.
struct TOutcome {
  std::string error;  // the message when the run raised
  bool null = false;
  int type = 0;
  std::string text;
  bool operator==(const TOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TOutcome& o) {
  if (!o.error.empty()) return out << "raised: " << o.error;
  if (o.null) return out << "null";
  return out << "type " << o.type << ": " << o.text;
}

std::string ParamText(TParamDesc* param) {
  const Variant value = param->GetValue();
  if (VarIsArray(value)) {
    std::string hex;
    for (const Byte b : VarArrayToBytes(value)) hex += std::to_string(b) + ",";
    return hex;
  }
  if (auto* interval = dynamic_cast<TPgInterval*>(param->GetObject())) return interval->GetAsString();
  if (VarIsSQLTimeStamp(value)) {
    const TSQLTimeStamp t = VarToSQLTimeStamp(value);
    return std::to_string(t.Year) + "-" + std::to_string(t.Month) + "-" + std::to_string(t.Day) + " " +
           std::to_string(t.Hour) + ":" + std::to_string(t.Minute) + ":" + std::to_string(t.Second) + "." +
           std::to_string(t.Fractions);
  }
  if (value.VType() == varDouble || value.VType() == varDate) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", VarToDouble(value));
    return buf;
  }
  if (value.VType() == varOleStr) return WideToUtf8(VarToWideStr(value));
  return VarToStr(value);
}

TOutcome RunInto(test::TTapConnection* connection, Byte mode, const std::string& expr, Word paramType,
                 bool trimFixed) {
  TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
  command->SetConnection(connection);
  command->SetProp(prExecuteMode, mode);
  command->SetTrimFixedChar(trimFixed);
  command->SetSQL("SELECT " + expr + ", 7::int4");
  TParamDesc* param = command->AddParam();
  param->SetName("x");
  param->SetDataType(paramType);
  param->SetParamType(ptOutput);
  TParamDesc* after = command->AddParam();
  after->SetName("y");
  after->SetDataType(dtInt32);
  after->SetParamType(ptOutput);
  TOutcome outcome;
  try {
    command->Execute();
  } catch (const Exception& e) {
    outcome.error = e.Message();
    return outcome;
  }
  // The next column is read in step whatever the first one was.
  EXPECT_EQ(VarToInt64(after->GetValue()), 7) << expr;
  outcome.null = param->GetNull();
  if (!outcome.null) {
    outcome.type = param->GetValue().VType();
    outcome.text = ParamText(param);
  }
  return outcome;
}

TEST(PgOutParamForms, TextAndBinaryValuesGiveTheSameParameters) {
  HALVOY_REQUIRE_PG();
  auto connection = test::Connected();
  // The forms really differ: the simple run is one Query, the extended run binds its columns binary.
  for (const Byte mode : {kPgExecuteSimple, kPgExecuteExtended}) {
    connection->ClearTap();
    RunInto(connection.get(), mode, "9000000000::int8", dtInt64, false);
    const std::vector<test::TFrame> frames = test::Frames(connection->TestProtocol()->sent);
    const std::string types = test::Types(frames);
    if (mode == kPgExecuteSimple) {
      EXPECT_EQ(types.find('B'), std::string::npos) << types;
      EXPECT_NE(types.find('Q'), std::string::npos) << types;
      continue;
    }
    const auto bind =
        std::find_if(frames.begin(), frames.end(), [](const test::TFrame& f) { return f.type == 'B'; });
    ASSERT_NE(bind, frames.end()) << types;
    // One result format code for every column: binary.
    EXPECT_EQ(bind->body.substr(bind->body.size() - 4), std::string("\0\1\0\1", 4));
  }
  const char* columns[] = {
      "12::int2",
      "-7::int4",
      "9000000000::int8",
      "4000000000::oid",
      "1.5::float4",
      "2.25::float8",
      "'-1e300'::float8",
      "12.50::numeric",
      "'-3.1415'::numeric(18,4)",
      "1234567890123.4567::numeric(30,4)",
      "0::numeric",
      "12.34::money",
      "(-12.34)::money",
      "true",
      "false",
      "'true'::text",
      "' 42 '::text",
      "'abc  '::varchar(10)",
      "'ab'::char(5)",
      "'증명서'::text",
      "'nm'::name",
      "'\\x00ff27'::bytea",
      "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid",
      "'2024-02-29'::date",
      "'infinity'::date",
      "'13:14:15.5'::time",
      "'13:14:15+02'::timetz",
      "'2024-01-02 03:04:05.123'::timestamp",
      "'2024-01-02 03:04:05+00'::timestamptz",
      "'2024-01-02'::text",
      "'1 day 02:00'::interval",
      "'{\"a\": 1}'::json",
      "'{\"a\": 1}'::jsonb",
      "NULL::int4",
      "NULL::text",
      // Kinds without a field of their own here.
      "ARRAY[1, 2]::int4[]",
      "B'101'::bit(3)",
      "'127.0.0.1'::inet",
      "int4range(1, 5)",
      "'<a/>'::xml",
      "'(1,2)'::point",
      "'a b'::tsvector",
  };
  const Word params[] = {dtInt16,         dtInt32,        dtInt64,         dtDouble,    dtCurrency,
                         dtBcd,           dtFmtBcd,       dtBoolean,       dtDate,      dtTime,
                         dtDateTime,      dtSqlTimeStamp, dtAnsiText,      dtWideText,  dtMemo,
                         dtFixedAnsiText, dtVarBytes,     dtFixedWideText, dtPgInterval};
  for (const char* column : columns) {
    for (const Word param : params) {
      for (const bool trim : {false, true}) {
        SCOPED_TRACE(std::string(column) + " into type " + std::to_string(param) + (trim ? " trimmed" : ""));
        const TOutcome text = RunInto(connection.get(), kPgExecuteSimple, column, param, trim);
        const TOutcome binary = RunInto(connection.get(), kPgExecuteExtended, column, param, trim);
        EXPECT_EQ(text, binary);
      }
    }
  }
  // What some pairs give, in either form.
  struct Known {
    const char* column;
    Word param;
    const char* expected;  // the parameter's whole text, or the start of the message it raises
  };
  const Known known[] = {
      {"4000000000::oid", dtInt64, "4000000000"},
      {"4000000000::oid", dtInt32, "Value 4000000000 is out of range"},
      {"(-12.34)::money", dtFmtBcd, "-12.34"},
      {"(-12.34)::money", dtDouble, "-12.34"},
      {"1234567890123.4567::numeric(30,4)", dtFmtBcd, "1234567890123.4567"},
      {"12.50::numeric", dtInt32, "Invalid text value"},
      {"12.00::numeric", dtInt32, "12"},
      {"'infinity'::date", dtDateTime, "2958465"},
      {"'2024-01-02 03:04:05.9'::timestamp", dtDate, "45293"},
      {"'ab'::char(5)", dtFixedAnsiText, "ab"},
      {"'2024-01-02'::date", dtAnsiText, "2024-01-02"},
      {"'2024-01-02 03:04:05'::timestamp", dtWideText, "2024-01-02 03:04:05"},
      // The fraction of a second stays.
      {"'2024-01-02 03:04:05.123'::timestamp", dtAnsiText, "2024-01-02 03:04:05.123"},
      {"'2024-01-02 03:04:00.5'::timestamp", dtWideText, "2024-01-02 03:04:00.5"},
      {"'13:14:15.25'::time", dtAnsiText, "13:14:15.25"},
      {"'13:14:00'::time", dtAnsiText, "13:14:00"},
      {"'1 day 02:00'::interval", dtPgInterval, "1 days 02:00:00"},
      {"'{\"a\": 1}'::jsonb", dtAnsiText, "{\"a\": 1}"},
      // Outside the library's 8-bit code page: a wide parameter takes the text whole, as the
      // session's encoding sends it.
      {"(chr(233) || chr(128512) || ' ' || chr(51613) || chr(47749) || chr(49436))::text", dtWideText,
       "é😀 증명서"},
      {"(chr(233) || chr(128512))::char(4)", dtFixedWideText, "é😀"},
      {"(chr(233) || chr(128512))::varchar", dtWideText, "é😀"},
  };
  for (const Known& k : known) {
    for (const Byte mode : {kPgExecuteSimple, kPgExecuteExtended}) {
      SCOPED_TRACE(std::string(k.column) + " into type " + std::to_string(k.param) + " mode " +
                   std::to_string(mode));
      const TOutcome got = RunInto(connection.get(), mode, k.column, k.param, true);
      // A value whole; a message by its start.
      if (got.error.empty()) {
        EXPECT_EQ(got.text, k.expected) << got;
      } else {
        EXPECT_EQ(got.error.substr(0, std::strlen(k.expected)), k.expected) << got;
      }
    }
  }
  EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
}

// A large-object parameter takes the identifier a column returns, the same from either form: a
// 32-bit value is kept (a negative one read as the server casts an int4 to an identifier), a
// wider one raises rather than losing its upper bits, and so does a value that is no integer, both
// naming the large-object type.
TEST(PgOutParamForms, ALargeObjectTakesTheSameIdentifierFromEitherForm) {
  HALVOY_REQUIRE_PG();
  auto connection = test::Connected();
  const struct {
    const char* column;
    const char* expected;  // the identifier, or the start of the message it raises
  } cases[] = {
      {"4000000000::oid", "4000000000"},
      {"4000000000::int8", "4000000000"},
      {"4294967295::int8", "4294967295"},
      {"(-5)::int4", "4294967291"},
      {"'77'::text", "77"},
      {"NULL::oid", "0"},
      {"4294967296::int8", "Value 4294967296 is out of range for data type 108"},
      {"9000000000::int8", "Value 9000000000 is out of range"},
      {"(-9000000000)::int8", "Value -9000000000 is out of range"},
      {"1.5::numeric", "Invalid text value '1.5' for data type 108"},
      {"'zz'::text", "Invalid text value 'zz' for data type 108"},
  };
  for (const auto& c : cases) {
    for (const Byte mode : {kPgExecuteSimple, kPgExecuteExtended}) {
      SCOPED_TRACE(std::string(c.column) + " mode " + std::to_string(mode));
      // The object outlives the command, which holds a reference of it.
      const std::unique_ptr<TPgSQLLargeObject, void (*)(TPgSQLLargeObject*)> object(
          Create<TPgSQLLargeObject>(), [](TPgSQLLargeObject* o) { o->Release(); });
      object->SetOID(1);
      TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
      command->SetConnection(connection.get());
      command->SetProp(prExecuteMode, mode);
      command->SetSQL(std::string("SELECT ") + c.column + ", 7::int4");
      TParamDesc* param = command->AddParam();
      param->SetName("lo");
      param->SetParamType(ptOutput);
      param->SetDataType(dtPgLargeObject);
      param->SetObject(object.get());
      TParamDesc* after = command->AddParam();
      after->SetName("y");
      after->SetParamType(ptOutput);
      after->SetDataType(dtInt32);
      std::string got;
      try {
        command->Execute();
        got = std::to_string(object->OID());
        EXPECT_EQ(VarToInt64(after->GetValue()), 7);
      } catch (const Exception& e) {
        got = e.Message();
      }
      EXPECT_EQ(got.substr(0, std::strlen(c.expected)), c.expected);
    }
  }
  EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
}

}  // namespace
}  // namespace halvoy
