#include "Common/universal/OmniSQL.h"

#include "Common/CommonConsts.h"
#include "Common/components/DAParams.h"
#include "Common/components/DATransaction.h"
#include "Common/server/DalAccess.h"
#include "Common/sql/DalParser.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniParams.h"
#include "Common/universal/OmniSqlFormatter.h"
#include "Common/universal/OmniTransaction.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TOmniSQL, TCustomDASQL)

TOmniSQL::TOmniSQL(TComponent* owner) : TCustomDASQL(owner) {}

TOmniSQL::~TOmniSQL() = default;

void TOmniSQL::AfterConstruction() {
  TCustomDASQL::AfterConstruction();
  specific_options_ = MakeOwned<TSpecificOptionsHolder>(this, [this](bool mustExist) -> TOmniProvider* {
    return mustExist ? GetProvider() : ProviderOrNone();
  });
  SetAutoCommit(true);
}

void TOmniSQL::BeforeDestruction() {
  TCustomDASQL::BeforeDestruction();
  fixed_transaction_.Release();
}

void TOmniSQL::AssignTo(TPersistent* dest) const {
  TCustomDASQL::AssignTo(dest);
  if (auto* target = dynamic_cast<TOmniSQL*>(dest)) target->SetSpecificOptions(SpecificOptions());
}

void TOmniSQL::SetSpecificOptions(const TStrings& value) { SpecificOptions().Assign(&value); }

TOmniConnection* TOmniSQL::Connection() const { return dynamic_cast<TOmniConnection*>(ActiveConnection()); }

void TOmniSQL::SetConnection(TOmniConnection* value) { TCustomDASQL::SetConnection(value); }

void TOmniSQL::SetTransaction(TOmniTransaction* value) { TCustomDASQL::SetTransaction(value); }

TOmniTransaction* TOmniSQL::Transaction() const {
  return dynamic_cast<TOmniTransaction*>(TCustomDASQL::Transaction());
}

TOmniParams* TOmniSQL::OmniParams() const { return static_cast<TOmniParams*>(Params()); }

TOmniProvider* TOmniSQL::GetProvider() const { return ProviderOf(Connection(), const_cast<TOmniSQL*>(this)); }

TOmniProvider* TOmniSQL::ProviderOrNone() const { return halvoy::ProviderOrNone(Connection()); }

TOwned<TDAParams> TOmniSQL::CreateParamsObject() { return MakeOwned<TOmniParams>(this); }

TFieldTypeMapClass TOmniSQL::GetFieldTypeMapClass() const {
  const TOmniProvider* provider = ProviderOrNone();
  const TFieldTypeMapClass cls = provider != nullptr ? provider->GetFieldTypeMapClass() : nullptr;
  return cls != nullptr ? cls : TCustomDASQL::GetFieldTypeMapClass();
}

bool TOmniSQL::NeedRecreateProcCall() const {
  const TOmniProvider* provider = ProviderOrNone();
  return provider != nullptr ? provider->NeedRecreateProcCall() : TCustomDASQL::NeedRecreateProcCall();
}

bool TOmniSQL::UnknownParamsAreInOut() const {
  const TOmniProvider* provider = ProviderOrNone();
  return provider != nullptr ? provider->ReadsUnknownTypeParams() : TCustomDASQL::UnknownParamsAreInOut();
}

// ---- The command and its options ---------------------------------------------------------------

void TOmniSQL::SetICommand(TDalCommand* command) {
  TCustomDASQL::SetICommand(command);
  if (command != nullptr) {
    GetProvider()->SetObjectProps(command, SpecificOptions());
    specific_options_->SetIsModified(false);
  }
}

// ---- Transactions ------------------------------------------------------------------------------

TDATransaction* TOmniSQL::GetTransaction() const {
  // The switch for a connection-owned default transaction is off: the connection's
  // DefaultTransaction stands in for an unset one.
  if (TDATransaction* tr = TCustomDASQL::GetTransaction()) return tr;
  TCustomDAConnection* conn = ActiveConnection();
  return conn != nullptr ? conn->DefaultTransaction() : nullptr;
}

TDATransaction* TOmniSQL::UsedTransaction() const {
  return fixed_transaction_.Or([this] { return TCustomDASQL::UsedTransaction(); });
}

void TOmniSQL::ForgetTransaction(TDATransaction* transaction) {
  TCustomDASQL::ForgetTransaction(transaction);
  fixed_transaction_.Forget(transaction);
}

void TOmniSQL::Notification(TComponent* component, TOperation operation) {
  TCustomDASQL::Notification(component, operation);
  if (operation == opRemove) fixed_transaction_.Forget(component);
}

void TOmniSQL::BeginConnection(bool counted) {
  TCustomDASQL::BeginConnection(counted);
  TOmniProvider* provider = GetProvider();
  if (specific_options_->IsModified() && ServerCommand() != nullptr) {
    provider->SetObjectProps(ServerCommand(), SpecificOptions());
    specific_options_->SetIsModified(false);
  }
  fixed_transaction_.Fix(UsedTransaction());
}

void TOmniSQL::EndConnection() {
  TCustomDASQL::EndConnection();
  fixed_transaction_.ReleaseUnless(ServerCommand() != nullptr && ServerCommand()->GetPrepared());
}

