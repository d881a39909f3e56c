/*
 * Exercises the registry of providers and what a provider does with options. The registry has a
 * row for each known provider name, and a row has an instance only while a provider class is
 * registered for it. A provider chooses an options list by the kind of component, checks names and
 * values against that list, and passes given values or defaults on to server objects. The registry
 * is shared by the whole process, so tests that need the fake kinds hold a TFakeProvidersScope,
 * which unregisters them when it ends.
 */
#include <gtest/gtest.h>

#include "Common/components/DADump.h"
#include "Common/components/DAScript.h"
#include "Common/components/DATransaction.h"
#include "Common/components/DBAccess.h"
#include "Common/server/DalAlerter.h"
#include "Common/server/DalRecordSet.h"
#include "Common/universal/OmniOptions.h"
#include "Common/universal/OmniProvider.h"
#include "platform/db/DbConsts.h"
#include "tests/Common/universal/TestProvider.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test {
namespace {

TEST(OmniProvidersTest, RowsAreFoundByNameIgnoringCaseButNeverByShortName) {
  TOmniProviders& registry = OmniProviders();
  ASSERT_NE(registry.FindProviderDesc("postgresql"), nullptr);
  EXPECT_EQ(registry.FindProviderDesc("postgresql")->ProviderName, "PostgreSQL");
  // The short name is no key: this row is found as "SQL Server", with the space, in any case.
  EXPECT_EQ(registry.FindProviderDesc("SQLServer"), nullptr);
  ASSERT_NE(registry.FindProviderDesc("sql server"), nullptr);
  EXPECT_EQ(registry.FindProviderDesc("SQL Server")->ProviderShortName, "SQLServer");
  // The class name drops the space of the provider's name: T, then ZohoCRM, then OmniProvider.
  EXPECT_EQ(registry.FindProviderDesc("Zoho CRM")->ComponentClassName(), "TZohoCRMOmniProvider");
  // Null stands both for a known row without an instance and, as the next line shows, for a name
  // without a row; CheckProviderRegistered tells the two apart.
  EXPECT_EQ(registry.GetProvider("MySQL"), nullptr);
  EXPECT_EQ(registry.GetProvider("Foo"), nullptr);
  // A row described twice stays one row.
  const Integer count = registry.Count();
  // The second description is ignored as a whole: the short name stays "ODBC" and does not become
  // "Other".
  registry.RegisterProviderDesc("ODBC", "Other");
  EXPECT_EQ(registry.Count(), count);
  EXPECT_EQ(registry.FindProviderDesc("ODBC")->ProviderShortName, "ODBC");
}

// Three cases have their own texts: an empty name, a name without a row, and a row without an
// instance.
TEST(OmniProvidersTest, MissingProvidersRaiseTheirTexts) {
  TOmniProviders& registry = OmniProviders();
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { registry.CheckProviderRegistered(""); }),
            "Provider is not defined");
  EXPECT_EQ(RaisedMessage<Exception>([&] { registry.CheckProviderRegistered("Foo"); }),
            "Foo is not a valid provider name");
  // The row is found ignoring case, and the message takes the row's spelling, not the caller's
  // "mysql".
  EXPECT_EQ(RaisedMessage<Exception>([&] { registry.CheckProviderRegistered("mysql"); }),
            "MySQL provider is not registered. You should add the MySQLOmniProvider unit to the uses clause "
            "of any unit in your project or place the TMySQLOmniProvider component on the form.");
  // Raises for an unknown name, where FindProviderDesc returns null.
  EXPECT_EQ(RaisedMessage<Exception>([&] { registry.GetProviderDesc("Foo"); }),
            "Foo is not a valid provider name");
}

// A provider class whose name has no row.
class TRowlessProvider : public TFakeOmniProvider {
  HALVOY_CLASS(TRowlessProvider, TFakeOmniProvider)
 public:
  using TFakeOmniProvider::TFakeOmniProvider;
  // Hides the name inherited from TFakeOmniProvider, so registration looks for a row called
  // "Rowless" and fails.
  static String ProviderName() { return "Rowless"; }
};
HALVOY_CLASS_IMPL_META(TRowlessProvider, TFakeOmniProvider, TOmniProviderMetaOf<TRowlessProvider>)

