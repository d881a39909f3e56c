// The bands of a report: how a band prints itself at the run's position (stretching controls,
// continuing on the next column or page, children before and after), and the group band that
// watches an expression for changes.
#pragma once

#include <memory>
#include <vector>

#include "platform/rtl/Method.h"
#include "platform/ui/Graphics.h"
#include "reports/bands/RpBasePanel.h"
#include "reports/bands/RpPrintable.h"
#include "reports/expressions/RpEvResult.h"
#include "reports/printer/RpPrinter.h"

namespace halvoy {

class TDataSet;
class TRpCustomBand;
class TRpEvaluator;
class TRpEvEnvironment;
using TRpDataSetList = std::vector<TDataSet*>;

// The caption a band of the type shows at design time, and the stem of its new names.
String BandTypeCaption(TRpBandType type);
String BandTypeNameStem(TRpBandType type);

// Set while a band continues on a new column or page because it did not fit; forced page
// breaks of the bands printed meanwhile are ignored. Every band print clears it when it ends.
bool DetailPageBreak() noexcept;
void SetDetailPageBreak(bool value) noexcept;

// The controller whose detail band a band is, while it runs.
class IRpBandController {
 public:
  // Aggregates take the current record (code 0).
  virtual void NotifyRecordListeners(Integer code) = 0;
  // The control takes a step with each record the controller walks.
  virtual void AddRecordListener(TRpPrintable& listener) = 0;

 protected:
  ~IRpBandController() = default;
};

// What the bands need of the report and its run. Positions and measures in tenths of a
// millimetre; the run works in native units.
class IRpBandReport : public IRpReport {
 public:
  virtual Extended CurrentX() const = 0;
  virtual Extended CurrentY() const = 0;
  virtual void SetCurrentX(Extended value) = 0;
  virtual void SetCurrentY(Extended value) = 0;
  virtual const TRpPage& Page() const = 0;
  // 1-based.
  virtual Integer CurrentColumn() const = 0;
  virtual Integer PageNumber() const = 0;
  // A page has begun in this run.
  virtual bool PageBegun() const = 0;
  virtual bool Designing() const = 0;
  // Room from the current position down to the page's footers.
  virtual Extended SpaceLeft() const = 0;
  // The next column, or page after the last one; begins the first page when none has begun.
  virtual void NextColumn() = 0;
  virtual void ForcePageBreak() = 0;
  virtual void ForceColumnBreak() = 0;
  virtual void StartNextPage() = 0;
  // Prints a band where its kind belongs on the page.
  virtual void PrintBandAligned(TRpCustomBand& band) = 0;
  // Hands the export filter a filled rectangle without a pen (device units).
  virtual void ExportBackground(const TRect& rect, TColor color) = 0;
  // Hands the export filter a printed band with its expansion and where it printed.
  virtual void ExportBand(const TRpCustomBand& band, Extended expandedHeight, Extended y, Extended x) = 0;
  // The report's bands; joining and leaving rebuild the list and lay the bands out again.
  virtual const std::vector<TRpCustomBand*>& BandList() const = 0;
  virtual void InsertBand(TRpCustomBand& band) = 0;
  virtual void RemoveBand(TRpCustomBand& band) = 0;
  virtual void RebuildBands() = 0;
  // The report as a component: a master of groups and controller bands.
  virtual TComponent* ReportComponent() = 0;
  // A new band of the type on the report (owned by the report's owner); frees one.
  virtual TRpCustomBand* CreateBand(TRpBandType type) = 0;
  // What group expressions are compiled against.
  virtual TRpDataSetList* DataSets() = 0;
  virtual TRpEvEnvironment* Functions() = 0;

 protected:
  ~IRpBandReport() = default;
};

using TRpBandAfterPrintEvent = TMethod<void(TRpCustomBand* Sender, bool BandPrinted)>;
using TRpBandBeforePrintEvent = TMethod<void(TRpCustomBand* Sender, bool& PrintBand)>;

enum class TCBPrintOrder : Byte { cboAfterParent, cboBeforeParent, cboBeforeAndAfter };

class TRpChildBand;

// A new band's height in pixels.
inline constexpr Integer kNewBandHeight = 40;

class TRpCustomBand : public TRpBasePanel, public IRpBand {
  HALVOY_CLASS(TRpCustomBand, TRpBasePanel)
 public:
  explicit TRpCustomBand(TComponent* owner);
  ~TRpCustomBand() override;

