// The query dataset's share in editing: locks and refreshes around an edit through the updater,
// and the server defaults of a new record.
#include <exception>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/components/DADataSet.h"
#include "Common/components/DADataSetPrivate.h"
#include "Common/components/DADataSetService.h"
#include "Common/components/DADataSetUpdater.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DAParams.h"
#include "Common/components/DATransaction.h"
#include "Common/components/DAUpdateSQL.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalRecordSet.h"
#include "Common/sql/DalParser.h"
#include "Common/store/Blob.h"
#include "Common/store/LineBreaks.h"
#include "Common/store/MemData.h"
#include "platform/db/Fields.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

using dataset_detail::TOperationScope;

namespace {

// Only the closing brackets of the opened ones may follow a constant.
bool FinishConstant(TParser& parser, Integer code, String& lexem, Integer opened) {
  for (; code != LexemEnd; code = parser.GetNext(lexem)) {
    if (code == LexemBlank || code == LexemComment) continue;
    if (code != lxRightBracket || opened == 0) return false;
    --opened;
  }
  return opened == 0;
}

// A constant default: brackets around one number, one quoted string, or true or false. value
// gets the text to assign (a string without its quotes); numeric tells a number.
bool ReadConstant(const String& expression, TParserClass parserClass, String& value, bool& numeric) {
  TOwned<TParser> parser = parserClass->Create(expression);
  String lexem;
  Integer opened = 0;
  Integer code = parser->GetNext(lexem);
  for (; code == lxLeftBracket || code == LexemBlank || code == LexemComment; code = parser->GetNext(lexem))
    if (code == lxLeftBracket) ++opened;
  numeric = code == LexemNumber;
  if (code == LexemNumber) {
    value = lexem;
  } else if (code == LexemString) {
    // The lexer gives a string without its quotes and stops at a doubled quote, so the parts
    // that follow one another are the one string with a quote between them.
    value = lexem;
    for (code = parser->GetNext(lexem); code == LexemString; code = parser->GetNext(lexem))
      value += "'" + lexem;
    return FinishConstant(*parser, code, lexem, opened);
  } else if (code == LexemIdent && (SameText(lexem, "true") || SameText(lexem, "false"))) {
    value = lexem;
  } else {
    return false;
  }
  return FinishConstant(*parser, parser->GetNext(lexem), lexem, opened);
}

}  // namespace

TDADataSetService* dataset_detail::DAServiceOf(TMemDataSet* dataSet) {
  // Asked at every open and close: the class chain is a shorter walk than a dynamic_cast.
  TDataSetService* service = dataSet->DataSetService();
  return Is<TDADataSetService>(service) ? static_cast<TDADataSetService*>(service) : nullptr;
}

TDADataSetUpdater* dataset_detail::UpdaterOf(TMemDataSet* dataSet) {
  TDADataSetService* service = DAServiceOf(dataSet);
  return service != nullptr ? service->Updater() : nullptr;
}

using dataset_detail::UpdaterOf;

namespace {

// Runs step; with hold, inside a use of the connection that stays taken when the step succeeds
// (its post or cancel gives it back) and goes back when the step fails.
template <typename Step>
void StartEditStep(TCustomDADataSet& dataSet, bool hold, Step step) {
  if (hold) dataSet.BeginConnection(true);
  try {
    step();
  } catch (...) {
    if (hold) dataSet.EndConnection();
    throw;
  }
}

}  // namespace

void TCustomDADataSet::InternalEdit() {
  TDADataSetUpdater* updater = UpdaterOf(this);
  StartEditStep(*this, updater != nullptr && updater->NeedUpdateCheck(), [&] {
    if (updater != nullptr) updater->PrepareRecordForEdit();
    TMemDataSet::InternalEdit();
  });
}

void TCustomDADataSet::InternalInsert() {
  TDADataSetUpdater* updater = UpdaterOf(this);
  StartEditStep(*this, updater != nullptr && updater->NeedInsertCheck(),
                [&] { TMemDataSet::InternalInsert(); });
}

bool TCustomDADataSet::EditHoldsConnection() {
  TDADataSetUpdater* updater = UpdaterOf(this);
  return updater != nullptr && updater->NeedRecordCheck();
}

void TCustomDADataSet::DoOnNewRecord() {
  if (TDADataSetUpdater* updater = UpdaterOf(this)) updater->BeforeInsertRecord();
  TMemDataSet::DoOnNewRecord();
}

