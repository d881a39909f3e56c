/*
 * Supplies the out-of-line class macros for two shared-object types without members.
 */
#include "ObjectTypes.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TObjectType, TSharedObject)
HALVOY_CLASS_IMPL(TDBObject, TSharedObject)

}  // namespace halvoy
