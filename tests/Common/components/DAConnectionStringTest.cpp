// Connection strings: reading a text into a connection's settings, writing them back, quoting,
// errors and the way back to the previous settings.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Common/base/DalTypes.h"
#include "Common/components/DAConnectionString.h"
#include "platform/rtl/StrUtils.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::AssertionText;
using test::RaisedMessage;

// The settings a connection component keeps, reached by code as the component's two callbacks
// reach them. A code it does not know raises, as the component does.
class TFakeConnection {
 public:
  TFakeConnection() { Reset(); }

  void Reset() {
    // These have to equal the defaults the builder declares: a fresh owner must be written as an
    // empty text. cpPersistSecurityInfo is left out, so any use of it raises. The call counter and
    // the refused value are not reset here.
    values = {{cpLoginPrompt, true},        {cpPooling, false},   {cpPoolId, 0},
              {cpMinPoolSize, 0},           {cpMaxPoolSize, 100}, {cpConnectionLifetime, 0},
              {cpValidateConnection, false}};
  }

  Variant Get(Integer code) {
    const auto it = values.find(code);
    if (it == values.end()) throw Exception("Connection parameter is unknown");
    return it->second;
  }

  void Set(Integer code, const Variant& value) {
    // Counted before the checks, so refused calls count too; the restore test relies on that.
    ++set_calls;
    if (values.find(code) == values.end()) throw Exception("Connection parameter is unknown");
    // Compared as text, so the refused value matches whether it comes as a number or as a string.
    if (code == reject_code && VarToStr(value) == VarToStr(reject_value)) throw EConvertError("refused");
    // Stored with the type it came in, which lets Changed() notice a number left as text.
    values[code] = value;
  }

  // The callbacks point at this object, so it must stay in place and outlive every builder made
  // from it.
  TGetConnectionStringParamProc GetProc() { return MakeMethod<&TFakeConnection::Get>(this); }
  TSetConnectionStringParamProc SetProc() { return MakeMethod<&TFakeConnection::Set>(this); }

  std::map<Integer, Variant> values;
  Integer set_calls = 0;
  // The setter refuses this one value of this one code.
  Integer reject_code = 0;
  // Has no effect while reject_code is 0, because none of the parameters here uses code 0.
  Variant reject_value;
};

template <class T>
TOwned<T> MakeBuilder(TFakeConnection& owner) {
  return MakeOwned<T>(owner.GetProc(), owner.SetProc());
}

// ---- The login and pooling parameters -----------------------------------------------------------

class DalConnectionStringTest : public ::testing::Test {
 protected:
  // Declared before the builder, so it is built first and destroyed last; the builder calls back
  // into it.
  TFakeConnection owner;
  TOwned<TDalConnectionStringBuilder> builder = MakeBuilder<TDalConnectionStringBuilder>(owner);

  // The settings that differ from a fresh connection's, as "code=value" texts.
  std::vector<std::string> Changed() {
    // Differences come out in ascending order of code, so Max Pool Size (-5) stands before Pooling
    // (-2) whatever the order in the text.
    TFakeConnection fresh;
    std::vector<std::string> result;
    for (const auto& [code, value] : owner.values) {
      // The type is compared as well, so a setting that equals its default in value but was stored
      // as text still counts as changed.
      if (!VarSameValue(value, fresh.values[code]) || value.VType() != fresh.values[code].VType())
        result.push_back(IntToStr(code) + "=" + VarToStr(value));
    }
    return result;
  }
};

