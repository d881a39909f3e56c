/*
 * Drives the printing of a banded report from its data. Controllers form a tree: RebuildTree finds
 * the sub-details and groups whose master is the controller's self component, PrepareRun readies
 * them, and RunData walks the records and prints the bands. A child's RunData runs inside its
 * parent's loop, before or after the detail band, so sub-details can nest. Groups are held
 * outermost first, and the changed flags that CheckGroups works out decide which headers and
 * footers print. The tree must be built and prepared before a run; UnprepareRun releases the group
 * expressions afterwards.
 */
#include "reports/report/RpController.h"

#include <algorithm>
#include <unordered_set>

#include "platform/db/DataSet.h"
#include "platform/db/Params.h"
#include "platform/rtl/DateFormat.h"
#include "reports/expressions/RpEnvironment.h"
#include "reports/expressions/RpEvResult.h"
#include "reports/report/RpReport.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TRpCustomController, TComponent)
HALVOY_CLASS_IMPL(TRpController, TRpCustomController)

namespace {

// Zero-based and shared by the controllers: a loop on its third record sets 2.
Integer current_detail_number = 0;

}  // namespace

void ListWithChildren(std::vector<TRpCustomBand*>& list, TRpCustomBand* band) {
  for (; band != nullptr; band = band->FindChildBand()) {
    // A band already listed ends the walk, so child bands linked in a ring cannot loop forever and
    // no band is listed twice.
    if (std::find(list.begin(), list.end(), band) != list.end()) return;
    list.push_back(band);
  }
}

Integer CurrentDetailNumber() noexcept { return current_detail_number; }

// ---- TRpCustomController

TRpCustomController::TRpCustomController(TComponent* creator, TCustomBandReport* report, TComponent* self)
    : TComponent(nullptr), creator_(creator), report_(report), self_(self) {}

TRpCustomController::~TRpCustomController() = default;

void TRpCustomController::SetMaster(TComponent* value) {
  if (value == master_ || value == this) return;
  // Anything but a report, a controller or a controller band is ignored without an error, and the
  // former master stays. Null passes and clears the master.
  if (value != nullptr && dynamic_cast<TCustomBandReport*>(value) == nullptr &&
      dynamic_cast<TRpCustomController*>(value) == nullptr &&
      dynamic_cast<TRpControllerBand*>(value) == nullptr)
    return;
  master_ = value;
  if (value != nullptr) FreeNotification(value);
}

void TRpCustomController::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == master_) master_ = nullptr;
}

void TRpCustomController::CurrentValue(TRpEvResult& result) { result.SetError({}); }

// Rebuilds this node and, by recursion, those below it. The order of the scan becomes the order in
// which children run and groups nest. Without a report or self component the lists stay empty.
void TRpCustomController::RebuildTree() {
  if (ComponentState().Contains(csDestroying)) return;
  before_.clear();
  after_.clear();
  groups_.clear();
  if (report_ == nullptr || self_ == nullptr) return;
  // The components of the root, then those of the self component; bands placed on the report
  // without an owner there are reached through the report's band list.
  std::vector<TComponent*> scan;
  auto add = [&scan](TComponent* owner) {
    if (owner == nullptr) return;
    for (Integer i = 0; i < owner->ComponentCount(); ++i) scan.push_back(owner->Components(i));
  };
  add(self_->Owner());
  add(self_);
  for (TRpCustomBand* band : report_->BandList()) scan.push_back(band);
  // An owned band can be in the report's band list as well; the set keeps it from being added, and
  // so printed, twice.
  std::unordered_set<TComponent*> seen;
  for (TComponent* component : scan) {
    if (!seen.insert(component).second) continue;
    if (auto* band = dynamic_cast<TRpSubDetail*>(component); band != nullptr && band->Master() == self_) {
      if (band->ComponentState().Contains(csDestroying)) continue;
      TRpController& child = report_->ControllerOf(*band);
      // A band whose controller is this one would make the recursion endless.
      if (&child == this) continue;
      // Must come before the child's own rebuild, which stops with empty lists when it has no
      // report.
      child.SetReport(report_);
      (child.PrintBefore() ? before_ : after_).push_back(&child);
      child.RebuildTree();
    } else if (auto* group = dynamic_cast<TRpGroup*>(component);
               group != nullptr && group->Master() == self_ &&
               !group->ComponentState().Contains(csDestroying)) {
      groups_.push_back(group);
    }
  }
  // Runs after the recursion, so data sets newly added by the children stand before this one in
  // the report's list.
  AddDataSetToReport();
}

