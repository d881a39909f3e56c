// Dates and timestamps of the first centuries and BC, as the server gives and takes them in text
// and in binary, through the date-time numbers that fields hold.
#include <gtest/gtest.h>

#include "Common/components/DAParams.h"
#include "Common/store/MemDataTypes.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniSQL.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgTimeStamp.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/PostgreSql/PgValueSession.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ZoneTest.h"

namespace halvoy {
namespace {

// The value read, as the date and time it stands for (to the millisecond).
template <class Converter>
String ReadDateTime(const std::string& bytes, Word dataType) {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", test::ReadAs<Converter, Double>(bytes, dataType, 0, {}));
}

TEST(PgServerEarlyDates, ReadAndWrittenInBothFormsKeepTheirYear) {
  HALVOY_REQUIRE_PG();
  auto protocol = test::ConnectSuper();
  test::Scalar(*protocol, "set datestyle = 'ISO, YMD'");
  const TDateTime firstDay = EncodeDate(1, 1, 1);
  struct {
    const char* sql;  // the server's value
    Word dataType;
    TDateTime expected;  // as the field holds it
    const char* text;    // the server's text of the value written back, or null for a clamped one
  } const cases[] = {
      {"'0001-01-01'::date", dtDate, firstDay, "0001-01-01"},
      {"'0050-06-15'::date", dtDate, EncodeDate(50, 6, 15), "0050-06-15"},
      {"'0099-12-31'::date", dtDate, EncodeDate(99, 12, 31), "0099-12-31"},
      {"'0999-12-31'::date", dtDate, EncodeDate(999, 12, 31), "0999-12-31"},
      {"'0001-01-01 10:20:30.456'::timestamp", dtDateTime, EncodeDateTime(1, 1, 1, 10, 20, 30, 456),
       "0001-01-01 10:20:30.456"},
      {"'0099-12-31 23:59:59'::timestamp", dtDateTime, EncodeDateTime(99, 12, 31, 23, 59, 59, 0),
       "0099-12-31 23:59:59"},
      {"'0999-07-04 06:00:00'::timestamp", dtDateTime, EncodeDateTime(999, 7, 4, 6, 0, 0, 0),
       "0999-07-04 06:00:00"},
      // Before the first day a date-time number can hold: the first day.
      {"'0001-12-31 BC'::date", dtDate, firstDay, nullptr},
      {"'0044-03-15 12:00:00 BC'::timestamp", dtDateTime, firstDay, nullptr},
      {"'-infinity'::timestamp", dtDateTime, firstDay, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const String sql = String("select ") + c.sql;
    const String expected = FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", c.expected);
    EXPECT_EQ(ReadDateTime<TPgTextConverter>(test::Row(*protocol, sql, {}, {}, false)[0], c.dataType),
              expected);
    EXPECT_EQ(ReadDateTime<TPgBinaryConverter>(test::Row(*protocol, sql, {}, {}, true)[0], c.dataType),
              expected);
    if (c.text == nullptr) continue;
    // Written back: as a binary parameter, and as a literal inlined into the statement.
    const bool isDate = c.dataType == dtDate;
    const test::TBound param{VarFromDateTime(c.expected), c.dataType};
    EXPECT_EQ(
        test::Row(*protocol, "select $1::text", {isDate ? kPgOidDate : kPgOidTimeStamp}, {param}, false)[0],
        c.text);
    TPgTextOptions inlined;
    inlined.Quote = true;
    const String literal = TPgTextConverter::ValueToText(param.value, c.dataType, inlined);
    EXPECT_EQ(test::Scalar(*protocol, "select (" + literal + (isDate ? "::date" : "::timestamp") + ")::text"),
              c.text)
        << literal;
  }
}

class PgServerEarlyZones : public test::ZoneSwitchTest {};

// Timestamps with a zone in the first century: local time nine hours east of UTC on both sides,
// so the server's text and the binary instant moved into local time agree to the millisecond, also
// where the instant itself falls before 0001-01-01 while its local time does not.
TEST_F(PgServerEarlyZones, TimestampsWithZoneOfTheFirstCenturyKeepTheirTime) {
  HALVOY_REQUIRE_PG();
  UseZone("Etc/GMT-9");
  auto protocol = test::ConnectSuper();
  test::Scalar(*protocol, "set datestyle = 'ISO, YMD'; set timezone = 'Etc/GMT-9'");
  struct {
    const char* text;  // the server's text in the session's zone
    TDateTime local;   // as the field holds it
  } const cases[] = {
      {"0001-01-01 10:20:30.456+09", EncodeDateTime(1, 1, 1, 10, 20, 30, 456)},
      {"0001-01-01 05:00:00+09", EncodeDateTime(1, 1, 1, 5, 0, 0, 0)},
      {"0050-06-15 21:00:00+09", EncodeDateTime(50, 6, 15, 21, 0, 0, 0)},
      {"0099-12-31 23:59:59.999+09", EncodeDateTime(99, 12, 31, 23, 59, 59, 999)},
      {"0100-01-01 00:00:00+09", EncodeDateTime(100, 1, 1, 0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const String sql = String("select '") + c.text + "'::timestamptz";
    const String expected = FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", c.local);
    EXPECT_EQ(test::Row(*protocol, sql, {}, {}, false)[0], c.text);
    for (const bool binary : {false, true}) {
      SCOPED_TRACE(binary ? "binary" : "text");
      const std::string bytes = test::Row(*protocol, sql, {}, {}, binary)[0];
      const Double read =
          binary ? test::ReadAs<TPgBinaryConverter, Double>(bytes, dtDateTime, dtPgTimeStampTZ, {})
                 : test::ReadAs<TPgTextConverter, Double>(bytes, dtDateTime, dtPgTimeStampTZ, {});
      EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", read), expected);
    }
    // Written back from the local value: as a binary parameter, and as an inlined literal.
    const test::TBound param{VarFromDateTime(c.local), dtDateTime, dtPgTimeStampTZ};
    EXPECT_EQ(test::Row(*protocol, "select $1::text", {kPgOidTimeStampTZ}, {param}, false)[0], c.text);
    TPgTextOptions inlined;
    inlined.Quote = true;
    inlined.WithTimeZone = true;
    const String literal = TPgTextConverter::ValueToText(param.value, dtDateTime, inlined, dtPgTimeStampTZ);
    EXPECT_EQ(test::Scalar(*protocol, "select (" + literal + "::timestamptz)::text"), c.text) << literal;
  }

  // Through a described call: the input goes as a parameter, the outputs come back as texts.
  auto connection = test::ConnectOmni();
  connection->ExecSQL("SET timezone = 'Etc/GMT-9'", {});
  connection->StartTransaction();
  connection->ExecSQL(
      "CREATE FUNCTION halvoy_early(t timestamptz, OUT z timestamptz, OUT plain timestamp, OUT d date) AS "
      "'SELECT t, t::timestamp, t::date' LANGUAGE sql",
      {});
  auto call = MakeOwned<TOmniSQL>(nullptr);
  call->SetConnection(connection.get());
  call->CreateProcCall("halvoy_early", true, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    call->ParamByName("t")->SetAsDateTime(c.local);
    call->Execute();
    const String expected = FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", c.local);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", call->ParamByName("z")->AsDateTime()), expected);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", call->ParamByName("plain")->AsDateTime()), expected);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd", call->ParamByName("d")->AsDateTime()), expected.substr(0, 10));
  }
  connection->Rollback();
}

}  // namespace
}  // namespace halvoy
