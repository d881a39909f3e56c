// The record store's base: lifecycle, field list and layout, navigation defaults, filters, constraints.
#include "Common/store/MemData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/base/CLRClasses.h"
#include "Common/base/DalTypes.h"
#include "Common/store/DalCompare.h"
#include "Common/store/DalFilter.h"
#include "Common/store/MemDataInt.h"
#include "Common/store/ObjectTypes.h"
#include "Common/store/StringHeap.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/AsciiWord.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/SameBytes.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SyncObjs.h"

namespace halvoy {

// Holds what record stores have in common: opening and closing, the list of field descriptions,
// the record layout made from it, navigation defaults, and the filter and constraint checks.
// InitFields turns the descriptions into offsets and sizes, and record buffers are allocated and
// filled by those sizes, so the layout must exist before a buffer does. Field list, string heap,
// constraints and filter sit in parts_, which a clone borrows from its source instead of owning.
// An edit is a pair of calls: EditRecord first, then PostRecord or CancelRecord to settle which
// copy of the complex values survives.
HALVOY_DATA_IMPL(TData, TObject)

std::atomic<Integer> g_refresh_iteration = 1;

namespace {

// A null hook means none is set: the wait calls then do nothing and the application name is empty.
TWaitHook g_begin_wait = nullptr;
TWaitHook g_end_wait = nullptr;
THostAppNameHook g_host_app_name = nullptr;

}  // namespace

// ---- global hooks

void SetWaitHooks(TWaitHook beginWait, TWaitHook endWait) noexcept {
  g_begin_wait = beginWait;
  g_end_wait = endWait;
}

void CallBeginWaitHook() {
  if (g_begin_wait != nullptr) g_begin_wait();
}

void CallEndWaitHook() {
  if (g_end_wait != nullptr) g_end_wait();
}

void SetHostAppNameHook(THostAppNameHook hook) noexcept { g_host_app_name = hook; }

String GetHostAppName() { return g_host_app_name != nullptr ? g_host_app_name() : String(); }

// Starts the refresh counter again at 1 and drops the hooks, so hooks must be set after this call,
// not before.
void InitializeMemData() {
  g_refresh_iteration = 1;
  SetWaitHooks(nullptr, nullptr);
  g_host_app_name = nullptr;
}

void FinalizeMemData() {
  SetWaitHooks(nullptr, nullptr);
  g_host_app_name = nullptr;
}

// ---- TData: construction

TData::TData() {
  // The member starts as 0 in the class, which selects no item kind at all; these three are the
  // kinds selected until SetFilterItemTypes changes them.
  filter_item_types_ = ItemTypeBit(usUnmodified) | ItemTypeBit(usModified) | ItemTypeBit(usInserted);
}

TData::~TData() = default;

// The structures are made here and not in the constructor because CreateStructures is virtual:
// called from the constructor, it would not reach a descendant's override.
void TData::AfterConstruction() {
  TObject::AfterConstruction();
  CreateStructures();
}

// Closing happens here, while the object still has its full type; from the destructor the virtual
// calls made by Close would stop at TData. The order matters: the fields are cleared while parts_
// still points at them, and FreeStructures comes last.
void TData::BeforeDestruction() {
  if (parts_ != nullptr) {
    Close();
    // A clone its close left attached must not clear its source's fields.
    DetachFromSource();
    // Close keeps the fields of a prepared store, or of one that does not make its own, so they
    // are cleared here in any case. That clear may set descriptions aside for another open, hence
    // the second call to free them.
    ClearFields();
    FreeAsideFieldDescs();
  }
  // Clones still attached (never opened, or kept open by their close handler) lose the parts now.
  DetachClones();
  FreeStructures();
  TObject::BeforeDestruction();
}

// Constructor and destructor are defined here because the class header only forward-declares
// several of the owned types, while their own headers are included in this file.
TDataParts::TDataParts() = default;

TDataParts::~TDataParts() = default;

// Makes the parts a plain TData needs. Filter stays empty until SetFilterText, and the sort
// columns and block manager are not made at this level.
void TData::CreateStructures() {
  own_parts_ = std::make_unique<TDataParts>();
  own_parts_->Fields.reset(Create<TFieldDescs>());
  own_parts_->StringHeap.reset(Create<TStringHeap>());
  own_parts_->Constraints.reset(Create<TDalObjectList>());
  own_parts_->FieldConstraints.reset(Create<TDalObjectList>());
  parts_ = own_parts_.get();
}

// A clone has nothing of its own to free: it only lets go of its source's parts.
void TData::FreeStructures() {
  parts_ = nullptr;
  own_parts_.reset();
}

// ---- TData: lifecycle

void TData::Open() {
  // Opening an open store does nothing. active_ is set as the last step, so a failure at any point
  // leaves the store closed, with its data and filter expression released.
  if (active_) return;
  InitData();
  try {
    InternalOpen(false);
    if (parts_->Filter != nullptr) {
      try {
        parts_->Filter->CreateExpression();
        // Rows the open brought in were judged before the expression existed.
        if (parts_->Filter->Expression() != nullptr) FilterUpdated();
      } catch (...) {
        // The parse or evaluation error is the one to report; the cursor is released regardless.
        try {
          // The cursor was opened successfully before the filter failed, so it is closed here; the
          // outer handler only frees data and expression.
          InternalClose();
        } catch (...) {
        }
        throw;
      }
    }
  } catch (...) {
    FreeData();
    if (parts_->Filter != nullptr) parts_->Filter->FreeExpression();
    throw;
  }
  active_ = true;
}

// The expression points into the field list, which the next open may rebuild: it goes with the data.
void TData::Close() {
  // An error from closing is held back until the end, so that the data, fields and expression are
  // released even when InternalClose or a clone raises; it is then thrown on to the caller.
  std::exception_ptr failure;
  if (active_) {
    try {
      // Clones go first, since they use this store's fields and records through parts_. A clone
      // itself has no cursor to close and only detaches.
      CloseClones();
      if (source_ != nullptr) {
        DetachFromSource();
      } else {
        InternalClose();
      }
    } catch (...) {
      failure = std::current_exception();
    }
    active_ = false;
  }
  FreeData();
  // A prepared store keeps its field list over a close, until UnPrepare clears it. A list the
  // caller built (auto_init_fields_ false) is left alone too.
  if (auto_init_fields_ && !prepared_) ClearFields();
  if (parts_->Filter != nullptr) parts_->Filter->FreeExpression();
  if (failure) std::rethrow_exception(failure);
}

void TData::Prepare() {
  InternalPrepare();
  // Set after InternalPrepare returns, so a prepare that raises leaves the store unprepared.
  prepared_ = true;
}

void TData::UnPrepare() {
  if (!prepared_) return;
  // The flag drops before the fields and the descendant's own state are released; a second call
  // then returns at once.
  prepared_ = false;
  if (auto_init_fields_) ClearFields();
  InternalUnPrepare();
}

bool TData::IsFullReopen() { return true; }

void TData::Reopen() {
  Close();
  Open();
}

void TData::InternalPrepare() {}
void TData::InternalUnPrepare() {}
void TData::InternalOpen(bool) {}
void TData::InternalClose() {}

// Beginning and end are both true for a store without records, which is how a walk over an empty
// store stops before its first step.
void TData::InitData() {
  bof_ = true;
  eof_ = true;
  record_count_ = 0;
  rec_no_offset_ = 0;
}

// Qualified on purpose: freeing resets only the base counters and flags, without running a
// descendant's InitData, which belongs to an open.
void TData::FreeData() { TData::InitData(); }

void TData::CheckFetched(Byte*, const TFieldDesc*) {}
void TData::AddRefRecord(Byte*) {}
void TData::ReleaseRecord(Byte*, bool, bool) {}

// ---- TData: field list

TFieldDescClass TData::GetFieldDescClass() { return AsFieldDescClass(TFieldDesc::StaticClass()); }

TFieldDesc* TData::CreateFieldDesc() { return GetFieldDescClass()->Create(DataClass()); }

TFieldDesc* TData::FindField(const String& name) const { return Fields().FindField(name); }

TFieldDesc* TData::FieldByName(const String& name) const { return Fields().FieldByName(name); }

// Fixed bytes must also agree in length. Blob fields never count as the same type, even when both
// have the same data type.
bool TData::SameFieldType(const TFieldDesc* a, const TFieldDesc* b) const {
  return a->DataType() == b->DataType() && (a->DataType() != dtFixedBytes || a->Length() == b->Length()) &&
         !a->IsBlob();
}

bool TData::IsFieldListVolatile() { return false; }

void TData::CreateFieldDescs() {}

// Each step uses the results of the one before: the record size needs the final field list and the
// indicator size, calculated fields are placed after the record, and the plain forms store
// null-flag offsets computed from both sizes. The handler is told last, when the layout is
// complete.
void TData::InitFields() {
  InternalInitFieldDescs();
  indicator_item_size_ = GetIndicatorItemSize();
  InitRecordSize();
  InitCalcDataSize();
  InitPlainForms();
  if (OnFieldsChanged) OnFieldsChanged();
}

void TData::ExplicitInitFields() { InitFields(); }

void TData::ForgetFieldRefs() {}

// Pointers to the descriptions are forgotten before any is freed. Descriptions set aside by the
// previous clear are freed now, so at most one set is kept. For example, with 10 fields and 8 to
// set aside, ClearFrom(8) frees the last two and the first eight move to aside_descs_.
void TData::ClearFields() {
  ForgetFieldRefs();
  FreeAsideFieldDescs();
  // A clone's list is its source's.
  const Integer aside =
      source_ == nullptr && clones_ == nullptr ? std::min(FieldDescsToSetAside(), Fields().Count()) : 0;
  // Anyone holding a description compares this count to learn that the list has been cleared
  // since.
  ++field_descs_generation_;
  Fields().ClearFrom(aside);
  if (aside > 0) aside_descs_.TakeItems(Fields());
  if (OnFieldsChanged) OnFieldsChanged();
}

bool TData::KeepFieldDescs() { return false; }

Integer TData::FieldDescsToSetAside() { return 0; }

void TData::TakeBackFieldDescs() {
  Assert(Fields().Count() == 0, "Descriptions set aside go back to an empty list");
  Fields().TakeItems(aside_descs_);
}

void TData::InternalInitFieldDescs() {
  if (auto_init_fields_) {
    if (!KeepFieldDescs()) {
      // ClearFields would report a change while the list is empty. The handler is taken off for
      // the clear and put back even on an error, so that InitFields reports once, over the
      // finished list.
      TDataChangeProc saved = OnFieldsChanged;
      OnFieldsChanged = nullptr;
      try {
        ClearFields();
      } catch (...) {
        OnFieldsChanged = saved;
        throw;
      }
      OnFieldsChanged = saved;
      CreateFieldDescs();
    }
    if (AfterInitFieldDescs) AfterInitFieldDescs();
    MakeUniqueFieldNames();
  }
  // Worked out again from the list each time, also for descriptions that were kept or supplied by
  // the caller. InitRecord and CommitBlobs skip work on the strength of these flags.
  has_blob_fields_ = false;
  has_complex_fields_ = false;
  for (Integer i = 0; i < Fields().Count(); ++i) {
    has_blob_fields_ = has_blob_fields_ || Fields().GetItem(i)->IsBlob();
    has_complex_fields_ = has_complex_fields_ || Fields().GetItem(i)->IsComplex();
  }
}

namespace {

// Whether every name is a non-empty word of ASCII letters, digits and underscores, no two equal
// ignoring case: then nothing is renamed, and the locale collation (which converts and collates
// both names of every comparison) is not needed to tell.
// Compared as their upper-case forms, with no copies made: an open asks this for every column.
int CompareIgnoringAsciiCase(const String& a, const String& b) {
  // Folds a to z only, so the result does not depend on the locale. A name that is the start of
  // another sorts before it: ID comes before ID_1, while id and ID compare as equal.
  const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char x = fold(a[i]);
    const char y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The last list found distinct on this thread: a statement opened again brings the same names,
// and comparing them byte for byte is a fraction of sorting them again.
thread_local std::vector<String> last_distinct_names;

// The order of the names counts as well: the same names in another order are not recognised and
// are sorted again.
bool SameNames(const std::vector<TFieldDesc*>& fields, const std::vector<String>& names) {
  if (fields.size() != names.size()) return false;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!SameBytes(fields[i]->Name(), names[i])) return false;
  return true;
}

bool DistinctAsciiWords(const std::vector<TFieldDesc*>& fields) {
  // Only lists found distinct are remembered, so a match needs no further check. The empty list is
  // left to the code below, which finds it distinct.
  if (!fields.empty() && SameNames(fields, last_distinct_names)) return true;
  std::vector<const String*> names;
  names.reserve(fields.size());
  for (const TFieldDesc* field : fields) {
    if (field->Name().empty() || !IsAsciiWord(field->Name())) return false;
    names.push_back(&field->Name());
  }
  std::sort(names.begin(), names.end(),
            [](const String* a, const String* b) { return CompareIgnoringAsciiCase(*a, *b) < 0; });
  const bool distinct = std::adjacent_find(names.begin(), names.end(), [](const String* a, const String* b) {
                          return CompareIgnoringAsciiCase(*a, *b) == 0;
                        }) == names.end();
  if (distinct) {
    last_distinct_names.clear();
    for (const TFieldDesc* field : fields) last_distinct_names.push_back(field->Name());
  }
  return distinct;
}

}  // namespace

// Gives repeated or empty top-level names a numbered suffix. Sorting brings equal names together;
// the first of a group keeps its name and the rest get _1, _2 and so on. Child fields take no
// part, as their names are unique only under their parent.
void TData::MakeUniqueFieldNames() {
  // Every open asks: the list keeps its room on the thread (nothing below comes back here).
  thread_local std::vector<TFieldDesc*> sorted;
  // Pointers left from the last call may be to descriptions freed since, so they are dropped
  // before anything reads the list.
  sorted.clear();
  sorted.reserve(static_cast<std::size_t>(Fields().Count()));
  for (Integer i = 0; i < Fields().Count(); ++i) {
    TFieldDesc* field = Fields().GetItem(i);
    if (!field->HasParent()) {
      // Cleared ahead of the early return below, because a description kept from an earlier open
      // may still carry its mark.
      field->SetDuplicateNameMark(false);
      sorted.push_back(field);
    }
  }
  if (DistinctAsciiWords(sorted)) return;
  std::sort(sorted.begin(), sorted.end(), [](const TFieldDesc* a, const TFieldDesc* b) {
    // Equal names are ordered by field number, so the leftmost column is the one that keeps the
    // plain name.
    int c = AnsiCompareText(a->Name(), b->Name());
    return c != 0 ? c < 0 : a->FieldNo() < b->FieldNo();
  });
  // Equal names end up adjacent: every pair of them is marked.
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (AnsiCompareText(sorted[i - 1]->Name(), sorted[i]->Name()) == 0) {
      sorted[i - 1]->SetDuplicateNameMark(true);
      sorted[i]->SetDuplicateNameMark(true);
    }
  }
  // n is the next suffix within the current group. For three columns ID: the first has n 0 and
  // stays ID, the second has n 1 and becomes ID_1, the third has n 2 and becomes ID_2.
  Integer n = 0;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    TFieldDesc* field = sorted[i];
    if (!field->DuplicateNameMark() && !field->Name().empty()) {
      n = 0;
      continue;
    }
    // Tells whether this field still belongs to the previous one's group. The previous field is
    // already renamed, so its suffix is cut off first: after ID_1 with n at 2, "_1" is removed and
    // ID compared. With A, A, B, B the stem A differs from B, so n restarts at 0 and the first B
    // keeps its name.
    if (n > 1) {
      const String& prev = sorted[i - 1]->Name();
      String suffix = kUniqueFieldNameSeparator;
      suffix += IntToStr(n - 1);
      String stem = prev.size() > suffix.size() ? prev.substr(0, prev.size() - suffix.size()) : String();
      if (!AnsiSameText(stem, field->Name())) n = 0;
    }
    if (n != 0 || field->Name().empty()) {
      String candidate = field->Name() + kUniqueFieldNameSeparator + IntToStr(n);
      // A candidate may already be the name of another column: with ID, ID and ID_1, the second ID
      // skips 1 and becomes ID_2.
      while (FindField(candidate) != nullptr) {
        ++n;
        candidate = field->Name() + kUniqueFieldNameSeparator + IntToStr(n);
      }
      field->SetName(candidate);
    }
    ++n;
  }
}

