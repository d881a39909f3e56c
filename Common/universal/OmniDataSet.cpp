/*
 * Runs a dataset through whichever provider its universal connection holds: service, parser and
 * field map classes come from the provider, and the SQL text passes through the connection's
 * formatter before use. Specific options are handed to the server objects when these are attached,
 * and again in BeginConnection if they changed since. BeginConnection also fixes the transaction
 * in use, and it stays fixed while the dataset is prepared or its record set is active;
 * EndConnection, CloseCursor and a change of transaction let it go. Data-access errors from
 * preparing, opening, closing and executing leave as EOmniError.
 */
#include "Common/universal/OmniDataSet.h"

#include "Common/CommonConsts.h"
#include "Common/components/DACursorField.h"
#include "Common/components/DATransaction.h"
#include "Common/server/DalRecordSet.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniParamBinding.h"
#include "Common/universal/OmniParams.h"
#include "Common/universal/OmniSqlFormatter.h"
#include "Common/universal/OmniTransaction.h"
#include "Common/universal/OmniUpdateSQL.h"
#include "platform/db/DbConsts.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TOmniDataSetSpecificOptions, TSpecificOptionsHolder)
HALVOY_CLASS_IMPL(TOmniDataSetOptions, TDADataSetOptions)
HALVOY_CLASS_IMPL(TOmniEncryptor, TDalEncryptor)
HALVOY_CLASS_IMPL(TOmniEncryption, TDAEncryption)
HALVOY_CLASS_IMPL(TCustomOmniDataSet, TCustomDADataSet)
HALVOY_CLASS_IMPL(TOmniQuery, TCustomOmniDataSet)

// ---- Options and encryption --------------------------------------------------------------------

TOmniDataSetSpecificOptions::TOmniDataSetSpecificOptions(TCustomOmniDataSet* owner)
    : TSpecificOptionsHolder(owner,
                             [owner](bool mustExist) -> TOmniProvider* {
                               // With mustExist a missing connection or provider raises; without
                               // it the holder gets null and has to cope with that.
                               return mustExist ? owner->GetProvider()
                                                : ProviderOrNone(owner->OmniConnection());
                             }),
      owner_(owner) {}

void TOmniDataSetSpecificOptions::ValuesChanging() {
  Assert(owner_ != nullptr, "Specific options without a dataset");
  // Specific options can change only while the dataset is closed. The connection's own holder
  // differs: it disconnects instead of refusing.
  owner_->CheckInactive();
}

TOmniDataSetOptions::TOmniDataSetOptions(TCustomDADataSet* owner) : TDADataSetOptions(owner) {
  SetSetFieldsReadOnly(true);
}

TOmniEncryptor* TOmniEncryption::Encryptor() const noexcept {
  // Null when there is no encryptor or it is of another class.
  return dynamic_cast<TOmniEncryptor*>(TDAEncryption::Encryptor());
}

// ---- Construction ------------------------------------------------------------------------------

TCustomOmniDataSet::TCustomOmniDataSet(TComponent* owner) : TCustomDADataSet(owner) {}

// Gives back the reference SetCursor took on the universal cursor.
TCustomOmniDataSet::~TCustomOmniDataSet() { ReleaseShared(cursor_); }

void TCustomOmniDataSet::AfterConstruction() {
  TCustomDADataSet::AfterConstruction();
  // Until this line has run specific_options_ is empty, and SetData, ApplySpecificOptions and
  // BeginConnection use it without a check, so none of them may be reached earlier in
  // construction.
  specific_options_ = MakeOwned<TOmniDataSetSpecificOptions>(this);
}

void TCustomOmniDataSet::BeforeDestruction() {
  TCustomDADataSet::BeforeDestruction();
  fixed_transaction_.Release();
}

void TCustomOmniDataSet::AssignTo(TPersistent* dest) const {
  TCustomDADataSet::AssignTo(dest);
  // A target that is not a universal dataset gets just what the base assigns.
  if (auto* target = dynamic_cast<TCustomOmniDataSet*>(dest)) target->SetSpecificOptions(SpecificOptions());
}

void TCustomOmniDataSet::SetSpecificOptions(const TStrings& value) { SpecificOptions().Assign(&value); }

