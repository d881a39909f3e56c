// The universal dataset: a query dataset whose server objects, lexer and options come from the
// provider of its universal connection, whose SQL passes through the connection's universal
// macros and escapes, and which raises every data-access error as EOmniError.
#pragma once

#include "Common/components/DADataSet.h"
#include "Common/crypto/DalEncryptor.h"
#include "Common/universal/FixedTransaction.h"
#include "Common/universal/OmniOptions.h"

namespace halvoy {

class TCustomOmniDataSet;
class TOmniConnection;
class TOmniCursor;
class TOmniParams;
class TOmniProvider;
class TOmniTransaction;
class TOmniUpdateSQL;

// A dataset's SpecificOptions: changed only while the dataset is closed.
class TOmniDataSetSpecificOptions : public TSpecificOptionsHolder {
  HALVOY_CLASS(TOmniDataSetSpecificOptions, TSpecificOptionsHolder)
 public:
  explicit TOmniDataSetSpecificOptions(TCustomOmniDataSet* owner);

 protected:
  void ValuesChanging() override;

 private:
  TCustomOmniDataSet* owner_;
};

// The dataset options of the universal layer; SetFieldsReadOnly starts on.
class TOmniDataSetOptions : public TDADataSetOptions {
  HALVOY_CLASS(TOmniDataSetOptions, TDADataSetOptions)
 public:
  explicit TOmniDataSetOptions(TCustomDADataSet* owner);
};

// The encryptor under the universal layer's name.
class TOmniEncryptor : public TDalEncryptor {
  HALVOY_CLASS(TOmniEncryptor, TDalEncryptor)
 public:
  using TDalEncryptor::TDalEncryptor;
};

// The encryption settings of a universal dataset: its encryptor is a TOmniEncryptor.
class TOmniEncryption : public TDAEncryption {
  HALVOY_CLASS(TOmniEncryption, TDAEncryption)
 public:
  using TDAEncryption::TDAEncryption;
  TOmniEncryptor* Encryptor() const noexcept;
  void SetEncryptor(TOmniEncryptor* value) { TDAEncryption::SetEncryptor(value); }
};

class TCustomOmniDataSet : public TCustomDADataSet {
  HALVOY_CLASS(TCustomOmniDataSet, TCustomDADataSet)
 public:
  explicit TCustomOmniDataSet(TComponent* owner);
  ~TCustomOmniDataSet() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // The provider of the used connection; "Connection is not defined" without one.
  TOmniProvider* GetProvider() const;
  TOmniConnection* OmniConnection() const;

  TSpecificOptionsList& SpecificOptions() noexcept { return specific_options_->Values(); }
  const TSpecificOptionsList& SpecificOptions() const noexcept { return specific_options_->Values(); }
  void SetSpecificOptions(const TStrings& value);
  bool LockFetchAll() const noexcept { return lock_fetch_all_; }
  // Passed on to the record set: while on, it keeps its FetchAll whatever the dataset says.
  void SetLockFetchAll(bool value);
  // The transaction the dataset stays with while it is prepared or open; none otherwise.
  TDATransaction* FixedTransaction() const noexcept { return fixed_transaction_.Get(); }

  // The update transaction's state; the connection's internal transaction stands for its
  // DefaultTransaction when it has one.
  bool PSInTransaction() const override;
  void PSStartTransaction() override;

  void SetData(TData* value) override;
  void SetDataSetService(TDataSetService* value) override;
  TDataSetServiceClass GetDataSetServiceClass() const override;
  TFieldTypeMapClass GetFieldTypeMapClass() const override;
  bool UsesObjectFieldNames() const override;
  TParserClass GetParserClass() const override;
  // A cursor column gets a TDACursorField.
  TFieldClass GetFieldClass(TFieldType fieldType) const override;
  // The base's statement, then the connection's universal macros and escapes.
  // Final: TextIsFinalSQL answers for it.
  String GetFinalSQL() const final;
  // The condition (or field list) passes through the universal macros and escapes first.
  String AddWhereCondition(const String& sql, const String& condition) const override;
  String SetOrderByClause(const String& sql, const String& fieldList) const override;

  void Prepare() override;
  void UnPrepare() override;
  void BeginConnection(bool connect = true) override;
  void EndConnection() override;
  TDATransaction* GetUsedTransaction() const override;
  // What the record set uses, which a provider option may have set; false without one.
  bool GetFetchAll() const override;
  void SetFetchAll(bool value) override;
  // What the server command does (its property 92), whatever BackgroundFetch asked; false
  // without a command.
  bool GetNonBlocking() const override;
  TDalCursor* GetCursor() const override;
  // A universal cursor is held (one reference) and its native cursor handed on.
  void SetCursor(TDalCursor* cursor) override;
  void BeginInfoOpen(TInfoOpenState& state, bool force) override;
  void EndInfoOpen(const TInfoOpenState& state, bool restore) override;
  void ForgetTransaction(TDATransaction* transaction) override;

 protected:
  void AssignTo(TPersistent* dest) const override;
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  void InternalExecute(Integer iters, Integer offset) override;
  // The universal pass leaves a text without its marks as it is.
  bool TextIsFinalSQL() const override;
  void ReadyFinalSQL() override;
  TOwned<TDAParams> CreateParamsObject() override;
  // Arrays of blobs and cursors, and objects the server returned, bound as the SQL component does.
  std::unique_ptr<TDAParamBinding> CreateParamBinding() override;
  TOwned<TDADataSetOptions> CreateOptions() override;
  TOwned<TDAEncryption> CreateEncryption() override;
  TDATransaction* GetTransaction() const override;
  void DoSetTransaction(TDATransaction* value) override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  // The provider of the used connection, none without a connection or provider.
  TOmniProvider* ProviderOrNone() const;
  // The used update transaction, the connection's DefaultTransaction standing for its internal one.
  TDATransaction* PSUpdateTransaction() const;
  // The record set's lock, while f runs, set to value.
  template <class F>
  void WithLockFetchAll(bool value, F f);
  void PassLockFetchAll();
  // Drops the fixed transaction unless the record store is prepared or open.
  void DropFixedTransactionWhenIdle();
  void ApplySpecificOptions();

  TOwned<TOmniDataSetSpecificOptions> specific_options_;
  TFixedTransaction fixed_transaction_;
  TOmniCursor* cursor_ = nullptr;
  bool lock_fetch_all_ = false;
};

// The universal query: the universal dataset with its parts under their universal types.
class TOmniQuery : public TCustomOmniDataSet {
  HALVOY_CLASS(TOmniQuery, TCustomOmniDataSet)
 public:
  using TCustomOmniDataSet::TCustomOmniDataSet;

  TOmniConnection* Connection() const { return OmniConnection(); }
  void SetConnection(TOmniConnection* value);
  TOmniTransaction* Transaction() const;
  void SetTransaction(TOmniTransaction* value);
  TOmniTransaction* GetUpdateTransaction() const;
  void SetUpdateTransaction(TOmniTransaction* value);
  TOmniParams* Params() const;
  TOmniDataSetOptions* Options() const;
  void SetOptions(const TOmniDataSetOptions* value);
  TOmniEncryption* Encryption() const;
  void SetEncryption(const TOmniEncryption* value);
  TOmniUpdateSQL* UpdateObject() const;
  void SetUpdateObject(TOmniUpdateSQL* value);
};

}  // namespace halvoy
