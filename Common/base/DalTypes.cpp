/*
 * Implements two ordered pair lists held in vectors and a private copy of the start-up format
 * settings. In both lists additions go through InsertItem, and each change ends in Changed. The
 * string list can hold its notices back with an update counter and lets a descendant refuse new
 * pairs; the integer list can be sorted by key. The settings exist between InitializeDalTypes and
 * FinalizeDalTypes, and asking for them outside that span fails an assertion.
 */
#include "Common/base/DalTypes.h"

#include <algorithm>
#include <memory>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDalObjectList, TObjectList)
HALVOY_CLASS_IMPL(TIntValueStringList, TObject)
HALVOY_CLASS_IMPL(TStrValueStringList, TPersistent)

// ---- TIntValueStringList

void TIntValueStringList::CheckIndex(Integer index) const {
  if (index < 0 || index >= GetCount()) TList::Error(SListIndexError, index);
}

// The reference points into the vector, so inserting, deleting or sorting can invalidate it.
const String& TIntValueStringList::GetKey(Integer index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].Key;
}

Integer TIntValueStringList::GetValue(Integer index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].Value;
}

Integer TIntValueStringList::Add(const String& key, Integer value) {
  const Integer index = GetCount();
  InsertItem(index, key, value);
  return index;
}

void TIntValueStringList::InsertItem(Integer index, const String& key, Integer value) {
  // An index equal to GetCount() is allowed and appends, unlike in CheckIndex.
  if (index < 0 || index > GetCount()) TList::Error(SListIndexError, index);
  // The pair is built as a temporary before the vector moves anything, so key may refer to a
  // string already in this list.
  items_.insert(items_.begin() + index, TIntValueItem{key, value});
  Changed();
}

void TIntValueStringList::Delete(Integer index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
  Changed();
}

void TIntValueStringList::Clear() {
  items_.clear();
  Changed();
}

void TIntValueStringList::Assign(const TIntValueStringList& source) {
  // Clear would otherwise empty the source before it is read.
  if (&source == this) return;
  Clear();
  // Changed runs once for the Clear and once per pair: copying three pairs calls it four times.
  for (const TIntValueItem& item : source.items_) Add(item.Key, item.Value);
}

void TIntValueStringList::Sort() {
  // A stable sort, so keys that differ only in case keep the order in which they stood.
  std::stable_sort(items_.begin(), items_.end(), [](const TIntValueItem& a, const TIntValueItem& b) {
    return CompareText(a.Key, b.Key) < 0;
  });
  sorted_ = true;
  Changed();
}

// ---- TStrValueStringList

TStrValueStringList::~TStrValueStringList() {
  // Nobody is told about the pairs going away.
  update_count_ = 1;
}

void TStrValueStringList::CheckIndex(Integer index) const {
  if (index < 0 || index >= GetCount()) TList::Error(SListIndexError, index);
}

const String& TStrValueStringList::GetName(Integer index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].Name;
}

const String& TStrValueStringList::GetValueAt(Integer index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].Value;
}

// A linear scan that returns the first match. On a miss index is set to -1, which IndexOfName
// hands on without testing the result.
bool TStrValueStringList::Find(const String& name, Integer& index) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (CompareText(items_[i].Name, name) == 0) {
      index = static_cast<Integer>(i);
      return true;
    }
  }
  index = -1;
  return false;
}

Integer TStrValueStringList::IndexOfName(const String& name) const {
  Integer index;
  Find(name, index);
  return index;
}

// A missing name and a stored empty value look the same here; use Find to tell them apart.
String TStrValueStringList::GetValue(const String& name) const {
  Integer index;
  return Find(name, index) ? items_[static_cast<std::size_t>(index)].Value : String();
}

void TStrValueStringList::SetValue(const String& name, const String& value) {
  Integer index;
  // Only the first pair of that name is replaced; later duplicates, which Add permits, keep their
  // values.
  if (Find(name, index)) {
    items_[static_cast<std::size_t>(index)].Value = value;
    Changed();
  } else {
    InsertItem(GetCount(), name, value);
  }
}

Integer TStrValueStringList::Add(const String& name, const String& value) {
  const Integer index = GetCount();
  InsertItem(index, name, value);
  return index;
}

void TStrValueStringList::InsertItem(Integer index, const String& name, const String& value) {
  if (index < 0 || index > GetCount()) TList::Error(SListIndexError, index);
  // Runs before the vector is touched, so when a descendant raises, the list is unchanged and no
  // notice goes out.
  CheckItem(name, value);
  items_.insert(items_.begin() + index, TStrValueItem{name, value});
  Changed();
}

void TStrValueStringList::Delete(Integer index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
  Changed();
}

void TStrValueStringList::Clear() {
  items_.clear();
  Changed();
}

// The outermost call sends one notice however many changes were made, and even if there were none;
// inner calls leave the count above zero and stay silent. Each call must match a BeginUpdate,
// since a count below zero silences later changes too.
void TStrValueStringList::EndUpdate() {
  --update_count_;
  Changed();
}

void TStrValueStringList::CheckItem(const String& /*name*/, const String& /*value*/) {}

void TStrValueStringList::NotifyChange() {
  if (on_change_) on_change_(this);
}

void TStrValueStringList::Changed() {
  if (update_count_ == 0) NotifyChange();
}

void TStrValueStringList::AssignTo(TPersistent* dest) const {
  auto* list = dynamic_cast<TStrValueStringList*>(dest);
  if (list == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  TUpdateScope<TStrValueStringList> update(*list);
  list->Clear();
  // Going through Add lets the destination's own CheckItem judge each pair. If one is refused,
  // dest has already lost its old pairs and keeps those added so far.
  for (const TStrValueItem& item : items_) list->Add(item.Name, item.Value);
}

// ---- StartupFormatSettings

namespace {
std::unique_ptr<TFormatSettings> startupSettings;
}  // namespace

// The reference holds until FinalizeDalTypes, or until another InitializeDalTypes replaces the
// object.
const TFormatSettings& StartupFormatSettings() {
  Assert(startupSettings != nullptr);
  return *startupSettings;
}

void InitializeDalTypes() {
  // From the pinned start-up defaults: FormatSettings() is changed by the program later.
  const TFormatSettings& locale = DefaultFormatSettings();
  // Filled completely before it is moved into startupSettings, so a failure on the way leaves the
  // previous state in place. Fields are copied one by one: a setting without a line here keeps the
  // value of a fresh TFormatSettings.
  auto s = std::make_unique<TFormatSettings>();
  s->ShortDateFormat = locale.ShortDateFormat;
  s->LongDateFormat = locale.LongDateFormat;
  s->ShortTimeFormat = locale.ShortTimeFormat;
  s->LongTimeFormat = locale.LongTimeFormat;
  s->DateSeparator = locale.DateSeparator;
  s->TimeSeparator = locale.TimeSeparator;
  s->DecimalSeparator = locale.DecimalSeparator;
  s->TimeAMString = locale.TimeAMString;
  s->TimePMString = locale.TimePMString;
  s->ShortMonthNames = locale.ShortMonthNames;
  s->LongMonthNames = locale.LongMonthNames;
  s->ShortDayNames = locale.ShortDayNames;
  s->LongDayNames = locale.LongDayNames;
  startupSettings = std::move(s);
}

void FinalizeDalTypes() { startupSettings.reset(); }

}  // namespace halvoy
