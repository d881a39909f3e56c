// The base server command: the parameter scan, the statement kinds, batches and properties.
#include <atomic>
#include <memory>

#include "Common/CommonConsts.h"
#include "Common/base/CLRClasses.h"
#include "Common/server/DalAccess.h"
#include "Common/store/MemDataTypes.h"
#include "Common/types/DalDataTypeMap.h"
#include "platform/rtl/LastClassAnswer.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL_META(TDalCommand, TObject, TDalCommandMetaOf<TDalCommand>)

namespace {

// Numbers for the savepoint names of batches: 8 hex digits, as an address was on 32 bits.
std::atomic<Cardinal> commandNumbers{0};

}  // namespace

// ---- Class operations ----------------------------------------------------------------------------

namespace {

// Starts at cls itself and climbs to the nearest class whose metaclass is a TDalCommandClass. A
// null cls skips the loop and fails the assertion under the name "nil".
TDalCommandClass FindCommandClass(TClass cls) {
  for (TClass c = cls; c != nullptr; c = c->ClassParent())
    if (const auto* meta = dynamic_cast<TDalCommandClass>(c)) return meta;
  AssertFailed(String(cls != nullptr ? cls->ClassName() : "nil") + " is not a TDalCommand");
}

}  // namespace

// Asked at every statement with the same class.
TDalCommandClass CommandClassOf(TClass cls) {
  return LastClassAnswer<TDalCommandClass, FindCommandClass>(cls);
}

TSQLInfo* TDalCommandMeta::CreateSQLInfo() const { return GetSQLInfoClass()->Create(GetParserClass()); }

TDalTableInfoClass TDalCommand::GetTableInfoClass() { return TableInfoClassOf<TDalTableInfo>(); }

TSQLInfoClass TDalCommand::GetSQLInfoClass() { return SQLInfoClassOf<TSQLInfo>(); }

// The base has no dialect, so this fails. A descendant must supply a parser class before ParseSQL
// meets a colon or ParseSQLType runs.
TParserClass TDalCommand::GetParserClass() { AssertFailed(SMustBeOverrided); }

TClass TDalCommand::GetParamDescClass() { return TParamDesc::StaticClass(); }

TClass TDalCommand::GetMapRulesClass() { return TDalMapRules::StaticClass(); }

bool TDalCommand::IsAllowedArrayType(Word dataType) { return dataType < dtVariant; }

// ---- Life cycle ----------------------------------------------------------------------------------

TDalCommand::TDalCommand()
    : params_(MakeOwned<TParamDescs>()),
      params_info_(MakeOwned<TDAParamsInfo>()),
      number_(++commandNumbers) {}

// The batch command goes first because its batch_owner_ points back here, so this command's
// parameters still exist while it ends.
TDalCommand::~TDalCommand() {
  batch_command_.reset();
  params_.reset();
  params_info_.reset();
  own_sql_info_.reset();
}

TSQLInfo* TDalCommand::CreateSQLInfo() { return CommandClass()->CreateSQLInfo(); }

// A connected command uses the connection's object. Without a connection it makes its own on first
// need and keeps it for later calls.
TSQLInfo* TDalCommand::GetSQLInfo() {
  if (connection_ != nullptr) return connection_->GetSQLInfo();
  if (own_sql_info_ == nullptr) own_sql_info_.reset(CreateSQLInfo());
  return own_sql_info_.get();
}

void TDalCommand::Prepare() { SetCursorState(csPrepared); }

// The batch command holds a prepared state of its own, so it is unprepared as well, but not when
// it isn't prepared.
void TDalCommand::Unprepare() {
  SetCursorState(csInactive);
  if (batch_command_ != nullptr && batch_command_->GetPrepared()) batch_command_->Unprepare();
}

void TDalCommand::SetCursor(TDalCursor*) { throw Exception(SOperationNotSupported); }

// The descriptor's class comes from the command's metaclass, so a descendant that names another
// class gets it here without overriding this method.
TParamDesc* TDalCommand::AddParam() {
  TParamDesc* param = params_->Add(NewObjectOf<TParamDesc>(CommandClass()->GetParamDescClass()));
  param->SetCommand(this);
  return param;
}

