/*
 * Prints the bands of a report and keeps the links between them. PrintOnPage leads: it settles
 * breaks, mostly through MakeRoom, lets PrintControls run over the controls until each enabled one
 * is complete, and then Advance moves the run's position below the band. While they print, the
 * controls stretch the band through CanExpand and Expand, which work on the same expanded_height_
 * that PrintControls resets and Advance reads. Links to other bands, masters and datasets are
 * plain pointers that Notification clears when the target is removed. A group needs
 * PrepareExpression before CheckChange or TakeChange, because that is where its expression is
 * compiled.
 */
#include "reports/bands/RpBand.h"

#include <algorithm>

#include "platform/db/DataSet.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/MathUtils.h"
#include "platform/ui/Canvas.h"
#include "reports/bands/RpBandsConsts.h"
#include "reports/bands/RpBandsInit.h"
#include "reports/expressions/RpEnvironment.h"
#include "reports/expressions/RpExpr.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TRpCustomBand, TRpBasePanel)
HALVOY_CLASS_IMPL(TRpBand, TRpCustomBand)
HALVOY_CLASS_IMPL(TRpChildBand, TRpCustomBand)
HALVOY_CLASS_IMPL(TRpGroup, TRpCustomBand)
HALVOY_CLASS_IMPL(TRpControllerBand, TRpCustomBand)
HALVOY_CLASS_IMPL(TRpSubDetail, TRpControllerBand)
HALVOY_CLASS_IMPL(TRpSubDetailGroupBands, TPersistent)
HALVOY_CLASS_IMPL(TBandReportBands, TPersistent)

namespace {

// One flag for the whole process, shared by every band and report rather than kept per run.
bool detail_page_break = false;

// Clears the page-break flag when a band print ends, also by an exception.
struct TEndOfBandPrint {
  ~TEndOfBandPrint() { SetDetailPageBreak(false); }
};

// Bands of these types never take a forced page or column break in PrintOnPage.
bool PageKind(TRpBandType type) noexcept {
  return type == TRpBandType::rbTitle || type == TRpBandType::rbPageHeader ||
         type == TRpBandType::rbPageFooter || type == TRpBandType::rbOverlay;
}

// The circular-link refusal: silent outside the designer.
void RefuseCircularLink(const TComponent& band) {
  // Without the exception the caller simply returns, so the link keeps its earlier value.
  if (band.ComponentState().Contains(csDesigning)) throw Exception(SRpCircularLink);
}

// A master is a controller band or the report the band is on.
bool AcceptsMaster(TComponent* value, IRpBandReport* report) {
  // Null is accepted, so a master can be cleared.
  return value == nullptr || dynamic_cast<TRpControllerBand*>(value) != nullptr ||
         (report != nullptr && value == report->ReportComponent());
}

// A group header or footer of a group or sub-detail.
void AssignGroupBand(TComponent& holder, TRpCustomBand*& field, TRpCustomBand* value, TRpBandType type) {
  // The field is set before the type, because SetBandType makes the report rebuild its bands and
  // the new link has to be in place by then. The band that is replaced is neither freed nor given
  // another type.
  if (value == field) return;
  field = value;
  if (value == nullptr) return;
  holder.FreeNotification(value);
  value->SetBandType(type);
}

// What a page holds between its margins.
Extended PrintableLength(const TRpPage& page) {
  // For example, a page 2970 long with margins of 100 at top and bottom holds 2770.
  return page.Stored(TRpPage::LengthIndex) - page.Stored(TRpPage::TopMarginIndex) -
         page.Stored(TRpPage::BottomMarginIndex);
}

}  // namespace

// The numeric value of the type is the index, so both tables must stand in the order of the enum
// and grow with it.
String BandTypeCaption(TRpBandType type) { return SRpBandCaptions[static_cast<int>(type)]; }
String BandTypeNameStem(TRpBandType type) { return SRpBandNameStems[static_cast<int>(type)]; }

bool DetailPageBreak() noexcept { return detail_page_break; }
void SetDetailPageBreak(bool value) noexcept { detail_page_break = value; }

// ---- TRpCustomBand

TRpCustomBand::TRpCustomBand(TComponent* owner) : TRpCustomBand(owner, TRpBandType::rbDetail) {}

