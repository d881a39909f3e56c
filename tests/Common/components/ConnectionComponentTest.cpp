// The connection component over the fake provider: connecting and disconnecting, its events and
// clients, the use count, the login values and pooled server connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Common/CommonConsts.h"
#include "Common/components/DAOptions.h"
#include "Common/server/DalConnectionPool.h"
#include "Common/store/MemData.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::AssertionText;
using test::RaisedMessage;
using test::TClientLog;
using test::TFakeDAConnection;
using test::TFakeQuery;
using test::TFakeSQLClient;
using Log = std::vector<std::string>;

// Writes the connection's events into the clients' log.
struct TEventRecorder {
  // Neither pointer is owned. Sharing the clients' log puts events and client calls into one
  // sequence, which is what makes their order testable.
  TClientLog* log;
  TFakeDAConnection* connection;
  void BeforeConnect(TObject*) { log->entries.push_back("BeforeConnect"); }
  // Notes the state of the server at the moment of the event, which shows that the event comes
  // after the server has connected and not just after the request.
  void AfterConnect(TObject*) {
    log->entries.push_back(std::string("AfterConnect, server ") +
                           (connection->Fake()->GetConnected() ? "connected" : "not connected"));
  }
  void BeforeDisconnect(TObject*) { log->entries.push_back("BeforeDisconnect"); }
  // The last entry in the server's call list shows that the server was disconnected before the
  // event was raised.
  void AfterDisconnect(TObject*) {
    log->entries.push_back("AfterDisconnect, last server call " + connection->Fake()->Calls.back());
  }
  // The handlers keep the address of this recorder, so it must not be moved after this call, and
  // no event may be raised once it is gone. The test disconnects before the recorder leaves its
  // scope.
  void Bind() {
    connection->BeforeConnect = MakeMethod<&TEventRecorder::BeforeConnect>(this);
    connection->AfterConnect = MakeMethod<&TEventRecorder::AfterConnect>(this);
    connection->BeforeDisconnect = MakeMethod<&TEventRecorder::BeforeDisconnect>(this);
    connection->AfterDisconnect = MakeMethod<&TEventRecorder::AfterDisconnect>(this);
  }
};

// A server that never answers.
class TUnreachable : public test::TFakeConnection {
  HALVOY_CLASS(TUnreachable, test::TFakeConnection)
 public:
  // Set in the constructor because the component creates the server connection itself, from
  // ServerClass, and the test has no chance to set it before the first connect.
  TUnreachable() { UnreachableConnects = -1; }
};
HALVOY_CLASS_IMPL(TUnreachable, test::TFakeConnection)

// A server that lets in only the password "secret".
class TPasswordChecked : public test::TFakeConnection {
  HALVOY_CLASS(TPasswordChecked, test::TFakeConnection)
 public:
  void Connect(const String& connectString) override {
    // Checked before the base connects, so a refused attempt leaves the fake server unconnected.
    if (GetPassword() != "secret") throw Exception("password authentication failed");
    test::TFakeConnection::Connect(connectString);
  }
};
HALVOY_CLASS_IMPL(TPasswordChecked, test::TFakeConnection)

class ConnectionComponent : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the log goes before the connection. Clients are
  // created inside the tests and are gone before either, so none of them writes to a dead log.
  TOwned<TFakeDAConnection> connection_ = MakeOwned<TFakeDAConnection>(nullptr);
  TClientLog log_;
};

// The clients are bound to the new server connection before they hear that it is connected, and
// AfterConnect comes last. A second Connect or Disconnect in the same state raises nothing at all.
TEST_F(ConnectionComponent, EventsRunInOrderAndOnlyOnAChange) {
  TOwned<TFakeSQLClient> sql(Create<TFakeSQLClient>(connection_.get(), &log_, "sql"));
  TEventRecorder recorder{&log_, connection_.get()};
  recorder.Bind();

  connection_->Connect();
  EXPECT_EQ(log_.entries,
            (Log{"BeforeConnect", "sql rebound", "sql connected", "AfterConnect, server connected"}));
  log_.entries.clear();
  connection_->Connect();
  EXPECT_TRUE(log_.entries.empty());

  connection_->Disconnect();
  // The clients hear twice; the second time they are closed already.
  EXPECT_EQ(log_.entries, (Log{"BeforeDisconnect", "sql closed", "sql closed",
                               "AfterDisconnect, last server call Disconnect (timeout 15)"}));
  log_.entries.clear();
  connection_->Disconnect();
  EXPECT_TRUE(log_.entries.empty());
  EXPECT_EQ(connection_->UseCount(), 0);
}

