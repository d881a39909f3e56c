// XML text: escaping, and the attribute insertion of the document writer.
#pragma once

#include <vector>

#include "Common/base/CLRClasses.h"

namespace halvoy {

HALVOY_EXCEPTION(XmlException, Exception)

// "&" (first, so that inserted references are not escaped again), "'", the double quote, "<"
// and ">" become numeric character references.
WideString EscapeXmlText(const WideString& text);

// The writer's document text and where the attributes of the element being written go.
class XmlDocumentWriter : public TObject {
  HALVOY_CLASS(XmlDocumentWriter, TObject)
 public:
  // States in which an attribute may be written.
  static constexpr Byte kStateElement = 0;
  static constexpr Byte kStateAttribute = 3;

  XmlDocumentWriter();

  WideStringBuilder& Text() noexcept { return text_; }
  const WideStringBuilder& Text() const noexcept { return text_; }
  WideChar QuoteChar() const noexcept { return quote_char_; }
  void SetQuoteChar(WideChar value) noexcept { quote_char_ = value; }
  Byte State() const noexcept { return state_; }
  void SetState(Byte value) noexcept { state_ = value; }
  void PushPosition(Integer position) { positions_.push_back(position); }
  Integer PopPosition();

  // Inserts ` name="escaped value"` where the element's attributes go; XmlException outside an
  // element's start.
  void WriteAttribute(const WideString& name, const WideString& value);

 private:
  WideStringBuilder text_;
  WideChar quote_char_ = u'"';
  Byte state_ = kStateElement;
  std::vector<Integer> positions_;
};

}  // namespace halvoy
