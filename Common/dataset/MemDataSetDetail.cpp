// Local master/detail: the detail shows only its rows whose linked fields equal the master's
// current values, refreshed at once or after a delay on the dispatcher's timer.
#include "Common/dataset/MemDataSetDetail.h"

#include "Common/base/CLRClasses.h"
#include "Common/dataset/MemDataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

// Keeps a detail dataset down to the records that belong to the master's current one. The link
// object hears the master's events and passes them to the detail's MasterChanged, which refreshes
// at once or arms the timer. SetLocalDetailFilter copies the master's linked values into
// local_md_links_, and LocalDetailFilter, installed in the store as FilterMDFunc, compares records
// with those copies rather than with the master itself. The copies must therefore be brought up to
// date before the store is told to filter again.
HALVOY_CLASS_IMPL(TDADetailDataLink, TDetailDataLink)
HALVOY_CLASS_IMPL(TDalTimer, TComponent)

namespace {

bool EditingOrInserting(const TDataSet* ds) { return ds->State() == dsEdit || ds->State() == dsInsert; }

// The comparison ignores case. An empty name ends the walk, so in "A;;B" the name B is never
// reached.
bool NameInList(const TMemDataSet& ds, const String& fields, const String& name) {
  Integer pos = 1;
  for (String next = ds.NextFieldName(fields, pos); !next.empty(); next = ds.NextFieldName(fields, pos))
    if (SameText(next, name)) return true;
  return false;
}

}  // namespace

// ---- the link

TDataSet* TDADetailDataLink::GetDetailDataSet() const { return detail_; }

// A null field tells the detail that the whole master record may differ, not just one value. A
// detail being destroyed is left alone.
void TDADetailDataLink::ActiveChanged() {
  if (detail_ != nullptr && detail_->Active() && !detail_->ComponentState().Contains(csDestroying) &&
      Active())
    detail_->MasterChanged(nullptr);
}

void TDADetailDataLink::RecordChanged(TField* field) {
  // A change of a single master field matters only when that field is named in MasterFields; a
  // null field stands for the whole record and passes straight on.
  if (field != nullptr && !NameInList(*detail_, detail_->MasterFields(), field->FieldName())) return;
  if (!detail_->Active()) return;
  // A whole-record change reaches the detail even while it is being edited. A single-field change
  // is held back while the detail is in edit or insert, and also while the master is inserting,
  // unless RefreshDetailOnMasterInsert is set.
  if (field == nullptr ||
      (!EditingOrInserting(detail_) && (DataSet()->State() != dsInsert || RefreshDetailOnMasterInsert)))
    detail_->MasterChanged(field);
}

// The detail's pending edit is settled along with the master's, with one exception: when the
// master is inserting and the detail is itself in edit or insert, the detail keeps its edit open.
void TDADetailDataLink::CheckBrowseMode() {
  if (detail_->Active() && (DataSet()->State() != dsInsert || !EditingOrInserting(detail_)))
    detail_->CheckBrowseMode();
}

// ---- the timer

void TDalTimer::BeforeDestruction() {
  // With enabled_ cleared first, UpdateTimer only kills the running timer and returns before it
  // could set a new one. The handler is released after that, while this object still exists to be
  // named by it.
  enabled_ = false;
  UpdateTimer();
  if (TDispatcher* dispatcher = CurrentDispatcher()) dispatcher->ReleaseHandler(Handler());
  TComponent::BeforeDestruction();
}

void TDalTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  UpdateTimer();
}

void TDalTimer::SetInterval(Cardinal value) {
  if (value == interval_) return;
  interval_ = value;
  UpdateTimer();
}

// There is no test for an unchanged handler, so assigning one to a running timer starts its
// interval afresh.
void TDalTimer::SetOnTimer(TNotifyEvent value) {
  on_timer_ = value;
  UpdateTimer();
}

void TDalTimer::Timer() {
  if (on_timer_) on_timer_(this);
}