  TRpBandType BandType() const noexcept { return band_type_; }
  // Rebuilds the report's band list.
  void SetBandType(TRpBandType value);
  bool AlignToBottom() const noexcept { return align_to_bottom_; }
  void SetAlignToBottom(bool value) noexcept { align_to_bottom_ = value; }
  bool TransparentBand() const noexcept { return transparent_band_; }
  void SetTransparentBand(bool value) noexcept { transparent_band_ = value; }
  bool ForceNewColumn() const noexcept { return force_new_column_; }
  void SetForceNewColumn(bool value) noexcept { force_new_column_ = value; }
  bool ForceNewPage() const noexcept { return force_new_page_; }
  void SetForceNewPage(bool value) noexcept { force_new_page_ = value; }
  bool PreCaluculateBandHeight() const noexcept { return pre_calculate_; }
  void SetPreCaluculateBandHeight(bool value) noexcept { pre_calculate_ = value; }
  bool KeepOnOnePage() const noexcept { return keep_on_one_page_; }
  void SetKeepOnOnePage(bool value) noexcept { keep_on_one_page_ = value; }
  TRpCustomBand* LinkBand() const noexcept { return link_band_; }
  // Refused when the chain of links from the value leads back to this band.
  void SetLinkBand(TRpCustomBand* value);
  TRpBandSize& Size() noexcept { return *size_; }
  const TRpBandSize& Size() const noexcept { return *size_; }
  const TFont& Font() const noexcept { return font_; }
  // The controls that take their parent's font follow it.
  void SetFont(const TFont& value);
  // Kept for stored reports only: a band's font is its own whatever it says.
  bool ParentFont() const noexcept { return parent_font_; }
  void SetParentFont(bool value) noexcept { parent_font_ = value; }
  TRpBandBeforePrintEvent BeforePrint;
  TRpBandAfterPrintEvent AfterPrint;

  IRpBandReport* Report() const noexcept { return report_; }
  // Joining a report puts the band on its list and gives the size the report and its zoom.
  virtual void SetReport(IRpBandReport* value);
  // A band placed on this band goes on this band's report instead (none when it has none).
  void InsertPanel(TRpBasePanel* panel) override;
  IRpBandController* RunningController() const noexcept { return controller_; }
  void SetRunningController(IRpBandController* value) noexcept { controller_ = value; }

  // True when the report lists a child band whose parent is this band. Setting it creates a
  // child band owned by this band's owner (the report for a band without one), or frees the
  // child (its own child moves up).
  bool HasChild() const;
  void SetHasChild(bool value);
  TRpChildBand* FindChildBand() const;

  // Prints the band at the report's current position and moves the position below it.
  void PrintOnPage();
  // Begins a new column or page when the band with its links does not fit.
  void MakeRoom();
  Extended HeightWithLinks() const;
  Extended PreCalculatedHeight() const;
  // The controls stretch the band through these while they print.
  bool CanExpand(Extended amount) const override;
  bool Expand(Extended& expanded, bool& hasExpanded, Extended amount) override;
  // Moves the report's position below the band.
  void Advance();

  // Device units of the last print.
  const TRect& PrintedRect() const noexcept { return printed_rect_; }
  // How much the controls stretched the band on this page.
  Extended ExpandedHeight() const noexcept { return expanded_height_; }

  virtual String TypeCaption() const { return BandTypeCaption(band_type_); }
  virtual String NameStem() const { return BandTypeNameStem(band_type_); }
  // The size object takes the zoom too.
  void SetZoom(Integer value) override;
  // Set by the report while it positions the band: the bounds are taken as they come.
  bool LayingOut() const noexcept { return laying_out_; }
  void SetLayingOut(bool value) noexcept { laying_out_ = value; }
  // From the size object (or the report's layout) the bounds are taken, the report lays its bands
  // out again and the printables aligned to the band follow; from the user the height goes into
  // the size object at the new position.
  void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
  // A height other than 40 pixels given while loading is applied again when the loaded height is
  // still 40: what set the bounds later (the size object's defaults) does not undo it.
  void Loaded() override;
  // The design look: colour, ruler, outline, frame and the type's caption.
  void Paint(TCanvas& canvas) override;

  Integer BandWidth() const override { return BoundsRect().Width(); }
  TRpBandSize* BandSize() const override { return size_.get(); }
  IRpReport* BandReport() const override { return report_; }
  const TFont* BandFont() const override { return &font_; }

 protected:
  explicit TRpCustomBand(TComponent* owner, TRpBandType type);
  IRpReport* PanelReport() const override { return report_; }
  void Notification(TComponent* component, TOperation operation) override;
  // A group header whose group is open keeps a forced page from applying.
  virtual bool GroupOpen() const { return false; }
  // Sets the type without telling the report.
  void SetTypeQuietly(TRpBandType value) noexcept { band_type_ = value; }
  // The report, for what only a report run can do; ERpError without one.
  IRpBandReport& RunReport() const;