// FailClose stays set, so each attempt to close fails anew and the retries must end by a limit of
// their own.
TEST_F(ConnectionComponent, AClientThatFailsEveryCloseDoesNotHoldTheDisconnect) {
  TOwned<TFakeSQLClient> sql(Create<TFakeSQLClient>(connection_.get(), &log_, "sql"));
  connection_->Connect();
  log_.entries.clear();

  // A lost connection on every close: the closing runs again, a bounded number of times.
  sql->FailClose = "connection lost";
  connection_->Disconnect();
  EXPECT_FALSE(connection_->Connected());
  const auto closes = std::count(log_.entries.begin(), log_.entries.end(), "sql closed");
  // With one client this is 1 + 1 + 1 = 3: two rounds of closing and the broadcast. The limit
  // grows with the number of clients, so that each could lose the connection once.
  EXPECT_EQ(closes, connection_->ClientCount() + 1 + 1);  // the rounds, then the base's broadcast

  // Any other error of a client rises, after the disconnect has run all the same.
  connection_->Connect();
  // The same message, now not marked as fatal. Disconnect raises it to the caller, yet the
  // connection must be closed by then.
  sql->FailCloseFatal = false;
  EXPECT_EQ(RaisedMessage<EDAError>([&] { connection_->Disconnect(); }), "connection lost");
  EXPECT_FALSE(connection_->Connected());
}

