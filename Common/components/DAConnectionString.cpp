/*
 * Turns a connection string such as "Pooling=True;Pool Id=3" into parameter values and back. A
 * builder holds parameter definitions only; the values are read and written through two callbacks
 * by integer code. Reading splits the text into name and value pairs, which the builder, its
 * optional extension builder and the hooks for unknown names take out in turn, and a pair left
 * over is an error. Writing walks the same definitions and leaves out values equal to their
 * defaults, so reading first resets parameters to those defaults. The functions at the end split
 * driver strings, which protect a value with braces instead of quotes.
 */
#include "Common/components/DAConnectionString.h"

#include <algorithm>

#include "Common/CommonConsts.h"
#include "Common/base/DalTypes.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(EConnectionStringError, Exception)
HALVOY_CLASS_IMPL_META(TConnectionStringParser, TParser, TParserMetaOf<TConnectionStringParser>)
HALVOY_CLASS_IMPL(TConnectionStringParam, TObject)
HALVOY_CLASS_IMPL_META(TConnectionStringBuilder, TObject,
                       TConnectionStringBuilderMetaOf<TConnectionStringBuilder>)
HALVOY_CLASS_IMPL_META(TDalConnectionStringBuilder, TConnectionStringBuilder,
                       TConnectionStringBuilderMetaOf<TDalConnectionStringBuilder>)

namespace {

constexpr char kQuote = '"';

// Byte by byte, as the lexer reads quotes: a quote after a lead byte still opens or closes a
// string there (no double-byte character ends in a quote, so valid text is not affected).
String DoubleQuotes(const String& text) {
  String result;
  result.reserve(text.size() + 2);
  for (const char c : text) {
    result += c;
    // a"b becomes a""b.
    if (c == kQuote) result += kQuote;
  }
  return result;
}

// The reverse of DoubleQuotes: a""b gives a"b. A quote without a partner is kept as it is.
String UndoubleQuotes(const String& text) {
  String result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    result += text[i];
    if (text[i] == kQuote && i + 1 < text.size() && text[i + 1] == kQuote) ++i;
  }
  return result;
}

// Whether every quote between the outer two is doubled, so the whole reads back as one string.
bool InnerQuotesDoubled(const String& text) {
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != kQuote) continue;
    // A quote just before the closing one has only that one beside it, which cannot serve as its
    // partner. So "a""b" passes, while "a"" fails at index 2, where 2 + 2 reaches the size of 4.
    if (i + 2 >= text.size() || text[i + 1] != kQuote) return false;
    ++i;
  }
  return true;
}

}  // namespace

// ---- TConnectionStringParser --------------------------------------------------------------------

bool TConnectionStringParser::IsSymbol(AnsiChar ch) const {
  // Control characters other than tab, carriage return and line feed count as symbols too; for
  // those three the base class decides.
  return TParser::IsSymbol(ch) || (ch < ' ' && ch != '\t' && ch != '\r' && ch != '\n');
}

// An apostrophe is ordinary text, so in Password=it's;Pooling=True the semicolon still ends the
// value.
bool TConnectionStringParser::IsStringQuote(AnsiChar ch) const { return ch == kQuote; }

// ---- Class operations ---------------------------------------------------------------------------

bool TConnectionStringBuilderMeta::IsQuoted(const String& text) const {
  // The size test keeps a single quote character from counting as both the opening and the closing
  // one.
  return text.size() > 1 && text.front() == kQuote && text.back() == kQuote;
}

// Characters that make QuoteValue put quotes around a value. The semicolon would end the value on
// reading; a further equals sign is kept by ParseConnectionString either way.
String TConnectionStringBuilderMeta::GetSpecialChars() const { return ";="; }

// Blanks just inside the quotes are dropped, and trimming comes before the doubled quotes are
// undone: " a;""b"" " gives a;"b". Unquoted text is returned unchanged, with any quotes inside it.
String TConnectionStringBuilderMeta::UnquoteValue(const String& text, bool& quoted) const {
  quoted = IsQuoted(text);
  if (!quoted) return text;
  return UndoubleQuotes(Trim(text.substr(1, text.size() - 2)));
}

// Text that is already properly quoted is returned unchanged, so quoting twice does no more than
// quoting once. a;b becomes "a;b", and say "x" becomes "say ""x""".
String TConnectionStringBuilderMeta::QuoteValue(const String& text) const {
  // A lone quote left bare, or inside quotes, would open a string when the text is read back
  // and swallow the pairs after it, so it forces quoting as the special characters do.
  if (IsQuoted(text) && InnerQuotesDoubled(text)) return text;
  if (text.find_first_of(GetSpecialChars() + kQuote) == String::npos) return text;
  return kQuote + DoubleQuotes(text) + kQuote;
}

