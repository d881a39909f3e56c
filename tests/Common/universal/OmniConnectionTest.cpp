/*
 * Runs the universal connection and transaction components against fake providers, without a real
 * server. A provider name leads to a registered provider, which creates the server connection, and
 * general settings and provider options are then handed to that connection as numbered properties.
 * The tests read those properties and the fake's call log to see what arrived. They also cover
 * errors on the way back, connection strings, macros, pooling, and how a transaction obtains or
 * shares its server transaction. Provider flags are mostly set before connecting, because they
 * decide what gets created.
 */
#include <gtest/gtest.h>

#include <optional>

#include "Common/server/DalConnectionPool.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniConnectionString.h"
#include "Common/universal/OmniTransaction.h"
#include "Common/universal/UniversalConsts.h"
#include "tests/Common/universal/TestProvider.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test {
namespace {

// The providers are declared first and so destroyed last, which keeps them registered while the
// connection is torn down.
class OmniConnectionTest : public ::testing::Test {
 protected:
  // Needs a server connection, so call it after a connect has created one. It stays usable after a
  // disconnect, and several tests read its properties then. The cast to a reference throws if the
  // object is not a fake connection.
  TFakeConnection& Server() const { return dynamic_cast<TFakeConnection&>(*connection_->ServerConnection()); }
  // Compares whole log entries, so a call logged with an argument has to be given with it, as in
  // "Disconnect (timeout 15)".
  bool Called(const std::string& call) const {
    const TFakeCalls& calls = Server().Calls;
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  TFakeProvidersScope providers_;
  TOwned<TOmniConnection> connection_ = MakeOwned<TOmniConnection>(nullptr);
};

TEST_F(OmniConnectionTest, ProviderNameIsTrimmedAndCaseChangesNothing) {
  connection_->SetProviderName(" fake ");
  EXPECT_EQ(connection_->ProviderName(), "fake");
  EXPECT_EQ(connection_->GetProvider(), &providers_.Fake());
  // Differs from the stored name only in case, so it counts as no change and the earlier spelling
  // "fake" stays.
  connection_->SetProviderName("FAKE");
  EXPECT_EQ(connection_->ProviderName(), "fake");
  connection_->SetProviderName("Fake2");
  EXPECT_EQ(connection_->GetProvider(), &providers_.Fake2());
}

// No connect dialog is installed: with the prompt on and neither a dialog component nor OnLogin,
// the connection connects as it is instead of ending in a silent abort.
TEST_F(OmniConnectionTest, ALoginPromptWithoutADialogConnects) {
  connection_->SetProviderName("Fake");
  connection_->SetLoginPrompt(true);
  connection_->Connect();
  EXPECT_TRUE(connection_->Connected());
}

// Three ways to lack a provider, each with its own message: no name, a name nobody knows, and a
// known name whose provider is not registered.
TEST_F(OmniConnectionTest, AMissingProviderRaisesWhenItIsNeeded) {
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"", "Provider is not defined"},
      {"Foo", "Foo is not a valid provider name"},
      {"MySQL",
       "MySQL provider is not registered. You should add the MySQLOmniProvider unit to the uses clause of "
       "any "
       "unit in your project or place the TMySQLOmniProvider component on the form."},
  };
  connection_->SetLoginPrompt(false);
  for (const Case& c : cases) {
    // Setting the name does not raise, even for an unknown one. The provider is looked up when
    // Connect or CreateServerCommand needs it.
    connection_->SetProviderName(c.name);
    EXPECT_EQ(connection_->ProviderName(), c.name);
    EXPECT_EQ(RaisedMessage<Exception>([&] { connection_->Connect(); }), c.message) << c.name;
    EXPECT_EQ(RaisedMessage<Exception>([&] { TOwned<TDalCommand>(connection_->CreateServerCommand()); }),
              c.message)
        << c.name;
    EXPECT_FALSE(connection_->Connected());
    // The failure comes before a server connection is created, so none is left behind.
    EXPECT_EQ(connection_->ServerConnection(), nullptr);
  }
  // Asking for the schema needs the provider too; the comma expression first clears the name left
  // by the loop.
  EXPECT_EQ(RaisedMessage<EDatabaseError>(
                [&] { connection_->SetProviderName(""), connection_->GetCurrentSchema(); }),
            "Provider is not defined");
}