TRpCustomBand::TRpCustomBand(TComponent* owner, TRpBandType type)
    : TRpBasePanel(owner), size_(Create<TRpBandSize>(static_cast<IRpSizedControl*>(this))), band_type_(type) {
  // kNewBandHeight counts pixels, so the size object is switched to pixels for this one assignment
  // and then back to its own units.
  size_->UseTemporaryPixels();
  size_->SetHeight(kNewBandHeight);
  size_->RestoreUnits();
}

TRpCustomBand::~TRpCustomBand() {
  // The derived part of the band is already destroyed here: a virtual call or dynamic_cast that
  // RemoveBand makes on it sees no more than a TRpCustomBand.
  if (report_ != nullptr) report_->RemoveBand(*this);
}

void TRpCustomBand::SetBandType(TRpBandType value) {
  band_type_ = value;
  // The rebuild runs even when the type stays the same. PrintChild uses SetTypeQuietly instead, to
  // keep the band list still during a print.
  if (report_ != nullptr) report_->RebuildBands();
}

void TRpCustomBand::SetReport(IRpBandReport* value) {
  if (value == report_) return;
  // The old report lets go of the band while report_ still points to it.
  if (report_ != nullptr) report_->RemoveBand(*this);
  report_ = value;
  // The size object converts through the report; it must not keep one the band left.
  size_->SetReport(value);
  if (value == nullptr) return;
  // The zoom is passed on before InsertBand, because joining lays the bands out and needs the size
  // at the report's zoom.
  size_->SetZoom(value->Zoom());
  value->InsertBand(*this);
}

void TRpCustomBand::InsertPanel(TRpBasePanel* panel) {
  auto* band = dynamic_cast<TRpCustomBand*>(panel);
  if (band == nullptr) return TRpBasePanel::InsertPanel(panel);
  // If this band has no report, the other band leaves its own.
  if (band != this) band->SetReport(report_);
}

void TRpCustomBand::SetFont(const TFont& value) {
  font_.Assign(value);
  for (TRpPrintable* printable : Printables()) printable->ParentFontChanged();
  Invalidate();
}

void TRpCustomBand::SetLinkBand(TRpCustomBand* value) {
  if (value == link_band_) return;
  // Follows the links from the new value before anything is changed. If A links to B, then linking
  // B to A walks A, B, meets this band and is refused; a band linked to itself is refused at the
  // first step. HeightWithLinks recurses along this chain and would never end on a circle.
  for (const TRpCustomBand* band = value; band != nullptr; band = band->link_band_)
    if (band == this) return RefuseCircularLink(*this);
  link_band_ = value;
  if (value != nullptr) FreeNotification(value);
  if (report_ != nullptr) report_->RebuildBands();
}

void TRpCustomBand::Notification(TComponent* component, TOperation operation) {
  TRpBasePanel::Notification(component, operation);
  // FreeNotification in SetLinkBand brings the removal here; otherwise the pointer would outlive
  // the band.
  if (operation == opRemove && component == link_band_) link_band_ = nullptr;
}

// The parent holds no pointer to its child. The child knows its parent, so the report's list is
// searched on each call and the first match wins.
TRpChildBand* TRpCustomBand::FindChildBand() const {
  if (report_ == nullptr) return nullptr;
  for (TRpCustomBand* band : report_->BandList())
    if (auto* child = dynamic_cast<TRpChildBand*>(band); child != nullptr && child->parent_band_ == this)
      return child;
  return nullptr;
}

bool TRpCustomBand::HasChild() const { return FindChildBand() != nullptr; }

void TRpCustomBand::SetHasChild(bool value) {
  TRpChildBand* child = FindChildBand();
  if (value == (child != nullptr)) return;
  if (value) {
    // A child band belongs to a report's band list; without a report there is none to join.
    if (report_ == nullptr) return;
    // A band without an owner would leave its child to nobody; the report keeps it then.
    TComponent* owner = Owner() != nullptr ? Owner() : report_->ReportComponent();
    child = Create<TRpChildBand>(owner);
    if (ComponentState().Contains(csDesigning))
      child->SetName(UniqueComponentName(owner, BandTypeNameStem(TRpBandType::rbChild)));
    // The report comes first: SetParentBand does nothing for a child band that has none.
    child->SetReport(report_);
    child->SetParentBand(this);
    return;
  }
  // The grandchild is moved up before the child is freed, since the child's removal would clear
  // its parent. With A, its child B and B's child C, switching B off leaves C as the child of A.
  if (TRpChildBand* grandChild = child->FindChildBand(); grandChild != nullptr)
    grandChild->SetParentBand(this);
  child->Free();
}

