// What the record store's source files share and nothing else uses: helpers of several of them.
#pragma once

#include <atomic>
#include <vector>

#include "Common/store/Blob.h"
#include "Common/store/MemData.h"

namespace halvoy {

// The visible items by record number.
class TRecordNoCache : public TObject {
  HALVOY_CLASS(TRecordNoCache, TObject)
 public:
  std::vector<TItemHeader*> items;
};

// The last refresh generation handed out to a store; stores of several threads take theirs at once.
extern std::atomic<Integer> g_refresh_iteration;

inline bool IsHeapType(Word dataType) noexcept {
  return dataType == dtAnsiTextRef || dataType == dtWideTextRef || dataType == dtVarBytesRef;
}

// Switches a blob to its rollback data for one read when asked, and back afterwards.
class TOldValueView {
 public:
  TOldValueView(TBlob* blob, bool oldValue) : blob_(blob), on_(oldValue && !blob->GetViewRollback()) {
    if (on_) blob_->SetViewRollback(true);
  }
  ~TOldValueView() {
    if (on_) blob_->SetViewRollback(false);
  }
  TOldValueView(const TOldValueView&) = delete;
  TOldValueView& operator=(const TOldValueView&) = delete;

 private:
  TBlob* blob_;
  bool on_;
};

}  // namespace halvoy
