/*
 * Turns option texts into values for server objects and keeps each component's list of such texts
 * in one checked form. A text enters a TSpecificOptionsList through Put or InsertItem, where
 * Normalize has the provider validate it and spell its name. Later TOptionsList::ApplyOptions
 * matches the stored entries against a provider's options, converts the values and hands them to
 * the server object. The holder turns list events into ValuesChanging, which may refuse a change,
 * and ValuesChanged, which marks the options for another pass.
 */
#include "Common/universal/OmniOptions.h"

#include "Common/universal/OmniProvider.h"
#include "Common/universal/UniversalConsts.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TOption, TObject)
HALVOY_CLASS_IMPL(TIntegerOption, TOption)
HALVOY_CLASS_IMPL(TStringOption, TOption)
HALVOY_CLASS_IMPL(TBooleanOption, TOption)
HALVOY_CLASS_IMPL(TEnumeratorOption, TOption)
HALVOY_CLASS_IMPL(TOptionsList, TStringList)
HALVOY_CLASS_IMPL(TSpecificOptionsList, TStringList)
HALVOY_CLASS_IMPL(TSpecificOptionsHolder, TObject)

// ---- Options -----------------------------------------------------------------------------------

TOption::TOption(const String& optionTitle, TOptionValueSetter valueSetter, const Variant& defaultValue,
                 std::vector<TClass> classes, Integer propId)
    : option_title_(optionTitle),
      prop_id_(propId),
      classes_(std::move(classes)),
      default_value_(defaultValue),
      value_setter_(valueSetter) {}

// An option built with no classes applies to nothing.
bool TOption::AppliesTo(TClass cls) const noexcept {
  for (TClass candidate : classes_) {
    if (candidate == cls) return true;
  }
  return false;
}

String TOption::ValueToString(const Variant& value) const { return VarToStr(value); }

Variant TOption::StringToValue(const String& text) const { return Variant(text); }

bool TOption::IsValueValid(const String&) const { return true; }

void TOption::CheckValue(const String& text) const {
  if (!IsValueValid(text)) throw Exception(Format(SInvalidOptionValue, {text, option_title_}));
}

String TIntegerOption::ValueToString(const Variant& value) const {
  // The variant is converted before its integer member is read, so a default held as another
  // numeric type or as text still reads correctly.
  return IntToStr(static_cast<Int64>(VarAsType(value, varInteger).Data().VInteger));
}

Variant TIntegerOption::StringToValue(const String& text) const { return Variant(StrToInt(Trim(text))); }

// Every 32-bit value is accepted: the text is parsed, not compared with a not-a-number mark.
bool TIntegerOption::IsValueValid(const String& text) const {
  Integer value = 0;
  return TryStrToInt(Trim(text), value);
}

String TBooleanOption::ValueToString(const Variant& value) const {
  return VarAsType(value, varBoolean).Data().VBoolean ? "True" : "False";
}

Variant TBooleanOption::StringToValue(const String& text) const {
  // Whatever is not "True" becomes false, so "yes" would too; call CheckValue first, as
  // ApplyOptions does, to have such a text refused.
  return Variant(SameText(Trim(text), "True"));
}

bool TBooleanOption::IsValueValid(const String& text) const {
  const String trimmed = Trim(text);
  return SameText(trimmed, "True") || SameText(trimmed, "False");
}

void TBooleanOption::FillValuesList(TStrings& list) const {
  list.Add("False");
  list.Add("True");
}

// The value setter is null, so ApplyOptions passes enumeration values through the property setter
// under the option's id.
TEnumeratorOption::TEnumeratorOption(const String& optionTitle, const TEnumTypeInfo& typeInfo,
                                     const Variant& defaultValue, std::vector<TClass> classes, Integer propId)
    : TOption(optionTitle, nullptr, defaultValue, std::move(classes), propId),
      type_info_(&typeInfo),
      min_value_(typeInfo.MinValue()),
      max_value_(typeInfo.MaxValue()),
      internal_(!typeInfo.Name().empty() && typeInfo.Name()[0] == '_') {}

String TEnumeratorOption::UserName(Integer ordinal) const {
  const String& name = type_info_->ValueName(ordinal);
  // Drops the mark that OrdinalOf puts back: in an internal enumeration "_Auto" is shown as
  // "Auto", and a user's "Auto" is looked up as "_Auto".
  return internal_ ? name.substr(1) : name;
}