// ---- TConnectionStringBuilder -------------------------------------------------------------------

TConnectionStringBuilder::TConnectionStringBuilder(TGetConnectionStringParamProc getProc,
                                                   TSetConnectionStringParamProc setProc)
    : params_(Create<TDalObjectList>()), get_proc_(getProc), set_proc_(setProc) {
  // The builder stores no values itself, so without either callback it could not read or write
  // one.
  Assert(get_proc_.Assigned() && set_proc_.Assigned(), "Connection string builder needs both callbacks");
}

TConnectionStringBuilder::~TConnectionStringBuilder() = default;

// InitParams runs here because a call from the base constructor would not reach a derived class's
// version.
void TConnectionStringBuilder::AfterConstruction() {
  TObject::AfterConstruction();
  InitParams();
}

// The metaclass carries the quoting rules, so reading and writing follow those of the object's
// actual class. A derived class registered without a builder metaclass fails the assertion.
TConnectionStringBuilderClass TConnectionStringBuilder::BuilderClass() const {
  const auto* cls = dynamic_cast<TConnectionStringBuilderClass>(ClassType());
  Assert(cls != nullptr, "Connection string builder class without its metaclass");
  return cls;
}

// Quotes by the base class's rules, whatever the object's class; WriteParam goes through
// BuilderClass instead.
String TConnectionStringBuilder::QuoteValue(const String& text) {
  return ConnectionStringBuilderClassOf<TConnectionStringBuilder>()->QuoteValue(text);
}

Integer TConnectionStringBuilder::ParamCount() const { return params_->Count(); }

// The cast is unchecked, so nothing but TConnectionStringParam objects may be put into params_.
TConnectionStringParam* TConnectionStringBuilder::Params(Integer index) const {
  return static_cast<TConnectionStringParam*>(params_->Items(index));
}

// Matches the name or an alias within one group, regardless of case, since both sides are
// upper-cased. The first match in list order wins; -1 means this group does not know the name.
Integer TConnectionStringBuilder::FindParamIndex(Byte group, const String& name) const {
  const String upper = AnsiUpperCase(name);
  for (Integer i = 0; i < ParamCount(); ++i) {
    const TConnectionStringParam* param = Params(i);
    if (param->Group != group) continue;
    if (param->UpperName == upper) return i;
    for (const String& alias : param->UpperAliases) {
      if (alias == upper) return i;
    }
  }
  return -1;
}

// AddParamWithValues replaces the entry found here, which keeps the codes unique, so at most one
// matches.
Integer TConnectionStringBuilder::IndexOfCode(Integer code) const {
  for (Integer i = ParamCount() - 1; i >= 0; --i) {
    if (Params(i)->Code == code) return i;
  }
  return -1;
}

void TConnectionStringBuilder::AddParam(Byte group, const String& name, const std::vector<String>& aliases,
                                        TVarType valueType, Integer code, const Variant& defaultValue,
                                        const TEnumTypeInfo* typeInfo, const String& enumNamePrefix) {
  // Null means no further values are held back: IsValueNotWritten then compares with the default
  // alone.
  AddParamWithValues(group, name, aliases, valueType, code, defaultValue, typeInfo, enumNamePrefix, Null());
}

void TConnectionStringBuilder::AddParamWithValues(Byte group, const String& name,
                                                  const std::vector<String>& aliases, TVarType valueType,
                                                  Integer code, const Variant& defaultValue,
                                                  const TEnumTypeInfo* typeInfo, const String& enumNamePrefix,
                                                  const Variant& valuesNotWritten) {
  Assert(group <= kMaxConnectionStringGroup, "Connection parameter group out of range");
  // Owned locally until it is handed to the list, so an exception while the fields are filled does
  // not leak it.
  TOwned<TConnectionStringParam> param(Create<TConnectionStringParam>());
  param->Group = group;
  param->Name = name;
  param->UpperName = AnsiUpperCase(name);
  param->Aliases = aliases;
  for (const String& alias : aliases) param->UpperAliases.push_back(AnsiUpperCase(alias));
  param->Code = code;
  param->ValueType = valueType;
  param->DefaultValue = defaultValue;
  param->ValuesNotWritten = valuesNotWritten;
  param->TypeInfo = typeInfo;
  param->EnumNamePrefix = enumNamePrefix;
  // A code that is already defined is replaced in place. A derived class can thus redefine an
  // inherited parameter by adding it again, and it keeps its position in the written text.
  const Integer index = IndexOfCode(code);
  if (index >= 0) {
    params_->SetItems(index, param.release());
  } else {
    params_->Add(param.release());
  }
}

