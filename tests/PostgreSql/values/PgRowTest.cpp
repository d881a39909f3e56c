// Composite types and rows: the row buffer, attribute paths, the composite text both ways, the
// binary form, and rows of the server (nested, with nulls and Korean text) read and written.
#include <gtest/gtest.h>

#include <map>

#include "Common/base/Encoding.h"
#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "PostgreSql/client/PgLargeObject.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgGeometric.h"
#include "PostgreSql/values/PgInterval.h"
#include "PostgreSql/values/PgRow.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"
#include "tests/PostgreSql/PgMemoryProvider.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/PostgreSql/PgValueSession.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

template <class T>
using TShared = TOwned<T>;

// (id integer, name text, code varchar(4)) and a nested (city text, zip integer).
struct Types {
  TShared<TPgRowType> address{Create<TPgRowType>(100u)};
  TShared<TPgRowType> person{Create<TPgRowType>(101u)};
  Types() {
    address->AddPgAttribute("city", kPgOidText, dtAnsiTextRef);
    address->AddPgAttribute("zip", kPgOidInt4, dtInt32);
    address->EndAttributes();
    person->AddPgAttribute("id", kPgOidInt4, dtInt32);
    person->AddPgAttribute("name", kPgOidText, dtAnsiTextRef);
    person->AddPgAttribute("code", kPgOidVarchar, dtAnsiText, 0, 4);
    person->AddPgAttribute("addr", 100, dtObject, 0, 0, 0, address.get());
    person->AddPgAttribute("span", kPgOidInterval, dtPgInterval);
    person->EndAttributes();
  }
};

TEST(PgRowType, LaysAttributesOutInOneBuffer) {
  Types t;
  EXPECT_EQ(t.person->DataType(), dtObject);
  EXPECT_EQ(t.person->GetAttributeCount(), 5);
  const Integer ref = static_cast<Integer>(kRefSize);
  EXPECT_EQ(t.person->GetAttribute(1)->Offset(), 4);
  EXPECT_EQ(t.person->GetAttribute(2)->Offset(), 4 + 2 + ref);
  EXPECT_EQ(t.person->Size(), 4 + (2 + ref) + (2 + 4 + 1) + ref + ref);
  EXPECT_EQ(t.person->BufferSize(), t.person->Size() + 5);
  // A row of a type still being described has room for what the type holds so far.
  auto open = MakeOwned<TPgRowType>(104u);
  open->AddPgAttribute("n", kPgOidInt4, dtInt32);
  open->AddPgAttribute("s", kPgOidText, dtAnsiTextRef);
  auto row = MakeOwned<TPgRow>(open.get());
  row->SetAsString("(7,seven)");
  EXPECT_EQ(row->GetAsString(), "(7,seven)");
}

TEST(PgRow, CompositeTextWritten) {
  Types t;
  const struct {
    Variant id, name;
    const char* text;
  } cases[] = {
      {Variant(1), Variant("a b"), "(1,\"a b\",,,)"},
      {Variant(1), Variant(""), "(1,\"\",,,)"},
      {Variant(1), Null(), "(1,,,,)"},
      {Null(), Variant("x\"y\\z"), "(,\"x\\\"y\\\\z\",,,)"},
      {Variant(-7), Variant("O'Brien"), "(-7,O'Brien,,,)"},
      {Variant(2), Variant("a,(b)"), "(2,\"a,(b)\",,,)"},
  };
  for (const auto& c : cases) {
    auto row = MakeOwned<TPgRow>(t.person.get());
    EXPECT_TRUE(row->GetIsNull());
    row->SetAttributeAsVariant("id", c.id);
    row->SetAttributeAsVariant("NAME", c.name);
    EXPECT_EQ(row->GetAsString(), c.text);
  }
  auto row = MakeOwned<TPgRow>(t.person.get());
  row->SetAttributeAsVariant("addr.city", "Seoul City");
  row->SetAttributeAsVariant("Addr.Zip", 12345);
  row->SetAttributeAsVariant("span", "1 day 02:00:00");
  EXPECT_EQ(row->GetAsString(), "(,,,\"(\\\"Seoul City\\\",12345)\",\"1 days 02:00:00\")");
  EXPECT_FALSE(row->GetIsNull());
}