Extended TRpCustomBand::HeightWithLinks() const {
  Extended height = size_->StoredLength();
  if (link_band_ != nullptr) height += link_band_->HeightWithLinks() + link_band_->PixelHeight();
  return height;
}

Extended TRpCustomBand::PreCalculatedHeight() const {
  Extended value = size_->StoredLength();
  Extended gap = 0;
  // Finds the lowest bottom edge among the enabled controls after stretching and keeps the space
  // that was designed below that control. In a band 40 pixels high, a control at top 10 and height
  // 20 that stretches to 50 ends at 60; the gap is 40 + 1 - 10 - 20 = 11, so the result is 71
  // pixels, converted to tenths. A control reaching below the band gives a negative gap, which
  // counts as 0.
  for (const TRpPrintable* control : Printables()) {
    if (!control->Enabled()) continue;
    const TRect bounds = control->BoundsRect();
    Integer height = bounds.Height();
    control->ExpandedHeight(height);
    const Extended bottom = (bounds.Top + static_cast<Extended>(height)) / RpPixelsPerTenth;
    if (bottom > value) {
      value = bottom;
      gap = (PixelHeight() + 1 - bounds.Top - static_cast<Extended>(bounds.Height())) / RpPixelsPerTenth;
    }
  }
  return value + std::max<Extended>(gap, 0);
}

bool TRpCustomBand::CanExpand(Extended amount) const {
  if (report_ == nullptr) return false;
  // Counts what the band has gained already: a length of 100 with 20 gained and 30 asked for needs
  // 150, which is granted when exactly 150 is left.
  return Round(size_->StoredLength() + expanded_height_ + amount) <= report_->SpaceLeft();
}

bool TRpCustomBand::Expand(Extended& expanded, bool& hasExpanded, Extended amount) {
  // A refusal leaves expanded and hasExpanded as they were.
  if (!CanExpand(amount)) return false;
  // A control that has not stretched yet and asks for less than the band has gained takes over
  // that gain. With 50 gained, a first request for 20 sets expanded to 50 and returns true, and
  // the band does not grow; a further request for 20 makes it 70 and returns false.
  if (!hasExpanded && amount < expanded_height_) {
    expanded = expanded_height_;
    hasExpanded = true;
    return true;
  }
  expanded_height_ += amount;
  expanded = expanded_height_;
  hasExpanded = true;
  return false;
}

IRpBandReport& TRpCustomBand::RunReport() const {
  if (report_ == nullptr) throw ERpError(Format(SRpBandNoRun, {Name()}));
  return *report_;
}

void TRpCustomBand::Advance() {
  IRpBandReport& report = RunReport();
  // After PrintControls the current position is the top of the last column used and
  // expanded_height_ is the stretch in that column, so only the last portion is stepped over. The
  // sum is rounded: 100.4 + 20.3 moves the position by 121.
  report.SetCurrentY(report.CurrentY() + Round(size_->StoredLength() + expanded_height_));
}

void TRpCustomBand::MakeRoom() {
  IRpBandReport& report = RunReport();
  const Int64 height = Round(HeightWithLinks());
  const TRpPage& page = report.Page();
  const Extended printable = PrintableLength(page);
  // A band taller than the page prints where it is rather than breaking page after page.
  const bool fits = report.PageBegun() && (band_type_ == TRpBandType::rbPageFooter ||
                                           height <= report.SpaceLeft() || height > printable);
  if (fits) {
    if (band_type_ == TRpBandType::rbDetail) SetDetailPageBreak(false);
    return;
  }
  SetDetailPageBreak(band_type_ == TRpBandType::rbDetail);
  // A continuous page never breaks for lack of room, but it still has to be begun.
  if (!(page.Continuous() && report.PageBegun())) report.NextColumn();
}

// As a page footer the child passes MakeRoom without a break, and a child of its own inherits the
// type in the same way. The destructor puts the type back even when the print throws, so the child
// is not left a footer for later prints.
void TRpCustomBand::PrintChild(TRpChildBand& child) {
  // A page footer's child prints as a page footer.
  TRpCustomBand& band = child;
  const bool asFooter = band_type_ == TRpBandType::rbPageFooter;
  if (asFooter) band.SetTypeQuietly(TRpBandType::rbPageFooter);
  struct TTypeBack {
    TRpCustomBand& band;
    bool restore;
    ~TTypeBack() {
      if (restore) band.SetTypeQuietly(TRpBandType::rbChild);
    }
  } back{band, asFooter};
  report_->PrintBandAligned(child);
}