void TCustomDADataSet::InternalDelete() {
  TDADataSetUpdater* updater = UpdaterOf(this);
  // A pessimistic lock holds the row while the delete goes to the server.
  if (updater != nullptr && LockMode() == lmPessimistic &&
      !(CachedUpdates() && UpdateStatus() != usUnmodified))
    updater->LockRecord();
  TMemDataSet::InternalDelete();
}

void TCustomDADataSet::InternalCancel() {
  TDADataSetUpdater* updater = UpdaterOf(this);
  const bool holdsUse = EditHoldsConnection();
  // The cancel happens and the use goes back whatever fails; the first failure is reported.
  std::exception_ptr failure;
  try {
    if (updater != nullptr) updater->UnLockRecord();
  } catch (...) {
    failure = std::current_exception();
  }
  if (updater != nullptr) updater->EndReturnedValues(false);
  try {
    TMemDataSet::InternalCancel();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (holdsUse) EndConnection();
  if (failure) std::rethrow_exception(failure);
}

void TCustomDADataSet::Lock() {
  CheckActive();
  CheckDataSetService();
  if (TDADataSetUpdater* updater = UpdaterOf(this)) updater->LockRecord();
}

void TCustomDADataSet::UnLock() {
  CheckActive();
  if (TDADataSetUpdater* updater = UpdaterOf(this)) updater->UnLockRecord();
}

void TCustomDADataSet::ApplyRecordUpdates(Byte updateKinds) {
  CheckActive();
  TCustomDAConnection* conn = GetUsedConnection();
  if (conn == nullptr) DatabaseError(SConnectionNotDefined, this);
  TDATransaction* tr = GetUsedUpdateTransaction();
  TOperationScope operation(
      conn, clApply, conn->IsFailOverAllowed() && (!AutoCommit() || conn->IsMultipleTransactionsSupported()));
  // A transaction started by a run that lost its connection is resumed for the next run, which
  // must still end it.
  bool startedByApply = false;
  for (;;) {
    const bool savedAutoCommit = AutoCommit();
    try {
      if (tr != nullptr &&
          (conn->KeepsOuterTransactions() || (conn->Options()->DisconnectedMode() && !AutoCommit()))) {
        if (!tr->Active()) {
          tr->StartTransaction();
          startedByApply = true;
        }
        SetAutoCommit(false);
      }
      bool startedHere = startedByApply;
      if (!startedHere) {
        TDADataSetUpdater* updater = UpdaterOf(this);
        startedHere = updater != nullptr && updater->LockState() == 2;
      }
      try {
        TMemDataSet::ApplyRecordUpdates(updateKinds);
      } catch (...) {
        SetAutoCommit(savedAutoCommit);
        throw;
      }
      SetAutoCommit(savedAutoCommit);
      if (tr != nullptr && tr->Active() && conn->KeepsOuterTransactions() && AutoCommit()) {
        if (startedHere)
          tr->Commit();
        else if (conn->IsMultipleTransactionsSupported())
          tr->CommitRetaining();
      }
      return;
    } catch (const EFailOver& failOver) {
      if (failOver.ConnLostCause() != clApply) throw;
      // The records applied so far went down with the lost transaction: they are applied again.
      if (TData* data = Data()) data->RestoreUpdates();
      conn->ResumeTransactions();
    }
  }
}

void TCustomDADataSet::SetUpdateObject(TCustomDAUpdateSQL* value) {
  if (value != nullptr) {
    for (TStatementType type : {stUpdate, stInsert, stDelete, stRefresh})
      value->CheckUpdateComponent(value->GetStatementObject(type), this);
  }
  if (value == update_object_) return;
  if (update_object_ != nullptr) {
    if (update_object_->DataSet() == this) update_object_->SetDataSet(nullptr);
    update_object_->RemoveFreeNotification(this);
  }
  update_object_ = value;
  if (value == nullptr) return;
  TCustomDADataSet* owner = value->DataSet();
  if (owner != nullptr && owner != this) owner->SetUpdateObject(nullptr);
  value->SetDataSet(this);
  value->FreeNotification(this);
}

void TCustomDADataSet::RefreshQuick(bool checkDeleted) {
  CheckActive();
  CheckDataSetService();
  if (TDADataSetUpdater* updater = UpdaterOf(this)) updater->RefreshQuick(checkDeleted);
}

void TCustomDADataSet::SetDefaultExpressionValues() {
  auto* service = dynamic_cast<TDADataSetService*>(DataSetService());
  if (service == nullptr || service->Updater() == nullptr) {
    TMemDataSet::SetDefaultExpressionValues();
    return;
  }
  SetSettingDefaultValues(true);
  try {
    const char separator = static_cast<char>(FormatSettings().DecimalSeparator);
    String list;
    std::vector<TField*> selected;
    for (Integer i = 0; i < Fields()->Count(); ++i) {
      TField* field = Fields()->Fields(i);
      const String& expression = field->DefaultExpression();
      if (expression.empty()) continue;
      String value;
      bool numeric = false;
      if (ReadConstant(expression, GetParserClass(), value, numeric)) {
        const bool numericField = dynamic_cast<TNumericField*>(field) != nullptr;
        if ((numericField || numeric) && separator != '.') {
          const std::size_t dot = value.find('.');
          if (dot != String::npos) value[dot] = separator;
        }
        field->SetAsString(value);
        continue;
      }
      list += (list.empty() ? "" : ", ") + expression;
      selected.push_back(field);
    }
    if (!list.empty()) {
      TCustomDADataSet* query =
          service->Updater()->PrepareCustomQuery(service->SQLGenerator()->GenerateSelectValues(list));
      BeginConnection(true);
      try {
        service->Updater()->RunTraced(query, "Select default values", true);
        for (std::size_t i = 0; i < selected.size() && static_cast<Integer>(i) < query->FieldCount(); ++i)
          selected[i]->SetValue(query->Fields()->Fields(static_cast<Integer>(i))->Value());
        query->Close();
      } catch (...) {
        query->Close();
        EndConnection();
        throw;
      }
      EndConnection();
    }
  } catch (...) {
    SetSettingDefaultValues(false);
    throw;
  }
  SetSettingDefaultValues(false);
}

// ---- statement parameters from the record

namespace {

// A fixed-length text keeps its kind; a memo long enough to need one travels as a plain string.
TFieldType ParamTypeOf(TFieldType type, const TFieldDesc* desc) {
  constexpr Integer kLongMemoLength = 256;
  if (type == ftString && desc->Fixed()) return ftFixedChar;
  if (type == ftWideString && desc->Fixed()) return ftFixedWideChar;
  if (type == ftMemo && desc->Length() >= kLongMemoLength) return ftString;
  if (type == ftWideMemo && desc->Length() >= kLongMemoLength) return ftWideString;
  return type;
}

// The length a sized parameter needs for the value it holds: the column's length counts
// characters, and a value in a double-byte code page can have more bytes than that.
void FitSizeToValue(TDAParam* param) {
  if (param->IsObjectDataType() || param->IsNull()) return;
  const Variant value = param->Value();
  Integer length = 0;
  if (VarIsArray(value))
    length = VarArrayHighBound(value, 1) - VarArrayLowBound(value, 1) + 1;
  else if (param->DataType() == ftWideString || param->DataType() == ftFixedWideChar)
    length = static_cast<Integer>(VarToWideStr(value).size());
  else if (VarIsStr(value))
    length = static_cast<Integer>(VarToStr(value).size());
  if (length > param->GetSize()) param->SetSize(length);
}

// A memo long enough to travel as a plain string keeps the line-end rule of the memo's blob:
// with the connection's ConvertEOL its CR LF goes as LF.
void CollapseMemoLineEnds(TDAParam* param, const TFieldDesc* desc, const TCustomDAConnection* conn) {
  const Word type = desc->DataType();
  if ((type != dtMemo && type != dtWideMemo) || conn == nullptr || !conn->ConvertEOL() ||
      param->IsObjectDataType() || param->IsNull())
    return;
  if (param->DataType() == ftWideString || param->DataType() == ftString)
    param->SetValue(CollapseLineBreaks(param->Value()));
}

}  // namespace

void TCustomDADataSet::AssignFieldType(TDAParam* param, const TFieldDesc* fieldDesc) const {
  const TFieldType type = ParamTypeOf(GetFieldType(fieldDesc->DataType()), fieldDesc);
  if (param->DataType() != type) {
    // A value the parameter holds already survives the change of its type (a memo's content
    // becomes the string's).
    const bool carry = !param->IsNull();
    const Variant held = carry ? param->Value() : Variant();
    param->SetDataType(type);
    if (carry && param->IsNull()) param->SetValue(held);
  }
  param->SetSubDataType(fieldDesc->SubDataType() != 0 ? fieldDesc->SubDataType() : fieldDesc->DataType());
  const auto* dal = AsDalFieldDesc(fieldDesc);
  param->SetNational(dal != nullptr && dal->IsNational());
  param->SetEncryptor(dal != nullptr ? dal->EncryptProc() : TEncryptProc());
  param->SetSize(fieldDesc->Length());
  param->SetNumericScale(fieldDesc->Scale());
  FitSizeToValue(param);
}

TSharedObject* TCustomDADataSet::FieldDescObject(const TFieldDesc* fieldDesc, bool old) {
  Assert(record_set_ != nullptr);
  if (!fieldDesc->IsBlob()) DatabaseError(SFieldNotBlob, this);
  Byte* buf = old ? UpdateOldRecBuf() : UpdateNewRecBuf();
  if (Data() == nullptr || buf == nullptr) return nullptr;
  auto* blob = dynamic_cast<TBlob*>(Data()->GetFieldObject(fieldDesc, buf));
  // The content before the edit is the blob's rollback data while it has some.
  if (blob != nullptr && old) return blob->Clone(true);
  if (blob != nullptr) blob->AddRef();
  return blob;
}

void TCustomDADataSet::AssignFieldObject(TDAParam* param, const TFieldDesc* fieldDesc, bool old) {
  TSharedObject* object = FieldDescObject(fieldDesc, old);
  param->SetObject(object);
  ReleaseShared(object);
}

void TCustomDADataSet::AssignFieldValue(TDAParam* param, TField* field, bool old) {
  const TFieldDesc* desc = field->FieldNo() >= 1 ? GetFieldDesc(field) : nullptr;
  const TFieldType type = desc != nullptr ? ParamTypeOf(field->DataType(), desc) : field->DataType();
  if (desc != nullptr && desc->IsBlob() && IsOwnBlobType(field->DataType()) &&
      param->IsObjectDataType(type)) {
    param->SetDataType(type);
    AssignFieldObject(param, desc, old);
  } else {
    param->AssignFieldValue(field, old ? field->OldValue() : field->NewValue());
  }
  if (desc != nullptr) {
    AssignFieldType(param, desc);
    CollapseMemoLineEnds(param, desc, GetUsedConnection());
  }
}

void TCustomDADataSet::AssignFieldDescValue(TDAParam* param, const TFieldDesc* fieldDesc, bool old) {
  AssignFieldType(param, fieldDesc);
  if (param->IsObjectDataType() && IsOwnBlobType(param->DataType())) {
    AssignFieldObject(param, fieldDesc, old);
    return;
  }
  TData* data = Data();
  Byte* buf = old ? UpdateOldRecBuf() : UpdateNewRecBuf();
  if (data == nullptr || buf == nullptr || data->GetNull(fieldDesc, buf))
    param->Clear();
  else
    param->SetValue(data->GetFieldAsVariant(fieldDesc, buf));
  CollapseMemoLineEnds(param, fieldDesc, GetUsedConnection());
  FitSizeToValue(param);
}

// ---- field access

void TCustomDADataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  auto* large = dynamic_cast<TLargeintField*>(field);
  if (large == nullptr || field->FieldKind() != fkData) {
    TMemDataSet::SetStateFieldValue(state, field, value);
    return;
  }
  const TDataSetState saved = SetTempState(state);
  try {
    if (VarIsNull(value) || VarIsClear(value))
      large->Clear();
    else
      large->SetAsLargeInt(VarToInt64(value));
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

TStream* TCustomDADataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  if (mode != bmWrite) ExpandMemoLineEnds(field);
  return TMemDataSet::CreateBlobStream(field, mode);
}

bool TCustomDADataSet::ReadBlobValue(TField* field, String& value) {
  ExpandMemoLineEnds(field);
  return TMemDataSet::ReadBlobValue(field, value);
}

void TCustomDADataSet::ExpandMemoLineEnds(TField* field) {
  const TCustomDAConnection* conn = GetUsedConnection();
  if (IsMemoType(field->DataType()) && conn != nullptr && conn->ConvertEOL()) {
    TBlob* blob = field->DataSet() == this ? GetBlob(field) : GetBlob(field->FieldName());
    if (blob != nullptr) {
      // The conversion is how the value reads, no change of the user's.
      TBlobRollbackPause pause(*blob);
      blob->AddCR();
    }
  }
}

}  // namespace halvoy
