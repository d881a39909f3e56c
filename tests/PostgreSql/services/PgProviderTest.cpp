// The provider registered as "PostgreSQL": its registration, option lists, object settings and
// SQL formatter, and a connection made through it.
#include <gtest/gtest.h>

#include <utility>

#include "Common/components/DADataSetService.h"
#include "Common/server/DalRecordSet.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "Common/universal/OmniOptions.h"
#include "Common/universal/OmniParams.h"
#include "PostgreSql/client/PgConnectionPool.h"
#include "PostgreSql/client/PgConnectionString.h"
#include "PostgreSql/client/PgLargeObject.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/services/PgProvider.h"
#include "PostgreSql/values/PgDataTypeMap.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

// Looks the provider up in the registry by a lower-case name and checks what it hands out, first
// without a server and then through one. The tests up to the formatter's texts compare class
// references and option lists, push option strings through SetObjectProps into objects made on the
// spot, and expand SQL markup. The last three begin with HALVOY_REQUIRE_PG and connect, so they
// see the same settings and texts as a session and a query see them. Options go in as "Name=Value"
// strings and are read back through getters, or through GetProp by the option's number.
TOmniProviderPtr Provider() { return OmniProviders().GetProvider("postgresql"); }

TEST(PgProvider, IsRegisteredByItsName) {
  const TOmniProviderPtr provider = Provider();
  // Stops the test here, since the lines below call through the pointer.
  ASSERT_NE(provider, nullptr);
  EXPECT_TRUE(Is<TPostgreSQLOmniProvider>(provider.get()));
  EXPECT_EQ(provider->GetProviderName(), "PostgreSQL");
  EXPECT_TRUE(provider->IsDatabaseSupported());
  EXPECT_TRUE(provider->IsPortSupported());
  EXPECT_EQ(provider->GetConnectionClass(), TPgSQLConnection::StaticClass());
  EXPECT_EQ(provider->GetConnectionParametersClass(), TPgConnectionParameters::StaticClass());
  EXPECT_EQ(provider->GetConnectionPoolingManagerClass(), TPgConnectionPoolManager::StaticClass());
  EXPECT_EQ(provider->GetServerEnumeratorClass(), TPgServerEnumerator::StaticClass());
  EXPECT_EQ(provider->GetSqlFormatterClass(), TPgSqlFormatter::StaticClass());
  EXPECT_EQ(provider->GetConverterManagerClass(), TPgConverterManager::StaticClass());
  // The builder class is asked of the provider's class, not of this instance.
  EXPECT_EQ(provider->ProviderClass()->GetConnectionStringBuilderClass(),
            ConnectionStringBuilderClassOf<TPgConnectionStringBuilder>());
  // The provider gives only a class reference, so the dialog service is made through it and owned
  // here for the one question asked of it.
  TOwned<TConnectDialogService> dialog(
      static_cast<TConnectDialogService*>(provider->GetConnectDialogServiceClass()->NewInstance()));
  EXPECT_EQ(dialog->GetDefaultDatabase(), "template1");
}