void TRpCustomController::PrepareRun() {
  // Listeners last for one run only: they have to register after this call.
  listeners_.clear();
  for (TRpCustomController* child : before_) child->PrepareRun();
  for (TRpCustomController* child : after_) child->PrepareRun();
  for (TRpGroup* group : groups_) group->PrepareExpression();
  variable_ = nullptr;
  // Looked up once per run by the creator's name. Without a named creator it stays null and
  // PublishValue does nothing.
  if (report_ != nullptr && creator_ != nullptr && !creator_->Name().empty())
    variable_ = report_->Functions()->FindConstant(creator_->Name());
}

void TRpCustomController::UnprepareRun() {
  for (TRpCustomController* child : before_) child->UnprepareRun();
  for (TRpCustomController* child : after_) child->UnprepareRun();
  for (TRpGroup* group : groups_) group->ReleaseExpression();
}

// The base has no records to walk, so it prints only when it is to print while empty.
void TRpCustomController::RunData() {
  if (print_if_empty_) PrintWithoutData();
}

void TRpCustomController::RunBeforeChildren() {
  for (TRpCustomController* child : before_) child->RunData();
}

void TRpCustomController::RunAfterChildren() {
  for (TRpCustomController* child : after_) child->RunData();
}

void TRpCustomController::PrintWithoutData() {
  RunBeforeChildren();
  RunAfterChildren();
}

void TRpCustomController::ListBands(std::vector<TRpCustomBand*>&) {}

void TRpCustomController::PublishValue() {
  if (variable_ == nullptr) return;
  TRpEvResult value;
  CurrentValue(value);
  TRpEvEnvironment::AssignConstant(variable_, value);
}

void TRpCustomController::AddRecordListener(TRpPrintable& listener) { listeners_.push_back(&listener); }

void TRpCustomController::NotifyRecordListeners(Integer code) {
  for (TRpPrintable* listener : listeners_) listener->ParentResized(this, code);
}

void TRpCustomController::PrintBand(TRpCustomBand* band) {
  // A null band is allowed, so callers pass optional headers, details and footers unchecked.
  if (band != nullptr && report_ != nullptr) report_->PrintBandAligned(*band);
}

// Finds the outermost group that changed. With groups A, B and C and a new value in B, A is asked
// and passed over, B is found, and C is marked without being asked; the headers then print as B, C
// and the footers as C, B.
bool TRpCustomController::CheckGroups() {
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    if (!groups_[i]->CheckChange()) continue;
    // A group after one that changed begins again whatever its value.
    for (std::size_t j = i + 1; j < groups_.size(); ++j) groups_[j]->TakeChange();
    return true;
  }
  return false;
}

void TRpCustomController::PrintChangedHeaders() {
  for (TRpGroup* group : groups_)
    if (group->Changed()) group->PrintHeader();
}

void TRpCustomController::PrintChangedFooters() {
  for (auto group = groups_.rbegin(); group != groups_.rend(); ++group)
    if ((*group)->Changed()) (*group)->PrintFooter();
}

void TRpCustomController::FlipGroupFlags() {
  for (TRpGroup* group : groups_) group->SetChanged(!group->Changed());
}

void TRpCustomController::ReprintGroupHeaders() {
  // A changed group means headers are already being dealt with for this record, so nothing is
  // repeated, not even in the children.
  for (TRpGroup* group : groups_)
    if (group->Changed()) return;
  for (TRpCustomController* child : before_) child->ReprintGroupHeaders();
  bool marked = false;
  // The first group that asks for a reprint takes the groups inside it along, so their headers
  // follow in nesting order.
  for (std::size_t i = 0; i < groups_.size() && !marked; ++i) {
    if (!groups_[i]->CheckReprint()) continue;
    marked = true;
    for (std::size_t j = i + 1; j < groups_.size(); ++j) groups_[j]->TakeChange();
  }
  if (marked) PrintChangedHeaders();
  for (TRpCustomController* child : after_) child->ReprintGroupHeaders();
}

// ---- TRpController

void TRpController::SetDataSet(TDataSet* value) {
  if (value == dataset_) return;
  dataset_ = value;
  if (value != nullptr) FreeNotification(value);
}

// Shared by the band fields: stores the band and asks for notice of its removal, on which
// Notification clears the field.
void TRpController::Watch(TRpCustomBand*& field, TRpCustomBand* value) {
  if (value == field) return;
  field = value;
  if (value != nullptr) FreeNotification(value);
}

void TRpController::Notification(TComponent* component, TOperation operation) {
  TRpCustomController::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == header_) header_ = nullptr;
  if (component == detail_) detail_ = nullptr;
  if (component == footer_) footer_ = nullptr;
  if (component == static_cast<TComponent*>(dataset_)) dataset_ = nullptr;
}

