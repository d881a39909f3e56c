// Large values of blob fields.
#pragma once

#include "SharedObject.h"

namespace halvoy {

// The value of a blob field: pieces of 8-bit or UTF-16 content with an optional rollback copy.
class TBlob : public TSharedObject {
  HALVOY_CLASS(TBlob, TSharedObject)
 public:
  explicit TBlob(bool isUnicode = false) : is_unicode_(isUnicode) {}

  bool IsUnicode() const noexcept { return is_unicode_; }

 private:
  bool is_unicode_;
};

// A blob whose content may be held compressed.
class TCompressedBlob : public TBlob {
  HALVOY_CLASS(TCompressedBlob, TBlob)
 public:
  using TBlob::TBlob;
};

}  // namespace halvoy