TEST_F(DalConnectionStringTest, ReadsSettingsAndWritesThemBackWithoutDefaults) {
  struct Case {
    const char* text;
    std::vector<std::string> changed;
    const char* written;
  };
  // Several rules in one table: the output follows the builder's order and not that of the text,
  // names match without regard to case and in their joined spelling, blanks around names and
  // values are dropped, and "$14" is read as hexadecimal, 16 + 4 = 20. Empty pairs are skipped,
  // and values equal to the default are not written.
  const Case cases[] = {
      {"Pooling=True;Max Pool Size=20", {"-5=20", "-2=True"}, "Pooling=True;Max Pool Size=20"},
      {"Max Pool Size=20;Pooling=True", {"-5=20", "-2=True"}, "Pooling=True;Max Pool Size=20"},
      {"loginprompt=false", {"-1=False"}, "Login Prompt=False"},
      {"  MAX POOL SIZE = 20 ; pooling = TRUE ", {"-5=20", "-2=True"}, "Pooling=True;Max Pool Size=20"},
      {"PoolId=3;MinPoolSize=1;ConnectionLifeTime=60;ValidateConnection=1",
       {"-7=True", "-6=60", "-4=1", "-3=3"},
       "Pool Id=3;Min Pool Size=1;Connection LifeTime=60;Validate Connection=True"},
      {"Pooling=\"True\";Max Pool Size=\" 20 \"", {"-5=20", "-2=True"}, "Pooling=True;Max Pool Size=20"},
      {"Max Pool Size=$14", {"-5=20"}, "Max Pool Size=20"},
      {"Max Pool Size=100;Login Prompt=True", {}, ""},
      {"Persist Security Info=True", {}, ""},
      {"PersistSecurityInfo=False;Pooling=True", {"-2=True"}, "Pooling=True"},
      {"", {}, ""},
      {";;", {}, ""},
      {" ; ;\r\n; ", {}, ""},
      {";Pooling=True;;", {"-2=True"}, "Pooling=True"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Resets the settings behind the builder's back. The builder skips a text equal to the last
    // one it applied, so two neighbouring cases with the same text would leave the second
    // unapplied.
    owner.Reset();
    builder->SetConnectionString(c.text);
    EXPECT_EQ(Changed(), c.changed);
    EXPECT_EQ(builder->GetConnectionString(), c.written);
  }
}

TEST_F(DalConnectionStringTest, EveryParameterStartsFromItsDefault) {
  // Sets two parameters that the next text does not name; they must fall back to True and 0 and
  // not linger.
  builder->SetConnectionString("Login Prompt=False;Min Pool Size=5");
  builder->SetConnectionString("Pooling=True;Max Pool Size=20");
  EXPECT_EQ(Changed(), (std::vector<std::string>{"-5=20", "-2=True"}));
  EXPECT_EQ(builder->GetConnectionString(), "Pooling=True;Max Pool Size=20");
}

TEST_F(DalConnectionStringTest, TheSameTextAgainResetsNothing) {
  builder->SetConnectionString("Pooling=True;Max Pool Size=20");
  const Integer calls = owner.set_calls;
  builder->SetConnectionString("Pooling=True;Max Pool Size=20");
  // Not a single setter call, so not even the defaults were applied a second time.
  EXPECT_EQ(owner.set_calls, calls);
  // Spelled otherwise, it is applied again, with the same outcome.
  builder->SetConnectionString("pooling=true;maxpoolsize=20");
  // The check for repetition compares the texts as spelled, not the settings they lead to.
  EXPECT_GT(owner.set_calls, calls);
  EXPECT_EQ(builder->GetConnectionString(), "Pooling=True;Max Pool Size=20");
}

TEST_F(DalConnectionStringTest, RefusedTextsNameTheSettingAndLeaveThePreviousOnes) {
  // A name problem is reported in the caller's spelling, as with POOLING, while a bad value is
  // reported under the parameter's main name: "MaxPoolSize=abc" is shown as "Max Pool Size=abc".
  // With two unknown names the first one is reported.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"=True", "Connection parameter name missing"},
      {"Pooling=True; =20", "Connection parameter name missing"},
      {"Pooling=True;Pooling=False", "Connection parameter can't be added twice: Pooling"},
      {"Pooling=True;POOLING=True", "Connection parameter can't be added twice: POOLING"},
      {"Login Prompt=False;LOGIN PROMPT=False", "Connection parameter can't be added twice: LOGIN PROMPT"},
      {"Foo=1", "Connection parameter name is unknown: Foo"},
      {"Pooling=True;Foo=1;Bar=2", "Connection parameter name is unknown: Foo"},
      {"\"Pooling\"=True", "Connection parameter name is unknown: \"Pooling\""},
      {"Pool\x01ing=True", "Connection parameter name is unknown: Pool\x01ing"},
      {"Max Pool Size=abc",
       "Invalid connection parameter or value:\r\n  Max Pool Size=abc\r\n'abc' is not a valid integer value"},
      {"MaxPoolSize=abc",
       "Invalid connection parameter or value:\r\n  Max Pool Size=abc\r\n'abc' is not a valid integer value"},
      {"Pooling=maybe",
       "Invalid connection parameter or value:\r\n  Pooling=maybe\r\n'maybe' is not a valid boolean value"},
      {"Pooling=", "Invalid connection parameter or value:\r\n  Pooling=\r\n'' is not a valid boolean value"},
      // A name without "=" is refused rather than taking the next pair as its value.
      {"Pooling;Max Pool Size=20", "Connection parameter value missing: Pooling"},
      {"Max Pool Size=20;Pooling", "Connection parameter value missing: Pooling"},
      {"Max Pool Size=20;Login Prompt ;", "Connection parameter value missing: Login Prompt"},
  };
  // Has two settings away from their defaults, so a failure that only went back to defaults would
  // be noticed.
  const String previous = "Login Prompt=False;Max Pool Size=50";
  builder->SetConnectionString(previous);
  const std::vector<std::string> settings = Changed();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RaisedMessage<EConnectionStringError>([&] { builder->SetConnectionString(c.text); }),
              c.message);
    // Some of these texts start with a valid pair, such as Pooling=True before Foo=1; that pair
    // must not stay behind either.
    EXPECT_EQ(Changed(), settings);
    EXPECT_EQ(builder->GetConnectionString(), previous);
  }
}