void TRpController::PrepareRun() {
  TRpCustomController::PrepareRun();
  // Settled once per run: one parameter whose name the report's environment knows is enough to
  // make RunData bind and reopen the query each time it starts.
  binds_parameters_ = false;
  if (dataset_ == nullptr || Report() == nullptr) return;
  TParams* params = dataset_->PSGetParams();
  if (params == nullptr) return;
  TRpEvEnvironment& functions = *Report()->Functions();
  for (Integer i = 0; i < params->Count() && !binds_parameters_; ++i)
    binds_parameters_ = functions.IndexOf(params->Items(i)->Name()) >= 0;
}

// One pass over the bands in their usual order, with no group headers or footers, as there is no
// record to group by.
void TRpController::PrintWithoutData() {
  PrintBand(header_);
  RunBeforeChildren();
  PrintBand(detail_);
  RunAfterChildren();
  PrintBand(footer_);
}

// Lists the bands in the order RunData prints them: group headers from the outermost in, group
// footers from the innermost out.
void TRpController::ListBands(std::vector<TRpCustomBand*>& list) {
  ListWithChildren(list, header_);
  for (TRpGroup* group : Groups()) ListWithChildren(list, group);
  for (TRpCustomController* child : PrintBeforeList()) child->ListBands(list);
  ListWithChildren(list, detail_);
  for (TRpCustomController* child : PrintAfterList()) child->ListBands(list);
  for (auto group = Groups().rbegin(); group != Groups().rend(); ++group)
    ListWithChildren(list, (*group)->FooterBand());
  ListWithChildren(list, footer_);
}

void TRpController::AddDataSetToReport() {
  TRpDataSetList* list = Report() != nullptr ? Report()->DataSets() : nullptr;
  if (list == nullptr || !IsDataSetActive(dataset_)) return;
  if (std::find(list->begin(), list->end(), dataset_) == list->end()) list->push_back(dataset_);
}

void TRpController::Progress(Integer total) {
  TCustomBandReport& report = *Report();
  TRpPrinter* printer = report.ReportPrinter();
  if (printer == nullptr) return;
  // Only the main data set of a TBandReport with a known record count gives a true percentage.
  if (dynamic_cast<TBandReport*>(&report) != nullptr && dataset_ != nullptr && dataset_ == report.DataSet() &&
      total != 0) {
    // Widened before multiplying, since 30,000,000 records times 100 no longer fits 32 bits.
    // Record 50 of 200 gives 25.
    printer->SetProgress(static_cast<Integer>(static_cast<Int64>(detail_number_) * 100 / total));
    return;
  }
  // Without a usable total the bar just keeps moving: 96 goes to 98, while 100 would become 102
  // and so starts again at 5.
  Integer progress = printer->Progress() + 2;
  if (progress > 100) progress = 5;
  printer->SetProgress(progress);
}