// Every change is a kill followed, if still wanted, by a new set, so at most one timer with id 1
// runs for this handler. A zero interval, a disabled timer or a missing handler just leaves it
// stopped; the exception comes only when a timer should run and there is no dispatcher or it
// refuses.
void TDalTimer::UpdateTimer() {
  TDispatcher* dispatcher = CurrentDispatcher();
  if (dispatcher != nullptr) dispatcher->KillTimer(Handler(), 1);
  if (interval_ == 0 || !enabled_ || !on_timer_) return;
  if (dispatcher == nullptr || dispatcher->SetTimer(Handler(), 1, interval_) == 0)
    throw Exception("Not enough timers available");
}

void TDalTimer::WndProc(TMessage& message) {
  if (message.Msg != WM_TIMER) return;
  // An exception from the handler is reported here instead of unwinding into the dispatcher's
  // loop, and the message is still marked as handled afterwards.
  try {
    Timer();
  } catch (...) {
    HandleException(this);
  }
  message.Result = 1;
}

// ---- the dataset's side

TDADetailDataLink* TMemDataSet::NewDetailLink(TMemDataSet* detail) {
  return Create<TDADetailDataLink>(detail);
}

TDataSource* TMemDataSet::GetDataSource() const { return detail_link_->DataSource(); }

TDataSource* TMemDataSet::MasterSource() const { return detail_link_->DataSource(); }

// Tests only that the three parts are present. Whether the names resolve to fields is found out
// pair by pair when the links are built.
bool TMemDataSet::LinkDefined() const {
  return MasterSource() != nullptr && !master_fields_.empty() && !detail_fields_.empty();
}

bool TMemDataSet::IsDetailRefreshNeeded() const { return LinkDefined(); }

bool TMemDataSet::MasterActive() const {
  TDataSource* source = MasterSource();
  return source != nullptr && source->DataSet() != nullptr && source->DataSet()->Active();
}

void TMemDataSet::SetMasterSource(TDataSource* value) {
  if (value == MasterSource()) return;
  // Taken before the change, so that breaking a link is noticed too: clearing MasterFields from
  // "ID" to "" makes LinkDefined false, yet the detail must still be refreshed to show the records
  // the filter had hidden.
  const bool wasDefined = LinkDefined();
  detail_link_->SetDataSource(value);
  UpdateLocalDetailFilter(wasDefined);
}

void TMemDataSet::SetMasterFields(const String& value) {
  if (value == master_fields_) return;
  const bool wasDefined = LinkDefined();
  master_fields_ = value;
  UpdateLocalDetailFilter(wasDefined);
}

void TMemDataSet::SetDetailFields(const String& value) {
  if (value == detail_fields_) return;
  const bool wasDefined = LinkDefined();
  detail_fields_ = value;
  UpdateLocalDetailFilter(wasDefined);
}

void TMemDataSet::UpdateLocalDetailFilter(bool wasDefined) {
  // The filter goes with a link this dataset follows locally; a descendant that follows it
  // otherwise (its statement's parameters) still hears of every change of the link.
  if (Data() != nullptr) {
    if (IsDetailRefreshNeeded())
      Data()->FilterMDFunc = MakeMethod<&TMemDataSet::LocalDetailFilter>(this);
    else
      Data()->FilterMDFunc = nullptr;
  }
  // While a link is being set up property by property, nothing is refreshed until the last of
  // source, master fields and detail fields makes it complete.
  if (wasDefined || LinkDefined()) RefreshLocalDetail();
}

void TMemDataSet::SetDetailDelay(Cardinal value) {
  if (value == detail_delay_) return;
  detail_delay_ = value;
  if (detail_timer_ == nullptr) {
    detail_timer_ = Create<TDalTimer>(this);
    // A new timer starts out enabled with an interval of 1000, so it is disabled before it gets
    // its handler; otherwise assigning the handler would start it. MasterChanged is what enables
    // it.
    detail_timer_->SetEnabled(false);
    detail_timer_->SetOnTimer(MakeMethod<&TMemDataSet::RefreshDetail>(this));
  }
  detail_timer_->SetInterval(value);
}