// A parameter ignored by an override is still accepted when read, but it is neither set, reset to
// its default nor written.
bool TConnectionStringBuilder::IgnoreParam(Integer /*code*/) { return false; }

Variant TConnectionStringBuilder::GetParamValue(TConnectionStringParam& param) {
  return get_proc_(param.Code);
}

void TConnectionStringBuilder::SetParamValue(TConnectionStringParam& param, const Variant& value) {
  set_proc_(param.Code, value);
}

void TConnectionStringBuilder::CheckParsedParam(const String& /*name*/, const String& /*value*/,
                                                bool /*quoted*/) {}

// An override returns true once it has dealt with the pair, which is then removed; a pair nobody
// takes makes ApplyConnectionString fail.
bool TConnectionStringBuilder::ProcessUnknownParam(const String& /*name*/, const String& /*value*/) {
  return false;
}

void TConnectionStringBuilder::ProcessUnknownParams(TStrValueStringList& pairs) {
  Integer i = 0;
  while (i < pairs.GetCount()) {
    if (ProcessUnknownParam(pairs.GetName(i), pairs.GetValueAt(i))) {
      // Deleting moves the next pair to index i, so i advances only past pairs that stay.
      pairs.Delete(i);
    } else {
      ++i;
    }
  }
}

void TConnectionStringBuilder::AfterWrite(String& /*text*/) {}

// Setting the same class again keeps the existing extension builder.
void TConnectionStringBuilder::SetExtStringBuilderClass(TConnectionStringBuilderClass cls) {
  if (cls != ext_class_) InternalSetExtStringBuilderClass(cls);
}

void TConnectionStringBuilder::InternalSetExtStringBuilderClass(TConnectionStringBuilderClass cls) {
  TOwned<TConnectionStringBuilder> created;
  // The new builder is created before the old one is freed: if creation throws, the old builder
  // and its class stay in place. It shares this builder's callbacks. A null class just removes the
  // extension.
  if (cls != nullptr) created = cls->Create(get_proc_, set_proc_);
  FreeExtStringBuilder();
  ext_builder_ = std::move(created);
  ext_class_ = cls;
}

void TConnectionStringBuilder::FreeExtStringBuilder() { ext_builder_.reset(); }

void TConnectionStringBuilder::SetDefaults() {
  for (Integer i = 0; i < ParamCount(); ++i) {
    TConnectionStringParam& param = *Params(i);
    // A Null default means there is nothing to reset to, so such a parameter keeps its current
    // value.
    if (!IgnoreParam(param.Code) && !VarIsNull(param.DefaultValue)) SetParamValue(param, param.DefaultValue);
  }
}

// ---- Reading ------------------------------------------------------------------------------------

void TConnectionStringBuilder::ParseConnectionString(const String& text, TStrValueStringList& pairs,
                                                     bool allowDuplicates) {
  const TConnectionStringBuilderClass cls = BuilderClass();
  TOwned<TConnectionStringParser> parser(Create<TConnectionStringParser>(Trim(text)));
  // The text is taken as written: blanks and quotes stay, and nothing in it is a comment or a
  // keyword to be upper-cased.
  parser->SetSkipBlanks(false);
  // UnquoteValue needs to see the quotes to tell a quoted value from a bare one.
  parser->SetKeepQuotes(true);
  parser->SetNoInlineComments(true);
  parser->SetBlockCommentOpen(String());
  parser->SetNoKeywordLookup(true);

  String lexem;
  for (;;) {
    String name;
    Integer code = parser->GetNext(lexem);
    // A name may consist of several lexemes: for Pool Id = 3 the words and blanks are joined up to
    // the equals sign and the ends trimmed afterwards.
    while (code != LexemEnd && code != lxEqual && code != lxSemicolon) {
      name += lexem;
      code = parser->GetNext(lexem);
    }
    name = Trim(name);
    if (code != lxEqual) {
      // A name ending at ";" would otherwise take the next pair as its value.
      if (!name.empty()) throw EConnectionStringError(Format(SConnParamValueMissing, {name}));
      // Nothing before the end of the text finishes the parse, and nothing before a semicolon is
      // skipped, so A=1;;B=2; is accepted.
      if (code == LexemEnd) return;
      continue;
    }
    if (name.empty()) throw EConnectionStringError(SConnParamNameMissing);

    String value;
    code = parser->GetNext(lexem);
    // Only a semicolon outside quotes ends the value. Further equals signs belong to it:
    // Options=a=b gives the value a=b.
    while (code != LexemEnd && code != lxSemicolon) {
      value += lexem;
      code = parser->GetNext(lexem);
    }
    bool quoted = false;
    // Trimmed first, since a blank outside the quotes would keep the value from being recognised
    // as quoted.
    value = cls->UnquoteValue(Trim(value), quoted);
    // Runs before the check for duplicates, so an override sees a repeated pair as well and can
    // reject a value by throwing.
    CheckParsedParam(name, value, quoted);
    if (!allowDuplicates && pairs.IndexOfName(name) >= 0)
      throw EConnectionStringError(Format(SConnParamAddedTwice, {name}));
    pairs.Add(name, value);
    if (code == LexemEnd) return;
  }
}

