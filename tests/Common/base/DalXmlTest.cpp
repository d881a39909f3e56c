/*
 * Checks the escaping of XML text and the insertion of attributes into a partly written document.
 * A table fixes the escaped forms, the writer tests add attributes to a "<row/>" element, and the
 * last one has Python parse the result. The writer's state controls each insertion: it must permit
 * an attribute, and a successful write leaves it at kStateElement.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Common/base/DalXml.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

TEST(XmlTest, EscapeTable) {
  struct Case {
    const char16_t* text;
    const char16_t* escaped;
  } const cases[] = {
      {u"a<b & 'c'", u"a&#x3c;b &#x26; &#x27;c&#x27;"},
      {u"\"x\">", u"&#x22;x&#x22;&#x3e;"},
      {u"&#x26;", u"&#x26;#x26;"},  // references already there are escaped again
      {u"&amp;", u"&#x26;amp;"},
      {u"\uD55C\uAE00 \t\n", u"\uD55C\uAE00 \t\n"},  // 한글
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeXmlText(c.text), c.escaped);
}

// "<row/>" with the attributes going before "/>".
class XmlWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writer_.Text().Append(u"<row");
    // Recorded before "/>" is appended, this is position 4, just behind "<row". Taken later, it
    // would lie after the element's end.
    writer_.PushPosition(writer_.Text().Length());
    writer_.Text().Append(u"/>");
  }
  XmlDocumentWriter writer_;
};

TEST_F(XmlWriterTest, AttributesFollowOneAnother) {
  writer_.WriteAttribute(u"a", u"1");
  writer_.WriteAttribute(u"b", u"x<y");
  EXPECT_EQ(writer_.Text().ToString(), u"<row a=\"1\" b=\"x&#x3c;y\"/>");
  // Affects only later attributes; a and b keep their double quotes. The apostrophe in the value
  // is escaped in any case.
  writer_.SetQuoteChar(u'\'');
  writer_.WriteAttribute(u"c", u"it's");
  EXPECT_EQ(writer_.Text().ToString(), u"<row a=\"1\" b=\"x&#x3c;y\" c='it&#x27;s'/>");
  EXPECT_EQ(writer_.State(), XmlDocumentWriter::kStateElement);
}

TEST_F(XmlWriterTest, StateDecidesWhetherAnAttributeMayBeWritten) {
  writer_.SetState(XmlDocumentWriter::kStateAttribute);
  writer_.WriteAttribute(u"a", u"1");
  EXPECT_EQ(writer_.State(), XmlDocumentWriter::kStateElement);
  // The message says Content for each of these four states.
  for (Byte state : {1, 2, 4, 5}) {
    writer_.SetState(state);
    EXPECT_EQ(test::RaisedMessage<XmlException>([this] { writer_.WriteAttribute(u"b", u"2"); }),
              "Token WriteAttributeString in state Content would result in an invalid XML document")
        << int{state};
  }
  // The refused calls have left nothing behind in the text.
  EXPECT_EQ(writer_.Text().ToString(), u"<row a=\"1\"/>");
}

// python3's XML parser reads back every value written.
TEST_F(XmlWriterTest, ParserReadsBackTheValues) {
  // 한글 <오전> among them.
  const std::vector<WideString> values{
      u"plain", u"a<b & 'c'", u"\"quoted\"", u"&#x26;", u"x>y", u"\uD55C\uAE00 <\uC624\uC804>",
      u"",      u"a&b&&c",
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Even indexes get double quotes and odd ones single quotes, so 'c' at index 1 and "quoted" at
    // index 2 are each written inside the same mark they contain.
    writer_.SetQuoteChar(i % 2 == 0 ? u'"' : u'\'');
    // One digit is enough for the names v0 to v9, so the table can hold ten values.
    writer_.WriteAttribute(u"v" + WideString(1, static_cast<WideChar>(u'0' + i)), values[i]);
  }
  // The document goes to Python as decimal numbers, which spares any quoting in the script. One
  // chr per unit is right as long as no value contains a surrogate pair.
  std::string units;
  for (WideChar c : writer_.Text().ToString()) units += std::to_string(int{c}) + ",";
  const std::string out = test::RunPython(
      "import xml.etree.ElementTree as ET\n"
      "doc = ''.join(map(chr, [" +
      units +
      "]))\n"
      "row = ET.fromstring(doc)\n"
      "for i in range(" +
      std::to_string(values.size()) +
      "):\n"
      "    print(' '.join(str(ord(c)) for c in row.get('v%d' % i)))\n");
  std::istringstream lines(out);
  for (const WideString& value : values) {
    std::string line, expected;
    std::getline(lines, line);
    for (WideChar c : value) expected += (expected.empty() ? "" : " ") + std::to_string(int{c});
    EXPECT_EQ(line, expected);
  }
}

}  // namespace
}  // namespace halvoy
