/*
 * Tests provider options written as text entries of the form "Provider.Option=Value". An entry is
 * split at its prefix and name; the prefix picks a registered provider, and without one the
 * holder's callback supplies the owner's. That provider's option list finds the option whatever
 * its case and checks the value, and the entry is stored under the option's own spelling. A holder
 * is asked before its list changes and remembers afterwards that it was modified. The first tests
 * take splitting and conversion alone, the later ones the whole path.
 */
#include <gtest/gtest.h>

#include "Common/components/DATransaction.h"
#include "Common/components/DBAccess.h"
#include "Common/universal/OmniOptions.h"
#include "Common/universal/OmniProvider.h"
#include "platform/db/DbConsts.h"
#include "tests/Common/universal/TestProvider.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test {
namespace {

// A dot ends the prefix only when it stands before the "=", and only the first dot counts:
// "A.B.C=1" gives "A", "B.C" and "1", while the dot of "Name=a.b" stays in the value. Without "="
// nothing is written, not even the prefix of "Fake.Name".
TEST(SplitOptionEntryTest, PrefixNameAndValue) {
  struct Case {
    const char* text;
    const char* prefix;
    const char* name;
    const char* value;
  };
  // Parts not found keep what they held ("old").
  const Case cases[] = {
      {"Fake.Name=1", "Fake", "Name", "1"}, {"Name=a.b", "old", "Name", "a.b"}, {"Name=", "old", "Name", ""},
      {"A.B.C=1", "A", "B.C", "1"},         {"Fake.Name", "old", "old", "old"}, {"=x", "old", "", "x"},
  };
  for (const Case& c : cases) {
    // The filler tells a part that was left alone from one set to empty: "Name=" makes the value
    // empty but leaves the prefix "old".
    String prefix = "old", name = "old", value = "old";
    SplitOptionEntry(c.text, prefix, name, value);
    EXPECT_EQ(prefix, c.prefix) << c.text;
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(OptionTest, ValuesOfEachKindConvertAndCheck) {
  TFakeProvidersScope providers;
  // The list belongs to the fake provider, so the scope above has to outlive this reference.
  TOptionsList& list = *providers.Fake().GetConnectionOptions();
  struct Case {
    const char* option;
    const char* text;
    bool valid;
    const char* value;  // the converted value's text
  };
  // Blanks around a boolean, integer or enumerated value are ignored, while a string option keeps
  // them. Integers cover the full signed 32-bit range, so 2147483647 passes and 2147483648 is
  // refused rather than wrapped. An enumerated name converts to its position: " fpauto " gives 2
  // and "Safe" gives 1.
  const Case cases[] = {
      {"UseUnicode", " true ", true, "True"},
      {"UseUnicode", "FALSE", true, "False"},
      {"UseUnicode", "yes", false, ""},
      {"ConnectionTimeout", " 15 ", true, "15"},
      {"ConnectionTimeout", "15s", false, ""},
      {"ConnectionTimeout", "-2147483647", true, "-2147483647"},
      {"ConnectionTimeout", "-2147483648", true, "-2147483648"},
      {"ConnectionTimeout", "2147483647", true, "2147483647"},
      {"ConnectionTimeout", "2147483648", false, ""},
      {"ConnectionTimeout", "", false, ""},
      {"Protocol", " fpauto ", true, "2"},
      {"Protocol", "fp4", false, ""},
      {"Mode", "Safe", true, "1"},
      {"Mode", "_Safe", false, ""},
      {"ApplicationName", " any text ", true, " any text "},
  };
  for (const Case& c : cases) {
    TOption* option = list.FindOption(c.option);
    ASSERT_NE(option, nullptr) << c.option;
    EXPECT_EQ(option->IsValueValid(c.text), c.valid) << c.option << " " << c.text;
    if (c.valid) {
      EXPECT_EQ(VarToStr(option->StringToValue(c.text)), c.value) << c.option << " " << c.text;
    } else {
      // CheckValue is the raising form of IsValueValid; its message quotes the text as it was
      // given.
      EXPECT_EQ(RaisedMessage<Exception>([&] { option->CheckValue(c.text); }),
                String("Invalid value: ") + c.text + " for option " + option->OptionTitle());
    }
  }
  // The way back goes from position to name, so 1 is "fpV3" for the protocol and 0 is "Fast" for
  // the mode.
  EXPECT_EQ(list.FindOption("protocol")->ValueToString(Byte{1}), "fpV3");
  EXPECT_EQ(list.FindOption("Mode")->ValueToString(Byte{0}), "Fast");
  EXPECT_EQ(list.FindOption("UseUnicode")->ValueToString(true), "True");
  EXPECT_EQ(list.FindOption("ConnectionTimeout")->ValueToString(-7), "-7");
  TStringList names;
  list.FindOption("Mode")->GetValuesList(names);
  EXPECT_EQ(names.CommaText(), "Fast,Safe");
  names.Clear();
  list.FindOption("UseUnicode")->GetValuesList(names);
  EXPECT_EQ(names.CommaText(), "False,True");
  EXPECT_EQ(list.FindByPropId(1003)->OptionTitle(), "Protocol");
  // An unknown property id is answered with null, not an error.
  EXPECT_EQ(list.FindByPropId(9999), nullptr);
}

// A provider whose option "Mode", checking the value "again", registers its class once more, so the
// registry frees the instance being asked, as another thread registering meanwhile would.
class TReplacingOption : public TStringOption {
 public:
  using TStringOption::TStringOption;
  // Defined below TReplacingProvider, because the two need each other: the body registers that
  // class, and that class creates this option.
  bool IsValueValid(const String& text) const override;
};

class TReplacingProvider : public TFakeOmniProvider {
  HALVOY_CLASS(TReplacingProvider, TFakeOmniProvider)
 public:
  using TFakeOmniProvider::TFakeOmniProvider;
  static String ProviderName() { return "Replacing"; }

 protected:
  // "Mode" is a plain string option here, not the fake provider's enumerated one, so "again"
  // reaches the check above.
  TOwned<TOptionsList> CreateConnectionOptions() override {
    auto list = MakeOwned<TOptionsList>(GetProviderName());
    list->Add(new TReplacingOption("Mode", nullptr, String(), {}, 1001));
    return list;
  }
};
HALVOY_CLASS_IMPL_META(TReplacingProvider, TFakeOmniProvider, TOmniProviderMetaOf<TReplacingProvider>)

bool TReplacingOption::IsValueValid(const String& text) const {
  // The registration may release the provider that owns this option, so nothing after it touches a
  // member.
  if (text == "again") OmniProviders().RegisterProvider(OmniProviderClassOf<TReplacingProvider>());
  return true;
}

// Options of a connection component whose provider is "Fake" (or none).
class SpecificOptionsTest : public ::testing::Test {
 protected:
  TFakeProvidersScope providers_;
  TOwned<TCustomDAConnection> connection_ = MakeOwned<TCustomDAConnection>(nullptr);
  // The callback below reads this pointer at each call, so a test can take the provider away by
  // setting it to null.
  TOmniProvider* provider_ = &providers_.Fake();
  // The callback's contract: with mustExist a missing provider raises, without it the answer is
  // null and the caller has to cope.
  TSpecificOptionsHolder holder_{connection_.get(), [this](bool mustExist) -> TOmniProvider* {
                                   if (provider_ == nullptr && mustExist)
                                     DatabaseError("Provider is not defined");
                                   return provider_;
                                 }};
  // Refers into holder_, so it must be declared after it; edits made through it set the holder's
  // modified flag.
  TSpecificOptionsList& list_ = holder_.Values();
};

TEST_F(SpecificOptionsTest, EntriesAreStoredUnderTheProviderAndTheOptionsSpelling) {
  struct Case {
    const char* entry;
    const char* stored;
  };
  // The name loses its blanks and takes the option's spelling, but the value is kept as typed: "
  // useunicode = true" becomes "Fake.UseUnicode= true". A prefix that was given also keeps its
  // case, as "fake.Protocol" shows.
  const Case cases[] = {
      {"applicationname=abc", "Fake.ApplicationName=abc"},
      {" useunicode = true", "Fake.UseUnicode= true"},
      {"Fake2.connectiontimeout=30", "Fake2.ConnectionTimeout=30"},
      {"fake.protocol=fpV2", "fake.Protocol=fpV2"},
  };
  for (const Case& c : cases) list_.Add(c.entry);
  ASSERT_EQ(list_.Count(), 4);
  for (Integer i = 0; i < 4; ++i) EXPECT_EQ(list_.Strings(i), cases[i].stored);
  EXPECT_EQ(list_.GetValue("ApplicationName"), "abc");
  EXPECT_EQ(list_.GetValue("Fake.applicationname"), "abc");
  EXPECT_EQ(list_.GetValue("Fake2.ConnectionTimeout"), "30");
  // A name without a prefix means the owner's provider. Only Fake2 has a timeout here, so Fake's
  // is empty and the 30 is not found.
  EXPECT_EQ(list_.GetValue("ConnectionTimeout"), "");
  EXPECT_EQ(list_.IndexOfName("useunicode"), 1);
  EXPECT_TRUE(holder_.IsModified());

  // Replacing an entry by index completes the prefix just as adding one does.
  list_.SetStrings(0, "ApplicationName=def");
  EXPECT_EQ(list_.Strings(0), "Fake.ApplicationName=def");
}

TEST_F(SpecificOptionsTest, RefusedEntriesAreNotStored) {
  list_.Add("ApplicationName=abc");
  // The valid entry above has set the flag; clearing it lets the check at the end speak for the
  // refused entries alone.
  holder_.SetIsModified(false);
  struct Case {
    const char* entry;
    const char* message;
  };
  // The message depends on how far the entry got: an unknown prefix, a known provider that is not
  // registered, an unknown option name, then a bad value. Since an entry without "=" is not split
  // at all, "Fake.ApplicationName" is reported with an empty name under the owner's provider.
  const Case cases[] = {
      {"Foo=1", "\"Foo\" is not a valid option name for Fake OmniProvider"},
      {"Fake2.ApplicationName=x", "\"ApplicationName\" is not a valid option name for Fake2 OmniProvider"},
      {"UseUnicode=yes", "Invalid value: yes for option UseUnicode"},
      {"ConnectionTimeout=15s", "Invalid value: 15s for option ConnectionTimeout"},
      {"Foo.X=1", "Foo is not a valid provider name"},
      // Malformed: without "=" nothing names an option.
      {"ApplicationName", "\"\" is not a valid option name for Fake OmniProvider"},
      {"Fake.ApplicationName", "\"\" is not a valid option name for Fake OmniProvider"},
      {"=abc", "\"\" is not a valid option name for Fake OmniProvider"},
      {"Fake.=abc", "\"\" is not a valid option name for Fake OmniProvider"},
      {"MySQL.X=1",
       "MySQL provider is not registered. You should add the MySQLOmniProvider unit to the uses clause of "
       "any "
       "unit in your project or place the TMySQLOmniProvider component on the form."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RaisedMessage<Exception>([&] { list_.Add(c.entry); }), c.message) << c.entry;
    // Index 0 holds the valid entry, which a refused replacement must leave in place.
    EXPECT_EQ(RaisedMessage<Exception>([&] { list_.SetStrings(0, c.entry); }), c.message) << c.entry;
  }
  EXPECT_EQ(list_.Text(), "Fake.ApplicationName=abc\r\n");
  EXPECT_FALSE(holder_.IsModified());
  EXPECT_EQ(RaisedMessage<Exception>([&] { list_.GetValue("Foo"); }),
            "\"Foo\" is not a valid option name for Fake OmniProvider");
}

// A list written as a whole takes every entry or none: an entry refused halfway leaves the
// entries the list had.
TEST_F(SpecificOptionsTest, AListWrittenAsAWholeTakesEveryEntryOrNone) {
  list_.Add("ApplicationName=abc");
  TStringList refused;
  // The valid entry comes first on purpose: it must not remain in the list once the second one is
  // refused.
  refused.Add("UseUnicode=true");
  refused.Add("Foo=1");
  const char* message = "\"Foo\" is not a valid option name for Fake OmniProvider";
  EXPECT_EQ(RaisedMessage<Exception>([&] { list_.Assign(&refused); }), message);
  EXPECT_EQ(list_.Text(), "Fake.ApplicationName=abc\r\n");
  EXPECT_EQ(RaisedMessage<Exception>([&] { list_.SetText("UseUnicode=true\r\nFoo=1"); }), message);
  EXPECT_EQ(list_.Text(), "Fake.ApplicationName=abc\r\n");
  TStringList taken;
  taken.Add("useunicode=true");
  // A list that is accepted replaces the old one, so the ApplicationName entry is gone.
  list_.Assign(&taken);
  EXPECT_EQ(list_.Text(), "Fake.UseUnicode=true\r\n");
}

TEST_F(SpecificOptionsTest, SetValueValidatesAndAnEmptyValueRemovesTheEntry) {
  list_.SetValue("applicationname", "abc");
  // The check ignores the blanks around 7, but the entry stores them.
  list_.SetValue("Fake2.ConnectionTimeout", " 7 ");
  EXPECT_EQ(list_.Text(), "Fake.ApplicationName=abc\r\nFake2.ConnectionTimeout= 7 \r\n");
  list_.SetValue("ApplicationName", "xyz");
  EXPECT_EQ(list_.Strings(0), "Fake.ApplicationName=xyz");
  EXPECT_EQ(RaisedMessage<Exception>([&] { list_.SetValue("UseUnicode", "yes"); }),
            "Invalid value: yes for option UseUnicode");
  // Removing needs no valid value, only a known name.
  list_.SetValue("Fake2.ConnectionTimeout", "");
  // An empty value is a removal for a string option too, although such an option might hold an
  // empty text.
  list_.SetValue("ApplicationName", "");
  EXPECT_EQ(list_.Count(), 0);
  EXPECT_EQ(RaisedMessage<Exception>([&] { list_.SetValue("Foo", ""); }),
            "\"Foo\" is not a valid option name for Fake OmniProvider");
}

// Setting the value an entry holds changes nothing, so the owner is not told (it would pass its
// options to its objects again); any other value, or spelling of the prefix, is stored and told.
TEST_F(SpecificOptionsTest, SettingTheValueAnEntryHoldsTellsNoChange) {
  list_.SetValue("ApplicationName", "abc");
  list_.SetValue("Fake2.ConnectionTimeout", "7");
  struct Case {
    const char* name;
    const char* value;
    bool changed;
    const char* text;
  };
  // The cases run in order on one list, each starting from the text the one before left. Values
  // are compared with their case, so "ABC" replaces "abc". The prefix "fake2" finds the "Fake2"
  // entry and rewrites it instead of adding a second. The bare ConnectionTimeout belongs to Fake,
  // so it is first added as a new entry and, when repeated, changes nothing.
  const Case cases[] = {
      {"ApplicationName", "abc", false, "Fake.ApplicationName=abc\r\nFake2.ConnectionTimeout=7\r\n"},
      {"applicationname", "abc", false, "Fake.ApplicationName=abc\r\nFake2.ConnectionTimeout=7\r\n"},
      {"Fake2.connectiontimeout", "7", false, "Fake.ApplicationName=abc\r\nFake2.ConnectionTimeout=7\r\n"},
      {"ApplicationName", "ABC", true, "Fake.ApplicationName=ABC\r\nFake2.ConnectionTimeout=7\r\n"},
      {"fake2.ConnectionTimeout", "7", true, "Fake.ApplicationName=ABC\r\nfake2.ConnectionTimeout=7\r\n"},
      {"ConnectionTimeout", "7", true,
       "Fake.ApplicationName=ABC\r\nfake2.ConnectionTimeout=7\r\nFake.ConnectionTimeout=7\r\n"},
      {"ConnectionTimeout", "7", false,
       "Fake.ApplicationName=ABC\r\nfake2.ConnectionTimeout=7\r\nFake.ConnectionTimeout=7\r\n"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the flag shows what this one call did.
    holder_.SetIsModified(false);
    list_.SetValue(c.name, c.value);
    EXPECT_EQ(holder_.IsModified(), c.changed) << c.name << "=" << c.value;
    EXPECT_EQ(list_.Text(), c.text) << c.name << "=" << c.value;
  }
  // The value is still checked, and the name.
  EXPECT_EQ(RaisedMessage<Exception>([&] { list_.SetValue("Foo", "abc"); }),
            "\"Foo\" is not a valid option name for Fake OmniProvider");
}

TEST_F(SpecificOptionsTest, WithoutProviderNothingIsStored) {
  provider_ = nullptr;
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { list_.Add("ApplicationName=abc"); }),
            "Provider is not defined");
  // A lookup without a provider answers "not found", where adding raises.
  EXPECT_EQ(list_.IndexOfName("ApplicationName"), -1);
  // An entry naming its registered provider needs no owner's provider.
  list_.Add("Fake.ApplicationName=abc");
  EXPECT_EQ(list_.Count(), 1);
}

// A holder that refuses every change, as an active transaction's does.
class TRefusingHolder : public TSpecificOptionsHolder {
 public:
  using TSpecificOptionsHolder::TSpecificOptionsHolder;

 protected:
  // Called before the list is touched, so raising here leaves both the entries and the modified
  // flag as they were.
  void ValuesChanging() override { throw Exception("refused"); }
};

TEST_F(SpecificOptionsTest, AHolderThatRefusesKeepsItsList) {
  TRefusingHolder refusing(connection_.get(), [this](bool) { return provider_; });
  EXPECT_EQ(RaisedMessage<Exception>([&] { refusing.Values().Add("ApplicationName=abc"); }), "refused");
  EXPECT_EQ(refusing.Values().Count(), 0);
  EXPECT_FALSE(refusing.IsModified());
}

// An entry naming another provider is checked by that provider, which must live until the check
// ends even when the registry lets go of it meanwhile.
TEST_F(SpecificOptionsTest, TheProviderAnEntryNamesLivesThroughItsCheck) {
  OmniProviders().RegisterProviderDesc("Replacing");
  OmniProviders().RegisterProvider(OmniProviderClassOf<TReplacingProvider>());
  // Checking "again" registers the class anew while its provider is still being asked. The
  // lowercase "mode" must then still be stored as "Mode", which needs the option after its check.
  list_.Add("Replacing.mode=again");
  // Setting the value already held still runs the check, and so the replacement, a second time;
  // the entry is not doubled.
  list_.SetValue("Replacing.Mode", "again");
  ASSERT_EQ(list_.Count(), 1);
  EXPECT_EQ(list_.Strings(0), "Replacing.Mode=again");
  EXPECT_EQ(list_.GetValue("Replacing.Mode"), "again");
  // The registry is reached through a global function, so the class is taken out again before
  // other tests use it.
  OmniProviders().UnRegisterProvider(OmniProviderClassOf<TReplacingProvider>());
}

}  // namespace
}  // namespace halvoy::test