 private:
  void PrintChild(TRpChildBand& child);
  // The passes over the controls, continuing on new columns; the top they last printed at, and x
  // moved to the left of the column it was in.
  Extended PrintControls(Extended& x, Extended y, Extended width);
  Integer PixelHeight() const noexcept { return BoundsRect().Height(); }

  TOwned<TRpBandSize> size_;
  TRpBandType band_type_ = TRpBandType::rbDetail;
  bool pre_calculate_ = false;
  bool keep_on_one_page_ = false;
  TRect printed_rect_;
  Extended expanded_height_ = 0;
  Extended largest_expansion_ = 0;
  bool align_to_bottom_ = false;
  bool force_new_column_ = false;
  bool force_new_page_ = false;
  TRpCustomBand* link_band_ = nullptr;
  IRpBandReport* report_ = nullptr;
  bool transparent_band_ = false;
  IRpBandController* controller_ = nullptr;
  bool laying_out_ = false;
  Integer design_height_ = kNewBandHeight;
  TFont font_;
  bool parent_font_ = true;
};

class TRpBand : public TRpCustomBand {
  HALVOY_CLASS(TRpBand, TRpCustomBand)
 public:
  explicit TRpBand(TComponent* owner) : TRpCustomBand(owner) {}
};

class TRpChildBand : public TRpCustomBand {
  HALVOY_CLASS(TRpChildBand, TRpCustomBand)
 public:
  explicit TRpChildBand(TComponent* owner) : TRpCustomBand(owner, TRpBandType::rbChild) {}

  TRpCustomBand* ParentBand() const noexcept { return parent_band_; }
  // Refused when the chain of parents from the value leads back to this band.
  void SetParentBand(TRpCustomBand* value);
  TCBPrintOrder PrintOrder() const noexcept { return print_order_; }
  void SetPrintOrder(TCBPrintOrder value) noexcept { print_order_ = value; }

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TRpCustomBand;
  TRpCustomBand* parent_band_ = nullptr;
  TCBPrintOrder print_order_ = TCBPrintOrder::cboAfterParent;
};

// A band whose controller runs over a dataset under its master (a controller band or the
// report). The controller itself comes with the data loop.
class TRpControllerBand : public TRpCustomBand {
  HALVOY_CLASS(TRpControllerBand, TRpCustomBand)
 public:
  TComponent* Master() const noexcept { return master_; }
  // Only a controller band or the report; refused when the chain of masters leads back here.
  virtual void SetMaster(TComponent* value);
  // Puts the band and the chain of its children on the list.
  virtual void ListBands(std::vector<TRpCustomBand*>& list);
  // A band on a report without a master takes the report.
  void SetReport(IRpBandReport* value) override;
  // The controller that walks the band's data; aggregating controls on it register there.
  IRpBandController* BandController() const noexcept { return band_controller_; }
  void SetBandController(IRpBandController* value) noexcept { band_controller_ = value; }
  void AddRecordListener(TRpPrintable& listener) {
    if (band_controller_ != nullptr) band_controller_->AddRecordListener(listener);
  }
  // The expression of the variable the band publishes in its report's variables, under the
  // band's name; none (empty) here.
  virtual String VariableText() const { return String(); }
  // Adds the published variable to the report's variables, and takes it away again.
  virtual void PublishVariable();
  virtual void DropVariable();
  // The variable follows the name.
  void SetName(const String& newName) override;

 protected:
  TRpControllerBand(TComponent* owner, TRpBandType type) : TRpCustomBand(owner, type) {}
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TComponent* master_ = nullptr;
  IRpBandController* band_controller_ = nullptr;
};

class TRpSubDetail;

// Whether a sub-detail has its own header and footer bands.
class TRpSubDetailGroupBands : public TPersistent {
  HALVOY_CLASS(TRpSubDetailGroupBands, TPersistent)
 public:
  explicit TRpSubDetailGroupBands(TRpSubDetail& owner) : owner_(owner) {}
  bool HasHeader() const;
  bool HasFooter() const;
  // True creates a band of the group header (footer) type through the report; false frees it.
  void SetHasHeader(bool value) { SetHasBand(value, true); }
  void SetHasFooter(bool value) { SetHasBand(value, false); }

 private:
  void SetHasBand(bool value, bool header);
  TRpSubDetail& owner_;
};

using TRpOnNeedDataEvent = TMethod<void(TObject* Sender, bool& MoreData)>;

// A detail band of its own dataset under a master. Until the controller exists the band keeps
// what it hands to it.
class TRpSubDetail : public TRpControllerBand {
  HALVOY_CLASS(TRpSubDetail, TRpControllerBand)
 public:
  explicit TRpSubDetail(TComponent* owner);
  ~TRpSubDetail() override;