void TRpCustomBand::PrintOnPage() {
  IRpBandReport& report = RunReport();
  if (report.Printer() == nullptr) throw ERpError(Format(SRpBandNoRun, {Name()}));
  if (size_->StoredLength() < 0) throw ERpError(Format(SRpBandNegativeHeight, {Name()}));
  const TEndOfBandPrint endOfPrint;
  const bool designing = report.Designing();
  bool printBand = Enabled();
  // The handler can refuse the print by clearing printBand. It is not asked for a disabled band,
  // nor in the designer.
  if (printBand && BeforePrint && !designing) BeforePrint(this, printBand);
  const bool summaryColumn = band_type_ == TRpBandType::rbSummary && report.Page().Columns() > 1;
  if (summaryColumn && align_to_bottom_) report.StartNextPage();
  TRpChildBand* child = FindChildBand();
  if (!printBand) {
    // A disabled band still lets the aggregates take the record; an enabled one that BeforePrint
    // refused does not.
    if (controller_ != nullptr && !Enabled()) controller_->NotifyRecordListeners(RpNotifyRecord);
  } else {
    // The child is tested here and again at the end, so cboBeforeAndAfter passes both tests. The
    // child before prints only when the band itself does.
    if (child != nullptr && child->PrintOrder() != TCBPrintOrder::cboAfterParent) PrintChild(*child);
    // Without a begun page there is nothing to break, and the band falls through to MakeRoom,
    // which begins one.
    const bool breaks = !PageKind(band_type_) && report.PageBegun();
    if (force_new_page_ && !DetailPageBreak() && breaks) {
      // A header repeated for an open group prints where the run stands; breaking again would move
      // it off the page it was repeated on.
      if (!GroupOpen()) {
        report.ForcePageBreak();
        SetDetailPageBreak(false);
      }
    } else if (force_new_column_ && breaks) {
      report.ForceColumnBreak();
    } else {
      MakeRoom();
    }
    // The record is counted after the breaks, so whatever bands a break prints show the aggregates
    // without it.
    if (controller_ != nullptr) controller_->NotifyRecordListeners(RpNotifyRecord);
    // Kept together only when a page can hold it: one taller than that would leave a page empty
    // every time it prints.
    if (keep_on_one_page_) {
      // MakeRoom looked at the designed height only; this check adds the stretch the controls
      // expect.
      const Extended height = PreCalculatedHeight();
      if (height > report.SpaceLeft() && height <= PrintableLength(report.Page())) report.NextColumn();
    }

    // The band prints where the breaks left the run.
    Extended x = report.CurrentX();
    const Extended y = report.CurrentY();
    Extended width = size_->StoredWidth();
    if (summaryColumn && !align_to_bottom_) {
      const TRpPage& page = report.Page();
      const Integer columns = page.Columns();
      const Extended space = page.Stored(TRpPage::ColumnSpaceIndex);
      // A summary not aligned to the bottom keeps to one column. With a width of 2100, margins of
      // 100, two columns and a space of 100 between them, each column is (2100 - 200 - 100) / 2 =
      // 900 wide, and the second starts at 100 + 900 + 100 = 1100.
      const Extended column = (page.Stored(TRpPage::WidthIndex) - page.Stored(TRpPage::LeftMarginIndex) -
                               page.Stored(TRpPage::RightMarginIndex) - space * (columns - 1)) /
                              columns;
      const Integer before = report.CurrentColumn() - 1;
      width = Round(column);
      x = Round(page.Stored(TRpPage::LeftMarginIndex) + before * column + space * before);
    }
    IRpPrintSurface& printer = *report.Printer();
    if (!transparent_band_) {
      // The background is painted before the controls have stretched the band, so only the
      // calculated height can make it cover the stretch in advance.
      const Extended height = pre_calculate_ ? PreCalculatedHeight() : size_->StoredLength();
      printed_rect_ = {printer.XPos(x), printer.YPos(y), printer.XPos(x + width), printer.YPos(y + height)};
      if (report.Exporting()) report.ExportBackground(printed_rect_, Color());
    }
    // A band with no height prints no controls and leaves the position alone.
    if (PixelHeight() != 0) {
      // PrintControls updates x and returns the top, so the export gets the place of the last
      // portion, not of the first.
      const Extended printedY = PrintControls(x, y, width);
      Advance();
      if (report.Exporting()) report.ExportBand(*this, expanded_height_, printedY, x);
    }
  }
  if (AfterPrint && !designing) AfterPrint(this, printBand);
  // This stands outside the branches above, so a child that follows prints even when the band was
  // skipped.
  if (child != nullptr && child->PrintOrder() != TCBPrintOrder::cboBeforeParent) PrintChild(*child);
}