TEST_F(ConnectionComponent, AFailedConnectLeavesItDisconnectedAndUsable) {
  // Each case spoils a fresh component in its own way and names the start of the text that Connect
  // must raise.
  struct Case {
    const char* name;
    std::function<void(TFakeDAConnection&)> spoil;
    const char* raised;
  };
  const Case cases[] = {
      {"unreachable server", [](TFakeDAConnection& c) { c.ServerClass = TUnreachable::StaticClass(); },
       "<other: Server is unreachable>"},
      {"no provider", [](TFakeDAConnection& c) { c.ServerClass = nullptr; }, "Must be overrided"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = MakeOwned<TFakeDAConnection>(nullptr);
    c.spoil(*connection);
    const std::string raised = RaisedMessage<EAssertionFailed>([&] { connection->Connect(); });
    // Compares just as many characters as the expected text has, so whatever follows it does not
    // matter.
    EXPECT_EQ(AssertionText(raised).substr(0, std::string(c.raised).size()), c.raised);
    EXPECT_FALSE(connection->Connected());
    // A failed connect must give back both counts. A use or an operation left over would keep
    // later releases from reaching 0.
    EXPECT_EQ(connection->UseCount(), 0);
    EXPECT_EQ(connection->OperationCount(), 0);

    // Mended, the same component connects.
    connection->SetPooling(true);  // frees the failed server connection
    connection->SetPooling(false);
    // The class takes effect when a server connection is created. Without the change of pooling
    // above, the kept object of the old class would be used again.
    connection->ServerClass = test::TFakeConnection::StaticClass();
    connection->Connect();
    EXPECT_TRUE(connection->Connected());
    EXPECT_EQ(connection->UseCount(), 1);
  }
}

TEST_F(ConnectionComponent, AWrongPasswordIsMendedOnTheSameComponent) {
  connection_->ServerClass = TPasswordChecked::StaticClass();
  connection_->SetPassword("guess");
  // The exception of the server reaches the caller with its own text.
  EXPECT_EQ(RaisedMessage<Exception>([&] { connection_->Connect(); }), "password authentication failed");
  EXPECT_FALSE(connection_->Connected());
  EXPECT_EQ(connection_->UseCount(), 0);
  EXPECT_EQ(connection_->OperationCount(), 0);
  // The server connection kept from the failed attempt receives the new password.
  connection_->SetPassword("secret");
  connection_->Connect();
  EXPECT_TRUE(connection_->Connected());
  // One and not two: the refused attempt has left no use behind.
  EXPECT_EQ(connection_->UseCount(), 1);
}

// An error in AfterConnect comes too late to undo the connect. The caller gets the exception, but
// the component is connected and holds one use, so the count must agree with that state.
TEST_F(ConnectionComponent, AConnectWhoseAfterConnectRaisesCountsOneUse) {
  struct TFailing {
    void AfterConnect(TObject*) { throw Exception("after connect failed"); }
  } failing;
  connection_->AfterConnect = MakeMethod<&TFailing::AfterConnect>(&failing);
  // In this mode the release that brings the count to 0 also disconnects, which makes a surplus
  // use visible at the end of the test.
  connection_->Options()->SetDisconnectedMode(true);
  EXPECT_EQ(RaisedMessage<Exception>([&] { connection_->Connect(); }), "after connect failed");
  EXPECT_TRUE(connection_->Connected());
  EXPECT_EQ(connection_->UseCount(), 1);
  // Its one release is the last: the connection in disconnected mode goes.
  connection_->ReleaseConnection();
  EXPECT_FALSE(connection_->Connected());
}

// The handler receives the current values as name=value lines. What it writes there replaces the
// component's values and is passed on to the server connection.
TEST_F(ConnectionComponent, LoginValuesGoThroughOnLoginAndComeBack) {
  struct TLogin {
    std::vector<std::string> heard;
    void OnLogin(TCustomDAConnection*, TStrings* params) {
      for (Integer i = 0; i < params->Count(); ++i) heard.push_back(params->Strings(i));
      params->SetValues("USERNAME", "clerk");
      // The value holds "=" itself, so it arrives whole only if a line is split at its first "=".
      params->SetValues("PASSWORD", "s=cret");
    }
  } login;
  connection_->SetLoginPrompt(true);
  connection_->SetServer("db1");
  connection_->SetUsername("doctor");
  connection_->OnLogin = MakeMethod<&TLogin::OnLogin>(&login);
  connection_->Connect();
  EXPECT_EQ(login.heard, (Log{"SERVER=db1", "USERNAME=doctor", "PASSWORD="}));
  EXPECT_EQ(connection_->Username(), "clerk");
  EXPECT_EQ(connection_->Fake()->GetUsername(), "clerk");
  EXPECT_EQ(connection_->Fake()->GetPassword(), "s=cret");
  // The handler did not touch the server, so the component's value stays.
  EXPECT_EQ(connection_->Fake()->GetServer(), "db1");
}

TEST_F(ConnectionComponent, TheDialogRoadWithTheEmptyDialogFails) {
  // The base dialog has no routine installed here, so its Execute can only report that the user
  // did not connect.
  connection_->DialogClass = TCustomConnectDialog::StaticClass();
  connection_->SetLoginPrompt(true);
  // Silently at run time; with an error while designing.
  EXPECT_EQ(RaisedMessage<EAbort>([&] { connection_->Connect(); }), "");
  EXPECT_FALSE(connection_->Connected());
  EXPECT_EQ(connection_->UseCount(), 0);
  connection_->SetDesigning(true);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { connection_->Connect(); }), SCannotConnectDatabase);
  EXPECT_EQ(connection_->UseCount(), 0);
}

TEST_F(ConnectionComponent, LoginSettingsDisconnectFirstOnlyWhenTheyChange) {
  struct Case {
    const char* name;
    // A pointer to the setter, so the same steps run for all three settings.
    void (TCustomDAConnection::*set)(const String&);
  };
  const Case cases[] = {{"user", &TCustomDAConnection::SetUsername},
                        {"password", &TCustomDAConnection::SetPassword},
                        {"server", &TCustomDAConnection::SetServer}};
  // Setting the value that is already there must keep the connection. A different one closes it
  // but keeps the server object. Each round ends disconnected, so the next can start by setting
  // its own value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ((*connection_).*c.set)("a");
    connection_->Connect();
    ((*connection_).*c.set)("a");
    EXPECT_TRUE(connection_->Connected());
    TDalConnection* server = connection_->ServerConnection();
    ((*connection_).*c.set)("b");
    EXPECT_FALSE(connection_->Connected());
    EXPECT_EQ(connection_->ServerConnection(), server);  // kept for the next connect
  }
  // Pooling frees the server connection, and the clients let go of it.
  TOwned<TFakeSQLClient> sql(Create<TFakeSQLClient>(connection_.get(), &log_, "sql"));
  connection_->Connect();
  // Pooling is off already, so this is no change and the connection stays.
  connection_->SetPooling(false);
  EXPECT_TRUE(connection_->Connected());
  log_.entries.clear();
  connection_->SetPooling(true);
  EXPECT_EQ(connection_->ServerConnection(), nullptr);
  // The client is closed twice, as in any Disconnect, and then unbound, because the server object
  // it pointed to is about to go.
  EXPECT_EQ(log_.entries, (Log{"sql closed", "sql closed", "sql unbound"}));
}