TOmniConnection* TCustomOmniDataSet::OmniConnection() const {
  // Asked a dozen times per open: the class chain is a shorter walk than a dynamic_cast.
  TCustomDAConnection* connection = GetUsedConnection();
  // Null both without a connection and with one of another class, so callers need a single test
  // for the two cases.
  return Is<TOmniConnection>(connection) ? static_cast<TOmniConnection*>(connection) : nullptr;
}

TOmniProvider* TCustomOmniDataSet::GetProvider() const {
  // The component is passed so that the error for a missing connection can name it; the cast is
  // there because ProviderOf takes it non-const.
  return ProviderOf(OmniConnection(), const_cast<TCustomOmniDataSet*>(this));
}

TOmniProvider* TCustomOmniDataSet::ProviderOrNone() const { return halvoy::ProviderOrNone(OmniConnection()); }

TOwned<TDAParams> TCustomOmniDataSet::CreateParamsObject() { return MakeOwned<TOmniParams>(this); }

std::unique_ptr<TDAParamBinding> TCustomOmniDataSet::CreateParamBinding() {
  return std::make_unique<TOmniParamBinding>();
}

TOwned<TDADataSetOptions> TCustomOmniDataSet::CreateOptions() { return MakeOwned<TOmniDataSetOptions>(this); }

TOwned<TDAEncryption> TCustomOmniDataSet::CreateEncryption() { return MakeOwned<TOmniEncryption>(this); }

// ---- Provider classes --------------------------------------------------------------------------

// A provider that answers no class of a kind leaves the base's.
TDataSetServiceClass TCustomOmniDataSet::GetDataSetServiceClass() const {
  // Raises without a connection or provider, unlike the field map and parser getters below, which
  // then answer the base's class and so also work on a dataset not yet connected.
  const TDataSetServiceClass cls = GetProvider()->GetDataSetServiceClass();
  return cls != nullptr ? cls : TCustomDADataSet::GetDataSetServiceClass();
}

TFieldTypeMapClass TCustomOmniDataSet::GetFieldTypeMapClass() const {
  const TOmniProvider* provider = ProviderOrNone();
  const TFieldTypeMapClass cls = provider != nullptr ? provider->GetFieldTypeMapClass() : nullptr;
  return cls != nullptr ? cls : TCustomDADataSet::GetFieldTypeMapClass();
}

bool TCustomOmniDataSet::UsesObjectFieldNames() const {
  const TOmniProvider* provider = ProviderOrNone();
  return provider != nullptr && provider->UsesObjectFieldNames();
}

TParserClass TCustomOmniDataSet::GetParserClass() const {
  const TOmniProvider* provider = ProviderOrNone();
  return provider != nullptr ? provider->GetParserClass() : TCustomDADataSet::GetParserClass();
}

TFieldClass TCustomOmniDataSet::GetFieldClass(TFieldType fieldType) const {
  if (fieldType == ftCursor) return FieldClass<TDACursorField>();
  return TCustomDADataSet::GetFieldClass(fieldType);
}

// ---- The universal SQL pass --------------------------------------------------------------------

String TCustomOmniDataSet::GetFinalSQL() const {
  // The expansion comes after the base has built its text, so marks in whatever the base put into
  // it are expanded too.
  String sql = TCustomDADataSet::GetFinalSQL();
  if (TOmniConnection* conn = OmniConnection()) conn->ExpandUniversalSQL(sql);
  return sql;
}

// Reads the text alone and needs neither connection nor provider.
bool TCustomOmniDataSet::TextIsFinalSQL() const { return TOmniSqlFormatter::HasNoMarks(SQLText()); }

void TCustomOmniDataSet::ReadyFinalSQL() {
  // The result is dropped: false just means there is no provider, and then GetFinalSQL leaves the
  // text as it is. What this call is for is raising formatter and macro list errors before the
  // text is read.
  if (TOmniConnection* conn = OmniConnection()) conn->ReadyUniversalSQL();
}

String TCustomOmniDataSet::AddWhereCondition(const String& sql, const String& condition) const {
  String expanded = condition;
  // Just the condition is expanded here; sql goes to the base as it came. A provider implies a
  // universal connection, so OmniConnection needs no test of its own inside the branch.
  if (ProviderOrNone() != nullptr) OmniConnection()->ExpandUniversalSQL(expanded);
  return TCustomDADataSet::AddWhereCondition(sql, expanded);
}