TEST_F(DalConnectionStringTest, AFailedTextRestoresThePreviousOnceAndRaisesTheFirstError) {
  builder->SetConnectionString("Max Pool Size=20");
  // Counts only the calls of the failing text and of the restore after it.
  owner.set_calls = 0;
  EXPECT_EQ(
      RaisedMessage<EConnectionStringError>([&] { builder->SetConnectionString("Max Pool Size=abc"); }),
      "Invalid connection parameter or value:\r\n  Max Pool Size=abc\r\n'abc' is not a valid integer value");
  // Seven defaults before the failed text, seven again and the one pair of the previous text.
  EXPECT_EQ(owner.set_calls, 15);
  EXPECT_EQ(builder->GetConnectionString(), "Max Pool Size=20");

  // The previous text no longer applies: it is tried once, and the first error still explains.
  owner.reject_code = cpMaxPoolSize;
  // The default of 100 is still accepted; only the 20 of the previous text is now refused.
  owner.reject_value = 20;
  owner.set_calls = 0;
  EXPECT_EQ(
      RaisedMessage<EConnectionStringError>([&] { builder->SetConnectionString("Max Pool Size=abc"); }),
      "Invalid connection parameter or value:\r\n  Max Pool Size=abc\r\n'abc' is not a valid integer value");
  // Again 7 + 7 + 1, the last being the refused call. A second attempt at the previous text would
  // have raised the count.
  EXPECT_EQ(owner.set_calls, 15);
  // The restore got as far as the defaults, and a connection with only defaults is written as an
  // empty text.
  EXPECT_EQ(builder->GetConnectionString(), "");
}

TEST_F(DalConnectionStringTest, PersistSecurityInfoIsNeitherReadNorWrittenNorDefaulted) {
  // The fake raises for a code it does not know, so any use of the ignored code would show.
  builder->SetDefaults();
  // The name is known, so the text is accepted, but its value goes nowhere.
  builder->SetConnectionString("Persist Security Info=True;Pooling=True");
  EXPECT_EQ(builder->GetConnectionString(), "Pooling=True");
  EXPECT_EQ(owner.values.count(cpPersistSecurityInfo), 0u);
}