void TMemDataSet::StopDetailTimer() {
  if (detail_timer_ != nullptr) detail_timer_->SetEnabled(false);
}

// With no links left, LocalDetailFilter has nothing to compare and rejects records only for an
// empty master.
void TMemDataSet::ClearLocalDetailLinks() { local_md_links_.clear(); }

// Returns the trimmed name that starts at the 1-based pos and moves pos past its separator. For
// "ID; Code" the calls give "ID" with pos 4, then "Code" with pos 9, then an empty string, which
// callers take as the end.
String TMemDataSet::NextFieldName(const String& fields, Integer& pos) const {
  const Integer count = static_cast<Integer>(fields.size());
  Integer i = pos;
  while (i <= count && fields[static_cast<std::size_t>(i - 1)] != ';') ++i;
  // A pos beyond the text is clamped to its length, since substr throws for a start past the end.
  String result = Trim(fields.substr(static_cast<std::size_t>(pos - 1 < count ? pos - 1 : count),
                                     static_cast<std::size_t>(i - pos < 0 ? 0 : i - pos)));
  if (i <= count) ++i;  // past the separator
  pos = i;
  return result;
}

void TMemDataSet::MasterChanged(TField* field) {
  if (Active()) ReleaseAllBufferRefs();
  TDataSource* source = MasterSource();
  // RefreshDetailFilter stands last because it does the work: it is reached only with an open
  // master that is not in key entry, and its false answer means that no refresh is due.
  if (source == nullptr || source->DataSet() == nullptr || !source->DataSet()->Active() ||
      source->DataSet()->State() == dsSetKey || !RefreshDetailFilter(field))
    return;
  if (detail_timer_ != nullptr && detail_timer_->Interval() != 0) {
    // Restarted: the refresh follows the last of a burst of master changes.
    detail_timer_->SetEnabled(false);
    // SetEnabled ignores an unchanged value, so only the step through false rearms a timer already
    // running. With a delay of 200 ms, changes at 0, 150 and 300 ms give one refresh at about 500
    // ms.
    detail_timer_->SetEnabled(true);
  } else {
    RefreshDetail();
  }
}

void TMemDataSet::RefreshDetail(TObject*) {
  // The dispatcher's timer would tick again after each interval; stopping it here makes the
  // delayed refresh happen once.
  StopDetailTimer();
  if (!Active() || !IsDetailRefreshNeeded()) return;
  Data()->FilterUpdated();
  Resync({});
  First();
}

// Follows a change of the link itself, so the answer of RefreshDetailFilter is ignored: the
// records must be filtered again even when the link is gone. Unlike RefreshDetail it does not move
// to the first record.
void TMemDataSet::RefreshLocalDetail() {
  if (!Active()) return;
  RefreshDetailFilter(nullptr);
  Data()->FilterUpdated();
  Resync({});
}

