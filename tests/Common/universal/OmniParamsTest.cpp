/*
 * Checks how universal parameters hold blobs, cursors and structured values, and how they come by
 * the provider's own objects. A blob or cursor value is a wrapper, TOmniBlob or TOmniCursor, which
 * in turn holds the native object that the provider makes on request; a structured value comes
 * from the server connection. Both depend on the connection that the collection's owner reports,
 * so the tests contrast collections that have one with a plain TOmniParams that has none. The
 * fixture names the Fake provider first, and some tests switch the provider midway to see what the
 * parameter does with it.
 */
#include <gtest/gtest.h>

#include "Common/components/DATransaction.h"
#include "Common/store/ObjectTypes.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniParams.h"
#include "Common/universal/OmniSQL.h"
#include "tests/Common/universal/TestProvider.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test {
namespace {

// Parameters whose owner works on the given connection, as a SQL component's do.
class TConnectedParams : public TOmniParams {
 public:
  explicit TConnectedParams(TCustomDAConnection* connection) : connection_(connection) {}
  TCustomDAConnection* GetConnection() const override { return connection_; }

 private:
  // Borrowed, so the connection must outlive the collection.
  TCustomDAConnection* connection_;
};

// A provider whose parameter names carry the prefix "P_".
class TUpperNamesProvider : public TFakeOmniProvider {
  HALVOY_CLASS(TUpperNamesProvider, TFakeOmniProvider)
 public:
  using TFakeOmniProvider::TFakeOmniProvider;
  // FindParam passes the wanted name through here, while a name given to SetName is stored as it
  // is.
  String NormalizeParamName(const String& name) const override { return "P_" + name; }
};
HALVOY_CLASS_IMPL_META(TUpperNamesProvider, TFakeOmniProvider, TOmniProviderMetaOf<TUpperNamesProvider>)

class OmniParamsTest : public ::testing::Test {
 protected:
  // Naming the provider does not connect; a test that needs a server connection calls Connect
  // itself.
  OmniParamsTest() { connection_->SetProviderName("Fake"); }
  TOmniParam* AddParam(TOmniParams& params, const String& name, TFieldType type) {
    auto* param = static_cast<TOmniParam*>(params.Add());
    param->SetName(name);
    param->SetDataType(type);
    return param;
  }

