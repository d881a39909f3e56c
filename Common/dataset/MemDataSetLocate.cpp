// The dataset's local filters, sort and searches, all answered by its record store.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Common/base/DalTypes.h"
#include "Common/dataset/MemDataSet.h"
#include "Common/store/DalCompare.h"
#include "Common/store/FieldDesc.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/SqlTimeStampVariant.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

namespace {

// Runs the dataset's filters, ordering and searches by moving the record store's cursor and then
// refilling the dataset's own buffers with Resync. The property setters settle open edits, hand
// the new setting to the store, have an active dataset's rows judged or sorted again and show the
// result. Searches turn each key value into the byte form the store compares; LocateRecord halves
// the record numbers where leading keys match the sort columns and scans otherwise. While it runs,
// DoDataChanged only notes a change, and EndResyncSuspension catches up afterwards. LocateRecord
// moves just the store's cursor, so Locate must Resync on a hit, while Lookup reads the found
// record from the temporary buffer.
template <class T>
void PutKey(TMemDataSet::TLocateKey& key, const T& value, Word length = sizeof(T)) {
  key.Buffer.assign(sizeof(T), 0);
  std::memcpy(key.Buffer.data(), &value, sizeof(T));
  key.Length = length;
  key.Null = false;
}

// Replaces the key's type as well, so a memo, GUID or variant key is compared as plain ANSI text.
// Length leaves out the closing zero.
void PutText(TMemDataSet::TLocateKey& key, const String& text) {
  key.Buffer.assign(text.begin(), text.end());
  key.Buffer.push_back(0);
  key.Length = static_cast<Word>(text.size());
  key.DataType = dtAnsiText;
  key.Null = false;
}

void PutWideText(TMemDataSet::TLocateKey& key, const WideString& text) {
  key.Buffer.assign((text.size() + 1) * sizeof(char16_t), 0);
  std::memcpy(key.Buffer.data(), text.data(), text.size() * sizeof(char16_t));
  // Length counts characters, not bytes: "ab" gives Length 2 over a buffer of six bytes.
  key.Length = static_cast<Word>(text.size());
  key.DataType = dtWideText;
  key.Null = false;
}

}  // namespace

// ---- filters

void TMemDataSet::ActivateFilters() {
  if (data_ == nullptr) return;
  // Starts from nothing, because the lines below install only what is present: an earlier handler
  // or text would otherwise stay in force.
  DeactivateFilters();
  if (OnFilterRecord()) data_->FilterFunc = MakeMethod<&TMemDataSet::RecordFilter>(this);
  if (!Trim(Filter()).empty()) data_->SetFilterText(Filter());
  data_->SetFilterCaseInsensitive(FilterOptions().Contains(foCaseInsensitive));
  data_->SetFilterNoPartialCompare(FilterOptions().Contains(foNoPartialCompare));
}

// Only clears the conditions; the rows keep their old verdicts until the caller runs
// FilterUpdated. The same holds for ActivateFilters.
void TMemDataSet::DeactivateFilters() {
  if (data_ == nullptr) return;
  data_->FilterFunc = {};
  data_->SetFilterText("");
}

// The store calls this for a record it is judging. In the dsFilter state GetActiveRecBuf returns
// filter_buffer_, so the handler's field reads see that record and not the active one. State and
// buffer are both put back, which lets one call run inside another.
bool TMemDataSet::RecordFilter(Byte* recBuf) {
  const TDataSetState saved = SetTempState(dsFilter);
  const TRecordBuffer savedBuffer = filter_buffer_;
  filter_buffer_ = recBuf;
  bool accept = true;
  try {
    OnFilterRecord()(this, accept);
  } catch (...) {
    // When the handler throws, accept keeps the value it had by then, which is true if the handler
    // had not yet changed it.
    InternalHandleException();
  }
  filter_buffer_ = savedBuffer;
  RestoreState(saved);
  return accept;
}