TEST_F(ConnectionComponent, UseCountAndDisconnectedMode) {
  // The first acquire connects by itself and counts one use. A release lowers the count, and
  // whether the last one also disconnects depends on the mode.
  connection_->AcquireConnection();
  EXPECT_TRUE(connection_->Connected());
  EXPECT_EQ(connection_->UseCount(), 1);
  EXPECT_FALSE(connection_->PromptOnImplicitConnect());
  connection_->AcquireConnection();
  connection_->ReleaseConnection();
  EXPECT_EQ(connection_->UseCount(), 1);
  connection_->ReleaseConnection();
  connection_->ReleaseConnection();  // never below 0
  EXPECT_EQ(connection_->UseCount(), 0);
  EXPECT_TRUE(connection_->Connected());  // not in disconnected mode

  connection_->Options()->SetDisconnectedMode(true);
  connection_->AcquireConnection();
  connection_->AcquireConnection();
  // From 2 to 1: someone still uses the connection, so it stays. The next release brings 0 and
  // closes it.
  connection_->ReleaseConnection();
  EXPECT_TRUE(connection_->Connected());
  connection_->ReleaseConnection();
  EXPECT_FALSE(connection_->Connected());

  // An explicit connect counts one; a disconnect resets the count.
  connection_->Connect();
  connection_->AcquireConnection();
  // One use from Connect and one from AcquireConnection.
  EXPECT_EQ(connection_->UseCount(), 2);
  connection_->Disconnect();
  // Disconnect drops both uses at once, without waiting for their releases. The next implicit
  // connect may prompt again.
  EXPECT_EQ(connection_->UseCount(), 0);
  EXPECT_TRUE(connection_->PromptOnImplicitConnect());
}

// The first acquire asks for the login, and the release closes the connection, as the mode
// demands. The second acquire connects again with the values already known, so the handler is
// called once in all.
TEST_F(ConnectionComponent, AnImplicitConnectPromptsOnlyTheFirstTime) {
  struct TLogin {
    int calls = 0;
    void OnLogin(TCustomDAConnection*, TStrings*) { ++calls; }
  } login;
  connection_->SetLoginPrompt(true);
  connection_->OnLogin = MakeMethod<&TLogin::OnLogin>(&login);
  connection_->Options()->SetDisconnectedMode(true);
  connection_->AcquireConnection();
  connection_->ReleaseConnection();
  EXPECT_FALSE(connection_->Connected());
  connection_->AcquireConnection();
  EXPECT_EQ(login.calls, 1);
  EXPECT_TRUE(connection_->LoginPrompt());  // restored after the implicit connect
  // A failed implicit connect gives its use back.
  connection_->ReleaseConnection();
  // The server object outlives the release, so it can be told to refuse the next connect.
  connection_->Fake()->UnreachableConnects = 1;
  EXPECT_EQ(RaisedMessage<Exception>([&] { connection_->AcquireConnection(); }), "Server is unreachable");
  EXPECT_EQ(connection_->UseCount(), 0);
  // After the failure the prompt is due again, since the known login values may be the reason for
  // it.
  EXPECT_TRUE(connection_->PromptOnImplicitConnect());
}

