// The SQL monitor: class-level hooks that connections, transactions, commands and datasets call,
// and the component that turns each traced event into texts for its sinks (the debug routine, the
// monitor client over TCP and OnSQL).
#pragma once

#include <vector>

#include "Common/server/DalPoolMonitor.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/Persistent.h"

namespace halvoy {

class TCustomDAConnection;
class TCustomDASQLMonitor;
class Exception;
class TDAParam;
class TDAParams;
class TTraceMonitor;
struct TMonitorEvent;

enum TDATraceFlag : Byte {
  tfQPrepare,
  tfQExecute,
  tfQFetch,
  tfError,
  tfStmt,
  tfConnect,
  tfTransact,
  tfBlob,
  tfService,
  tfMisc,
  tfParams,
  tfObjDestroy,
  tfPool,
};
// A set of TDATraceFlag, bit n for flag n.
using TDATraceFlags = Word;
constexpr TDATraceFlags TraceFlagBit(TDATraceFlag flag) noexcept {
  return static_cast<TDATraceFlags>(1u << flag);
}
inline constexpr TDATraceFlags kDefaultTraceFlags =
    TraceFlagBit(tfQPrepare) | TraceFlagBit(tfQExecute) | TraceFlagBit(tfError) | TraceFlagBit(tfConnect) |
    TraceFlagBit(tfTransact) | TraceFlagBit(tfMisc) | TraceFlagBit(tfParams);

enum TMonitorOption : Byte { moDialog, moSQLMonitor, moTraceMonitor, moCustom, moHandled };
// A set of TMonitorOption, bit n for option n.
using TMonitorOptions = Byte;
constexpr TMonitorOptions MonitorOptionBit(TMonitorOption option) noexcept {
  return static_cast<TMonitorOptions>(1u << option);
}
inline constexpr TMonitorOptions kDefaultMonitorOptions =
    MonitorOptionBit(moDialog) | MonitorOptionBit(moSQLMonitor) | MonitorOptionBit(moTraceMonitor) |
    MonitorOptionBit(moCustom);

using TOnSQLEvent = TMethod<void(TObject* sender, const String& text, TDATraceFlag flag)>;
// Shows a statement about to run: the component, its text, its parameters (may be null) and the
// label ("Prepare", "Unprepare", "Execute", ...). None is installed by default.
using TDebugDialogProc = void (*)(TObject* component, const String& sql, TDAParams* params,
                                  const String& label);
// Fills the call stack sent with a start event. None is installed by default.
using TCallStackProc = void (*)(std::vector<WideString>& stack);
void SetDebugDialogProc(TDebugDialogProc proc) noexcept;
void SetCallStackProc(TCallStackProc proc) noexcept;

// What the monitor reads of a traced SQL component or query dataset. Both implement it; an object
// without it has no connection, no Debug switch and no rows affected as far as the monitor knows.
class IDAMonitoredClient {
 public:
  virtual TCustomDAConnection* MonitorConnection() const = 0;
  // Whether its Debug property is on.
  virtual bool MonitorDebug() const { return false; }
  virtual Integer MonitorRowsAffected() const { return 0; }
  // True for the SQL component (object type 3), false for a dataset (4).
  virtual bool MonitorIsSQLComponent() const { return false; }

 protected:
  ~IDAMonitoredClient() = default;
};

// The monitor class's hooks. Each asks GetMonitor for the active monitor and passes the event on;
// without one only the prepare, unprepare and execute starts reach the debug routine. "start" is
// true for the call before the operation; eventId carries the TCP event id from start to end.
class TSQLMonitorMeta : public TDalPoolMonitorMeta {
 public:
  using TDalPoolMonitorMeta::TDalPoolMonitorMeta;
  // The process's active monitor of this class; none in the base.
  virtual TCustomDASQLMonitor* GetMonitor() const = 0;
  virtual String GetMonitorName() const = 0;