TEST_F(OmniConnectionTest, ConnectsThroughTheProviderEndToEnd) {
  connection_->SetProviderName("Fake");
  connection_->SetServer("db.local");
  connection_->SetUsername("doctor");
  connection_->SetPort(5432);
  // Without a prefix the option belongs to the current provider, here Fake.
  connection_->SpecificOptions().Add("ApplicationName=certificates");
  // Prefixed with another provider's name, so it must not reach this connection; the timeout read
  // back below is still the default 15, not 99.
  connection_->SpecificOptions().SetValue("Fake2.ConnectionTimeout", "99");
  connection_->SetLoginPrompt(false);
  connection_->Connect();
  ASSERT_TRUE(connection_->Connected());
  TFakeConnection& server = Server();
  EXPECT_TRUE(Called("Connect"));
  Variant user;
  server.GetProp(prUsername, user);
  EXPECT_EQ(VarToStr(user), "doctor");
  // The fake keeps ApplicationName under property 1001, and other tests here read it there too.
  EXPECT_EQ(VarToStr(server.Props[1001]), "certificates");
  EXPECT_EQ(VarToStr(server.Props[prPort]), "5432");
  Variant autoCommit;
  server.GetProp(prAutoCommit, autoCommit);
  EXPECT_EQ(VarToStr(autoCommit), "True");
  Variant timeout;
  server.GetProp(prConnectionTimeout, timeout);
  EXPECT_EQ(VarToStr(timeout), "15");
  // The database the server opened fills an empty Database.
  EXPECT_EQ(connection_->Database(), "fakedb");
  EXPECT_EQ(connection_->GetCurrentSchema(), "fake_schema");
  EXPECT_EQ(TOwned<TDalCommand>(connection_->CreateServerCommand())->ClassName(), "TFakeCommand");

  // Unlike a new port or database, which closes the connection, a new provider is refused while
  // connected. The refusal leaves both the name and the open connection as they were.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { connection_->SetProviderName("Fake2"); }),
            "This operation is not allowed on active connection");
  EXPECT_EQ(connection_->ProviderName(), "Fake");
  EXPECT_TRUE(connection_->Connected());

  connection_->Disconnect();
  // The log entry carries the timeout, which shows that the default also reached the server
  // connection used for closing.
  EXPECT_TRUE(Called("Disconnect (timeout 15)"));
  EXPECT_FALSE(connection_->Connected());
}

// Ports and databases are passed on as soon as they change, while provider options wait for the
// next connect.
TEST_F(OmniConnectionTest, ChangesWhileConnectedDisconnectOnlyWhenTheyChangeSomething) {
  connection_->SetProviderName("Fake");
  connection_->SetLoginPrompt(false);
  connection_->SetPort(5432);
  connection_->SetDatabase("clinic");
  connection_->Connect();
  connection_->SetPort(5432);
  // Trimmed before it is compared, so " clinic " equals the current "clinic" and the connection
  // stays open.
  connection_->SetDatabase(" clinic ");
  EXPECT_TRUE(connection_->Connected());
  connection_->SetDatabase("other");
  EXPECT_FALSE(connection_->Connected());
  // The closed server connection is kept and already has the new database before anything
  // reconnects.
  EXPECT_EQ(VarToStr(Server().Props[prDatabase]), "other");
  connection_->Connect();
  connection_->SetPort(5433);
  EXPECT_FALSE(connection_->Connected());
  EXPECT_EQ(VarToStr(Server().Props[prPort]), "5433");

  // New options disconnect and reach the server connection at the next connect.
  connection_->Connect();
  connection_->SpecificOptions().SetValue("ApplicationName", "first");
  EXPECT_FALSE(connection_->Connected());
  // Still empty: the change closed the connection, but the option is not handed over until Connect
  // runs.
  EXPECT_EQ(VarToStr(Server().Props[1001]), "");
  connection_->Connect();
  EXPECT_EQ(VarToStr(Server().Props[1001]), "first");
  // A removed option goes back to its default.
  connection_->SpecificOptions().SetValue("ApplicationName", "");
  // Setting the empty text removed the option and closed the connection, so this connect is a real
  // one and writes the default over "first".
  connection_->Connect();
  EXPECT_EQ(VarToStr(Server().Props[1001]), "");
}