String TCustomOmniDataSet::SetOrderByClause(const String& sql, const String& fieldList) const {
  String expanded = fieldList;
  // The same as in AddWhereCondition: the field list is expanded on its own before the base puts
  // it into the statement.
  if (ProviderOrNone() != nullptr) OmniConnection()->ExpandUniversalSQL(expanded);
  return TCustomDADataSet::SetOrderByClause(sql, expanded);
}

// ---- Server objects and options ----------------------------------------------------------------

void TCustomOmniDataSet::SetData(TData* value) {
  TCustomDADataSet::SetData(value);
  // With neither a command nor a record set there is nothing to pass options to. Leaving before
  // GetProvider matters, as that raises without a provider, and the modified mark stays set for a
  // later pass.
  if (ServerCommand() == nullptr && RecordSet() == nullptr) return;
  TOmniProvider* provider = GetProvider();
  if (TDalCommand* command = ServerCommand()) provider->SetObjectProps(command, SpecificOptions());
  if (TDalRecordSet* rs = RecordSet()) {
    // A record set that arrives while the lock is on has missed the SetLockFetchAll call, so it
    // gets the current value here.
    rs->SetProp(prLockFetchAll, lock_fetch_all_);
    provider->SetObjectProps(rs, SpecificOptions());
  }
  // The server objects now have the current options; clearing the mark keeps BeginConnection from
  // passing them again.
  specific_options_->SetIsModified(false);
}

void TCustomOmniDataSet::SetDataSetService(TDataSetService* value) {
  TCustomDADataSet::SetDataSetService(value);
  if (value != nullptr) GetProvider()->SetObjectProps(value, SpecificOptions());
}

// Called from BeginConnection for options changed after SetData passed them. GetProvider comes
// first, so without a provider it raises and the mark stays set.
void TCustomOmniDataSet::ApplySpecificOptions() {
  TOmniProvider* provider = GetProvider();
  if (TDalRecordSet* rs = RecordSet()) provider->SetObjectProps(rs, SpecificOptions());
  if (TDataSetService* service = DataSetService()) provider->SetObjectProps(service, SpecificOptions());
  specific_options_->SetIsModified(false);
}

void TCustomOmniDataSet::SetLockFetchAll(bool value) {
  // The field keeps the value even without a record set; SetData hands it to the next one.
  lock_fetch_all_ = value;
  PassLockFetchAll();
}

void TCustomOmniDataSet::PassLockFetchAll() {
  if (TDalRecordSet* rs = RecordSet()) rs->SetProp(prLockFetchAll, lock_fetch_all_);
}

// Runs f with the lock at value and puts the earlier value back whether f returns or raises. The
// calls nest: if SetFetchAll runs while BeginInfoOpen holds the lock at true, the lock goes true,
// false, then true again. The restoring call looks up the record set afresh, so one that f has
// replaced gets the right value as well.
template <class F>
void TCustomOmniDataSet::WithLockFetchAll(bool value, F f) {
  const bool saved = lock_fetch_all_;
  SetLockFetchAll(value);
  try {
    f();
  } catch (...) {
    SetLockFetchAll(saved);
    throw;
  }
  SetLockFetchAll(saved);
}

bool TCustomOmniDataSet::GetFetchAll() const {
  Variant value;
  TDalRecordSet* rs = RecordSet();
  // False as well when the record set does not answer the property.
  return rs != nullptr && rs->GetProp(prFetchAll, value) && VarToBoolean(value);
}

bool TCustomOmniDataSet::GetNonBlocking() const {
  TDalCommand* command = ServerCommand();
  return command != nullptr && command->NonBlocking();
}

void TCustomOmniDataSet::SetFetchAll(bool value) {
  // The lock is lifted just for the base's setter, then returns to what it was, which may be on
  // when an info open is in progress.
  WithLockFetchAll(false, [&] { TCustomDADataSet::SetFetchAll(value); });
}

void TCustomOmniDataSet::BeginInfoOpen(TInfoOpenState& state, bool force) {
  // The lock covers the base's switch into the info open, not the time up to EndInfoOpen, which
  // takes it again for the way back.
  WithLockFetchAll(true, [&] { TCustomDADataSet::BeginInfoOpen(state, force); });
}

void TCustomOmniDataSet::EndInfoOpen(const TInfoOpenState& state, bool restore) {
  WithLockFetchAll(true, [&] { TCustomDADataSet::EndInfoOpen(state, restore); });
}