Extended TRpCustomBand::PrintControls(Extended& x, Extended y, Extended width) {
  IRpBandReport& report = *report_;
  IRpPrintSurface& printer = *report.Printer();
  TCanvas* canvas = printer.Canvas();
  if (report.DrawingOnCanvas() && !transparent_band_ && canvas != nullptr) {
    canvas->Brush().SetStyle(bsSolid);
    canvas->Brush().SetColor(Color());
    canvas->FillRect(printed_rect_);
  }
  expanded_height_ = 0;
  largest_expansion_ = 0;
  // The size is remembered because code that runs while a new column begins may change it; each
  // further pass starts from these values again.
  const std::vector<Extended> remembered = size_->WriteStoredValues();
  for (bool firstPass = true;; firstPass = false) {
    bool allComplete = true;
    // On a new column or page a pass must finish a control, get some of its content out or
    // stretch the band, or the next column would see the same again, for ever.
    bool progress = false;
    for (TRpPrintable* control : Printables()) {
      if (!control->Enabled()) continue;
      // Each control's stretch is measured from zero and the largest is kept: controls stretching
      // by 30 and 50 make the band 50 taller, not 80.
      expanded_height_ = 0;
      // Later passes print only the controls that still have content left.
      if (firstPass || !control->PrintComplete()) {
        control->SetPrintedSome(false);
        control->PrintAt(x, y);
        progress = progress || control->PrintComplete() || control->PrintedSome();
      }
      allComplete = allComplete && control->PrintComplete();
      largest_expansion_ = std::max(largest_expansion_, expanded_height_);
    }
    expanded_height_ = largest_expansion_;
    progress = progress || largest_expansion_ > 0;
    if (report.DrawingOnCanvas() || report.Exporting()) {
      printed_rect_ = {printer.XPos(x), printer.YPos(y), printer.XPos(x + width),
                       printer.YPos(y + size_->StoredLength() + expanded_height_ + 1)};
      if (canvas != nullptr) Frame().PaintFrame(*canvas, printed_rect_, printer.YFactor(), printer.XFactor());
      for (TRpPrintable* control : Printables()) control->PrintOverBand(printed_rect_, BandWidth());
    }
    if (allComplete) return y;
    // The first pass is exempt, as it may have started with hardly any room; a fresh column gives
    // the controls their real chance.
    if (!firstPass && !progress) throw ERpError(Format(SRpBandNoProgress, {Name()}));
    // The flag is up only while the new column begins, so bands printed by that step do not force
    // further breaks of their own.
    SetDetailPageBreak(true);
    report.NextColumn();
    SetDetailPageBreak(false);
    if (size_->WriteStoredValues() != remembered) size_->ReadStoredValues(remembered);
    expanded_height_ = 0;
    largest_expansion_ = 0;
    x = report.CurrentX();
    y = report.CurrentY();
  }
}

void TRpCustomBand::SetZoom(Integer value) {
  TRpBasePanel::SetZoom(value);
  size_->SetZoom(value);
  // Comes after the zoom is set, so that the control gets its pixel size at the new zoom.
  size_->PushToControl();
}

void TRpCustomBand::SetBounds(Integer left, Integer top, Integer width, Integer height) {
  // These bounds come from the size object or the report's layout and are final. The report is
  // asked for a new layout only in the first case, because asking from within a layout would start
  // it again for each band it places.
  if (size_->ParentUpdating() || laying_out_) {
    TRpBasePanel::SetBounds(left, top, width, height);
    if (report_ != nullptr && !laying_out_) report_->RelayoutBands();
    for (TRpPrintable* control : Printables())
      if (control->AlignToBand()) control->ApplyBandAlignment();
    return;
  }
  if (ComponentState().Contains(csLoading) && height != kNewBandHeight) design_height_ = height;
  const TRect bounds = BoundsRect();
  // Only the position is taken directly. The old width stays whatever was asked for, and the
  // height goes through the size object as pixels, so that its stored length and the control
  // agree.
  TRpBasePanel::SetBounds(left, top, bounds.Width(), bounds.Height());
  size_->UseTemporaryPixels();
  struct TUnitsBack {
    TRpBandSize& size;
    // Runs when SetHeight throws as well, so the size object is not left counting in pixels.
    ~TUnitsBack() { size.RestoreUnits(); }
  } back{*size_};
  size_->SetHeight(height);
  if (report_ != nullptr) report_->PagePictureStale();
}

