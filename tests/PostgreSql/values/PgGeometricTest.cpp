// Geometric values: the text forms of each class, the null rules, the binary forms through the
// converters, and both forms against the server.
#include <gtest/gtest.h>

#include <cmath>

#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgGeometric.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/PostgreSql/PgMemoryProvider.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/PostgreSql/PgValueSession.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::HexOf;
using test::RaisedMessage;

TOwned<TPgGeometric> Make(Word dataType, const char* text = nullptr) {
  TOwned<TPgGeometric> obj(CreatePgGeometric(dataType));
  if (text != nullptr) obj->SetAsString(text);
  return obj;
}

// Each class read from the texts the server and people write, and written back.
TEST(PgGeometric, TextFormsOfEveryClass) {
  const struct {
    Word type;
    const char* text;
    const char* written;
  } cases[] = {
      {dtPgPoint, "(1.5, -2)", "(1.5,-2)"},
      {dtPgPoint, " 1.5,-2 ", "(1.5,-2)"},
      {dtPgPoint, "(1.5,\t-2\n)", "(1.5,-2)"},  // tabs and line breaks are blanks as well
      {dtPgPoint, "(1e20,0.0001)", "(1E20,0.0001)"},
      {dtPgPoint, "(NaN,-Infinity)", "(NaN,-Infinity)"},
      {dtPgLSeg, "[(0,0),(1,1)]", "((0,0),(1,1))"},
      {dtPgLSeg, "1,2,3,4", "((1,2),(3,4))"},  // the last number has no delimiter after it
      {dtPgBox, "(1,1),(0,0)", "((1,1),(0,0))"},
      {dtPgPath, "[(0,0),(1,1),(2,0)]", "[(0,0),(1,1),(2,0)]"},
      {dtPgPath, "((0,0),(1,1))", "((0,0),(1,1))"},
      {dtPgPolygon, "[(0,0),(1,1),(2,0)]", "((0,0),(1,1),(2,0))"},
      {dtPgPolygon, "( ( 0 , 0 ) , ( 1 , 1 ) )", "((0,0),(1,1))"},
      {dtPgCircle, "<(1,2),3>", "<(1,2),3>"},
      {dtPgCircle, "((1,2),3)", "<(1,2),3>"},
      {dtPgLine, "{1,-1,0.5}", "{1,-1,0.5}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Make(c.type, c.text)->GetAsString(), c.written) << c.text;

  const auto point = Make(dtPgPoint, "(1.5, -2)");
  EXPECT_EQ(static_cast<TPgPoint&>(*point).X(), 1.5);
  EXPECT_EQ(static_cast<TPgPoint&>(*point).Y(), -2);
  const auto path = Make(dtPgPath, "[(0,0),(1,1),(2,0)]");
  EXPECT_FALSE(static_cast<TPgPath&>(*path).IsClosed());
  EXPECT_EQ(static_cast<TPgPath&>(*path).Count(), 3);
}

TEST(PgGeometric, RefusedTexts) {
  for (const char* text : {"(1,2", "", "   ", "(1 2)", "1"})
    EXPECT_EQ(RaisedMessage<EConvertError>([&] { Make(dtPgPoint, text); }), "Invalid POINT string") << text;
  EXPECT_EQ(RaisedMessage<EConvertError>([] { Make(dtPgPath, "[(0,0),(1,1)"); }), "Invalid geometric string");
  EXPECT_NE(RaisedMessage<EConvertError>([] { Make(dtPgPoint, "(a,1)"); }), "<none>");
  EXPECT_NE(RaisedMessage<EConvertError>([] { Make(dtPgCircle, "<(1,x),3>"); }), "<none>");
  // A text that fails to read leaves the value as it was: a null stays null, a value whole.
  const struct {
    Word type;
    const char* good;
    const char* bad;
  } kept[] = {
      {dtPgPoint, "(1,2)", "(3,x)"},
      {dtPgPath, "[(1,2),(3,4)]", "((5,6),(7,x),(9,9))"},
      {dtPgBox, "((3,4),(1,2))", "((5,6),(x,0))"},
      {dtPgCircle, "<(1,2),3>", "<(4,5),x>"},
      {dtPgLine, "{1,2,3}", "{4,5,x}"},
  };
  for (const auto& c : kept) {
    auto value = Make(c.type);
    EXPECT_NE(RaisedMessage<EConvertError>([&] { value->SetAsString(c.bad); }), "<none>") << c.bad;
    EXPECT_TRUE(value->IsNull()) << c.bad;
    value->SetAsString(c.good);
    const String before = value->GetAsString();
    EXPECT_NE(RaisedMessage<EConvertError>([&] { value->SetAsString(c.bad); }), "<none>") << c.bad;
    EXPECT_EQ(value->GetAsString(), before) << c.bad;
  }
}

TEST(PgGeometric, NullRules) {
  // A list without points is null; a segment or box has two null points until filled.
  for (Word type : {dtPgPath, dtPgPolygon, dtPgLSeg, dtPgBox}) EXPECT_TRUE(Make(type)->IsNull()) << type;
  EXPECT_EQ(static_cast<TPgPointsArray&>(*Make(dtPgBox)).Count(), 2);
  EXPECT_TRUE(Make(dtPgPath, "  ")->IsNull());
  EXPECT_EQ(static_cast<TPgPointsArray&>(*Make(dtPgPath, "")).Count(), 0);
  // A circle whose center was never set is null even with a radius.
  auto circle = Make(dtPgCircle);
  static_cast<TPgCircle&>(*circle).SetRadius(3);
  EXPECT_TRUE(circle->IsNull());
  static_cast<TPgCircle&>(*circle).Center().SetX(0);
  EXPECT_FALSE(circle->IsNull());
  // Setting a coordinate to the value it has still makes the point a value.
  auto point = Make(dtPgPoint);
  static_cast<TPgPoint&>(*point).SetX(0);
  EXPECT_FALSE(point->IsNull());
  EXPECT_FALSE(Make(dtPgLine, "{0,0,0}")->IsNull());
}

TEST(PgGeometric, AssignWithinAClassAndAcrossPointLists) {
  auto path = Make(dtPgPath, "[(1,2),(3,4),(5,6)]");
  auto polygon = Make(dtPgPolygon);
  polygon->Assign(*path);
  EXPECT_EQ(polygon->GetAsString(), "((1,2),(3,4),(5,6))");
  // The open flag stays the target's own.
  auto closedPath = Make(dtPgPath, "((0,0),(1,1))");
  closedPath->Assign(*path);
  EXPECT_EQ(closedPath->GetAsString(), "((1,2),(3,4),(5,6))");
  path->Assign(*path);
  EXPECT_EQ(path->GetAsString(), "[(1,2),(3,4),(5,6)]");
  auto circle = Make(dtPgCircle);
  circle->Assign(*Make(dtPgCircle, "<(1,2),3>"));
  EXPECT_EQ(circle->GetAsString(), "<(1,2),3>");
  auto line = Make(dtPgLine);
  line->Assign(*Make(dtPgLine, "{1,2,3}"));
  EXPECT_EQ(line->GetAsString(), "{1,2,3}");
  // Another class changes nothing.
  auto point = Make(dtPgPoint, "(7,8)");
  point->Assign(*circle);
  EXPECT_EQ(point->GetAsString(), "(7,8)");
}

TEST(PgGeometric, NumbersIgnoreTheLocale) {
  const auto saved = FormatSettings().DecimalSeparator;
  FormatSettings().DecimalSeparator = ',';
  const String written = Make(dtPgPoint, "(0.5,1.25)")->GetAsString();
  FormatSettings().DecimalSeparator = saved;
  EXPECT_EQ(written, "(0.5,1.25)");
}

std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

void ReadBinary(const std::string& bytes, Word type, TPgGeometric* obj) {
  test::TPgMemoryProvider provider(bytes);
  Integer size = static_cast<Integer>(bytes.size());
  TPgBinaryConverter::ReadValue(provider, size, {}, false, 0, type, &obj);
}

std::string WrittenBinary(const Variant& value, Word type) {
  TPgSQLNet net;
  TPgBinaryConverter::WriteValue(value, net, false, {}, nullptr, 0, type);
  const TBytes& b = net.WriteBufferBytes();
  return std::string(b.begin() + 4, b.end());
}

TEST(PgGeometric, BinaryFormsThroughTheConverters) {
  const std::string one = "3ff0000000000000", two = "4000000000000000";
  const struct {
    Word type;
    std::string hex;
    const char* text;
  } cases[] = {
      {dtPgPoint, one + two, "(1,2)"},
      {dtPgLSeg, one + two + two + one, "((1,2),(2,1))"},
      {dtPgBox, two + two + one + one, "((2,2),(1,1))"},
      {dtPgPath,
       "00"
       "00000002" +
           one + one + two + two,
       "[(1,1),(2,2)]"},
      {dtPgPath,
       "01"
       "00000001" +
           one + two,
       "((1,2))"},
      {dtPgPolygon, "00000001" + two + one, "((2,1))"},
      {dtPgPolygon, "00000000", "()"},
      {dtPgCircle, one + two + two, "<(1,2),2>"},
      {dtPgLine, one + two + one, "{1,2,1}"},
  };
  for (const auto& c : cases) {
    auto obj = Make(c.type);
    ReadBinary(Unhex(c.hex), c.type, obj.get());
    EXPECT_EQ(obj->GetAsString(), c.text) << c.hex;
    EXPECT_EQ(HexOf(WrittenBinary(TSharedObject::ToVariant(obj.get()), c.type)), c.hex) << c.text;
    EXPECT_EQ(HexOf(WrittenBinary(Variant(String(c.text)), c.type)), c.hex) << c.text;
  }
  // Counts beyond what the value holds, values cut short or too long.
  const struct {
    Word type;
    std::string hex;
  } bad[] = {{dtPgPoint, one},
             {dtPgPoint, one + two + "00"},
             {dtPgPath,
              "01"
              "7fffffff" +
                  one + two},
             {dtPgPath,
              "01"
              "ffffffff"},
             {dtPgPolygon, "00000002" + one + two},
             {dtPgCircle, one + two},
             {dtPgBox, one + two + one}};
  for (const auto& c : bad) {
    auto obj = Make(c.type);
    EXPECT_NE(RaisedMessage<EConvertError>([&] { ReadBinary(Unhex(c.hex), c.type, obj.get()); }), "<none>")
        << c.hex;
  }
  // An object of another class is not sent as this type.
  auto circle = Make(dtPgCircle, "<(1,2),3>");
  EXPECT_EQ(
      RaisedMessage<EConvertError>([&] { WrittenBinary(TSharedObject::ToVariant(circle.get()), dtPgPoint); }),
      "Cannot convert type");
  EXPECT_EQ(RaisedMessage<EConvertError>([&] { ReadBinary(Unhex(one + two), dtPgPoint, circle.get()); }),
            "Cannot convert type");
  // A segment must have its two points.
  EXPECT_EQ(RaisedMessage<EConvertError>([] { WrittenBinary(Variant("[]"), dtPgLSeg); }),
            "Invalid geometric string");
  TPgTextOptions inlined;
  inlined.Quote = true;
  EXPECT_EQ(TPgTextConverter::ValueToText(Variant("[(0,0),(1,1)]"), dtPgPath, inlined), "'[(0,0),(1,1)]'");
}

// The server's values read through both forms equal its own text; ours, written in binary and
// as text, are read back by the server as the same values.
TEST(PgServerGeometric, BothFormsBothWays) {
  HALVOY_REQUIRE_PG();
  auto protocol = test::ConnectSuper();
  const struct {
    Word type;
    const char* sqlType;
    Integer oid;
    const char* literal;
  } cases[] = {
      {dtPgPoint, "point", kPgOidPoint, "(1.5,-2)"},
      {dtPgPoint, "point", kPgOidPoint, "(1e+20,-0.0001)"},
      {dtPgLSeg, "lseg", kPgOidLSeg, "[(0,0),(1.25,-1)]"},
      {dtPgBox, "box", kPgOidBox, "(3,4),(1,2)"},
      {dtPgPath, "path", kPgOidPath, "[(0,0),(1,1),(2,0)]"},
      {dtPgPath, "path", kPgOidPath, "((0,0),(1,1),(2,0))"},
      {dtPgPolygon, "polygon", kPgOidPolygon, "((0,0),(1,1),(2,0),(0.5,-3))"},
      {dtPgCircle, "circle", kPgOidCircle, "<(1,2),3.5>"},
      {dtPgLine, "line", kPgOidLine, "{1,-1,0}"},
  };
  for (const auto& c : cases) {
    const String literal = String(c.sqlType) + " '" + c.literal + "'";
    const String serverText = test::Scalar(*protocol, "select (" + literal + ")::text");
    auto fromBinary = Make(c.type);
    ReadBinary(test::Row(*protocol, "select " + literal, {}, {}, true)[0], c.type, fromBinary.get());
    auto fromText = Make(c.type, serverText.c_str());
    EXPECT_EQ(fromBinary->GetAsString(), fromText->GetAsString()) << c.literal;
    // The server reads our text and our binary form as its own value.
    EXPECT_EQ(
        test::Scalar(*protocol, "select (" + String(c.sqlType) + " '" + fromText->GetAsString() + "')::text"),
        serverText)
        << c.literal;
    const auto back = test::Row(*protocol, String("select $1::text"), {c.oid},
                                {{TSharedObject::ToVariant(fromBinary.get()), c.type}}, false);
    EXPECT_EQ(back[0], serverText) << c.literal;
  }
}

}  // namespace
}  // namespace halvoy