TEST(PgProvider, OptionListsHaveTheirOptionsOnce) {
  const TOmniProviderPtr provider = Provider();
  // Both calls must give the same list object: a list built again on each call would fail here.
  EXPECT_EQ(provider->GetConnectionOptions(), provider->GetConnectionOptions());
  // An option added to or taken from a list changes its count here. The connection count is also
  // compared with the values in EveryOptionIsTakenByItsClasses, so a new connection option needs a
  // line there too.
  EXPECT_EQ(provider->GetConnectionOptions()->Count(), 24);
  EXPECT_EQ(provider->GetSQLOptions()->Count(), 3);
  EXPECT_EQ(provider->GetDataSetOptions()->Count(), 14);
  EXPECT_EQ(provider->GetScriptOptions()->Count(), 0);
  EXPECT_EQ(provider->GetLoaderOptions()->Count(), 3);
  EXPECT_EQ(provider->GetDumpOptions()->Count(), 2);
  EXPECT_EQ(provider->GetConnectionOptions()->ProviderName(), "PostgreSQL");
  // One expected option: the list that holds it, its name, the property id it is stored under and
  // its default written as text.
  struct Case {
    TOptionsList* list;
    const char* name;
    Integer id;
    const char* defaultText;
  };
  const Case cases[] = {
      {provider->GetConnectionOptions(), "ApplicationName", 1029, ""},
      {provider->GetConnectionOptions(), "ConnectionTimeout", 4, "15"},
      {provider->GetConnectionOptions(), "IPVersion", 80, "ivIPv4"},
      {provider->GetConnectionOptions(), "MultipleConnections", 46, "True"},
      {provider->GetConnectionOptions(), "UuidWithBraces", 47, "True"},
      {provider->GetConnectionOptions(), "SSLMode", 1018, "smDisable"},
      {provider->GetConnectionOptions(), "HttpTrustServerCertificate", 54, "False"},
      {provider->GetConnectionOptions(), "ProtocolVersion", 1017, "pvAuto"},
      {provider->GetConnectionOptions(), "Schema", 1001, ""},
      {provider->GetConnectionOptions(), "UseUnicode", 90, "False"},
      {provider->GetSQLOptions(), "UseParamTypes", 1027, "False"},
      {provider->GetDataSetOptions(), "ExtendedFieldsInfo", 37, "True"},
      {provider->GetDataSetOptions(), "FetchAll", 12, "True"},
      {provider->GetDataSetOptions(), "SequenceMode", 102, "smPost"},
      {provider->GetDataSetOptions(), "KeySequence", 85, ""},
      {provider->GetLoaderOptions(), "BufferSize", 1025, "8192"},
      {provider->GetDumpOptions(), "AddDelete", 1039, "True"},
  };
  for (const Case& c : cases) {
    const TOption* option = c.list->FindOption(c.name);
    ASSERT_NE(option, nullptr) << c.name;
    EXPECT_EQ(option->PropId(), c.id) << c.name;
    // Comparing the defaults as text lets one column serve numbers, booleans and enumerations:
    // ConnectionTimeout gives "15", MultipleConnections "True" and SSLMode "smDisable".
    EXPECT_EQ(option->ValueToString(option->DefaultValue()), c.defaultText) << c.name;
  }
  // A connection option reaches the server connection and the pool key; UuidWithBraces only the
  // connection.
  const TOption* charset = provider->GetConnectionOptions()->FindOption("Charset");
  EXPECT_TRUE(charset->AppliesTo(TPgSQLConnection::StaticClass()));
  EXPECT_TRUE(charset->AppliesTo(TPgConnectionParameters::StaticClass()));
  const TOption* braces = provider->GetConnectionOptions()->FindOption("UuidWithBraces");
  EXPECT_TRUE(braces->AppliesTo(TPgSQLConnection::StaticClass()));
  // An option meant for the connection alone must not apply to the pool key, so listing a class
  // too many fails as surely as leaving one out.
  EXPECT_FALSE(braces->AppliesTo(TPgConnectionParameters::StaticClass()));
}

TEST(PgProvider, ObjectSettingsAreForcedBeforeTheOptions) {
  const TOmniProviderPtr provider = Provider();
  auto connection = MakeOwned<TPgSQLConnection>();
  // These five start at the opposite of what is expected below, so the checks can pass only if
  // SetObjectProps itself changed them. None of them is named in the values given.
  connection->SetProp(prPgDateTimeObjects, true);
  connection->SetProp(prGeometricObjects, true);
  connection->SetProp(prCompositeObjects, true);
  connection->SetProp(prDomainBaseTypes, false);
  connection->SetProp(prIntervalAsText, false);
  TStringList values;
  // A name may carry the provider's name in front, as here, or stand alone, as in the next two
  // lines; both forms must reach the connection.
  values.Add("PostgreSQL.ApplicationName=HLVCert.exe");
  values.Add("UuidWithBraces=False");
  values.Add("Charset=UHC");
  provider->SetObjectProps(connection.get(), values);
  EXPECT_FALSE(connection->PgDateTimeObjects());
  EXPECT_FALSE(connection->GeometricObjects());
  EXPECT_FALSE(connection->CompositeObjects());
  EXPECT_TRUE(connection->DomainBaseTypes());
  EXPECT_TRUE(connection->IntervalAsText());
  EXPECT_EQ(connection->ApplicationName(), "HLVCert.exe");
  EXPECT_FALSE(connection->UuidWithBraces());
  EXPECT_EQ(connection->Charset(), "UHC");
  // The defaults of the options not given.
  EXPECT_EQ(connection->GetProtocolVersion(), pvAuto);
  EXPECT_TRUE(connection->MultipleConnections());
}