// Converts by the declared type. Conversion errors are left to SetParamStrValue, which adds the
// parameter's name and value to the message.
Variant TConnectionStringBuilder::StrToParamValue(TConnectionStringParam& param, const String& text) {
  switch (param.ValueType) {
    case varInteger: return StrToInt(text);
    case varBoolean: return StrToBool(text);
    case varString: return text;
    case varEnum: {
      Assert(param.TypeInfo != nullptr, "Enumeration parameter without type information");
      Integer ordinal = param.TypeInfo->ValueOf(text);
      // The short form is tried second: with the prefix am, Server is looked up as it stands and
      // then as amServer. A name unknown in both forms yields the default value instead of an
      // error.
      if (ordinal < 0) ordinal = param.TypeInfo->ValueOf(param.EnumNamePrefix + text);
      return ordinal >= 0 ? Variant(ordinal) : param.DefaultValue;
    }
    default: throw ArgumentException(SUnknownParamType);
  }
}

// An EConnectionStringError passes through unchanged so that its message is not wrapped a second
// time.
void TConnectionStringBuilder::SetParamStrValue(TConnectionStringParam& param, const String& value) {
  try {
    SetParamValue(param, StrToParamValue(param, value));
  } catch (const EConnectionStringError&) {
    throw;
  } catch (const Exception& e) {
    throw EConnectionStringError(Format(SInvalidConnParamValue, {param.Name, value, e.Message()}));
  }
}

// Goes from the highest group down to 0, so parameters of a higher group are set before those of a
// lower one, whatever their order in the text. Matched pairs are removed; what remains afterwards
// is unknown to this builder.
void TConnectionStringBuilder::AssignParams(TStrValueStringList& pairs) {
  for (Integer group = kMaxConnectionStringGroup; group >= 0; --group) {
    Integer i = 0;
    while (i < pairs.GetCount()) {
      const Integer index = FindParamIndex(static_cast<Byte>(group), pairs.GetName(i));
      if (index < 0) {
        ++i;
        continue;
      }
      // Read before the pair is deleted, as index i then refers to the next pair.
      const String value = pairs.GetValueAt(i);
      pairs.Delete(i);
      TConnectionStringParam& param = *Params(index);
      // An ignored parameter has been taken out of the list by now, so it is not reported as
      // unknown.
      if (!IgnoreParam(param.Code)) SetParamStrValue(param, value);
    }
  }
}

// Values are set one after another, so a failure leaves the earlier ones changed;
// SetConnectionString is what tries to undo that.
void TConnectionStringBuilder::ApplyConnectionString(const String& text) {
  TOwned<TStrValueStringList> pairs(Create<TStrValueStringList>());
  ParseConnectionString(text, *pairs, false);
  AssignParams(*pairs);
  // Setting a pair may replace the extension builder, so it is looked up again each time.
  if (ext_builder_) ext_builder_->AssignParams(*pairs);
  // Unknown names are offered to the hooks only after both builders have taken the names they
  // define.
  ProcessUnknownParams(*pairs);
  if (ext_builder_) ext_builder_->ProcessUnknownParams(*pairs);
  if (pairs->GetCount() > 0) throw EConnectionStringError(Format(SConnParamNameUnknown, {pairs->GetName(0)}));
}

