/*
 * Lets a parameter hold a blob or cursor before the database behind the connection is known. The
 * value lives in a wrapper, TOmniBlob or TOmniCursor, and GetParamObject later gives that wrapper
 * the provider's native object and hands the native one to the server side. HoldReturnedObject
 * goes the other way, placing an object the server returned into the existing wrapper. Wrapper and
 * native blob share their content, so data written through either needs no copying between them.
 * Object-typed parameters use no wrapper: CreateObject gets their object directly from the server
 * connection.
 */
#include "Common/universal/OmniParams.h"

#include "Common/CommonConsts.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DATransaction.h"
#include "Common/server/DalAccess.h"
#include "Common/store/ObjectTypes.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniSQL.h"
#include "platform/db/DbConsts.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TOmniBlob, TCompressedBlob)
HALVOY_CLASS_IMPL(TOmniCursor, TDalCursor)
HALVOY_COLLECTION_ITEM_IMPL(TOmniParam, TDAParam)
HALVOY_CLASS_IMPL(TOmniParams, TDAParams)

// ---- The blob wrapper --------------------------------------------------------------------------

TOmniBlob::~TOmniBlob() { ReleaseShared(native_blob_); }

void TOmniBlob::Disconnect() {
  if (native_blob_ != nullptr) native_blob_->Disconnect();
}

void TOmniBlob::CheckValue() {
  if (native_blob_ != nullptr) native_blob_->CheckValue();
}

void TOmniBlob::Clear() {
  // This blob's own rollback data is saved first; the shared content is empty for the native.
  TCompressedBlob::Clear();
  if (native_blob_ != nullptr) native_blob_->Clear();
}

// Takes over the caller's reference without adding one, so a caller that wants to keep its own
// must call AddRef first, as HoldReturnedObject does. The new pointer is stored before the old one
// is released, so the field never refers to a freed object. Passing the blob already held also
// balances: one reference comes in and one goes out.
void TOmniBlob::SetNativeBlob(TBlob* blob) {
  TBlob* old = native_blob_;
  native_blob_ = blob;
  ReleaseShared(old);
}

// ---- The cursor wrapper ------------------------------------------------------------------------

TOmniCursor::~TOmniCursor() { ReleaseShared(native_cursor_); }

void TOmniCursor::Disconnect() {
  if (native_cursor_ != nullptr) native_cursor_->Disconnect();
}

bool TOmniCursor::CanFetch() { return native_cursor_ != nullptr && native_cursor_->CanFetch(); }

void TOmniCursor::SetNativeCursor(TDalCursor* cursor) {
  TDalCursor* old = native_cursor_;
  native_cursor_ = cursor;
  ReleaseShared(old);
}

// ---- The parameter -----------------------------------------------------------------------------

TOmniConnection* TOmniParam::OmniConnection() const {
  const TDAParams* params = DAParams();
  return params != nullptr ? dynamic_cast<TOmniConnection*>(params->GetConnection()) : nullptr;
}

bool TOmniParam::IsObjectDataType(TFieldType dataType) const {
  switch (dataType) {
    case ftCursor:
    case ftADT:
    case ftArray:
    case ftOraBlob:
    case ftOraClob: return true;
    default: return TDAParam::IsObjectDataType(dataType);
  }
}

bool TOmniParam::IsBlobDataType(TFieldType dataType) const { return IsServerBlobType(dataType); }

// For object types the held object decides when it is a TDBObject. Anything else, including an
// object type that holds no object yet, falls through to the inherited test.
bool TOmniParam::GetIsNull() const {
  if (IsObjectDataType(DataType())) {
    if (auto* object = dynamic_cast<TDBObject*>(GetObject())) return object->GetIsNull();
  }
  return TDAParam::GetIsNull();
}

// The result doubles as a test: nonzero tells CreateObject and HoldReturnedObject to treat the
// value as a database object. The default map stands in both when the connection has no provider
// and when the provider names no map of its own.
Word TOmniParam::ObjectDataType() const {
  const TFieldType type = DataType();
  if (type != ftADT && type != ftArray && type != ftReference) return 0;
  TOmniConnection* connection = OmniConnection();
  if (connection == nullptr) return 0;
  const TOmniProvider* provider = connection->Provider().get();
  TFieldTypeMapClass map = provider != nullptr ? provider->GetFieldTypeMapClass() : nullptr;
  if (map == nullptr) map = FieldTypeMapClassOf<TDAFieldTypeMap>();
  return map->GetDataType(type, SubDataType());
}

TSharedObject* TOmniParam::CreateObject() {
  if (DataType() == ftCursor) return Create<TOmniCursor>();
  if (const Word dataType = ObjectDataType(); dataType != 0) {
    // A nonzero ObjectDataType proves that the collection and its universal connection exist, so
    // neither is tested again here. The server connection must be ensured before
    // ServerConnection() is used below.
    TOmniConnection* connection = OmniConnection();
    connection->EnsureServerConnection();
    const auto* client = dynamic_cast<const IDAConnectionClient*>(DAParams()->GetOwner());
    const TDATransaction* transaction = client != nullptr ? client->UsedTransaction() : nullptr;
    return connection->ServerConnection()->CreateObject(
        dataType, transaction != nullptr ? transaction->ServerTransaction() : nullptr);
  }
  if (!IsBlobDataType(DataType())) return TDAParam::CreateObject();
  TOmniConnection* connection = OmniConnection();
  const TOmniProvider* provider = connection != nullptr ? connection->Provider().get() : nullptr;
  const bool wide = provider != nullptr ? provider->IsWideMemoParam(*this) : DataType() == ftWideMemo;
  return Create<TOmniBlob>(wide);
}

