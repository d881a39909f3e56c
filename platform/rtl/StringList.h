// String lists: TStrings (storage left to descendants) and TStringList.
#pragma once

#include <vector>

#include "platform/rtl/Lists.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/Persistent.h"

namespace halvoy {

inline constexpr const char* SDuplicateString = "String list does not allow duplicates";
inline constexpr const char* SSortedListError = "Operation not allowed on sorted list";

// Lines of text with an object each. Descendants supply the storage (Get, GetCount, Put,
// Insert, Delete, Clear, ...); the rest is built on those.
class TStrings : public TPersistent {
  HALVOY_CLASS(TStrings, TPersistent)
 public:
  virtual Integer Add(const String& s);
  virtual Integer AddObject(const String& s, TObject* object);
  void Append(const String& s) { Add(s); }
  virtual void AddStrings(const TStrings& strings);
  // From another TStrings: its lines, objects, delimiter, quote and name-value separator.
  void Assign(const TPersistent* source) override;
  void BeginUpdate();
  void EndUpdate();
  virtual void Clear() = 0;
  virtual void Delete(Integer index) = 0;
  // Same lines in the same order (objects are not compared).
  bool Equals(const TStrings& strings) const;
  virtual void Exchange(Integer index1, Integer index2);
  virtual Integer IndexOf(const String& s) const;
  // First line whose name (text before the separator) matches, by CompareStrings.
  virtual Integer IndexOfName(const String& name) const;
  virtual Integer IndexOfObject(const TObject* object) const;
  virtual void Insert(Integer index, const String& s) = 0;
  virtual void InsertObject(Integer index, const String& s, TObject* object);
  virtual void Move(Integer curIndex, Integer newIndex);

  Integer Count() const { return GetCount(); }
  Integer Capacity() const { return GetCapacity(); }
  virtual void SetCapacity(Integer newCapacity);
  String Strings(Integer index) const { return Get(index); }
  void SetStrings(Integer index, const String& s) { Put(index, s); }
  TObject* Objects(Integer index) const { return GetObject(index); }
  void SetObjects(Integer index, TObject* object) { PutObject(index, object); }

  // Name-value lines "name=value".
  String Names(Integer index) const { return ExtractName(Get(index)); }
  virtual String Values(const String& name) const;
  // Sets the value of the named line, adding one at the end; an empty value deletes it.
  virtual void SetValues(const String& name, const String& value);
  String ValueFromIndex(Integer index) const;
  void SetValueFromIndex(Integer index, const String& value);

  // Every line followed by CR LF; assigning splits at CR, LF or CR LF.
  String Text() const { return GetTextStr(); }
  void SetText(const String& text) { SetTextStr(text); }
  // Lines joined by the delimiter, quoted with QuoteChar when they hold a control
  // character, a space, the quote or the delimiter; a single empty line is two quotes.
  String DelimitedText() const { return JoinDelimited(delimiter_, quote_char_); }
  void SetDelimitedText(const String& value) { SplitDelimited(value, delimiter_, quote_char_); }
  // DelimitedText with "," and '"', whatever Delimiter and QuoteChar are.
  String CommaText() const { return JoinDelimited(',', '"'); }
  void SetCommaText(const String& value) { SplitDelimited(value, ',', '"'); }

  char Delimiter() const noexcept { return delimiter_; }
  void SetDelimiter(char value) noexcept { delimiter_ = value; }
  char QuoteChar() const noexcept { return quote_char_; }
  void SetQuoteChar(char value) noexcept { quote_char_ = value; }
  char NameValueSeparator() const noexcept { return name_value_separator_; }
  void SetNameValueSeparator(char value) noexcept { name_value_separator_ = value; }

 protected:
  [[noreturn]] static void Error(const String& message, Integer data);
  // Text before the name-value separator; empty when there is none.
  String ExtractName(const String& s) const;
  virtual String Get(Integer index) const = 0;
  virtual Integer GetCapacity() const;
  virtual Integer GetCount() const = 0;
  virtual TObject* GetObject(Integer index) const;
  virtual String GetTextStr() const;
  virtual void Put(Integer index, const String& s);
  virtual void PutObject(Integer index, TObject* object);
  virtual void SetTextStr(const String& value);
  // Called when the outermost BeginUpdate starts (true) and EndUpdate ends (false).
  virtual void SetUpdateState(bool updating);
  // Case-insensitive by default (AnsiCompareText).
  virtual int CompareStrings(const String& s1, const String& s2) const;
  Integer UpdateCount() const noexcept { return update_count_; }