void TDalCommand::AddParamPosition(const String& name, Integer startPosition, Integer endPosition,
                                   TParamDesc* param) {
  TDAParamInfo* info = params_info_->Add();
  info->ParamName = name;
  info->StartPosition = startPosition;
  info->EndPosition = endPosition;
  info->ParamRef = param;
  info->SB = nullptr;
}

// ---- SQL text and the parameter scan -------------------------------------------------------------

void TDalCommand::SetSQL(const String& value) {
  // A new text makes the old kind and batch position meaningless. The kind stays skNotParsed when
  // the scan is disabled or the text has no colon, and IsValidBatchSQL then works it out on
  // demand.
  statement_kind_ = skNotParsed;
  batch_iters_ = 1;
  batch_offset_ = 0;
  last_batch_iters_ = 0;
  user_sql_ = value;
  sql_ = disable_param_scan_ ? value : ParseSQL(value, params_.get(), String());
}

// With scan_params_ off, ParseSQL leaves the descriptors in place and ties the markers to them by
// name, so values already set survive the new text. The flag is restored on both ways out.
void TDalCommand::SetSQLKeepingParams(const String& value) {
  const bool scan = scan_params_;
  scan_params_ = false;
  try {
    SetSQL(value);
  } catch (...) {
    scan_params_ = scan;
    throw;
  }
  scan_params_ = scan;
}

// Works from user_sql_ because sql_ may already hold question marks where the names were.
void TDalCommand::RescanUserSQL() { sql_ = ParseSQL(user_sql_, params_.get(), String()); }

// A hook for descendants, called once the question mark is in the builder and its position is
// recorded. The descriptor may be null.
void TDalCommand::AfterParamScanned(AnsiStringBuilder*, TParser*, TParamDesc*) {}

// A descendant answers true where a colon before a name belongs to the syntax. ParseParam then
// leaves the colon in the text.
bool TDalCommand::IsColonNotParam(Integer, Integer) { return false; }

// Rewrites named parameters as question marks and records where they stand, noting the statement
// kind on the way. With null params it writes prefix and name into the text instead and records no
// positions.
String TDalCommand::ParseSQL(const String& sql, TParamDescs* params, const String& prefix) {
  params_info_->Clear();
  if (scan_params_ && params != nullptr) params->Clear();
  // Without a colon there is nothing to replace, so no parser is made and statement_kind_ keeps
  // its value.
  if (sql.find(':') == String::npos) return sql;

  statement_kind_ = skUnknown;
  TSQLInfo* info = GetSQLInfo();
  const char leftQuote = info->LeftQuote();
  const char rightQuote = info->RightQuote();
  AnsiStringBuilder sb(static_cast<Integer>(sql.size() + sql.size() / 2));
  TOwned<TParser> parser = CommandClass()->GetParserClass()->Create(sql);
  // Blanks come back as lexemes, so a colon followed by a space does not start a parameter.
  // Comments are passed over, so a colon inside one is not seen, yet their text still reaches the
  // result through the copy by positions.
  parser->SetSkipBlanks(false);
  parser->SetSkipComments(true);
  parser->SetKeepQuotes(true);
  parser->SetUpperKeywords(true);
  parser->SetDecimalChar('.');

  // The start of the source text not copied yet. Text between parameters is copied from the source
  // rather than rebuilt from lexemes, which keeps its case, blanks and comments.
  std::size_t mark = 0;
  Integer prevCode = LexemEnd;
  String lexem;
  for (;;) {
    const Integer code = parser->GetNext(lexem);
    if (code == LexemEnd) break;
    if (code == lxColon) {
      // For "A = :ID AND B" this copies "A = ", ParseParam adds the question mark, and mark then
      // stands right after ID, so " AND B" follows unchanged.
      const auto colon = static_cast<std::size_t>(parser->PrevPos());
      sb.Append(std::string_view(sql).substr(mark, colon - mark));
      ParseParam(*parser, sb, params, prefix, prevCode, leftQuote, rightQuote);
      mark = static_cast<std::size_t>(parser->CurrPos());
    } else if (statement_kind_ == skUnknown) {
      // Lexemes that match no case leave the kind unknown, so the next one is tried. The first
      // keyword that matches decides.
      switch (code) {
        case lxDELETE: statement_kind_ = skDelete; break;
        case lxINSERT: statement_kind_ = skInsert; break;
        case lxSELECT:
        case lxWITH: statement_kind_ = skSelect; break;
        case lxUPDATE: statement_kind_ = skUpdate; break;
        default:
          if (info->IsCursorKeyword(code)) statement_kind_ = skCursor;
      }
    } else if (code == lxRETURNING && info->HasReturningClause()) {
      if (statement_kind_ == skInsert)
        statement_kind_ = skInsertReturning;
      else if (statement_kind_ == skUpdate)
        statement_kind_ = skUpdateReturning;
    }
    // The lexemes ParseParam reads are not recorded here, so after a parameter the previous code
    // is lxColon.
    prevCode = code;
  }
  if (mark < sql.size()) sb.Append(std::string_view(sql).substr(mark));
  return sb.ToString();
}

