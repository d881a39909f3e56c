/*
 * Supplies the class definitions behind the HALVOY_CLASS declarations in Blob.h.
 */
#include "Blob.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TBlob, TSharedObject)
HALVOY_CLASS_IMPL(TCompressedBlob, TBlob)

}  // namespace halvoy