TEST_F(DalConnectionStringTest, ValuesTheConnectionCannotWriteRaiseAnInternalError) {
  // Null and an empty text mean "nothing to write", while Empty is an error. Numbers are not
  // converted for a boolean parameter, so even 1 is refused, and an integer parameter does not
  // round 2.5.
  const struct {
    Integer code;
    Variant value;
    const char* message;  // nullptr: left out of the text
  } cases[] = {
      {cpPooling, 1.5,
       "Internal error\r\nConnection parameter: Pooling\r\nCould not convert into boolean value"},
      {cpPooling, 1,
       "Internal error\r\nConnection parameter: Pooling\r\nCould not convert into boolean value"},
      {cpMaxPoolSize, 2.5,
       "Internal error\r\nConnection parameter: Max Pool Size\r\nCould not convert into ordinal value"},
      {cpMaxPoolSize, Unassigned(),
       "Internal error\r\nConnection parameter: Max Pool Size\r\nValue can't be Empty"},
      {cpMaxPoolSize, Null(), nullptr},
      {cpMaxPoolSize, "", nullptr},
      {cpPooling, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(VarToStr(c.value));
    owner.Reset();
    // Written straight into the map, since a value that came through a connection string would
    // already have been converted.
    owner.values[c.code] = c.value;
    if (c.message == nullptr) {
      EXPECT_EQ(builder->GetConnectionString(), "");
    } else {
      EXPECT_EQ(RaisedMessage<EConnectionStringError>([&] { builder->GetConnectionString(); }), c.message);
    }
  }
}

TEST_F(DalConnectionStringTest, ATextValueOfABooleanOrIntegerIsWrittenAsItIs) {
  // Text is passed through without a check or a conversion: "yes" does not become True, and "0x14"
  // does not become 20.
  owner.values[cpPooling] = "yes";
  owner.values[cpMaxPoolSize] = "0x14";
  EXPECT_EQ(builder->GetConnectionString(), "Pooling=yes;Max Pool Size=0x14");
}

// ---- Quoting ------------------------------------------------------------------------------------

TEST(ConnectionStringQuotingTest, QuoteAndUnquoteValues) {
  // A value is quoted when it holds ";", "=" or a double quote, and inner double quotes are
  // doubled. A value that is already correctly quoted stays as it is. "a"b" in quotes is not
  // correct, as its inner quote is single, so all of it is quoted again. A lone quote becomes
  // four: one to open, two for itself, one to close. Single quotes have no meaning.
  const struct {
    const char* value;
    const char* quoted;
  } quotes[] = {
      {"abc", "abc"},
      {"", ""},
      {"a;b", "\"a;b\""},
      {"a=b", "\"a=b\""},
      {"a\"b;c", "\"a\"\"b;c\""},
      {"\"x;y\"", "\"x;y\""},
      {"a\"b", "\"a\"\"b\""},
      {"\"a\"\"b\"", "\"a\"\"b\""},
      {"\"a\"b\"", "\"\"\"a\"\"b\"\"\""},
      {"\"\"", "\"\""},
      {"\"", "\"\"\"\""},
      {"'a;b'", "\"'a;b'\""},
  };
  for (const auto& c : quotes) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TConnectionStringBuilder::QuoteValue(c.value), c.quoted);
  }

  // Quotes are removed only as a matching pair: a lone quote or a missing closing one leaves the
  // text untouched. Blanks just inside the quotes are trimmed. After the byte E0 the doubled quote
  // still becomes one quote.
  const struct {
    const char* text;
    const char* value;
    bool quoted;
  } unquotes[] = {
      {"abc", "abc", false},        {"\"abc\"", "abc", true},  {"\" a b \"", "a b", true},
      {"\"a\"\"b\"", "a\"b", true}, {"\"\"", "", true},        {"\"", "\"", false},
      {"\"abc", "\"abc", false},    {"'abc'", "'abc'", false}, {"\"\xE0\"\"\"", "\xE0\"", true},
  };
  const TConnectionStringBuilderClass cls = ConnectionStringBuilderClassOf<TConnectionStringBuilder>();
  for (const auto& c : unquotes) {
    SCOPED_TRACE(c.text);
    // Starts as the opposite of the expected flag, so a call that leaves the flag unset fails.
    bool quoted = !c.quoted;
    EXPECT_EQ(cls->UnquoteValue(c.text, quoted), c.value);
    EXPECT_EQ(quoted, c.quoted);
  }
}

// ---- Builders with text, enumeration and further parameters -------------------------------------

enum TTestMode { tmFast, tmSafe, tmAuto };
// Gives the builder the names of the values, which it needs to turn "Safe" or "tmSafe" into tmSafe
// and back.
HALVOY_ENUM_INFO(TTestMode, tmFast, tmSafe, tmAuto)

constexpr Integer kAppName = 1;
// These codes are above zero and those of the login and pooling parameters run from -1 down, so
// both sets fit in one map without clashing.
constexpr Integer kMode = 2;
constexpr Integer kPort = 3;
constexpr Integer kProvider = 4;
constexpr Integer kServer = 5;

// A provider's builder: text, enumeration and integer parameters after the base's own, one of
// them in the group read and written first.
class TTestStringBuilder : public TDalConnectionStringBuilder {
  HALVOY_CLASS(TTestStringBuilder, TDalConnectionStringBuilder)
 public:
  using TDalConnectionStringBuilder::TDalConnectionStringBuilder;

