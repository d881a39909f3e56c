// Text controls of a band: a label lays its text out in lines and prints them line by line,
// growing the band or going on with the next page when they do not fit.
#pragma once

#include <functional>

#include "platform/rtl/Method.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/Graphics.h"
#include "reports/bands/RpPrintable.h"
#include "reports/printer/RpPrinter.h"

namespace halvoy {

using TRpLabelOnPrintEvent = TMethod<void(TObject* Sender, String& Value)>;

// Lays a text out in lines no wider than width, as measured: paragraphs at carriage returns
// (line feeds dropped), words ending after a blank, "-" or carriage return. With autoSize
// every paragraph is one line; without wordWrap a paragraph ends at the first word that does not
// fit. A word wider than the width is cut to what fits, never inside a double-byte character.
void RpLayOutText(const String& text, Integer width, bool autoSize, bool wordWrap,
                  const std::function<Integer(const String&)>& measure, TStrings& lines);

class TRpCustomLabel : public TRpPrintable {
  HALVOY_CLASS(TRpCustomLabel, TRpPrintable)
 public:
  explicit TRpCustomLabel(TComponent* owner);
  ~TRpCustomLabel() override;

  bool AutoSize() const noexcept { return auto_size_; }
  void SetAutoSize(bool value) noexcept { auto_size_ = value; }
  bool AutoStretch() const noexcept { return auto_stretch_; }
  void SetAutoStretch(bool value);
  bool WordWrap() const noexcept { return word_wrap_; }
  void SetWordWrap(bool value);
  const String& Caption() const noexcept { return caption_; }
  const String& PrintText() const noexcept { return print_text_; }
  const TFont& Font() const noexcept { return font_; }
  // Lays the lines out again; the label keeps this font of its own (ParentFont false).
  void SetFont(const TFont& value);
  // While set (a new label's) the label has its band's font and follows its changes.
  bool ParentFont() const noexcept { return parent_font_; }
  void SetParentFont(bool value);
  // Right to left, the lines are read right to left and a label that widens keeps its mirrored
  // alignment. Setting it ends ParentBiDiMode.
  TBiDiMode BiDiMode() const noexcept { return bidi_mode_; }
  void SetBiDiMode(TBiDiMode value);
  // While set (a new label's) the label reads as its parent does: bands read left to right.
  bool ParentBiDiMode() const noexcept { return parent_bidi_mode_; }
  void SetParentBiDiMode(bool value);
  const TStrings& FormattedLines() const noexcept { return *formatted_lines_; }
  bool Formatted() const noexcept { return formatted_; }
  Integer NextLine() const noexcept { return next_line_; }
  TExportType ExportAs() const noexcept { return export_as_; }
  void SetExportAs(TExportType value) noexcept { export_as_ = value; }
  TRpLabelOnPrintEvent OnPrint;

  // The print text is always where the lines come from.
  virtual bool UsesCaption() const { return uses_caption_; }
  virtual void LayOutLines();
  // The streamed "FontSize": read (taken when loading and above 0) and written.
  virtual void LoadStoredFontSize(Integer value);
  virtual Integer StoreFontSize() const;

  // An empty caption or one equal to the old name follows the name.
  void SetName(const String& newName) override;
  void SetAlignment(TAlignment value) override;
  void BeginPrinting() override;
  void PrintAt(Extended xOffset, Extended yOffset) override;
  void Paint(TCanvas& canvas) override;
  void ParentFontChanged() override;

 protected:
  // Caption and print text take the value; the lines are laid out again.
  void SetCaption(const String& value);
  void SetPrintText(const String& value) { print_text_ = value; }
  void ParentChanged() override;
  // The width of a text and the height of a line in screen pixels at the control's zoom: the
  // report's measures when on a report, else a screen font's.
  Integer MeasuredWidth(const String& text) const;
  Integer LineHeight() const;

 private:
  void LayOut(const String& text);
  // The alignment a widening label keeps: mirrored when read right to left.
  TAlignment GrowingAlignment() const;
  // Takes the band's font when the label follows it.
  bool TakeParentFont();

  bool uses_caption_ = true;
  bool formatted_ = false;
  bool auto_size_ = true;
  bool auto_stretch_ = false;
  String caption_;
  Integer next_line_ = 0;
  String print_text_;
  TOwned<TStringList> formatted_lines_;
  TFont font_;
  bool word_wrap_ = true;
  bool formatting_ = false;
  TExportType export_as_ = TExportType::exptText;
  bool parent_font_ = true;
  TBiDiMode bidi_mode_ = bdLeftToRight;
  bool parent_bidi_mode_ = true;
};

class TRpLabel : public TRpCustomLabel {
  HALVOY_CLASS(TRpLabel, TRpCustomLabel)
 public:
  explicit TRpLabel(TComponent* owner) : TRpCustomLabel(owner) {}
  using TRpCustomLabel::SetCaption;
  // The label's settings editor; defined with the editor, whose folder depends on this one.
  TClass EditorClass() const override;
};

}  // namespace halvoy