  TRpSubDetailGroupBands& Bands() noexcept { return *bands_; }
  TDataSet* DataSet() const noexcept { return dataset_; }
  void SetDataSet(TDataSet* value);
  TRpCustomBand* HeaderBand() const noexcept { return header_band_; }
  TRpCustomBand* FooterBand() const noexcept { return footer_band_; }
  // The band becomes a group header (footer).
  void SetHeaderBand(TRpCustomBand* value);
  void SetFooterBand(TRpCustomBand* value);
  bool PrintBefore() const noexcept { return print_before_; }
  // Rebuilds the report's band list.
  void SetPrintBefore(bool value);
  bool PrintIfEmpty() const noexcept { return print_if_empty_; }
  void SetPrintIfEmpty(bool value) noexcept { print_if_empty_ = value; }
  TRpOnNeedDataEvent OnNeedData;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TOwned<TRpSubDetailGroupBands> bands_;
  TDataSet* dataset_ = nullptr;
  TRpCustomBand* header_band_ = nullptr;
  TRpCustomBand* footer_band_ = nullptr;
  bool print_before_ = false;
  bool print_if_empty_ = false;
};

// The report's switchboard of its plain bands: whether it has one of a kind.
class TBandReportBands : public TPersistent {
  HALVOY_CLASS(TBandReportBands, TPersistent)
 public:
  // Indexes 1-7; 5 names no band.
  explicit TBandReportBands(IRpBandReport& report) : report_(report) {}
  bool HasBand(Integer index) const;
  // True creates a band of the kind, false frees the first one found.
  void SetHasBand(Integer index, bool value);
  bool HasTitle() const { return HasBand(1); }
  bool HasPageHeader() const { return HasBand(2); }
  bool HasColumnHeader() const { return HasBand(3); }
  bool HasDetail() const { return HasBand(4); }
  bool HasPageFooter() const { return HasBand(6); }
  bool HasSummary() const { return HasBand(7); }
  void SetHasTitle(bool v) { SetHasBand(1, v); }
  void SetHasPageHeader(bool v) { SetHasBand(2, v); }
  void SetHasColumnHeader(bool v) { SetHasBand(3, v); }
  void SetHasDetail(bool v) { SetHasBand(4, v); }
  void SetHasPageFooter(bool v) { SetHasBand(6, v); }
  void SetHasSummary(bool v) { SetHasBand(7, v); }

 private:
  TRpCustomBand* Find(Integer index) const;
  IRpBandReport& report_;
};

// A group header: its footer prints when the value of its expression changes.
class TRpGroup : public TRpCustomBand {
  HALVOY_CLASS(TRpGroup, TRpCustomBand)
 public:
  explicit TRpGroup(TComponent* owner);
  ~TRpGroup() override;

  const String& Expression() const noexcept { return expression_; }
  void SetExpression(const String& value) { expression_ = value; }
  TRpCustomBand* FooterBand() const noexcept { return footer_band_; }
  // The footer becomes a group footer.
  void SetFooterBand(TRpCustomBand* value);
  TComponent* Master() const noexcept { return master_; }
  // Only a controller band or the report.
  void SetMaster(TComponent* value);
  // A group on a report without a master takes the report.
  void SetReport(IRpBandReport* value) override;
  bool ReprintOnNewPage() const noexcept { return reprint_on_new_page_; }
  void SetReprintOnNewPage(bool value) noexcept { reprint_on_new_page_ = value; }
  bool Changed() const noexcept { return changed_; }
  // The header printed and the footer not yet.
  bool Open() const noexcept { return open_; }

  // Evaluates the expression; a change of kind or value is a change, an error never is. The
  // first value is a change.
  bool CheckChange();
  // Evaluates the expression and takes the value as a change whatever it is: a group listed
  // after one that changed begins again too.
  void TakeChange();
  // The controller flips the flags before the last footers print.
  void SetChanged(bool value) noexcept { changed_ = value; }
  // The next value is a change, as the first of a run is.
  void ForgetValue() noexcept { has_value_ = false; }
  void PrintHeader();
  void PrintFooter();
  // A change when the open group reprints on a page other than the one its header began.
  bool CheckReprint();
  void PrepareExpression();
  void ReleaseExpression();

 protected:
  bool GroupOpen() const override { return open_; }
  void Notification(TComponent* component, TOperation operation) override;

 private:
  std::unique_ptr<TRpEvaluator> evaluator_;
  String expression_;
  TRpCustomBand* footer_band_ = nullptr;
  TComponent* master_ = nullptr;
  bool changed_ = false;
  bool reprint_on_new_page_ = false;
  TRpEvResult last_value_;
  bool has_value_ = false;
  bool open_ = false;
  Integer page_ = 1;
};

}  // namespace halvoy