 protected:
  void InitParams() override {
    TDalConnectionStringBuilder::InitParams();
    AddParam(2, "Application Name", {"AppName"}, varString, kAppName, "");
    // The prefix "tm" may be given or left out when reading and is left out when writing. The
    // default is tmAuto.
    AddParam(2, "Mode", {}, varEnum, kMode, Integer{tmAuto}, TypeInfo<TTestMode>(), "tm");
    // The array lists values that are left out when writing, besides the default 0. They can still
    // be read, so "Port=5432" is accepted but does not come back in the text.
    AddParamWithValues(2, "Port", {}, varInteger, kPort, 0, nullptr, String(), VarArrayOf({-1, 5432}));
    // Higher groups are written first: Provider in group 4, then group 2, then the login and
    // pooling parameters in group 1, although it is added last here.
    AddParam(4, "Provider", {"ProviderName"}, varString, kProvider, "");
  }
};
HALVOY_CLASS_IMPL_META(TTestStringBuilder, TDalConnectionStringBuilder,
                       TConnectionStringBuilderMetaOf<TTestStringBuilder>)

// An extension: one parameter of its own, and pairs named "X-..." taken without a description.
class TTestExtBuilder : public TConnectionStringBuilder {
  HALVOY_CLASS(TTestExtBuilder, TConnectionStringBuilder)
 public:
  using TConnectionStringBuilder::TConnectionStringBuilder;
  std::vector<std::string> taken;

 protected:
  // Does not call the base version, unlike the provider's builder: the extension describes only
  // its own parameter.
  void InitParams() override { AddParam(2, "Server", {"Host"}, varString, kServer, ""); }
  // Returning true means the pair has been dealt with; false lets the builder go on to raise its
  // "name is unknown" error. The prefix test is case-sensitive.
  bool ProcessUnknownParam(const String& name, const String& value) override {
    if (name.rfind("X-", 0) != 0) return false;
    taken.push_back(name + "=" + value);
    return true;
  }
};
HALVOY_CLASS_IMPL_META(TTestExtBuilder, TConnectionStringBuilder,
                       TConnectionStringBuilderMetaOf<TTestExtBuilder>)

class ProviderConnectionStringTest : public ::testing::Test {
 protected:
  ProviderConnectionStringTest() { FreshOwner(owner); }

  // Static, so that a test can prepare a second owner for the builder that reads a text back. The
  // values repeat the defaults from InitParams and must change with them. kServer is there for the
  // extension.
  static void FreshOwner(TFakeConnection& o) {
    o.Reset();
    o.values[kAppName] = "";
    o.values[kMode] = Integer{tmAuto};
    o.values[kPort] = 0;
    o.values[kProvider] = "";
    o.values[kServer] = "";
  }

  TFakeConnection owner;
  TOwned<TTestStringBuilder> builder = MakeBuilder<TTestStringBuilder>(owner);
};