// Every connection option, set away from its default, is taken by each class it applies to: the
// server connection and the pool key (whose session a pooled connection opens), and every SQL
// option by the command.
TEST(PgProvider, EveryOptionIsTakenByItsClasses) {
  const TOmniProviderPtr provider = Provider();
  TStringList connectionValues;
  for (const char* option : {"ApplicationName=HLVCert.exe",
                             "ConnectionTimeout=9",
                             "IPVersion=ivIPBoth",
                             "MessagesCharset=UHC",
                             "MultipleConnections=False",
                             "UuidWithBraces=False",
                             "SSLMode=smRequire",
                             "SSLCACert=ca.crt",
                             "SSLCert=c.crt",
                             "SSLKey=c.key",
                             "SSLCipherList=HIGH",
                             "UseHttp=True",
                             "HttpUrl=http://h/t",
                             "HttpUsername=u",
                             "HttpPassword=p",
                             "ProxyHostname=proxy",
                             "ProxyPort=3128",
                             "ProxyUsername=pu",
                             "ProxyPassword=pp",
                             "HttpTrustServerCertificate=True",
                             "Charset=UHC",
                             "ProtocolVersion=pv30",
                             "Schema=clinic",
                             "UseUnicode=True"})
    connectionValues.Add(option);
  // Ties the strings above to the provider's list: an option added there without a value here
  // stops the test. Only the numbers are compared, so each string has to name a different option.
  ASSERT_EQ(connectionValues.Count(), provider->GetConnectionOptions()->Count());
  auto connection = MakeOwned<TPgSQLConnection>();
  provider->SetObjectProps(connection.get(), connectionValues);
  // Values of different kinds are read back: a text, a boolean, an enumeration and a boolean whose
  // default is False.
  EXPECT_EQ(connection->ApplicationName(), "HLVCert.exe");
  EXPECT_FALSE(connection->MultipleConnections());
  EXPECT_EQ(connection->GetProtocolVersion(), pv30);
  EXPECT_TRUE(connection->UseUnicode());
  TOwned<TPgConnectionParameters> key(Create<TPgConnectionParameters>());
  // The same strings go to the pool key. The call is itself the check, as an exception leaving it
  // fails the test.
  provider->SetObjectProps(key.get(), connectionValues);

  TStringList sqlValues;
  for (const char* option : {"CommandTimeout=5", "UnpreparedExecute=True", "UseParamTypes=True"})
    sqlValues.Add(option);
  TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
  provider->SetObjectProps(command.get(), sqlValues);
  // The ids are those of CommandTimeout (89) and UseParamTypes (1027). Only the first pair spells
  // out its type; the element type is deduced from it and the second pair follows.
  for (const auto& [id, text] : {std::pair<Integer, const char*>{89, "5"}, {1027, "True"}}) {
    // Declared inside the loop, so a value left from the previous id cannot pass for this one.
    Variant value;
    EXPECT_TRUE(command->GetProp(id, value)) << id;
    EXPECT_EQ(VarToStr(value), text) << id;
  }
}