TEST_F(OmniConnectionTest, ServerErrorsArriveAsUniversalErrors) {
  // Has to be set before Connect, which creates the server connection from this class.
  providers_.Fake().ConnectionClass = TRefusingConnection::StaticClass();
  connection_->SetProviderName("Fake");
  connection_->SetLoginPrompt(false);
  // Without this flag the test would pass when Connect raises nothing, since the checks stand
  // inside the catch block.
  bool handled = false;
  try {
    connection_->Connect();
  } catch (const EOmniError& error) {
    handled = true;
    EXPECT_EQ(error.Message(), "password authentication failed");
    EXPECT_EQ(error.ErrorCode(), 28000);
    // The wrapper adds the component that failed, while message and code are those of the server
    // error kept as the inner error.
    EXPECT_EQ(error.Component(), connection_.get());
    ASSERT_NE(error.InnerError(), nullptr);
    EXPECT_EQ(error.InnerError()->ClassName(), "EDAError");
    EXPECT_FALSE(error.IsFatalError());
  }
  EXPECT_TRUE(handled);
  EXPECT_FALSE(connection_->Connected());
}

// An error handler that raises the universal error it was given.
struct TRaisingErrorHandler {
  // The event passes the error by its base type, so it has to be cast down. Throwing the
  // dereferenced object throws a copy, which does not depend on the one the caller owns.
  void Handle(TObject*, EDAError* error, bool&) { throw *dynamic_cast<EOmniError*>(error); }
};

// The handler's error may leave the error processing while the error it wraps does not.
TEST_F(OmniConnectionTest, AnErrorTheHandlerRaisesOutlivesTheErrorItWraps) {
  connection_->SetProviderName("Fake");
  TRaisingErrorHandler handler;
  connection_->OnError = MakeMethod<&TRaisingErrorHandler::Handle>(&handler);
  // Declared outside the try block so that the copy can be examined after the caught exception is
  // gone.
  std::optional<EOmniError> escaped;
  try {
    // Lives on the stack of the try block and is destroyed before the catch body runs. The inner
    // error read further down must therefore not refer to this object.
    EDAError original(28000, "password authentication failed");
    bool fail = true, reconnect = false, reexecute = false;
    TConnLostCause cause = clUnknown;
    // Wraps the original in a universal error and calls OnError, whose exception passes out
    // through this call.
    connection_->DoError(&original, fail, reconnect, reexecute, 0, cause);
  } catch (const EOmniError& error) {
    escaped.emplace(error);
  }
  ASSERT_TRUE(escaped.has_value());
  ASSERT_NE(escaped->InnerError(), nullptr);
  EXPECT_EQ(escaped->InnerError()->Message(), "password authentication failed");
  EXPECT_EQ(escaped->InnerError()->ErrorCode(), 28000);
}

// The connection keeps the provider it found, so unregistering or registering again does not
// free it under the connection.
TEST_F(OmniConnectionTest, AProviderLivesWhileAConnectionHoldsIt) {
  connection_->SetProviderName("Fake");
  connection_->SetLoginPrompt(false);
  TOmniProvider* held = connection_->GetProvider();
  // Registers the class a second time and then removes it, so by the next lookup the registry has
  // no entry for it. The connection must answer from the provider it already holds.
  OmniProviders().RegisterProvider(OmniProviderClassOf<TFakeOmniProvider>());
  OmniProviders().UnRegisterProvider(OmniProviderClassOf<TFakeOmniProvider>());
  EXPECT_EQ(connection_->GetProvider(), held);
  connection_->Connect();
  EXPECT_TRUE(connection_->Connected());
  // Leaves the registry with the fake registered, as the test found it.
  OmniProviders().RegisterProvider(OmniProviderClassOf<TFakeOmniProvider>());
}