TEST_F(ProviderConnectionStringTest, TextValuesSurviveWritingAndReadingBack) {
  // The value read back may differ from the one set: quotes that were already around a value are
  // taken as quoting, and blanks or control characters at the ends are lost. The rest must return
  // unchanged.
  const struct {
    const char* value;
    const char* written;
    const char* readBack;
  } cases[] = {
      {"plain", "Application Name=plain", "plain"},
      {"a;b", "Application Name=\"a;b\"", "a;b"},
      {"a=b;Pooling=True", "Application Name=\"a=b;Pooling=True\"", "a=b;Pooling=True"},
      {"say \"hi\"; bye", "Application Name=\"say \"\"hi\"\"; bye\"", "say \"hi\"; bye"},
      {"a\"b", "Application Name=\"a\"\"b\"", "a\"b"},
      {"\"quoted;already\"", "Application Name=\"quoted;already\"", "quoted;already"},
      {"\"a\"b;c\"", "Application Name=\"\"\"a\"\"b;c\"\"\"", "\"a\"b;c\""},
      // Control characters are read as they are, but at either end go as blanks do.
      {"x\x01y\x1F", "Application Name=x\x01y\x1F", "x\x01y"},
      // A quote after a lead byte is no trail byte: it is doubled as any other.
      {"q=\xE0\"m;P", "Application Name=\"q=\xE0\"\"m;P\"", "q=\xE0\"m;P"},
      {"Tom and Jerry or not", "Application Name=Tom and Jerry or not", "Tom and Jerry or not"},
      {"http://host/path", "Application Name=http://host/path", "http://host/path"},
      {"a/*b", "Application Name=a/*b", "a/*b"},
      {"it's", "Application Name=it's", "it's"},
      {"\xC7\xD1\xB1\xDB;\xB0\xAA", "Application Name=\"\xC7\xD1\xB1\xDB;\xB0\xAA\"",
       "\xC7\xD1\xB1\xDB;\xB0\xAA"},
      // Blanks inside quotes are trimmed when read.
      {" a;b ", "Application Name=\" a;b \"", "a;b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    FreshOwner(owner);
    owner.values[kAppName] = c.value;
    // Puts a pair after the tested one. A value with wrong quoting would swallow ";Port=1" or
    // break it, and the port check below would fail.
    owner.values[kPort] = 1;
    const String text = builder->GetConnectionString();
    EXPECT_EQ(text, String(c.written) + ";Port=1");

    TFakeConnection other;
    // A separate owner and builder, so the result can come only from the text and not from what
    // the first builder remembers.
    FreshOwner(other);
    const auto reader = MakeBuilder<TTestStringBuilder>(other);
    reader->SetConnectionString(text);
    EXPECT_EQ(VarToStr(other.values[kAppName]), c.readBack);
    EXPECT_EQ(VarToInteger(other.values[kPort]), 1);
  }
}

TEST_F(ProviderConnectionStringTest, TextsReadAndWrittenAgainKeepTheirSettings) {
  // "Mode=bogus" raises no error, unlike a bad integer or boolean: the mode ends up at the default
  // tmAuto and nothing is written.
  const struct {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"appname=x;provider=pg;pooling=true", "Provider=pg;Application Name=x;Pooling=True"},
      {"Mode=Safe;Port=7", "Mode=Safe;Port=7"},
      {"Mode=tmFast", "Mode=Fast"},
      {"Mode=SAFE", "Mode=Safe"},
      {"Mode=bogus", ""},
      {"Mode=Auto;Port=0", ""},
      {"Application Name=\"a=1\";Port=80", "Application Name=\"a=1\";Port=80"},
      // A value not written reads back as the default.
      {"Port=5432;Mode=Fast", "Mode=Fast"},
      {"Port=-1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FreshOwner(owner);
    builder->SetConnectionString(c.text);
    const String canonical = builder->GetConnectionString();
    EXPECT_EQ(canonical, c.canonical);
    std::map<Integer, Variant> settings = owner.values;
    const Integer port = VarToInteger(settings[kPort]);
    // These two ports are never written, so the reader can only arrive at the default 0. The copy
    // is adjusted and owner.values stays as it is.
    if (port == 5432 || port == -1) settings[kPort] = 0;

    TFakeConnection other;
    FreshOwner(other);
    const auto reader = MakeBuilder<TTestStringBuilder>(other);
    reader->SetConnectionString(canonical);
    // Writing what was just read has to give the same text again, so the canonical form is stable.
    EXPECT_EQ(reader->GetConnectionString(), canonical);
    for (const auto& [code, value] : settings) {
      // Compared as text, so only the values matter here and not their variant types.
      EXPECT_EQ(VarToStr(other.values[code]), VarToStr(value)) << "code " << code;
    }
  }
}

TEST_F(ProviderConnectionStringTest, EnumerationValuesAreWrittenByNameWithoutThePrefix) {
  // Numbers are taken as positions in the enumeration: 0 is tmFast, written as Fast. The default
  // tmAuto is left out, text goes through unchecked, and a fraction is refused.
  const struct {
    Variant value;
    const char* written;
  } cases[] = {
      {Integer{tmFast}, "Mode=Fast"},
      {Integer{tmSafe}, "Mode=Safe"},
      {Integer{tmAuto}, ""},
      {"Quick", "Mode=Quick"},
      {2.5, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(VarToStr(c.value));
    FreshOwner(owner);
    owner.values[kMode] = c.value;
    if (c.written == nullptr) {
      EXPECT_EQ(RaisedMessage<EConnectionStringError>([&] { builder->GetConnectionString(); }),
                "Internal error\r\nConnection parameter: Mode\r\nCould not convert into enumeration");
    } else {
      EXPECT_EQ(builder->GetConnectionString(), c.written);
    }
  }
}

TEST_F(ProviderConnectionStringTest, AnExtensionReadsAndWritesTheSameText) {
  builder->SetExtStringBuilderClass(ConnectionStringBuilderClassOf<TTestExtBuilder>());
  auto* ext = dynamic_cast<TTestExtBuilder*>(builder->ExtStringBuilder());
  ASSERT_NE(ext, nullptr);
  // The same class again keeps the same extension.
  builder->SetExtStringBuilderClass(ConnectionStringBuilderClassOf<TTestExtBuilder>());
  EXPECT_EQ(builder->ExtStringBuilder(), ext);

  // The three pairs take three paths: Host is another spelling of the extension's Server, X-Trace
  // goes to ProcessUnknownParam, and Pooling belongs to the builder itself.
  builder->SetConnectionString("Host=db1;X-Trace=on;Pooling=True");
  EXPECT_EQ(VarToStr(owner.values[kServer]), "db1");
  EXPECT_EQ(ext->taken, std::vector<std::string>{"X-Trace=on"});
  // The extension's parameters follow the builder's own. X-Trace is missing because it was only
  // taken, not described as a parameter.
  EXPECT_EQ(builder->GetConnectionString(), "Pooling=True;Server=db1");

  // A new text resets the extension's parameters too.
  builder->SetConnectionString("Pooling=True");
  EXPECT_EQ(VarToStr(owner.values[kServer]), "");

  // Neither the builder nor the extension knows this name, and ProcessUnknownParam turns it down
  // because it does not start with "X-".
  EXPECT_EQ(RaisedMessage<EConnectionStringError>([&] { builder->SetConnectionString("Y-Trace=on"); }),
            "Connection parameter name is unknown: Y-Trace");

  // Takes the extension away, so the pointer ext must not be used below this line.
  builder->SetExtStringBuilderClass(nullptr);
  EXPECT_EQ(builder->ExtStringBuilder(), nullptr);
  EXPECT_EQ(RaisedMessage<EConnectionStringError>([&] { builder->SetConnectionString("Host=db1"); }),
            "Connection parameter name is unknown: Host");
}

// An extension that cannot be made.
class TFailingExtBuilder : public TConnectionStringBuilder {
  HALVOY_CLASS(TFailingExtBuilder, TConnectionStringBuilder)
 public:
  using TConnectionStringBuilder::TConnectionStringBuilder;

 protected:
  // Raises while the extension is being made, so the error comes out of SetExtStringBuilderClass.
  void InitParams() override { throw Exception("no extension here"); }
};
HALVOY_CLASS_IMPL_META(TFailingExtBuilder, TConnectionStringBuilder,
                       TConnectionStringBuilderMetaOf<TFailingExtBuilder>)

TEST_F(ProviderConnectionStringTest, AnExtensionThatCannotBeMadeLeavesTheOneBefore) {
  const TConnectionStringBuilderClass ext = ConnectionStringBuilderClassOf<TTestExtBuilder>();
  // The order matters: the last round leaves TTestExtBuilder in place, which the "Host=db2" check
  // after the loop needs.
  for (const TConnectionStringBuilderClass before : {TConnectionStringBuilderClass(nullptr), ext}) {
    SCOPED_TRACE(before != nullptr ? "with an extension" : "without one");
    builder->SetExtStringBuilderClass(before);
    TConnectionStringBuilder* held = builder->ExtStringBuilder();
    EXPECT_EQ(RaisedMessage<Exception>([&] {
                builder->SetExtStringBuilderClass(ConnectionStringBuilderClassOf<TFailingExtBuilder>());
              }),
              "no extension here");
    EXPECT_EQ(builder->ExtStringBuilderClass(), before);
    // Must be the same object as before, not a new one of the same class, so the old extension may
    // be given up only once the new one exists.
    EXPECT_EQ(builder->ExtStringBuilder(), held);
  }
  // Still in step: the extension's parameter is read.
  builder->SetConnectionString("Host=db2");
  EXPECT_EQ(VarToStr(owner.values[kServer]), "db2");
}

// A provider's builder hooks the defaults, the setting of a pair and the freeing of the extension.
class THookingStringBuilder : public TTestStringBuilder {
  HALVOY_CLASS(THookingStringBuilder, TTestStringBuilder)
 public:
  using TTestStringBuilder::TTestStringBuilder;
  std::vector<std::string> calls;

  void SetDefaults() override {
    calls.push_back("defaults");
    TTestStringBuilder::SetDefaults();
  }
  // Logs the parameter's main name and the raw text of the value, before any conversion.
  void SetParamStrValue(TConnectionStringParam& param, const String& value) override {
    calls.push_back(param.Name + "=" + value);
    TTestStringBuilder::SetParamStrValue(param, value);
  }

 protected:
  void FreeExtStringBuilder() override {
    // The check leaves out calls made while there is no extension, so the expected list holds only
    // real releases.
    if (ExtStringBuilder() != nullptr) calls.push_back("free extension");
    TTestStringBuilder::FreeExtStringBuilder();
  }
};
HALVOY_CLASS_IMPL_META(THookingStringBuilder, TTestStringBuilder,
                       TConnectionStringBuilderMetaOf<THookingStringBuilder>)

TEST_F(ProviderConnectionStringTest, AProvidersBuilderHooksDefaultsPairsAndTheExtension) {
  TFakeConnection hooked;
  FreshOwner(hooked);
  const auto provider = MakeBuilder<THookingStringBuilder>(hooked);
  provider->SetExtStringBuilderClass(ConnectionStringBuilderClassOf<TTestExtBuilder>());
  provider->SetConnectionString("Application Name=app;Port=5432");
  provider->SetExtStringBuilderClass(nullptr);
  // The defaults come once and before the pairs, and they do not go through SetParamStrValue, or
  // their values would be listed too. "Port=5432" is there because the hook sees what is read,
  // even if that value is not written later.
  EXPECT_EQ(provider->calls,
            (std::vector<std::string>{"defaults", "Application Name=app", "Port=5432", "free extension"}));
  EXPECT_EQ(VarToStr(hooked.values[kAppName]), "app");
}

TEST_F(ProviderConnectionStringTest, ParametersAreFoundByGroupNameAndCode) {
  // The search takes the group, then either spelling of the name without regard to case; the right
  // name in the wrong group gives -1.
  EXPECT_EQ(builder->FindParamIndex(1, "max pool size"), builder->IndexOfCode(cpMaxPoolSize));
  EXPECT_EQ(builder->FindParamIndex(1, "MAXPOOLSIZE"), builder->IndexOfCode(cpMaxPoolSize));
  EXPECT_EQ(builder->FindParamIndex(2, "Max Pool Size"), -1);
  EXPECT_EQ(builder->FindParamIndex(4, "providername"), builder->IndexOfCode(kProvider));
  EXPECT_EQ(builder->IndexOfCode(12345), -1);

  // A second description of a code replaces the first in place.
  const Integer count = builder->ParamCount();
  const Integer index = builder->IndexOfCode(cpMaxPoolSize);
  // Same code, new name and a new default of 10. The entry keeps its index, so the order of
  // writing stays the same, and the old name can no longer be found.
  builder->AddParam(1, "Pool Max", {}, varInteger, cpMaxPoolSize, 10);
  EXPECT_EQ(builder->ParamCount(), count);
  EXPECT_EQ(builder->IndexOfCode(cpMaxPoolSize), index);
  EXPECT_EQ(builder->Params(index)->Name, "Pool Max");
  EXPECT_EQ(builder->FindParamIndex(1, "Max Pool Size"), -1);
  owner.values[cpMaxPoolSize] = 20;
  // 20 is written under the new name because it differs from the new default of 10.
  EXPECT_EQ(builder->GetConnectionString(), "Pool Max=20");
}

TEST(ConnectionStringParseTest, PairsComeInOrderWithDuplicatesWhenAllowed) {
  TFakeConnection owner;
  const auto builder = MakeBuilder<TDalConnectionStringBuilder>(owner);
  TOwned<TStrValueStringList> pairs(Create<TStrValueStringList>());
  // Parsing alone does not check the names, so "a" passes although the builder has no such
  // parameter. Blanks around names and values go, a quoted value keeps its ";" and "=", and a=""
  // gives a second "a" with an empty value.
  builder->ParseConnectionString(" a = 1 ;b=\"x;y=z\";a=\"\" ; c = p q ", *pairs, true);
  std::vector<std::string> got;
  for (Integer i = 0; i < pairs->GetCount(); ++i)
    got.push_back(pairs->GetName(i) + "|" + pairs->GetValueAt(i));
  EXPECT_EQ(got, (std::vector<std::string>{"a|1", "b|x;y=z", "a|", "c|p q"}));
}

TEST(ConnectionStringBuilderTest, NeedsBothCallbacks) {
  TFakeConnection owner;
  // Each half leaves out one callback, so a check of only one of them would not pass.
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] {
              MakeOwned<TDalConnectionStringBuilder>(owner.GetProc(), TSetConnectionStringParamProc());
            })),
            "Connection string builder needs both callbacks");
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] {
              MakeOwned<TDalConnectionStringBuilder>(TGetConnectionStringParamProc(), owner.SetProc());
            })),
            "Connection string builder needs both callbacks");
}

}  // namespace
}  // namespace halvoy
