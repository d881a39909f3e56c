// A field canvas that writes down what is drawn on it, one line a call, texts in UTF-8.
#pragma once

#include <string>
#include <vector>

#include "app/certificate/page/fields/FieldCanvas.h"
#include "platform/rtl/CodePage.h"

namespace halvoy::test {

// Stands in for a printer when fields are printed: each drawing call is formatted into a string
// and appended to one list, so a test can compare the exact calls, their order and their device
// coordinates.
class TRecordingCanvas final : public IFieldCanvas {
 public:
  // Every text is this many device units high.
  explicit TRecordingCanvas(Integer textHeight = 50) : text_height_(textHeight) {}

  void SetFont(const String& name, Integer size) override {
    Add("font " + AnsiToUtf8(name) + " " + std::to_string(size));
  }
  void SetBrushColor(TColor color) override {
    // Any colour but black and white gives the same line, so a comparison cannot tell such colours
    // apart.
    Add(color == clBlack ? "brush black" : color == clWhite ? "brush white" : "brush other");
  }
  void MoveTo(Integer x, Integer y) override { Add("move " + Point(x, y)); }
  void LineTo(Integer x, Integer y) override { Add("line " + Point(x, y)); }
  void Rectangle(Integer x1, Integer y1, Integer x2, Integer y2) override {
    Add("rect " + Point(x1, y1) + " " + Point(x2, y2));
  }
  void Ellipse(Integer x1, Integer y1, Integer x2, Integer y2) override {
    Add("ellipse " + Point(x1, y1) + " " + Point(x2, y2));
  }
  void TextOut(Integer x, Integer y, const String& text) override {
    // An empty text is still recorded and leaves a trailing blank, as in "text 494,1710 ".
    Add("text " + Point(x, y) + " " + AnsiToUtf8(text));
  }
  // Measuring leaves no line in the list. The fixed height makes line positions predictable: with
  // 50, a memo's lines at 690 and 741 stand 50 + 1 apart.
  Integer TextHeight(const String&) override { return text_height_; }

  // The reference follows later drawing and ends with the canvas; copy the list to keep it.
  const std::vector<std::string>& Calls() const noexcept { return calls_; }

 private:
  static std::string Point(Integer x, Integer y) { return std::to_string(x) + "," + std::to_string(y); }
  void Add(std::string call) { calls_.push_back(std::move(call)); }

  Integer text_height_;
  std::vector<std::string> calls_;
};

}  // namespace halvoy::test
