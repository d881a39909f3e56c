/*
 * Presents the server metadata object's answer as a read-only dataset. OpenCursor takes a counted
 * use of the connection and transaction, runs the inherited open, retries it after a failover and
 * gives the uses back; within that open, InternalOpen fetches the answer and attaches it with
 * SetData. The attached data is owned by server_meta_data_, so it has to be detached before that
 * object is replaced or destroyed. Changing the connection, kind or restrictions closes the
 * dataset, except during reading.
 */
#include "Common/components/DAMetaData.h"

#include <exception>

#include "Common/CommonConsts.h"
#include "Common/components/DADataSetPrivate.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DATransaction.h"
#include "Common/server/DalMetaData.h"
#include "platform/db/DbConsts.h"
#include "platform/db/FieldDefs.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDAMetaData, TMemDataSet)

using dataset_detail::TOperationScope;

TDAMetaData::TDAMetaData(TComponent* owner) : TMemDataSet(owner) {
  restrictions_ = MakeOwned<TStringList>();
  // Edits made directly on the list returned by Restrictions reach RestrictionsChanged this way,
  // so they close the dataset as well.
  restrictions_->SetOnChange(MakeMethod<&TDAMetaData::RestrictionsChanged>(this));
  created_in_design_ = ComponentState().Contains(csDesigning);
}

TDAMetaData::~TDAMetaData() = default;