TEST(PgRow, CompositeTextRead) {
  Types t;
  auto row = MakeOwned<TPgRow>(t.person.get());
  row->SetAsString("(1,)");
  EXPECT_EQ(VarToInt64(row->GetAttributeValue("id", false)), 1);
  EXPECT_TRUE(row->GetAttrIsNull("name"));
  row->SetAsString("(1,\"\")");
  EXPECT_FALSE(row->GetAttrIsNull("name"));
  EXPECT_EQ(VarToStr(row->GetAttributeValue("name", false)), "");
  row->SetAsString(" (5)  ");
  EXPECT_EQ(VarToInt64(row->GetAttributeValue("id", false)), 5);
  EXPECT_TRUE(row->GetAttrIsNull("name"));
  row->SetAsString("(,\"a\"\"b\")");
  EXPECT_EQ(VarToStr(row->GetAttributeValue("name", false)), "a\"b");
  row->SetAsString("(,a\\,b)");
  EXPECT_EQ(VarToStr(row->GetAttributeValue("name", false)), "a,b");
  // An apostrophe is a character like any other, as the server writes it.
  row->SetAsString("(3,O'Brien's,ab)");
  EXPECT_EQ(VarToStr(row->GetAttributeValue("name", false)), "O'Brien's");
  // A fixed-length attribute keeps its length, a double-byte character whole or not at all.
  row->SetAsString("(3,x,abcdef)");
  EXPECT_EQ(VarToStr(row->GetAttributeValue("code", false)), "abcd");
  row->SetAttributeAsVariant("code", String("abc\xb0\xa1"));
  EXPECT_EQ(VarToStr(row->GetAttributeValue("code", false)), "abc");
  // An inline attribute described without a length holds the empty text, never more.
  TOwned<TPgRowType> bare(Create<TPgRowType>(7u));
  bare->AddPgAttribute("s", kPgOidBpchar, dtAnsiText);
  bare->AddPgAttribute("w", kPgOidBpchar, dtWideText);
  bare->EndAttributes();
  auto bareRow = MakeOwned<TPgRow>(bare.get());
  bareRow->SetAsString("(abc,def)");
  EXPECT_EQ(bareRow->GetAsString(), "(\"\",\"\")");
  // Nested rows from their quoted text, and back.
  row->SetAsString("(1,x,,\"(\"\"Seoul City\"\",12345)\",\"@ 1 day ago\")");
  EXPECT_EQ(VarToStr(row->GetAttributeValue("ADDR.CITY", false)), "Seoul City");
  EXPECT_EQ(VarToInt64(row->GetAttributeValue("addr.zip", false)), 12345);
  EXPECT_EQ(row->GetAsString(), "(1,x,,\"(\\\"Seoul City\\\",12345)\",\"-1 days \")");
  auto* span = static_cast<TPgInterval*>(row->GetAttributeObject("span", dtPgInterval));
  EXPECT_EQ(span->Days(), -1);
  for (const char* bad :
       {"(1,2,3,4,5,6)", "(1,2", "(1,2) x", "1,2", "(", "", "(1,\"x)", "(1,\"x\"\"", "(1\\"}) {
    EXPECT_EQ(RaisedMessage<EConvertError>([&] { row->SetAsString(bad); }), "Invalid ROW string") << bad;
  }
}