  bool HasMonitor() const { return GetMonitor() != nullptr; }
  void SQLPrepare(TObject* object, const String& sql, bool start, Integer& eventId, TDAParams* params) const;
  void SQLUnprepare(TObject* object, const String& sql, bool start, Integer& eventId,
                    TDAParams* params) const;
  // label: empty for a plain execution ("Execute" to the debug routine), "Refresh", ...
  void SQLExecute(TObject* object, const String& sql, bool start, Integer& eventId, const String& label,
                  TDAParams* params) const;
  void DBConnect(TCustomDAConnection* connection, bool start, Integer& eventId) const;
  void DBDisconnect(TCustomDAConnection* connection, bool start, Integer& eventId) const;
  // object: a connection or a transaction component.
  void TRStart(TComponent* object, bool start, Integer& eventId) const;
  void TRCommit(TComponent* object, bool start, Integer& eventId) const;
  void TRRollback(TComponent* object, bool start, Integer& eventId) const;
  void TRSavepoint(TComponent* transaction, const String& name, bool start, Integer& eventId) const;
  void TRRollbackToSavepoint(TComponent* transaction, const String& name, bool start, Integer& eventId) const;
  void TRReleaseSavepoint(TComponent* transaction, const String& name, bool start, Integer& eventId) const;
  void TRCommitRetaining(TComponent* transaction, bool start, Integer& eventId) const;
  void TRRollbackRetaining(TComponent* transaction, bool start, Integer& eventId) const;
  void DBError(const Exception& error) const;
  void ObjectDestroyed(TObject* object) const;
  void PoolMessage(TObject* pool, const String& message, Integer connectionCount,
                   const String& poolParams) const override;
};
using TSQLMonitorClass = const TSQLMonitorMeta*;

// The metaclass of monitor class T: it answers with T's static GetMonitor and GetMonitorName.
template <class T>
class TSQLMonitorMetaOf : public TClassOf<T, TSQLMonitorMeta> {
 public:
  using TClassOf<T, TSQLMonitorMeta>::TClassOf;
  TCustomDASQLMonitor* GetMonitor() const override { return T::GetMonitor(); }
  String GetMonitorName() const override { return T::GetMonitorName(); }
};

// The monitor class of cls, or of its nearest ancestor that has one.
TSQLMonitorClass SQLMonitorClassOf(TClass cls);

class TTraceMonitorOptions : public TPersistent {
  HALVOY_CLASS(TTraceMonitorOptions, TPersistent)
 public:
  String Host;
  Integer Port = 1000;
  Integer ReconnectTimeout = 5000;
  Integer SendTimeout = 1000;

 protected:
  void AssignTo(TPersistent* dest) const override;
};

class TCustomDASQLMonitor : public TComponent {
  HALVOY_CLASS(TCustomDASQLMonitor, TComponent)
 public:
  explicit TCustomDASQLMonitor(TComponent* owner);
  ~TCustomDASQLMonitor() override;
  // Becomes the active monitor when there is none, and activates itself unless read from a form.
  void AfterConstruction() override;
  void BeforeDestruction() override;
  void Loaded() override;

  static TCustomDASQLMonitor* GetMonitor() { return nullptr; }
  static String GetMonitorName() { return "DataAccess"; }
  TSQLMonitorClass MonitorClass() const;

  bool Active() const noexcept { return active_; }
  void SetActive(bool value);
  TMonitorOptions Options() const noexcept { return options_; }
  void SetOptions(TMonitorOptions value);
  TDATraceFlags TraceFlags() const noexcept { return trace_flags_; }
  void SetTraceFlags(TDATraceFlags value) noexcept { trace_flags_ = value; }
  TTraceMonitorOptions* TraceMonitorOptions() const noexcept { return trace_monitor_options_.get(); }
  void SetTraceMonitorOptions(const TTraceMonitorOptions* value);
  TOnSQLEvent OnSQL;

  // The texts every sink shares.
  Integer GetObjectID(const TObject* object) const;
  String GetObjectName(const TObject* object) const;
  String GetObjectInfo(const TObject* object) const;
  String GetParamsText(TDAParams* params) const;

