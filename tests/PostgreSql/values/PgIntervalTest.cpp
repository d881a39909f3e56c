// Intervals: the text reader over every style the server writes, the writer, the null rules and
// comparison, the binary form, and all of them against the server.
#include <gtest/gtest.h>

#include <cmath>

#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgInterval.h"
#include "tests/PostgreSql/PgMemoryProvider.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/PostgreSql/PgValueSession.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::HexOf;
using test::RaisedMessage;

struct TParts {
  Integer months;
  Integer days;
  Double seconds;
};

TParts Parsed(std::string_view text) {
  TParts p{};
  TPgInterval::Parse(text, p.months, p.days, p.seconds);
  return p;
}

#define EXPECT_PARTS(text, m, d, s)            \
  do {                                         \
    const TParts p_ = Parsed(text);            \
    EXPECT_EQ(p_.months, m) << (text);         \
    EXPECT_EQ(p_.days, d) << (text);           \
    EXPECT_DOUBLE_EQ(p_.seconds, s) << (text); \
  } while (0)

TEST(PgInterval, ReadsEveryStyleTheServerWrites) {
  const struct {
    const char* text;
    Integer months;
    Integer days;
    Double seconds;
  } cases[] = {
      // postgres
      {"1 year 2 mons 3 days 04:05:06", 14, 3, 14706},
      {"1 year 2 mons 3 days 04:05:06.5", 14, 3, 14706.5},
      {"-04:05:06", 0, 0, -14706},
      {"1 day -02:00:00", 0, 1, -7200},
      {"-1 days +01:00:00", 0, -1, 3600},
      {"-1 mons +2 days", -1, 2, 0},
      {"10 mons -3 days -04:05:06.25", 10, -3, -14706.25},
      {"00:00:00.000001", 0, 0, 0.000001},
      {"100000:00:00", 0, 0, 360000000},
      {"1 mon -00:00:01", 1, 0, -1},
      {"-178000000 years", -2136000000, 0, 0},
      {"3 weeks", 0, 21, 0},
      {"2 hours 30 mins", 0, 0, 9000},
      {"5 millisecs 7 microsecs", 0, 0, 0.005007},
      {"10", 0, 0, 10},
      {"10:30", 0, 0, 37800},
      {"00:00:01.25", 0, 0, 1.25},
      {"  3days  ", 0, 3, 0},
      {"", 0, 0, 0},
      // postgres_verbose
      {"@ 1 year 2 mons 3 days 4 hours 5 mins 6.5 secs", 14, 3, 14706.5},
      {"@ 0", 0, 0, 0},
      {"@ 1 day -1 hours ago", 0, -1, 3600},
      {"@ 4 hours 5 mins 6 secs ago", 0, 0, -14706},
      {"@ 1 year 2 mons 3 days 4 hours 5 mins 6.25 secs ago", -14, -3, -14706.25},
      {"@ 0.000001 secs", 0, 0, 0.000001},
      // sql_standard
      {"+1-2 +3 +4:05:06.5", 14, 3, 14706.5},
      {"0", 0, 0, 0},
      {"+0-0 -1 +1:00:00", 0, -1, 3600},
      {"-0-1 +2 +0:00:00", -1, 2, 0},
      {"3 0:00:00", 0, 3, 0},
      {"-1-2 -3 -4:05:06.25", -14, -3, -14706.25},
      {"1-2", 14, 0, 0},
      {"-178000000-0", -2136000000, 0, 0},
      // iso_8601
      {"P1Y2M3DT4H5M6.5S", 14, 3, 14706.5},
      {"P1Y2M3DT4H5M6S", 14, 3, 14706},
      {"PT0S", 0, 0, 0},
      {"P-1DT1H", 0, -1, 3600},
      {"P10M-3DT-4H-5M-6.25S", 10, -3, -14706.25},
      {"P1MT-1S", 1, 0, -1},
      {"P2W", 0, 14, 0},
  };
  for (const auto& c : cases) EXPECT_PARTS(c.text, c.months, c.days, c.seconds);
}

TEST(PgInterval, RefusesWhatNoStyleWrites) {
  for (const char* text : {"04:-05:06", "1:2:3:4", "1 fortnight", "1.5 days", "1 2", "P", "P1X", "PT1Y",
                           "1-2-3", "--1", "1 day x", "99999999999 years", "2147483648 days", "9:"}) {
    EXPECT_EQ(RaisedMessage<EConvertError>([&] { Parsed(text); }), "Invalid interval string") << text;
  }
}