TEST(PgRow, PathsNullsAndObjects) {
  Types t;
  auto untyped = MakeOwned<TPgRow>();
  EXPECT_TRUE(untyped->GetIsNull());
  EXPECT_EQ(untyped->GetAsString(), "");
  EXPECT_EQ(RaisedMessage<Exception>([&] { untyped->GetAttributeValue("id", false); }), "Row type not set");
  EXPECT_EQ(RaisedMessage<Exception>([&] { untyped->SetAsString("(1)"); }), "Row type not set");
  auto row = MakeOwned<TPgRow>(t.person.get());
  for (const char* missing : {"nope", "id.x", "addr.nope", "addr[1]", "[x"})
    EXPECT_EQ(RaisedMessage<Exception>([&] { row->GetAttributeValue(missing, false); }),
              String("Attribute ") + missing + " not found");
  EXPECT_EQ(RaisedMessage<EConvertError>([&] { row->GetAttributeObject("span", dtPgPoint); }),
            "Cannot convert type");
  EXPECT_EQ(RaisedMessage<EConvertError>([&] { row->SetAttributeAsVariant("id", Variant(1LL << 40)); }),
            "Value 1099511627776 is out of range for data type 9");
  row->SetAttributeAsVariant("id", 9);
  row->SetAttributeIsNull("id", true);
  EXPECT_TRUE(row->GetAttrIsNull("id"));
  // Objects by reference, and copied whole by AssignRow.
  row->SetAsString("(1,\"name one\",ab,\"(x,2)\",\"3 days\")");
  auto copy = MakeOwned<TPgRow>(t.person.get());
  copy->AssignRow(*row);
  row->SetAsString("(2,other,cd,\"(y,3)\",\"4 days\")");
  EXPECT_EQ(copy->GetAsString(), "(1,\"name one\",ab,\"(x,2)\",\"3 days \")");
  const Variant span = copy->GetAttributeAsVariant("span");
  EXPECT_EQ(span.VType(), varByRef);
  row->SetAttributeAsVariant("span", span);
  EXPECT_EQ(VarToStr(row->GetAttributeValue("span", false)), "3 days ");
  // A new type frees the buffer with its strings and objects.
  copy->SetRowType(t.address.get());
  EXPECT_TRUE(copy->GetIsNull());
}

// A binary row whose text-kept attribute is malformed is refused, never read past its bytes: a bit
// count near the 32-bit limit once wrapped to a byte count of 0 and walked off the value.
TEST(PgRow, MalformedTextKeptAttributesInABinaryRow) {
  auto type = MakeOwned<TPgRowType>(106u);
  type->AddPgAttribute("v", kPgOidVarBit, dtAnsiTextRef, dtPgVarBit, 40);
  type->AddPgAttribute("u", kPgOidUuid, dtAnsiText, dtGuid, 38);
  type->AddPgAttribute("b", kPgOidBox, dtAnsiTextRef, dtPgBox, 100);
  type->EndAttributes();
  const auto int32 = [](Cardinal v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // One attribute of the three given, the others null.
  const auto binary = [&](int index, const std::string& value) {
    std::string out = int32(3);
    for (int i = 0; i < 3; ++i) {
      out += int32(0);
      out += i == index ? int32(static_cast<Cardinal>(value.size())) + value : int32(0xFFFFFFFFu);
    }
    return out;
  };
  struct Case {
    int index;
    std::string value;
    const char* message;
  };
  const char* invalid = "Invalid ROW string";
  const Case bad[] = {
      {0, int32(0xFFFFFFFFu), invalid},              // wraps to no bytes
      {0, int32(0xFFFFFFF9u), invalid},              // the first count that wraps
      {0, int32(9) + std::string(1, 'x'), invalid},  // nine bits in one byte
      {0, std::string(3, '\0'), invalid},            // no count
      {1, std::string(15, '\0'), invalid},           // a uuid one byte short
      {2, std::string(5, '\0'), "Invalid binary value of 5 bytes for data type 117"},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.message);
    auto row = MakeOwned<TPgRow>(type.get());
    EXPECT_EQ(RaisedMessage<EConvertError>(
                  [&] { row->ReadBinary(binary(c.index, c.value), TPgValueSettings(), Encoding::UTF8()); }),
              c.message);
  }
  // Sound values read as the server writes them.
  auto row = MakeOwned<TPgRow>(type.get());
  row->ReadBinary(binary(0, int32(9) + std::string{'\xA5', '\x80'}), TPgValueSettings(), Encoding::UTF8());
  EXPECT_EQ(VarToStr(row->GetAttributeValue("v", false)), "101001011");
  EXPECT_TRUE(row->GetAttrIsNull("u"));
}

