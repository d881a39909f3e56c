// Large objects against the server (cached content moved whole, uncached reads and writes at the
// position, truncation, unlinking, the transaction rule, identifier changes) and ref cursors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Common/store/Blob.h"
#include "PostgreSql/client/PgLargeObject.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLInfo.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "platform/rtl/StrUtils.h"
#include "tests/PostgreSql/PgMemoryProvider.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/PostgreSql/PgValueSession.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

String Bytes(TBlob& blob) {
  const TBytes b = blob.GetAsBytes();
  return String(b.begin(), b.end());
}

TEST(PgLargeObject, NeedsAConnectedSessionInATransaction) {
  auto object = MakeOwned<TPgSQLLargeObject>();
  EXPECT_EQ(RaisedMessage<Exception>([&] { object->CreateObject(); }), "Connection is not defined");
  auto connection = MakeOwned<TPgSQLConnection>();
  object->SetConnection(connection.get());
  EXPECT_EQ(RaisedMessage<Exception>([&] { object->WriteBlob(); }), "Connection is not connected");
  // Cached content needs no server.
  object->SetAsAnsiString("abc");
  EXPECT_EQ(object->GetSize(), 3);
  // Identifier changes are remembered until the next commit or cancel.
  object->SetOID(5);
  EXPECT_TRUE(object->IsOIDChanged());
  object->SetOID(5);
  EXPECT_EQ(object->PreviousOID(), 0u);
  object->Commit();
  EXPECT_FALSE(object->IsOIDChanged());
  // A ref cursor is one of the provider's cursors, fetchable by its name alone.
  auto cursor = MakeOwned<TPgRefCursor>();
  EXPECT_TRUE(Is<TPgCursor>(cursor.get()));
  EXPECT_FALSE(cursor->CanFetch());
  cursor->AssignCursor(connection.get(), "<unnamed portal 1>");
  EXPECT_TRUE(cursor->CanFetch());
}

// A piece the caller offers takes the first block up to its own capacity: a piece filled at least
// half joins the blob, a mostly empty one is copied and stays the caller's.
TEST(PgServerLargeObject, ReadIntoAnOfferedPiece) {
  HALVOY_REQUIRE_PG();
  auto connection = test::NewSuperConnection();
  connection->Connect(String());
  connection->GetInternalTransaction()->StartTransaction();
  struct Case {
    size_t content;
    Integer capacity;
    bool taken;
  };
  const Case cases[] = {
      {100000, 1000, true},  // smaller than a piece: bounded by its capacity, then pieces of the blob's size
      {10, 1000, false},     // mostly empty: copied
      {600, 1000, true},     // more than half: taken
      {1000, 1000, true},    // exactly full: a second read returns nothing
      {0, 1000, false},      // an empty object leaves the piece unused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string content = Pattern(c.content);
    auto written = MakeOwned<TPgSQLLargeObject>(connection.get());
    written->SetAsBytes(TBytes(content.begin(), content.end()));
    written->WriteBlob();
    auto read = MakeOwned<TPgSQLLargeObject>(connection.get());
    read->SetOID(written->OID());
    PPieceHeader piece = TBlob::AllocPiece(c.capacity);
    PPieceHeader offered = piece;
    read->ReadBlob(piece);
    EXPECT_EQ(Bytes(*read), String(content));
    EXPECT_EQ(piece == nullptr, c.taken);
    if (c.taken) {
      EXPECT_EQ(read->GetFirstPiece(), offered);
    } else {
      EXPECT_EQ(piece->Owner, nullptr);
      std::free(piece);
    }
    EXPECT_FALSE(read->OpenOnServer());
    read->UnlinkObject();
  }
  connection->GetInternalTransaction()->Rollback();
}