void TRpCustomBand::Loaded() {
  TRpBasePanel::Loaded();
  const TRect bounds = BoundsRect();
  if (bounds.Height() == kNewBandHeight && design_height_ != kNewBandHeight)
    SetBounds(bounds.Left, bounds.Top, bounds.Width(), design_height_);
}

void TRpCustomBand::Paint(TCanvas& canvas) {
  TRpBasePanel::Paint(canvas);
  if (report_ != nullptr && report_->Page().Ruler()) PaintRuler(canvas, report_->Units());
  const TRect client{0, 0, BoundsRect().Width(), BoundsRect().Height()};
  const TRpDesignSettings& settings = DesignSettings();
  canvas.Brush().SetStyle(bsClear);
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetStyle(settings.BandOutlineStyle);
  canvas.Pen().SetColor(settings.BandOutlineColor);
  canvas.Rectangle(client);
  // An inch is 254 tenths of a millimetre, so this gives pixels per tenth: at 96 pixels per inch
  // and a zoom of 200, about 0.756.
  const Extended factor = Zoom() * (static_cast<Extended>(RpScreenPixelsPerInch) / 254) / 100;
  Frame().PaintFrame(canvas, client, factor, factor);
  canvas.Font().SetName(settings.RulerFontName);
  canvas.Font().SetSize(settings.RulerFontSize);
  canvas.Font().SetColor(settings.RulerFontColor);
  canvas.TextOut(2, client.Bottom - canvas.TextHeight("W") - 4, TypeCaption());
}

// ---- TRpChildBand

void TRpChildBand::SetParentBand(TRpCustomBand* value) {
  if (value == parent_band_) return;
  // Climbs from the new parent through the parents of child bands and stops at the first band of
  // another class, which has no parent. FindChildBand chains such as the one in ListBands end only
  // because circles are refused here.
  for (const TRpCustomBand* band = value; band != nullptr;) {
    if (band == this) return RefuseCircularLink(*this);
    const auto* child = dynamic_cast<const TRpChildBand*>(band);
    band = child != nullptr ? child->parent_band_ : nullptr;
  }
  // Without a report the parent is not taken at all, so a caller must call SetReport first.
  if (Report() == nullptr) return;
  parent_band_ = value;
  if (value != nullptr) FreeNotification(value);
  Report()->RebuildBands();
}

void TRpChildBand::Notification(TComponent* component, TOperation operation) {
  TRpCustomBand::Notification(component, operation);
  if (operation == opRemove && component == parent_band_) parent_band_ = nullptr;
}

// ---- TRpControllerBand

void TRpControllerBand::SetMaster(TComponent* value) {
  if (value == master_ || !AcceptsMaster(value, Report())) return;
  // Only controller bands have masters to follow; the walk ends at the report or at null.
  for (auto* band = dynamic_cast<TRpControllerBand*>(value); band != nullptr;
       band = dynamic_cast<TRpControllerBand*>(band->master_))
    if (band == this) return RefuseCircularLink(*this);
  master_ = value;
  if (value != nullptr) FreeNotification(value);
  if (Report() != nullptr) Report()->RebuildBands();
}

void TRpControllerBand::SetReport(IRpBandReport* value) {
  // The variable goes while Report() still returns the report that holds it.
  if (value != Report()) DropVariable();
  // A band that leaves its report leaves it as master too: the report's controller tree would
  // list the band again, and the report keep it after the band is freed.
  if (value != Report() && Report() != nullptr && master_ == Report()->ReportComponent()) {
    // Cleared before the rebuild, so that the report no longer finds itself as this band's master.
    master_ = nullptr;
    Report()->RebuildBands();
  }
  TRpCustomBand::SetReport(value);
  // Follows the base call because AcceptsMaster compares the value with Report() and would refuse
  // the new report before it is set.
  if (value != nullptr && master_ == nullptr) SetMaster(value->ReportComponent());
  PublishVariable();
}

void TRpControllerBand::PublishVariable() {
  const String text = VariableText();
  if (Report() == nullptr || text.empty() || Name().empty()) return;
  if (TRpEvEnvironment* functions = Report()->Functions()) functions->AddVariable(Name(), text);
}