// A cursor parameter holds a ref cursor and a large-object parameter a large object not yet on any
// connection.
TEST(PgProvider, ParameterObjectsByKind) {
  const TOmniProviderPtr provider = Provider();
  TOmniParams params;
  // Adds a parameter of the given type to the shared list. The provider chooses the object's class
  // from the parameter, so the data type is set before it is asked.
  const auto add = [&params](TFieldType type) {
    auto* param = static_cast<TOmniParam*>(params.Add());
    param->SetDataType(type);
    return param;
  };
  const TOmniParam* cursor = add(ftCursor);
  // The class answered and the object really made are checked separately, because agreement on one
  // does not show the other.
  EXPECT_EQ(provider->GetParamObjectClass(*cursor), TPgRefCursor::StaticClass());
  TSharedObject* made = provider->CreateParamObject(*cursor, false);
  EXPECT_TRUE(Is<TPgRefCursor>(made));
  // The caller holds a reference to the object it was given and has to release it, or the object
  // leaks.
  ReleaseShared(made);
  const TOmniParam* largeObject = add(ftOraBlob);
  EXPECT_EQ(provider->GetParamObjectClass(*largeObject), TPgSQLLargeObject::StaticClass());
  made = provider->CreateParamObject(*largeObject, false);
  // The next line casts without a check, so a wrong class must end the test first.
  ASSERT_TRUE(Is<TPgSQLLargeObject>(made));
  EXPECT_EQ(static_cast<TPgSQLLargeObject*>(made)->Connection(), nullptr);
  ReleaseShared(made);
}

TEST(PgProvider, FormatterWritesPostgreSQLFunctions) {
  TOwned<TOmniSqlFormatter> formatter(
      static_cast<TOmniSqlFormatter*>(Provider()->GetSqlFormatterClass()->NewInstance()));
  struct Case {
    const char* text;
    const char* expanded;
  };
  // Some arguments change places. LOCATE('b',s) names the sought text first, while STRPOS takes it
  // last, and DATEDIFF(day,a,b) runs from a to b, which makes it b - a. In the last row the
  // condition holds, so "pg" stays and "other" goes, and the two macros after it become the
  // provider's name and a type name.
  const Case cases[] = {
      {"{fn LOCATE('b',s)}", "STRPOS(s, 'b')"},
      {"{fn DATEADD(day,3,d)}", "(d + INTERVAL' 3 day')"},
      {"{fn DATEDIFF(day,a,b)}", "EXTRACT(day FROM (b - a))"},
      {"{fn TONUMBER(x)}", "CAST(x AS NUMERIC)"},
      {"{date '2024-01-31'}", "DATE '2024-01-31'"},
      {"{if POSTGRESQL}pg{else}other{endif} {PROVIDER} {DOUBLE}", "pg PostgreSQL DOUBLE PRECISION"},
  };
  for (const Case& c : cases) {
    // Expand rewrites the string it is given, so each case works on a copy and the failure message
    // can still show the source text.
    String text = c.text;
    formatter->Expand(text);
    EXPECT_EQ(text, c.expanded) << c.text;
  }
}

TEST(PgProvider, FormattedFunctionsRunOnTheServer) {
  HALVOY_REQUIRE_PG();
  TOwned<TOmniSqlFormatter> formatter(
      static_cast<TOmniSqlFormatter*>(Provider()->GetSqlFormatterClass()->NewInstance()));
  auto connection = test::NewSuperConnection();
  connection->Connect(String());
  // Expands the markup on the client, then sends the plain SQL and returns the single value as
  // text.
  const auto run = [&](const char* text) {
    String sql = text;
    formatter->Expand(sql);
    return connection->SelectValue(sql);
  };
  // Positions count from 1, so 'b' in 'abc' is at 2. With the arguments the wrong way round the
  // server would answer 0.
  EXPECT_EQ(run("select {fn LOCATE('b','abc')}"), "2");
  // The date literal is expanded inside the function call. Three days after January 30 are January
  // 31, February 1 and February 2, and a date plus an interval is a timestamp in PostgreSQL, hence
  // the time part.
  EXPECT_EQ(run("select {fn DATEADD(day,3,{date '2024-01-30'})}"), "2024-02-02 00:00:00");
  EXPECT_EQ(run("select {fn TOCHAR({fn CHAR_LENGTH('abcd')})}"), "4");
}

}  // namespace
}  // namespace halvoy

