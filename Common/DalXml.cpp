/*
 * Escapes text for XML and inserts attributes into a document held in memory. The writer keeps a
 * stack of insert positions, and each attribute goes in at the top one.
 */
#include "DalXml.h"

namespace halvoy {

HALVOY_CLASS_IMPL(XmlException, Exception)
HALVOY_CLASS_IMPL(XmlDocumentWriter, TObject)

namespace {
constexpr const char* SInvalidAttributeState =
    "Token WriteAttributeString in state Content would result in an invalid XML document";
constexpr Integer kInitialCapacity = 256;
}  // namespace

// Replaces the five markup characters by numeric references, so a value cannot close its own
// quotes.
WideString EscapeXmlText(const WideString& text) {
  WideString result;
  result.reserve(text.size());
  for (const WideChar c : text) {
    switch (c) {
      case u'&':
        result += u"&#x26;";
        break;
      case u'\'':
        result += u"&#x27;";
        break;
      case u'"':
        result += u"&#x22;";
        break;
      case u'<':
        result += u"&#x3c;";
        break;
      case u'>':
        result += u"&#x3e;";
        break;
      default:
        result += c;
    }
  }
  return result;
}

XmlDocumentWriter::XmlDocumentWriter() : text_(kInitialCapacity) {}

Integer XmlDocumentWriter::PopPosition() {
  Assert(!positions_.empty());
  const Integer position = positions_.back();
  positions_.pop_back();
  return position;
}

void XmlDocumentWriter::WriteAttribute(const WideString& name, const WideString& value) {
  if (state_ != kStateElement && state_ != kStateAttribute) throw XmlException(SInvalidAttributeState);
  // Popped only after the state check, so a refused call leaves the stack unchanged.
  const Integer position = PopPosition();
  WideString attribute;
  attribute += u' ';
  attribute += name;
  attribute += u'=';
  attribute += quote_char_;
  attribute += EscapeXmlText(value);
  attribute += quote_char_;
  text_.Insert(position, attribute);
  // The next attribute follows this one: id="7" with its leading blank is 7 characters, so
  // position 5 becomes 12.
  positions_.push_back(position + static_cast<Integer>(attribute.size()));
  state_ = kStateElement;
}

}  // namespace halvoy
