// Structured types and values of object, reference, array and table fields.
#pragma once

#include "SharedObject.h"

namespace halvoy {

// The description of a structured type: its kind and attributes.
class TObjectType : public TSharedObject {
  HALVOY_CLASS(TObjectType, TSharedObject)
 public:
  TObjectType() = default;
};

// A structured value held by an object field.
class TDBObject : public TSharedObject {
  HALVOY_CLASS(TDBObject, TSharedObject)
 public:
  TDBObject() = default;
};

}  // namespace halvoy
