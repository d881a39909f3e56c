/*
 * Checks the field-type table and the three option groups of a connection: general, pooling and
 * secure transport. Option tests put a recording server connection behind a connection, call a
 * setter and compare the "id=value" texts the recorder received, together with whether the
 * connection is still open. The recorder's list is the shared state, so its content and order are
 * the evidence. Without a server connection the setters only store their value, which is how
 * source objects for assignment are prepared. The field-type tests need no connection and work on
 * one shared table.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/components/DAOptions.h"
#include "Common/components/DBAccess.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Method.h"
#include "tests/Common/components/RecordingConnection.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::ConnectOverRecorder;
using test::RaisedMessage;
using test::TRecordingConnection;
using Props = std::vector<std::string>;

// ---- Field-type names --------------------------------------------------------------------------

TEST(FieldTypeInfos, CheckTypeReportsTheFirstProblem) {
  // One rule to check: a type with its optional length and scale, and the exact error text
  // expected.
  struct Case {
    TFieldType type;
    Integer length;
    Integer scale;
    const char* message;  // nullptr: the rule is fine
  };
  // Here -1 means "not given". Zero counts as given: ftMemo with length 0 is refused just as
  // ftInteger with length 4 is. The type itself is judged before both, so ftUnknown with 20 and 2
  // complains only about the type.
  const Case cases[] = {
      {ftString, 20, -1, nullptr},
      {ftString, 20, 2, "Scale can't be specified for the \"String\" field type"},
      {ftWideString, -1, -1, nullptr},
      {ftInteger, 4, -1, "Length can't be specified for the \"Integer\" field type"},
      {ftInteger, -1, 2, "Scale can't be specified for the \"Integer\" field type"},
      // length is looked at before scale
      {ftInteger, 4, 2, "Length can't be specified for the \"Integer\" field type"},
      {ftBCD, 10, 2, nullptr},
      {ftFMTBcd, 32, 8, nullptr},
      {ftVarBytes, 16, -1, nullptr},
      {ftGuid, 38, -1, "Length can't be specified for the \"Guid\" field type"},
      {ftMemo, 0, -1, "Length can't be specified for the \"Memo\" field type"},
      {ftTimeStamp, -1, 3, "Scale can't be specified for the \"TimeStamp\" field type"},
      {ftUnknown, -1, -1, "Field type is not defined"},
      {ftUnknown, 20, 2, "Field type is not defined"},
      {ftAutoInc, -1, -1, "Unsupported field type: 14"},
      {ftFixedChar, 10, -1, "Unsupported field type: 23"},
      {ftSQLTimeStampOffset, -1, -1, "Unsupported field type: 99"},
  };
  const TFieldTypeInfos& infos = TDAFieldTypeMap::GetFieldTypeInfos();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " length " << c.length << " scale " << c.scale);
    // The problem comes back as an exception object and is not raised, so the caller decides what
    // to do with it.
    auto error = infos.CheckType(c.type, c.length, c.scale);
    if (c.message == nullptr) {
      // The streamed text is evaluated only when the expectation fails, so a null error is never
      // dereferenced here.
      EXPECT_EQ(error, nullptr) << error->Message();
    } else {
      // Must be an assertion: the next lines dereference the error.
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->Message(), c.message);
      EXPECT_TRUE(error->InheritsFrom(EInvalidFieldTypeMapping::StaticClass()));
    }
  }
}

TEST(FieldTypeInfos, OneSharedTableOfTheMappableTypes) {
  // The free function and the class method have to hand out the same object, hence the comparison
  // of addresses.
  const TFieldTypeInfos& infos = FieldTypeInfos();
  EXPECT_EQ(&TDAFieldTypeMap::GetFieldTypeInfos(), &infos);
  // Every entry is found under its own type: no type is listed twice.
  for (Integer i = 0; i < infos.Count(); ++i) {
    SCOPED_TRACE(infos.Items(i)->Name());
    // A lookup that met an earlier entry of the same type would return a different pointer than
    // item i.
    EXPECT_EQ(infos.FindTypeInfo(infos.Items(i)->FieldType()), infos.Items(i));
  }
  // A type without an entry gives null, so callers must test the result before using it.
  EXPECT_EQ(infos.FindTypeInfo(ftCursor), nullptr);
  EXPECT_EQ(infos.FindTypeInfo(ftUnknown), nullptr);
  EXPECT_EQ(infos.FindTypeInfo(ftFMTBcd)->Name(), "FMTBCD");
}

// ---- Connection options ------------------------------------------------------------------------

class ConnectionOptions : public ::testing::Test {
 protected:
  // Declared first because the reference below points into this connection's own options object.
  TOwned<test::TFakeDAConnection> connection_ = MakeOwned<test::TFakeDAConnection>(nullptr);
  TDAConnectionOptions& options_ = *connection_->Options();
};

TEST_F(ConnectionOptions, Defaults) {
  EXPECT_EQ(options_.Owner(), connection_.get());
  EXPECT_TRUE(options_.KeepDesignConnected());
  EXPECT_FALSE(options_.DisconnectedMode());
  EXPECT_FALSE(options_.LocalFailover());
  EXPECT_EQ(options_.DefaultSortType(), stCaseSensitive);
  EXPECT_FALSE(options_.EnableBCD());
  EXPECT_FALSE(options_.EnableFMTBCD());
  EXPECT_TRUE(options_.AllowImplicitConnect());
  EXPECT_TRUE(options_.UuidWithBraces());
}

// Each setter on a connected connection: what reaches the server connection, and whether the
// connection stays open.
TEST_F(ConnectionOptions, SettersPassTheirPropertyAndOnlyDisconnectedModeDisconnects) {
  // One setter call, the property texts the server should get from it, and the connection state
  // afterwards.
  struct Case {
    const char* name;
    std::function<void(TDAConnectionOptions&)> set;
    Props props;
    bool staysConnected;
  };
  // Sending and changing are separate matters. DisconnectedMode set to its current value still
  // sends "19=False" but keeps the connection open, while DefaultSortType sends "34=2" for a real
  // change and nothing for the same value. The last three rows concern the client side alone and
  // send nothing.
  const Case cases[] = {
      {"DisconnectedMode changed", [](auto& o) { o.SetDisconnectedMode(true); }, {"19=True"}, false},
      {"DisconnectedMode unchanged", [](auto& o) { o.SetDisconnectedMode(false); }, {"19=False"}, true},
      {"EnableBCD", [](auto& o) { o.SetEnableBCD(true); }, {"27=True"}, true},
      {"EnableBCD unchanged", [](auto& o) { o.SetEnableBCD(false); }, {"27=False"}, true},
      {"EnableFMTBCD", [](auto& o) { o.SetEnableFMTBCD(true); }, {"28=True"}, true},
      {"DefaultSortType changed", [](auto& o) { o.SetDefaultSortType(stBinary); }, {"34=2"}, true},
      {"DefaultSortType unchanged", [](auto& o) { o.SetDefaultSortType(stCaseSensitive); }, {}, true},
      {"UuidWithBraces", [](auto& o) { o.SetUuidWithBraces(false); }, {"47=False"}, true},
      {"KeepDesignConnected", [](auto& o) { o.SetKeepDesignConnected(false); }, {}, true},
      {"LocalFailover", [](auto& o) { o.SetLocalFailover(true); }, {}, true},
      {"AllowImplicitConnect", [](auto& o) { o.SetAllowImplicitConnect(false); }, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new connection for each row, so that neither recorded texts nor a closed state carry over
    // from the row before. The fixture's connection is not used here.
    auto connection = MakeOwned<test::TFakeDAConnection>(nullptr);
    TRecordingConnection* server = ConnectOverRecorder(*connection);
    c.set(*connection->Options());
    // An exact comparison, so a setter that sent its property twice or sent an additional one
    // would fail as well.
    EXPECT_EQ(server->props, c.props);
    EXPECT_EQ(connection->Connected(), c.staysConnected);
  }
}

TEST_F(ConnectionOptions, DisconnectHappensBeforeTheServerHearsTheNewMode) {
  TRecordingConnection* server = ConnectOverRecorder(*connection_);
  // Writes its mark into the same list the recorder fills, which turns the order of two separate
  // events into the order of two entries.
  struct Listener {
    TRecordingConnection* server;
    void Heard(TObject*) { server->props.push_back("disconnected"); }
  } listener{server};
  connection_->AfterDisconnect = MakeMethod<&Listener::Heard>(&listener);
  options_.SetDisconnectedMode(true);
  // The reverse order would mean that a server connection still open was told the new mode.
  EXPECT_EQ(server->props, (Props{"disconnected", "19=True"}));
  EXPECT_TRUE(options_.DisconnectedMode());
}

TEST_F(ConnectionOptions, WithoutAServerConnectionTheValuesAreOnlyStored) {
  // Guards the premise: with a server connection present the test would not exercise the
  // store-only path.
  ASSERT_EQ(connection_->ServerConnection(), nullptr);
  options_.SetDisconnectedMode(true);
  options_.SetEnableBCD(true);
  options_.SetDefaultSortType(stCaseInsensitive);
  EXPECT_TRUE(options_.DisconnectedMode());
  EXPECT_TRUE(options_.EnableBCD());
  EXPECT_EQ(options_.DefaultSortType(), stCaseInsensitive);
}

TEST_F(ConnectionOptions, AssignmentCopiesAllButTheSortTypeThroughTheSetters) {
  // Has no owner, so its setters have no connection to inform or close and simply store.
  TDAConnectionOptions source(nullptr);
  source.SetKeepDesignConnected(false);
  source.SetDisconnectedMode(true);
  source.SetLocalFailover(true);
  source.SetDefaultSortType(stCaseInsensitive);
  source.SetEnableBCD(true);
  source.SetEnableFMTBCD(true);
  source.SetAllowImplicitConnect(false);
  source.SetUuidWithBraces(false);

  // Differs from both the default and the source's stCaseInsensitive, so the later check can tell
  // "left alone" from "copied" and from "reset". It is set before the recorder is attached and so
  // leaves no entry.
  options_.SetDefaultSortType(stBinary);
  TRecordingConnection* server = ConnectOverRecorder(*connection_);
  options_.Assign(&source);

  EXPECT_FALSE(options_.KeepDesignConnected());
  EXPECT_TRUE(options_.DisconnectedMode());
  EXPECT_TRUE(options_.LocalFailover());
  EXPECT_EQ(options_.DefaultSortType(), stBinary);
  EXPECT_TRUE(options_.EnableBCD());
  EXPECT_TRUE(options_.EnableFMTBCD());
  EXPECT_FALSE(options_.AllowImplicitConnect());
  EXPECT_FALSE(options_.UuidWithBraces());
  // The changed mode closed the destination's connection.
  EXPECT_FALSE(connection_->Connected());
  // The list shows that assignment runs through the setters, in this order. After the mode has
  // closed the connection, the server connection object still receives the remaining properties.
  // No entry with 34 appears, since the sort type is not copied.
  EXPECT_EQ(server->props, (Props{"19=True", "27=True", "28=True", "47=False"}));
}

TEST_F(ConnectionOptions, AssignmentWithTheSameModeLeavesTheConnectionOpen) {
  // Both sides have DisconnectedMode off, so assigning it is no change and the connection
  // survives.
  TDAConnectionOptions source(nullptr);
  source.SetEnableBCD(true);
  ConnectOverRecorder(*connection_);
  options_.Assign(&source);
  EXPECT_TRUE(connection_->Connected());
  EXPECT_TRUE(options_.EnableBCD());
}

TEST_F(ConnectionOptions, AssignmentBetweenUnrelatedOptionsIsRefused) {
  TPoolingOptions pooling(nullptr);
  // Tried in both directions because each class decides for itself what it accepts; the message
  // names the source first and the target second.
  EXPECT_EQ(RaisedMessage<EConvertError>([&] { pooling.Assign(&options_); }),
            "Cannot assign a TDAConnectionOptions to a TPoolingOptions");
  EXPECT_EQ(RaisedMessage<EConvertError>([&] { options_.Assign(&pooling); }),
            "Cannot assign a TPoolingOptions to a TDAConnectionOptions");
}

// ---- Pooling options ---------------------------------------------------------------------------

TEST(PoolingOptions, DefaultsAndAssignment) {
  auto connection = MakeOwned<TCustomDAConnection>(nullptr);
  // Read from the connection's own options object, so the defaults are those a user of the
  // connection meets.
  const TPoolingOptions& fresh = *connection->PoolingOptions();
  EXPECT_EQ(fresh.Owner(), connection.get());
  EXPECT_EQ(fresh.PoolId(), 0);
  EXPECT_EQ(fresh.MinPoolSize(), 0);
  EXPECT_EQ(fresh.MaxPoolSize(), 100);
  EXPECT_EQ(fresh.ConnectionLifetime(), 0);
  EXPECT_FALSE(fresh.Validate());

  // Each value differs from its default, so a property that assignment left out would show.
  TPoolingOptions source(nullptr);
  source.SetPoolId(7);
  source.SetMinPoolSize(2);
  source.SetMaxPoolSize(9);
  source.SetConnectionLifetime(60000);
  source.SetValidate(true);
  // A second options object with the same owner; it does not replace the one the connection holds.
  TPoolingOptions target(connection.get());
  target.Assign(&source);
  EXPECT_EQ(target.PoolId(), 7);
  EXPECT_EQ(target.MinPoolSize(), 2);
  EXPECT_EQ(target.MaxPoolSize(), 9);
  EXPECT_EQ(target.ConnectionLifetime(), 60000);
  EXPECT_TRUE(target.Validate());
  // Assignment copies values, not ownership: the source has no owner and the target keeps its own.
  EXPECT_EQ(target.Owner(), connection.get());
}

// ---- Secure-transport options ------------------------------------------------------------------

struct SslCase {
  const char* name;
  void (TDAConnectionSSLOptions::*set)(const String&);
  const String& (TDAConnectionSSLOptions::*get)() const;
  Integer prop;
};

// The ids are written as plain numbers, so the test pins the values the server sees: setting CA to
// "a.pem" must be recorded as "62=a.pem".
const SslCase kSslCases[] = {
    {"CA", &TDAConnectionSSLOptions::SetCA, &TDAConnectionSSLOptions::CA, 62},
    {"Cert", &TDAConnectionSSLOptions::SetCert, &TDAConnectionSSLOptions::Cert, 63},
    {"Key", &TDAConnectionSSLOptions::SetKey, &TDAConnectionSSLOptions::Key, 64},
    {"Cipher", &TDAConnectionSSLOptions::SetCipher, &TDAConnectionSSLOptions::Cipher, 65},
};

// The recording server connection answers every id; a property it does not know would be an
// assertion, so the transport ids are let through here.
class TTransportRecorder : public TRecordingConnection {
  HALVOY_CLASS(TTransportRecorder, TRecordingConnection)
 public:
  // Both ends of the range are included. Ids outside it go to the base recorder, which keeps its
  // own handling; returning true reports the property as accepted.
  bool SetProp(Integer prop, const Variant& value) override {
    if (prop < prSSLCA || prop > prSSLCipher) return TRecordingConnection::SetProp(prop, value);
    props.push_back(std::to_string(prop) + "=" + VarToStr(value));
    return true;
  }
};

HALVOY_CLASS_IMPL(TTransportRecorder, TRecordingConnection)

TEST(SecureTransportOptions, AChangeNeedsTheOwnerClosedAndReachesTheServer) {
  for (const SslCase& c : kSslCases) {
    SCOPED_TRACE(c.name);
    auto connection = MakeOwned<test::TFakeDAConnection>(nullptr);
    connection->SetName("Conn1");
    // Has to be set before the server connection is created, since the cast below relies on the
    // object being of this class.
    connection->ServerClass = TTransportRecorder::StaticClass();
    connection->EnsureServerConnection();
    auto* server = static_cast<TTransportRecorder*>(connection->ServerConnection());
    // Drops whatever creation has recorded, leaving only the setter's entry to compare.
    server->props.clear();
    // A separate options object owned by the connection; the owner is what it asks for the open
    // state and the server connection.
    TDAConnectionSSLOptions options(connection.get());

    // Closed, with a server connection: stored and passed.
    (options.*c.set)("a.pem");
    EXPECT_EQ((options.*c.get)(), "a.pem");
    EXPECT_EQ(server->props, (Props{std::to_string(c.prop) + "=a.pem"}));

    // Open: the same value is no change; another one is refused and not stored.
    connection->Connect();
    // Cleared after connecting, so the emptiness check further down covers both the repeated value
    // and the refused one.
    server->props.clear();
    (options.*c.set)("a.pem");
    // The prefix "Conn1: " is the name given to the connection above.
    EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { (options.*c.set)("b.pem"); }),
              "Conn1: Cannot perform this operation on an opened connection");
    EXPECT_EQ((options.*c.get)(), "a.pem");
    EXPECT_TRUE(server->props.empty());
    // The refusal costs nothing: the open connection is left as it was.
    EXPECT_TRUE(connection->Connected());

    // Open while being designed: closed, then changed.
    connection->SetDesigning(true);
    (options.*c.set)("b.pem");
    EXPECT_FALSE(connection->Connected());
    EXPECT_EQ((options.*c.get)(), "b.pem");
    // The list was still empty from the refused attempt, so this one entry comes from the accepted
    // change alone.
    EXPECT_EQ(server->props, (Props{std::to_string(c.prop) + "=b.pem"}));
  }
}

TEST(SecureTransportOptions, WithoutAServerConnectionTheValueIsOnlyStored) {
  auto connection = MakeOwned<TCustomDAConnection>(nullptr);
  // The owner exists but has no server connection, so the setter has to cope with a null one.
  TDAConnectionSSLOptions options(connection.get());
  options.SetCipher("HIGH");
  EXPECT_EQ(options.Cipher(), "HIGH");
  // Setting the option must not create a server connection as a side effect.
  EXPECT_EQ(connection->ServerConnection(), nullptr);
}

}  // namespace
}  // namespace halvoy