// The fake provider's pool manager, freed at the end of the scope with its pools.
struct TFakePoolScope {
  // Managers are found through their class and outlive a single component, so each test with pools
  // frees the manager to start the next one without old pools. Components still holding a pooled
  // connection should go first, unless that very case is tested.
  ~TFakePoolScope() {
    if (TDalConnectionPoolManager* manager =
            TDalConnectionPoolManager::FindManager(test::TFakePoolManager::Class()))
      manager->Free();
  }
  // Returns the first pool, or null before a connect has created one. The manager keeps the
  // ownership, and the tests use a single set of parameters, so the first pool is the one they
  // mean.
  test::TFakeConnectionPool* Pool() const {
    TDalConnectionPoolManager* manager =
        TDalConnectionPoolManager::FindManager(test::TFakePoolManager::Class());
    return manager != nullptr && manager->PoolCount() > 0
               ? static_cast<test::TFakeConnectionPool*>(manager->Pool(0))
               : nullptr;
  }
};

TEST_F(ConnectionComponent, PooledServerConnectionsGoBackToThePool) {
  // Declared first, so it is destroyed after the other locals of the test.
  TFakePoolScope scope;
  connection_->PoolManager = test::TFakePoolManager::Class();
  connection_->SetPooling(true);
  connection_->SetUsername("clerk");
  connection_->SetPassword("secret");
  connection_->SetServer("db1");
  connection_->PoolingOptions()->SetMaxPoolSize(3);
  connection_->PoolingOptions()->SetConnectionLifetime(60000);
  connection_->Connect();
  TDalConnection* first = connection_->ServerConnection();
  test::TFakeConnectionPool* pool = scope.Pool();
  ASSERT_NE(pool, nullptr);
  // The server connection knows the pool it came from, which is how it finds its way back on
  // Disconnect.
  EXPECT_EQ(first->Pool(), pool);
  EXPECT_EQ(first->GetUsername(), "clerk");
  EXPECT_EQ(first->GetServer(), "db1");
  // The pool's key is what the component filled in.
  EXPECT_EQ(pool->Parameters()->AsString(),
            "Username=clerk\rServer=db1\rPoolId=0\rMinPoolSize=0\rMaxPoolSize=3\rConnectionLifeTime=60000\r"
            "Validate=False\r");
  // The password is missing from the text above and is therefore checked by itself.
  EXPECT_EQ(pool->Parameters()->Password(), "secret");
  connection_->Disconnect();
  // Disconnect hands the server connection back, and the component keeps no pointer to it. An idle
  // connection may be given to someone else at any time.
  EXPECT_EQ(connection_->ServerConnection(), nullptr);
  EXPECT_EQ(pool->IdleCount(), 1);
  connection_->Connect();
  // The same object comes back, and Created stays at 1: the pool reused it and made no second one.
  EXPECT_EQ(connection_->ServerConnection(), first);
  EXPECT_EQ(pool->Created, 1);
  connection_.reset();
  // Freeing the component while it is connected also returns its connection to the pool.
  EXPECT_EQ(pool->IdleCount(), 1);
  EXPECT_EQ(pool->UsedCount(), 0);
}

// The pools are freed at the end of the inner scope while the component still uses a connection
// from one of them.
TEST_F(ConnectionComponent, APooledConnectionOutlivingItsPoolIsTheComponentsToFree) {
  {
    TFakePoolScope scope;
    connection_->PoolManager = test::TFakePoolManager::Class();
    connection_->SetPooling(true);
    connection_->Connect();
  }
  TDalConnection* server = connection_->ServerConnection();
  // The pool has cleared the link to itself, so the connection will not try to return to freed
  // memory.
  EXPECT_EQ(server->Pool(), nullptr);
  connection_->Disconnect();
  // The object can still be read after Disconnect, so the component kept it; it is freed with the
  // component on the next line.
  EXPECT_FALSE(server->GetConnected());
  connection_.reset();
}