Integer TEnumeratorOption::OrdinalOf(const String& text) const {
  const String trimmed = Trim(text);
  return type_info_->ValueOf(internal_ ? "_" + trimmed : trimmed);
}

String TEnumeratorOption::ValueToString(const Variant& value) const {
  return UserName(VarAsType(value, varInteger).Data().VInteger);
}

Variant TEnumeratorOption::StringToValue(const String& text) const {
  const Integer ordinal = OrdinalOf(text);
  // The value travels as one byte, so an ordinal of 256 would arrive as 0; an unknown name, which
  // gives -1, is stopped here as well.
  Assert(ordinal >= 0 && ordinal < 256, "Enumeration value out of a byte's range");
  return Variant(static_cast<Byte>(ordinal));
}

bool TEnumeratorOption::IsValueValid(const String& text) const { return OrdinalOf(text) >= 0; }

void TEnumeratorOption::FillValuesList(TStrings& list) const {
  for (Integer ordinal = min_value_; ordinal <= max_value_; ++ordinal) list.Add(UserName(ordinal));
}

// ---- Option lists ------------------------------------------------------------------------------

TOptionsList::TOptionsList(const String& providerName) : provider_name_(providerName) {
  // FindOption relies on this order, since Find searches a sorted list; with case ignored,
  // "fetchall" finds "FetchAll".
  SetSorted(true);
  SetCaseSensitive(false);
}

TOptionsList::~TOptionsList() {
  for (Integer i = 0; i < Count(); ++i) FreeObject(Objects(i));
}

void TOptionsList::Add(TOption* option) {
  // Holds the option until the list has it: if AddObject raises, the option is freed here, and
  // after the release the list's destructor frees it.
  TOwned<TOption> owned(option);
  AddObject(option->OptionTitle(), option);
  owned.release();
}

TOption* TOptionsList::FindOption(const String& name) const {
  Integer index = 0;
  if (!Find(name, index)) return nullptr;
  return static_cast<TOption*>(Objects(index));
}

TOption* TOptionsList::FindByPropId(Integer id) const {
  for (Integer i = 0; i < Count(); ++i) {
    auto* option = static_cast<TOption*>(Objects(i));
    if (option->PropId() == id) return option;
  }
  return nullptr;
}

// An option without an entry is still passed, with its default, so a server object loses a value
// whose entry has since been removed. The first matching entry wins. Values are checked one option
// at a time, so when a bad one raises, the options before it in the list have already reached the
// object.
void TOptionsList::ApplyOptions(const TStrings& values, TObject* serverObject,
                                const TOptionPropSetter& setter) const {
  for (Integer i = 0; i < Count(); ++i) {
    auto* option = static_cast<TOption*>(Objects(i));
    if (!option->AppliesTo(serverObject->ClassType())) continue;
    Variant value = option->DefaultValue();
    for (Integer j = 0; j < values.Count(); ++j) {
      // Each entry is split afresh: parts an entry lacks must not carry over from the one before.
      String prefix, name, text;
      SplitOptionEntry(values.Strings(j), prefix, name, text);
      // An entry for another provider is passed over, not refused, so one list can hold settings
      // for several providers.
      if (!prefix.empty() && !SameText(prefix, provider_name_)) continue;
      if (!SameText(name, option->OptionTitle())) continue;
      option->CheckValue(text);
      value = option->StringToValue(text);
      break;
    }
    if (option->ValueSetter()) {
      option->ValueSetter()(serverObject, value);
    } else {
      // The setter's result is not looked at; a property it declines does not stop the options
      // that follow.
      setter(option->PropId(), value);
    }
  }
}

// "P.Name=a.b" has its dot at 1 and "=" at 6, giving "P", "Name" and "a.b". In "Name=a.b" the dot
// at 6 lies after the "=" at 4, so it belongs to the value and the prefix is not set. A text
// without "=" sets none of the three, so callers start with empty strings.
void SplitOptionEntry(const String& text, String& prefix, String& name, String& value) {
  const std::size_t equals = text.find('=');
  std::size_t dot = text.find('.');
  if (dot != String::npos && equals != String::npos && dot > equals) dot = String::npos;
  if (dot != String::npos && equals != String::npos) prefix = text.substr(0, dot);
  if (equals != String::npos) {
    const std::size_t nameStart = dot == String::npos ? 0 : dot + 1;
    name = text.substr(nameStart, equals - nameStart);
    value = text.substr(equals + 1);
  }
}