  // Declared before the connection, so the fake providers are registered when the constructor
  // names one and are still there while the connection is destroyed.
  TFakeProvidersScope providers_;
  TOwned<TOmniConnection> connection_ = MakeOwned<TOmniConnection>(nullptr);
};

// The type asked about is the argument, so the parameter's own ftInteger plays no part. Blob types
// are a subset of object types: cursors, structured values and arrays are objects without being
// blobs.
TEST_F(OmniParamsTest, TypesOfObjectAndBlobValues) {
  TOmniParams params;
  TOmniParam* param = AddParam(params, "p", ftInteger);
  for (TFieldType type : {ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftWideMemo, ftOraBlob, ftOraClob}) {
    EXPECT_TRUE(param->IsBlobDataType(type)) << type;
    EXPECT_TRUE(param->IsObjectDataType(type)) << type;
  }
  for (TFieldType type : {ftCursor, ftADT, ftArray}) {
    EXPECT_FALSE(param->IsBlobDataType(type)) << type;
    EXPECT_TRUE(param->IsObjectDataType(type)) << type;
  }
  EXPECT_FALSE(param->IsObjectDataType(ftInteger));
}

// A structured value whose only state is whether it is null.
class TNullableObject : public TDBObject {
  HALVOY_CLASS(TNullableObject, TDBObject)
 public:
  // Flipped directly by the tests, to show that a parameter asks its object each time and does not
  // remember the answer.
  bool Null = true;
  bool GetIsNull() override { return Null; }
};
HALVOY_CLASS_IMPL(TNullableObject, TDBObject)

// A server connection that makes structured values, noting what it was asked for.
class TObjectMakingConnection : public TFakeConnection {
  HALVOY_CLASS(TObjectMakingConnection, TFakeConnection)
 public:
  // The new object's one reference passes to the caller, who has to release it.
  TDBObject* CreateObject(Word dataType, TDalTransaction* transaction) override {
    Made.push_back({dataType, transaction});
    return Create<TNullableObject>();
  }
  // One entry for each call, the newest at the back.
  std::vector<std::pair<Word, TDalTransaction*>> Made;
};
HALVOY_CLASS_IMPL(TObjectMakingConnection, TFakeConnection)

// An object given to a value by reference (a cursor, a structured value) is held by that value
// with a reference of its own; the caller's reference stays the caller's.
TEST_F(OmniParamsTest, AValueGivenAnObjectByReferenceHoldsItsOwnReference) {
  for (const TFieldType type : {ftCursor, ftADT}) {
    SCOPED_TRACE(type);
    // Create gives the object one reference, which the test keeps until ReleaseShared; the counts
    // below start from that 1.
    TSharedObject* object =
        type == ftCursor ? static_cast<TSharedObject*>(Create<TFake2Cursor>()) : Create<TNullableObject>();
    {
      TOmniParams params;
      TOmniParam* rows = AddParam(params, "rows", type);
      rows->SetValueCount(3);
      // Only the middle one of three rows gets the object, so the count goes from 1 to 2.
      rows->Values(1)->SetValue(TSharedObject::ToVariant(object));
      EXPECT_EQ(rows->Values(1)->GetAsObject(), object);
      EXPECT_EQ(object->RefCount(), 2);
      // A single value.
      TOmniParam* single = AddParam(params, "single", type);
      single->Values(0)->SetValue(TSharedObject::ToVariant(object));
      EXPECT_EQ(single->GetObject(), object);
      EXPECT_EQ(object->RefCount(), 3);

      // Shrinking to one value drops rows 1 and 2, and with row 1 its reference: the count falls
      // from 3 to 2, the test's and the single value's.
      rows->SetValueCount(1);
      EXPECT_EQ(object->RefCount(), 2);
    }
    // The collection is gone, and the single value's reference with it.
    EXPECT_EQ(object->RefCount(), 1);
    ReleaseShared(object);
  }
}

TEST_F(OmniParamsTest, AnObjectTypedParameterGetsTheServerConnectionsObject) {
  // Has to be set before Connect, which makes the server connection from this class; the
  // static_cast below relies on it.
  providers_.Fake().ConnectionClass = TObjectMakingConnection::StaticClass();
  connection_->SetLoginPrompt(false);
  connection_->Connect();
  auto sql = MakeOwned<TOmniSQL>(nullptr);
  sql->SetConnection(connection_.get());
  auto* server = static_cast<TObjectMakingConnection*>(connection_->ServerConnection());
  TDalTransaction* transaction = sql->UsedTransaction()->ServerTransaction();
  const struct {
    TFieldType type;
    Word dataType;
    bool heldAsValue;  // the type is one whose parameter holds an object as its value
  } cases[] = {{ftADT, dtObject, true}, {ftArray, dtArray, true}, {ftReference, dtReference, false}};
  for (const auto& c : cases) {
    auto* param = static_cast<TOmniParam*>(sql->Params()->Add());
    param->SetDataType(c.type);
    EXPECT_EQ(param->ObjectDataType(), c.dataType);
    EXPECT_EQ(Is<TNullableObject>(param->GetObject()), c.heldAsValue) << c.type;
    // Makes an object on demand even for ftReference, whose parameter holds none as its value. The
    // caller owns the result.
    TSharedObject* made = param->CreateObject();
    EXPECT_TRUE(Is<TNullableObject>(made)) << c.type;
    ReleaseShared(made);
    ASSERT_FALSE(server->Made.empty());
    // The value a parameter holds comes from the server connection too, so a case can add more
    // than one entry, and only the newest is compared.
    EXPECT_EQ(server->Made.back(), std::make_pair(c.dataType, transaction));
  }
  // Without a connection the type is no object type, and nothing is made.
  const std::size_t made = server->Made.size();
  TOmniParams loose;
  TOmniParam* param = AddParam(loose, "o", ftADT);
  EXPECT_EQ(param->ObjectDataType(), 0);
  EXPECT_EQ(param->GetObject(), nullptr);
  EXPECT_EQ(param->CreateObject(), nullptr);
  EXPECT_EQ(server->Made.size(), made);
}

TEST_F(OmniParamsTest, ADatabaseObjectAnswersWhetherItsParameterIsNull) {
  TOmniParams params;
  TOmniParam* param = AddParam(params, "o", ftADT);
  auto* object = Create<TNullableObject>();
  param->SetObject(object);
  // The parameter has an object set, yet counts as null, because the object's own answer decides.
  EXPECT_TRUE(param->GetIsNull());
  object->Null = false;
  EXPECT_FALSE(param->GetIsNull());
  object->Null = true;
  ReleaseShared(object);
  // A parameter of another type answers as any parameter does.
  TOmniParam* number = AddParam(params, "n", ftInteger);
  EXPECT_TRUE(number->GetIsNull());
  number->SetAsInteger(1);
  EXPECT_FALSE(number->GetIsNull());
}

TEST_F(OmniParamsTest, AWideMemoGetsUtf16WrapperAndNativeBlob) {
  TConnectedParams params(connection_.get());
  TOmniParam* wide = AddParam(params, "w", ftWideMemo);
  // Two Hangul syllables, which a Latin single-byte text could not carry, so a narrowing on the
  // way to the native blob would show.
  wide->SetAsWideString(u"가나");
  auto* wrapper = dynamic_cast<TOmniBlob*>(wide->GetObject());
  ASSERT_NE(wrapper, nullptr);
  EXPECT_TRUE(wrapper->IsUnicode());
  // GetObject gives the universal wrapper, GetBlob the provider's blob inside it; both have to be
  // Unicode.
  TBlob* native = wide->GetBlob();
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->ClassName(), "TCompressedBlob");
  EXPECT_TRUE(native->IsUnicode());
  EXPECT_EQ(native->GetAsWideString(), u"가나");