TEST(OmniProvidersTest, RegisteringAgainReplacesTheInstanceWhileHoldersKeepTheirs) {
  TFakeProvidersScope providers;
  TOmniProviderPtr first = OmniProviders().GetProvider("fake");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetProviderName(), "Fake");
  // A new instance is made even though the same class is registered already.
  OmniProviders().RegisterProvider(OmniProviderClassOf<TFakeOmniProvider>());
  TOmniProviderPtr second = OmniProviders().GetProvider("Fake");
  EXPECT_NE(second, first);
  // The first instance is the registry's no longer, but lives on for whoever holds it.
  EXPECT_EQ(first.use_count(), 1);
  // The option lists belong to the instance, so they stay usable after it has been replaced.
  EXPECT_NE(first->GetConnectionOptions(), nullptr);
  EXPECT_EQ(RaisedMessage<Exception>(
                [] { OmniProviders().RegisterProvider(OmniProviderClassOf<TRowlessProvider>()); }),
            "Rowless is not a valid provider name");
}

TEST(OmniProvidersTest, UnregisteringLeavesTheRowWithoutInstance) {
  {
    // The inner block ends the scope, and with it the registration, before the checks that follow.
    TFakeProvidersScope providers;
    EXPECT_NE(OmniProviders().GetProvider("Fake"), nullptr);
  }
  EXPECT_EQ(OmniProviders().GetProvider("Fake"), nullptr);
  // The row outlives its instance, so the text is that of a missing registration and not "not a
  // valid provider name".
  EXPECT_EQ(RaisedMessage<Exception>([] { OmniProviders().CheckProviderRegistered("fake"); }),
            "Fake provider is not registered. You should add the FakeOmniProvider unit to the uses clause of "
            "any unit in your project or place the TFakeOmniProvider component on the form.");
}

TEST(OmniProviderTest, AProviderWithoutEventsHandsOutAnAlerterThatRefusesEverything) {
  TFakeProvidersScope providers;
  // A real class comes back instead of null, so the caller can create an alerter as usual and gets
  // the refusal only on using it.
  const TClass cls = providers.Fake().GetAlerterClass();
  ASSERT_EQ(cls, TDalDummyAlerter::StaticClass());
  TOwned<TDalAlerter> alerter(static_cast<TDalAlerter*>(cls->NewInstance()));
  // With an event name set, the refusal cannot be put down to an empty list.
  alerter->EventNames()->Add("orders_changed");
  const std::string refusal = "Event notification is not supported by DBMS or provider";
  EXPECT_EQ(RaisedMessage<Exception>([&] { alerter->Start(); }), refusal);
  // A refused Start leaves the alerter inactive, yet Stop below raises the same text instead of
  // passing quietly.
  EXPECT_FALSE(alerter->GetActive());
  EXPECT_EQ(RaisedMessage<Exception>([&] { alerter->SendEvent("orders_changed", "1"); }), refusal);
  EXPECT_EQ(RaisedMessage<Exception>([&] { alerter->Stop(); }), refusal);
}

TEST(OmniProviderTest, TheBaseAnswersAndTheListsAreBuiltAtCreation) {
  TFakeProvidersScope providers;
  TFakeOmniProvider& fake = providers.Fake();
  EXPECT_EQ(fake.GetConnectionOptions()->Count(), 5);
  EXPECT_EQ(fake.GetSQLOptions()->Count(), 1);
  EXPECT_EQ(fake.GetDataSetOptions()->Count(), 1);
  EXPECT_EQ(fake.GetTransactionOptions()->Count(), 1);
  EXPECT_EQ(fake.GetLoaderOptions()->Count(), 1);
  EXPECT_EQ(fake.GetAlerterOptions()->Count(), 1);
  // A provider without script or dump options still hands out lists, empty but not null, that know
  // their provider's name.
  for (TOptionsList* empty : {fake.GetScriptOptions(), fake.GetDumpOptions()}) {
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Count(), 0);
    EXPECT_EQ(empty->ProviderName(), "Fake");
  }
  EXPECT_TRUE(fake.IsParamScanSupported());
  EXPECT_TRUE(fake.IsPoolingSupported());
  EXPECT_FALSE(fake.NeedRecreateProcCall());
  EXPECT_EQ(fake.NormalizeParamName("p1"), "p1");
  // The base class has no name of its own: asking it directly is an assertion failure, so a
  // provider class has to supply one.
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([] { TOmniProvider::ProviderName(); })),
            "Must be overrided");
}

