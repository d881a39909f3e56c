// The text value forms: server text read into fields, and values rendered as literals whose
// escaping must keep every hostile value a value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Common/base/Encoding.h"
#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "PostgreSql/protocol/PgError.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgTimeStamp.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "tests/PostgreSql/PgMemoryProvider.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/PostgreSql/PgValueSession.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::HexOf;
using test::RaisedMessage;
using test::TPgMemoryProvider;

template <class T>
T ReadText(const std::string& text, Word dataType, Word subType = 0, const TPgValueSettings& settings = {}) {
  return test::ReadAs<TPgTextConverter, T>(text, dataType, subType, settings);
}

std::string ReadBytea(const std::string& text, bool hex) {
  auto blob = MakeOwned<TBlob>();
  TBlob* slot = blob.get();
  TPgMemoryProvider provider(text);
  TPgValueSettings settings;
  settings.ByteaHexOutput = hex;
  Integer size = static_cast<Integer>(text.size());
  TPgTextConverter::ReadValue(provider, size, settings, false, 0, dtBlob, &slot);
  const TBytes bytes = blob->GetAsBytes();
  return std::string(bytes.begin(), bytes.end());
}

TEST(PgTextValues, NumbersMoneyAndBooleans) {
  EXPECT_EQ(ReadText<SmallInt>("-32768", dtInt16), -32768);
  EXPECT_EQ(ReadText<Int64>("9223372036854775807", dtInt64), INT64_MAX);
  EXPECT_EQ(RaisedMessage<EConvertError>([] { ReadText<SmallInt>("40000", dtInt16); }),
            "Value 40000 is out of range for data type 8");
  EXPECT_NE(RaisedMessage<EConvertError>([] { ReadText<Integer>("12x", dtInt32); }), "<none>");
  EXPECT_DOUBLE_EQ(ReadText<Double>("0.1", dtDouble), 0.1);
  EXPECT_DOUBLE_EQ(ReadText<Double>("-1.5e-300", dtDouble), -1.5e-300);
  EXPECT_TRUE(std::isnan(ReadText<Double>("NaN", dtDouble)));
  EXPECT_EQ(ReadText<Double>("-Infinity", dtDouble), -INFINITY);
  // A numeric text beyond the double's range: an infinity or a zero, and nothing after it.
  EXPECT_EQ(ReadText<Double>("-1e400", dtDouble), -INFINITY);
  EXPECT_EQ(ReadText<Double>("1" + std::string(400, '0') + ".5", dtDouble), INFINITY);
  EXPECT_EQ(ReadText<Double>("0." + std::string(400, '0') + "1", dtDouble), 0.0);
  EXPECT_TRUE(std::signbit(ReadText<Double>("-1e-400", dtDouble)));
  for (const char* bad : {"1e400x", "1e400 ", "-1e-400;"})
    EXPECT_EQ(RaisedMessage<EConvertError>([&] { ReadText<Double>(bad, dtDouble); }),
              std::string("Invalid text value '") + bad + "' for data type 16")
        << bad;
  EXPECT_FLOAT_EQ(ReadText<Single>("3.25", dtSingle), 3.25f);
  TPgValueSettings won;
  won.MoneyFractionDigits = 0;
  EXPECT_DOUBLE_EQ(ReadText<Double>("$1,234.56", dtCurrency), 1234.56);
  EXPECT_DOUBLE_EQ(ReadText<Double>("-$5.00", dtCurrency), -5);
  EXPECT_DOUBLE_EQ(ReadText<Double>("($5.00)", dtCurrency), -5);
  EXPECT_DOUBLE_EQ(ReadText<Double>("\xef\xbf\xa6"
                                    "1,235",
                                    dtCurrency, 0, won),
                   1235);
  EXPECT_EQ(ReadText<Int64>("1.23456", dtBcd), 12346);  // rounded to ten-thousandths
  EXPECT_EQ(BcdToStr(ReadText<TBcd>("-12.5", dtFmtBcd)), "-12.5");
  EXPECT_EQ(ReadText<Word>("t", dtBoolean), 1);
  EXPECT_EQ(ReadText<Word>("true", dtBoolean), 0);
}

