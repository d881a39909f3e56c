/*
 * Runs SQL statements for a component whose behaviour depends on the provider behind its
 * connection. The text passes through ExpandedSQL; a server connection then scans it for
 * parameters, or ParseSQL does while there is none. CreateParams turns the command's descriptions
 * into named parameters and records in param_map_ which parameter serves which description;
 * WriteParams and ReadParamValues move values along that map, or leave the work to the base when
 * binding is by position. BeginConnection pushes changed options and fixes the transaction;
 * EndConnection lets it go unless the command stays prepared.
 */
#include "Common/universal/OmniSQL.h"

#include "Common/CommonConsts.h"
#include "Common/components/DAParams.h"
#include "Common/components/DATransaction.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalParamDesc.h"
#include "Common/sql/DalParser.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniParamBinding.h"
#include "Common/universal/OmniParams.h"
#include "Common/universal/OmniSqlFormatter.h"
#include "Common/universal/OmniTransaction.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TOmniSQL, TCustomDASQL)

TOmniSQL::TOmniSQL(TComponent* owner) : TCustomDASQL(owner) {}

// The parameters outlive this part of the component: they must not report to it any more.
TOmniSQL::~TOmniSQL() {
  if (TOmniParams* params = OmniParams()) params->SetMapOwner(nullptr);
}

void TOmniSQL::AfterConstruction() {
  TCustomDASQL::AfterConstruction();
  // The holder resolves the provider when it asks, so a change of connection needs no new holder.
  // SpecificOptions() dereferences it and must not be called before this point.
  specific_options_ = MakeOwned<TSpecificOptionsHolder>(this, [this](bool mustExist) -> TOmniProvider* {
    return mustExist ? GetProvider() : ProviderOrNone();
  });
  SetAutoCommit(true);
}

void TOmniSQL::BeforeDestruction() {
  TCustomDASQL::BeforeDestruction();
  // Released after the base has done its part, so UsedTransaction can still answer the fixed
  // transaction during that work.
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

TOmniParams* TOmniSQL::OmniParams() const { return dynamic_cast<TOmniParams*>(Params()); }

TOmniProvider* TOmniSQL::GetProvider() const { return ProviderOf(Connection(), const_cast<TOmniSQL*>(this)); }

TOmniProvider* TOmniSQL::ProviderOrNone() const { return halvoy::ProviderOrNone(Connection()); }

TOwned<TDAParams> TOmniSQL::CreateParamsObject() {
  auto params = MakeOwned<TOmniParams>(this);
  // Registering as map owner makes changes of the list reach ParamsChanged; the destructor undoes
  // it.
  params->SetMapOwner(this);
  return params;
}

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
  // A new command gets the current options here, and the cleared flag spares BeginConnection from
  // applying them again. Detaching with null needs no provider.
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
  // While a transaction is fixed it wins over the Transaction property, so a prepared statement
  // keeps its transaction when the property changes.
  return fixed_transaction_.Or([this] { return TCustomDASQL::UsedTransaction(); });
}

void TOmniSQL::ForgetTransaction(TDATransaction* transaction) {
  TCustomDASQL::ForgetTransaction(transaction);
  // The fixed pointer must go too, or UsedTransaction would go on answering a transaction that is
  // being given up.
  fixed_transaction_.Forget(transaction);
}

void TOmniSQL::Notification(TComponent* component, TOperation operation) {
  TCustomDASQL::Notification(component, operation);
  if (operation == opRemove) fixed_transaction_.Forget(component);
}

void TOmniSQL::BeginConnection(bool counted) {
  TCustomDASQL::BeginConnection(counted);
  TOmniProvider* provider = GetProvider();
  // Options changed after the command was made reach it here. Without a command the flag stays
  // set, and SetICommand applies the options later.
  if (specific_options_->IsModified() && ServerCommand() != nullptr) {
    provider->SetObjectProps(ServerCommand(), SpecificOptions());
    specific_options_->SetIsModified(false);
  }
  // UsedTransaction answers the fixed transaction if there is one, so a nested call keeps the same
  // one.
  fixed_transaction_.Fix(UsedTransaction());
}