Integer TData::GetIndicatorItemSize() { return 1; }

Integer TData::GetIndicatorSize() { return GetIndicatorItemSize() * Fields().Count(); }

// Places the stored top-level fields one after another, then the null flags behind them, one for
// each field of the list, calculated and child fields included, since a flag is found by field
// number. Wide text starts at an even offset: after 5 bytes of data it goes to 6. The total is
// made even too, so 10 bytes and 3 one-byte flags give 14.
void TData::InitRecordSize() {
  data_size_ = 0;
  for (Integer i = 0; i < Fields().Count(); ++i) {
    TFieldDesc* field = Fields().GetItem(i);
    if (field->FieldDescKind() == fdkCalculated || field->HasParent()) continue;
    if (field->DataType() == dtWideText && data_size_ % 2 != 0) ++data_size_;
    field->SetOffset(data_size_);
    // For a type with a length prefix the value itself starts behind the prefix; Offset keeps
    // pointing at the prefix.
    field->SetDataOffset(data_size_ + (field->HasValueLen() ? kValueLenSize : 0));
    data_size_ += field->Size();
  }
  record_size_ = data_size_ + GetIndicatorSize();
  if (record_size_ % 2 != 0) ++record_size_;
}

// Lays out the calculated area that follows the record, so record_size_ must be final. Its fields
// come first and their null flags behind them, found by CalcIndex, which counts from 1. Evenness
// is judged on the offset in the whole buffer: with a record of 14 bytes and 5 bytes already
// placed, wide text moves from 19 to 20.
void TData::InitCalcDataSize() {
  calc_data_size_ = 0;
  Integer count = 0;
  flat_fields_ = true;
  calc_null_slots_.clear();
  for (Integer i = 0; i < Fields().Count(); ++i) {
    TFieldDesc* field = Fields().GetItem(i);
    if (field->HasParent()) flat_fields_ = false;
    if (field->FieldDescKind() != fdkCalculated) continue;
    calc_null_slots_.push_back(field->FieldNo() - 1);
    if (field->DataType() == dtWideText && (record_size_ + calc_data_size_) % 2 != 0) ++calc_data_size_;
    Integer offset = record_size_ + calc_data_size_;
    field->SetOffset(offset);
    field->SetDataOffset(offset + (field->HasValueLen() ? kValueLenSize : 0));
    calc_data_size_ += field->Size();
    field->SetCalcIndex(++count);
  }
  calc_record_size_ = count * indicator_item_size_ + calc_data_size_;
  if (calc_record_size_ % 2 != 0) ++calc_record_size_;
  // InitRecord's runs go between the calculated fields' places, each once and in order.
  std::sort(calc_null_slots_.begin(), calc_null_slots_.end());
  // The fast path of InitRecord trusts these slots as run boundaries. A slot out of range or
  // repeated would give a run of negative length, so such a list takes the field-by-field path
  // instead.
  for (std::size_t k = 0; k < calc_null_slots_.size() && flat_fields_; ++k)
    flat_fields_ = calc_null_slots_[k] >= 0 && calc_null_slots_[k] < Fields().Count() &&
                   (k == 0 || calc_null_slots_[k] > calc_null_slots_[k - 1]);
}