// Short value texts are read into a buffer on the stack, longer ones into a string: both read the
// same, at either side of the bound, and a refused text shows as the client encoding decodes it.
TEST(PgTextValues, ShortAndLongTextsReadAlike) {
  for (const std::size_t zeros : {0u, 50u, 62u, 63u, 64u, 65u, 200u}) {
    SCOPED_TRACE(zeros);
    EXPECT_EQ(ReadText<Integer>(std::string(zeros, '0') + "7", dtInt32), 7);
    EXPECT_EQ(ReadText<Int64>("-" + std::string(zeros, '0') + "42", dtInt64), -42);
    EXPECT_DOUBLE_EQ(ReadText<Double>("0." + std::string(zeros, '0') + "25", dtDouble),
                     0.25 / std::pow(10.0, static_cast<double>(zeros)));
    const std::string bad = std::string(zeros, '0') + "1x";
    EXPECT_EQ(RaisedMessage<EConvertError>([&] { ReadText<Integer>(bad, dtInt32); }),
              "Invalid text value '" + bad + "' for data type " + std::to_string(dtInt32));
  }
  // Bytes of another code page: the message shows the text decoded (each byte of KOI8-R one
  // character, two bytes in the 8-bit code page here), whichever buffer it was read into.
  Encoding* koi8 = Encoding::GetEncoding(20866);
  ASSERT_NE(koi8, nullptr);
  for (const std::size_t count : {3u, 40u, 64u, 65u}) {
    SCOPED_TRACE(count);
    const std::string bytes(count, '\xe4');
    const String decoded = koi8->AnsiFromBytes(bytes);
    TPgMemoryProvider provider(bytes, koi8);
    Integer value = 0;
    Integer size = static_cast<Integer>(count);
    EXPECT_EQ(RaisedMessage<EConvertError>(
                  [&] { TPgTextConverter::ReadValue(provider, size, {}, false, 0, dtInt32, &value); }),
              "Invalid text value '" + decoded + "' for data type " + std::to_string(dtInt32));
    EXPECT_EQ(provider.Left(), 0u);
  }
}

TEST(PgTextValues, ByteaBothForms) {
  EXPECT_EQ(ReadBytea("\\x4142", true), "AB");
  EXPECT_EQ(ReadBytea("\\x", true), "");
  EXPECT_EQ(ReadBytea("a\\\\b\\101\\000", false), std::string("a\\bA\0", 5));
  // The text tells its form, whatever the session's bytea_output was when the connection read it.
  EXPECT_EQ(ReadBytea("\\x4142", false), "AB");
  EXPECT_EQ(ReadBytea("a\\\\b\\101", true), "a\\bA");
  EXPECT_EQ(ReadBytea("", true), "");
  for (const char* bad : {"\\x414", "\\x41zz"})
    EXPECT_NE(RaisedMessage<EConvertError>([&] { ReadBytea(bad, true); }), "<none>") << bad;
  for (const char* bad : {"\\1", "\\18a", "a\\"})
    EXPECT_NE(RaisedMessage<EConvertError>([&] { ReadBytea(bad, false); }), "<none>") << bad;
}

