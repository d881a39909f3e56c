/*
 * Escapes text for XML and splices attributes into a document that is still being written. The
 * writer keeps a stack of insertion positions beside its text: WriteAttribute pops the top one,
 * inserts there and pushes the position after the new text, so attributes come out in call order.
 * A position must be pushed before the first attribute.
 */
#include "Common/base/DalXml.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "Common/CommonConsts.h"

namespace halvoy {

HALVOY_CLASS_IMPL(XmlException, Exception)
HALVOY_CLASS_IMPL(XmlDocumentWriter, TObject)

namespace {
constexpr Integer kInitialCapacity = 256;
}  // namespace

WideString EscapeXmlText(const WideString& text) {
  struct Reference {
    WideChar c;
    std::u16string_view text;
  };
  static constexpr Reference kReferences[] = {
      {u'&', u"&#x26;"}, {u'\'', u"&#x27;"}, {u'"', u"&#x22;"}, {u'<', u"&#x3c;"}, {u'>', u"&#x3e;"},
  };
  WideString result;
  result.reserve(text.size());
  for (const WideChar c : text) {
    const auto* it = std::find_if(std::begin(kReferences), std::end(kReferences),
                                  [c](const Reference& r) { return r.c == c; });
    if (it != std::end(kReferences)) {
      result += it->text;
    } else {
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
  // Popped only after the state check, so a refused call leaves the stack as it was.
  const Integer position = PopPosition();
  WideString attribute;
  attribute += u' ';
  attribute += name;
  attribute += u'=';
  attribute += quote_char_;
  attribute += EscapeXmlText(value);
  attribute += quote_char_;
  text_.Insert(position, attribute);
  // After "<item" the position is 5; inserting the six units of ` a="b"` moves it to 11.
  positions_.push_back(position + static_cast<Integer>(attribute.size()));
  state_ = kStateElement;
}

}  // namespace halvoy