void TRpControllerBand::DropVariable() {
  if (Report() == nullptr || VariableText().empty() || Name().empty()) return;
  if (TRpEvEnvironment* functions = Report()->Functions()) functions->RemoveVariable(Name());
}

void TRpControllerBand::SetName(const String& newName) {
  // The variable is stored under the name, so it has to be removed while Name() still returns the
  // old one.
  DropVariable();
  try {
    TRpCustomBand::SetName(newName);
  } catch (...) {
    // A name refused leaves the variable where it was.
    PublishVariable();
    throw;
  }
  PublishVariable();
}

void TRpControllerBand::ListBands(std::vector<TRpCustomBand*>& list) {
  // A child band's chain is short and acyclic: its parents are checked as they are set.
  for (TRpCustomBand* band = this; band != nullptr; band = band->FindChildBand()) list.push_back(band);
}

void TRpControllerBand::Notification(TComponent* component, TOperation operation) {
  TRpCustomBand::Notification(component, operation);
  if (operation == opRemove && component == master_) master_ = nullptr;
}

// ---- TRpSubDetail

TRpSubDetail::TRpSubDetail(TComponent* owner)
    : TRpControllerBand(owner, TRpBandType::rbSubDetail), bands_(Create<TRpSubDetailGroupBands>(*this)) {}

TRpSubDetail::~TRpSubDetail() = default;

void TRpSubDetail::SetDataSet(TDataSet* value) {
  dataset_ = value;
  if (value != nullptr) FreeNotification(static_cast<TComponent*>(value));
}

void TRpSubDetail::SetHeaderBand(TRpCustomBand* value) {
  AssignGroupBand(*this, header_band_, value, TRpBandType::rbGroupHeader);
}

void TRpSubDetail::SetFooterBand(TRpCustomBand* value) {
  AssignGroupBand(*this, footer_band_, value, TRpBandType::rbGroupFooter);
}

void TRpSubDetail::SetPrintBefore(bool value) {
  print_before_ = value;
  if (Report() != nullptr) Report()->RebuildBands();
}

void TRpSubDetail::Notification(TComponent* component, TOperation operation) {
  TRpControllerBand::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == header_band_) header_band_ = nullptr;
  if (component == footer_band_) footer_band_ = nullptr;
  if (component == static_cast<TComponent*>(dataset_)) dataset_ = nullptr;
}

// ---- TRpSubDetailGroupBands

bool TRpSubDetailGroupBands::HasHeader() const { return owner_.HeaderBand() != nullptr; }
bool TRpSubDetailGroupBands::HasFooter() const { return owner_.FooterBand() != nullptr; }

void TRpSubDetailGroupBands::SetHasBand(bool value, bool header) {
  if (value == (header ? HasHeader() : HasFooter())) return;
  const auto assign = header ? &TRpSubDetail::SetHeaderBand : &TRpSubDetail::SetFooterBand;
  if (value) {
    // Without a report there is nothing to create the band, and the setting stays off.
    if (owner_.Report() != nullptr)
      (owner_.*
       assign)(owner_.Report()->CreateBand(header ? TRpBandType::rbGroupHeader : TRpBandType::rbGroupFooter));
    return;
  }
  // The link is dropped before the band is freed, so the sub-detail does not point to it during
  // its destruction.
  TRpCustomBand* band = header ? owner_.HeaderBand() : owner_.FooterBand();
  (owner_.*assign)(nullptr);
  band->Free();
}

// ---- TBandReportBands

namespace {

// Stands for an index without a band, so bands of type rbWild cannot be reached by index.
constexpr TRpBandType NoBand = TRpBandType::rbWild;

TRpBandType ReportBandType(Integer index) noexcept {
  switch (index) {
    case 1: return TRpBandType::rbTitle;
    case 2: return TRpBandType::rbPageHeader;
    case 3: return TRpBandType::rbColumnHeader;
    case 4: return TRpBandType::rbDetail;
    case 6: return TRpBandType::rbPageFooter;
    case 7: return TRpBandType::rbSummary;
    default: return NoBand;
  }
}

}  // namespace

TRpCustomBand* TBandReportBands::Find(Integer index) const {
  const TRpBandType type = ReportBandType(index);
  if (type == NoBand) return nullptr;
  for (TRpCustomBand* band : report_.BandList())
    if (band->BandType() == type) return band;
  return nullptr;
}