TEST(PgTextValues, DatesFollowTheServersStyle) {
  TPgValueSettings german;
  german.DateOrder = kPgOrderDMY;
  german.DateStyle = kPgStyleGerman;
  EXPECT_EQ(ReadText<Double>("29.02.2024", dtDate, 0, german), ReadText<Double>("2024-02-29", dtDate));
  EXPECT_EQ(ReadText<TSQLTimeStamp>("2024-02-29 13:14:15.5", dtSqlTimeStamp),
            (TSQLTimeStamp{2024, 2, 29, 13, 14, 15, 500}));
  EXPECT_DOUBLE_EQ(ReadText<Double>("24:00:00", dtTime), 1.0);
  EXPECT_EQ(ReadText<Double>("infinity", dtDateTime), kPgMaxDateTime);
  // A date column's infinities read as the ends of the range, as the binary form reads them: a
  // date has no time of day, so infinity is the last whole day.
  EXPECT_EQ(ReadText<Double>("infinity", dtDate), std::trunc(kPgMaxDateTime));
  EXPECT_EQ(ReadText<Double>("-infinity", dtDate), kPgMinDateTime);
  EXPECT_EQ(TPgDate::FromString("infinity", kPgOrderYMD, kPgStyleISO), kPgDateInfinityDays);
  EXPECT_EQ(TPgDate::FromString("-infinity", kPgOrderYMD, kPgStyleISO), kPgDateMinusInfinityDays);
  EXPECT_EQ(RaisedMessage<EConvertError>([] { ReadText<Double>("2024-13-01", dtDate); }),
            "Month is out of range");
  // Every microsecond the server writes is read, as its binary form gives them.
  Integer days, zone;
  Int64 ticks;
  TPgTimeStamp::FromString("2024-02-29 13:14:15.999999", kPgOrderYMD, kPgStyleISO, days, ticks, zone);
  EXPECT_EQ(ticks, TPgTimeStamp::EncodeTicks(13, 14, 15, 0) + 999999);
  TPgTime::FromString("00:00:00.000001", kPgOrderYMD, kPgStyleISO, ticks, zone);
  EXPECT_EQ(ticks, 1);
  EXPECT_NE(RaisedMessage<EConvertError>([] { ReadText<Double>("24:00:00.000001", dtTime); }), "<none>");
}

TPgTextOptions Inline(bool octal = false) {
  TPgTextOptions o;
  o.Quote = true;
  o.WithTimeZone = true;
  o.Octal = octal;
  return o;
}