// Rebuilds local_md_links_ from the master's current record and tells whether the detail has to be
// filtered again. The answer leans towards true: null and converted values count as changed
// without being compared.
bool TMemDataSet::SetLocalDetailFilter(TField* field) {
  if (Data() != nullptr) {
    if (IsDetailRefreshNeeded())
      Data()->FilterMDFunc = MakeMethod<&TMemDataSet::LocalDetailFilter>(this);
    else
      Data()->FilterMDFunc = nullptr;
  }
  if (Data() == nullptr || !IsDetailRefreshNeeded() || !MasterActive()) return false;
  auto* master = dynamic_cast<TMemDataSet*>(MasterSource()->DataSet());
  if (master == nullptr) throw Exception("Master dataset must be inherited from TMemDataSet");
  bool changed = false;
  // Entries are reused by position, so each still holds the previous master value when the new one
  // is compared with it.
  std::size_t used = 0;
  Integer masterPos = 1;
  Integer detailPos = 1;
  for (;;) {
    const String masterName = NextFieldName(master_fields_, masterPos);
    const String detailName = NextFieldName(detail_fields_, detailPos);
    if (masterName.empty() || detailName.empty()) break;
    TField* masterField = master->FindField(masterName);
    // Such a pair takes no entry, while both positions have already moved on. If the second of
    // three pairs is unknown, the third lands in entry 1.
    if (masterField == nullptr || FindField(detailName) == nullptr) continue;
    TFieldDesc* detailDesc = Data()->FindField(detailName);
    if (detailDesc == nullptr) throw Exception("Field %s not found", {detailName});
    TFieldDesc* masterDesc = master->GetFieldDesc(masterField);
    if (masterDesc == nullptr) throw Exception("Field %s not found", {masterName});
    if (used == local_md_links_.size()) local_md_links_.emplace_back();
    TLocalMDLink& link = local_md_links_[used++];
    link.FieldNo = detailDesc->FieldNo();
    link.IsNull = masterField->IsNull();
    if (masterField == field) changed = true;
    if (link.IsNull) {
      link.Value.clear();
      link.HasValue = false;
      link.VarValue = masterField->AsVariant();
      changed = true;
      continue;
    }
    if (!Data()->SameFieldType(detailDesc, masterDesc)) {
      // Converted in place: a heap-held form would sit in the detail's heap, freed under the link.
      const Word type = InlineDataType(detailDesc->DataType());
      const Integer size = Data()->GetBufferSize(type, detailDesc->Length());
      link.Value.assign(static_cast<std::size_t>(size > 0 ? size : 0) + 2, 0);
      Word len = 0;
      const Integer limit = detailDesc->HasValueLen() ? detailDesc->Length() : detailDesc->Size();
      Data()->VariantToBuf(masterField->AsVariant(), link.Value.data(), &len, type, limit,
                           detailDesc->Scale(), false);
      link.ValueLen = len;
      link.DataType = type;
      link.VarValue = masterField->AsVariant();
      link.HasValue = true;
      changed = true;
      continue;
    }
    // The types match, so the raw value is taken from the master's record buffer and needs no
    // conversion.
    TRecordBuffer recBuf = master->GetActiveRecBuf();
    if (recBuf == nullptr) continue;
    Word len = 0;
    Word dataType = 0;
    bool isChild = false;
    bool isFixed = false;
    bool isNull = false;
    bool inPlace = true;
    Byte* value = master->Data()->GetFieldValueBufEx(recBuf, masterDesc, len, dataType, isChild, isFixed,
                                                     isNull, inPlace);
    const Variant varValue = masterField->AsVariant();
    // The tests run in this order so that CompareValues is called only with a value on both sides.
    // link.DataType still holds the type of the previous value here; it is replaced after the
    // comparison.
    const bool differs = !link.HasValue || isNull || value == nullptr ||
                         Data()->CompareValues(link.Value.data(), link.ValueLen, 0, isFixed, isChild,
                                               dataType, len, value, link.DataType) != 0 ||
                         !VarSameValue(varValue, link.VarValue);
    const Word inlineType = InlineDataType(dataType);
    if (differs) {
      // A copy of the characters themselves: the master's buffer holds another record after its
      // next scroll, and its heap goes when it closes.
      if (value != nullptr && inlineType != dataType && !isChild) {
        const auto* chars = static_cast<const Byte*>(TData::ReadHeapRef(value));
        const std::size_t bytes =
            chars == nullptr ? 0 : std::size_t{len} * (inlineType == dtWideText ? 2 : 1);
        // The length counts characters, so wide text takes twice as many bytes: 5 wide characters
        // copy 10 bytes, and the two zero bytes added end the text in either width.
        link.Value.assign(chars, chars + bytes);
        link.Value.resize(bytes + 2, 0);
      } else {
        std::size_t bytes = 0;
        // A value inside the record is copied at its full field size, less two bytes when the
        // field has a value length: a Size of 22 copies 20 bytes. Child fields and values outside
        // the record go by len.
        if (value != nullptr)
          bytes = static_cast<std::size_t>(
              isChild || !inPlace ? len : masterDesc->Size() - (masterDesc->HasValueLen() ? 2 : 0));
        link.Value.assign(value, value + bytes);
      }
      link.ValueLen = len;
      link.HasValue = value != nullptr;
      changed = true;
    }
    // A value not in place is a separate block that this method has to free, and only now that it
    // has been compared and copied.
    if (value != nullptr && !inPlace) Marshal::FreeMemory(value);
    link.DataType = inlineType;
    link.IsNull = isNull;
    link.VarValue = varValue;
  }
  // Drops entries left from a longer field list, which LocalDetailFilter would otherwise go on
  // testing.
  local_md_links_.resize(used);
  return changed;
}

