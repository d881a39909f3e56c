// The query dataset's provider interface: statements and delta rows a data provider sends through
// the dataset, and the transaction questions it asks.
#include "Common/CommonConsts.h"
#include "Common/components/DADataSet.h"
#include "Common/components/DADataSetPrivate.h"
#include "Common/components/DADataSetUpdater.h"
#include "Common/components/DAParams.h"
#include "Common/components/DATransaction.h"
#include "Common/sql/DalParser.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

using dataset_detail::UpdaterOf;

namespace {

// Each "?" marker (outside strings and comments) becomes ":" and its 1-based place.
String NumberQuestionMarkers(const String& sql, TParserClass parserClass) {
  // Copies the text between markers and replaces each marker: "a=? AND b=?" becomes "a=:1 AND
  // b=:2". The first marker is at offset 2, so "a=" is copied and copying resumes at 3; the second
  // is at 10 and copying resumes at 11, the end, where the last append adds nothing.
  TOwned<TParser> parser = parserClass->Create(sql);
  // Blanks and comments are lexems of their own, so a marker's place is where it begins.
  parser->SetSkipBlanks(false);
  parser->SetSkipComments(false);
  String result;
  std::size_t copied = 0;
  Integer number = 0;
  String lexem;
  for (Integer code = parser->GetNext(lexem); code != LexemEnd; code = parser->GetNext(lexem)) {
    if (code != lxQuestion) continue;
    const auto at = static_cast<std::size_t>(parser->PrevPos());
    result.append(sql, copied, at - copied);
    result += ":" + IntToStr(++number);
    copied = static_cast<std::size_t>(parser->CurrPos());
  }
  result.append(sql, copied, String::npos);
  return result;
}

// The statement on query, its parameters taken by place and named after it.
Integer RunProviderStatement(TCustomDADataSet& query, const String& sql, TParams* params, bool debug,
                             TParserClass parserClass) {
  // Parameter checking must be on before the text is set, so that the numbered markers become
  // parameters.
  query.SetParamCheck(true);
  query.SQL()->SetText(NumberQuestionMarkers(sql, parserClass));
  if (params != nullptr) {
    TDAParams* own = query.Params();
    // The given list replaces the one made from the text, then each entry is renamed to its
    // 1-based place, so the first matches ":1" whatever name it came with. A parameter of unknown
    // direction is treated as input.
    own->Assign(params);
    for (Integer i = 0; i < own->Count(); ++i) {
      TDAParam* param = own->Items(i);
      param->SetName(IntToStr(i + 1));
      if (param->ParamType() == ptUnknown) param->SetParamType(ptInput);
    }
  }
  query.SetDebug(debug);
  query.Execute();
  return query.AffectedRowCount();
}

}  // namespace

// A caller that wants rows gets a new dataset of its own, handed over only after the statement has
// run, so an error leaves its pointer untouched. Without a result set the updater's provider query
// is used instead. Both ways parse with this dataset's parser class and return the affected row
// count.
Integer TCustomDADataSet::PSExecuteStatement(const String& sql, TParams* params,
                                             TOwned<TDataSet>* resultSet) {
  if (resultSet != nullptr) {
    TCustomDAConnection* conn = GetUsedConnection();
    if (conn == nullptr) DatabaseError(SConnectionNotDefined, this);
    TOwned<TCustomDADataSet> query = conn->CreateDataSet();
    const Integer rows = RunProviderStatement(*query, sql, params, debug_, GetParserClass());
    *resultSet = std::move(query);
    return rows;
  }
  CheckDataSetService();
  TDADataSetUpdater* updater = UpdaterOf(this);
  if (updater == nullptr) DatabaseError(SConnectionNotDefined, this);
  return RunProviderStatement(*updater->ProviderQuery(), sql, params, debug_, GetParserClass());
}

TParams* TCustomDADataSet::PSGetParams() { return params_.get(); }

// An empty list changes nothing, and one at least as long as the dataset's replaces it whole. A
// shorter list is merged by name, then by place: with own parameters A, B, C and given X, B, X
// finds no match and goes to place 0, A, while B is found by name. The place is always valid, as
// the given list is shorter.
void TCustomDADataSet::PSSetParams(TParams* params) {
  if (params == nullptr || params->Count() == 0) return;
  if (params->Count() >= params_->Count()) {
    params_->Assign(params);
    return;
  }
  TUpdateScope<TCollection> scope(*params_);
  for (Integer i = 0; i < params->Count(); ++i) {
    TParam* given = params->Items(i);
    TParam* own = params_->FindParam(given->Name());
    if (own == nullptr) own = params_->Items(i);
    own->Assign(given);
  }
}

void TCustomDADataSet::PSSetCommandText(const String& text) {
  // An empty text keeps the current SQL instead of clearing it.
  if (!text.empty()) sql_->SetText(text);
}

void TCustomDADataSet::PSReset() {
  TMemDataSet::PSReset();
  // Only an open dataset is closed and opened again to run its query anew; a closed one stays
  // closed.
  if (!Active()) return;
  Close();
  Open();
}

bool TCustomDADataSet::PSInTransaction() const {
  const TDATransaction* tr = GetUsedUpdateTransaction();
  return tr != nullptr && tr->Active();
}

namespace {

// The provider ends what it starts only while nobody else commits: the dataset and its connection
// both commit by themselves.
TDATransaction* ProviderTransaction(const TCustomDADataSet& dataSet) {
  const TCustomDAConnection* conn = dataSet.GetUsedConnection();
  // Null here makes both the start and the end below do nothing, leaving the transaction to
  // whoever controls it.
  if (conn == nullptr || !dataSet.AutoCommit() || !conn->AutoCommit()) return nullptr;
  return dataSet.GetUsedUpdateTransaction();
}

}  // namespace

void TCustomDADataSet::PSStartTransaction() {
  if (TDATransaction* tr = ProviderTransaction(*this)) tr->StartTransaction();
}

// The same test as at the start is made again, so the auto-commit settings should not change
// between the two calls. A transaction no longer active is left alone.
void TCustomDADataSet::PSEndTransaction(bool commit) {
  TDATransaction* tr = ProviderTransaction(*this);
  if (tr == nullptr || !tr->Active()) return;
  if (commit)
    tr->Commit();
  else
    tr->Rollback();
}

// The event handler goes first and ends the matter only by answering uaApplied; the action starts
// as uaFail, so a handler that leaves it alone passes the row on to the updater. The handler can
// also be called with a null delta, which the updater never receives. False means that nobody
// applied the row.
bool TCustomDADataSet::PSUpdateRecord(TUpdateKind updateKind, TDataSet* delta) {
  if (OnUpdateRecord) {
    TUpdateAction action = uaFail;
    OnUpdateRecord(delta, updateKind, action);
    if (action == uaApplied) return true;
  }
  if (delta == nullptr) return false;
  CheckDataSetService();
  TDADataSetUpdater* updater = UpdaterOf(this);
  return updater != nullptr && updater->PSUpdateRecord(updateKind, delta);
}

}  // namespace halvoy