// ---- Cursors -----------------------------------------------------------------------------------

TDalCursor* TCustomOmniDataSet::GetCursor() const {
  // The universal cursor goes first, so a caller gets back the object it set and not the native
  // cursor the base holds.
  return cursor_ != nullptr ? cursor_ : TCustomDADataSet::GetCursor();
}

void TCustomOmniDataSet::SetCursor(TDalCursor* cursor) {
  // Setting the current cursor again leaves the reference counts alone. The test goes through
  // GetCursor, so it also covers a cursor that only the base holds.
  if (cursor == GetCursor()) return;
  auto* omni = dynamic_cast<TOmniCursor*>(cursor);
  // The new cursor is held before the old one goes: it may be the only thing keeping it.
  if (omni != nullptr) omni->AddRef();
  // The member already has its new value when the old cursor is released. For a cursor of another
  // class it becomes null.
  ReleaseShared(std::exchange(cursor_, omni));
  // The base works with the native cursor inside a universal one; a cursor of another class is
  // passed through unchanged.
  TCustomDADataSet::SetCursor(omni != nullptr ? omni->NativeCursor() : cursor);
}

// ---- Transactions ------------------------------------------------------------------------------

TDATransaction* TCustomOmniDataSet::PSUpdateTransaction() const {
  TDATransaction* tr = GetUsedUpdateTransaction();
  // When the update transaction is just the connection's internal one, the connection's default
  // transaction takes over if there is one. With the internal transaction in use and a default D
  // set, the answer is D; with a transaction of the dataset's own it is that one.
  if (TCustomDAConnection* conn = GetUsedConnection();
      conn != nullptr && tr == conn->InternalTransaction() && conn->DefaultTransaction() != nullptr)
    tr = conn->DefaultTransaction();
  return tr;
}

bool TCustomOmniDataSet::PSInTransaction() const {
  const TDATransaction* tr = PSUpdateTransaction();
  return tr != nullptr && tr->Active();
}

void TCustomOmniDataSet::PSStartTransaction() {
  TDATransaction* tr = PSUpdateTransaction();
  // PSInTransaction answers false without a transaction, but starting one needs it, so here its
  // absence raises.
  if (tr == nullptr) DatabaseError(STransactionNotAssigned, this);
  tr->StartTransaction();
}

TDATransaction* TCustomOmniDataSet::GetTransaction() const {
  // Forms are not inherited here, and the switch for a connection-owned default transaction is
  // off: the connection's DefaultTransaction stands in for an unset one.
  if (TDATransaction* tr = TCustomDADataSet::GetTransaction()) return tr;
  TCustomDAConnection* conn = GetUsedConnection();
  return conn != nullptr ? conn->DefaultTransaction() : nullptr;
}

void TCustomOmniDataSet::DoSetTransaction(TDATransaction* value) {
  // The disconnect comes before the base takes the new value, so what is open ends under the
  // transaction it was fixed to. The fixed one is released afterwards, unless the dataset is still
  // prepared or its record set active.
  if (fixed_transaction_.MustCloseFor(value, GetUsedConnection())) {
    Disconnect(true);
    fixed_transaction_.ReleaseUnless(Prepared() || (RecordSet() != nullptr && RecordSet()->Active()));
  }
  TCustomDADataSet::DoSetTransaction(value);
}

TDATransaction* TCustomOmniDataSet::GetUsedTransaction() const {
  // While a transaction is fixed it is the answer, and the base's choice counts only when none is.
  // Statements of an open dataset thus stay on one transaction.
  return fixed_transaction_.Or([this] { return TCustomDADataSet::GetUsedTransaction(); });
}

void TCustomOmniDataSet::ForgetTransaction(TDATransaction* transaction) {
  TCustomDADataSet::ForgetTransaction(transaction);
  fixed_transaction_.Forget(transaction);
}

void TCustomOmniDataSet::Notification(TComponent* component, TOperation operation) {
  TCustomDADataSet::Notification(component, operation);
  // A transaction being destroyed must not stay fixed, or GetUsedTransaction would hand out a
  // dangling pointer. The component may be any other one too.
  if (operation == opRemove) fixed_transaction_.Forget(component);
}

void TCustomOmniDataSet::DropFixedTransactionWhenIdle() {
  // Prepared data keeps the transaction fixed even with no active record set, since a later
  // execution still runs on it.
  if (Data() != nullptr && Data()->Prepared()) return;
  fixed_transaction_.ReleaseUnless(RecordSet() != nullptr && RecordSet()->Active());
}

