// The universal SQL component: a SQL command component whose command, options and parameter
// names come from the provider of its universal connection, whose text passes through the
// connection's universal macros and escapes, and which raises data-access errors as EOmniError.
#pragma once

#include <optional>
#include <vector>

#include "Common/components/DASQL.h"
#include "Common/universal/FixedTransaction.h"
#include "Common/universal/OmniOptions.h"

namespace halvoy {

class TOmniConnection;
class TOmniParams;
class TOmniProvider;
class TOmniTransaction;

class TOmniSQL : public TCustomDASQL {
  HALVOY_CLASS(TOmniSQL, TCustomDASQL)
 public:
  explicit TOmniSQL(TComponent* owner);
  ~TOmniSQL() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // The provider of the connection; "Connection is not defined" without one.
  TOmniProvider* GetProvider() const;
  TOmniConnection* Connection() const;
  void SetConnection(TOmniConnection* value);
  TOmniTransaction* Transaction() const;
  void SetTransaction(TOmniTransaction* value);
  TOmniParams* OmniParams() const;

  TSpecificOptionsList& SpecificOptions() noexcept { return specific_options_->Values(); }
  const TSpecificOptionsList& SpecificOptions() const noexcept { return specific_options_->Values(); }
  void SetSpecificOptions(const TStrings& value);
  // The transaction the component stays with while it is prepared or running; none otherwise.
  TDATransaction* FixedTransaction() const noexcept { return fixed_transaction_.Get(); }
  // Whether the text passes through the universal macros and escapes: not while it is a
  // procedure call that CreateProcCall built.
  bool UniversalSQL() const;

  // After the connection's macros changed: the command takes the text again.
  void CheckMacrosVersion();
  // The text with its parameter references as "?" markers; params, when given, is filled with
  // one parameter per distinct name. Used while no server connection can scan the text.
  String ParseSQL(const String& text, TDAParams* params) const;
  // The parameter of a server description's name (through the provider's NormalizeParamName).
  TDAParam* FindParamByDesc(const String& name) const;
  // The parameter of each of the command's descriptions, in their order; an entry may be none.
  // Rebuilt when it does not match the descriptions; cleared by any change of Params.
  const std::vector<TDAParam*>& ParamMap() const noexcept { return param_map_; }
  // Params changed: the map no longer holds, unless the component is filling them itself.
  void ParamsChanged();

  String ExpandedSQL() const override;
  TDAParam* FindResultParam() const override;
  TFieldTypeMapClass GetFieldTypeMapClass() const override;
  TDATransaction* UsedTransaction() const override;
  void ForgetTransaction(TDATransaction* transaction) override;
  void BeginConnection(bool counted) override;
  void EndConnection() override;
  void CreateProcCall(const String& name, bool needDescribe, bool isQuery) override;

 protected:
  void AssignTo(TPersistent* dest) const override;
  void Notification(TComponent* component, TOperation operation) override;
  void SetICommand(TDalCommand* command) override;
  TOwned<TDAParams> CreateParamsObject() override;
  TDATransaction* GetTransaction() const override;
  void InternalPrepare() override;
  void InternalUnPrepare() override;
  void InternalExecute(Integer iters, Integer offset) override;
  void ScanForParams() override;
  bool NeedRecreateProcCall() const override;
  bool UnknownParamsAreInOut() const override;
  // One parameter per name of the command's descriptions; the map takes each description's.
  void CreateParams() override;
  // Each description gets its parameter of the map (see the source).
  void WriteParams(bool writeValues) override;
  // Output values, description by description, to the parameters of the map.
  void ReadParamValues() override;
  // A parameter of several blob or cursor values: the description gets the provider's object of
  // each row (a row without one gets a new object of the parameter first).
  void AssignParamDescValue(TParamDesc* desc, TDAParam* param) override;
  // A new parameter also takes over the object the description made for its value (see the
  // source); the description lets go of it, so the parameter is its one holder.
  void AssignParam(TDAParam* param, TParamDesc* desc) override;

 private:
  // Whether the base binds by position: the text is a procedure call being built, or it was
  // set with its parameters kept, or scanning is off.
  bool BindsByPosition() const;

  TOmniProvider* ProviderOrNone() const;

  TOwned<TSpecificOptionsHolder> specific_options_;
  TFixedTransaction fixed_transaction_;
  Integer macros_version_ = 0;
  // The global universal-SQL switch, which nothing turns off.
  bool universal_sql_ = true;
  bool building_proc_call_ = false;
  // The text was last set with its parameters kept (no scan).
  bool params_kept_ = false;
  std::vector<TDAParam*> param_map_;
  bool creating_params_ = false;
  std::optional<String> proc_call_text_;
};

}  // namespace halvoy