// A component bound to a connection as a query, a metadata dataset or a SQL component is.
class TClientStub : public TComponent, public IDAConnectionClient {
 public:
  explicit TClientStub(TKind kind) : TComponent(nullptr), kind_(kind) {}
  // The answer that GetOptionsListFor goes by; the other overrides only complete the interface.
  TKind ClientKind() const override { return kind_; }
  void DetachConnection() override {}
  void RebindServerConnection(TDalConnection*) override {}
  bool BlocksReconnect() const override { return false; }
  bool WithoutResultSet() const override { return false; }
  TDATransaction* UsedTransaction() const override { return nullptr; }

 private:
  TKind kind_;
};

TEST(OmniProviderTest, OptionListsAreChosenByTheComponentsKind) {
  TFakeProvidersScope providers;
  TFakeOmniProvider& fake = providers.Fake();
  TOwned<TDATransaction> transaction = MakeOwned<TDATransaction>(nullptr);
  TOwned<TCustomDAConnection> connection = MakeOwned<TCustomDAConnection>(nullptr);
  TComponent plain(nullptr);
  // Three objects of one class, so only the kind they report can lead to different lists.
  TClientStub query(IDAConnectionClient::ckQuery), sql(IDAConnectionClient::ckSQL),
      meta(IDAConnectionClient::ckMetaData);
  EXPECT_EQ(fake.GetOptionsListFor(connection.get()), fake.GetConnectionOptions());
  EXPECT_EQ(fake.GetOptionsListFor(&query), fake.GetDataSetOptions());
  EXPECT_EQ(fake.GetOptionsListFor(&sql), fake.GetSQLOptions());
  // Being a connection client is not enough: the metadata kind has no list, just like a plain
  // component.
  EXPECT_EQ(fake.GetOptionsListFor(&meta), nullptr);
  EXPECT_EQ(fake.GetOptionsListFor(transaction.get()), fake.GetTransactionOptions());
  EXPECT_EQ(fake.GetOptionsListFor(&plain), nullptr);
  TDAScript script(nullptr);
  TDADump dump(nullptr);
  EXPECT_EQ(fake.GetOptionsListFor(&script), fake.GetScriptOptions());
  EXPECT_EQ(fake.GetOptionsListFor(&dump), fake.GetDumpOptions());

  String name = "kept";
  // No list belongs to this component, so nothing is checked: the unknown option passes and the
  // name stays untouched.
  fake.ValidateOption(&plain, "Fake", name, "x", "Unknown");
  EXPECT_EQ(name, "kept");
  // The value is accepted in any case and with blanks around it, and the option's registered
  // spelling is written back: "lock" comes out as "Lock".
  fake.ValidateOption(transaction.get(), "Fake", name, " TRUE ", "lock");
  EXPECT_EQ(name, "Lock");
  EXPECT_EQ(
      RaisedMessage<Exception>([&] { fake.ValidateOption(transaction.get(), "Fake", name, "1", "Foo"); }),
      "\"Foo\" is not a valid option name for Fake OmniProvider");
  // The option is known here, but "yes" is not among the accepted spellings of a boolean.
  EXPECT_EQ(
      RaisedMessage<Exception>([&] { fake.ValidateOption(transaction.get(), "Fake", name, "yes", "Lock"); }),
      "Invalid value: yes for option Lock");
}