  // ---- The handlers the hooks call
  void DoPrepare(TObject* object, const String& sql, bool start, Integer& eventId, TDAParams* params);
  void DoUnprepare(TObject* object, const String& sql, bool start, Integer& eventId, TDAParams* params);
  virtual void DoExecute(TObject* object, const String& sql, bool start, Integer& eventId,
                         const String& label, TDAParams* params);
  void DoConnect(TCustomDAConnection* connection, bool start, Integer& eventId);
  void DoDisconnect(TCustomDAConnection* connection, bool start, Integer& eventId);
  virtual void DoTRStart(TComponent* object, bool start, Integer& eventId);
  virtual void DoTRCommit(TComponent* object, bool start, Integer& eventId);
  virtual void DoTRRollback(TComponent* object, bool start, Integer& eventId);
  void DoSavepoint(TComponent* transaction, const String& name, bool start, Integer& eventId);
  void DoRollbackToSavepoint(TComponent* transaction, const String& name, bool start, Integer& eventId);
  void DoReleaseSavepoint(TComponent* transaction, const String& name, bool start, Integer& eventId);
  void DoCommitRetaining(TComponent* transaction, bool start, Integer& eventId);
  void DoRollbackRetaining(TComponent* transaction, bool start, Integer& eventId);
  void DoError(const Exception& error);
  void DoObjectDestroyed(TObject* object);
  void DoPoolMessage(TObject* pool, const String& message, Integer connectionCount, const String& poolParams);

 protected:
  // The outside SQL monitor server of the desktop platform: nothing answers it here, so
  // registering fails and is ignored, as a failed registration is.
  virtual void RegisterClient() {}
  virtual void UnregisterClient() {}
  // Designing, or the owner is not being read from a form.
  virtual bool CanActivate() const;
  // A transaction's or client's connection, a pool's manager; else none.
  virtual TObject* GetParentObject(const TObject* object) const;
  // Connection 1, transaction 2, SQL component 3, dataset 4, pool 5, else 0.
  virtual Integer GetObjectType(const TObject* object) const;
  // Becomes the class's active monitor; the base has none to become.
  virtual void SetAsActive() {}
  // Whether a transaction component's connection reports a transaction id, and the id.
  virtual bool HasTransactionID(const TObject* /*object*/) const { return false; }
  virtual String GetTransactionID(const TObject* /*object*/) const { return String(); }
  virtual String GetParamDataType(TDAParam* param) const;
  virtual String GetParamParamType(TDAParam* param) const;
  virtual String GetParamValue(TDAParam* param) const;

 private:
  bool Traces(TDATraceFlag flag) const noexcept {
    return active_ && (trace_flags_ & TraceFlagBit(flag)) != 0;
  }
  bool Has(TMonitorOption option) const noexcept { return (options_ & MonitorOptionBit(option)) != 0; }
  void StartTraceMonitor();
  void ReleaseTraceMonitor();
  // The SQL monitor server's add-statement call; nothing listens here.
  void SendToSQLMonitor(const String& /*text*/) {}
  void CallOnSQL(const String& text, TDATraceFlag flag);
  bool DebugDialogAllowed(TObject* object) const;
  void FillParams(TDAParams* params, TMonitorEvent& event) const;
  // The event to the monitor client: a start event (eventId receives its id) or an end event.
  void SendTraceMonitorEvent(Integer eventType, TObject* object, const String& description, const String& sql,
                             TDAParams* params, bool start, Integer& eventId, bool failed = false,
                             const String& errorText = String(), bool withParent = true);
  void TraceStatement(const char* prefix, const char* onSQLPrefix, Integer eventType, TDATraceFlag flag,
                      TObject* object, const String& sql, bool start, Integer& eventId, const String& label,
                      TDAParams* params, bool monitorOnBothCalls);
  void TraceTransaction(const char* prefix, Integer eventType, TComponent* object, bool start,
                        Integer& eventId);
  void TraceSavepoint(const char* prefix, TComponent* transaction, const String& name, bool start,
                      Integer& eventId);

  bool active_ = false;
  TDATraceFlags trace_flags_ = kDefaultTraceFlags;
  TMonitorOptions options_ = kDefaultMonitorOptions;
  bool streamed_active_ = true;
  TOwned<TTraceMonitorOptions> trace_monitor_options_;
  TTraceMonitor* trace_monitor_ = nullptr;  // the process-wide client, while the TCP sink is on
};

}  // namespace halvoy