namespace {

// The form a field's value takes in place under the store's own value hooks: what their general
// path does with it, done without them.
TPlainForm PlainFormOf(const TFieldDesc* field) {
  // A form is given only where a stored value can be used as it lies. Fixed-size values must have
  // no length prefix and text must have one; any other combination, and any type not listed, goes
  // through the general path.
  if (field->HasParent() || field->IsBlob() || field->IsObject()) return pfNone;
  // Heap text is complex (its buffer is counted), but reads as the text it points to.
  if (field->DataType() == dtAnsiTextRef) return field->HasValueLen() ? pfAnsiTextRef : pfNone;
  if (field->IsComplex()) return pfNone;
  switch (field->DataType()) {
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtInt64:
    case dtUInt8:
    case dtUInt16:
    case dtUInt64:
    case dtExtended:
    case dtCurrency:
    case dtBcd:
    case dtFmtBcd:
    case dtSqlTimeStamp:
    case dtSqlTimeStampOffset:
    case dtBoolean: return field->HasValueLen() ? pfNone : pfCopy;
    case dtDouble: return field->HasValueLen() ? pfNone : pfDouble;
    case dtDate: return field->HasValueLen() ? pfNone : pfDate;
    case dtAnsiText: return field->HasValueLen() ? pfAnsiText : pfNone;
    default: return pfNone;
  }
}

}  // namespace