void TMemDataSet::SetFiltered(bool value) {
  // An open edit is settled and the store's cursor is brought to the active record before the row
  // set changes under them.
  if (Active()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  if (value == Filtered()) return;
  // A closed dataset's filters are installed by the open, once its fields are bound.
  try {
    if (value && Active())
      ActivateFilters();
    else if (!value)
      DeactivateFilters();
    TDataSet::SetFiltered(value);
    if (Active()) data_->FilterUpdated();
  } catch (...) {
    // A filter that cannot be judged is not switched on: the rows stay as they were.
    if (value && Active()) {
      DeactivateFilters();
      TDataSet::SetFiltered(false);
      data_->FilterUpdated();
      Resync({});
    }
    throw;
  }
  if (Active()) {
    Resync({});
    First();
  }
}

void TMemDataSet::SetFilterText(const String& value) {
  if (Active()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  if (value == Filter()) return;
  // Kept for the case where the new text parses but fails while rows are judged with it.
  const String previous = Filter();
  // The store keeps the filter in place when the new text does not parse.
  if (data_ != nullptr && Filtered()) data_->SetFilterText(Trim(value).empty() ? String() : value);
  // Set after the store has taken the text, so a text that does not parse throws above and leaves
  // the property as it was.
  TDataSet::SetFilterText(value);
  if (Active() && Filtered()) {
    try {
      data_->FilterUpdated();
    } catch (...) {
      // The store went back to the filter its rows were judged by; so does the property.
      TDataSet::SetFilterText(previous);
      Resync({});
      throw;
    }
    Resync({});
    First();
  }
}

void TMemDataSet::SetFilterOptions(TFilterOptions value) {
  if (Active()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  if (value == FilterOptions()) return;
  // The store gets the options even while no filter is on; rows are judged again only when one is.
  if (data_ != nullptr) {
    data_->SetFilterCaseInsensitive(value.Contains(foCaseInsensitive));
    data_->SetFilterNoPartialCompare(value.Contains(foNoPartialCompare));
  }
  TDataSet::SetFilterOptions(value);
  if (Active() && Filtered()) {
    data_->FilterUpdated();
    Resync({});
    First();
  }
}

void TMemDataSet::SetOnFilterRecord(TFilterRecordEvent value) {
  if (Active()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  // RecordFilter asks for the handler at each call, so the property must hold the new one before
  // FilterUpdated judges the rows.
  TDataSet::SetOnFilterRecord(value);
  if (data_ != nullptr && Active()) {
    // A handler set while Filtered is off stays out of the store; ActivateFilters installs it
    // later.
    if (Filtered() && value)
      data_->FilterFunc = MakeMethod<&TMemDataSet::RecordFilter>(this);
    else
      data_->FilterFunc = {};
  }
  if (Active()) {
    data_->FilterUpdated();
    Resync({});
    First();
  }
}

// ---- sorting

void TMemDataSet::SetIndexFieldNames(const String& value) {
  if (value == index_field_names_) return;
  if (Active()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  // Just a TMemData store sorts here; with another store, or none yet, the names are merely
  // remembered.
  if (auto* mem = dynamic_cast<TMemData*>(data_.get())) {
    // A range in force is dropped before the order changes, and the filter flags are reset because
    // rows were judged with that range.
    if (ranged_) {
      ranged_ = false;
      mem->FilterRangeFunc = {};
      mem->ResetFilterFlags();
    }
    mem->SetIndexFieldNames(value);
    // Assigned after the store's call, so names it refuses with an exception do not replace the
    // old ones.
    index_field_names_ = value;
    if (Active() && !HasLocalDetailLinks()) Resync({});
    return;
  }
  index_field_names_ = value;
}

// ---- finding

bool TMemDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  const bool activate = !Filtered();
  if (activate) {
    ActivateFilters();
    data_->FilterUpdated();
  }
  bool found = false;
  try {
    data_->BeginSearch();
    try {
      if (goForward) {
        if (restart) data_->SetToBegin();
        data_->GetNextRecord(nullptr);
      } else {
        if (restart) data_->SetToEnd();
        data_->GetPriorRecord(nullptr);
      }
    } catch (...) {
      // BeginSearch must be matched by EndSearch on the failing path too.
      data_->EndSearch();
      throw;
    }
    data_->EndSearch();
    // A move that runs out of matching records ends at Bof or Eof, so being at neither means a
    // hit.
    found = !data_->Bof() && !data_->Eof();
  } catch (...) {
    if (activate) {
      DeactivateFilters();
      data_->FilterUpdated();
    }
    throw;
  }
  // The buffers are refilled over the rows the dataset shows, not the ones the search saw.
  if (activate) {
    DeactivateFilters();
    data_->FilterUpdated();
  }
  if (found) Resync({rmExact, rmCenter});
  SetFound(found);
  if (found) DoAfterScroll();
  return found;
}

// ---- key values

void TMemDataSet::VariantToFieldBuffer(const Variant& value, bool exact, Word dataType, TLocateKey& key) {
  // The key starts as null, so every early return below leaves a valid null key.
  key.Buffer.clear();
  key.Null = true;
  key.Length = 0;
  key.DataType = dataType;
  if (VarIsEmpty(value) || VarIsNull(value)) return;
  Variant v = value;
  const bool text = VarIsStr(v);
  if (text && !exact) {
    // The types listed keep their own conversion in the second switch even for text.
    switch (dataType) {
      case dtWideText:
      case dtWideTextRef:
      case dtBoolean:
      case dtFixedBytes:
      case dtVarBytes:
      case dtVarBytesRef:
      case dtBlob:
      case dtWideMemo: break;
      default: key.DataType = dtAnsiText;
    }
  } else if (text && dataType >= dtInt8 && dataType <= dtSqlTimeStamp) {
    const String s = VarToStr(v);
    switch (dataType) {
      case dtInt64:
      case dtUInt32:
      case dtUInt64: v = Variant(StrToInt64(s)); break;
      case dtSingle: v = Variant(static_cast<Single>(StrToFloat(s))); break;
      case dtDouble:
      case dtCurrency:
      case dtBcd:
      case dtFmtBcd: v = Variant(static_cast<Double>(StrToFloat(s))); break;
      case dtDate: v = VarFromDateTime(StrToDate(s)); break;
      case dtTime: v = VarFromDateTime(StrToTime(s)); break;
      case dtDateTime: v = VarFromDateTime(StrToDateTime(s)); break;
      case dtSqlTimeStamp: v = VarSQLTimeStampCreate(StrToSQLTimeStamp(s)); break;
      // Left as text here; VarToExtended parses it below.
      case dtExtended: break;
      default: v = Variant(StrToInt(s));
    }
  }
  switch (key.DataType) {
    case dtAnsiText:
    case dtAnsiTextRef: {
      const String s = VarToStr(v);
      // Where the store keeps empty strings as null, an empty key must be null too, or it would
      // never match those records.
      if (s.empty() && data_ != nullptr && data_->EmptyStrToNull()) {
        key.DataType = dtAnsiText;
        return;
      }
      PutText(key, s);
      break;
    }
    case dtWideText:
    case dtWideTextRef: {
      const WideString s = VarToWideStr(v);
      if (s.empty() && data_ != nullptr && data_->EmptyStrToNull()) {
        key.DataType = dtWideText;
        return;
      }
      PutWideText(key, s);
      break;
    }
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtUInt8:
    // The narrow integers all go out as four-byte keys, while DataType still names the field's
    // type.
    case dtUInt16: PutKey<Integer>(key, VarToInteger(v)); break;
    case dtInt64: PutKey<Int64>(key, VarToInt64(v)); break;
    case dtUInt64: PutKey<UInt64>(key, VarToUInt64(v)); break;
    // Goes through 64 bits so that values above the signed 32-bit range, such as 3000000000,
    // survive.
    case dtUInt32: PutKey<Cardinal>(key, static_cast<Cardinal>(VarToInt64(v))); break;
    case dtSingle: PutKey<Single>(key, static_cast<Single>(VarToDouble(v))); break;
    case dtDouble:
    case dtCurrency: PutKey<Double>(key, VarToDouble(v)); break;
    case dtExtended: {
      // The 80-bit form: the first ten bytes of the x87 long double.
      const Extended e = VarToExtended(v);
      key.Buffer.assign(10, 0);
      std::memcpy(key.Buffer.data(), &e, 10);
      key.Length = 10;
      key.Null = false;
      break;
    }
    case dtBcd: PutKey<Int64>(key, VarToCurrency(v).Scaled()); break;
    case dtFmtBcd: PutKey<TBcd>(key, VarToBcd(v)); break;
    case dtDate:
    case dtTime:
    case dtDateTime:
      // All three kinds become one date-time number, and the key's type changes to dtDouble so
      // that the store reads it as such.
      PutKey<Double>(key, VarToDateTime(v));
      key.DataType = dtDouble;
      break;
    case dtSqlTimeStamp: PutKey<TSQLTimeStamp>(key, VarToSQLTimeStamp(v)); break;
    case dtBoolean: {
      const Byte b = VarToBoolean(v) ? 1 : 0;
      key.Buffer.assign(2, 0);  // the store reads a boolean as a 16-bit word
      key.Buffer[0] = b;
      key.Length = 1;
      key.Null = false;
      break;
    }
    case dtFixedBytes:
    case dtVarBytes:
    case dtVarBytesRef: {
      key.DataType = dtFixedBytes;
      if (VarIsStr(v)) {
        const String s = VarToStr(v);
        key.Buffer.assign(s.begin(), s.end());
      } else {
        // Anything but a string must be a byte array here. Its own bounds are used, and an array
        // without elements gives an empty key that is not null.
        if (!VarIsArray(v)) AssertFailed("Assertion failure");
        const Integer low = VarArrayLowBound(v, 1);
        const Integer high = VarArrayHighBound(v, 1);
        for (Integer i = low; i <= high; ++i)
          key.Buffer.push_back(static_cast<Byte>(VarToInteger(VarArrayGet(v, {i}))));
      }
      key.Length = static_cast<Word>(key.Buffer.size());
      key.Null = false;
      break;
    }
    case dtBlob:
    case dtMemo:
    case dtVariant:
    case dtGuid: PutText(key, VarToStr(v)); break;
    case dtWideMemo: PutWideText(key, VarToWideStr(v)); break;
    default: throw EConvertError("Cannot convert type");
  }
}

// ---- searching

namespace {

// The prepared keys of one search.
struct TKeys {
  std::vector<TFieldDesc*> Fields;
  std::vector<TMemDataSet::TLocateKey> Values;
  std::vector<TSortColumn*> Columns;  // the sort column of each prefix key
};

}  // namespace

// Returns whether a record was found. On a hit the store's cursor stays on it unless savePos is
// set; on a miss it returns to where it was. Fields and values are taken by value because they are
// reordered here.
bool TMemDataSet::LocateRecord(std::vector<TFieldDesc*> keyFields, Variant keyValues, Integer options,
                               bool savePos) {
  if (keyFields.empty()) return false;
  CheckBrowseMode();
  CursorPosChanged();
  UpdateCursorPos();
  Integer compareOptions = 0;
  if (options & lxCaseInsensitive) compareOptions |= coCaseInsensitive;
  // The names cross over: lxPartialKey asks for coPartialCompare, while lxPartialCompare asks for
  // coContained.
  if (options & lxPartialKey) compareOptions |= coPartialCompare;
  if (options & lxPartialCompare) compareOptions |= coContained;
  const bool nearest = (options & lxNearest) != 0;
  const bool fromNext = (options & lxNext) != 0;
  const bool backwards = (options & lxUp) != 0;

  TRecordBuffer rec = TempBuffer();
  ReleaseBufferRef(rec, true);
  // A change heard while the search moves the store's cursor is caught up at its end.
  resync_disabled_ = true;
  // Covers the exits by exception; the normal returns go through EndResyncSuspension.
  struct TSuspension {
    bool& disabled;
    ~TSuspension() { disabled = false; }
  } suspension{resync_disabled_};
  TRecBookmark saved{};
  data_->GetBookmark(saved);
  auto* mem = dynamic_cast<TMemData*>(data_.get());

  // One value per key: a lone value (or a list of another length for one key) is the first key's.
  const std::size_t count = keyFields.size();
  // Values missing from a shorter list stay empty and so become null keys, which match null fields
  // only.
  std::vector<Variant> values(count);
  if (!VarIsArray(keyValues) || (count == 1 && VarArrayHighBound(keyValues, 1) != 0)) {
    values[0] = keyValues;
  } else {
    const Integer low = VarArrayLowBound(keyValues, 1);
    const Integer high = VarArrayHighBound(keyValues, 1);
    for (std::size_t i = 0; i < count && low + static_cast<Integer>(i) <= high; ++i)
      values[i] = VarArrayGet(keyValues, {low + static_cast<Integer>(i)});
  }

  // Calculated values are not filled by the store's read, so a key on one needs GetCalcFields for
  // each record.
  bool calc = false;
  for (TFieldDesc* desc : keyFields)
    if (desc->FieldDescKind() == fdkCalculated) calc = true;

  std::vector<TSortColumn*> columns;
  std::size_t prefix = 0;
  if (mem != nullptr && (options & (lxPartialKey | lxNearest | lxPartialCompare)) == 0) {
    const TDalObjectList& sort = mem->IndexFields();
    for (Integer c = 0; c < sort.Count(); ++c) {
      auto* column = static_cast<TSortColumn*>(sort.Items(c));
      // Halving works only if the rows are sorted by the same case rule the keys are compared
      // with.
      if ((column->SortType == stCaseInsensitive) != ((compareOptions & coCaseInsensitive) != 0)) break;
      // Moves the keys that match the leading sort columns to the front, in sort order. With sort
      // A;B;C and keys C;A, A is moved first, B is not among the keys, and the loop ends with
      // prefix 1 and keys A;C.
      auto at = std::find(keyFields.begin() + static_cast<std::ptrdiff_t>(prefix), keyFields.end(),
                          column->FieldDesc);
      if (at == keyFields.end()) break;
      const auto from = static_cast<std::size_t>(at - keyFields.begin());
      std::rotate(keyFields.begin() + static_cast<std::ptrdiff_t>(prefix), at, at + 1);
      // The values turn with the fields, so each key keeps its own value.
      std::rotate(values.begin() + static_cast<std::ptrdiff_t>(prefix),
                  values.begin() + static_cast<std::ptrdiff_t>(from),
                  values.begin() + static_cast<std::ptrdiff_t>(from) + 1);
      columns.push_back(column);
      ++prefix;
    }
  }
  std::vector<TLocateKey> keys(count);
  try {
    for (std::size_t i = 0; i < count; ++i)
      VariantToFieldBuffer(values[i], i < prefix, keyFields[i]->DataType(), keys[i]);
  } catch (const Exception&) {
    // A key the binary search cannot take is still compared as text by the scan.
    prefix = 0;
    for (std::size_t i = 0; i < count; ++i)
      VariantToFieldBuffer(values[i], false, keyFields[i]->DataType(), keys[i]);
  }

  auto read = [&](Integer recNo) {
    data_->SetRecordNo(recNo);
    data_->GetRecord(rec);
    if (calc) GetCalcFields(rec);
  };
  // Key against the record by the prefix: above zero when the key sorts after the record.
  auto comparePrefix = [&]() {
    for (std::size_t i = 0; i < prefix; ++i) {
      const bool recNull = data_->GetNull(keyFields[i], rec);
      const bool keyNull = keys[i].IsNull();
      // Two nulls count as equal, so the next key decides.
      if (recNull && keyNull) continue;
      const bool nullsLast = (data_->GetSortOptions(columns[i]) & coNullsLast) != 0;
      Integer result;
      if (recNull)
        result = nullsLast ? -1 : 1;
      else if (keyNull)
        result = nullsLast ? 1 : -1;
      else
        result = data_->CompareFieldValue(keys[i].Buffer.data(), keys[i].Length,
                                          compareOptions | (columns[i]->SortType == stBinary ? coBinary : 0),
                                          rec, keyFields[i], keys[i].DataType);
      // Makes the sign mean position, not size: in rows 30, 20, 10 the key 20 is less than the
      // first record but lies after it, so the result must be positive. Results from nulls are
      // turned as well.
      if (columns[i]->DescendingOrder) result = -result;
      if (result != 0) return result;
    }
    return 0;
  };

  // A plain scan for an exact, case-sensitive match asks only whether two texts are equal, and the
  // collation holds texts equal only when they are identical: the ordinal comparison answers the
  // same without building collation keys for every record.
  auto plainText = [](Word type) {
    return type == dtAnsiText || type == dtAnsiTextRef || type == dtFixedAnsiText || type == dtWideText ||
           type == dtWideTextRef || type == dtFixedWideText;
  };
  std::vector<Integer> scanOptions(count, compareOptions);
  for (std::size_t i = 0; i < count; ++i)
    if (!nearest && compareOptions == 0 && plainText(keys[i].DataType) && plainText(keyFields[i]->DataType()))
      scanOptions[i] = coBinary;

  bool found = false;
  bool prefixHit = false;
  bool done = false;
  Integer low = 1;
  Integer high = data_->GetRecordCount();
  // The search range begins after the current record; if there is none, the cursor is put back and
  // the search ends.
  if (prefix > 0 && fromNext) {
    data_->GetNextRecord(nullptr);
    if (data_->Eof()) {
      if (!data_->Bof()) data_->SetToBookmark(saved);
      return EndResyncSuspension(false);
    }
    low = data_->GetRecordNo();
  }
  if (prefix > 0 && backwards) {
    data_->GetPriorRecord(nullptr);
    high = data_->GetRecordNo();
  }
  if (prefix > 0) {
    if (mem != nullptr) {
      // The record-number list holds only items whose filter verdict is known: settle them all.
      for (TItemHeader* item = mem->FirstItem(); item != nullptr; item = item->Next) mem->OmitRecord(item);
      // The minimum keeps the limit set by a backward search.
      high = std::min(high, mem->BuildRecordNoCache());
    }
    // Record numbers start at 1, so zero stands for no hit.
    Integer hit = 0;
    // An empty range, as when nothing lies before the current record, counts as no hit.
    if (high >= 1 && low <= high) {
      read(low);
      Integer c = comparePrefix();
      if (c <= 0) {
        if (c == 0) hit = low;
      } else {
        read(high);
        c = comparePrefix();
        if (c >= 0) {
          if (c == 0) hit = high;
        } else {
          Integer lo = low, hi = high;
          // Both ends have been ruled out, so the key lies strictly between lo and hi. For rows 10
          // to 50 in tens and key 40, middle is 3 (30, so lo becomes 3) and then 4, the hit;
          // neighbours with no hit end the loop.
          while (hi - lo > 1) {
            const Integer middle = (lo + hi) / 2;
            read(middle);
            c = comparePrefix();
            if (c > 0) {
              lo = middle;
            } else if (c < 0) {
              hi = middle;
            } else {
              hit = middle;
              break;
            }
          }
        }
      }
    }
    if (hit == 0) {
      // Without a record equal on the prefix none can match the whole key, so no scan follows.
      done = true;
    } else {
      // The first equal record in the search direction.
      const Integer step = backwards ? 1 : -1;
      Integer at = hit;
      // Halving may land anywhere in a run of equal records. If records 4 to 7 are equal and the
      // hit is 6, a forward search steps back to 4 and a backward one goes up to 7.
      while (at + step >= low && at + step <= high) {
        read(at + step);
        if (comparePrefix() != 0) break;
        at += step;
      }
      // The last probe may have read a record outside the run, so the cursor and rec are set on
      // the chosen one again.
      read(at);
      if (prefix == count) {
        found = true;
        done = true;
      } else {
        prefixHit = true;
      }
    }
  }
  if (!done) {
    // Only a fresh forward search starts at the top; the others go on from the cursor, which a
    // prefix hit has already placed.
    if (!fromNext && !backwards && prefix == 0) data_->SetToBegin();
    bool checkCurrent = prefixHit;
    for (;;) {
      // The prefix hit is already in rec and must be tested before the cursor moves on.
      if (checkCurrent) {
        checkCurrent = false;
      } else {
        if (backwards)
          data_->GetPriorRecord(rec);
        else
          data_->GetNextRecord(rec);
        if (data_->Bof() || data_->Eof()) {
          // With lxNearest, running off the end still counts as found.
          found = nearest;
          break;
        }
        if (calc) GetCalcFields(rec);
      }
      bool match = true;
      bool past = false;
      for (std::size_t i = 0; i < count; ++i) {
        const bool recNull = data_->GetNull(keyFields[i], rec);
        const bool keyNull = keys[i].IsNull();
        if (recNull && keyNull) continue;
        if (recNull || keyNull) {
          match = false;
          break;
        }
        const Integer c = data_->CompareFieldValue(keys[i].Buffer.data(), keys[i].Length, scanOptions[i], rec,
                                                   keyFields[i], keys[i].DataType);
        if (c != 0) {
          // A negative result means the key sorts before this record. Scanning 10, 20, 30 for 25
          // with lxNearest stops at 30.
          past = nearest && c < 0;
          match = false;
          break;
        }
      }
      if (match || past) {
        found = true;
        break;
      }
    }
  }
  // At Bof and Eof together there are no rows, and the bookmark has nothing to return to.
  if ((savePos || !found) && !(data_->Bof() && data_->Eof())) data_->SetToBookmark(saved);
  return EndResyncSuspension(found);
}

// Ends the quiet period of a search and does the one refresh that changes heard meanwhile asked
// for. Both flags are cleared before Resync, so a change heard during it is handled at once. The
// result is passed through for the caller's return.
bool TMemDataSet::EndResyncSuspension(bool found) {
  resync_disabled_ = false;
  if (data_changed_) {
    data_changed_ = false;
    UpdateCursorPos();
    CursorPosChanged();
    Resync({});
  }
  return found;
}

void TMemDataSet::DoDataChanged() {
  if (resync_disabled_) {
    // However many changes arrive during a search, they become a single refresh.
    data_changed_ = true;
    return;
  }
  if (!Active()) return;
  // A grid reading its window may have another record active: the buffers are re-read around the
  // cursor's own record, which keeps its place, and the grid's is put back.
  const Integer shown = ActiveRecord();
  const Integer own = CursorRecordIndex();
  if (own != shown) SetActiveRecordIndex(own);
  UpdateCursorPos();
  Resync({});
  // The refresh may leave fewer rows: if row 9 was shown and 6 remain, the index becomes 5.
  if (own != shown) SetActiveRecordIndex(std::min(shown, BufferedRecordCount() - 1));
}

bool TMemDataSet::LocateRecord(const String& keyFields, const Variant& keyValues, TLocateOptions options,
                               bool savePos) {
  std::vector<TFieldDesc*> descs;
  if (data_ == nullptr) return false;
  std::size_t start = 0;
  while (start <= keyFields.size()) {
    std::size_t end = keyFields.find(';', start);
    if (end == String::npos) end = keyFields.size();
    const String name = Trim(keyFields.substr(start, end - start));
    // Empty names and names the store does not know are left out.
    if (TFieldDesc* desc = name.empty() ? nullptr : data_->FindField(name)) descs.push_back(desc);
    // The last name has end equal to the size, so start moves past it and the loop ends: for "A;B"
    // start goes 0, 2, 4.
    start = end + 1;
  }
  Integer bits = 0;
  if (options.Contains(loCaseInsensitive)) bits |= lxCaseInsensitive;
  if (options.Contains(loPartialKey)) bits |= lxPartialKey;
  return LocateRecord(std::move(descs), keyValues, bits, savePos);
}

bool TMemDataSet::Locate(const String& keyFields, const Variant& keyValues, TLocateOptions options) {
  // The before-scroll event is raised even if the search then fails; the after-scroll event
  // follows a hit only.
  DoBeforeScroll();
  const bool found = LocateRecord(keyFields, keyValues, options, false);
  if (found) {
    Resync({rmExact, rmCenter});
    DoAfterScroll();
  }
  return found;
}

bool TMemDataSet::Locate(const std::vector<TField*>& keyFields, const Variant& keyValues,
                         TLocateOptions options) {
  DoBeforeScroll();
  std::vector<TFieldDesc*> descs;
  for (TField* field : keyFields)
    if (TFieldDesc* desc = GetFieldDesc(field)) descs.push_back(desc);
  Integer bits = 0;
  if (options.Contains(loCaseInsensitive)) bits |= lxCaseInsensitive;
  if (options.Contains(loPartialKey)) bits |= lxPartialKey;
  const bool found = LocateRecord(std::move(descs), keyValues, bits, false);
  if (found) {
    Resync({rmExact, rmCenter});
    DoAfterScroll();
  }
  return found;
}

// Reads fields of a matching record without moving the dataset to it, and returns Null when there
// is no match.
Variant TMemDataSet::Lookup(const String& keyFields, const Variant& keyValues, const String& resultFields) {
  Variant result = Null();
  if (Active() && Filtered()) {
    // Judging the rows again may drop the current one, so its bookmark is tried first and the
    // first record is the fallback.
    TBookmark bookmark = GetBookmark();
    CheckBrowseMode();
    UpdateCursorPos();
    data_->FilterUpdated();
    Resync({});
    if (!bookmark.empty() && BookmarkValid(bookmark))
      GotoBookmark(bookmark);
    else
      First();
    FreeBookmark(bookmark);
  }
  if (!LocateRecord(keyFields, keyValues, {}, true)) return result;
  std::vector<TField*> fields;
  GetFieldList(fields, resultFields);
  // LocateRecord has put the cursor back, but the found record is still in the temporary buffer.
  // Its calculated fields are worked out before the state changes to read from there.
  CalculateFields(TempBuffer());
  // The search has posted any open edit: the fields read the found record in the calculation
  // state, and the dataset returns to browsing.
  const TDataSetState saved = SetTempState(dsCalcFields);
  try {
    // One field gives its bare value, several give a zero-based array in the order of
    // resultFields, and none leaves Null.
    if (fields.size() == 1) {
      result = fields[0]->Value();
    } else if (!fields.empty()) {
      result = VarArrayCreate({0, static_cast<Integer>(fields.size()) - 1}, varVariant);
      for (std::size_t i = 0; i < fields.size(); ++i)
        VarArrayPut(result, fields[i]->Value(), {static_cast<Integer>(i)});
    }
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return result;
}

}  // namespace halvoy