TEST(PgInterval, WritesThePostgresStyle) {
  const struct {
    Integer months;
    Integer days;
    Double seconds;
    const char* text;
  } cases[] = {
      {14, 3, 14706.5, "1 years 2 mons 3 days 04:05:06.5"},
      {-1, 2, 0, "-1 mons +2 days "},
      {0, -1, 3600, "-1 days +01:00:00"},
      {-14, 0, 0, "-1 years -2 mons "},
      {-1, 0, 60, "-1 mons +00:01:00"},
      {0, 0, -0.25, "-00:00:00.25"},
      {0, 0, 360000000, "100000:00:00"},
      // The server rejects an empty text: the zero interval is written as its own zero.
      {0, 0, 0, "00:00:00"},
      // A fraction that rounds up carries into the seconds.
      {0, 0, 59.9999999, "00:01:00"},
      {0, 0, 1.0000004, "00:00:01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TPgInterval::ToString(c.months, c.days, c.seconds), c.text);
    const TParts back = Parsed(c.text);
    EXPECT_EQ(back.months, c.months) << c.text;
    EXPECT_EQ(back.days, c.days) << c.text;
    EXPECT_NEAR(back.seconds, c.seconds, 1e-6) << c.text;
  }
  for (const Double seconds : {Double(NAN), 1e13, -1e300, Double(INFINITY)})
    EXPECT_EQ(RaisedMessage<EConvertError>([&] { TPgInterval::ToString(0, 0, seconds); }),
              "Invalid interval string")
        << seconds;
  EXPECT_EQ(TPgInterval::ToString(0, 0, 9.1e12), "2527777777:46:40");
}

TEST(PgInterval, NullRulesAssignAndCompare) {
  auto a = MakeOwned<TPgInterval>();
  EXPECT_TRUE(a->IsNull());
  // A zero read from the server is a value, not a null.
  a->SetSeconds(0);
  EXPECT_FALSE(a->IsNull());
  auto b = MakeOwned<TPgInterval>();
  b->Assign(*a);
  EXPECT_FALSE(b->IsNull());
  auto nullOne = MakeOwned<TPgInterval>();
  b->Assign(*nullOne);
  EXPECT_TRUE(b->IsNull());
  // A failed read leaves the value as it was.
  a->SetAsString("1 day");
  EXPECT_THROW(a->SetAsString("1 x"), EConvertError);
  EXPECT_EQ(a->Days(), 1);
  EXPECT_EQ(a->GetAsString(), "1 days ");

  const auto make = [](const char* text) {
    auto i = MakeOwned<TPgInterval>();
    i->SetAsString(text);
    return i;
  };
  // Each part alone: a month is more than 40 days, a day more than 100 hours.
  EXPECT_EQ(make("1 mon")->Compare(*make("40 days")), 1);
  EXPECT_EQ(make("1 day")->Compare(*make("100:00:00")), 1);
  EXPECT_EQ(make("36:00:00")->Compare(*make("1 day 12:00:00")), -1);
  EXPECT_EQ(make("1 day 00:00:01")->Compare(*make("1 day 00:00:01")), 0);
}

// The binary reader and writer through the converters' entry points.
TEST(PgInterval, BinaryFormThroughTheConverters) {
  auto interval = MakeOwned<TPgInterval>();
  TPgInterval* slot = interval.get();
  const std::string bytes(
      "\x00\x00\x00\x03\x6c\x93\x61\xa0"  // 14706.5 s in microseconds
      "\x00\x00\x00\x03"                  // days
      "\xff\xff\xff\xf2",                 // months
      16);
  test::TPgMemoryProvider provider(bytes);
  Integer size = 16;
  TPgBinaryConverter::ReadValue(provider, size, {}, false, 0, dtPgInterval, &slot);
  EXPECT_EQ(interval->Months(), -14);
  EXPECT_EQ(interval->Days(), 3);
  EXPECT_DOUBLE_EQ(interval->Seconds(), 14706.5);

  TPgSQLNet net;
  TPgBinaryConverter::WriteValue(TSharedObject::ToVariant(interval.get()), net, false, {}, nullptr, 0,
                                 dtPgInterval);
  const TBytes& written = net.WriteBufferBytes();
  EXPECT_EQ(HexOf(std::string(written.begin(), written.end())), "00000010" + HexOf(bytes));

  // A zero interval is a value.
  const std::string zero(16, '\0');
  auto fresh = MakeOwned<TPgInterval>();
  TPgInterval* freshSlot = fresh.get();
  provider.Reset(zero);
  TPgBinaryConverter::ReadValue(provider, size, {}, false, 0, dtPgInterval, &freshSlot);
  EXPECT_FALSE(fresh->IsNull());

  // Cut short or too long, the value is refused.
  for (size_t n : {0u, 12u, 15u, 17u}) {
    provider.Reset(std::string(n, '\0'));
    Integer len = static_cast<Integer>(n);
    EXPECT_EQ(RaisedMessage<EConvertError>([&] {
                TPgBinaryConverter::ReadValue(provider, len, {}, false, 0, dtPgInterval, &freshSlot);
              }),
              "Invalid binary value of " + std::to_string(n) + " bytes for data type 112");
  }
  // Text reading through the text converter; a text parameter is inlined in the postgres style.
  provider.Reset("@ 1 day -1 hours ago");
  Integer textSize = 20;
  TPgTextConverter::ReadValue(provider, textSize, {}, false, 0, dtPgInterval, &freshSlot);
  EXPECT_EQ(fresh->GetAsString(), "-1 days +01:00:00");
  TPgTextOptions inlined;
  inlined.Quote = true;
  EXPECT_EQ(TPgTextConverter::ValueToText(Variant("P1Y2M"), dtPgInterval, inlined), "'1 years 2 mons '");
  EXPECT_EQ(
      RaisedMessage<EConvertError>([&] { TPgTextConverter::ValueToText(Variant(5), dtPgInterval, inlined); }),
      "Cannot convert type");
}

// The server's own values in every output style, read by the client; the client's values,
// written in binary and as text, read back by the server.
TEST(PgServerInterval, EveryStyleAndSignBothWays) {
  HALVOY_REQUIRE_PG();
  auto protocol = test::ConnectSuper();
  const char* values[] = {"1 year 2 mons 3 days 04:05:06.5",
                          "0",
                          "-1 day +01:00:00",
                          "-1 mons +2 days",
                          "-04:05:06",
                          "3 days",
                          "1 year -2 mons -3 days -04:05:06.25",
                          "-1 year -2 mons -3 days -04:05:06.25",
                          "0.000001 sec",
                          "-0.5 sec",
                          "100000 hours",
                          "1 mon -1 sec",
                          "-178000000 years",
                          "2 weeks 59.9999999 sec",
                          "-2147483648 days"};
  for (const char* v : values) {
    const String literal = String("interval '") + v + "'";
    const std::string bytes = test::Row(*protocol, "select " + literal, {}, {}, true)[0];
    auto fromBinary = MakeOwned<TPgInterval>();
    TPgInterval* slot = fromBinary.get();
    test::TPgMemoryProvider provider(bytes);
    Integer size = static_cast<Integer>(bytes.size());
    TPgBinaryConverter::ReadValue(provider, size, {}, false, 0, dtPgInterval, &slot);
    for (const char* style : {"postgres", "postgres_verbose", "sql_standard", "iso_8601"}) {
      test::Scalar(*protocol, String("set intervalstyle = ") + style);
      const String text = test::Scalar(*protocol, "select " + literal + "::text");
      auto fromText = MakeOwned<TPgInterval>();
      fromText->SetAsString(text);
      EXPECT_EQ(fromText->Compare(*fromBinary), 0) << v << " as " << style << ": " << text;
    }
    test::Scalar(*protocol, "set intervalstyle = postgres");
    // The client's text is read by the server as the same value (compared as texts: the server's
    // own comparison takes 30 days for a month).
    EXPECT_EQ(test::Scalar(*protocol, "select (interval '" + fromBinary->GetAsString() + "')::text = (" +
                                          literal + ")::text"),
              "t")
        << v << ": " << fromBinary->GetAsString();
    // The client's binary form is the server's own.
    const auto back = test::Row(*protocol, "select $1::text = (" + literal + ")::text", {kPgOidInterval},
                                {{TSharedObject::ToVariant(fromBinary.get()), dtPgInterval}}, false);
    EXPECT_EQ(back[0], "t") << v;
  }
}

}  // namespace
}  // namespace halvoy