void TDAMetaData::BeforeDestruction() {
  std::exception_ptr failure;
  // A failure is held until the end so that the remaining teardown still runs; otherwise a failing
  // Close would leave this object registered with the connection. The first failure is the one
  // rethrown.
  try {
    Close();
  } catch (...) {
    failure = std::current_exception();
  }
  // The answer belongs to the server metadata object.
  SetData(nullptr);
  // Done by hand because SetConnection would close again and could raise outside the guarded
  // blocks.
  if (connection_ != nullptr) connection_->UnRegisterClient(this);
  connection_ = nullptr;
  SetTransaction(nullptr);
  try {
    TMemDataSet::BeforeDestruction();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  server_meta_data_.reset();
  if (failure) std::rethrow_exception(failure);
}

// A member of the connection class, defined here where TDAMetaData is a complete type. The caller
// owns the result, which is already registered as a client of this connection.
TOwned<TDataSet> TCustomDAConnection::CreateMetaData() {
  TOwned<TDAMetaData> metaData = MakeOwned<TDAMetaData>(nullptr);
  metaData->SetConnection(this);
  return metaData;
}

void TDAMetaData::Loaded() {
  TMemDataSet::Loaded();
  created_in_design_ = false;
}

void TDAMetaData::CloseForChange() {
  if (!ComponentState().Contains(csReading)) Close();
}

void TDAMetaData::SetConnection(TCustomDAConnection* value) {
  if (value == connection_) return;
  // Closing comes first, while the old connection is still set and registered.
  CloseForChange();
  if (connection_ != nullptr) connection_->UnRegisterClient(this);
  connection_ = value;
  if (value != nullptr) value->RegisterClient(this, MakeMethod<&TDAMetaData::ConnectChange>(this));
}

void TDAMetaData::SetTransaction(TDATransaction* value) {
  if (value == transaction_) return;
  if (transaction_ != nullptr) transaction_->RemoveFreeNotification(this);
  transaction_ = value;
  // Asks to be told when the transaction is destroyed; Notification then clears the pointer.
  if (value != nullptr) value->FreeNotification(this);
}

void TDAMetaData::Notification(TComponent* component, TOperation operation) {
  TMemDataSet::Notification(component, operation);
  if (operation != opRemove) return;
  // Goes through the setter, so the dataset also closes and unregisters. A removed transaction
  // only has its pointer cleared.
  if (component == connection_) SetConnection(nullptr);
  if (component == transaction_) transaction_ = nullptr;
}

void TDAMetaData::ForgetTransaction(TDATransaction* transaction) {
  if (transaction == transaction_) SetTransaction(nullptr);
}

void TDAMetaData::SetMetaDataKind(const String& value) {
  if (value == meta_data_kind_) return;
  CloseForChange();
  meta_data_kind_ = value;
}

TStrings* TDAMetaData::Restrictions() { return restrictions_.get(); }

// Needs no close of its own: the assignment fires the list's change handler.
void TDAMetaData::SetRestrictions(const TStrings* value) { restrictions_->Assign(value); }

void TDAMetaData::RestrictionsChanged(TObject*) { CloseForChange(); }

TDATransaction* TDAMetaData::UsedTransaction() const {
  if (connection_ == nullptr) return nullptr;
  // The dataset's own transaction counts only where the connection supports several; otherwise the
  // connection's is used even if one was set here.
  if (connection_->IsMultipleTransactionsSupported() && transaction_ != nullptr) return transaction_;
  return connection_->UsedTransaction();
}

void TDAMetaData::BeginConnection() {
  if (connection_ == nullptr) DatabaseError(SConnectionNotDefined, this);
  connection_->AcquireConnection();
  if (!connection_->IsMultipleTransactionsSupported()) return;
  TDATransaction* tr = UsedTransaction();
  Assert(tr != nullptr, "The metadata dataset has no transaction");
  try {
    tr->AutoStart();
  } catch (...) {
    // OpenCursor calls this method outside its try block, so a failed start must give back the
    // connection use here, or the count would stay one too high.
    connection_->ReleaseConnection();
    throw;
  }
}

void TDAMetaData::EndConnection() {
  if (connection_ == nullptr) return;
  if (connection_->IsMultipleTransactionsSupported()) {
    // Released in the reverse order of BeginConnection, the transaction before the connection.
    if (TDATransaction* tr = UsedTransaction()) tr->Release();
  }
  connection_->ReleaseConnection();
}

void TDAMetaData::ConnectChange(TObject*, bool connecting) {
  if (connecting) return;
  // Disconnected mode keeps the rows: they are the store's, not the server's.
  if (connection_ != nullptr && connection_->Options()->DisconnectedMode()) return;
  Close();
}

void TDAMetaData::CheckIMetaData() {
  const TClass cls = connection_->MetaDataClass();
  if (server_meta_data_ != nullptr && server_meta_data_->ClassType() == cls) return;
  // Detached first, because the reset destroys the old object together with the answer it owns.
  SetData(nullptr);
  server_meta_data_.reset(NewObjectOf<TDalMetaData>(cls));
}

void TDAMetaData::OpenCursor(bool infoQuery) {
  // The null test is needed because this runs before BeginConnection reports a missing connection.
  TOperationScope operation(connection_, clOpen, connection_ != nullptr && connection_->IsFailOverAllowed());
  BeginConnection();
  try {
    for (;;) {
      try {
        TMemDataSet::OpenCursor(infoQuery);
        break;
      } catch (const EFailOver&) {
        // After a failover the transactions are resumed and the open is tried again, with no limit
        // on attempts in this loop. Other exceptions go to the outer handler, which gives back
        // both uses.
        connection_->ResumeTransactions();
      }
    }
  } catch (...) {
    EndConnection();
    throw;
  }
  // The uses cover only the opening, which is why CloseCursor does not call EndConnection.
  EndConnection();
}

void TDAMetaData::InternalOpen() {
  CheckIMetaData();
  TDATransaction* tr = UsedTransaction();
  TData* answer = server_meta_data_->GetMetaData(connection_->ServerConnection(),
                                                 tr != nullptr ? tr->ServerTransaction() : nullptr,
                                                 restrictions_.get(), meta_data_kind_);
  // The data must be attached before the inherited open runs.
  SetData(answer);
  TMemDataSet::InternalOpen();
}

void TDAMetaData::CloseCursor() {
  TMemDataSet::CloseCursor();
  // Marks the field definitions as out of date, since another kind can have different columns and
  // the next open must build them anew.
  FieldDefs()->SetUpdated(false);
  SetData(nullptr);
}

}  // namespace halvoy