// ---- Specific options --------------------------------------------------------------------------

TSpecificOptionsList::TSpecificOptionsList(TComponent* owner, TProviderSource providerSource)
    : owner_(owner), provider_source_(std::move(providerSource)) {}

TOmniProvider* TSpecificOptionsList::GetProvider() const {
  // Asked with true, the source may raise its own message first; the general one covers a missing
  // source or a null answer.
  TOmniProvider* provider = provider_source_ ? provider_source_(true) : nullptr;
  if (provider == nullptr) DatabaseError(SProviderNotDefined);
  return provider;
}

// Takes a bare name, not an entry: the first dot splits whatever follows, so "A.B.C" gives "A" and
// "B.C". Unlike SplitOptionEntry it sets both parts on every call.
void TSpecificOptionsList::SplitName(const String& text, String& prefix, String& name) {
  const std::size_t dot = text.find('.');
  if (dot == String::npos) {
    prefix.clear();
    name = text;
  } else {
    prefix = text.substr(0, dot);
    name = text.substr(dot + 1);
  }
}

namespace {

// The provider an entry of list belongs to: the registry's for a prefix, held for the caller so
// that registering it again meanwhile frees nothing in use; else the owner's, which the owner's
// connection holds (borrowed here).
TOmniProviderPtr ProviderFor(const TSpecificOptionsList& list, const String& prefix) {
  // Built on an empty pointer, the result shares no ownership: it frees nothing and is good only
  // as long as the owner's provider lives.
  if (prefix.empty()) return TOmniProviderPtr(TOmniProviderPtr(), list.GetProvider());
  TOmniProviderPtr provider = OmniProviders().GetProvider(prefix);
  if (provider == nullptr) OmniProviders().CheckProviderRegistered(prefix);
  return provider;
}

}  // namespace

String TSpecificOptionsList::GetValue(const String& name) const {
  const Integer index = IndexOfName(name);
  if (index >= 0) {
    const String entry = Strings(index);
    const std::size_t separator = entry.find(NameValueSeparator());
    return separator == String::npos ? String() : entry.substr(separator + 1);
  }
  // No entry was found, so the provider is asked about the name only to raise for an unknown one;
  // the spelling it gives back is not used.
  String prefix, bare;
  SplitName(name, prefix, bare);
  const TOmniProviderPtr provider = ProviderFor(*this, prefix);
  String spelled = bare;
  provider->GetOptionName(owner_, provider->GetProviderName(), spelled, bare);
  return String();
}

void TSpecificOptionsList::SetValue(const String& name, const String& value) {
  String prefix, bare;
  SplitName(name, prefix, bare);
  const TOmniProviderPtr provider = ProviderFor(*this, prefix);
  String spelled = bare;
  // Removing an entry needs only a known name, whatever values the option accepts.
  if (value.empty()) {
    provider->GetOptionName(owner_, provider->GetProviderName(), spelled, bare);
  } else {
    provider->ValidateOption(owner_, provider->GetProviderName(), spelled, value, bare);
  }
  // The key is built after the provider's call because that call may rewrite spelled to the
  // option's own spelling.
  const String key = prefix.empty() ? spelled : prefix + "." + spelled;
  // An entry that holds the value already is left as it is: nothing changed, so the owner is not
  // told, and does not pass its options to its server objects again at the next open.
  if (!value.empty()) {
    const Integer index = IndexOfName(key);
    if (index >= 0 && Strings(index) == (prefix.empty() ? provider->GetProviderName() : prefix) + "." +
                                            spelled + "=" + value)
      return;
  }
  SetValues(key, value);
}