TEST(PgServerLargeObject, CachedRoundTripsOfEverySize) {
  HALVOY_REQUIRE_PG();
  auto connection = test::NewSuperConnection();
  connection->Connect(String());
  auto object = MakeOwned<TPgSQLLargeObject>(connection.get());
  EXPECT_EQ(RaisedMessage<Exception>([&] { object->WriteBlob(); }),
            "Active transaction is required for operations with large objects");
  connection->GetInternalTransaction()->StartTransaction();
  const Integer piece = object->GetPieceSize();
  for (size_t size : {size_t{0}, size_t{1}, static_cast<size_t>(piece), static_cast<size_t>(piece) + 1,
                      size_t{100000}, size_t{1000000}}) {
    SCOPED_TRACE(size);
    const std::string content = Pattern(size);
    auto written = MakeOwned<TPgSQLLargeObject>(connection.get());
    written->SetAsBytes(TBytes(content.begin(), content.end()));
    written->WriteBlob();
    ASSERT_NE(written->OID(), 0u);
    EXPECT_FALSE(written->OpenOnServer());
    const String oid = IntToStr(static_cast<Int64>(written->OID()));
    EXPECT_EQ(connection->SelectValue("select length(lo_get(" + oid + "))"),
              IntToStr(static_cast<Int64>(size)));
    EXPECT_EQ(connection->SelectValue("select md5(lo_get(" + oid + "))"),
              connection->SelectValue("select md5(decode('" + test::HexOf(content) + "', 'hex'))"));
    auto read = MakeOwned<TPgSQLLargeObject>(connection.get());
    read->SetOID(written->OID());
    read->ReadBlob();
    EXPECT_EQ(Bytes(*read), String(content));
    read->UnlinkObject();
    EXPECT_EQ(read->OID(), 0u);
    EXPECT_EQ(connection->SelectValue("select count(*) from pg_largeobject_metadata where oid = " + oid),
              "0");
  }
  connection->GetInternalTransaction()->Rollback();
}

