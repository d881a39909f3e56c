/*
 * Tests parameters and connections of the database layer. The parameter tests follow one value
 * through typed setters, type changes, and copies to and from fields, lists, streams and other
 * collections. The connection tests drive a fake server whose connect and disconnect steps write
 * to the same log as the event handlers, so one list shows the whole order of calls. The last test
 * covers the replaceable login dialog function.
 */
#include <gtest/gtest.h>

#include "platform/db/Connection.h"
#include "platform/db/Params.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/SqlTimeStampVariant.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "tests/platform/db/DbTestSupport.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test {
namespace {

// An unsigned char is widened to ftSmallint and a currency variant becomes ftBCD, while a wide
// string and Null leave the type at ftUnknown.
TEST(Param, TypeFollowsTheVariantWhenUnknown) {
  const struct {
    Variant value;
    TFieldType type;
  } cases[] = {
      {Variant(static_cast<short>(1)), ftSmallint},
      {Variant(static_cast<unsigned char>(1)), ftSmallint},
      {Variant(1), ftInteger},
      {Variant(1u), ftInteger},
      {Variant(1.5), ftFloat},
      {Variant(1.5f), ftFloat},
      {Variant(Currency::FromScaled(15000)), ftBCD},
      {VarFromDateTime(2.0), ftDateTime},
      {Variant(true), ftBoolean},
      {Variant(static_cast<unsigned short>(1)), ftWord},
      {Variant(1LL), ftLargeint},
      {Variant("text"), ftString},
      {Variant(u"wide"), ftUnknown},
      {VarSQLTimeStampCreate(TSQLTimeStamp{2020, 1, 2, 3, 4, 5, 6}), ftTimeStamp},
      {VarFMTBcdCreate(String("1.25")), ftFMTBcd},
      {Null(), ftUnknown},
  };
  for (const auto& c : cases) {
    // A fresh collection per case, so that no type is carried over from the case before.
    TParams params;
    TParam* p = params.CreateParam(ftUnknown, "P", ptInput);
    p->SetValue(c.value);
    EXPECT_EQ(p->DataType(), c.type) << VarTypeAsText(VarType(c.value));
    // Holds for Null and the wide string too: being bound depends on a value having been set, not
    // on a known type.
    EXPECT_TRUE(p->Bound());
  }
}

// The cases share one parameter, so each setter must replace the type its predecessor left. Unlike
// a currency variant passed to SetValue, SetAsCurrency gives ftCurrency.
TEST(Param, TypedSettersSetTheType) {
  TParams params;
  TParam* p = params.CreateParam(ftUnknown, "P", ptInput);
  struct Case {
    std::function<void()> set;
    TFieldType type;
    String text;
  };
  // The values probe limits: 65535 is the largest 16-bit word, and 1LL << 40 needs more than 32
  // bits. The blob text passes its length of 2, since a plain literal would end at the leading
  // zero byte.
  const Case cases[] = {
      {[&] { p->SetAsString("abc"); }, ftString, "abc"},
      {[&] { p->SetAsInteger(-5); }, ftInteger, "-5"},
      {[&] { p->SetAsSmallInt(7); }, ftSmallint, "7"},
      {[&] { p->SetAsWord(65535); }, ftWord, "65535"},
      {[&] { p->SetAsLargeInt(1LL << 40); }, ftLargeint, "1099511627776"},
      {[&] { p->SetAsFloat(2.5); }, ftFloat, "2.5"},
      {[&] { p->SetAsCurrency(StrToCurr("3.25")); }, ftCurrency, "3.25"},
      {[&] { p->SetAsBCD(StrToCurr("4.5")); }, ftBCD, "4.5"},
      {[&] { p->SetAsFMTBCD(StrToBcd("-0.125")); }, ftFMTBcd, "-0.125"},
      {[&] { p->SetAsBoolean(true); }, ftBoolean, "True"},
      {[&] { p->SetAsDate(EncodeDate(2021, 3, 4)); }, ftDate, "2021-03-04"},
      {[&] { p->SetAsDateTime(EncodeDate(2021, 3, 4)); }, ftDateTime, "2021-03-04"},
      {[&] { p->SetAsMemo("memo"); }, ftMemo, "memo"},
      {[&] { p->SetAsBlob(String("\0\1", 2)); }, ftBlob, String("\0\1", 2)},
      {[&] { p->SetAsWideString(u"w"); }, ftWideString, "w"},
  };
  for (const Case& c : cases) {
    c.set();
    EXPECT_EQ(p->DataType(), c.type);
    EXPECT_FALSE(p->IsNull());
    EXPECT_EQ(p->AsString(), c.text) << c.type;
  }
  p->SetAsBytes({1, 2, 3});
  EXPECT_EQ(p->DataType(), ftVarBytes);
  EXPECT_EQ(p->AsBytes(), (TBytes{1, 2, 3}));
  // The stamp is converted to a date-time counted in days, so the comparison below allows 1e-9
  // day, about 0.09 milliseconds, for rounding.
  p->SetAsSQLTimeStamp(TSQLTimeStamp{2020, 5, 6, 7, 8, 9, 0});
  EXPECT_EQ(p->AsSQLTimeStamp().Month, 5);
  EXPECT_NEAR(p->AsDateTime(), EncodeDate(2020, 5, 6) + EncodeTime(7, 8, 9, 0), 1e-9);
  p->Clear();
  EXPECT_TRUE(p->IsNull());
  // Typed reads of a null parameter give an empty string and zero instead of raising.
  EXPECT_EQ(p->AsString(), "");
  EXPECT_EQ(p->AsInteger(), 0);
}

// Setting a new type converts the stored value: "42" becomes the integer 42. If the conversion
// fails, as for "x" to ftFloat, the value turns null and no exception escapes.
TEST(Param, ChangingTheTypeConvertsOrClears) {
  TParams params;
  TParam* p = params.CreateParam(ftString, "P", ptInput);
  p->SetText("42");
  EXPECT_EQ(p->DataType(), ftString);
  p->SetDataType(ftInteger);
  EXPECT_EQ(VarType(p->Value()), varInteger);
  EXPECT_EQ(p->AsInteger(), 42);
  p->SetText("x");
  EXPECT_EQ(p->DataType(), ftInteger) << "text keeps the type";
  p->SetDataType(ftFloat);
  EXPECT_TRUE(p->IsNull()) << "'x' is no number";
}

// The parameter starts without name, type or direction, so all that is checked after the first
// Assign came from the field.
TEST(Param, AssignBetweenParamsAndFields) {
  auto ds = MakePeople(2);
  TParams params;
  TParam* p = params.CreateParam(ftUnknown, "", ptUnknown);
  p->Assign(ds->FieldByName("NAME"));
  EXPECT_EQ(p->Name(), "NAME");
  EXPECT_EQ(p->DataType(), ftString);
  EXPECT_EQ(p->AsString(), "N1");
  EXPECT_EQ(p->Size(), 20);
  EXPECT_TRUE(p->Bound());

  TParams other;
  TParam* q = other.CreateParam(ftUnknown, "Q", ptOutput);
  q->Assign(p);
  // The name "Q" is overwritten by the source's name, while the direction is not.
  EXPECT_EQ(q->Name(), "NAME");
  EXPECT_EQ(q->ParamType(), ptOutput) << "a set direction is kept";
  EXPECT_EQ(q->AsString(), "N1");
  // Equal names and equal text are not enough for two collections to be equal.
  EXPECT_TRUE(other.IsEqual(&params) == false);

  // The field accepts a value only while the dataset is editing, and Post then stores it in the
  // row.
  ds->Edit();
  p->SetAsString("from param");
  ds->FieldByName("NAME")->Assign(p);
  ds->Post();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "from param");