// ---- The universal SQL pass --------------------------------------------------------------------

String TOmniSQL::ExpandedSQL() const {
  String text = TCustomDASQL::ExpandedSQL();
  if (UniversalSQL()) {
    if (TOmniConnection* conn = Connection()) conn->ExpandUniversalSQL(text);
  }
  return text;
}

void TOmniSQL::CheckMacrosVersion() {
  TOmniConnection* conn = Connection();
  if (conn == nullptr || conn->MacrosVersion() <= macros_version_) return;
  if (ServerCommand() != nullptr) {
    SetICommandSQL();
    WriteParams(true);
  }
  macros_version_ = conn->MacrosVersion();
}

// The call is the provider's own text: it is sent as built, while the text is that call. A text
// set later is universal again, since a connection runs its procedure calls and its statements
// through the same component.
void TOmniSQL::CreateProcCall(const String& name, bool needDescribe, bool isQuery) {
  building_proc_call_ = true;
  proc_call_text_.reset();
  try {
    TCustomDASQL::CreateProcCall(name, needDescribe, isQuery);
  } catch (...) {
    building_proc_call_ = false;
    throw;
  }
  building_proc_call_ = false;
  proc_call_text_ = SQL()->Text();
}

bool TOmniSQL::UniversalSQL() const {
  return universal_sql_ && !building_proc_call_ && proc_call_text_ != SQL()->Text();
}

// ---- The parameter scan ------------------------------------------------------------------------

String TOmniSQL::ParseSQL(const String& text, TDAParams* params) const {
  char leftQuote = '"';
  char rightQuote = '"';
  TParserClass parserClass = ParserClassOf<TSQLParser>();
  bool scan = true;
  if (TOmniProvider* provider = ProviderOrNone()) {
    const TOmniSqlFormatter& formatter = Connection()->SqlFormatter();
    leftQuote = formatter.LeftQuote();
    rightQuote = formatter.RightQuote();
    parserClass = provider->GetParserClass();
    scan = provider->IsParamScanSupported();
  }
  if (params != nullptr) {
    params->BeginUpdate();
    params->Clear();
    params->EndUpdate();
  }
  if (!scan) return text;

  TOwned<TParser> parser = parserClass->Create(text);
  parser->SetSkipBlanks(false);
  parser->SetSkipComments(true);
  parser->SetKeepQuotes(true);
  parser->SetUpperKeywords(true);
  String result;
  std::size_t mark = 0;
  String lexem;
  for (;;) {
    Integer code = parser->GetNext(lexem);
    if (code == LexemEnd) break;
    if (code != lxColon) continue;
    const auto colon = static_cast<std::size_t>(parser->PrevPos());
    result.append(text, mark, colon - mark);
    code = parser->GetNext(lexem);
    const bool at = code == lxAt;
    if (at) code = parser->GetNext(lexem);
    mark = static_cast<std::size_t>(parser->CurrPos());
    const bool isName = code == LexemIdent || code == LexemNumber || code >= lxSQLFirst;
    if (params == nullptr || !isName) {
      // Not a parameter (a PostgreSQL cast "::" among others): the text stays as written.
      result.append(text, colon, mark - colon);
      continue;
    }
    String name = at ? "@" + lexem : lexem;
    if (name.size() >= 2 && name.front() == leftQuote && name.back() == rightQuote)
      name = name.substr(1, name.size() - 2);
    if (params->FindParam(name) == nullptr) {
      auto* param = static_cast<TDAParam*>(params->Add());
      param->SetName(name);
    }
    result += '?';
  }
  if (mark < text.size()) result.append(text, mark);
  return result;
}

void TOmniSQL::ScanForParams() {
  TCustomDAConnection* conn = ActiveConnection();
  if (conn != nullptr && conn->ServerConnection() != nullptr) {
    TCustomDASQL::ScanForParams();
  } else if ((ParamCheck() || ComponentState().Contains(csDesigning)) && !ParamScanDisabled()) {
    // No server connection can scan the text yet: the parameters come from the universal scan,
    // keeping the values of those that stay.
    TOmniParams fresh(this);
    ParseSQL(ExpandedSQL(), &fresh);
    fresh.AssignValues(Params());
    Params()->Assign(&fresh);
  }
  if (TOmniConnection* omni = Connection()) macros_version_ = omni->MacrosVersion();
}

TDAParam* TOmniSQL::FindResultParam() const {
  TDAParam* result = TCustomDASQL::FindResultParam();
  if (result == nullptr) result = Params()->FindParam("Result");
  if (result != nullptr && result->DataType() == ftUnknown) result->SetDataType(ftInteger);
  return result;
}

// ---- Statements, with data-access errors raised as EOmniError ----------------------------------

void TOmniSQL::InternalPrepare() {
  CheckMacrosVersion();
  RunWrappingOmniErrors([&] { TCustomDASQL::InternalPrepare(); });
}

void TOmniSQL::InternalUnPrepare() {
  RunWrappingOmniErrors([&] { TCustomDASQL::InternalUnPrepare(); });
}

void TOmniSQL::InternalExecute(Integer iters, Integer offset) {
  CheckMacrosVersion();
  RunWrappingOmniErrors([&] { TCustomDASQL::InternalExecute(iters, offset); });
}

}  // namespace halvoy
