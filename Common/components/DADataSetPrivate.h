// What the query dataset's sources share and nobody else needs.
#pragma once

#include "Common/components/DBAccess.h"

namespace halvoy {
class TDADataSetService;
class TDADataSetUpdater;
class TMemDataSet;
}  // namespace halvoy

namespace halvoy::dataset_detail {

// The dataset's service when it is a query dataset's; nil otherwise.
TDADataSetService* DAServiceOf(TMemDataSet* dataSet);
// The updater of the dataset's service; nil without one.
TDADataSetUpdater* UpdaterOf(TMemDataSet* dataSet);

// Pushes a failover operation on the connection (when there is one) and pops it when the scope
// ends, however it ends.
class TOperationScope {
 public:
  TOperationScope(TCustomDAConnection* conn, TConnLostCause operation, bool allowFailOver) : conn_(conn) {
    if (conn_ != nullptr) conn_->PushOperation(operation, allowFailOver);
  }
  ~TOperationScope() {
    if (conn_ != nullptr) conn_->PopOperation();
  }
  TOperationScope(const TOperationScope&) = delete;
  TOperationScope& operator=(const TOperationScope&) = delete;

 private:
  TCustomDAConnection* conn_;
};

}  // namespace halvoy::dataset_detail