void TData::InitPlainForms() {
  // A class that keeps only the read hooks gets the forms as well, while plain_values_ stays false
  // for it. Fields without a form get offset 0, which has no meaning.
  plain_values_ = KeepsValueHooks();
  const bool forms = plain_values_ || KeepsReadHooks();
  for (Integer i = 0; i < Fields().Count(); ++i) {
    TFieldDesc* field = Fields().GetItem(i);
    const TPlainForm form = forms ? PlainFormOf(field) : pfNone;
    field->SetPlainForm(form, form != pfNone ? NullFlagOffset(field) : 0);
  }
}

// Adds a description for each attribute of a structured type and goes down into nested objects and
// arrays, so children follow their parent in the list. A nested table gets a description but no
// children here. Arrays get one description per element up to MaxArrayItem, or just element 0 when
// sparse.
void TData::CreateObjectFields(TObjectType* objectType, TFieldDesc* parent) {
  const bool byName = objectType->DataType() == dtObject || objectType->DataType() == dtTable;
  const Integer count = byName || sparse_arrays_ ? 1 : std::min(objectType->Size(), MaxArrayItem());
  for (Integer a = 0; a < objectType->GetAttributeCount(); ++a) {
    TAttribute* attribute = objectType->GetAttribute(a);
    for (Integer index = 0; index < count; ++index) {
      TFieldDesc* field = CreateFieldDesc();
      try {
        field->SetParentField(parent);
        const String name = byName ? attribute->GetName() : GetArrayFieldName(objectType, index);
        field->SetName(name);
        if (parent == nullptr) {
          field->SetActualName(name);
        } else {
          // Members are joined with a dot and elements are not: under ADDR the attribute CITY
          // becomes ADDR.CITY, and the first element of PHONES becomes PHONES[0].
          field->SetActualName(byName ? parent->ActualName() + "." + name : parent->ActualName() + name);
        }
        field->SetDataType(attribute->DataType());
        field->SetSize(attribute->Size());
        field->SetFixed(attribute->Fixed());
        field->SetLength(attribute->Length());
        // The number is the field's place in the list, counted from 1, so it is taken right before
        // the field is added. Null flags are addressed by it.
        field->SetFieldNo(static_cast<Word>(Fields().Count() + 1));
        field->SetObjectType(attribute->ObjectType());
        field->SetReadOnly(parent != nullptr && parent->ReadOnly());
      } catch (...) {
        // Until it is added the list does not own the description, so a failure has to free it
        // here.
        field->Free();
        throw;
      }
      Fields().Add(field);
      if ((field->DataType() == dtObject || field->DataType() == dtArray) && field->ObjectType() != nullptr) {
        CreateObjectFields(field->ObjectType(), field);
      }
    }
  }
}