  // Without a provider the type alone decides.
  TOmniParams alone;
  auto* loose = dynamic_cast<TOmniBlob*>(AddParam(alone, "w", ftWideMemo)->GetObject());
  ASSERT_NE(loose, nullptr);
  EXPECT_TRUE(loose->IsUnicode());
  EXPECT_FALSE(dynamic_cast<TOmniBlob*>(AddParam(alone, "b", ftBlob)->GetObject())->IsUnicode());
}

TEST_F(OmniParamsTest, TheNativeBlobIsKeptUntilTheProviderWantsAnotherClass) {
  TConnectedParams params(connection_.get());
  TOmniParam* param = AddParam(params, "b", ftBlob);
  param->SetAsBlob("data");
  TBlob* first = param->GetBlob();
  // The provider still wants the same class, so the same object comes back.
  EXPECT_EQ(param->GetBlob(), first);
  connection_->SetProviderName("Fake2");
  // The Fake2 provider wants TFake2Blob, so a new native blob replaces the old one and takes over
  // its content. From here on the first pointer is only compared as an address.
  TBlob* second = param->GetBlob();
  EXPECT_NE(second, first);
  EXPECT_EQ(second->ClassName(), "TFake2Blob");
  EXPECT_EQ(second->GetAsAnsiString(), "data");
  EXPECT_EQ(dynamic_cast<TOmniBlob*>(param->GetObject())->NativeBlob(), second);
}

TEST_F(OmniParamsTest, ACursorParameterGetsTheProvidersCursorOnFirstRequest) {
  TConnectedParams params(connection_.get());
  TOmniParam* param = AddParam(params, "c", ftCursor);
  auto* wrapper = dynamic_cast<TOmniCursor*>(param->GetObject());
  ASSERT_NE(wrapper, nullptr);
  // The wrapper exists from the start, but without a native cursor there is nothing to fetch from.
  EXPECT_FALSE(wrapper->CanFetch());
  // The first kind has no cursors.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { param->GetParamObject(wrapper); }), "Unknown data type");
  connection_->SetProviderName("Fake2");
  // The first request makes the native cursor and stores it in the wrapper; the next one finds it
  // there and returns the same object.
  TSharedObject* native = param->GetParamObject(wrapper);
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->ClassName(), "TFake2Cursor");
  EXPECT_EQ(param->GetParamObject(wrapper), native);
  EXPECT_EQ(wrapper->NativeCursor(), native);
  EXPECT_TRUE(wrapper->CanFetch());
}

TEST_F(OmniParamsTest, NativeObjectsNeedAConnectionAndABlobType) {
  TOmniParams alone;
  TOmniParam* param = AddParam(alone, "b", ftBlob);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { param->GetBlob(); }), "Connection is not defined");
  TConnectedParams params(connection_.get());
  TOmniParam* number = AddParam(params, "n", ftInteger);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { providers_.Fake().GetParamObjectClass(*number); }),
            "Unknown data type");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { providers_.Fake().CreateParamObject(*number, false); }),
            "Unknown data type");
  // Naming a provider that has no instance raises nothing yet; the error comes when the blob asks
  // for it.
  connection_->SetProviderName("MySQL");
  TOmniParam* blob = AddParam(params, "b", ftBlob);
  // The quoted text is exactly 32 characters long; the rest of the message, which tells how to add
  // the provider, is cut off.
  EXPECT_EQ(RaisedMessage<Exception>([&] { blob->GetBlob(); }).substr(0, 32),
            "MySQL provider is not registered");
}

TEST_F(OmniParamsTest, NamesPassThroughTheProvider) {
  TOmniParams alone;
  AddParam(alone, "a", ftInteger);
  EXPECT_NE(alone.FindParam("a"), nullptr);
  // This class inherits the name "Fake", so its instance takes the place of the one registered by
  // the fixture.
  OmniProviders().RegisterProvider(OmniProviderClassOf<TUpperNamesProvider>());
  // The name is cleared and set again so that the connection looks the provider up anew and gets
  // the instance just registered.
  connection_->SetProviderName("");
  connection_->SetProviderName("Fake");
  TConnectedParams params(connection_.get());
  AddParam(params, "P_a", ftInteger);
  // The provider turns "a" into "P_a", which is the stored name. Asking for "P_a" looks for
  // "P_P_a" and finds nothing.
  EXPECT_NE(params.FindParam("a"), nullptr);
  EXPECT_EQ(params.FindParam("P_a"), nullptr);
}

}  // namespace
}  // namespace halvoy::test
