/*
 * Checks the connection component, two global routines and the data-access error through their
 * public calls. The connection tests build a component without an owner, connect it over a fake
 * server connection and look at what remains after a disconnect, a refused check or a free. The
 * routine tests pass a kind or a code in and compare the answer. The cursor hook is state shared
 * by the whole process, so the test that installs a routine takes it out again before it ends.
 */
#include <gtest/gtest.h>

#include "Common/components/DAError.h"
#include "Common/components/DAMapRules.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DBAccess.h"
#include "tests/Common/components/RecordingConnection.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::AssertionText;
using test::ConnectOverRecorder;
using test::RaisedMessage;

// ---- The connection component ------------------------------------------------------------------

TEST(Connection, OwnsItsOptionsAndKeepsItsServerConnectionAcrossDisconnects) {
  auto connection = MakeOwned<test::TFakeDAConnection>(nullptr);
  EXPECT_EQ(connection->Options()->Owner(), connection.get());
  EXPECT_EQ(connection->PoolingOptions()->Owner(), connection.get());
  EXPECT_TRUE(Is<TDAConnectionMapRules>(connection->DataTypeMap()));
  EXPECT_EQ(connection->GetFieldTypeMapClass(), FieldTypeMapClassOf<TDAFieldTypeMap>());

  EXPECT_FALSE(connection->Connected());
  EXPECT_EQ(connection->ServerConnection(), nullptr);
  connection->Connect();
  EXPECT_TRUE(connection->Connected());
  // Kept so that the comparisons below prove the same server object is reused, not just that some
  // object exists.
  TDalConnection* server = connection->ServerConnection();
  ASSERT_NE(server, nullptr);
  connection->Disconnect();
  EXPECT_FALSE(connection->Connected());
  EXPECT_EQ(connection->ServerConnection(), server);
  connection->Connect();
  EXPECT_EQ(connection->ServerConnection(), server);
}

TEST(Connection, IsFreedWhileConnected) {
  auto connection = MakeOwned<test::TFakeDAConnection>(nullptr);
  test::TRecordingConnection* server = ConnectOverRecorder(*connection);
  ASSERT_NE(server, nullptr);
  connection.reset();  // the sanitizer build checks that the server connection goes too
}

TEST(Connection, CheckInactiveClosesOnlyADesignedOrUpdatingConnection) {
  struct Case {
    const char* name;
    TComponentStateItem state;  // csLoading: none of interest
    const char* raised;
  };
  const Case cases[] = {
      {"plain", csLoading, "Conn1: Cannot perform this operation on an opened connection"},
      {"designing", csDesigning, "<none>"},
      {"updating", csUpdating, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = MakeOwned<test::TFakeDAConnection>(nullptr);
    connection->SetName("Conn1");
    // The check passes before the connect, so a message further down can only come from the open
    // connection.
    EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { connection->CheckInactive(); }), "<none>");
    connection->Connect();
    // csLoading marks the plain case and is not included, so that case runs without an extra
    // state.
    if (c.state != csLoading) connection->IncludeState(c.state);
    EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { connection->CheckInactive(); }), c.raised);
    // Still connected means that the check raised; in the other two cases it closed the connection
    // instead.
    EXPECT_EQ(connection->Connected(), c.state == csLoading);
    connection->ExcludeState(c.state);
  }
}

// ---- Global routines ---------------------------------------------------------------------------

TEST(UpdateKindToStatementType, EachKindAndAnUnknownOne) {
  EXPECT_EQ(UpdateKindToStatementType(ukModify), stUpdate);
  EXPECT_EQ(UpdateKindToStatementType(ukInsert), stInsert);
  EXPECT_EQ(UpdateKindToStatementType(ukDelete), stDelete);
  // 3 lies within the enumeration's values (two bits) but names no kind; 7 would not, and making
  // the enumeration hold it is itself undefined.
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>(
                [] { UpdateKindToStatementType(static_cast<TUpdateKind>(3)); })),
            "Unknown update kind");
}

// Filled by BusyCursor, which is installed as a plain function pointer and so cannot capture a
// local variable.
Integer g_heardCode = 0;
Integer BusyCursor(Integer code) {
  g_heardCode = code;
  return 11;
}

TEST(CallCursorHook, AnswersTheCodeUntilARoutineIsInstalled) {
  EXPECT_EQ(CallCursorHook(-30), -30);
  SetCursorHook(&BusyCursor);
  // 11 is BusyCursor's own answer, so the routine's result replaces the code, while g_heardCode
  // shows that the code reached it unchanged.
  EXPECT_EQ(CallCursorHook(-30), 11);
  EXPECT_EQ(g_heardCode, -30);
  // Without this the routine would stay installed for later tests in the same process.
  SetCursorHook(nullptr);
  EXPECT_EQ(CallCursorHook(-11), -11);
}

// ---- The data-access error ---------------------------------------------------------------------

TEST(DAError, CarriesItsCodeAndComponentThroughACopy) {
  // Declared before the error, so it outlives the component pointer that the error and its copy
  // carry.
  auto connection = MakeOwned<TCustomDAConnection>(nullptr);
  EDAError error(-17, "server gone");
  EXPECT_EQ(error.ErrorCode(), -17);
  EXPECT_EQ(error.Message(), "server gone");
  EXPECT_EQ(error.Component(), nullptr);
  EXPECT_FALSE(error.IsFatalError());
  EXPECT_FALSE(error.IsKeyViolation());
  error.SetComponent(connection.get());

  // A kept error raised later is still the data-access error with its fields.
  TOwned<Exception> kept = error.Clone();
  try {
    // Raised through a pointer to the base class; a copy cut down to Exception would miss the
    // EDAError handler below.
    kept->Raise();
    FAIL() << "nothing raised";
  } catch (const EDAError& raised) {
    EXPECT_EQ(raised.ErrorCode(), -17);
    EXPECT_EQ(raised.Component(), connection.get());
    EXPECT_EQ(raised.Message(), "server gone");
  }
  EXPECT_EQ(RaisedMessage<EDatabaseError>([] { throw EDAError(1, "caught as a database error"); }),
            "caught as a database error");
}

}  // namespace
}  // namespace halvoy