bool TBandReportBands::HasBand(Integer index) const { return Find(index) != nullptr; }

void TBandReportBands::SetHasBand(Integer index, bool value) {
  // Past this line an index is known and a change is due, so when value is false, Find returns a
  // band to free.
  if (ReportBandType(index) == NoBand || value == HasBand(index)) return;
  if (value)
    report_.CreateBand(ReportBandType(index));
  else
    Find(index)->Free();
}

// ---- TRpGroup

TRpGroup::TRpGroup(TComponent* owner)
    : TRpCustomBand(owner, TRpBandType::rbGroupHeader), evaluator_(std::make_unique<TRpEvaluator>()) {}

// Defined here because the header only declares TRpEvaluator, and unique_ptr needs the complete
// type to delete it.
TRpGroup::~TRpGroup() = default;

void TRpGroup::SetFooterBand(TRpCustomBand* value) {
  AssignGroupBand(*this, footer_band_, value, TRpBandType::rbGroupFooter);
}

void TRpGroup::SetMaster(TComponent* value) {
  // No circle check is needed: a group is not a controller band, so it can never be the master of
  // another.
  if (value == master_ || !AcceptsMaster(value, Report())) return;
  master_ = value;
  if (value != nullptr) FreeNotification(value);
  if (Report() != nullptr) Report()->RebuildBands();
}

void TRpGroup::SetReport(IRpBandReport* value) {
  TRpCustomBand::SetReport(value);
  // The report must already be set, or AcceptsMaster would refuse it.
  if (value != nullptr && master_ == nullptr) SetMaster(value->ReportComponent());
}

void TRpGroup::Notification(TComponent* component, TOperation operation) {
  TRpCustomBand::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == footer_band_) footer_band_ = nullptr;
  if (component == master_) master_ = nullptr;
}

bool TRpGroup::CheckChange() {
  changed_ = false;
  TRpEvResult value;
  evaluator_->Evaluate(value);
  // After PrepareExpression or ForgetValue there is nothing to compare with, so any value opens a
  // new group.
  if (!has_value_) {
    changed_ = true;
    has_value_ = true;
  } else if (value.Kind != last_value_.Kind) {
    changed_ = true;
  } else {
    switch (value.Kind) {
      case TRpEvResultKind::rkInteger: changed_ = value.IntegerValue != last_value_.IntegerValue; break;
      case TRpEvResultKind::rkFloat: changed_ = value.FloatValue != last_value_.FloatValue; break;
      case TRpEvResultKind::rkString: changed_ = value.Text != last_value_.Text; break;
      case TRpEvResultKind::rkBoolean: changed_ = value.Boolean != last_value_.Boolean; break;
      // Reached only when the previous value was an error too; two errors in a row are no change.
      case TRpEvResultKind::rkError: break;
    }
  }
  if (changed_) last_value_ = value;
  return changed_;
}

void TRpGroup::TakeChange() {
  TRpEvResult value;
  evaluator_->Evaluate(value);
  last_value_ = value;
  has_value_ = true;
  changed_ = true;
}

void TRpGroup::PrepareExpression() {
  if (Report() != nullptr) {
    // The datasets and variables are handed over before Compile, which resolves the expression
    // against them.
    evaluator_->SetDataSetList(Report()->DataSets());
    evaluator_->SetLocalEnvironment(Report()->Functions());
  }
  evaluator_->Compile(expression_);
  has_value_ = false;
  page_ = 1;
}

void TRpGroup::ReleaseExpression() {
  evaluator_->Release();
  // The run's dataset list goes with the run.
  evaluator_->SetDataSetList(nullptr);
}

void TRpGroup::PrintHeader() {
  IRpBandReport& report = RunReport();
  report.PrintBandAligned(*this);
  open_ = true;
  // Read after the print, which may itself have begun a new page.
  page_ = report.PageNumber();
}

void TRpGroup::PrintFooter() {
  // The group stays open while its footer prints and closes afterwards, even when it has no footer
  // band.
  if (footer_band_ != nullptr) RunReport().PrintBandAligned(*footer_band_);
  open_ = false;
}

bool TRpGroup::CheckReprint() {
  changed_ = reprint_on_new_page_ && open_ && RunReport().PageNumber() != page_;
  // Remembering the page allows one reprint for each: with the header on page 3, the first check
  // on page 4 returns true and the next one there returns false.
  if (changed_) page_ = RunReport().PageNumber();
  return changed_;
}

}  // namespace halvoy