// The record store's raw access: data in place, strings as characters and count, dates in the
// store's exchange forms, nil for null, objects copied from a reference.
TEST(PgRow, RawAttributeData) {
  Types t;
  auto type = MakeOwned<TPgRowType>(105u);
  type->AddPgAttribute("born", kPgOidDate, dtDate);
  type->AddPgAttribute("at", kPgOidTime, dtTime);
  type->AddPgAttribute("seen", kPgOidTimeStamp, dtDateTime);
  type->AddPgAttribute("who", 101, dtObject, 0, 0, 0, t.person.get());
  type->AddPgAttribute("doc", kPgOidBytea, dtBlob);
  type->EndAttributes();
  auto row = MakeOwned<TPgRow>(type.get());
  void* value = nullptr;
  Word len = 0;
  bool isNull = false, inPlace = false;
  row->GetAttributeValue("who.code", value, len, isNull, inPlace);
  EXPECT_TRUE(isNull);
  EXPECT_TRUE(inPlace);

  // Strings inline and out of line, cut to an inline attribute's length; nested rows become values.
  row->SetAttributeValue("who.code", "abcdef", 6);
  row->SetAttributeValue("WHO.Name", "a longer name", 13);
  row->GetAttributeValue("who.code", value, len, isNull, inPlace);
  EXPECT_FALSE(isNull);
  EXPECT_EQ(std::string(static_cast<const char*>(value), len), "abcd");
  row->GetAttributeValue("who.name", value, len, isNull, inPlace);
  EXPECT_EQ(std::string(static_cast<const char*>(value), len), "a longer name");
  EXPECT_FALSE(row->GetAttrIsNull("who"));
  const Integer id = 42;
  row->SetAttributeValue("who.id", &id, 4);
  row->GetAttributeValue("who.id", value, len, isNull, inPlace);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(*static_cast<const Integer*>(value), 42);

  // Dates and times arrive as a day number, milliseconds of the day and milliseconds in all.
  const Integer day = 738945;  // 2024-02-29, day 1 being 0001-01-01
  const Integer ms = 3723500;  // 01:02:03.500
  const Double stamp = (static_cast<Double>(day) * 86400000.0) + ms;
  row->SetAttributeValue("born", &day, 4);
  row->SetAttributeValue("at", &ms, 4);
  row->SetAttributeValue("seen", &stamp, 8);
  EXPECT_EQ(VarToDateTime(row->GetAttributeValue("born", false)), EncodeDate(2024, 2, 29));
  EXPECT_EQ(VarToStr(row->GetAttributeValue("at", false)),
            VarToStr(VarFromDateTime(EncodeTime(1, 2, 3, 500))));
  EXPECT_EQ(VarToDateTime(row->GetAttributeValue("seen", false)),
            EncodeDate(2024, 2, 29) + EncodeTime(1, 2, 3, 500));
  row->GetAttributeValue("born", value, len, isNull, inPlace);
  EXPECT_EQ(*static_cast<const Double*>(value), EncodeDate(2024, 2, 29));

  // Nil makes an attribute null, but a blob that holds data stays a value.
  row->SetAttributeValue("born", nullptr, 0);
  EXPECT_TRUE(row->GetAttrIsNull("born"));
  auto blob = MakeOwned<TBlob>(false);
  blob->SetAsAnsiString("bytes");
  TSharedObject* held = blob.get();
  row->SetAttributeValue("doc", &held, static_cast<Word>(sizeof held));
  auto* own = static_cast<TBlob*>(row->GetAttributeObject("doc", dtBlob));
  EXPECT_NE(own, blob.get());
  EXPECT_EQ(own->GetAsAnsiString(), "bytes");
  row->SetAttributeValue("doc", nullptr, 0);
  EXPECT_FALSE(row->GetAttrIsNull("doc"));
  // An object of another class is refused.
  TSharedObject* wrong = t.person.get();
  EXPECT_EQ(RaisedMessage<EConvertError>([&] { row->SetAttributeValue("doc", &wrong, 8); }),
            "Cannot convert type");
}

// Money and numeric attributes in each form the converters store them, both ways.
TEST(PgRow, MoneyAndNumericAttributes) {
  auto type = MakeOwned<TPgRowType>(102u);
  type->AddPgAttribute("m", kPgOidMoney, dtCurrency);
  type->AddPgAttribute("n", kPgOidNumeric, dtBcd, dtPgNumeric);
  type->AddPgAttribute("f", kPgOidNumeric, dtFmtBcd, dtPgNumeric, 40, 6);
  type->EndAttributes();
  EXPECT_EQ(type->Size(), 8 + 8 + static_cast<Integer>(sizeof(TBcd)));
  auto row = MakeOwned<TPgRow>(type.get());
  row->SetAsString("(\"$12.50\",1.2345,123456789012345678.125)");
  EXPECT_EQ(VarToDouble(row->GetAttributeValue("m", false)), 12.5);
  EXPECT_EQ(VarToCurrency(row->GetAttributeValue("n", false)).Scaled(), 12345);
  EXPECT_EQ(VarToStr(row->GetAttributeValue("f", false)), "123456789012345678.125");
  const String text = row->GetAsString();
  auto again = MakeOwned<TPgRow>(type.get());
  again->SetAsString(text);
  EXPECT_EQ(again->GetAsString(), text);
  row->SetAttributeAsVariant("m", 3.25);
  row->SetAttributeAsVariant("n", Variant(Currency::FromScaled(-25000)));
  row->SetAttributeAsVariant("f", VarFMTBcdCreate(String("-0.000001")));
  EXPECT_EQ(VarToDouble(row->GetAttributeValue("m", false)), 3.25);
  EXPECT_EQ(VarToCurrency(row->GetAttributeValue("n", false)).Scaled(), -25000);
  EXPECT_EQ(VarToStr(row->GetAttributeValue("f", false)), "-0.000001");
}