TEST_F(ConnectionComponent, AFatalErrorOnAPooledConnectionHasItsPoolValidateBeforeReuse) {
  TFakePoolScope scope;
  connection_->PoolManager = test::TFakePoolManager::Class();
  connection_->SetPooling(true);
  connection_->Connect();
  TDalConnection* lost = connection_->ServerConnection();
  // A second connection of the same pool sits idle meanwhile, its server gone as well.
  TOwned<TFakeDAConnection> other(Create<TFakeDAConnection>(nullptr));
  // Both components have the same settings, so they share one pool.
  other->PoolManager = test::TFakePoolManager::Class();
  other->SetPooling(true);
  other->SetLoginPrompt(false);
  other->Connect();
  // Kept before Disconnect, after which the component no longer knows the object. It must not be
  // used once the pool has checked and replaced it.
  auto* idle = static_cast<test::TFakeConnection*>(other->ServerConnection());
  other->Disconnect();
  // Closes the server side behind the pool's back: the pool still counts the connection as idle
  // and usable.
  idle->Disconnect();
  test::TFakeConnectionPool* pool = scope.Pool();
  ASSERT_EQ(pool->IdleCount(), 1);

  // The pool is claimed while it is asked: a clearing of the pools on another thread waits.
  Integer users = -1;
  // Reads the count while the pool is being asked. The start value of -1 would remain if the call
  // did not come, and the later 0 shows that the claim is given up again.
  pool->OnRequireValidation = [&] { users = pool->UserCount(); };
  // The second argument marks the error as fatal, the kind that puts the other connections of the
  // pool in doubt.
  test::EFakeDAError error("Connection lost", true);
  bool fail = true, reconnect = false, reexecute = false;
  TConnLostCause cause = clUnknown;
  connection_->DoError(&error, fail, reconnect, reexecute, 0, cause);
  EXPECT_EQ(users, 1);
  EXPECT_EQ(pool->UserCount(), 0);
  EXPECT_FALSE(lost->Valid());
  // The idle connection is checked at its next take, fails, and a new one is made in its place.
  other->Connect();
  // Created counts three: the lost connection, the idle one and its replacement. The lost one is
  // still held by its component, so two are in use.
  EXPECT_EQ(pool->Created, 3);
  EXPECT_EQ(pool->UsedCount(), 2);
  EXPECT_EQ(pool->IdleCount(), 0);
  other.reset();
  // The invalid connection is not kept when its component lets it go.
  connection_.reset();
  // The one idle connection is the replacement that the other component returned. If the invalid
  // one had been kept, there would be two.
  EXPECT_EQ(pool->IdleCount(), 1);
  EXPECT_EQ(pool->UsedCount(), 0);
}

// The clients live longer than the connection here. Each must lose its pointer, or its own
// destructor at the end of the test would turn to a freed connection.
TEST_F(ConnectionComponent, FreeingDetachesTheClients) {
  TOwned<TFakeSQLClient> sql(Create<TFakeSQLClient>(connection_.get(), &log_, "sql"));
  TOwned<TFakeQuery> query(Create<TFakeQuery>(connection_.get(), &log_, "query"));
  TOwned<TFakeQuery> meta(
      Create<TFakeQuery>(connection_.get(), &log_, "meta", IDAConnectionClient::ckMetaData));
  connection_->Connect();
  log_.entries.clear();
  connection_.reset();
  // The sql client hears the closing and then the detaching, while the two queries are just
  // detached.
  EXPECT_EQ(log_.entries,
            (Log{"sql closed", "sql closed", "sql detached", "query detached", "meta detached"}));
  EXPECT_EQ(sql->Connection, nullptr);
  EXPECT_EQ(query->Connection, nullptr);
}