TEST(PgTextValues, EscapingTable) {
  TPgTextOptions old = Inline();
  old.PrefixAllowed = false;
  TPgTextOptions copy;
  copy.EscapeWithoutQuotes = true;
  struct {
    Variant value;
    Word dataType;
    TPgTextOptions options;
    const char* expected;
  } cases[] = {
      {Variant("O'Brien"), dtAnsiText, Inline(), "E'O''Brien'"},
      {Variant("O'Brien"), dtAnsiText, old, "'O''Brien'"},
      {Variant("a\\b"), dtAnsiText, Inline(), "E'a\\\\b'"},
      {Variant("tab\t"), dtAnsiText, Inline(), "E'tab\\x09'"},
      {Variant("tab\t"), dtAnsiText, Inline(true), "E'tab\\011'"},
      {Variant("plain $$ text"), dtAnsiText, Inline(), "'plain $$ text'"},
      {Variant("a\tb\\"), dtAnsiText, copy, "a\\x09b\\\\"},
      {BytesToVarArray(reinterpret_cast<const Byte*>("\0\\'\xff"), 4), dtBlob, Inline(true),
       "E'\\\\000\\\\\\\\''\\\\377'"},
      {BytesToVarArray(reinterpret_cast<const Byte*>("\x01\x02"), 2), dtBlob, Inline(false),
       "E'\\\\001\\\\002'"},
      {Variant(Currency::FromScaled(50000)), dtCurrency, Inline(), "'5.00'"},
      {Variant(0.1), dtDouble, Inline(), "0.1"},
      {Variant(0.30000000000000004), dtDouble, Inline(), "0.30000000000000004"},
      {Variant(std::nan("")), dtDouble, Inline(), "'NaN'"},
      {Variant(-70000), dtInt32, Inline(), "-70000"},
      {Variant(true), dtBoolean, Inline(), "'t'"},
      {Variant("2024-02-29"), dtDate, Inline(), "'2024-02-29'"},
      {VarFromDateTime(EncodeDate(2024, 2, 29)), dtDate, Inline(), "'2024-02-29'"},
      {VarFromDateTime(EncodeDate(33, 4, 3)), dtDate, copy, "0033-04-03"},
      {Variant("0044-03-15 BC"), dtDate, Inline(), "'0044-03-15 BC'"},
      {Variant("-infinity"), dtDateTime, Inline(), "'-infinity'"},
      {Variant("12:30:15.5"), dtTime, Inline(), "'12:30:15.500000'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TPgTextConverter::ValueToText(c.value, c.dataType, c.options), c.expected) << c.expected;
    // Appended after other text, the value (and an escape prefix) goes after it.
    String line = "v = ";
    TPgTextConverter::AppendValueText(line, c.value, c.dataType, c.options);
    EXPECT_EQ(line, String("v = ") + c.expected);
  }
  // A UTF-8 client whose server reads another encoding: high bytes travel as they are.
  TPgTextOptions foreign = Inline(true);
  foreign.ClientEncoding = Encoding::UTF8();
  foreign.Utf16Source = true;
  foreign.ClientIsServerEncoding = false;
  EXPECT_EQ(TPgTextConverter::ValueToText(Variant(u"한"), dtWideText, foreign), "'\xed\x95\x9c'");
  foreign.ClientIsServerEncoding = true;
  EXPECT_EQ(TPgTextConverter::ValueToText(Variant(u"한"), dtWideText, foreign), "E'\\355\\225\\234'");
  // A timestamp inlined carries the zone; composite text takes it without quotes.
  const String stamp = TPgTextConverter::ValueToText(Variant("2000-01-01 00:00:00"), dtDateTime, Inline());
  EXPECT_EQ(stamp.substr(0, 28), "'2000-01-01 00:00:00.000000+");
  EXPECT_EQ(TPgTextConverter::ValueToText(Variant("x'y"), dtAnsiText, TPgTextOptions{}), "x'y");
  EXPECT_EQ(TPgTextConverter::ValueToText(Variant("x"), dtCursor, Inline()), "'x'");
  EXPECT_EQ(
      RaisedMessage<EConvertError>([] { TPgTextConverter::ValueToText(Variant(70000), dtInt16, Inline()); }),
      "Value 70000 is out of range for data type 8");
}

// A session whose statement text goes out byte for byte, with the server told the encoding.
TOwned<test::TTestProtocol> RawSession(const String& database, const char* clientEncoding) {
  const test::PgServer& server = *test::TestPgServer();
  auto protocol = MakeOwned<test::TTestProtocol>();
  protocol->SetClientEncoding(Encoding::Default());
  protocol->Connect(server.host, std::stoi(server.port), 15, database, server.super.user,
                    server.super.password, "halvoy tests", ivIPv4);
  test::Scalar(*protocol, String("set client_encoding = '") + clientEncoding + "'");
  return protocol;
}

// Hostile values inlined as literals stay values: the server sees exactly their characters.
TEST(PgServerText, InlinedLiteralsKeepTheirMeaning) {
  HALVOY_REQUIRE_PG();
  const test::PgServer& server = *test::TestPgServer();
  const char* hostile[] = {
      "O'Brien",  "a\\b",  "\\'; select 1; --", "$$ drop table x; $$", "tab\tnew\nline", "'')--",
      "\\\\''\\", "end\\", "\x01\x1f\x7f",      "\xc7\xd1\xb1\xdb"};
  struct {
    String database;
    const char* clientEncoding;
    bool utf8Client, octal;
  } sessions[] = {{server.database, "UTF8", true, true},
                  {server.database, "UHC", false, true},
                  // The server converts no UHC to EUC_KR: that database's clients speak EUC_KR.
                  {server.euckr_database, "EUC_KR", false, false}};
  for (const auto& s : sessions) {
    auto protocol = RawSession(s.database, s.clientEncoding);
    TPgTextOptions options = Inline(s.octal);
    options.ClientEncoding = s.utf8Client ? Encoding::UTF8() : Encoding::Default();
    options.Utf16Source = s.utf8Client;
    options.ClientIsServerEncoding = s.utf8Client;
    for (const char* value : hostile) {
      const Variant v =
          s.utf8Client ? Variant(Encoding::Default()->GetWideString(TBytes(value, value + strlen(value))))
                       : Variant(value);
      const String literal = TPgTextConverter::ValueToText(v, dtAnsiText, options);
      const TBytes utf8 = Encoding::UTF8()->GetBytesOfString(value);
      EXPECT_EQ(test::Scalar(*protocol, "select encode(convert_to(" + literal + ", 'UTF8'), 'hex')"),
                HexOf(std::string(utf8.begin(), utf8.end())))
          << s.clientEncoding << " " << literal;
    }
    // NUL and invalid UTF-8 bytes: the server refuses the statement, nothing else happens.
    for (const char* bad : {"a\0b", "\xff\xfe"}) {
      const std::string bytes = std::string(bad, bad[0] == 'a' ? 3 : 2);
      TPgTextOptions raw = options;
      raw.Utf16Source = false;
      const String literal = TPgTextConverter::EscapeBytes(bytes, false, raw);
      if (bytes[0] == 'a' || s.utf8Client) {
        EXPECT_NE(RaisedMessage<EPgError>([&] { test::Scalar(*protocol, "select length(" + literal + ")"); }),
                  "<none>")
            << literal;
      }
      EXPECT_EQ(test::Scalar(*protocol, "select 1"), "1");
    }
    // Bytea values of every byte come back whole.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const String literal = TPgTextConverter::ValueToText(
        BytesToVarArray(reinterpret_cast<const Byte*>(all.data()), all.size()), dtBlob, options);
    EXPECT_EQ(test::Scalar(*protocol, "select encode(" + literal + "::bytea, 'hex')"), HexOf(all))
        << s.clientEncoding;
  }
}