 private:
  String JoinDelimited(char delimiter, char quote) const;
  void SplitDelimited(const String& value, char delimiter, char quote);
  std::size_t SeparatorPos(const String& s) const;
  void PutNameValue(Integer index, const String& name, const String& value);

  char delimiter_ = ',';
  char quote_char_ = '"';
  char name_value_separator_ = '=';
  Integer update_count_ = 0;
};

class TStringList;
using TStringListSortCompare = int (*)(TStringList* list, Integer index1, Integer index2);

class TStringList : public TStrings {
  HALVOY_CLASS(TStringList, TStrings)
 public:
  TStringList() = default;

  Integer Add(const String& s) override;
  // On a sorted list the line goes to its place; an equal line is ignored (returning its
  // index), accepted or refused according to Duplicates.
  Integer AddObject(const String& s, TObject* object) override;
  void Clear() override;
  void Delete(Integer index) override;
  void Exchange(Integer index1, Integer index2) override;
  // Binary search of a sorted list: true when found; index is the match or the insert place.
  virtual bool Find(const String& s, Integer& index) const;
  Integer IndexOf(const String& s) const override;
  void Insert(Integer index, const String& s) override;
  void InsertObject(Integer index, const String& s, TObject* object) override;
  void Move(Integer curIndex, Integer newIndex) override;
  virtual void Sort();
  // Sorts an unsorted list with compare.
  virtual void CustomSort(TStringListSortCompare compare);
  void SetCapacity(Integer newCapacity) override;

  TDuplicates Duplicates() const noexcept { return duplicates_; }
  void SetDuplicates(TDuplicates value) noexcept { duplicates_ = value; }
  bool Sorted() const noexcept { return sorted_; }
  void SetSorted(bool value);
  bool CaseSensitive() const noexcept { return case_sensitive_; }
  // Re-sorts a sorted list under the new comparison.
  void SetCaseSensitive(bool value);
  TNotifyEvent OnChange() const noexcept { return on_change_; }
  void SetOnChange(TNotifyEvent value) noexcept { on_change_ = value; }
  TNotifyEvent OnChanging() const noexcept { return on_changing_; }
  void SetOnChanging(TNotifyEvent value) noexcept { on_changing_ = value; }
  // Moves on at every change of the lines or their objects, also under BeginUpdate: what is kept
  // of them elsewhere is known stale by it.
  UInt64 Revision() const noexcept { return revision_; }

 protected:
  // OnChange / OnChanging, unless updates are held back.
  virtual void Changed();
  virtual void Changing();
  String Get(Integer index) const override;
  // One allocation for the whole text, the lines read where they are.
  String GetTextStr() const override;
  Integer GetCapacity() const override;
  Integer GetCount() const override;
  TObject* GetObject(Integer index) const override;
  void Put(Integer index, const String& s) override;
  void PutObject(Integer index, TObject* object) override;
  // A plain list's lines are written over the ones it has: no storage freed and taken again.
  void SetTextStr(const String& value) override;
  void SetUpdateState(bool updating) override;
  // AnsiCompareStr when CaseSensitive, else AnsiCompareText.
  int CompareStrings(const String& s1, const String& s2) const override;
  // Stores a line at index (already checked) between Changing and Changed.
  virtual void InsertItem(Integer index, const String& s, TObject* object);

 private:
  struct TStringItem {
    String str;
    TObject* object = nullptr;
  };
  friend int StringListCompareStrings(TStringList* list, Integer index1, Integer index2);

  void CheckIndex(Integer index) const;
  void ExchangeItems(Integer index1, Integer index2);
  void QuickSort(Integer l, Integer r, TStringListSortCompare compare);

  std::vector<TStringItem> items_;  // size is the capacity
  Integer count_ = 0;
  UInt64 revision_ = 0;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
  bool case_sensitive_ = false;
  TNotifyEvent on_change_;
  TNotifyEvent on_changing_;
};

}  // namespace halvoy