// Ref cursors and large objects keep what names them when rows are copied.
TEST(PgRow, CursorsAndLargeObjectsCopied) {
  auto type = MakeOwned<TPgRowType>(103u);
  type->AddPgAttribute("c", 1790, dtCursor);
  type->AddPgAttribute("lo", kPgOidOid, dtPgLargeObject);
  type->EndAttributes();
  auto row = MakeOwned<TPgRow>(type.get());
  auto cursor = MakeOwned<TPgRefCursor>();
  cursor->AssignCursor(nullptr, "<unnamed portal 1>");
  row->SetAttributeAsVariant("c", TSharedObject::ToVariant(cursor.get()));
  EXPECT_EQ(VarToStr(row->GetAttributeValue("c", false)), "<unnamed portal 1>");
  static_cast<TPgSQLLargeObject*>(row->GetAttributeObject("lo", dtPgLargeObject))->SetOID(4242);
  row->SetAttributeIsNull("lo", false);
  auto copy = MakeOwned<TPgRow>(type.get());
  copy->AssignRow(*row);
  EXPECT_EQ(VarToStr(copy->GetAttributeValue("c", false)), "<unnamed portal 1>");
  EXPECT_EQ(static_cast<TPgSQLLargeObject*>(copy->GetAttributeObject("lo", dtPgLargeObject))->OID(), 4242u);
}

// The row of the server as a type cache would describe it from pg_attribute: each attribute's
// name and type OID, mapped to a data type.
TOwned<TPgRowType> DescribeFromCatalog(test::TTestProtocol& protocol, const String& typeName,
                                       std::map<String, TOwned<TPgRowType>>& nested) {
  const Cardinal oid =
      static_cast<Cardinal>(std::stoul(test::Scalar(protocol, "select '" + typeName + "'::regtype::oid")));
  auto type = MakeOwned<TPgRowType>(oid);
  TPgSQLResultSet result(&protocol);
  result.ExecuteSQL(
      "select a.attname, a.atttypid, t.typname, t.typtype from pg_attribute a join pg_type t on "
      "t.oid = a.atttypid where a.attrelid = (select typrelid from pg_type where oid = " +
      IntToStr(static_cast<Int64>(oid)) + ") and a.attnum > 0 order by a.attnum");
  for (Integer i = 0; i < result.RecordCount(); ++i) {
    const String name = result.GetValue(0, i);
    const auto typeOid = static_cast<Cardinal>(std::stoul(result.GetValue(1, i)));
    const String typName = result.GetValue(2, i);
    if (result.GetValue(3, i) == "c") {
      auto inner = DescribeFromCatalog(protocol, typName, nested);
      type->AddPgAttribute(name, typeOid, dtObject, 0, 0, 0, inner.get());
      nested[typName] = std::move(inner);
      continue;
    }
    static const std::map<String, Word> kinds = {{"int4", dtInt32},     {"int2", dtInt16},
                                                 {"int8", dtInt64},     {"text", dtAnsiTextRef},
                                                 {"float8", dtDouble},  {"bool", dtBoolean},
                                                 {"date", dtDate},      {"interval", dtPgInterval},
                                                 {"point", dtPgPoint},  {"timestamp", dtPgTimeStamp},
                                                 {"circle", dtPgCircle}};
    type->AddPgAttribute(name, typeOid, kinds.at(typName));
  }
  type->EndAttributes();
  return type;
}

