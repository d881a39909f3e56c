// Connection strings: name=value pairs separated by ";" read into a connection's settings and
// written back, against a table of parameter descriptions reached by numeric code.
#pragma once

#include <type_traits>
#include <vector>

#include "Common/sql/DalParser.h"
#include "platform/rtl/EnumInfo.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class TConnectionStringBuilder;
class TDalObjectList;
class TStrValueStringList;

HALVOY_EXCEPTION(EConnectionStringError, Exception)

// The value type of an enumeration parameter (integer, boolean and text use the variant codes).
inline constexpr TVarType varEnum = 0x01FF;

// One piece of a driver's connect string ("KEY=value;..."): from Start to End (at its ";" or the
// text's end), with its "=" at Equals, or String::npos for a piece without one.
struct TDriverStringPair {
  std::size_t Start = 0;
  std::size_t Equals = 0;
  std::size_t End = 0;
};
// The pieces of a driver's connect string in order. A value in braces may hold ";" ("}}" is a
// brace inside it), so only a ";" outside them ends a piece.
std::vector<TDriverStringPair> DriverStringPairs(const String& text);
// Whether the driver's connect string has a pair of the key, whose case does not matter.
bool DriverStringHasKey(const String& text, const String& key);

// Codes of the login and pooling parameters, as the connection component answers them.
inline constexpr Integer cpLoginPrompt = -1;
inline constexpr Integer cpPooling = -2;
inline constexpr Integer cpPoolId = -3;
inline constexpr Integer cpMinPoolSize = -4;
inline constexpr Integer cpMaxPoolSize = -5;
inline constexpr Integer cpConnectionLifetime = -6;
inline constexpr Integer cpValidateConnection = -7;
inline constexpr Integer cpPersistSecurityInfo = -8;

// Groups are read and written from the highest down.
inline constexpr Byte kMaxConnectionStringGroup = 4;

// How the builder reads and writes the connection: by parameter code.
using TGetConnectionStringParamProc = TMethod<Variant(Integer code)>;
using TSetConnectionStringParamProc = TMethod<void(Integer code, const Variant& value)>;

// The lexer of connection texts: only the double quote opens a string, and a control character
// is a symbol like any other, so every text can be split (and every written value read back).
class TConnectionStringParser : public TParser {
  HALVOY_CLASS(TConnectionStringParser, TParser)
 public:
  using TParser::TParser;

 protected:
  bool IsSymbol(AnsiChar ch) const override;
  bool IsStringQuote(AnsiChar ch) const override;
};

// One parameter description; the builder's list owns it.
class TConnectionStringParam : public TObject {
  HALVOY_CLASS(TConnectionStringParam, TObject)
 public:
  Byte Group = 0;
  String Name;
  String UpperName;
  std::vector<String> Aliases;
  std::vector<String> UpperAliases;
  Integer Code = 0;
  TVarType ValueType = varString;
  // Null: no default.
  Variant DefaultValue = Null();
  // Null, one value or an array of values that, like the default, are left out when writing.
  Variant ValuesNotWritten = Null();
  const TEnumTypeInfo* TypeInfo = nullptr;
  // Left out of the enumeration's value names in the text.
  String EnumNamePrefix;
};

// Class operations: the virtual constructor and the quoting rules, asked without a builder.
class TConnectionStringBuilderMeta : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;
  virtual TOwned<TConnectionStringBuilder> Create(TGetConnectionStringParamProc getProc,
                                                  TSetConnectionStringParamProc setProc) const = 0;
  // Longer than one character, beginning and ending with a double quote.
  virtual bool IsQuoted(const String& text) const;
  // The characters that force quoting.
  virtual String GetSpecialChars() const;
  // A quoted text loses its quotes and outer blanks, and its doubled quotes become single.
  virtual String UnquoteValue(const String& text, bool& quoted) const;
  // Quotes a text holding a special character or a quote, doubling its quotes; a text already
  // quoted whole, and any other, stays as it is.
  String QuoteValue(const String& text) const;
};
using TConnectionStringBuilderClass = const TConnectionStringBuilderMeta*;

template <class T>
class TConnectionStringBuilderMetaOf : public TConnectionStringBuilderMeta {
 public:
  using TConnectionStringBuilderMeta::TConnectionStringBuilderMeta;
  TOwned<TConnectionStringBuilder> Create(TGetConnectionStringParamProc getProc,
                                          TSetConnectionStringParamProc setProc) const override {
    if constexpr (std::is_abstract_v<T>) {
      AssertFailed(String("Cannot create an abstract ") + ClassName());
    } else {
      return TOwned<TConnectionStringBuilder>(::halvoy::Create<T>(getProc, setProc));
    }
  }
};

template <class T>
TConnectionStringBuilderClass ConnectionStringBuilderClassOf() {
  return &dynamic_cast<const TConnectionStringBuilderMeta&>(*T::StaticClass());
}