TEST(PgServerLargeObject, UncachedReadsWritesSeeksAndTruncation) {
  HALVOY_REQUIRE_PG();
  auto connection = test::NewSuperConnection();
  connection->Connect(String());
  connection->GetInternalTransaction()->StartTransaction();
  auto object = MakeOwned<TPgSQLLargeObject>(connection.get());
  object->SetCached(false);
  EXPECT_EQ(object->GetSize(), 0);
  // The first write creates the object and writes at 0.
  object->Write(0, 10, "0123456789");
  ASSERT_NE(object->OID(), 0u);
  EXPECT_TRUE(object->OpenOnServer());
  EXPECT_EQ(object->Position(), 10);
  object->Write(4, 3, "abc");
  EXPECT_EQ(object->Position(), 7);
  char buffer[16] = {};
  EXPECT_EQ(object->Read(2, 4, buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "23ab");
  // Reading at the current position reads on; past the end it reads what is left, within the buffer.
  EXPECT_EQ(object->Read(6, 16, buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "c789");
  EXPECT_EQ(object->GetSize(), 10);
  EXPECT_EQ(object->Position(), 10);
  const String oid = IntToStr(static_cast<Int64>(object->OID()));
  EXPECT_EQ(connection->SelectValue("select encode(lo_get(" + oid + "), 'escape')"), "0123abc789");
  object->Truncate(5);
  EXPECT_EQ(connection->SelectValue("select encode(lo_get(" + oid + "), 'escape')"), "0123a");
  // A fetched identifier: the converter names the object without marking it changed.
  auto fetched = MakeOwned<TPgSQLLargeObject>(connection.get());
  TPgSQLLargeObject* slot = fetched.get();
  std::string oidBytes(4, '\0');
  for (int i = 0; i < 4; ++i) oidBytes[i] = static_cast<char>(object->OID() >> (24 - 8 * i));
  test::TPgMemoryProvider provider(oidBytes);
  Integer size = 4;
  TPgBinaryConverter::ReadValue(provider, size, {}, false, 0, dtPgLargeObject, &slot);
  EXPECT_EQ(fetched->OID(), object->OID());
  EXPECT_FALSE(fetched->IsOIDChanged());
  fetched->ReadBlob();
  EXPECT_EQ(Bytes(*fetched), "0123a");
  object->UnlinkObject();
  connection->GetInternalTransaction()->Rollback();
  // Outside the transaction nothing goes to the server.
  EXPECT_EQ(RaisedMessage<Exception>([&] { fetched->ReadBlob(); }),
            "Active transaction is required for operations with large objects");
}

// An object still open when its connection dropped the session closes quietly.
TEST(PgServerLargeObject, OpenObjectOutlivesTheSession) {
  HALVOY_REQUIRE_PG();
  auto connection = test::NewSuperConnection();
  connection->Connect(String());
  connection->GetInternalTransaction()->StartTransaction();
  auto object = MakeOwned<TPgSQLLargeObject>(connection.get());
  object->SetCached(false);
  object->Write(0, 3, "abc");
  ASSERT_TRUE(object->OpenOnServer());
  // A new protocol version frees the session: the next connect builds another.
  connection->SetProp(prProtocolVersion, Integer(pv20));
  ASSERT_EQ(connection->GetProtocol(), nullptr);
  object->CloseObject();
  EXPECT_FALSE(object->OpenOnServer());
  EXPECT_EQ(RaisedMessage<Exception>([&] { object->Write(0, 3, "abc"); }), "Connection is not connected");
}

// A descriptor goes with its transaction, and the server hands its number to the next object
// opened: an object used again in a later transaction opens itself anew, never writing through
// (or closing) another object's descriptor.
TEST(PgServerLargeObject, DescriptorsEndWithTheirTransaction) {
  HALVOY_REQUIRE_PG();
  auto connection = test::NewSuperConnection();
  connection->Connect(String());
  auto* transaction = connection->GetInternalTransaction();
  transaction->StartTransaction();
  auto first = MakeOwned<TPgSQLLargeObject>(connection.get());
  first->SetCached(false);
  first->Write(0, 3, "aaa");
  transaction->Commit();
  transaction->StartTransaction();
  auto second = MakeOwned<TPgSQLLargeObject>(connection.get());
  second->SetCached(false);
  second->Write(0, 3, "bbb");
  first->Write(1, 2, "AA");
  first->CloseObject();
  second->Write(3, 1, "B");
  const auto content = [&](Cardinal oid) {
    return connection->SelectValue("select encode(lo_get(" + IntToStr(static_cast<Int64>(oid)) +
                                   "), 'escape')");
  };
  EXPECT_EQ(content(first->OID()), "aAA");
  EXPECT_EQ(content(second->OID()), "bbbB");
  transaction->Rollback();
  transaction->StartTransaction();
  first->UnlinkObject();
  transaction->Commit();
}

// A cursor a function opened arrives by name, in both forms, and rows can be fetched from it.
TEST(PgServerRefCursor, NamedByTheFunctionThatOpenedIt) {
  HALVOY_REQUIRE_PG();
  auto connection = test::NewSuperConnection();
  connection->Connect(String());
  connection->GetInternalTransaction()->StartTransaction();
  connection->SelectValue(
      "create function pg_values_cursor() returns refcursor language plpgsql as $$ declare c refcursor := "
      "'values_cursor'; begin open c for select 42; return c; end $$");
  const std::string name =
      test::Row(*connection->TestProtocol(), "select pg_values_cursor()", {}, {}, true)[0];
  auto cursor = MakeOwned<TPgRefCursor>();
  cursor->AssignCursor(connection.get(), "");
  TPgRefCursor* slot = cursor.get();
  test::TPgMemoryProvider provider(name);
  Integer size = static_cast<Integer>(name.size());
  TPgBinaryConverter::ReadValue(provider, size, {}, false, 0, dtCursor, &slot);
  EXPECT_EQ(cursor->CursorName(), "values_cursor");
  EXPECT_TRUE(cursor->CanFetch());
  EXPECT_EQ(cursor->Connection(), connection.get());
  EXPECT_EQ(connection->SelectValue("fetch all from " + cursor->CursorName()), "42");
  TPgTextOptions inlined;
  inlined.Quote = true;
  EXPECT_EQ(TPgTextConverter::ValueToText(TSharedObject::ToVariant(cursor.get()), dtCursor, inlined),
            "'values_cursor'");
  connection->GetInternalTransaction()->Rollback();
}

}  // namespace
}  // namespace halvoy