String TData::GetArrayFieldName(TObjectType*, Integer itemIndex) {
  String name(1, '[');
  name += IntToStr(itemIndex);
  name += ']';
  return name;
}

// Builds the path from the field upward, leaving out the root, which is returned separately. For X
// in element 0 of LIST within R the path grows from X to [0].X to LIST[0].X, with R as the root. A
// top-level field gives its own name and a null root.
String TData::GetChildFieldPath(const TFieldDesc* field, TFieldDesc*& rootField) const {
  String path = field->Name();
  TFieldDesc* ancestor = field->ParentField();
  while (ancestor != nullptr && ancestor->HasParent()) {
    path = ancestor->DataType() == dtArray ? ancestor->Name() + path : ancestor->Name() + "." + path;
    ancestor = ancestor->ParentField();
  }
  rootField = ancestor;
  return path;
}

// ---- TData: record buffers

Byte* TData::AllocRecBuf(bool withCalcArea) const {
  // At least one byte is asked for, so a null result always means that memory ran out, even for a
  // store without fields. A zeroed flag reads as not null: call InitRecord where the fields should
  // start as null.
  std::size_t size = static_cast<std::size_t>(record_size_) + (withCalcArea ? calc_record_size_ : 0);
  auto* recBuf = static_cast<Byte*>(std::calloc(std::max<std::size_t>(size, 1), 1));
  if (recBuf == nullptr) throw EOutOfMemory(SOutOfMemory);
  return recBuf;
}

