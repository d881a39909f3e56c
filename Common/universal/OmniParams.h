// Parameters of the universal components: a parameter's blob is a wrapper until the provider of
// the connection is known, then the provider's own blob object.
#pragma once

#include "Common/components/DAParams.h"
#include "Common/server/DalLoader.h"
#include "Common/store/Blob.h"

namespace halvoy {

class TOmniConnection;
class TOmniSQL;

// Holds a parameter's blob value before the provider's own blob exists, and that blob (one
// reference) once made.
class TOmniBlob : public TCompressedBlob {
  HALVOY_CLASS(TOmniBlob, TCompressedBlob)
 public:
  using TCompressedBlob::TCompressedBlob;
  ~TOmniBlob() override;
  void Disconnect() override;
  // The native blob shares this content and may still have to read it.
  void CheckValue() override;
  // A native blob with content still to read drops it too: the cleared value reads nothing later.
  void Clear() override;

  TBlob* NativeBlob() const noexcept { return native_blob_; }
  // Holds blob (whose one reference it takes) in place of the previous one, released.
  void SetNativeBlob(TBlob* blob);

 private:
  TBlob* native_blob_ = nullptr;
};

// Holds a parameter's or dataset's cursor before the provider's own cursor exists, and that
// cursor (one reference) once made.
class TOmniCursor : public TDalCursor {
  HALVOY_CLASS(TOmniCursor, TDalCursor)
 public:
  TOmniCursor() = default;
  ~TOmniCursor() override;
  void Disconnect() override;
  // The native cursor's answer; false without one.
  bool CanFetch() override;

  TDalCursor* NativeCursor() const noexcept { return native_cursor_; }
  // Holds cursor (whose one reference it takes) in place of the previous one, released.
  void SetNativeCursor(TDalCursor* cursor);

 private:
  TDalCursor* native_cursor_ = nullptr;
};

class TOmniParam : public TDAParam {
  HALVOY_CLASS(TOmniParam, TDAParam)
 public:
  using TDAParam::TDAParam;

  // The provider's blob for the parameter's value.
  TBlob* GetBlob() override;
  // For a wrapper: the provider's object of the class it wants for this parameter, made (a blob
  // given the wrapper's data) when the wrapper holds none of that exact class.
  TSharedObject* GetParamObject(TSharedObject* object) override;
  // Also cursors, object types and the server blob types.
  bool IsObjectDataType(TFieldType dataType) const override;
  bool IsBlobDataType(TFieldType dataType) const override;
  // A database object held by an object-typed parameter answers for itself.
  bool GetIsNull() const override;
  // A cursor gets a cursor wrapper; a blob type a blob wrapper, UTF-16 when the provider says the
  // parameter holds UTF-16 text (without a provider: when it is ftWideMemo); an object type the
  // server connection's object, in the server transaction of the owner's used transaction.
  TSharedObject* CreateObject() override;
  // The data type of an object-typed parameter (ftADT, ftArray, ftReference) by the field-type
  // map of its connection's provider; 0 for other types and without a connection.
  Word ObjectDataType() const;
  // Holds object (one reference more) as the value a server returned: an object-typed
  // parameter as its value, a cursor or blob parameter as the provider's object of its wrapper
  // (a blob wrapper then reads the object's data). False, holding nothing, when the parameter's
  // type has no place for it.
  bool HoldReturnedObject(TSharedObject* object);

 private:
  // The universal connection of the collection's owner, none without one.
  TOmniConnection* OmniConnection() const;
};

class TOmniParams : public TDAParams {
  HALVOY_CLASS(TOmniParams, TDAParams)
 public:
  explicit TOmniParams(TPersistent* owner = nullptr);

  TOmniParam* Items(Integer index) const { return static_cast<TOmniParam*>(TDAParams::Items(index)); }
  // The name passes through the provider of the owner's connection first.
  TDAParam* FindParam(const String& value) const override;
  // The SQL component whose parameter map a change of the collection clears; none.
  void SetMapOwner(TOmniSQL* value) noexcept { map_owner_ = value; }

 protected:
  void Update(TCollectionItem* item) override;

 private:
  TOmniSQL* map_owner_ = nullptr;
};

}  // namespace halvoy