// Handles what follows a colon. The caller resumes copying after the lexemes read here, so
// whatever is not a parameter must be written back to sb.
void TDalCommand::ParseParam(TParser& parser, AnsiStringBuilder& sb, TParamDescs* params,
                             const String& prefix, Integer prevCode, char leftQuote, char rightQuote) {
  String lexem;
  Integer code = parser.GetNext(lexem);
  const bool at = code == lxAt;
  if (at) code = parser.GetNext(lexem);

  // Keyword codes count as names too, so a parameter may be called by a reserved word. Numbers
  // pass as well, for markers such as :1.
  const bool isName =
      (code == LexemIdent || code == LexemNumber || code >= lxSQLFirst) && !IsColonNotParam(code, prevCode);
  if (!isName) {
    sb.AppendChar(':');
    if (at) sb.AppendChar('@');
    sb.Append(lexem);
    return;
  }

  String name = lexem;
  if (code == LexemNumber) {
    // "1st" comes as a number and an identifier; anything else after a number is not the name's.
    String next;
    if (parser.GetNext(next) == LexemIdent)
      name += next;
    else
      parser.Back();
  }
  if (at) name = "@" + name;
  // The parser keeps quotes, so they are removed here. The length test matters when both quote
  // characters are the same: a lone quote would match at both ends and the length would go below
  // zero.
  if (name.size() >= 2 && name.front() == leftQuote && name.back() == rightQuote)
    name = name.substr(1, name.size() - 2);

  if (params == nullptr) {
    sb.Append(prefix);
    sb.Append(name);
    return;
  }
  TParamDesc* param = nullptr;
  // While scanning, a name used twice gets two descriptors, one per marker. Otherwise the name is
  // looked up, but only while fewer markers than descriptors are recorded; with two descriptors a
  // third marker gets null.
  if (scan_params_) {
    param = AddParam();
    param->SetName(name);
  } else if (params_info_->Count() < params->Count()) {
    param = params->ParamByName(name);
  }
  sb.AppendChar('?');
  // The question mark is already appended, so the length is its position counted from 1. "A=:ID"
  // becomes "A=?", recorded as 3 to 4.
  AddParamPosition(name, sb.Length(), sb.Length() + 1, param);
  AfterParamScanned(&sb, &parser, param);
}

void TDalCommand::ParseSQLType(const String& sql) {
  TOwned<TParser> parser = CommandClass()->GetParserClass()->Create(sql);
  parser->SetSkipBlanks(true);
  parser->SetSkipComments(true);
  parser->SetUpperKeywords(true);
  parser->SetDecimalChar('.');
  ParseSQLTypeWith(*parser, sql);
}

