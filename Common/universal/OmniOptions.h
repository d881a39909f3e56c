// Provider options: the options a provider understands for each kind of component, and a
// component's SpecificOptions, entries "Provider.Name=Value" checked against them.
#pragma once

#include <functional>
#include <vector>

#include "platform/rtl/EnumInfo.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class TComponent;
class TOmniProvider;

// Passes a value to a server object instead of its property setter.
using TOptionValueSetter = TMethod<void(TObject* serverObject, const Variant& value)>;
// A server object's property setter.
using TOptionPropSetter = std::function<bool(Integer prop, const Variant& value)>;

// One option of a provider: how its text converts and which server classes receive it.
class TOption : public TObject {
  HALVOY_CLASS(TOption, TObject)
 public:
  // classes: the server classes it applies to, compared exactly (descendants do not match).
  TOption(const String& optionTitle, TOptionValueSetter valueSetter, const Variant& defaultValue,
          std::vector<TClass> classes, Integer propId);

  const String& OptionTitle() const noexcept { return option_title_; }
  Integer PropId() const noexcept { return prop_id_; }
  const Variant& DefaultValue() const noexcept { return default_value_; }
  const std::vector<TClass>& Classes() const noexcept { return classes_; }
  TOptionValueSetter ValueSetter() const noexcept { return value_setter_; }
  bool AppliesTo(TClass cls) const noexcept;

  virtual String ValueToString(const Variant& value) const;
  virtual Variant StringToValue(const String& text) const;
  virtual bool IsValueValid(const String& text) const;
  // "Invalid value: <text> for option <title>" when the text is not valid.
  void CheckValue(const String& text) const;
  // The values a user may choose, for lists that have them.
  void GetValuesList(TStrings& list) const { FillValuesList(list); }

 protected:
  virtual void FillValuesList(TStrings&) const {}

 private:
  String option_title_;
  Integer prop_id_;
  std::vector<TClass> classes_;
  Variant default_value_;
  TOptionValueSetter value_setter_;
};

// A 32-bit integer: the trimmed text is decimal (or the run-time library's hex forms), nothing
// after it.
class TIntegerOption : public TOption {
  HALVOY_CLASS(TIntegerOption, TOption)
 public:
  using TOption::TOption;
  String ValueToString(const Variant& value) const override;
  Variant StringToValue(const String& text) const override;
  bool IsValueValid(const String& text) const override;
};

class TStringOption : public TOption {
  HALVOY_CLASS(TStringOption, TOption)
 public:
  using TOption::TOption;
};

// "True" or "False", ignoring case and outer blanks.
class TBooleanOption : public TOption {
  HALVOY_CLASS(TBooleanOption, TOption)
 public:
  using TOption::TOption;
  String ValueToString(const Variant& value) const override;
  Variant StringToValue(const String& text) const override;
  bool IsValueValid(const String& text) const override;

 protected:
  void FillValuesList(TStrings& list) const override;
};

// A value of an enumeration by name; the value is its ordinal as one byte. An enumeration whose
// type name begins with "_" is internal: its value names carry a one-character prefix that users
// do not write.
class TEnumeratorOption : public TOption {
  HALVOY_CLASS(TEnumeratorOption, TOption)
 public:
  TEnumeratorOption(const String& optionTitle, const TEnumTypeInfo& typeInfo, const Variant& defaultValue,
                    std::vector<TClass> classes, Integer propId);
  String ValueToString(const Variant& value) const override;
  Variant StringToValue(const String& text) const override;
  bool IsValueValid(const String& text) const override;

 protected:
  void FillValuesList(TStrings& list) const override;

 private:
  // The ordinal of a user's text; -1 when it names no value.
  Integer OrdinalOf(const String& text) const;
  String UserName(Integer ordinal) const;

  const TEnumTypeInfo* type_info_;
  Integer min_value_;
  Integer max_value_;
  bool internal_;
};

// The options of one provider for one kind of component, sorted by name ignoring case; it owns
// them.
class TOptionsList : public TStringList {
  HALVOY_CLASS(TOptionsList, TStringList)
 public:
  explicit TOptionsList(const String& providerName);
  ~TOptionsList() override;

  const String& ProviderName() const noexcept { return provider_name_; }
  // Takes the option.
  void Add(TOption* option);
  TOption* FindOption(const String& name) const;
  // The first option in list order with the id.
  TOption* FindByPropId(Integer id) const;
  // Passes every option that applies to the object's exact class, the value given in values
  // (an entry of this provider or without prefix) or the default, to the object.
  void ApplyOptions(const TStrings& values, TObject* serverObject, const TOptionPropSetter& setter) const;

 private:
  using TStringList::Add;
  String provider_name_;
};

// Splits "Prefix.Name=Value": a "." after the "=" does not count. Parts not found are left as
// they were.
void SplitOptionEntry(const String& text, String& prefix, String& name, String& value);

// The owner's provider: mustExist raises when there is none, else none is answered.
using TProviderSource = std::function<TOmniProvider*(bool mustExist)>;

// A component's specific options. Every stored entry is "Prefix.Name=Value" with the option
// name as the provider writes it; an entry without prefix gets the owner's provider name.
class TSpecificOptionsList : public TStringList {
  HALVOY_CLASS(TSpecificOptionsList, TStringList)
 public:
  TSpecificOptionsList(TComponent* owner, TProviderSource providerSource);

  TComponent* Owner() const noexcept { return owner_; }
  // Raises "Provider is not defined" (or the owner's own message) without one.
  TOmniProvider* GetProvider() const;
  // The value of an entry, empty when absent; a name the provider does not know raises.
  String GetValue(const String& name) const;
  // Validates name and value and sets the entry; an empty value removes it.
  void SetValue(const String& name, const String& value);
  // Also finds an entry by the option's own spelling and, for a bare name, under the owner's
  // provider.
  Integer IndexOfName(const String& name) const override;

  static void SplitName(const String& text, String& prefix, String& name);

  // All or nothing: when an entry is refused, the list keeps the entries it had.
  void Assign(const TPersistent* source) override;

 protected:
  void Put(Integer index, const String& s) override;
  void InsertItem(Integer index, const String& s, TObject* object) override;
  // All or nothing, as Assign.
  void SetTextStr(const String& value) override;

 private:
  String Normalize(const String& text, bool trimName) const;
  // Runs change (which replaces every entry); when it raises, the entries before it come back.
  template <class F>
  void ReplaceAll(F change);

  TComponent* owner_;
  TProviderSource provider_source_;
};

// Owns a component's SpecificOptions and notes whether they changed since they were applied.
class TSpecificOptionsHolder : public TObject {
  HALVOY_CLASS(TSpecificOptionsHolder, TObject)
 public:
  TSpecificOptionsHolder(TComponent* owner, TProviderSource providerSource);
  ~TSpecificOptionsHolder() override;

  TSpecificOptionsList& Values() noexcept { return values_; }
  const TSpecificOptionsList& Values() const noexcept { return values_; }
  bool IsModified() const noexcept { return modified_; }
  void SetIsModified(bool value) noexcept { modified_ = value; }

 protected:
  // Before any change of the list; may refuse it by raising.
  virtual void ValuesChanging() {}
  // After a change: the list is marked modified.
  virtual void ValuesChanged() { modified_ = true; }

 private:
  void ListChanging(TObject*) { ValuesChanging(); }
  void ListChanged(TObject*) { ValuesChanged(); }

  TSpecificOptionsList values_;
  bool modified_ = false;
};

}  // namespace halvoy