// A connection string is applied as a whole: the texts that fail here leave the provider and the
// parameters from the last good one.
TEST_F(OmniConnectionTest, ConnectionTextsSetTheProviderAndItsParameters) {
  // "ProviderName" is accepted as well as "Provider Name". Reading the string back gives the
  // spaced form, with the provider first and the general parameters before the provider's own,
  // whatever the order given.
  connection_->SetConnectString("ProviderName=Fake;Application Name=xyz;Data Source=srv");
  EXPECT_EQ(connection_->ProviderName(), "Fake");
  EXPECT_EQ(connection_->Server(), "srv");
  EXPECT_EQ(connection_->SpecificOptions().GetValue("ApplicationName"), "xyz");
  EXPECT_EQ(connection_->ConnectString(), "Provider Name=Fake;Data Source=srv;Application Name=xyz");

  // An empty provider name clears the provider, yet the general parameters after it are still
  // applied.
  connection_->SetConnectString("Provider Name=;Port=5432;User ID=doc;Database=clinic");
  EXPECT_EQ(connection_->ProviderName(), "");
  EXPECT_EQ(connection_->Port(), 5432);
  EXPECT_EQ(connection_->Username(), "doc");
  EXPECT_EQ(connection_->Database(), "clinic");
  // The generic extension does not know the fake kind's parameters.
  EXPECT_EQ(RaisedMessage<Exception>([&] { connection_->SetConnectString("Application Name=x"); }),
            "Connection parameter name is unknown: Application Name");

  EXPECT_EQ(RaisedMessage<Exception>([&] { connection_->SetConnectString("ProviderName=Foo"); }),
            "Foo is not a valid provider name");
  EXPECT_EQ(
      RaisedMessage<Exception>([&] { connection_->SetConnectString("ProviderName=MySQL"); }),
      "MySQL provider is not registered. You should add the MySQLOmniProvider unit to the uses clause of "
      "any unit in your project or place the TMySQLOmniProvider component on the form.");
  // Three failed strings later, the empty provider and port 5432 from the last accepted text are
  // still there.
  EXPECT_EQ(connection_->ProviderName(), "");
  EXPECT_EQ(connection_->Port(), 5432);
}

// One numeric code reaches either a property of the connection or a provider option, depending on
// the code.
TEST_F(OmniConnectionTest, ConnectionStringCodesReachTheProperties) {
  connection_->SetProviderName("Fake");
  // Given as text and stored as a number.
  connection_->SetConnectionStringParam(prPort, "5432");
  EXPECT_EQ(connection_->Port(), 5432);
  // Code 1002 is the fake's UseUnicode option. Options are kept as text, so the boolean true is
  // stored and read back as "True".
  connection_->SetConnectionStringParam(1002, true);
  EXPECT_EQ(connection_->SpecificOptions().GetValue("UseUnicode"), "True");
  EXPECT_EQ(VarToStr(connection_->GetConnectionStringParam(1002)), "True");
  // An option not set answers its default.
  EXPECT_EQ(VarToStr(connection_->GetConnectionStringParam(4)), "15");
  EXPECT_EQ(VarToStr(connection_->GetConnectionStringParam(cpProviderName)), "Fake");
}

