// The dataset service's rowset XML: data-type and column attributes, value texts, and a whole
// document read back by python's XML parser.
#include <gtest/gtest.h>

#include <sstream>

#include "Common/base/DalXml.h"
#include "Common/dataset/DataSetService.h"
#include "Common/store/FieldDesc.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::FieldSpec;
using test::MakeDataSet;
using test::RaisedMessage;
using test::TRows;

// The attributes written into "<c/>", as UTF-8 without the element around them.
Variant VarArrayOfBytes(std::initializer_list<Byte> bytes) {
  return BytesToVarArray(std::data(bytes), bytes.size());
}

// Puts the write position between "<c" and "/>", lets the callback add its attributes there, then
// cuts the element away. For `<c name="a"/>` the first three characters, "<c" and the space before
// the first attribute, and the last two, "/>", are dropped, which leaves `name="a"`.
String Attributes(const std::function<void(XmlDocumentWriter&)>& write) {
  XmlDocumentWriter writer;
  writer.Text().Append(u"<c");
  writer.PushPosition(writer.Text().Length());
  writer.Text().Append(u"/>");
  write(writer);
  const String text = WideToUtf8(writer.Text().ToString());
  return text.substr(3, text.size() - 5);
}

class XmlExport : public ::testing::Test {
 protected:
  // Can be called more than once in a test. Each call builds a new data set and a new service for
  // it, so a Desc pointer or field taken before the call must not be used after it.
  void Open(std::initializer_list<FieldSpec> fields, TRows rows = {}) {
    ds_ = MakeDataSet(fields, std::move(rows));
    ds_->Open();
    service_ = MakeOwned<TDataSetService>(ds_.get());
  }
  // The same index is used for the store's description and for the data set's field, so both lists
  // must keep the order of the specs given to Open.
  TFieldDesc* Desc(Integer index) const { return ds_->Store()->Fields()[index]; }
  String TypeAttributes(Integer index) {
    return Attributes([&](XmlDocumentWriter& w) {
      service_->WriteDataTypeAttributes(ds_->Fields()->Fields(index), Desc(index), w);
    });
  }
  WideString Value(Integer index, bool& freeText) {
    return service_->GetFieldXmlValue(ds_->Fields()->Fields(index), Desc(index), freeText);
  }

  TOwned<test::TTestDataSet> ds_;
  // Declared after ds_ so that it is destroyed first, while the data set it was built on still
  // exists.
  TOwned<TDataSetService> service_;
};

