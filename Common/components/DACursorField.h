// The field of a cursor-typed column: its value is a cursor the server opened, which a dataset can
// open in its turn (TCustomDADataSet::SetCursor).
#pragma once

#include "platform/db/Fields.h"

namespace halvoy {

class TDalCursor;

class TDACursorField : public TField {
  HALVOY_CLASS(TDACursorField, TField)
 public:
  explicit TDACursorField(TComponent* owner);
  // The cursor of the current record, held by the record; none for a null value.
  TDalCursor* AsCursor() const;

 protected:
  // The record keeps a reference to the cursor object.
  Integer GetDataSize() const override { return static_cast<Integer>(kRefSize); }
};

}  // namespace halvoy