// Judges by the first lexeme, then reads on from there for the clauses that refine the kind. The
// parser must stand at the start of the statement.
void TDalCommand::ParseSQLTypeWith(TParser& lexer, std::string_view text) {
  TSQLInfo* info = GetSQLInfo();
  TParser* parser = &lexer;
  const auto returning = [&](TParsedStatementKind plain, TParsedStatementKind withReturning) {
    if (info->HasReturningClause() && parser->ToLexem(lxRETURNING) == lxRETURNING) return withReturning;
    return plain;
  };
  const Integer code = parser->GetNextCode();
  switch (code) {
    case lxDELETE: statement_kind_ = skDelete; break;
    case lxINSERT: statement_kind_ = returning(skInsert, skInsertReturning); break;
    case lxUPDATE: statement_kind_ = returning(skUpdate, skUpdateReturning); break;
    case lxWITH: statement_kind_ = skSelect; break;
    case lxSELECT: {
      // "SELECT 1" meets neither word and is skSelectNoFrom. If FROM comes first, INTO may still
      // follow it, but that second search runs only if the text may hold the word. An empty text
      // gives no such hint, so the search runs then.
      const Integer found = parser->ToLexemOneOf({lxFROM, lxINTO});
      if (found == LexemEnd)
        statement_kind_ = skSelectNoFrom;
      else if (found == lxINTO ||
               ((text.empty() || MayHoldWord(text, "INTO")) && parser->ToLexem(lxINTO) == lxINTO))
        statement_kind_ = skSelectInto;
      else
        statement_kind_ = skSelect;
      break;
    }
    default: statement_kind_ = info->IsCursorKeyword(code) ? skCursor : skUnknown;
  }
}

bool TDalCommand::IsValidBatchSQL() {
  if (statement_kind_ == skNotParsed) ParseCurrentSQLType();
  // Relies on the order of the enumerators: the kinds that can run as a batch must stand together
  // from skInsert to skUpdateReturning.
  return statement_kind_ >= skInsert && statement_kind_ <= skUpdateReturning;
}

// ---- Batches -------------------------------------------------------------------------------------

String TDalCommand::BatchSavepointName() const { return "SAVEPOINT_BU_" + IntToHex(number_, 8); }

// The base text is the same for every count and offset. A descendant that builds a text for a
// given number of rows overrides this.
String TDalCommand::GetBatchSQL(Integer, Integer) { return sql_; }

void TDalCommand::CreateBatchCommand() {
  if (batch_command_ != nullptr) return;
  Assert(connection_ != nullptr, "Command has no connection");
  // Held locally until it is set up. If a step throws, batch_command_ stays null and the next call
  // starts afresh.
  TOwned<TDalCommand> command(NewObjectOf<TDalCommand>(connection_->GetCommandClass()));
  command->batch_owner_ = this;
  command->SetConnection(connection_);
  // The text it gets has already been through this command's scan, so it must be taken as it is.
  command->SetProp(prDisableParamScan, true);
  command->trim_fixed_char_ = trim_fixed_char_;
  batch_command_ = std::move(command);
}

void TDalCommand::InternalExecuteBatch(Integer iters, Integer offset) {
  Assert(batch_command_ != nullptr, "Batch command is not created");
  // The text goes first because SetSQL puts the batch count back to 1 and the offset to 0, which
  // would wipe the values set below.
  batch_command_->SetSQL(GetBatchSQL(iters, offset));
  batch_command_->batch_iters_ = iters;
  batch_command_->batch_offset_ = offset;
  batch_command_->params_processed_ = 0;
  batch_command_->Execute();
}

// Runs the statement for iters rows of the parameter arrays, starting at offset. The checks throw
// before a transaction is touched, and after_execute_ is not called for them.
void TDalCommand::ExecuteBatch(Integer iters, Integer offset) {
  if (!IsValidBatchSQL()) throw Exception(SNotBulkStatement);
  // 100 rows from offset 50 need arrays of at least 150. The first parameter stands for the rest.
  if (params_->Count() > 0 && params_->GetItem(0)->GetArraySize() < iters + offset)
    throw Exception(SInvalidBatchParamsCount);
  CreateBatchCommand();

  Assert(connection_ != nullptr, "Command has no connection");
  TDalTransaction* transaction = connection_->GetInternalTransaction();
  const bool wasActive = transaction->GetInTransaction();
  // Another user of an active transaction must not commit or roll back under the batch.
  if (wasActive) transaction->Lock();
  // Declared ahead of the try block, so the lock is still held during the rollback and the
  // after_execute_ calls and goes on each way out.
  struct TUnlock {
    TDalTransaction* transaction;
    ~TUnlock() {
      if (transaction != nullptr) transaction->Unlock();
    }
  } unlock{wasActive ? transaction : nullptr};

  bool started = false;
  bool savepoint = false;
  // The number in the name differs between commands, so their savepoints in one transaction do not
  // clash: command 26 uses SAVEPOINT_BU_0000001A.
  const String savepointName = BatchSavepointName();
  try {
    const Integer split = GetBatchIters(iters);
    // A transaction or savepoint is also wanted when GetBatchIters answers something other than
    // iters. The two exclude each other: a transaction is started if none was active, and a
    // savepoint is set if one was.
    if ((NeedBatchTransaction() || split != iters) && !wasActive) {
      transaction->StartTransaction();
      started = true;
    }
    if ((NeedBatchSavepoint() || split != iters) && wasActive && transaction->GetInTransaction()) {
      transaction->Savepoint(savepointName);
      savepoint = true;
    }
    InternalExecuteBatch(iters, offset);
    if (started && transaction->GetInTransaction()) transaction->Commit();
  } catch (...) {
    // Undoes just what the batch opened itself. A caller's transaction without a savepoint is left
    // for the caller to end.
    if (transaction->GetInTransaction()) {
      if (savepoint)
        transaction->RollbackToSavepoint(savepointName);
      else if (started)
        transaction->Rollback();
    }
    if (after_execute_) after_execute_(false);
    throw;
  }
  // Outside the try block, so an exception from the handler neither rolls back the batch nor calls
  // the handler a second time.
  if (after_execute_) after_execute_(true);
}