TEST_F(ConnectionComponent, AConnectReadFromAFormIsCarriedOutWhenLoaded) {
  struct Case {
    const char* name;
    bool keepDesignConnected;
    bool designing;
    bool connected;
  };
  // The last column follows from the two before it: the connection is made when the option is set
  // or the component is being designed.
  const Case cases[] = {{"kept", true, false, true},
                        {"not kept at run time", false, false, false},
                        {"not kept, designing", false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = MakeOwned<TFakeDAConnection>(nullptr);
    connection->SetLoginPrompt(false);
    connection->Options()->SetKeepDesignConnected(c.keepDesignConnected);
    if (c.designing) connection->SetDesigning(true);
    // Puts the component into the states it has while a form is read. Setting Connected is then
    // just remembered, since the other properties may not have been read yet.
    connection->IncludeState(csLoading);
    connection->IncludeState(csReading);
    connection->SetConnected(true);
    EXPECT_FALSE(connection->Connected());
    connection->ExcludeState(csReading);
    // Carries out the remembered connect. Reading must be over by then, or the request would be
    // put off once more.
    connection->Loaded();
    EXPECT_EQ(connection->Connected(), c.connected);
  }
}

// The hooks add 1 and 10, so both can be read from one number: 11 is one begin and one end.
Integer g_waits = 0;
void BeginWait() { g_waits += 1; }
void EndWait() { g_waits += 10; }

TEST_F(ConnectionComponent, AConnectRunsBetweenTheWaitHooksAndLeavesNoOperation) {
  connection_->Options()->SetLocalFailover(true);
  SetWaitHooks(&BeginWait, &EndWait);
  connection_->Connect();
  EXPECT_EQ(g_waits, 11);
  connection_->Disconnect();
  connection_->Fake()->UnreachableConnects = 1;
  EXPECT_EQ(RaisedMessage<Exception>([&] { connection_->Connect(); }), "Server is unreachable");
  // Eleven more: the failed connect has ended its wait too. Without the end the sum would be 12.
  // The Disconnect in between has added nothing.
  EXPECT_EQ(g_waits, 22);
  EXPECT_EQ(connection_->OperationCount(), 0);
  // The hooks are global and would go on counting in later tests.
  SetWaitHooks(nullptr, nullptr);
}

// First copies settings that are nested in option objects as well as direct ones. The second half
// checks that a connection and its transaction and dialog can be freed in either order without one
// keeping a pointer to the other.
TEST_F(ConnectionComponent, AssignmentCopiesTheSettingsAndPartnersGoAway) {
  connection_->SetUsername("doctor");
  connection_->SetPassword("pw");
  connection_->SetServer("db1");
  connection_->SetPooling(true);
  connection_->SetAutoCommit(false);
  connection_->SetConvertEOL(true);
  connection_->PoolingOptions()->SetMaxPoolSize(5);
  connection_->Options()->SetLocalFailover(true);
  auto target = MakeOwned<TFakeDAConnection>(nullptr);
  target->Assign(connection_.get());
  EXPECT_EQ(target->Username(), "doctor");
  EXPECT_EQ(target->Password(), "pw");
  EXPECT_EQ(target->Server(), "db1");
  EXPECT_TRUE(target->Pooling());
  EXPECT_FALSE(target->AutoCommit());
  EXPECT_TRUE(target->ConvertEOL());
  EXPECT_EQ(target->PoolingOptions()->MaxPoolSize(), 5);
  EXPECT_TRUE(target->Options()->LocalFailover());

  // A default transaction and a dialog that are freed leave the connection.
  TOwned<test::TFakeDATransaction> transaction(Create<test::TFakeDATransaction>(nullptr));
  TOwned<TCustomConnectDialog> dialog(Create<TCustomConnectDialog>(nullptr));
  connection_->SetDefaultTransaction(transaction.get());
  connection_->SetConnectDialog(dialog.get());
  // Setting the dialog links both sides, so each must hear when the other is freed.
  EXPECT_EQ(dialog->Connection(), connection_.get());
  transaction.reset();
  dialog.reset();
  // Both pointers are empty after the partners have gone, and the connection itself remains usable
  // for new ones.
  EXPECT_EQ(connection_->DefaultTransaction(), nullptr);
  EXPECT_EQ(connection_->TransactionCount(), 1);
  EXPECT_EQ(connection_->ConnectDialog(), nullptr);

  // A connection that goes first leaves its partners without it.
  transaction.reset(Create<test::TFakeDATransaction>(nullptr));
  dialog.reset(Create<TCustomConnectDialog>(nullptr));
  connection_->SetDefaultTransaction(transaction.get());
  connection_->SetConnectDialog(dialog.get());
  // The opposite order: transaction and dialog are still alive and must forget the connection, in
  // the transaction's list as well as in its default.
  connection_.reset();
  EXPECT_EQ(transaction->DefaultConnection(), nullptr);
  EXPECT_EQ(transaction->ConnectionsCount(), 0);
  EXPECT_EQ(dialog->Connection(), nullptr);
}

}  // namespace
}  // namespace halvoy