  auto lines = MakeOwned<TStringList>();
  lines->Add("a");
  lines->Add("b");
  p->Assign(lines.get());
  EXPECT_EQ(p->DataType(), ftMemo);
  // The memo holds the list's whole text, line breaks included.
  EXPECT_EQ(p->AsString(), lines->Text());

  TMemoryStream stream;
  stream.Write("xyz", 3);
  // Writing left the position at the end, so go back to the start before the stream is handed
  // over.
  stream.Seek(0, soBeginning);
  p->LoadFromStream(&stream, ftBlob);
  EXPECT_EQ(p->DataType(), ftBlob);
  EXPECT_EQ(p->AsString(), "xyz");
}

// Lookup ignores case: "name" finds "Name", and "NAME" does so further down. FindParam returns
// null for an unknown name, whereas ParamByName raises, with the owner's name in front of the
// message.
TEST(Params, LookupByNameAndValues) {
  auto owner = MakePeople(0);
  owner->SetName("Query1");
  TParams params(owner.get());
  params.CreateParam(ftInteger, "ID", ptInput)->SetAsInteger(1);
  params.CreateParam(ftString, "Name", ptInput)->SetAsString("a");
  EXPECT_EQ(params.GetOwner(), owner.get());
  EXPECT_EQ(params.FindParam("name"), params[1]);
  EXPECT_EQ(params.FindParam("none"), nullptr);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { params.ParamByName("none"); }),
            "Query1: Parameter 'none' not found");
  // Names and array elements are paired by position, so ID gets 5 and NAME gets "b".
  params.SetParamValues("ID;NAME", VarArrayOf({5, "b"}));
  EXPECT_EQ(params.ParamByName("ID")->AsInteger(), 5);
  EXPECT_EQ(params.ParamValues("NAME"), Variant("b"));

  TParams copy;
  copy.CreateParam(ftUnknown, "NAME", ptInput);
  copy.CreateParam(ftUnknown, "OTHER", ptInput);
  // Values are matched by name, not by position. NAME takes "b" although it is first here and
  // second in the source, and OTHER has no counterpart and stays null.
  copy.AssignValues(&params);
  EXPECT_EQ(copy.ParamByName("NAME")->AsString(), "b");
  EXPECT_TRUE(copy.ParamByName("OTHER")->IsNull());
  TParams same;
  same.Assign(&params);
  EXPECT_TRUE(same.IsEqual(&params));
  // Changing ID from 5 to 6 in the copy breaks the equality, which also proves that the copy has
  // its own parameters.
  same[0]->SetAsInteger(6);
  EXPECT_FALSE(same.IsEqual(&params));
}