// Turns a connection text into settings of a connection and back. Built with Create<T>(get,
// set) or through the class reference: AfterConstruction fills the table (InitParams).
class TConnectionStringBuilder : public TObject {
  HALVOY_CLASS(TConnectionStringBuilder, TObject)
 public:
  // Both callbacks are required.
  TConnectionStringBuilder(TGetConnectionStringParamProc getProc, TSetConnectionStringParamProc setProc);
  ~TConnectionStringBuilder() override;
  TConnectionStringBuilder(const TConnectionStringBuilder&) = delete;
  TConnectionStringBuilder& operator=(const TConnectionStringBuilder&) = delete;

  void AfterConstruction() override;

  TConnectionStringBuilderClass BuilderClass() const;

  // The settings as text: parameters at their defaults, or at a value not written, are left out.
  String GetConnectionString();
  // Every parameter goes back to its default, then the text's pairs are set. Nothing happens
  // when the text is what GetConnectionString gives. On failure the previous text is set again
  // once, and the first error is raised.
  void SetConnectionString(const String& text);

  // Replaces the extension builder, only when the class differs.
  TConnectionStringBuilderClass ExtStringBuilderClass() const noexcept { return ext_class_; }
  void SetExtStringBuilderClass(TConnectionStringBuilderClass cls);
  TConnectionStringBuilder* ExtStringBuilder() const noexcept { return ext_builder_.get(); }

  Integer ParamCount() const;
  TConnectionStringParam* Params(Integer index) const;
  // The first description of the group that has Name as name or alias, ignoring case; -1 when none.
  Integer FindParamIndex(Byte group, const String& name) const;
  // The last description with the code; -1 when none.
  Integer IndexOfCode(Integer code) const;

  // Replaces the description with the same code in place, or appends one.
  void AddParam(Byte group, const String& name, const std::vector<String>& aliases, TVarType valueType,
                Integer code, const Variant& defaultValue, const TEnumTypeInfo* typeInfo = nullptr,
                const String& enumNamePrefix = String());
  void AddParamWithValues(Byte group, const String& name, const std::vector<String>& aliases,
                          TVarType valueType, Integer code, const Variant& defaultValue,
                          const TEnumTypeInfo* typeInfo, const String& enumNamePrefix,
                          const Variant& valuesNotWritten);

  // Every parameter not ignored that has a default receives it.
  virtual void SetDefaults();
  // The text's pairs, in order; a second pair of one name raises unless allowDuplicates.
  void ParseConnectionString(const String& text, TStrValueStringList& pairs, bool allowDuplicates);
  virtual void SetParamStrValue(TConnectionStringParam& param, const String& value);

  static String QuoteValue(const String& text);

 protected:
  virtual void InitParams() = 0;
  // True leaves the parameter out of reading, writing and defaults.
  virtual bool IgnoreParam(Integer code);
  virtual Variant GetParamValue(TConnectionStringParam& param);
  virtual void SetParamValue(TConnectionStringParam& param, const Variant& value);
  virtual String ParamValueToStr(TConnectionStringParam& param, const Variant& value);
  virtual Variant StrToParamValue(TConnectionStringParam& param, const String& text);
  virtual void CheckParsedParam(const String& name, const String& value, bool quoted);
  virtual void ApplyConnectionString(const String& text);
  // Makes the extension for a class with the same callbacks, then frees the old one and takes
  // both; always replaces. A creation that raises leaves the old extension and class. A provider
  // whose connection text has a part of another builder overrides this to keep it in step.
  virtual void InternalSetExtStringBuilderClass(TConnectionStringBuilderClass cls);
  virtual void FreeExtStringBuilder();
  // True takes a pair that no description matched.
  virtual bool ProcessUnknownParam(const String& name, const String& value);
  virtual void ProcessUnknownParams(TStrValueStringList& pairs);
  virtual void WriteParam(String& text, TConnectionStringParam& param);
  virtual void AfterWrite(String& text);

  TGetConnectionStringParamProc GetProc() const noexcept { return get_proc_; }
  TSetConnectionStringParamProc SetProc() const noexcept { return set_proc_; }

 private:
  void AssignParams(TStrValueStringList& pairs);
  void WriteParams(String& text);
  // Defaults, then the text, without looking back.
  void ResetAndApply(const String& text);
  // Whether the text S of a value is left out: it names the default or a value not written.
  bool IsValueNotWritten(TConnectionStringParam& param, const String& text);

  TOwned<TDalObjectList> params_;
  TGetConnectionStringParamProc get_proc_;
  TSetConnectionStringParamProc set_proc_;
  TConnectionStringBuilderClass ext_class_ = nullptr;
  TOwned<TConnectionStringBuilder> ext_builder_;
};

// The builder of every connection component: the login and pooling parameters (group 1).
// "Persist Security Info" is read so a text holding it is accepted, and otherwise ignored.
class TDalConnectionStringBuilder : public TConnectionStringBuilder {
  HALVOY_CLASS(TDalConnectionStringBuilder, TConnectionStringBuilder)
 public:
  using TConnectionStringBuilder::TConnectionStringBuilder;

 protected:
  void InitParams() override;
  bool IgnoreParam(Integer code) override;
};

}  // namespace halvoy