void TOmniSQL::EndConnection() {
  TCustomDASQL::EndConnection();
  // A prepared command keeps its transaction past this point; otherwise the next BeginConnection
  // chooses anew.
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
  // Only a higher version counts: holding 2 while the connection is at 3 sends the text again and
  // rewrites the parameters with their values, then stores 3. With no command, just the number is
  // updated.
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
  // Covers the build itself, when the final text is not yet known. It is reset on both paths,
  // because left set it would keep UniversalSQL false for later statements.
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
  // An empty optional compares unequal to a string, so with no recorded call the text counts as
  // universal.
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
  // Cleared before the scan test, so a provider without parameter scan gets an empty list and the
  // text unchanged.
  if (params != nullptr) {
    params->BeginUpdate();
    params->Clear();
    params->EndUpdate();
  }
  if (!scan) return text;

  TOwned<TParser> parser = parserClass->Create(text);
  // Blanks come back as tokens, so in "a : b" a blank follows the colon and no parameter is made.
  // Quotes stay on the lexeme so that they can be recognised and stripped below.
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
    // Text is copied from the source by position, not from lexemes, so spacing and skipped
    // comments survive in the result.
    result.append(text, mark, colon - mark);
    code = parser->GetNext(lexem);
    const bool at = code == lxAt;
    if (at) code = parser->GetNext(lexem);
    mark = static_cast<std::size_t>(parser->CurrPos());
    // Numbers and keywords count as names too, so ":1" and ":select" are parameters. In "x::int"
    // the token after the first colon is the second colon, so both are copied and int is read as
    // plain text.
    const bool isName = code == LexemIdent || code == LexemNumber || code >= lxSQLFirst;
    if (params == nullptr || !isName) {
      // Not a parameter (a PostgreSQL cast "::" among others): the text stays as written.
      result.append(text, colon, mark - colon);
      continue;
    }
    String name = at ? "@" + lexem : lexem;
    if (name.size() >= 2 && name.front() == leftQuote && name.back() == rightQuote)
      name = name.substr(1, name.size() - 2);
    // "a = :id or b = :id" yields two markers but one parameter.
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
  params_kept_ = ParamScanDisabled();
  TCustomDAConnection* conn = ActiveConnection();
  if (conn != nullptr && conn->ServerConnection() != nullptr) {
    TCustomDASQL::ScanForParams();
  } else if ((ParamCheck() || ComponentState().Contains(csDesigning)) && !ParamScanDisabled()) {
    // No server connection can scan the text yet: the parameters come from the universal scan,
    // keeping the values of those that stay.
    TOmniParams fresh(this);
    ParseSQL(ExpandedSQL(), &fresh);
    // Values must be carried over before Assign replaces the old list.
    fresh.AssignValues(Params());
    Params()->Assign(&fresh);
    // One entry per distinct name: ":a, :b, :a" gives two. If the command later describes three,
    // WriteParams sees that the count differs and rebuilds the map.
    param_map_.clear();
    for (Integer i = 0; i < Params()->Count(); ++i) param_map_.push_back(Params()->Items(i));
  }
  if (TOmniConnection* omni = Connection()) macros_version_ = omni->MacrosVersion();
}

// ---- The parameter map -------------------------------------------------------------------------

TDAParam* TOmniSQL::FindParamByDesc(const String& name) const { return Params()->FindParam(name); }

void TOmniSQL::ParamsChanged() {
  if (!creating_params_) param_map_.clear();
}

bool TOmniSQL::BindsByPosition() const { return !ParamCheck() || building_proc_call_ || params_kept_; }

void TOmniSQL::CreateParams() {
  TDAParams* params = Params();
  TParamDescs* descs = ServerCommand()->Params();
  // Built aside and stored at the end, so a failure leaves an empty map, not a partial one.
  // Descriptions id, name, id give two parameters and the map first, second, first.
  std::vector<TDAParam*> map;
  creating_params_ = true;
  params->BeginUpdate();
  try {
    params->Clear();
    for (Integer i = 0; i < descs->Count(); ++i) {
      TParamDesc* desc = descs->GetItem(i);
      // A name the server describes again shares the parameter of its first description.
      TDAParam* param = params->FindParam(desc->GetName());
      if (param == nullptr) {
        param = static_cast<TDAParam*>(params->Add());
        AssignParam(param, desc);
      }
      map.push_back(param);
    }
  } catch (...) {
    // The update is closed and the flag dropped before the error goes on; otherwise ParamsChanged
    // would ignore later changes.
    params->EndUpdate();
    creating_params_ = false;
    param_map_.clear();
    throw;
  }
  params->EndUpdate();
  creating_params_ = false;
  param_map_ = std::move(map);
}