// Tries the name as given, then in the option's own spelling, then, for a bare name, under the
// owner's provider. With "Prov.FetchAll=True" stored and Prov as the owner's provider, "fetchall"
// misses, "FetchAll" misses and "Prov.FetchAll" is found. The source is asked with false, so a
// lookup without a provider answers -1 where GetProvider would raise.
Integer TSpecificOptionsList::IndexOfName(const String& name) const {
  Integer index = TStringList::IndexOfName(name);
  if (index >= 0) return index;
  TOmniProvider* provider = provider_source_ ? provider_source_(false) : nullptr;
  String prefix, bare;
  SplitName(name, prefix, bare);
  // The option's own spelling, without raising for a name the provider does not know.
  auto spelled = [&](TOmniProvider* owner) {
    if (owner == nullptr) return bare;
    TOptionsList* list = owner->GetOptionsListFor(owner_);
    TOption* option = list != nullptr ? list->FindOption(bare) : nullptr;
    return option != nullptr ? option->OptionTitle() : bare;
  };
  // Held in a local so that the registry's provider outlives the spelling lookup, which uses only
  // a raw pointer.
  const TOmniProviderPtr named = prefix.empty() ? nullptr : OmniProviders().GetProvider(prefix);
  const String normal = spelled(prefix.empty() ? provider : named.get());
  index = TStringList::IndexOfName(prefix.empty() ? normal : prefix + "." + normal);
  if (index >= 0 || !prefix.empty() || provider == nullptr) return index;
  return TStringList::IndexOfName(provider->GetProviderName() + "." + normal);
}

// With Prov as the owner's provider, "fetchall=True" is stored as "Prov.FetchAll=True"; a prefix
// already given is kept as written. An empty text is returned before any provider is needed. A
// text without "=" reaches the provider's check with an empty name and value.
String TSpecificOptionsList::Normalize(const String& text, bool trimName) const {
  if (text.empty()) return text;
  String prefix, name, value;
  SplitOptionEntry(text, prefix, name, value);
  if (trimName) name = Trim(name);
  const TOmniProviderPtr provider = ProviderFor(*this, prefix);
  String spelled = name;
  provider->ValidateOption(owner_, provider->GetProviderName(), spelled, value, name);
  return (prefix.empty() ? provider->GetProviderName() : prefix) + "." + spelled + "=" + value;
}

template <class F>
void TSpecificOptionsList::ReplaceAll(F change) {
  std::vector<String> before;
  before.reserve(static_cast<std::size_t>(Count()));
  for (Integer i = 0; i < Count(); ++i) before.push_back(Strings(i));
  try {
    change();
  } catch (...) {
    // When the change was refused before it touched anything, as ValuesChanging can do, the
    // entries are still equal and the error goes straight on. Calling Clear then would start
    // another change, which could be refused in its turn.
    bool same = Count() == static_cast<Integer>(before.size());
    for (Integer i = 0; same && i < Count(); ++i) same = Strings(i) == before[static_cast<std::size_t>(i)];
    if (same) throw;
    // The entries were stored normalised, so they go back without a check.
    TUpdateScope<TStrings> scope(*this);
    Clear();
    for (const String& entry : before) TStringList::InsertItem(Count(), entry, nullptr);
    throw;
  }
}

void TSpecificOptionsList::Assign(const TPersistent* source) {
  ReplaceAll([&] { TStringList::Assign(source); });
}

void TSpecificOptionsList::SetTextStr(const String& value) {
  ReplaceAll([&] { TStringList::SetTextStr(value); });
}

void TSpecificOptionsList::Put(Integer index, const String& s) {
  // A replaced entry keeps blanks around its name for the provider to judge, while InsertItem
  // trims them.
  TStringList::Put(index, Normalize(s, false));
}

void TSpecificOptionsList::InsertItem(Integer index, const String& s, TObject* object) {
  TStringList::InsertItem(index, Normalize(s, true), object);
}

TSpecificOptionsHolder::TSpecificOptionsHolder(TComponent* owner, TProviderSource providerSource)
    : values_(owner, std::move(providerSource)) {
  // The handlers hold this object's address, so a holder must stay where it was built. They call
  // virtual methods, which lets a derived holder refuse a change by raising from ValuesChanging.
  values_.SetOnChanging(MakeMethod<&TSpecificOptionsHolder::ListChanging>(this));
  values_.SetOnChange(MakeMethod<&TSpecificOptionsHolder::ListChanged>(this));
}

TSpecificOptionsHolder::~TSpecificOptionsHolder() = default;

}  // namespace halvoy