// Rows the server makes, nested and with nulls and Korean text, read in both forms; rows the
// client makes, written in binary and inlined as text, read by the server.
TEST(PgServerRow, NestedRowsBothWays) {
  HALVOY_REQUIRE_PG();
  auto protocol = test::ConnectSuper();
  test::Scalar(*protocol, "begin");
  test::Scalar(*protocol, "create type pg_row_addr as (city text, zip int4, at point)");
  test::Scalar(*protocol,
               "create type pg_row_person as (id int4, name text, addr pg_row_addr, born date, "
               "span interval, ok bool, score float8, big int8, seen timestamp)");
  std::map<String, TOwned<TPgRowType>> nested;
  auto type = DescribeFromCatalog(*protocol, "pg_row_person", nested);
  ASSERT_EQ(type->GetAttributeCount(), 9);
  TPgValueSettings settings;
  settings.ClientEncoding = Encoding::UTF8();
  // Statement texts are 8-bit (code page 949) like every text of the program.
  const String rows[] = {
      WideToAnsi(
          u"row(1, '홍길동', row('서울 \"중구\"', 4524, point(1.5,-2)), date '2024-02-29', "
          u"interval '1 day -02:00:00', true, 0.5, 9007199254740993, timestamp '1999-12-31 23:59:59.5')"),
      "row(null, '', row(null, null, null), null, null, null, null, null, null)",
      "row(2, 'a\\b,c(d)''e', null, date '1900-01-01', interval '0', false, -1e300, -1, null)",
  };
  for (const String& r : rows) {
    SCOPED_TRACE(r);
    const String literal = r + "::pg_row_person";
    const std::string serverText = test::Row(*protocol, "select (" + literal + ")::text", {}, {}, false)[0];
    const std::string binary = test::Row(*protocol, "select " + literal, {}, {}, true)[0];
    auto fromBinary = MakeOwned<TPgRow>(type.get());
    TPgRow* slot = fromBinary.get();
    test::TPgMemoryProvider provider(binary, Encoding::UTF8());
    Integer size = static_cast<Integer>(binary.size());
    TPgBinaryConverter::ReadValue(provider, size, settings, false, 0, dtObject, &slot);
    const std::string text = test::Row(*protocol, "select " + literal, {}, {}, false)[0];
    auto fromText = MakeOwned<TPgRow>(type.get());
    slot = fromText.get();
    test::TPgMemoryProvider textProvider(text, Encoding::UTF8());
    size = static_cast<Integer>(text.size());
    TPgTextConverter::ReadValue(textProvider, size, settings, false, 0, dtObject, &slot);
    EXPECT_EQ(fromBinary->GetAsString(), fromText->GetAsString());

    // Our binary form and our inlined text read by the server give its own value.
    const auto back = test::Row(*protocol, "select $1::text", {static_cast<Integer>(type->RowTypeOID())},
                                {{TSharedObject::ToVariant(fromBinary.get()), dtObject}}, false, settings);
    EXPECT_EQ(back[0], serverText);
    // Inlined into an 8-bit statement text, which the session converts as a whole.
    TPgTextOptions inlined;
    inlined.Quote = true;
    inlined.ClientIsServerEncoding = false;
    const String ours =
        TPgTextConverter::ValueToText(TSharedObject::ToVariant(fromBinary.get()), dtObject, inlined);
    const auto inlinedBack =
        test::Row(*protocol, "select (" + ours + "::pg_row_person)::text", {}, {}, false);
    EXPECT_EQ(inlinedBack[0], serverText) << ours;
  }
  // The Korean name arrives whole.
  auto row = MakeOwned<TPgRow>(type.get());
  const std::string binary = test::Row(*protocol, "select " + rows[0] + "::pg_row_person", {}, {}, true)[0];
  row->ReadBinary(binary, settings, Encoding::UTF8());
  EXPECT_EQ(VarToStr(row->GetAttributeValue("name", false)), WideToAnsi(u"홍길동"));
  EXPECT_EQ(VarToStr(row->GetAttributeValue("addr.city", false)), WideToAnsi(u"서울 \"중구\""));
  EXPECT_EQ(VarToStr(row->GetAttributeValue("addr.at", false)), "(1.5,-2)");
  test::Scalar(*protocol, "rollback");
}

}  // namespace
}  // namespace halvoy
