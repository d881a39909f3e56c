// The dataset's updater: sends the changes of posted and applied records to the server. The base
// sends nothing and answers every change as done; the query layer's updaters do the work.
#pragma once

#include "platform/rtl/Object.h"

namespace halvoy {

class TDataSetService;
class TMemDataSet;

class TDataSetUpdater : public TObject {
  HALVOY_CLASS(TDataSetUpdater, TObject)
 public:
  // Raises the assertion error without a service.
  explicit TDataSetUpdater(TDataSetService* owner);

  TMemDataSet* DataSet() const noexcept { return data_set_; }
  TDataSetService* DataSetService() const noexcept { return data_set_service_; }

  virtual bool InsertRecord() { return true; }
  virtual bool DeleteRecord() { return true; }
  virtual bool UpdateRecord() { return true; }
  virtual bool AfterRevertRecord() { return true; }
  virtual bool AfterApplyUpdates() { return true; }
  virtual bool BeforeCancelUpdates() { return true; }
  // Whether applied records are collected into a batch, and whether it has reached its size.
  virtual bool IsBatchActive() const { return false; }
  virtual bool IsBatchFull() const { return false; }
  virtual void FlushBatch() {}

 private:
  TMemDataSet* data_set_ = nullptr;
  TDataSetService* data_set_service_ = nullptr;
};

}  // namespace halvoy