TEST(OmniProviderTest, ObjectPropsReachTheObjectsOfTheOptionsClassesOnly) {
  TFakeProvidersScope providers;
  TFakeOmniProvider& fake = providers.Fake();
  TStringList values;
  // A prefix ties an entry to one provider, while an entry without one, such as Mode below, goes
  // to whichever provider reads the list.
  values.Add("Fake.ApplicationName=abc");
  // If this entry were taken, the timeout below would read 99 instead of 15.
  values.Add("Fake2.ConnectionTimeout=99");
  values.Add("Fake.Protocol=fpAuto");
  values.Add("Mode=Safe");
  TOwned<TFakeConnection> connection(Create<TFakeConnection>());
  fake.SetObjectProps(connection.get(), values);
  Variant timeout;
  connection->GetProp(prConnectionTimeout, timeout);
  // Another provider's entry is ignored: the default goes through.
  EXPECT_EQ(VarToStr(timeout), "15");
  EXPECT_EQ(VarToStr(connection->Props[1001]), "abc");
  EXPECT_EQ(VarToStr(connection->Props[1002]), "False");
  EXPECT_EQ(VarToStr(connection->Props[1003]), "2");
  EXPECT_EQ(VarToStr(connection->Props[1004]), "1");

  // A record set takes the dataset options, and its command takes them again.
  TOwned<TFakeRecordSet> recordSet(Create<TFakeRecordSet>());
  // An empty list, so whatever arrives is an option's default.
  TStringList none;
  fake.SetObjectProps(recordSet.get(), none);
  // One option gives two settings, as the record set hands it on to its command; the record set
  // comes first.
  ASSERT_EQ(fake.Settings.size(), 2U);
  EXPECT_EQ(fake.Settings[0].ClassName, "TFakeRecordSet");
  EXPECT_EQ(fake.Settings[1].ClassName, "TFakeCommand");
  EXPECT_EQ(fake.Settings[1].Value, "True");

  // A pool key, a loader and an alerter take their lists; an enumerator the connection list,
  // whose options name no enumerator class.
  fake.Settings.clear();
  TFakeOmniConnectionParameters key;
  fake.SetObjectProps(&key, values);
  EXPECT_EQ(VarToStr(key.Props[1001]), "abc");
  TStringList quoted;
  quoted.Add("QuoteNames=True");
  TDalLoader loader;
  fake.SetObjectProps(&loader, quoted);
  Variant quote;
  // GetProp reports whether the loader knows the property, so its result is checked before the
  // value is read.
  ASSERT_TRUE(loader.GetProp(21, quote));
  EXPECT_TRUE(VarToBoolean(quote));
  TOwned<TFakeAlerter> alerter(Create<TFakeAlerter>());
  fake.SetObjectProps(alerter.get(), none);
  // Settings was cleared before the pool key and the loader, and neither left an entry there,
  // which is why those two are checked through their properties.
  ASSERT_EQ(fake.Settings.size(), 1U);
  EXPECT_EQ(fake.Settings[0].ClassName, "TFakeAlerter");
  EXPECT_EQ(fake.Settings[0].Value, "5");

  // Script and dump processors take theirs (the second kind has them).
  TFakeOmniProvider& fake2 = providers.Fake2();
  TDAScript script(nullptr);
  TDAScriptProcessor scriptProcessor(&script);
  // The options go to the processor, not to the script component it works for. With no value
  // given, the default ";" arrives.
  fake2.SetObjectProps(&scriptProcessor, none);
  TDADump dump(nullptr);
  TDADumpProcessor dumpProcessor(&dump);
  TStringList rows;
  rows.Add("Rows=100");
  fake2.SetObjectProps(&dumpProcessor, rows);
  // Both processors add to the same list, so the script's entry is first and the dump's given
  // value of 100 second.
  ASSERT_EQ(fake2.Settings.size(), 2U);
  EXPECT_EQ(fake2.Settings[0].ClassName, "TDAScriptProcessor");
  EXPECT_EQ(fake2.Settings[0].Value, ";");
  EXPECT_EQ(fake2.Settings[1].ClassName, "TDADumpProcessor");
  EXPECT_EQ(fake2.Settings[1].Value, "100");

  // An invalid value stops the application with the option's text.
  values.Add("UseUnicode=maybe");
  EXPECT_EQ(RaisedMessage<Exception>([&] { fake.SetObjectProps(connection.get(), values); }),
            "Invalid value: maybe for option UseUnicode");
  // Objects of other classes get nothing.
  fake.Settings.clear();
  TComponent plain(nullptr);
  // The values still contain the invalid UseUnicode entry, yet nothing is raised: without a list
  // for the object, the values are not even checked.
  fake.SetObjectProps(&plain, values);
  EXPECT_TRUE(fake.Settings.empty());
}

}  // namespace
}  // namespace halvoy::test