// The map is used while it has an entry per description; else it is rebuilt by name, a
// parameter added for a description that names none (unless the updater binds by name, when
// such a description stays as it is). Binding by name, the base writes the parameters too.
void TOmniSQL::WriteParams(bool writeValues) {
  TDAParams* params = Params();
  const bool byName = params->ParamsChangeType() == ctChanged;
  if (BindsByPosition() && !byName) {
    TCustomDASQL::WriteParams(writeValues);
    return;
  }
  TParamDescs* descs = ServerCommand()->Params();
  // A local copy, because adding a parameter below can trigger ParamsChanged, which clears
  // param_map_.
  std::vector<TDAParam*> map = param_map_;
  if (static_cast<Integer>(map.size()) != descs->Count()) {
    map.clear();
    for (Integer i = 0; i < descs->Count(); ++i) {
      TParamDesc* desc = descs->GetItem(i);
      TDAParam* param = FindParamByDesc(desc->GetName());
      if (param == nullptr && !byName) {
        param = static_cast<TDAParam*>(params->Add());
        AssignParam(param, desc);
      }
      map.push_back(param);
    }
    param_map_ = map;
  }
  Binding().WriteMappedParams(map, writeValues);
  if (!byName) {
    params->SetParamsChangeType(ctUnchanged);
    return;
  }
  bool same = params->Count() == descs->Count();
  for (Integer i = 0; same && i < descs->Count(); ++i)
    same = descs->GetItem(i)->GetName() == params->Items(i)->Name();
  // The count test above would accept a map whose entries stand in another order, so it is dropped
  // when names or their order differ, and the next write rebuilds it.
  if (!same) param_map_.clear();
  TCustomDASQL::WriteParams(writeValues);
}

void TOmniSQL::ReadParamValues() {
  if (BindsByPosition()) {
    TCustomDASQL::ReadParamValues();
    return;
  }
  TDalCommand* command = ServerCommand();
  Assert(command != nullptr, "ReadParamValues without a command");
  Variant pending;
  if (!command->GetProp(prOutParamValues, pending) || !VarToBoolean(pending)) return;
  TParamDescs* descs = command->Params();
  // Copied, so a change of Params while values are assigned cannot empty it under the loop.
  // Descriptions past its end are looked up by name.
  const std::vector<TDAParam*> map = param_map_;
  const bool readsUnknown = UnknownParamsAreInOut();
  for (Integer i = 0; i < descs->Count(); ++i) {
    TParamDesc* desc = descs->GetItem(i);
    TDAParam* param = i < static_cast<Integer>(map.size()) ? map[static_cast<std::size_t>(i)]
                                                           : FindParamByDesc(desc->GetName());
    if (param == nullptr) continue;
    const TParamType direction = param->ParamType();
    if (direction != ptInput && (readsUnknown || direction != ptUnknown)) AssignParamValue(param, desc);
  }
  command->SetProp(prOutParamValues, false);
}

void TOmniSQL::AssignParamDescValue(TParamDesc* desc, TDAParam* param) {
  if (!BindObjectRows(Binding(), desc, param)) TCustomDASQL::AssignParamDescValue(desc, param);
}

// Only an object the description holds itself (a provider's command makes one for a value the
// server returned, as a cursor a function opened) is taken over. An object of its value that it
// does not hold was lent by a parameter, which may be gone by now: it is left alone.
void TOmniSQL::AssignParam(TDAParam* param, TParamDesc* desc) {
  TCustomDASQL::AssignParam(param, desc);
  TSharedObject* returned = desc->GetParamObject();
  if (returned == nullptr) return;
  const Variant value = desc->GetValue();
  if (value.VType() != varByRef || value.Data().VPointer != static_cast<TObject*>(returned)) return;
  auto* omni = dynamic_cast<TOmniParam*>(param);
  if (omni == nullptr || !omni->HoldReturnedObject(returned)) return;
  // Cleared only after the parameter has accepted the object, so a refusal leaves the description
  // intact.
  desc->SetValue(Null());
  desc->SetParamObject(nullptr);
}

TDAParam* TOmniSQL::FindResultParam() const {
  TDAParam* result = TCustomDASQL::FindResultParam();
  // The fallback goes by the name Result. A result of unknown type is turned into an integer
  // parameter, although the method is const.
  if (result == nullptr) result = Params()->FindParam("Result");
  if (result != nullptr && result->DataType() == ftUnknown) result->SetDataType(ftInteger);
  return result;
}

// ---- Statements, with data-access errors raised as EOmniError ----------------------------------

void TOmniSQL::InternalPrepare() {
  // Checked before the statement is prepared, so the command gets the text with the current
  // macros.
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