void TData::FreeRecBuf(Byte* recBuf) noexcept { std::free(recBuf); }

void TData::InitRecord(Byte* recBuf) {
  // Complex fields hold pointers; zeroing them keeps leftover bytes in a reused buffer from being
  // taken for objects.
  if (has_complex_fields_) std::memset(recBuf, 0, static_cast<std::size_t>(record_size_));
  if (flat_fields_ && indicator_item_size_ == 1) {
    // The null bytes in runs; a calculated field's byte among them is left as it was.
    Byte* flags = recBuf + data_size_;
    // With five fields and a calculated one in slot 2, the first run sets flags 0 and 1, from
    // becomes 3, and the final run sets flags 3 and 4.
    Integer from = 0;
    for (const Integer slot : calc_null_slots_) {
      std::memset(flags + from, 1, static_cast<std::size_t>(slot - from));
      from = slot + 1;
    }
    std::memset(flags + from, 1, static_cast<std::size_t>(Fields().Count() - from));
    return;
  }
  for (Integer i = 0; i < Fields().Count(); ++i) {
    TFieldDesc* field = Fields().GetItem(i);
    if (field->FieldDescKind() != fdkCalculated && !field->HasParent()) *NullByte(field, recBuf) = 1;
  }
}

// ---- TData: navigation and record operations