// Called by the store for a record under test, which must match on every link. An open but empty
// master hides all detail records unless RefreshDetailOnMasterInsert is set.
bool TMemDataSet::LocalDetailFilter(Byte* recBuf) {
  TDataSource* source = MasterSource();
  if (source != nullptr && source->DataSet() != nullptr && source->DataSet()->Active() &&
      source->DataSet()->IsEmpty() && !RefreshDetailOnMasterInsert)
    return false;
  const TFieldDescs& descs = Data()->Fields();
  for (const TLocalMDLink& link : local_md_links_) {
    const TFieldDesc* desc = descs[link.FieldNo - 1];
    const bool recordNull =
        desc->HasParent() ? Data()->GetChildFieldIsNull(desc, recBuf) : Data()->GetNull(desc, recBuf);
    if (link.IsNull || !link.HasValue || recordNull) {
      // Null matches only null: a null master value accepts a record whose field is null and
      // rejects one holding 5, and a master value of 5 rejects a null field.
      if (!((link.IsNull || !link.HasValue) && recordNull)) return false;
      continue;
    }
    if (Data()->CompareFieldValue(link.Value.data(), link.ValueLen, 0, recBuf, desc, link.DataType) != 0)
      return false;
  }
  return true;
}

void TMemDataSet::GetDetailLinkFields(std::vector<TField*>& masterFields,
                                      std::vector<TField*>& detailFields) {
  LinkedFieldPairs(masterFields, detailFields);
}

// Both vectors come back with the same length, and equal indexes belong together. The shorter list
// ends the walk: "A;B;C" against "X;Y" gives at most two pairs.
void TMemDataSet::LinkedFieldPairs(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  if (!MasterActive() || master_fields_.empty() || detail_fields_.empty()) return;
  TDataSet* master = MasterSource()->DataSet();
  Integer masterPos = 1;
  Integer detailPos = 1;
  for (;;) {
    const String masterName = NextFieldName(master_fields_, masterPos);
    const String detailName = NextFieldName(detail_fields_, detailPos);
    if (masterName.empty() || detailName.empty()) break;
    TField* masterField = master->FindField(masterName);
    TField* detailField = FindField(detailName);
    // Pairs stay paired by position: a pair missing either side is left out whole.
    if (masterField == nullptr || detailField == nullptr) continue;
    masterFields.push_back(masterField);
    detailFields.push_back(detailField);
  }
}

// Runs when a new detail record is started, so that it carries the master's values and passes the
// filter it will be shown through. Without an open master there are no pairs and nothing is
// copied.
void TMemDataSet::CopyMasterValues() {
  std::vector<TField*> masterFields;
  std::vector<TField*> detailFields;
  LinkedFieldPairs(masterFields, detailFields);
  for (std::size_t i = 0; i < detailFields.size(); ++i) {
    TField* masterField = masterFields[i];
    TField* detailField = detailFields[i];
    if (detailField->ReadOnly()) continue;
    if (detailField->DataType() == ftLargeint)
      detailField->SetAsLargeInt(masterField->AsLargeInt());
    else
      detailField->Assign(masterField);
  }
}

}  // namespace halvoy
