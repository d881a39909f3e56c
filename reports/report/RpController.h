// Controllers: each walks one level of a report's data (a dataset, or the records its owner hands
// out one by one), prints the header once, the detail per record, group headers and footers as
// group values change, runs the controllers nested under it before or after each detail, and the
// footer at the end. The report has one main controller; each sub-detail band has its own.
#pragma once

#include <vector>

#include "platform/rtl/Component.h"
#include "reports/bands/RpBand.h"

namespace halvoy {

class TCustomBandReport;
class TDataSet;
class TRpEvElement;
class TRpEvEnvironment;
struct TRpEvResult;

class TRpCustomController : public TComponent, public IRpBandController {
  HALVOY_CLASS(TRpCustomController, TComponent)
 public:
  // creator: the report or controller band that made it; self: on whose behalf it runs (its
  // children name that component as their master). Controllers have no owner.
  TRpCustomController(TComponent* creator, TCustomBandReport* report, TComponent* self);
  ~TRpCustomController() override;

  TComponent* Creator() const noexcept { return creator_; }
  TComponent* SelfComponent() const noexcept { return self_; }
  TCustomBandReport* Report() const noexcept { return report_; }
  void SetReport(TCustomBandReport* value) noexcept { report_ = value; }
  TComponent* Master() const noexcept { return master_; }
  // Only a report, a controller or a controller band, never itself; none clears it.
  void SetMaster(TComponent* value);
  bool PrintBefore() const noexcept { return print_before_; }
  virtual void SetPrintBefore(bool value) { print_before_ = value; }
  bool PrintIfEmpty() const noexcept { return print_if_empty_; }
  void SetPrintIfEmpty(bool value) noexcept { print_if_empty_ = value; }
  const std::vector<TRpCustomController*>& PrintBeforeList() const noexcept { return before_; }
  const std::vector<TRpCustomController*>& PrintAfterList() const noexcept { return after_; }
  const std::vector<TRpGroup*>& Groups() const noexcept { return groups_; }

  // The value this controller publishes; an error here.
  virtual void CurrentValue(TRpEvResult& result);
  virtual void RebuildTree();
  virtual void RunData();
  virtual void PrepareRun();
  virtual void UnprepareRun();
  void RunAfterChildren();
  void RunBeforeChildren();
  virtual void PrintWithoutData();
  // Puts its bands on the report's list, each with its chain of child bands, none twice.
  virtual void ListBands(std::vector<TRpCustomBand*>& list);
  virtual void AddDataSetToReport() {}
  // Stores CurrentValue into the report variable named after the creator.
  void PublishValue();

  void AddRecordListener(TRpPrintable& listener) override;
  void NotifyRecordListeners(Integer code) override;
  const std::vector<TRpPrintable*>& RecordListeners() const noexcept { return listeners_; }

  bool CheckGroups();
  void ReprintGroupHeaders();
  void PrintChangedHeaders();
  void PrintChangedFooters();
  void FlipGroupFlags();

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  // Prints a band (none: nothing) where its kind belongs.
  void PrintBand(TRpCustomBand* band);

 private:
  TComponent* creator_;
  TComponent* master_ = nullptr;
  TCustomBandReport* report_;
  std::vector<TRpCustomController*> after_;
  std::vector<TRpCustomController*> before_;
  std::vector<TRpGroup*> groups_;
  std::vector<TRpPrintable*> listeners_;
  TComponent* self_;
  bool print_before_ = false;
  bool print_if_empty_ = true;
  TRpEvElement* variable_ = nullptr;
};

class TRpController : public TRpCustomController {
  HALVOY_CLASS(TRpController, TRpCustomController)
 public:
  using TRpCustomController::TRpCustomController;

  TDataSet* DataSet() const noexcept { return dataset_; }
  void SetDataSet(TDataSet* value);
  TRpCustomBand* DetailBand() const noexcept { return detail_; }
  TRpCustomBand* HeaderBand() const noexcept { return header_; }
  TRpCustomBand* FooterBand() const noexcept { return footer_; }
  void SetDetailBand(TRpCustomBand* value) { Watch(detail_, value); }
  void SetHeaderBand(TRpCustomBand* value) { Watch(header_, value); }
  void SetFooterBand(TRpCustomBand* value) { Watch(footer_, value); }
  TRpOnNeedDataEvent OnNeedData;
  Integer DetailNumber() const noexcept { return detail_number_; }
  bool BindsParameters() const noexcept { return binds_parameters_; }

  void RunData() override;
  void PrepareRun() override;
  void PrintWithoutData() override;
  void ListBands(std::vector<TRpCustomBand*>& list) override;
  void AddDataSetToReport() override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void Watch(TRpCustomBand*& field, TRpCustomBand* value);
  void Progress(Integer total);

  TDataSet* dataset_ = nullptr;
  TRpCustomBand* detail_ = nullptr;
  TRpCustomBand* footer_ = nullptr;
  TRpCustomBand* header_ = nullptr;
  Integer detail_number_ = 0;
  bool binds_parameters_ = false;
};

// Appends the band (none: nothing) with the chain of its child bands, none listed twice.
void ListWithChildren(std::vector<TRpCustomBand*>& list, TRpCustomBand* band);

// The number of the detail record being printed (0-based) in the run under way.
Integer CurrentDetailNumber() noexcept;

// Closes the query, gives every parameter named like a variable of the environment the
// variable's value when its kind fits the parameter's type (others keep their value), and opens
// it again. A dataset without parameters is left alone.
void BindQueryParameters(TDataSet& query, TRpEvEnvironment& environment);

// The report dataset's record count for the progress; 1 when it is closed or cannot count.
Integer RecordCountForProgress(const TCustomBandReport& report);

}  // namespace halvoy