// Resetting first makes a parameter missing from the text return to its default instead of keeping
// an older value.
void TConnectionStringBuilder::ResetAndApply(const String& text) {
  if (ext_builder_) ext_builder_->SetDefaults();
  SetDefaults();
  ApplyConnectionString(text);
}

void TConnectionStringBuilder::SetConnectionString(const String& text) {
  // Must be read before anything changes, as it is the text to return to on failure. When the new
  // text is the same, no callback sets a value.
  const String previous = GetConnectionString();
  if (text == previous) return;
  try {
    ResetAndApply(text);
  } catch (...) {
    // Once only: the previous text may no longer apply (the extension builder may have
    // changed), and its failure must not hide the error that explains this one.
    try {
      ResetAndApply(previous);
    } catch (const Exception&) {
    }
    throw;
  }
}

// ---- Writing ------------------------------------------------------------------------------------

String TConnectionStringBuilder::ParamValueToStr(TConnectionStringParam& param, const Variant& value) {
  // Empty, Null and unknown variants have no text form. WriteParam filters out Null beforehand and
  // reports the other two with the parameter's name.
  if (VarIsEmpty(value)) throw EConvertError(SValueCantBeEmpty);
  if (VarIsNull(value)) throw EConvertError(SValueCantBeNull);
  if (VarType(value) == varUnknown) throw EConvertError(SValueCantBeUnknown);
  switch (param.ValueType) {
    case varInteger:
      // A value already held as a string is written as it is, without checking that it is a
      // number; the other types treat strings likewise.
      if (VarIsStr(value)) return VarToStr(value);
      if (VarIsOrdinal(value)) return IntToStr(VarToInt64(value));
      throw EConvertError(SCannotConvertToOrdinal);
    case varBoolean:
      if (VarIsStr(value)) return VarToStr(value);
      if (VarType(value) == varBoolean) return BoolToStr(VarToBoolean(value), true);
      throw EConvertError(SCannotConvertToBoolean);
    case varString: return VarToStr(value);
    case varEnum: {
      if (VarIsStr(value)) return VarToStr(value);
      if (!VarIsOrdinal(value)) throw EConvertError(SCannotConvertToEnum);
      Assert(param.TypeInfo != nullptr, "Enumeration parameter without type information");
      const String& name = param.TypeInfo->ValueName(VarToInteger(value));
      const String& prefix = param.EnumNamePrefix;
      // Strips the prefix that StrToParamValue can add back: with the prefix am, amServer is
      // written as Server. A name without the prefix is written whole.
      return name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name;
    }
    default: throw ArgumentException(SUnknownParamType);
  }
}

bool TConnectionStringBuilder::IsValueNotWritten(TConnectionStringParam& param, const String& text) {
  // Compares the written forms, so the number 100 and the string 100 are equal here. The default
  // must not be Null, for which ParamValueToStr throws; WriteParam checks that first.
  if (text == ParamValueToStr(param, param.DefaultValue)) return true;
  const Variant& values = param.ValuesNotWritten;
  if (VarIsNull(values)) return false;
  if (!VarIsArray(values)) return text == ParamValueToStr(param, values);
  for (Integer i = VarArrayLowBound(values, 1); i <= VarArrayHighBound(values, 1); ++i) {
    const Variant item = VarArrayGet(values, {i});
    // Null elements are skipped because ParamValueToStr would throw for them.
    if (!VarIsNull(item) && text == ParamValueToStr(param, item)) return true;
  }
  return false;
}

void TConnectionStringBuilder::WriteParam(String& text, TConnectionStringParam& param) {
  try {
    const Variant value = GetParamValue(param);
    if (VarIsNull(value)) return;
    // An empty string in a parameter of another type counts as not set. A string parameter may be
    // empty and is then written as its name and an equals sign, unless a default holds it back.
    if (param.ValueType != varString && VarIsStr(value) && VarToStr(value).empty()) return;
    const String s = ParamValueToStr(param, value);
    // Max Pool Size has the default 100, so 100 adds nothing and 50 adds Max Pool Size=50. With a
    // Null default this test is skipped and the value is written.
    if (!VarIsNull(param.DefaultValue) && IsValueNotWritten(param, s)) return;
    // Put before a pair only when text precedes it, which also joins the extension builder's pairs
    // to this builder's without a semicolon at the end.
    if (!text.empty()) text += ';';
    text += param.Name + '=' + BuilderClass()->QuoteValue(s);
  } catch (const EConnectionStringError&) {
    throw;
  } catch (const Exception& e) {
    throw EConnectionStringError(Format(SConnParamInternalError, {param.Name, e.Message()}));
  }
}