// Numbers in a spec do not always reach the output. The dtInt16 case declares 3 and still expects
// precision 5, while dtFmtBcd with 12 and 3 expects precision 12 and scale 3. Memo and blob types
// expect 2147483647, the largest signed 32-bit value, as their length.
TEST_F(XmlExport, DataTypeAttributesFollowTheStoreType) {
  struct Case {
    FieldSpec spec;
    const char* expected;  // "#" stands for the description's Size
  } const cases[] = {
      {{"v", dtVariant}, R"(dt:type="string")"},
      {{"s", dtAnsiText, 20}, R"(dt:type="string" dt:maxLength="20" rs:dbtype="str")"},
      {{"w", dtWideText, 12}, R"(dt:type="string" dt:maxLength="12")"},
      {{"m", dtMemo}, R"(dt:type="string" dt:maxLength="2147483647" rs:dbtype="str" rs:long="true")"},
      {{"wm", dtWideMemo}, R"(dt:type="string" dt:maxLength="2147483647" rs:long="true")"},
      {{"i1", dtInt8, 3}, R"(dt:type="i1" dt:maxLength="#" rs:precision="3")"},
      {{"i2", dtInt16, 3}, R"(dt:type="i2" dt:maxLength="#" rs:precision="5")"},
      {{"i4", dtInt32}, R"(dt:type="int" dt:maxLength="#" rs:precision="10")"},
      {{"i8", dtInt64}, R"(dt:type="i8" dt:maxLength="#" rs:precision="19")"},
      {{"u2", dtUInt16, 5}, R"(dt:type="ui2" dt:maxLength="#" rs:precision="5")"},
      {{"u8", dtUInt64}, R"(dt:type="ui8" dt:maxLength="#" rs:precision="19")"},
      {{"f4", dtSingle, 7}, R"(dt:type="r4" dt:maxLength="4" rs:precision="7")"},
      {{"f8", dtDouble, 15}, R"(dt:type="float" dt:maxLength="#" rs:precision="15")"},
      {{"cy", dtCurrency, 19, 4},
       R"(dt:type="number" rs:dbtype="currency" dt:maxLength="#" rs:precision="19")"},
      {{"n", dtFmtBcd, 12, 3},
       R"(dt:type="number" rs:dbtype="numeric" dt:maxLength="#" rs:scale="3" rs:precision="12")"},
      {{"d", dtDate}, R"(dt:type="date" dt:maxLength="#" rs:scale="0" rs:precision="0")"},
      {{"t", dtTime}, R"(dt:type="time" dt:maxLength="#" rs:scale="0" rs:precision="0")"},
      {{"dt", dtDateTime},
       R"(dt:type="datetime" rs:dbtype="variantdate" dt:maxLength="#" rs:scale="0" rs:precision="0")"},
      {{"ts", dtSqlTimeStamp},
       R"(dt:type="datetime" rs:dbtype="timestamp" dt:maxLength="#" rs:scale="0" rs:precision="0")"},
      {{"b", dtBoolean}, R"(dt:type="boolean" dt:maxLength="#")"},
      {{"fb", dtFixedBytes, 4, 0, true}, R"(dt:type="bin.hex" dt:maxLength="4" rs:fixedlength="true")"},
      {{"vb", dtVarBytes, 8}, R"(dt:type="bin.hex" dt:maxLength="8")"},
      {{"bl", dtBlob}, R"(dt:type="bin.hex" dt:maxLength="2147483647" rs:long="true")"},
      {{"g", dtGuid, 38}, R"(dt:type="uuid" dt:maxLength="38")"},
  };
  for (const Case& c : cases) {
    Open({c.spec});
    // The size is known only once the data set is open, so "#" is filled in here. A four-byte
    // dtInt32 turns `dt:maxLength="#"` into `dt:maxLength="4"`. Cases that spell out their length,
    // or have none, contain no "#" and skip the replace, which would throw on npos.
    String expected = c.expected;
    const std::size_t at = expected.find('#');
    if (at != String::npos) expected.replace(at, 1, IntToStr(Desc(0)->Size()));
    EXPECT_EQ(TypeAttributes(0), expected) << c.spec.name;
  }
}

TEST_F(XmlExport, UnsupportedTypesAndRequiredFields) {
  // The exception has to come out of the attribute writing itself, as Open stands outside the
  // checked lambda.
  Open({{"o", dtSqlTimeStampOffset}});
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { TypeAttributes(0); }), "Data type is not supported");

  Open({{"a", dtInt32}, {"b", dtInt32}});
  // A required field that can still be written is the case that gets rs:maybenull="false".
  ds_->Fields()->Fields(0)->SetRequired(true);
  EXPECT_EQ(TypeAttributes(0), R"(dt:type="int" dt:maxLength="4" rs:precision="10" rs:maybenull="false")");
  // Required and read-only: neither nullable nor maybenull.
  ds_->Fields()->Fields(0)->SetReadOnly(true);
  EXPECT_EQ(TypeAttributes(0), R"(dt:type="int" dt:maxLength="4" rs:precision="10")");
  auto columns = [&](Integer index, const WideString& name) {
    return Attributes([&](XmlDocumentWriter& w) {
      service_->WriteColumnAttributes(ds_->Fields()->Fields(index), Desc(index), w, name);
    });
  };
  // With an empty name the field's own name goes into name and no rs:name is written. The number
  // is the index plus one, and the base column falls back to the field name because no actual name
  // has been set.
  EXPECT_EQ(columns(0, WideString()), R"(name="a" rs:number="1" rs:basecolumn="a")");
  // The description is changed in place after Open, and the next call must pick it up. Given the
  // name "c2", the field's own name "b" moves to rs:name, and "B_COL" replaces it as the base
  // column. This field is neither required nor read-only, so the nullable and writeunknown
  // attributes appear too.
  Desc(1)->SetActualName("B_COL");
  Desc(1)->SetIsKey(true);
  Desc(1)->SetIsAutoIncrement(true);
  EXPECT_EQ(
      columns(1, u"c2"),
      R"(name="c2" rs:name="b" rs:number="2" rs:nullable="true" rs:writeunknown="true" rs:basecolumn="B_COL" )"
      R"(rs:keycolumn="true" rs:autoincrement="true")");
}

TEST_F(XmlExport, ValueTextsHaveTheirFixedForms) {
  Open({{"i", dtInt32},
        {"f", dtDouble, 10, 2},
        {"g", dtDouble},
        {"cy", dtCurrency, 19, 4},
        {"d", dtDate},
        {"t", dtTime},
        {"dt", dtDateTime},
        {"b", dtBoolean},
        {"vb", dtVarBytes, 8},
        {"bl", dtBlob},
        {"s", dtAnsiText, 20},
        {"w", dtWideText, 20}},
       {{Variant(-42), Variant(12.5), Variant(0.1), Variant(1234.5), VarFromDateTime(EncodeDate(987, 1, 5)),
         VarFromDateTime(EncodeTime(7, 5, 9, 0)),
         VarFromDateTime(EncodeDate(2024, 3, 4) + EncodeTime(13, 2, 1, 500)), Variant(true),
         VarArrayOfBytes({0x00, 0xAB, 0x10}), Variant(String("\x01\xFF", 2)), Variant(String("a<b")),
         Variant(WideString(u"\uD55C\uAE00"))}});
  ds_->First();
  // A comma as the separator shows that the XML texts ignore the user's format: 12.5 with scale 2
  // must still give "12.50". The currency value is not padded to its scale, the year 987 gets a
  // leading zero, and the 500 milliseconds are dropped.
  FormatSettings().DecimalSeparator = ',';
  struct Expected {
    const char16_t* text;
    bool freeText;
  } const expected[] = {
      {u"-42", false},
      {u"12.50", false},
      {u"0.1", false},
      {u"1234.5", false},
      {u"0987-01-05", false},
      {u"07:05:09", false},
      {u"2024-03-04T13:02:01", false},
      {u"True", false},
      {u"00AB10", false},
      {u"01FF", false},
      {u"a<b", true},
      {u"\uD55C\uAE00", true},
  };
  for (Integer i = 0; i < static_cast<Integer>(std::size(expected)); ++i) {
    // Starts as the opposite of the expected flag, so a call that leaves the flag unset fails the
    // check.
    bool freeText = !expected[i].freeText;
    EXPECT_EQ(Value(i, freeText), expected[i].text) << i;
    EXPECT_EQ(freeText, expected[i].freeText) << i;
  }
  // The format settings outlive this test, so the comma must be undone. The EXPECT checks above do
  // not return early, so a mismatch still gets here.
  ResetFormatSettings();
}

// A whole document of rows, each value an attribute, parsed by python and compared with the rows.
TEST_F(XmlExport, PythonReadsBackEveryRow) {
  // The name in the first row is given as bytes of the ANSI code page and must come back as UTF-8,
  // with its quotes and markup characters intact. The second row has a date without a time, which
  // reads back as T00:00:00.
  Open({{"ID", dtInt32}, {"NAME", dtAnsiText, 30}, {"AMOUNT", dtDouble, 12, 3}, {"SEEN", dtDateTime}},
       {{Variant(1), Variant(AnsiString("\xC8\xAF\xC0\xDA \"<&>\"")), Variant(3.25),
         VarFromDateTime(EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 0))},
        {Variant(2), Variant(String("it's")), Variant(-0.5), VarFromDateTime(EncodeDate(1999, 12, 31))}});
  XmlDocumentWriter writer;
  writer.Text().Append(u"<rows>");
  for (ds_->First(); !ds_->Eof(); ds_->Next()) {
    writer.Text().Append(u"<row");
    // Taken after "<row" is appended and before "/>", so the attributes land inside this row's tag
    // and not in an earlier one.
    writer.PushPosition(writer.Text().Length());
    writer.Text().Append(u"/>");
    for (Integer i = 0; i < ds_->FieldCount(); ++i) {
      bool freeText = false;
      // Value returns text such as "a<b" unescaped, so the escaping has to happen in
      // WriteAttribute for the parser to accept the document.
      writer.WriteAttribute(AnsiToWide(Desc(i)->Name()), Value(i, freeText));
    }
    writer.PopPosition();
  }
  writer.Text().Append(u"</rows>");
  // The document goes in as hex, so the apostrophe in "it's" cannot end the python literal. Each
  // row also comes back as one line of hex, which keeps the Korean text independent of the console
  // encoding.
  const std::string out = test::RunPython(
      "import sys, xml.etree.ElementTree as ET\n"
      "doc = bytes.fromhex('" +
      test::ToHex(WideToUtf8(writer.Text().ToString())) +
      "').decode('utf-8')\n"
      "for row in ET.fromstring(doc):\n"
      "    print('|'.join(row.get(k) for k in ('ID', 'NAME', 'AMOUNT', 'SEEN')).encode('utf-8').hex())\n");
  std::istringstream lines(out);
  const std::vector<std::string> expected{"1|\xED\x99\x98\xEC\x9E\x90 \"<&>\"|3.250|2001-02-03T04:05:06",
                                          "2|it's|-0.500|1999-12-31T00:00:00"};
  for (const std::string& row : expected) {
    // Fresh for each row, so if python printed too few lines it stays empty and the comparison
    // fails.
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(test::FromHex(line), row);
  }
}

}  // namespace
}  // namespace halvoy
