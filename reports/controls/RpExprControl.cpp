/*
 * Turns a report expression into text and leaves laying out and printing to the label base.
 * BeginPrinting gives the evaluator the report's data sets and functions, compiles the expression
 * and chooses whose records drive the aggregates. Record notifications then arrive through
 * ParentResized and step them, and PrintAt evaluates and prints the value. EndPrinting releases
 * the evaluator and makes the expression the caption's text again.
 */
#include "reports/controls/RpExprControl.h"

#include <cmath>

#include "platform/rtl/Format.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/NumText.h"
#include "platform/ui/Canvas.h"
#include "reports/bands/RpBand.h"
#include "reports/controls/RpControlsConsts.h"
#include "reports/expressions/RpExpr.h"
#include "reports/printer/RpPrinter.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TRpExpr, TRpCustomLabel)

String RpFormatExprResult(const TRpEvResult& value, const String& mask) {
  switch (value.Kind) {
    case TRpEvResultKind::rkInteger:
    case TRpEvResultKind::rkFloat:
      // An integer asked for money is money too: as a picture the mask would print "%m" itself.
      if (mask.find("%m") != String::npos) return Format(mask, {static_cast<Extended>(value.AsFloat())});
      return FormatFloat(mask, value.AsFloat());
    case TRpEvResultKind::rkBoolean: return value.Boolean ? "True" : "False";
    case TRpEvResultKind::rkString:
    case TRpEvResultKind::rkError: break;
  }
  // Strings and error results both end here, so an error value prints as its text and the mask
  // does not touch either.
  return value.Text;
}

TRpExpr::TRpExpr(TComponent* owner) : TRpCustomLabel(owner), evaluator_(std::make_unique<TRpEvaluator>()) {
  SetExpression({});
}

TRpExpr::~TRpExpr() = default;

void TRpExpr::SetExpression(const String& value) {
  expression_ = value;
  SetCaption(value.empty() ? String("(") + SRpNone + ")" : value);
  Invalidate();
}

void TRpExpr::SetMask(const String& value) {
  mask_ = value;
  SetExpression(expression_);
}

void TRpExpr::SetMaster(TComponent* value) {
  if (value == master_) return;
  if (master_ != nullptr) RemoveFreeNotification(master_);
  master_ = value;
  if (value != nullptr) FreeNotification(value);
}

void TRpExpr::Notification(TComponent* component, TOperation operation) {
  TRpCustomLabel::Notification(component, operation);
  // Without this a freed master would leave a dangling pointer for the next BeginPrinting to cast.
  if (operation == opRemove && component == master_) master_ = nullptr;
}

void TRpExpr::ResetValue() { evaluator_->ResetAggregates(); }

void TRpExpr::BeginPrinting() {
  TRpCustomLabel::BeginPrinting();
  if (auto* report = dynamic_cast<IRpBandReport*>(Report()); report != nullptr) {
    evaluator_->SetDataSetList(report->DataSets());
    evaluator_->SetLocalEnvironment(report->Functions());
  }
  evaluator_->Compile(expression_);
  // A master that is a report or a sub-detail is listened to even without an aggregate. With no
  // master the control's own report is used, and only for an aggregate; a master of another type
  // adds no listener.
  if (auto* masterReport = dynamic_cast<IRpReport*>(master_); masterReport != nullptr) {
    masterReport->AddRecordListener(*this);
  } else if (auto* subDetail = dynamic_cast<TRpSubDetail*>(master_); subDetail != nullptr) {
    subDetail->AddRecordListener(*this);
  } else if (master_ == nullptr && Report() != nullptr && evaluator_->HasAggregate()) {
    Report()->AddRecordListener(*this);
  }
  ResetValue();
}

void TRpExpr::ParentResized(TObject* sender, Integer code) {
  TRpCustomLabel::ParentResized(sender, code);
  // Other notifications come through here too, and before the compile there is nothing to step.
  if (code != RpNotifyRecord || !evaluator_->Compiled()) return;
  try {
    evaluator_->AggregateStep();
  } catch (const std::exception& e) {
    Fail(e);
  }
}

void TRpExpr::Fail(const std::exception& cause) const {
  throw ERpError(Format(SRpExprControlError, {Name(), expression_, String(cause.what())}));
}

String TRpExpr::ValueText() const {
  try {
    TRpEvResult value;
    evaluator_->Evaluate(value);
    return RpFormatExprResult(value, mask_);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

void TRpExpr::PrintAt(Extended xOffset, Extended yOffset) {
  if (!IsPrintable()) return;
  // Must come before the value is set: the base would otherwise begin printing itself, and its
  // SetCaption would put the expression back as the print text.
  if (Printer() == nullptr) BeginPrinting();
  SetPrintText(ValueText());
  TRpCustomLabel::PrintAt(xOffset, yOffset);
  if (reset_after_print_) ResetValue();
}

void TRpExpr::ExpandedHeight(Integer& height) const {
  if (!IsPrintable() || Report() == nullptr || !evaluator_->Compiled()) return;
  // A list of its own keeps the label's laid out lines as they are in this const method.
  TOwned<TStringList> lines = MakeOwned<TStringList>();
  RpLayOutText(
      ValueText(), BoundsRect().Width(), AutoSize(), WordWrap(),
      [this](const String& s) { return MeasuredWidth(s); }, *lines);
  // While a page is drawn, lines are as tall as they print there: the page's font is not the
  // screen's scaled to it, and a band kept together from a screen estimate could still be split.
  if (IRpPrintSurface* printer = Printer(); printer != nullptr && Report()->DrawingOnCanvas()) {
    if (TCanvas* canvas = printer->Canvas(); canvas != nullptr && printer->YFactor() > 0) {
      canvas->Font().Assign(Font());
      const Extended line = canvas->TextHeight("W") / printer->YFactor();
      // Rounded up, so that a fraction of a pixel does not make the height too small for the last
      // line.
      height = static_cast<Integer>(std::ceil(lines->Count() * line * RpPixelsPerTenth));
      return;
    }
  }
  // The report's text height follows the zoom: 16 pixels at 150 give 24.
  const auto lineHeight = static_cast<Integer>(
      Round(static_cast<Extended>(Report()->TextHeightOf(Font(), "W")) * Size().Zoom() / 100));
  height = lines->Count() * lineHeight;
}

void TRpExpr::EndPrinting() {
  evaluator_->SetDataSetList(nullptr);
  evaluator_->Release();
  TRpCustomLabel::EndPrinting();
  // PrintAt left the last value in the print text; this puts the expression back.
  SetExpression(expression_);
}

}  // namespace halvoy
