/*
 * Reads the object pointer stored in the record and hands it out as a cursor, or as null for any
 * other kind of object.
 */
#include "Common/components/DACursorField.h"

#include "Common/server/DalLoader.h"
#include "platform/db/DbConsts.h"

namespace halvoy {

HALVOY_FIELD_IMPL(TDACursorField, TField)

TDACursorField::TDACursorField(TComponent* owner) : TField(owner) { SetDataType(ftCursor); }

TDalCursor* TDACursorField::AsCursor() const {
  TSharedObject* object = nullptr;
  if (!GetData(&object)) return nullptr;
  return dynamic_cast<TDalCursor*>(object);
}

}  // namespace halvoy