void TRpController::RunData() {
  // Values kept from an earlier run, such as the one for the previous master record, must not
  // count in the first group check.
  for (TRpGroup* group : Groups()) group->ForgetValue();
  TCustomBandReport* report = Report();
  const bool hasDataSet = IsDataSetActive(dataset_);
  if ((!hasDataSet && !OnNeedData) || report == nullptr) {
    if (PrintIfEmpty()) PrintWithoutData();
    return;
  }
  const bool designing = report->Designing();
  bool moreData = true;
  Integer total = 0;
  if (hasDataSet) {
    // Has to precede First, as binding closes and reopens the query.
    if (binds_parameters_) BindQueryParameters(*dataset_, *report->Functions());
    dataset_->First();
    moreData = !dataset_->Eof();
    if (dynamic_cast<TBandReport*>(report) != nullptr) total = RecordCountForProgress(*report);
    // An empty data set prints its bands here; the return on moreData below then keeps the header
    // from printing again.
    if (!moreData && PrintIfEmpty()) PrintWithoutData();
  } else if (!designing) {
    // The handler says whether there is a first record. While designing it is not called, so
    // moreData stays true and the loop makes a single pass.
    OnNeedData(SelfComponent(), moreData);
  }
  detail_number_ = 0;
  if (detail_ != nullptr) detail_->SetRunningController(this);
  if (!moreData) return;
  RpProcessMessages();
  if (report->CancelRequested()) return;
  const bool main = &report->MainController() == this;
  PrintBand(header_);
  if (main) report->SetSkipForcedPage(true);
  if (main && report->PageNumber() <= 1) {
    if (TRpCustomBand* columnHeader = report->FindBand(TRpBandType::rbColumnHeader);
        columnHeader != nullptr && columnHeader->Enabled()) {
      PrintBand(columnHeader);
      report->SetSkipForcedPage(true);
    }
  }
  // Sets the flags by which the first pass of the loop prints its group headers.
  CheckGroups();
  while (moreData) {
    RpProcessMessages();
    TRpPrinter* printer = report->ReportPrinter();
    // A cancelled run leaves at once, without group footers, footer band or the final 100 percent.
    if ((printer != nullptr && printer->Cancelled()) || report->CancelRequested()) return;
    current_detail_number = detail_number_;
    ++detail_number_;
    PrintChangedHeaders();
    RunBeforeChildren();
    PrintBand(detail_);
    RunAfterChildren();
    if (hasDataSet) {
      dataset_->Next();
      moreData = !dataset_->Eof();
    } else {
      // Cleared before the call, so a handler that leaves the value alone ends the loop.
      moreData = false;
      if (OnNeedData && !designing) OnNeedData(SelfComponent(), moreData);
    }
    if (CheckGroups()) {
      // Footers print while the dataset still shows the last record of the closing group.
      if (hasDataSet) dataset_->Prior();
      PrintChangedFooters();
      if (hasDataSet) dataset_->Next();
    }
    Progress(total);
    // Zero means no limit. With a limit of 3 the loop goes on at 3 pages and ends once the count
    // is 4; the closing footers still print.
    if (report->PagesInPreview() > 0 && printer != nullptr)
      moreData = moreData && report->PagesInPreview() >= printer->PageCount();
  }
  if (TRpPrinter* printer = report->ReportPrinter()) printer->SetProgress(100);
  // Groups flagged by the last check have had their footers printed. Flipping the flags leaves the
  // ones still open, and those are closed next.
  FlipGroupFlags();
  PrintChangedFooters();
  if (footer_ != nullptr) {
    if (!report->PageBegun()) report->StartNextPage();
    // A footer of length 120 with 100 left moves to the next column first, which is why a page
    // must have been begun above.
    if (footer_->Size().StoredLength() > report->SpaceLeft()) report->NextColumn();
    PrintBand(footer_);
  }
}

// ---- parameters and progress

void BindQueryParameters(TDataSet& query, TRpEvEnvironment& environment) {
  TParams* params = query.PSGetParams();
  if (params == nullptr) return;
  // Closed while the values change, so that the Open at the end runs the query with the new ones.
  query.Close();
  for (Integer i = 0; i < params->Count(); ++i) {
    TParam& param = *params->Items(i);
    // A parameter the environment does not know keeps the value it has.
    if (environment.IndexOf(param.Name()) < 0) continue;
    TRpEvResult value;
    environment.EvaluateVariable(param.Name().c_str(), value);
    const bool text = value.Kind == TRpEvResultKind::rkString;
    TDateTime moment = 0;
    // A value is taken only when its kind suits the parameter's type; a float result for an
    // ftInteger parameter, for one, leaves the old value in place.
    switch (param.DataType()) {
      case ftString:
      case ftFixedChar:
      case ftWideString:
      case ftFixedWideChar:
        // Held in the parameter's own kind of text: the parameter keeps its type.
        if (text) {
          const bool wide = param.DataType() == ftWideString || param.DataType() == ftFixedWideChar;
          param.SetValue(wide ? VarAsType(Variant(value.Text), varOleStr) : Variant(value.Text));
        }
        break;
      case ftSmallint:
      case ftInteger:
      case ftWord:
        if (value.Kind == TRpEvResultKind::rkInteger) param.SetAsInteger(value.IntegerValue);
        break;
      case ftBoolean:
        if (value.Kind == TRpEvResultKind::rkBoolean) param.SetAsBoolean(value.Boolean);
        break;
      case ftFloat:
      case ftCurrency:
      case ftBCD:
        if (value.Kind == TRpEvResultKind::rkFloat) param.SetAsFloat(value.FloatValue);
        break;
      case ftDate:
        // Dates and times come as text; text that cannot be parsed leaves the parameter unchanged.
        if (text && TryStrToDate(value.Text, moment)) param.SetAsDate(moment);
        break;
      case ftTime:
        if (text && TryStrToTime(value.Text, moment)) param.SetAsTime(moment);
        break;
      case ftDateTime:
        if (text && TryStrToDateTime(value.Text, moment)) param.SetAsDateTime(moment);
        break;
      default: break;
    }
  }
  query.Open();
}

Integer RecordCountForProgress(const TCustomBandReport& report) {
  TDataSet* dataset = report.DataSet();
  if (!IsDataSetActive(dataset)) return 1;
  try {
    return dataset->RecordCount();
  } catch (const std::exception&) {
    // A data set that cannot count its records must not stop the report merely for the sake of the
    // progress display.
    return 1;
  }
}

}  // namespace halvoy