TEST_F(OmniConnectionTest, MacrosTakeTheFirstUnconditionalValueAndOneConditionalReplacement) {
  connection_->SetProviderName("Fake");
  TOmniMacros& macros = *connection_->Macros();
  macros.Add("A", "1");
  // Holds while a macro named B is defined. B is added next with an empty value, and being defined
  // is enough.
  macros.Add("A", "2", "B");
  macros.Add("B", "");
  // Macro names ignore case. The unconditional 1 is taken first and the conditional 2 then
  // replaces it, so the result is "select 2".
  String text = "select {a}";
  connection_->ExpandUniversalSQL(text);
  EXPECT_EQ(text, "select 2");

  macros.Clear();
  // The same macros with the conditional one first: the order of adding must not change the
  // result.
  macros.Add("A", "2", "B");
  macros.Add("A", "1");
  macros.Add("B", "");
  text = "select {a}";
  connection_->ExpandUniversalSQL(text);
  EXPECT_EQ(text, "select 2");

  // A condition naming the provider's own macro holds; one naming nothing does not.
  const Integer version = connection_->MacrosVersion();
  macros.Clear();
  macros.Add("C", "fake", "FAKE");
  macros.Add("D", "none", "NOTHING");
  EXPECT_GT(connection_->MacrosVersion(), version);
  // Piece by piece: {c} gives "fake", {d} gives nothing, the function UPPER becomes the provider's
  // UCASE, the FAKE block keeps " y", and the line comment turns into a block comment.
  text = "{c}{d} {fn UPPER(x)}{if FAKE} y{endif} -- on";
  connection_->ExpandUniversalSQL(text);
  EXPECT_EQ(text, "fake UCASE(x) y /* on */");

  macros.Clear();
  // S is conditional on S itself, so deciding whether it holds would never end; the expansion
  // raises instead.
  macros.Add("S", "x", "S");
  text = "{s}";
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { connection_->ExpandUniversalSQL(text); }),
            "Cyclic macros conditions");
}

// Both the comment and the unknown macro stay, whereas with a provider the comment above was
// rewritten.
TEST_F(OmniConnectionTest, WithoutProviderTheTextStaysAsItIs) {
  String text = "select 1 -- note {x}";
  connection_->ExpandUniversalSQL(text);
  EXPECT_EQ(text, "select 1 -- note {x}");
}

TEST_F(OmniConnectionTest, AssigningCopiesTheUniversalSettings) {
  connection_->SetProviderName("Fake");
  connection_->SetDatabase("clinic");
  connection_->SetPort(7);
  connection_->SpecificOptions().Add("ApplicationName=abc");
  connection_->Macros()->Add("M", "v");
  TOwned<TOmniConnection> copy = MakeOwned<TOmniConnection>(nullptr);
  copy->Assign(connection_.get());
  EXPECT_EQ(copy->ProviderName(), "Fake");
  EXPECT_EQ(copy->Database(), "clinic");
  EXPECT_EQ(copy->Port(), 7);
  // The option was added without a prefix, but the list stores it under its provider's name, and
  // the copy receives it in that form.
  EXPECT_EQ(copy->SpecificOptions().Text(), "Fake.ApplicationName=abc\r\n");
  ASSERT_EQ(copy->Macros()->Count(), 1);
  EXPECT_EQ(copy->Macros()->Items(0)->Value(), "v");
}

// The fake provider's pool manager, freed at the end of the scope with its pools.
struct TFakePoolScope {
  ~TFakePoolScope() {
    if (TDalConnectionPoolManager* manager =
            TDalConnectionPoolManager::FindManager(TFakePoolManager::Class()))
      manager->Free();
  }
};