namespace halvoy {
namespace {

// Each dataset option given to a query reaches the object it is listed for, as that object reads
// it back by the option's id.
TEST(PgProvider, DataSetOptionsReachTheirObjects) {
  HALVOY_REQUIRE_PG();
  TOwned<TOmniConnection> connection = test::ConnectOmni();
  auto query = MakeOwned<TOmniQuery>(nullptr);
  query->SetConnection(connection.get());
  query->SQL()->SetText("SELECT 1 AS x");
  // One option as the user writes it, the id and text it is read back by, and whether the dataset
  // service (true) or the record set (false) holds it.
  struct Case {
    const char* option;
    Integer id;
    const char* value;
    bool service;
  };
  // An enumeration is read back as its number, so smInsert gives "0". FetchAll and
  // ExtendedFieldsInfo are given as False because their defaults are True; repeating a default
  // would prove nothing.
  const Case cases[] = {
      {"AutoDeleteBlob=False", 101, "False", true},
      {"SequenceMode=smInsert", 102, "0", true},
      {"KeySequence=visit_seq", 85, "visit_seq", true},
      {"CacheBlobs=False", 1011, "False", false},
      {"CommandTimeout=7", 89, "7", false},
      {"CursorWithHold=True", 1028, "True", false},
      {"DeferredBlobRead=True", 1012, "True", false},
      {"ExtendedFieldsInfo=False", 37, "False", false},
      {"FetchAll=False", 12, "False", false},
      {"OIDAsInt=True", 1010, "True", false},
      {"PrefetchRows=3", 48, "3", false},
      {"UnknownAsString=True", 1015, "True", false},
      {"UnpreparedExecute=True", 1009, "True", false},
      {"UseParamTypes=True", 1027, "True", false},
  };
  // The options are all added before Open, so the one run below has to carry them to both objects.
  for (const Case& c : cases) query->SpecificOptions().Add(c.option);
  query->Open();
  EXPECT_EQ(query->Fields()->Fields(0)->AsString(), "1");
  for (const Case& c : cases) {
    Variant value;
    // Both branches are cast to TObject so that the conditional has one type. The pointer serves
    // only for the null check before GetProp is called.
    TObject* target = c.service ? static_cast<TObject*>(query->DataSetService())
                                : static_cast<TObject*>(query->RecordSet());
    ASSERT_NE(target, nullptr) << c.option;
    // GetProp tells whether the object knows the id at all, which is reported apart from a wrong
    // value.
    const bool known =
        c.service ? query->DataSetService()->GetProp(c.id, value) : query->RecordSet()->GetProp(c.id, value);
    EXPECT_TRUE(known) << c.option;
    EXPECT_EQ(VarToStr(value), c.value) << c.option;
  }
  query->Close();
}

// The universal connection reaches the server through the provider by its name, as the program
// connects.
TEST(PgProvider, UniversalConnectionConnectsThroughIt) {
  HALVOY_REQUIRE_PG();
  const test::PgServer& server = *test::TestPgServer();
  auto connection = test::NewOmniConnection(server.scram, false);
  // Given before Connect, as the session has to be opened with it; the query below asks the server
  // which name it received.
  connection->SpecificOptions().Add("ApplicationName=HLVCert.exe");
  connection->Connect();
  ASSERT_TRUE(connection->Connected());
  // The universal connection exposes only a general server connection, so the cast shows that the
  // provider made its own kind.
  auto* pg = dynamic_cast<TPgSQLConnection*>(connection->ServerConnection());
  ASSERT_NE(pg, nullptr);
  // One row proves two things: the option reached the session, and the login was made as the user
  // given.
  EXPECT_EQ(pg->SelectValue("select current_setting('application_name') || ' ' || current_user"),
            "HLVCert.exe " + server.scram.user);
  // Nothing here asked for these three; they are the settings
  // ObjectSettingsAreForcedBeforeTheOptions finds forced, now seen on a connection opened the
  // ordinary way.
  EXPECT_TRUE(pg->IntervalAsText());
  EXPECT_TRUE(pg->DomainBaseTypes());
  EXPECT_FALSE(pg->PgDateTimeObjects());
  connection->Disconnect();
  EXPECT_FALSE(connection->Connected());

  // A refused login arrives as the universal error with the server's text.
  connection->SetPassword(server.scram.password + "x");
  const std::string message = test::RaisedMessage<EOmniError>([&] { connection->Connect(); });
  // Only part of the message is looked for, because the server's text goes on to name the user.
  EXPECT_NE(message.find("password authentication failed"), std::string::npos) << message;
  // A failed Connect must leave the object closed, not half open.
  EXPECT_FALSE(connection->Connected());
}

}  // namespace
}  // namespace halvoy
