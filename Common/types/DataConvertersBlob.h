// The blob operations the converters use, in one place. The blob's content operations are
// being completed in the blob unit; until a build has them, kBlobContentReady is false and each
// operation fails its assertion (a converter never reaches one without a blob with content).
#pragma once

#include "Common/store/Blob.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy::blob_access {

template <class B>
constexpr bool HasContent = requires(B& b, const void* src, void* dst) {
  b.EnableRollback();
  b.Clear();
  b.Write(Cardinal{0}, Cardinal{0}, src);
  b.Read(Cardinal{0}, Cardinal{0}, dst);
};

inline constexpr bool kBlobContentReady = HasContent<TBlob>;

[[noreturn]] inline void ContentMissing() { AssertFailed("Blob content operations are not available"); }

template <class B = TBlob>
Integer Size(B& blob) {
  if constexpr (requires { blob.Size(); }) {
    return static_cast<Integer>(blob.Size());
  } else if constexpr (requires { blob.GetSize(); }) {
    return static_cast<Integer>(blob.GetSize());
  } else {
    ContentMissing();
  }
}

template <class B = TBlob>
void EnableRollback(B& blob) {
  if constexpr (HasContent<B>)
    blob.EnableRollback();
  else
    ContentMissing();
}

template <class B = TBlob>
void Clear(B& blob) {
  if constexpr (HasContent<B>)
    blob.Clear();
  else
    ContentMissing();
}

template <class B = TBlob>
void Write(B& blob, Integer position, Integer count, const void* source) {
  if constexpr (HasContent<B>) {
    blob.Write(static_cast<Cardinal>(position), static_cast<Cardinal>(count), source);
  } else {
    ContentMissing();
  }
}

template <class B = TBlob>
Integer Read(B& blob, Integer position, Integer count, void* dest) {
  if constexpr (HasContent<B>) {
    return static_cast<Integer>(
        blob.Read(static_cast<Cardinal>(position), static_cast<Cardinal>(count), dest));
  } else {
    ContentMissing();
  }
}

}  // namespace halvoy::blob_access