TEST_F(OmniConnectionTest, APooledConnectTakesTheProvidersPoolAndKey) {
  TFakePoolScope scope;
  // Manager and parameters class are both set before the first connect, which uses them to find
  // the pool and to build its key.
  providers_.Fake().PoolManager = TFakePoolManager::Class();
  providers_.Fake().ParametersClass = TFakeOmniConnectionParameters::StaticClass();
  connection_->SetProviderName("Fake");
  connection_->SetLoginPrompt(false);
  connection_->SetPooling(true);
  connection_->SetServer("db1");
  connection_->SetDatabase("clinic");
  connection_->SetPort(5433);
  connection_->SpecificOptions().Add("ApplicationName=certificates");
  connection_->Connect();
  TDalConnectionPoolManager* manager = TDalConnectionPoolManager::FindManager(TFakePoolManager::Class());
  ASSERT_NE(manager, nullptr);
  ASSERT_EQ(manager->PoolCount(), 1);
  EXPECT_EQ(Server().Pool(), manager->Pool(0));
  // The pool's parameters are its key. Server, database, port and provider options are all found
  // in it.
  const auto* key = dynamic_cast<const TFakeOmniConnectionParameters*>(manager->Pool(0)->Parameters());
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->Server(), "db1");
  EXPECT_EQ(VarToStr(key->Props.at(prDatabase)), "clinic");
  EXPECT_EQ(VarToInteger(key->Props.at(prPort)), 5433);
  EXPECT_EQ(VarToStr(key->Props.at(1001)), "certificates");
  // The pooled connection takes the options as a connection of its own does.
  EXPECT_EQ(VarToStr(Server().Props.at(1001)), "certificates");
  connection_->Disconnect();
  // Another database is another pool.
  connection_->SetDatabase("archive");
  connection_->Connect();
  // The first pool stays beside the new one, since the key with "clinic" no longer matches.
  EXPECT_EQ(manager->PoolCount(), 2);
  connection_->Disconnect();
  // A provider that does not pool gets a connection of the connection's own.
  providers_.Fake().PoolingSupported = false;
  connection_->Connect();
  // Pooling is still switched on in the connection, but the provider's answer decides; no pool is
  // attached and the count stays at 2.
  EXPECT_EQ(Server().Pool(), nullptr);
  EXPECT_EQ(manager->PoolCount(), 2);
  connection_->Disconnect();
}

// The base fixture is built first, so the connection exists when the constructor uses it. The
// transaction is destroyed before the connection it points to.
class OmniTransactionTest : public OmniConnectionTest {
 protected:
  OmniTransactionTest() {
    connection_->SetProviderName("Fake");
    connection_->SetLoginPrompt(false);
    transaction_->SetDefaultConnection(connection_.get());
  }
  TOwned<TOmniTransaction> transaction_ = MakeOwned<TOmniTransaction>(nullptr);
};

TEST_F(OmniTransactionTest, TheServerTransactionComesFromTheProviderAndTakesTheOptions) {
  EXPECT_EQ(connection_->InternalTransaction()->ClassName(), "TOmniTransaction");
  transaction_->SpecificOptions().Add("Lock=True");
  connection_->Connect();
  transaction_->StartTransaction();
  ASSERT_NE(transaction_->ServerTransaction(), nullptr);
  EXPECT_EQ(transaction_->ServerTransaction()->ClassName(), "TFakeTransaction");
  // A reference to the provider's log, so the last entry read after Commit is the one written by
  // the later change.
  std::vector<TFakeOmniProvider::TSetting>& settings = providers_.Fake().Settings;
  ASSERT_FALSE(settings.empty());
  EXPECT_EQ(settings.back().ClassName, "TFakeTransaction");
  EXPECT_EQ(settings.back().Value, "True");
  // Refused while the transaction runs, and the option keeps its old value, so the list and the
  // server transaction do not drift apart.
  EXPECT_EQ(RaisedMessage<Exception>([&] { transaction_->SpecificOptions().SetValue("Lock", "False"); }),
            "Can't perform operation on active transaction");
  EXPECT_EQ(transaction_->SpecificOptions().GetValue("Lock"), "True");
  transaction_->Commit();
  // Inactive: the change is applied to the server transaction at once.
  transaction_->SpecificOptions().SetValue("Lock", "False");
  EXPECT_EQ(settings.back().Value, "False");
}

// Refused before the transaction is prepared, so nothing is connected for it.
TEST_F(OmniTransactionTest, OnAConnectionOfSeveralTransactionsAnInactiveOneRefusesToEnd) {
  providers_.Fake().MultipleTransactions = true;
  // The unary plus turns each lambda into a plain function pointer, which gives the list one
  // element type to loop over.
  for (auto call :
       {+[](TOmniTransaction& t) { t.Commit(); }, +[](TOmniTransaction& t) { t.Rollback(); },
        +[](TOmniTransaction& t) { t.Savepoint("s"); }, +[](TOmniTransaction& t) { t.ReleaseSavepoint("s"); },
        +[](TOmniTransaction& t) { t.RollbackToSavepoint("s"); }}) {
    EXPECT_EQ(RaisedMessage<Exception>([&] { call(*transaction_); }),
              "Can't perform operation on inactive transaction");
    EXPECT_EQ(connection_->ServerConnection(), nullptr);
  }
  connection_->Connect();
  transaction_->StartTransaction();
  // Once started, the same transaction accepts a savepoint and a commit.
  transaction_->Savepoint("s");
  transaction_->Commit();
  EXPECT_FALSE(transaction_->Active());
}

