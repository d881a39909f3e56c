// Containers every part of the data-access library builds on: an owning object list, (text,
// integer) and (name, value) lists, and the start-up copy of the date and time settings.
#pragma once

#include <vector>

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/Persistent.h"

namespace halvoy {

// Frees an item when it leaves the list as deleted (Delete, Remove, Clear, a smaller Count, an
// overwrite); Extract hands the object back. The run-time library's owning list does exactly
// that, so this is it under the library's own name.
class TDalObjectList : public TObjectList {
  HALVOY_CLASS(TDalObjectList, TObjectList)
 public:
  TDalObjectList() = default;
};

struct TIntValueItem {
  String Key;
  Integer Value = 0;
};

class TIntValueStringList : public TObject {
  HALVOY_CLASS(TIntValueStringList, TObject)
 public:
  TIntValueStringList() = default;
  TIntValueStringList(const TIntValueStringList&) = delete;
  TIntValueStringList& operator=(const TIntValueStringList&) = delete;

  const String& GetKey(Integer index) const;
  Integer GetValue(Integer index) const;
  Integer GetCount() const noexcept { return static_cast<Integer>(items_.size()); }
  bool Sorted() const noexcept { return sorted_; }

  Integer Add(const String& key, Integer value);
  void InsertItem(Integer index, const String& key, Integer value);
  void Delete(Integer index);
  void Clear();
  void Assign(const TIntValueStringList& source);
  // By key, case-insensitively (CompareText); lookups of the lexer rely on this order.
  void Sort();

 protected:
  // After every change.
  virtual void Changed() {}

 private:
  void CheckIndex(Integer index) const;

  std::vector<TIntValueItem> items_;
  bool sorted_ = false;
};

struct TStrValueItem {
  String Name;
  String Value;
};

// Ordered name=value pairs; names are found case-insensitively, the first match wins.
class TStrValueStringList : public TPersistent {
  HALVOY_CLASS(TStrValueStringList, TPersistent)
 public:
  TStrValueStringList() = default;
  TStrValueStringList(const TStrValueStringList&) = delete;
  TStrValueStringList& operator=(const TStrValueStringList&) = delete;
  ~TStrValueStringList() override;

  const String& GetName(Integer index) const;
  const String& GetValueAt(Integer index) const;
  Integer GetCount() const noexcept { return static_cast<Integer>(items_.size()); }

  bool Find(const String& name, Integer& index) const;
  Integer IndexOfName(const String& name) const;
  // Empty when there is no such name.
  virtual String GetValue(const String& name) const;
  // Replaces the first pair's value, or appends a pair.
  virtual void SetValue(const String& name, const String& value);
  // Appends without looking for the name.
  Integer Add(const String& name, const String& value);
  void InsertItem(Integer index, const String& name, const String& value);
  void Delete(Integer index);
  void Clear();

  void BeginUpdate() noexcept { ++update_count_; }
  void EndUpdate();

  TNotifyEvent OnChange() const noexcept { return on_change_; }
  void SetOnChange(TNotifyEvent value) noexcept { on_change_ = value; }

 protected:
  void AssignTo(TPersistent* dest) const override;
  // Where a descendant refuses a pair by raising.
  virtual void CheckItem(const String& name, const String& value);
  virtual void NotifyChange();
  void Changed();

 private:
  void CheckIndex(Integer index) const;

  std::vector<TStrValueItem> items_;
  Integer update_count_ = 0;
  TNotifyEvent on_change_;
};

// The date and time settings in force at start-up, with which SQL timestamps are turned into
// text; copied by InitializeDalTypes and never written afterwards.
const TFormatSettings& StartupFormatSettings();

void InitializeDalTypes();
void FinalizeDalTypes();

}  // namespace halvoy