// Client encodings whose characters may end in the byte of a backslash (乗 is 81 5C in GBK): such
// a character goes whole, or its escaped trail byte would escape the closing quote.
TEST(PgServerText, TrailBytesOfMultiByteClientEncodingsStayInTheirCharacters) {
  HALVOY_REQUIRE_PG();
  const test::PgServer& server = *test::TestPgServer();
  struct {
    Cardinal codePage;
    const char* clientEncoding;
  } sessions[] = {{936, "GBK"}, {932, "SJIS"}, {950, "BIG5"}, {54936, "GB18030"}};
  const WideString hostile[] = {u"乗'; select 1; --", u"予' || 'x", u"么\\", u"乗予么 \\ '"};
  for (const auto& s : sessions) {
    auto protocol = RawSession(server.database, s.clientEncoding);
    // Without the server's own guard against \' in such encodings.
    test::Scalar(*protocol, "set backslash_quote = on");
    TPgTextOptions options = Inline(true);
    options.ClientEncoding = Encoding::GetEncoding(s.codePage);
    ASSERT_NE(options.ClientEncoding, nullptr) << s.clientEncoding;
    options.Utf16Source = true;
    options.ClientIsServerEncoding = false;
    for (const auto& text : hostile) {
      // A character the encoding lacks is refused, not sent as '?'.
      TBytes encoded;
      try {
        encoded = options.ClientEncoding->GetExactBytesOfWideString(text);
      } catch (const EConvertError&) {
        EXPECT_THROW(TPgTextConverter::ValueToText(Variant(text), dtWideText, options), EConvertError)
            << s.clientEncoding;
        continue;
      }
      const TBytes utf8 =
          Encoding::UTF8()->GetBytesOfWideString(options.ClientEncoding->GetWideString(encoded));
      const String literal = TPgTextConverter::ValueToText(Variant(text), dtWideText, options);
      EXPECT_EQ(test::Scalar(*protocol, "select encode(convert_to(" + literal + ", 'UTF8'), 'hex')"),
                HexOf(std::string(utf8.begin(), utf8.end())))
          << s.clientEncoding << " " << HexOf(literal);
    }
  }
  TPgTextOptions gbk = Inline(true);
  gbk.ClientEncoding = Encoding::GetEncoding(936);
  gbk.Utf16Source = true;
  gbk.ClientIsServerEncoding = false;
  EXPECT_EQ(TPgTextConverter::ValueToText(Variant(WideString(u"乗'")), dtWideText, gbk), "E'\x81\\'''");
  // Characters are counted as the server counts them: any high byte starts one of two bytes in
  // GBK, even one outside the code page's lead bytes; a half-width katakana is one byte in SJIS.
  EXPECT_EQ(TPgTextConverter::EscapeBytes("\x80\\'", false, gbk), "E'\x80\\'''");
  TPgTextOptions sjis = gbk;
  sjis.ClientEncoding = Encoding::GetEncoding(932);
  EXPECT_EQ(TPgTextConverter::EscapeBytes("\xb1\\", false, sjis), "E'\xb1\\\\'");
  // A character cut short or ended by a quote is refused: the server would swallow the next byte.
  for (const std::string& broken : {std::string("a\x81"), std::string("\x81'; --"), std::string("\x81\0", 2)})
    EXPECT_EQ(RaisedMessage<EConvertError>([&] { TPgTextConverter::EscapeBytes(broken, false, gbk); }),
              "A text holds a broken character of the client encoding")
        << HexOf(broken);
}