// ---- Properties ----------------------------------------------------------------------------------

bool TDalCommand::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case prAutoCommit: auto_commit_ = VarToBoolean(value); return true;
    case prScanParams: {
      const bool scan = VarToBoolean(value);
      // Setting the same value must not rescan, as a scan clears the descriptors and their values.
      // Turning the scan on rebuilds them from user_sql_; turning it off keeps them.
      if (scan == scan_params_) return true;
      scan_params_ = scan;
      if (scan && !user_sql_.empty()) RescanUserSQL();
      return true;
    }
    case prCompressBlobMode: compress_blob_mode_ = static_cast<Byte>(VarToInteger(value)); return true;
    case prDisableParamScan: disable_param_scan_ = VarToBoolean(value); return true;
    case prQuoteNames: quote_names_ = VarToBoolean(value); return true;
    case prEnableBCD: enable_bcd_ = VarToBoolean(value); return true;
    case prEnableFMTBCD: enable_fmt_bcd_ = VarToBoolean(value); return true;
    // Accepted without being stored, so code that sets them for every provider works here too.
    // GetProp answers them with fixed values or from params_processed_.
    case prOutParamValues:
    case prStoredProc:
    case prParamsProcessed:
    case prCommandTimeout:
    case prNonBlocking: return true;
    case prBatchIters: batch_iters_ = VarToInteger(value); return true;
    case prBatchOffset: batch_offset_ = VarToInteger(value); return true;
    default: AssertFailed(IntToStr(prop));
  }
}

bool TDalCommand::NonBlocking() {
  Variant value;
  return GetProp(prNonBlocking, value) && VarToBoolean(value);
}

bool TDalCommand::RowsAffectedOnOpen() {
  Variant value;
  return GetProp(prRowsAffectedOnOpen, value) && VarToBoolean(value);
}

namespace {

// A count GetProp answers as a Variant; false where it gives none.
bool GetCountProp(TDalCommand& command, Integer prop, Integer& rows) {
  Variant value;
  if (!command.GetProp(prop, value)) return false;
  rows = VarToInteger(value);
  return true;
}

}  // namespace

// The base GetProp has no case for prRowsAffected, so the command's class must answer it.
bool TDalCommand::GetRowsAffected(Integer& rows) { return GetCountProp(*this, prRowsAffected, rows); }

bool TDalCommand::GetParamsProcessed(Integer& rows) { return GetCountProp(*this, prParamsProcessed, rows); }

// Covers a different set from SetProp: the batch count and offset, for example, can be set there
// but have no case here.
bool TDalCommand::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case prScanParams: value = scan_params_; return true;
    case prDisableParamScan: value = disable_param_scan_; return true;
    case prQuoteNames: value = quote_names_; return true;
    case prOutParamValues: value = true; return true;
    case prRowsAffectedOnOpen:
    case prParamsFromServer:
    case prNonBlocking: value = false; return true;
    case prParamsProcessed: value = params_processed_; return true;
    case prCommandTimeout: value = 0; return true;
    default: AssertFailed(IntToStr(prop));
  }
}

}  // namespace halvoy
