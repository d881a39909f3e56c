/*
 * Binds an updater to its service and takes the dataset from that service once, so the service
 * needs its dataset first.
 */
#include "Common/dataset/DataSetUpdater.h"

#include "Common/dataset/DataSetService.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDataSetUpdater, TObject)

TDataSetUpdater::TDataSetUpdater(TDataSetService* owner) {
  if (owner == nullptr) AssertFailed("Assertion failure");
  data_set_service_ = owner;
  data_set_ = owner->DataSet();
}

}  // namespace halvoy