bool TData::GetEOF() { return eof_; }
bool TData::GetBOF() { return bof_; }
Integer TData::GetRecordCount() { return record_count_; }
// -1 stands for no position; the bookmark methods below treat an Order of -1 the same way, and
// SetToBookmark then stays where it is.
Integer TData::GetRecordNo() { return -1; }
void TData::SetRecordNo(Integer) {}

void TData::SetToBegin() {
  bof_ = true;
  eof_ = false;
}

void TData::SetToEnd() {
  eof_ = true;
  bof_ = false;
}

void TData::GetBookmark(TRecBookmark& bookmark) {
  bookmark = TRecBookmark{};
  bookmark.Order = GetRecordNo();
}

void TData::SetToBookmark(const TRecBookmark& bookmark) {
  if (bookmark.Order != -1) SetRecordNo(bookmark.Order);
}

bool TData::BookmarkValid(const TRecBookmark* bookmark) {
  return bookmark != nullptr && bookmark->Order != -1;
}

// A missing bookmark sorts after a present one, and two missing ones are equal.
Integer TData::CompareBookmarks(const TRecBookmark* a, const TRecBookmark* b) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr) return 1;
  if (b == nullptr) return -1;
  return a->Order < b->Order ? -1 : a->Order > b->Order ? 1 : 0;
}

bool TData::RereadAfterPositioning() { return false; }

// Gives the stored record complex values of its own, copied from recBuf, while recBuf keeps the
// existing ones. Changes made in the buffer then do not show in the stored record before the post.
// Blobs are left out, as they carry their own rollback data.
void TData::EditRecord(Byte* recBuf) {
  CheckFetched(recBuf, nullptr);
  Byte* temp = AllocRecBuf();
  try {
    GetRecord(temp);
    CreateComplexFields(temp, false);
    CopyComplexFields(recBuf, temp, false);
    PutRecord(temp);
  } catch (...) {
    FreeRecBuf(temp);
    throw;
  }
  FreeRecBuf(temp);
}

// Replaces the stored record by the edited buffer and releases the copies EditRecord left in it.
// During the update filter_use_rollback_ is on; the former setting returns on success and on
// error.
void TData::PostRecord(Byte* recBuf) {
  bool saved = filter_use_rollback_;
  filter_use_rollback_ = true;
  Byte* temp = AllocRecBuf();
  try {
    // Must come before UpdateRecord, which overwrites the stored pointers: temp is then the last
    // place that still refers to the old complex values, and they are freed through it.
    GetRecord(temp);
    UpdateRecord(recBuf);
    CommitBlobs(recBuf);
    FreeComplexFields(temp, false);
  } catch (...) {
    FreeRecBuf(temp);
    filter_use_rollback_ = saved;
    throw;
  }
  FreeRecBuf(temp);
  filter_use_rollback_ = saved;
}

// The stored record kept its own copies since EditRecord, so only the buffer's values are
// released, after its blobs went back to their earlier content.
void TData::CancelRecord(Byte* recBuf) {
  CancelBlobs(recBuf);
  FreeComplexFields(recBuf, false);
}

void TData::DoInsertRecord(Byte*) {
  if (OnInsertRecord) OnInsertRecord();
}

void TData::DoDeleteRecord(Byte*) {
  if (OnDeleteRecord) OnDeleteRecord();
}

void TData::DoUpdateRecord(Byte*) {
  if (OnUpdateRecord) OnUpdateRecord();
}

void TData::DoAfterRevertRecord() {
  if (OnAfterRevertRecord) OnAfterRevertRecord();
}

void TData::DoAfterApplyUpdates() {
  if (OnAfterApplyUpdates) OnAfterApplyUpdates();
}

void TData::DoBeforeCancelUpdates() {
  if (OnBeforeCancelUpdates) OnBeforeCancelUpdates();
}

void TData::DoFlushBatch() {
  if (OnFlushBatch) OnFlushBatch();
}

void TData::DoApplyRecord(TUpdateKind updateKind, TUpdateAction& action, bool lastItem) {
  // Without a handler action stays as the caller set it.
  if (OnApplyRecord) OnApplyRecord(updateKind, action, lastItem);
}

// ---- TData: sorting, filtering, constraints