// A connection whose server is a flag.
class TFlagConnection : public TCustomConnection {
 public:
  using TCustomConnection::TCustomConnection;
  // When set, DoConnect logs its call and then raises before connected_ changes.
  bool fail = false;
  // Not owned. It must be set before the connection is opened or closed, and the list must outlive
  // those calls.
  std::vector<std::string>* log = nullptr;

 protected:
  void DoConnect() override {
    log->push_back("DoConnect");
    if (fail) DatabaseError("no server", this);
    connected_ = true;
  }
  void DoDisconnect() override {
    log->push_back("DoDisconnect");
    connected_ = false;
  }
  bool GetConnected() const override { return connected_; }

 private:
  bool connected_ = false;
};

// Records the handler calls in the list that TFlagConnection also writes to, so that events and
// the connection's own steps appear in one order.
class ConnectionEvents : public TObject {
 public:
  std::vector<std::string> log;
  void BeforeConnect(TObject*) { log.push_back("BeforeConnect"); }
  void AfterConnect(TObject*) { log.push_back("AfterConnect"); }
  void BeforeDisconnect(TObject*) { log.push_back("BeforeDisconnect"); }
  void AfterDisconnect(TObject*) { log.push_back("AfterDisconnect"); }
  void Changed(TObject*, bool connecting) { log.push_back(connecting ? "client+" : "client-"); }
};

TEST(Connection, ConnectSequenceAndClients) {
  // Declared before the connection and so destroyed after it, which keeps the shared log alive for
  // as long as the connection may write to it.
  ConnectionEvents events;
  auto connection = MakeOwned<TFlagConnection>(nullptr);
  connection->SetName("Db");
  connection->log = &events.log;
  connection->BeforeConnect = MakeMethod<&ConnectionEvents::BeforeConnect>(&events);
  connection->AfterConnect = MakeMethod<&ConnectionEvents::AfterConnect>(&events);
  connection->BeforeDisconnect = MakeMethod<&ConnectionEvents::BeforeDisconnect>(&events);
  connection->AfterDisconnect = MakeMethod<&ConnectionEvents::AfterDisconnect>(&events);
  auto ds = MakePeople(1);
  auto source = MakeOwned<TDataSource>(nullptr);
  source->SetDataSet(ds.get());
  TLogDataLink link;
  link.SetDataSource(source.get());
  // The dataset registers without a callback and the events object with one. Both are clients, but
  // only the dataset counts in DataSetCount.
  connection->RegisterClient(ds.get());
  connection->RegisterClient(&events, MakeMethod<&ConnectionEvents::Changed>(&events));
  EXPECT_EQ(connection->DataSetCount(), 1);
  EXPECT_EQ(connection->DataSets(0), ds.get());
  EXPECT_EQ(connection->ClientCount(), 2);

  // Drops what attaching the link may have logged, so that the later check sees the effect of
  // connecting alone.
  link.Clear();
  connection->Open();
  connection->Open();  // already connected: nothing
  EXPECT_TRUE(connection->Connected());
  connection->Close();
  // Clients hear of a connect once the server step is done, and of a disconnect before it, while
  // the server can still be used. The second Open adds no entry.
  EXPECT_EQ(events.log,
            (std::vector<std::string>{"BeforeConnect", "DoConnect", "client+", "AfterConnect",
                                      "BeforeDisconnect", "client-", "DoDisconnect", "AfterDisconnect"}));
  EXPECT_EQ(link.Joined(), "") << "connect changes reach the dataset, not its controls";

  events.log.clear();
  connection->fail = true;
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { connection->Open(); }), "Db: no server");
  EXPECT_FALSE(connection->Connected());
  // A failed connect stops the sequence: neither the clients nor AfterConnect are called.
  EXPECT_EQ(events.log, (std::vector<std::string>{"BeforeConnect", "DoConnect"}));

  connection->UnRegisterClient(ds.get());
  EXPECT_EQ(connection->DataSetCount(), 0);
  EXPECT_EQ(RaisedMessage<EListError>([&] { connection->DataSets(0); }), "List index out of bounds (0)");
  link.SetDataSource(nullptr);
}

// Takes the dialog's place and fills both by-reference strings, which the test joins to "up".
bool AcceptLogin(const String&, String& user, String& password) {
  user = "u";
  password = "p";
  return true;
}

// The hook is global, so the test puts null back at the end. Otherwise the first check would fail
// on a repeated run and other tests would see this login.
TEST(Connection, LoginDialogHook) {
  EXPECT_EQ(LoginDialogProc(), nullptr);
  SetLoginDialogProc(&AcceptLogin);
  String user, password;
  EXPECT_TRUE(LoginDialogProc()("db", user, password));
  EXPECT_EQ(user + password, "up");
  SetLoginDialogProc(nullptr);
}

}  // namespace
}  // namespace halvoy::test