// The order of the tests matters: object types are settled first and need no wrapper. A cursor or
// blob parameter must already hold its wrapper, since none is made here; without one the result is
// false and the caller keeps sole charge of the object.
bool TOmniParam::HoldReturnedObject(TSharedObject* object) {
  if (ObjectDataType() != 0) {
    SetObject(object);
    return true;
  }
  if (DataType() == ftCursor) {
    auto* cursor = dynamic_cast<TDalCursor*>(object);
    auto* wrapper = dynamic_cast<TOmniCursor*>(GetObject());
    if (cursor == nullptr || wrapper == nullptr) return false;
    if (wrapper->NativeCursor() != cursor)
      wrapper->SetNativeCursor(static_cast<TDalCursor*>(cursor->AddRef()));
    return true;
  }
  if (IsBlobDataType(DataType())) {
    auto* blob = dynamic_cast<TBlob*>(object);
    auto* wrapper = dynamic_cast<TOmniBlob*>(GetObject());
    if (blob == nullptr || wrapper == nullptr) return false;
    if (wrapper->NativeBlob() != blob) {
      // Sharing runs from native to wrapper here, because the server's object has the new data.
      // GetParamObject shares in the opposite direction, where the wrapper has the data.
      wrapper->ShareData(blob);
      wrapper->SetNativeBlob(static_cast<TBlob*>(blob->AddRef()));
    }
    return true;
  }
  return false;
}

// The returned native object is borrowed: the wrapper owns its reference, so callers must not
// release it. Classes are compared exactly, so a native object left from another provider, or one
// of a descendant class, is replaced. For a blob the content survives that change, because the new
// object shares the wrapper's data.
TSharedObject* TOmniParam::GetParamObject(TSharedObject* object) {
  auto* wrapper = dynamic_cast<TOmniBlob*>(object);
  auto* cursor = dynamic_cast<TOmniCursor*>(object);
  if (wrapper == nullptr && cursor == nullptr) return TDAParam::GetParamObject(object);
  TOmniConnection* connection = OmniConnection();
  if (connection == nullptr) DatabaseError(SConnectionNotDefined);
  TOmniProvider* provider = connection->GetProvider();
  const TClass wanted = provider->GetParamObjectClass(*this);
  if (cursor != nullptr) {
    TDalCursor* native = cursor->NativeCursor();
    if (native != nullptr && native->ClassType() == wanted) return native;
    TSharedObject* made = provider->CreateParamObject(*this, false);
    auto* madeCursor = dynamic_cast<TDalCursor*>(made);
    if (madeCursor == nullptr) {
      // The freshly made object has no owner yet, so it is released before the failure is raised.
      ReleaseShared(made);
      AssertFailed("A parameter object of the cursor type is not a cursor");
    }
    cursor->SetNativeCursor(madeCursor);
    return madeCursor;
  }
  TBlob* native = wrapper->NativeBlob();
  if (native != nullptr && native->ClassType() == wanted) return native;
  // Must precede the creation below, which reads IsUnicode(), so that wrapper and native blob
  // agree on the character width. The flag is only ever raised here; a wrapper that is already
  // Unicode stays so.
  if (provider->IsWideMemoParam(*this)) wrapper->SetIsUnicode(true);
  TSharedObject* made = provider->CreateParamObject(*this, wrapper->IsUnicode());
  auto* blob = dynamic_cast<TBlob*>(made);
  if (blob == nullptr) {
    ReleaseShared(made);
    AssertFailed("A parameter object of a blob type is not a blob");
  }
  blob->ShareData(wrapper);
  wrapper->SetNativeBlob(blob);
  return blob;
}

TBlob* TOmniParam::GetBlob() {
  TBlob* blob = GetAsBlobRef();
  return blob != nullptr ? dynamic_cast<TBlob*>(GetParamObject(blob)) : nullptr;
}

// ---- The collection ----------------------------------------------------------------------------

TOmniParams::TOmniParams(TPersistent* owner) : TDAParams(owner, CollectionItemClass<TOmniParam>()) {
  SetNeedsUpdateItem(true);
}

TDAParam* TOmniParams::FindParam(const String& value) const {
  auto* connection = dynamic_cast<TOmniConnection*>(GetConnection());
  if (connection == nullptr || connection->Provider() == nullptr) return TDAParams::FindParam(value);
  return TDAParams::FindParam(connection->Provider()->NormalizeParamName(value));
}

// The map owner is told first, so code reached through the inherited Update does not meet a
// parameter map from before the change.
void TOmniParams::Update(TCollectionItem* item) {
  if (map_owner_ != nullptr) map_owner_->ParamsChanged();
  TDAParams::Update(item);
}

}  // namespace halvoy