Integer TData::CompareValues(const void* value1, Integer len1, Integer options, bool isFixed2, bool,
                             Word dataType2, Integer len2, const void* value2, Word dataType1) {
  return CompareStoredValues(*this, value1, len1, options, isFixed2, dataType2, len2, value2, dataType1);
}

Integer TData::CompareFieldValue(const void* value, Integer len, Integer options, Byte* recBuf,
                                 const TFieldDesc* field, Word valueType) {
  Word len2 = 0, dataType2 = 0;
  bool isChild = false, isFixed = false, isNull = false, inPlace = false;
  Byte* value2 = GetFieldValueBufEx(recBuf, field, len2, dataType2, isChild, isFixed, isNull, inPlace);
  Integer result;
  try {
    result = CompareValues(value, len, options, isFixed, isChild, dataType2, len2, value2, valueType);
  } catch (...) {
    // The value may be a buffer made for this call instead of the record's own bytes; inPlace
    // tells which, and such a buffer is freed on both ways out.
    if (!inPlace) Marshal::FreeMemory(value2);
    throw;
  }
  if (!inPlace) Marshal::FreeMemory(value2);
  return result;
}

Integer TData::GetSortOptions(TSortColumn* sortColumn) {
  switch (sortColumn->SortType) {
    case stCaseInsensitive: return coCaseInsensitive;
    case stBinary: return coBinary;
    default: return 0;
  }
}

void TData::SetFilterText(const String& text) {
  // A clone uses its source's filter through parts_, so a text set on the clone is ignored.
  if (source_ != nullptr) return;
  if (parts_->Filter == nullptr) parts_->Filter.reset(Create<TFilter>(this, text));
  const String previous = parts_->Filter->Text();
  parts_->Filter->SetText(text);
  // On a closed store the text is only kept; Open makes the expression from it once the fields are
  // known.
  if (!active_) return;
  try {
    parts_->Filter->CreateExpression();
  } catch (...) {
    // A text that does not parse leaves the filter that was in place.
    parts_->Filter->SetText(previous);
    parts_->Filter->CreateExpression();
    throw;
  }
}

void TData::FilterUpdated() {}

bool TData::IsFiltered() {
  // Cached updates count as a filter because the item kinds shown can hide records. A filter text
  // counts only while its expression exists, so not on a closed store.
  return cached_updates_ || static_cast<bool>(FilterFunc) || static_cast<bool>(FilterMDFunc) ||
         (parts_->Filter != nullptr && parts_->Filter->Expression() != nullptr);
}

void TData::CheckConstraints(Byte* recBuf, TDalObjectList* constraints) {
  // Eval finds the record through this member, so it is set before the first expression runs.
  // Checking stops at the first constraint that fails.
  filter_rec_buf_ = recBuf;
  for (Integer i = 0; i < constraints->Count(); ++i) {
    auto* constraint = static_cast<TConstraint*>(constraints->Items(i));
    if (!Eval(constraint->Expression()).Data().VBoolean) throw Exception(constraint->ErrorMessage());
  }
}

void TData::CheckFieldConstraint(const TFieldDesc* field, Byte* recBuf, TFieldConstraint* constraint,
                                 Word len, const void* value) {
  // The value is judged before it is stored: for a constraint QTY > 0, a record holding 5 and a
  // new value of -1, the expression sees -1 and the error is raised.
  filter_rec_buf_ = recBuf;
  if (!Eval(constraint->Expression(), field, value, len).Data().VBoolean)
    throw Exception(constraint->ErrorMessage());
}

Variant TData::Eval(TExpressionNode* node, const TFieldDesc* field, const void* value, Word len) {
  // Without a field, names in the expression are read from the record alone. With one, that field
  // reads newValue, where a null pointer means Null, and the others still come from the record.
  if (field == nullptr) return Variant(EvalExpression(*this, node, TEvalContext{filter_rec_buf_}));
  // The guarded field reads the value about to be stored, given in the callers' form.
  const Variant newValue = value == nullptr ? Null()
                                            : BufToVariant(value, len, false, field->Fixed(), false,
                                                           field->SubDataType(), field->DataType());
  return Variant(EvalExpression(*this, node, TEvalContext{filter_rec_buf_, field, &newValue}));
}

void TData::SetTrimFixedChar(bool value) { trim_fixed_char_ = value; }

void TData::SetTrimVarChar(bool value) { trim_var_char_ = value; }

}  // namespace halvoy