void TCustomOmniDataSet::BeginConnection(bool connect) {
  TCustomDADataSet::BeginConnection(connect);
  // Called for its check alone: it raises without a provider, before options are applied or a
  // transaction is fixed.
  GetProvider();
  if (specific_options_->IsModified()) ApplySpecificOptions();
  // Comes last, so an error in the steps above fixes nothing. If one is already fixed,
  // GetUsedTransaction answers that one and a nested call keeps it.
  fixed_transaction_.Fix(GetUsedTransaction());
}

void TCustomOmniDataSet::EndConnection() {
  TCustomDADataSet::EndConnection();
  // Undoes the fixing of BeginConnection for work that leaves nothing prepared or active, such as
  // a single execution.
  DropFixedTransactionWhenIdle();
}

// ---- Statements, with data-access errors raised as EOmniError ----------------------------------

void TCustomOmniDataSet::Prepare() {
  // An error that is already an EOmniError passes unchanged, so wrapped calls that run inside one
  // another wrap it once.
  RunWrappingOmniErrors([&] { TCustomDADataSet::Prepare(); });
}

void TCustomOmniDataSet::UnPrepare() {
  RunWrappingOmniErrors([&] { TCustomDADataSet::UnPrepare(); });
}

void TCustomOmniDataSet::OpenCursor(bool infoQuery) {
  RunWrappingOmniErrors([&] { TCustomDADataSet::OpenCursor(infoQuery); });
}

void TCustomOmniDataSet::CloseCursor() {
  RunWrappingOmniErrors([&] { TCustomDADataSet::CloseCursor(); });
  // Closing ends the need for the fixed transaction unless the statement is still prepared. When
  // the base's close raises, this line is not reached and the transaction stays fixed.
  fixed_transaction_.ReleaseUnless(Data() != nullptr && Data()->Prepared());
}

void TCustomOmniDataSet::InternalExecute(Integer iters, Integer offset) {
  RunWrappingOmniErrors([&] { TCustomDADataSet::InternalExecute(iters, offset); });
}

// ---- The query ---------------------------------------------------------------------------------

void TOmniQuery::SetConnection(TOmniConnection* value) { TCustomDADataSet::SetConnection(value); }

TOmniTransaction* TOmniQuery::Transaction() const {
  // Null for a transaction of another class as well as for none, so null here does not prove that
  // the base holds no transaction.
  return dynamic_cast<TOmniTransaction*>(TCustomDADataSet::Transaction());
}

void TOmniQuery::SetTransaction(TOmniTransaction* value) { TCustomDADataSet::SetTransaction(value); }

TOmniTransaction* TOmniQuery::GetUpdateTransaction() const {
  return dynamic_cast<TOmniTransaction*>(TCustomDADataSet::GetUpdateTransaction());
}

void TOmniQuery::SetUpdateTransaction(TOmniTransaction* value) {
  TCustomDADataSet::SetUpdateTransaction(value);
}

// The unchecked cast relies on CreateParamsObject making TOmniParams; Options and Encryption rely
// on CreateOptions and CreateEncryption in the same way. Changing what those create means changing
// these getters.
TOmniParams* TOmniQuery::Params() const { return static_cast<TOmniParams*>(TCustomDADataSet::Params()); }

TOmniDataSetOptions* TOmniQuery::Options() const {
  return static_cast<TOmniDataSetOptions*>(TCustomDADataSet::Options());
}

void TOmniQuery::SetOptions(const TOmniDataSetOptions* value) { Options()->Assign(value); }

TOmniEncryption* TOmniQuery::Encryption() const {
  return static_cast<TOmniEncryption*>(TCustomDADataSet::Encryption());
}

void TOmniQuery::SetEncryption(const TOmniEncryption* value) { Encryption()->Assign(value); }

TOmniUpdateSQL* TOmniQuery::UpdateObject() const {
  // Checked at run time, since the update object is set from outside and not made by this class;
  // one of another class reads as null.
  return dynamic_cast<TOmniUpdateSQL*>(TCustomDADataSet::UpdateObject());
}

void TOmniQuery::SetUpdateObject(TOmniUpdateSQL* value) { TCustomDADataSet::SetUpdateObject(value); }

}  // namespace halvoy