TEST_F(OmniTransactionTest, WithoutConnectionTheClassIsRefusedAndAssigningElsewhereDoesNothing) {
  TOwned<TOmniTransaction> alone = MakeOwned<TOmniTransaction>(nullptr);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { alone->StartTransaction(); }), "Connection is not defined");
  // Onto something that is not a transaction: nothing changes and nothing is raised.
  TOmniMacros notATransaction(nullptr);
  // The target is a macro list, which shares no settings with a transaction.
  notATransaction.Assign(transaction_.get());
  EXPECT_EQ(notATransaction.Count(), 0);
  // Onto another universal transaction: the connection, the isolation level and the options.
  transaction_->SetIsolationLevel(ilSnapshot);
  transaction_->SpecificOptions().Add("Lock=True");
  // Also gives this transaction the connection whose absence made StartTransaction fail above.
  alone->Assign(transaction_.get());
  EXPECT_EQ(alone->DefaultConnection(), connection_.get());
  EXPECT_EQ(alone->IsolationLevel(), ilSnapshot);
  EXPECT_EQ(alone->SpecificOptions().Text(), "Fake.Lock=True\r\n");
}

// The default transaction works on the connection, on the server connection's own transaction
// when the provider runs one per connection; one that had its own lets go of it.
TEST_F(OmniTransactionTest, TheDefaultTransactionWorksOnTheConnection) {
  for (const bool multiple : {false, true}) {
    SCOPED_TRACE(multiple ? "several transactions" : "one transaction per connection");
    providers_.Fake().MultipleTransactions = multiple;
    // The first pass leaves the connection open, so it is closed before the second pass works with
    // the other setting.
    connection_->Disconnect();
    connection_->SetDefaultTransaction(nullptr);
    auto fresh = MakeOwned<TOmniTransaction>(nullptr);
    connection_->SetDefaultTransaction(fresh.get());
    EXPECT_EQ(connection_->DefaultTransaction(), fresh.get());
    EXPECT_EQ(fresh->DefaultConnection(), connection_.get());
    // With one transaction per connection the default transaction shares the server connection's
    // own; with several it gets a separate one. This is already settled before connecting.
    EXPECT_EQ(fresh->SharesServerTransaction(), !multiple);
    connection_->Connect();
    fresh->StartTransaction();
    ASSERT_NE(fresh->ServerTransaction(), nullptr);
    EXPECT_EQ(fresh->ServerTransaction() == connection_->ServerConnection()->GetInternalTransaction(),
              !multiple);
    fresh->Commit();
    // Detached before the end of the pass, where this transaction is destroyed.
    connection_->SetDefaultTransaction(nullptr);
  }
  // A transaction that ran on its own server transaction frees it when it starts sharing.
  providers_.Fake().MultipleTransactions = true;
  // Runs while several transactions are allowed, so it gets its own server transaction, which is
  // kept after the commit.
  transaction_->StartTransaction();
  transaction_->Commit();
  ASSERT_NE(transaction_->ServerTransaction(), nullptr);
  providers_.Fake().MultipleTransactions = false;
  connection_->SetDefaultTransaction(transaction_.get());
  EXPECT_TRUE(transaction_->SharesServerTransaction());
  transaction_->StartTransaction();
  // After the switch it runs on the server connection's internal transaction and no longer on the
  // one it had.
  EXPECT_EQ(transaction_->ServerTransaction(), connection_->ServerConnection()->GetInternalTransaction());
  transaction_->Commit();
  connection_->SetDefaultTransaction(nullptr);
}

}  // namespace
}  // namespace halvoy::test