// Highest group first, and within a group in the order the parameters were added.
void TConnectionStringBuilder::WriteParams(String& text) {
  for (Integer group = kMaxConnectionStringGroup; group >= 0; --group) {
    for (Integer i = 0; i < ParamCount(); ++i) {
      TConnectionStringParam& param = *Params(i);
      if (param.Group == group && !IgnoreParam(param.Code)) WriteParam(text, param);
    }
  }
}

String TConnectionStringBuilder::GetConnectionString() {
  String text;
  WriteParams(text);
  if (ext_builder_) ext_builder_->WriteParams(text);
  // The AfterWrite hooks run once both builders have written, so each can change the complete
  // text.
  AfterWrite(text);
  if (ext_builder_) ext_builder_->AfterWrite(text);
  return text;
}

// ---- TDalConnectionStringBuilder ----------------------------------------------------------------

void TDalConnectionStringBuilder::InitParams() {
  // Defaults are not written out, so changing one here also changes what existing connection
  // strings without that parameter mean.
  AddParam(1, "Login Prompt", {"LoginPrompt"}, varBoolean, cpLoginPrompt, true);
  AddParam(1, "Pooling", {}, varBoolean, cpPooling, false);
  AddParam(1, "Pool Id", {"PoolId"}, varInteger, cpPoolId, 0);
  AddParam(1, "Min Pool Size", {"MinPoolSize"}, varInteger, cpMinPoolSize, 0);
  AddParam(1, "Max Pool Size", {"MaxPoolSize"}, varInteger, cpMaxPoolSize, 100);
  AddParam(1, "Connection LifeTime", {"ConnectionLifeTime"}, varInteger, cpConnectionLifetime, 0);
  AddParam(1, "Validate Connection", {"ValidateConnection"}, varBoolean, cpValidateConnection, false);
  // Has no default, and IgnoreParam leaves it out: the name is accepted in a connection string,
  // but its value is not passed on and does not appear in the written text.
  AddParam(1, "Persist Security Info", {"PersistSecurityInfo"}, varString, cpPersistSecurityInfo, Null());
}

bool TDalConnectionStringBuilder::IgnoreParam(Integer code) { return code == cpPersistSecurityInfo; }

// Returns positions into text: start, equals sign, and the end just before the separating
// semicolon. A={x;y};B=1 gives 0, 1, 7 and 8, 9, 11, as the semicolon at 4 lies within braces.
std::vector<TDriverStringPair> DriverStringPairs(const String& text) {
  std::vector<TDriverStringPair> pairs;
  std::size_t i = 0;
  const std::size_t size = text.size();
  while (i < size) {
    const std::size_t pairEnd = std::min(text.find(';', i), size);
    const std::size_t eq = text.find('=', i);
    // The next equals sign is missing or belongs to a later pair, so this piece has none and is
    // marked with npos. Empty pieces between two semicolons are reported the same way.
    if (eq >= pairEnd) {
      pairs.push_back({i, String::npos, pairEnd});
      i = pairEnd + 1;
      continue;
    }
    std::size_t end = eq + 1;
    while (end < size && text[end] == ' ') ++end;
    // Braces protect the value only when they open it, apart from leading blanks; a brace further
    // in is ordinary text.
    if (end < size && text[end] == '{') {
      for (++end; end < size; ++end) {
        if (text[end] != '}') continue;
        // A doubled closing brace stands for a brace within the value and does not end it.
        if (end + 1 < size && text[end + 1] == '}') {
          ++end;
          continue;
        }
        break;
      }
    }
    // Text between the closing brace and the next semicolon still belongs to the pair. If the
    // brace is never closed, end has reached size, the search finds nothing and the pair runs to
    // the end of the text.
    end = std::min(text.find(';', end), size);
    pairs.push_back({i, eq, end});
    i = end + 1;
  }
  return pairs;
}

// Compares names regardless of case and of blanks around them. A piece without an equals sign does
// not count, nor does a name inside a braced value: A={x;Key=1} does not have Key.
bool DriverStringHasKey(const String& text, const String& key) {
  for (const TDriverStringPair& pair : DriverStringPairs(text)) {
    if (pair.Equals != String::npos && SameText(Trim(text.substr(pair.Start, pair.Equals - pair.Start)), key))
      return true;
  }
  return false;
}

}  // namespace halvoy