// Values of every kind rendered inline read back as the server's own text of the value.
TEST(PgServerText, RenderedValuesAsTheServerReadsThem) {
  HALVOY_REQUIRE_PG();
  auto protocol = test::ConnectSuper();
  struct {
    Variant value;
    Word dataType;
    const char* cast;
    const char* expected;
  } cases[] = {
      {Variant(0.1), dtDouble, "float8", "0.1"},
      {Variant(1e300), dtDouble, "float8", "1e+300"},
      {Variant(std::nan("")), dtDouble, "float8", "NaN"},
      {Variant(Currency::FromScaled(123450)), dtCurrency, "money", "$12.34"},
      {Variant(Currency::FromScaled(-15)), dtBcd, "numeric", "-0.0015"},
      {Variant("2024-02-29"), dtDate, "date", "2024-02-29"},
      {Variant("0001-01-01 BC"), dtDate, "date", "0001-01-01 BC"},
      {Variant("23:59:59.999"), dtTime, "time", "23:59:59.999"},
      {Variant("1899-12-29 06:00:00"), dtDateTime, "timestamp", "1899-12-29 06:00:00"},
      {Variant("infinity"), dtDateTime, "timestamp", "infinity"},
      {Variant(false), dtBoolean, "bool", "false"},
  };
  for (const auto& c : cases) {
    const String literal = TPgTextConverter::ValueToText(c.value, c.dataType, Inline(true));
    EXPECT_EQ(test::Scalar(*protocol, "select (" + literal + "::" + c.cast + ")::text"), c.expected)
        << literal;
  }
  // A date object holding a date column's -infinity (read in binary) goes back as the same date.
  auto date = MakeOwned<TPgDate>();
  Integer size = 4;
  TPgDate* slot = date.get();
  test::TPgMemoryProvider minusInfinity(test::Row(*protocol, "select '-infinity'::date", {}, {}, true)[0]);
  TPgBinaryConverter::ReadValue(minusInfinity, size, {}, false, 0, dtPgDate, &slot);
  const String literal =
      TPgTextConverter::ValueToText(TSharedObject::ToVariant(date.get()), dtPgDate, Inline(true));
  EXPECT_EQ(test::Scalar(*protocol, "select (" + literal + "::date)::text"), "-infinity");
  // Server text of each DateStyle and bytea output, read back.
  for (const char* output : {"hex", "escape"}) {
    test::Scalar(*protocol, String("set bytea_output = '") + output + "'");
    const auto row = test::Row(*protocol, "select '\\x00415c27ff'::bytea", {}, {}, false);
    EXPECT_EQ(HexOf(ReadBytea(row[0], String(output) == "hex")), "00415c27ff") << output;
  }
  const auto money = test::Row(*protocol, "select (-1234.56)::money", {}, {}, false);
  EXPECT_DOUBLE_EQ(ReadText<Double>(money[0], dtCurrency), -1234.56);
}

}  // namespace
}  // namespace halvoy
