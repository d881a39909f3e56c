/*
 * Passes database activity on to whoever is watching it. The hooks on the monitor's metaclass ask
 * GetMonitor for the current component and forward to its Do methods, which test the trace flags,
 * build a text and hand it to the sinks switched on in the options: a debug dialog, the SQL
 * monitor, the trace client and the OnSQL event. An operation with a duration is reported by two
 * calls, start true and then false, sharing one eventId: the first call fills it and the second
 * sends it back so that the two can be paired. SetActive and SetOptions decide when the SQL
 * monitor registration and the trace client are started and released.
 */
#include "Common/components/DASQLMonitor.h"

#include <atomic>
#include <cstdint>

#include "Common/base/DalFunctions.h"
#include "Common/components/DAParams.h"
#include "Common/components/DATransaction.h"
#include "Common/components/DBAccess.h"
#include "Common/components/DalMonitorClient.h"
#include "Common/server/DalConnectionPool.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/LastClassAnswer.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

// The metaclass argument makes this class's TClass a TSQLMonitorMeta, which is what
// FindSQLMonitorClass looks for with its dynamic_cast.
HALVOY_CLASS_IMPL_META(TCustomDASQLMonitor, TComponent, TSQLMonitorMetaOf<TCustomDASQLMonitor>)
HALVOY_CLASS_IMPL(TTraceMonitorOptions, TPersistent)

namespace {

// The TCP sink's event types.
enum : Integer {
  etConnect = 2,
  etDisconnect = 3,
  etTRStart = 4,
  etTRCommit = 5,
  etTRRollback = 6,
  // Shared by setting, rolling back to and releasing a savepoint; the receiver can tell them apart
  // only by the description.
  etSavepoint = 7,
  etPrepare = 8,
  etUnprepare = 9,
  etExecute = 10,
  etObjectDestroyed = 14,
  etPool = 15,
  etError = 16,
};

// Process-wide and null until set. Users load it once into a local, so the pointer tested is the
// pointer called even if another thread replaces it in between.
std::atomic<TDebugDialogProc> g_debug_dialog{nullptr};
// Optional as well; when set, it fills the CallStack of start events.
std::atomic<TCallStackProc> g_call_stack{nullptr};

const char* const kCRLF = "\r\n";

// These types get their length added to the type text and quotes put around the value text.
bool IsStringType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftFixedWideChar;
}

// The callers hold const objects but the interface is reached through a non-const pointer, hence
// the const_cast. A null object, or one without the interface, gives null.
IDAMonitoredClient* AsClient(const TObject* object) {
  return dynamic_cast<IDAMonitoredClient*>(const_cast<TObject*>(object));
}

// Empty for a null object, for one that is not a component and for a component without a name; the
// callers take all three as "no name".
String ComponentName(const TObject* object) {
  const auto* component = dynamic_cast<const TComponent*>(object);
  return component != nullptr ? component->Name() : String();
}

}  // namespace

void SetDebugDialogProc(TDebugDialogProc proc) noexcept { g_debug_dialog = proc; }
void SetCallStackProc(TCallStackProc proc) noexcept { g_call_stack = proc; }

namespace {

TSQLMonitorClass FindSQLMonitorClass(TClass cls) {
  TSQLMonitorClass found = nullptr;
  // Climbs from the class towards the root and stops at the first metaclass that is a monitor's,
  // so the nearest ancestor wins. Null when the chain has none.
  for (TClass c = cls; c != nullptr && found == nullptr; c = c->ClassParent())
    found = dynamic_cast<TSQLMonitorClass>(c);
  return found;
}

}  // namespace

// Asked at every statement with the same class.
TSQLMonitorClass SQLMonitorClassOf(TClass cls) {
  return LastClassAnswer<TSQLMonitorClass, FindSQLMonitorClass>(cls);
}

// ---- The hooks ---------------------------------------------------------------------------------

void TSQLMonitorMeta::SQLPrepare(TObject* object, const String& sql, bool start, Integer& eventId,
                                 TDAParams* params) const {
  // A monitor, when there is one, takes the call alone and decides about the dialog itself.
  // Without one the dialog is called directly, at the start call only so that a statement shows
  // once, and eventId is left untouched.
  if (TCustomDASQLMonitor* monitor = GetMonitor()) {
    monitor->DoPrepare(object, sql, start, eventId, params);
  } else if (TDebugDialogProc dialog = g_debug_dialog.load(); dialog != nullptr && start) {
    dialog(object, sql, params, "Prepare");
  }
}

void TSQLMonitorMeta::SQLUnprepare(TObject* object, const String& sql, bool start, Integer& eventId,
                                   TDAParams* params) const {
  if (TCustomDASQLMonitor* monitor = GetMonitor()) {
    monitor->DoUnprepare(object, sql, start, eventId, params);
  } else if (TDebugDialogProc dialog = g_debug_dialog.load(); dialog != nullptr && start) {
    dialog(object, sql, params, "Unprepare");
  }
}

void TSQLMonitorMeta::SQLExecute(TObject* object, const String& sql, bool start, Integer& eventId,
                                 const String& label, TDAParams* params) const {
  if (TCustomDASQLMonitor* monitor = GetMonitor()) {
    monitor->DoExecute(object, sql, start, eventId, label, params);
  } else if (TDebugDialogProc dialog = g_debug_dialog.load(); dialog != nullptr && start) {
    // The label replaces the caption here, while DoExecute's texts add it in brackets after the
    // word Execute.
    dialog(object, sql, params, label.empty() ? String("Execute") : label);
  }
}

void TSQLMonitorMeta::DBConnect(TCustomDAConnection* connection, bool start, Integer& eventId) const {
  // Connection, transaction, error and pool hooks have no dialog to fall back on: without a
  // monitor they do nothing.
  if (TCustomDASQLMonitor* monitor = GetMonitor()) monitor->DoConnect(connection, start, eventId);
}

void TSQLMonitorMeta::DBDisconnect(TCustomDAConnection* connection, bool start, Integer& eventId) const {
  if (TCustomDASQLMonitor* monitor = GetMonitor()) monitor->DoDisconnect(connection, start, eventId);
}

void TSQLMonitorMeta::TRStart(TComponent* object, bool start, Integer& eventId) const {
  if (TCustomDASQLMonitor* monitor = GetMonitor()) monitor->DoTRStart(object, start, eventId);
}

void TSQLMonitorMeta::TRCommit(TComponent* object, bool start, Integer& eventId) const {
  if (TCustomDASQLMonitor* monitor = GetMonitor()) monitor->DoTRCommit(object, start, eventId);
}

void TSQLMonitorMeta::TRRollback(TComponent* object, bool start, Integer& eventId) const {
  if (TCustomDASQLMonitor* monitor = GetMonitor()) monitor->DoTRRollback(object, start, eventId);
}

void TSQLMonitorMeta::TRSavepoint(TComponent* transaction, const String& name, bool start,
                                  Integer& eventId) const {
  if (TCustomDASQLMonitor* monitor = GetMonitor()) monitor->DoSavepoint(transaction, name, start, eventId);
}

void TSQLMonitorMeta::TRRollbackToSavepoint(TComponent* transaction, const String& name, bool start,
                                            Integer& eventId) const {
  if (TCustomDASQLMonitor* monitor = GetMonitor()) {
    monitor->DoRollbackToSavepoint(transaction, name, start, eventId);
  }
}

void TSQLMonitorMeta::TRReleaseSavepoint(TComponent* transaction, const String& name, bool start,
                                         Integer& eventId) const {
  if (TCustomDASQLMonitor* monitor = GetMonitor()) {
    monitor->DoReleaseSavepoint(transaction, name, start, eventId);
  }
}

void TSQLMonitorMeta::TRCommitRetaining(TComponent* transaction, bool start, Integer& eventId) const {
  if (TCustomDASQLMonitor* monitor = GetMonitor()) monitor->DoCommitRetaining(transaction, start, eventId);
}

void TSQLMonitorMeta::TRRollbackRetaining(TComponent* transaction, bool start, Integer& eventId) const {
  if (TCustomDASQLMonitor* monitor = GetMonitor()) monitor->DoRollbackRetaining(transaction, start, eventId);
}

void TSQLMonitorMeta::DBError(const Exception& error) const {
  if (TCustomDASQLMonitor* monitor = GetMonitor()) monitor->DoError(error);
}

void TSQLMonitorMeta::ObjectDestroyed(TObject* object) const {
  if (TCustomDASQLMonitor* monitor = GetMonitor()) monitor->DoObjectDestroyed(object);
}

void TSQLMonitorMeta::PoolMessage(TObject* pool, const String& message, Integer connectionCount,
                                  const String& poolParams) const {
  if (TCustomDASQLMonitor* monitor = GetMonitor()) {
    monitor->DoPoolMessage(pool, message, connectionCount, poolParams);
  }
}

// ---- Options -----------------------------------------------------------------------------------

void TTraceMonitorOptions::AssignTo(TPersistent* dest) const {
  // Only the settings are copied. A target of another type is left to the base class.
  if (auto* target = dynamic_cast<TTraceMonitorOptions*>(dest)) {
    target->Host = Host;
    target->Port = Port;
    target->ReconnectTimeout = ReconnectTimeout;
    target->SendTimeout = SendTimeout;
    return;
  }
  TPersistent::AssignTo(dest);
}

// ---- The component -----------------------------------------------------------------------------

TCustomDASQLMonitor::TCustomDASQLMonitor(TComponent* owner)
    : TComponent(owner), trace_monitor_options_(MakeOwned<TTraceMonitorOptions>()) {}

TCustomDASQLMonitor::~TCustomDASQLMonitor() = default;

// Activation is kept out of the constructor because virtual calls made there would not reach the
// overrides of a derived monitor.
void TCustomDASQLMonitor::AfterConstruction() {
  TComponent::AfterConstruction();
  SetAsActive();
  // When the owner is still being read, activation is put off until Loaded, by which time the
  // streamed options are in place.
  if (CanActivate()) SetActive(true);
}

void TCustomDASQLMonitor::BeforeDestruction() {
  // Releases the sinks while the object is still whole; in the destructor the overrides of a
  // derived class would already be gone.
  SetActive(false);
  TComponent::BeforeDestruction();
}

void TCustomDASQLMonitor::Loaded() {
  // The base call has to come first, since SetActive only stores its value as long as the
  // component counts as loading.
  TComponent::Loaded();
  SetActive(streamed_active_);
}

TSQLMonitorClass TCustomDASQLMonitor::MonitorClass() const { return SQLMonitorClassOf(ClassType()); }

// True at design time, without an owner, or when the owner is not being read. A monitor created by
// a form that is just being streamed in gets false and waits for Loaded.
bool TCustomDASQLMonitor::CanActivate() const {
  return ComponentState().Contains(csDesigning) || Owner() == nullptr ||
         !Owner()->ComponentState().Contains(csReading);
}

void TCustomDASQLMonitor::SetActive(bool value) {
  // Stored before the early return so that Loaded can replay it: SetActive(true) during loading
  // leaves active_ false and streamed_active_ true, and Loaded then calls SetActive(true) again,
  // this time with effect.
  streamed_active_ = value;
  if (ComponentState().Contains(csReading) || ComponentState().Contains(csLoading) || value == active_)
    return;
  active_ = value;
  // Only the sinks chosen in the options are touched. Later changes to the options of an active
  // monitor are handled by SetOptions.
  if (Has(moSQLMonitor)) value ? RegisterClient() : UnregisterClient();
  if (Has(moTraceMonitor)) value ? StartTraceMonitor() : ReleaseTraceMonitor();
}

void TCustomDASQLMonitor::SetOptions(TMonitorOptions value) {
  if (active_) {
    // The exclusive or leaves just the bits that differ, so a sink that stays on is not restarted.
    // Going from moSQLMonitor alone to moSQLMonitor with moTraceMonitor leaves the moTraceMonitor
    // bit, and only the trace client is started.
    const auto changed = static_cast<TMonitorOptions>(value ^ options_);
    if ((changed & MonitorOptionBit(moSQLMonitor)) != 0) {
      (value & MonitorOptionBit(moSQLMonitor)) != 0 ? RegisterClient() : UnregisterClient();
    }
    if ((changed & MonitorOptionBit(moTraceMonitor)) != 0) {
      (value & MonitorOptionBit(moTraceMonitor)) != 0 ? StartTraceMonitor() : ReleaseTraceMonitor();
    }
  }
  // Stored last, so the start and release calls above still run under the old options. On an
  // inactive monitor this is the only effect, and SetActive reads the options later.
  options_ = value;
}

void TCustomDASQLMonitor::SetTraceMonitorOptions(const TTraceMonitorOptions* value) {
  // Copies the values into the monitor's own object; the argument stays with the caller. A running
  // client does not see the change, as the options are read only when StartTraceMonitor configures
  // it.
  trace_monitor_options_->Assign(value);
}

void TCustomDASQLMonitor::StartTraceMonitor() {
  try {
    // Kept in a local until it is configured and its startup message has gone out. If either step
    // raises EAbort, trace_monitor_ is not set and SendTraceMonitorEvent drops its events quietly;
    // other exceptions reach the caller.
    TTraceMonitor* client = GetTraceMonitor();
    client->Configure(trace_monitor_options_->Host, trace_monitor_options_->Port,
                      trace_monitor_options_->ReconnectTimeout, trace_monitor_options_->SendTimeout,
                      AnsiToWide(MonitorClass()->GetMonitorName()), ComponentState().Contains(csDesigning));
    client->SendStartup();
    trace_monitor_ = client;
  } catch (const EAbort&) {
  }
}

void TCustomDASQLMonitor::ReleaseTraceMonitor() {
  // Null means that no start succeeded, so there is nothing to finish.
  if (trace_monitor_ == nullptr) return;
  // Cleared before finishing, so an event raised meanwhile finds no client to send to.
  trace_monitor_ = nullptr;
  FinishTraceMonitor();
}

// ---- Texts -------------------------------------------------------------------------------------

Integer TCustomDASQLMonitor::GetObjectID(const TObject* object) const {
  const auto address = reinterpret_cast<std::uintptr_t>(object);
  const String name = ComponentName(object);
  if (name.empty()) return static_cast<Integer>(static_cast<Cardinal>(address));
  const String text = IntToHex(static_cast<UInt64>(address), 8) + name;
  return static_cast<Integer>(HashBuffer(text.data(), text.size(), 0));
}

// The object must not be null, as an unnamed one is asked for its class name. Such an object reads
// like "TFoo ($0012ABCD)".
String TCustomDASQLMonitor::GetObjectName(const TObject* object) const {
  const String name = ComponentName(object);
  if (!name.empty()) return name;
  return object->ClassName() + " ($" + IntToHex(static_cast<Cardinal>(GetObjectID(object)), 8) + ")";
}

// Gives a text such as " [Query1$001234AB; Conn1$00AB12CD] ", with the spaces at both ends
// included, so callers can append it directly. The connection part is left out when the object has
// none, and without moHandled the whole text is empty.
String TCustomDASQLMonitor::GetObjectInfo(const TObject* object) const {
  if (!Has(moHandled) || object == nullptr) return String();
  String result =
      " [" + GetObjectName(object) + "$" + IntToHex(static_cast<Cardinal>(GetObjectID(object)), 8);
  if (IDAMonitoredClient* client = AsClient(object)) {
    if (TCustomDAConnection* connection = client->MonitorConnection()) {
      result += "; " + GetObjectName(connection) + "$" +
                IntToHex(static_cast<Cardinal>(GetObjectID(connection)), 8);
    }
  }
  return result + "] ";
}

TObject* TCustomDASQLMonitor::GetParentObject(const TObject* object) const {
  // Transactions are tested first, so their default connection is the parent even if they also
  // implement the client interface.
  if (const auto* transaction = dynamic_cast<const TDATransaction*>(object)) {
    return transaction->DefaultConnection();
  }
  if (IDAMonitoredClient* client = AsClient(object)) return client->MonitorConnection();
  return nullptr;
}

// The order of the tests matters: connections and transactions keep their own numbers even if they
// implement the client interface, and a data set that implements it is judged by
// MonitorIsSQLComponent before the plain data set test. 0 stands for an object of no known kind.
Integer TCustomDASQLMonitor::GetObjectType(const TObject* object) const {
  if (Is<TCustomDAConnection>(object)) return 1;
  if (Is<TDATransaction>(object)) return 2;
  if (IDAMonitoredClient* client = AsClient(object)) return client->MonitorIsSQLComponent() ? 3 : 4;
  if (Is<TDataSet>(object)) return 4;
  if (Is<TDalConnectionPool>(object)) return 5;
  return 0;
}

String TCustomDASQLMonitor::GetParamDataType(TDAParam* param) const {
  String result = FieldTypeName(param->DataType());
  // A string "hello" adds "[5]" to the type name. An array parameter has no single length and gets
  // none.
  if (IsStringType(param->DataType()) && param->ValueCount() <= 1) {
    result += "[" + IntToStr(static_cast<Integer>(param->AsString().size())) + "]";
  }
  return result;
}

String TCustomDASQLMonitor::GetParamParamType(TDAParam* param) const {
  switch (param->ParamType()) {
    case ptInput: return "IN";
    case ptOutput: return "OUT";
    case ptInputOutput: return "IN/OUT";
    case ptResult: return "RESULT";
    // An unset direction gives an empty text, which GetParamsText leaves out together with its
    // comma.
    default: return String();
  }
}

String TCustomDASQLMonitor::GetParamValue(TDAParam* param) const {
  // Null and array are settled first, because the type tests below read the parameter as a single
  // value.
  if (param->IsNull()) return "<NULL>";
  if (param->ValueCount() > 1) return "<ARRAY[" + IntToStr(param->ValueCount()) + "]>";
  const TFieldType type = param->DataType();
  // Binary and blob values are given by size only, so three bytes read "<BLOB:3>" and the content
  // stays out of the trace texts.
  if (type == ftBytes || type == ftVarBytes) {
    return "<BLOB:" + IntToStr(static_cast<Integer>(param->GetAsBytes().size())) + ">";
  }
  if (IsBlobFieldType(type)) return "<BLOB:" + IntToStr(static_cast<Integer>(param->AsString().size())) + ">";
  if (type == ftCursor) return "<CURSOR>";
  if (IsStringType(type)) return "'" + param->AsString() + "'";
  return param->AsString();
}

// Writes one line per parameter, such as ":ID(Integer,IN)=5", in the order of the list. Null or an
// empty list gives an empty text, which TraceStatement relies on to skip the parameter part for
// OnSQL.
String TCustomDASQLMonitor::GetParamsText(TDAParams* params) const {
  if (params == nullptr) return String();
  String result;
  for (Integer i = 0; i < params->Count(); ++i) {
    TDAParam* param = params->Items(i);
    String kinds = GetParamDataType(param);
    const String direction = GetParamParamType(param);
    if (!direction.empty()) kinds += kinds.empty() ? direction : "," + direction;
    result += ":" + param->Name() + "(" + kinds + ")=" + GetParamValue(param) + " " + kCRLF;
  }
  // Takes off the blank and line break that the loop leaves after the last parameter.
  return TrimRight(result);
}

// Supplies the trace client with the same texts as GetParamsText, but as separate fields and in
// the same order.
void TCustomDASQLMonitor::FillParams(TDAParams* params, TMonitorEvent& event) const {
  if (params == nullptr) return;
  for (Integer i = 0; i < params->Count(); ++i) {
    TDAParam* param = params->Items(i);
    event.Params.push_back({AnsiToWide(param->Name()), AnsiToWide(GetParamDataType(param)),
                            AnsiToWide(GetParamParamType(param)), AnsiToWide(GetParamValue(param))});
  }
}

// ---- Sinks -------------------------------------------------------------------------------------

void TCustomDASQLMonitor::CallOnSQL(const String& text, TDATraceFlag flag) {
  if (OnSQL) OnSQL(this, text, flag);
}

// At run time without moCustom every statement may open the dialog. With moCustom, or at design
// time, the object's own debug setting decides, and an object that has none is refused.
bool TCustomDASQLMonitor::DebugDialogAllowed(TObject* object) const {
  if (!Has(moCustom) && !ComponentState().Contains(csDesigning)) return true;
  if (IDAMonitoredClient* client = AsClient(object)) return client->MonitorDebug();
  if (const auto* connection = dynamic_cast<const TCustomDAConnection*>(object)) return connection->Debug();
  return false;
}

// With start true, eventId is an output that the caller must keep; with start false, it is the
// input that links the end to its start. Both calls should therefore be given the same variable.
void TCustomDASQLMonitor::SendTraceMonitorEvent(Integer eventType, TObject* object, const String& description,
                                                const String& sql, TDAParams* params, bool start,
                                                Integer& eventId, bool failed, const String& errorText,
                                                bool withParent) {
  if (!Has(moTraceMonitor) || trace_monitor_ == nullptr) return;
  TMonitorEvent event;
  event.EventID = eventId;
  event.EventType = eventType;
  // Who the object is and who owns it is sent with the start only. The end event leaves these
  // fields at their defaults and is matched by its id.
  if (start && object != nullptr) {
    event.ObjectID = GetObjectID(object);
    event.ObjectName = AnsiToWide(GetObjectName(object));
    event.ObjectType = GetObjectType(object);
    event.ObjectTypeName = AnsiToWide(object->ClassName());
    if (withParent) {
      if (TObject* parent = GetParentObject(object)) {
        event.ParentID = GetObjectID(parent);
        event.ParentName = AnsiToWide(GetObjectName(parent));
        event.ParentType = GetObjectType(parent);
        event.ParentTypeName = AnsiToWide(parent->ClassName());
      }
    }
  }
  event.Description = AnsiToWide(description);
  event.SQL = AnsiToWide(sql);
  FillParams(params, event);
  event.Failed = failed;
  event.ErrorText = AnsiToWide(errorText);
  // The row count exists only after the statement has run, so it goes with the end event of an
  // execution.
  if (!start && eventType == etExecute) {
    if (IDAMonitoredClient* client = AsClient(object)) event.RowsAffected = client->MonitorRowsAffected();
  }
  // Taken at the start only, where the stack still shows who began the operation.
  if (start) {
    if (TCallStackProc stack = g_call_stack.load()) stack(event.CallStack);
  }
  try {
    if (start) {
      trace_monitor_->SendEventStart(event);
      // The client puts the id into the event; it is passed back for the matching end call. If
      // sending raises EAbort, eventId keeps its old value and the traced operation goes on
      // undisturbed.
      eventId = event.EventID;
    } else {
      trace_monitor_->SendEventEnd(event);
    }
  } catch (const EAbort&) {
  }
}

// The common path of prepare, unprepare and execute. Each sink has its own rule for the two calls:
// the dialog and OnSQL take the start only, the trace client takes both, and the SQL monitor takes
// the end too when monitorOnBothCalls is set.
void TCustomDASQLMonitor::TraceStatement(const char* prefix, const char* onSQLPrefix, Integer eventType,
                                         TDATraceFlag flag, TObject* object, const String& sql, bool start,
                                         Integer& eventId, const String& label, TDAParams* params,
                                         bool monitorOnBothCalls) {
  if (!Traces(flag)) return;
  // Governs the parameter text for the SQL monitor and OnSQL only; the dialog and the trace client
  // are given the parameters in any case.
  const bool withParams = (trace_flags_ & TraceFlagBit(tfParams)) != 0;
  if (Has(moDialog) && start && DebugDialogAllowed(object)) {
    if (TDebugDialogProc dialog = g_debug_dialog.load())
      dialog(object, sql, params, label.empty() ? prefix : label);
  }
  String head = String("SQL ") + prefix;
  if (eventType == etExecute && !label.empty()) head += " [" + label + "]";
  // With a label and moHandled this reads "SQL Execute [Fetch] [Query1$001234AB] : SELECT 1", and
  // with neither "SQL Execute: SELECT 1".
  const String text = head + GetObjectInfo(object) + ": " + sql;
  const String paramsText = GetParamsText(params);
  if (Has(moSQLMonitor) && (start || monitorOnBothCalls)) {
    SendToSQLMonitor(text);
    if (withParams) SendToSQLMonitor(paramsText);
  }
  if (Has(moTraceMonitor)) {
    SendTraceMonitorEvent(eventType, object, text + kCRLF + paramsText, sql, params, start, eventId);
  }
  if (start)
    CallOnSQL(String(onSQLPrefix) + sql + (withParams && !paramsText.empty() ? kCRLF + paramsText : ""),
              flag);
}

void TCustomDASQLMonitor::DoPrepare(TObject* object, const String& sql, bool start, Integer& eventId,
                                    TDAParams* params) {
  TraceStatement("Prepare", "Prepare: ", etPrepare, tfQPrepare, object, sql, start, eventId, String(), params,
                 false);
}

void TCustomDASQLMonitor::DoUnprepare(TObject* object, const String& sql, bool start, Integer& eventId,
                                      TDAParams* params) {
  // Filtered by the same flag as prepare, tfQPrepare, but the only statement event that reaches
  // the SQL monitor at both calls.
  TraceStatement("Unprepare", "Unprepare: ", etUnprepare, tfQPrepare, object, sql, start, eventId, String(),
                 params, true);
}

void TCustomDASQLMonitor::DoExecute(TObject* object, const String& sql, bool start, Integer& eventId,
                                    const String& label, TDAParams* params) {
  TraceStatement("Execute", "", etExecute, tfQExecute, object, sql, start, eventId, label, params, false);
}

void TCustomDASQLMonitor::DoConnect(TCustomDAConnection* connection, bool start, Integer& eventId) {
  if (!Traces(tfConnect)) return;
  const String text =
      "Connect: " + connection->Username() + "@" + connection->Server() + GetObjectInfo(connection);
  if (Has(moSQLMonitor) && start) SendToSQLMonitor(text);
  // A connection has no statement, so the SQL field of the event carries the user and server, one
  // to a line.
  const String sql = Format("Username=%s\r\nServer=%s", {connection->Username(), connection->Server()});
  // Called for start and end alike, without a test here, because the second call is what closes
  // the event opened by the first.
  SendTraceMonitorEvent(etConnect, connection, text, sql, nullptr, start, eventId);
  if (start) CallOnSQL(text, tfConnect);
}

void TCustomDASQLMonitor::DoDisconnect(TCustomDAConnection* connection, bool start, Integer& eventId) {
  if (!Traces(tfConnect)) return;
  const String text =
      "Disconnect: " + connection->Username() + "@" + connection->Server() + GetObjectInfo(connection);
  if (Has(moSQLMonitor) && start) SendToSQLMonitor(text);
  SendTraceMonitorEvent(etDisconnect, connection, text, String(), nullptr, start, eventId);
  if (start) CallOnSQL(text, tfConnect);
}

void TCustomDASQLMonitor::TraceTransaction(const char* prefix, Integer eventType, TComponent* object,
                                           bool start, Integer& eventId) {
  if (!Traces(tfTransact)) return;
  String text = prefix;
  // Connections are ruled out first, so only other objects are asked for a transaction id.
  const bool hasID = !Is<TCustomDAConnection>(object) && HasTransactionID(object);
  const String idText = hasID ? "Transaction ID = " + GetTransactionID(object) + " " : String();
  if (const auto* connection = dynamic_cast<const TCustomDAConnection*>(object)) {
    text += connection->Username() + "@" + connection->Server();
  } else {
    text += idText;
  }
  text += GetObjectInfo(object);
  if (Has(moSQLMonitor) && start) SendToSQLMonitor(text);
  SendTraceMonitorEvent(eventType, object, text, String(), nullptr, start, eventId);
  // The id is known only once the transaction has started.
  if (eventType == etTRStart && !start && hasID) {
    // The extra pair of events has an id of its own, filled by the first call and read by the
    // second, so the caller's eventId is not overwritten.
    Integer idEvent = 0;
    SendTraceMonitorEvent(etTRCommit, object, idText, String(), nullptr, true, idEvent);
    SendTraceMonitorEvent(etTRCommit, object, idText, String(), nullptr, false, idEvent);
  }
  if (start) CallOnSQL(text, tfTransact);
}

void TCustomDASQLMonitor::DoTRStart(TComponent* object, bool start, Integer& eventId) {
  TraceTransaction("Start: ", etTRStart, object, start, eventId);
}

void TCustomDASQLMonitor::DoTRCommit(TComponent* object, bool start, Integer& eventId) {
  TraceTransaction("Commit: ", etTRCommit, object, start, eventId);
}

void TCustomDASQLMonitor::DoTRRollback(TComponent* object, bool start, Integer& eventId) {
  TraceTransaction("Rollback: ", etTRRollback, object, start, eventId);
}

void TCustomDASQLMonitor::DoCommitRetaining(TComponent* transaction, bool start, Integer& eventId) {
  // Uses the event type of a plain commit; only the prefix of the text shows that the transaction
  // was retained.
  TraceTransaction("CommitRetaining: ", etTRCommit, transaction, start, eventId);
}

void TCustomDASQLMonitor::DoRollbackRetaining(TComponent* transaction, bool start, Integer& eventId) {
  TraceTransaction("RollbackRetaining: ", etTRRollback, transaction, start, eventId);
}

void TCustomDASQLMonitor::TraceSavepoint(const char* prefix, TComponent* transaction, const String& name,
                                         bool start, Integer& eventId) {
  if (!Traces(tfTransact)) return;
  // The prefix names the operation, as in "Savepoint SP1 ", and is the only mark that separates
  // the three callers.
  const String text = prefix + name + " " + GetObjectInfo(transaction);
  if (Has(moSQLMonitor)) SendToSQLMonitor(text);
  SendTraceMonitorEvent(etSavepoint, transaction, text, String(), nullptr, start, eventId);
  CallOnSQL(text, tfTransact);
}

void TCustomDASQLMonitor::DoSavepoint(TComponent* transaction, const String& name, bool start,
                                      Integer& eventId) {
  TraceSavepoint("Savepoint ", transaction, name, start, eventId);
}

void TCustomDASQLMonitor::DoRollbackToSavepoint(TComponent* transaction, const String& name, bool start,
                                                Integer& eventId) {
  TraceSavepoint("Rollback to savepoint ", transaction, name, start, eventId);
}

void TCustomDASQLMonitor::DoReleaseSavepoint(TComponent* transaction, const String& name, bool start,
                                             Integer& eventId) {
  TraceSavepoint("Release savepoint ", transaction, name, start, eventId);
}

void TCustomDASQLMonitor::DoError(const Exception& error) {
  if (!Traces(tfError)) return;
  const String text = "Error: " + error.Message();
  if (Has(moSQLMonitor)) SendToSQLMonitor(text);
  Integer eventId = 0;
  // An error has no start: one end event is sent with id 0, no object and the failed mark, the
  // message going both into the description and into the error text.
  SendTraceMonitorEvent(etError, nullptr, text, String(), nullptr, false, eventId, true, error.Message());
  CallOnSQL(text, tfError);
}

// The object must still be able to give its name and class, so the hook has to be called before
// its destruction has gone too far.
void TCustomDASQLMonitor::DoObjectDestroyed(TObject* object) {
  if (!Traces(tfObjDestroy)) return;
  const String text = "Object destroyed: " + GetObjectName(object);
  if (Has(moSQLMonitor)) SendToSQLMonitor(text);
  Integer eventId = 0;
  // The last argument leaves out the parent, so an object on its way out is not asked for its
  // connection. The end event below needs no such argument, as it carries no object fields.
  SendTraceMonitorEvent(etObjectDestroyed, object, text, String(), nullptr, true, eventId, false, String(),
                        false);
  SendTraceMonitorEvent(etObjectDestroyed, object, text, String(), nullptr, false, eventId);
  CallOnSQL(text, tfObjDestroy);
}

void TCustomDASQLMonitor::DoPoolMessage(TObject* pool, const String& message, Integer connectionCount,
                                        const String& poolParams) {
  if (!Traces(tfPool)) return;
  String text = message;
  // A negative count means there is none to report. With 3, the message gets ". Pool has 3
  // connection(s)" added; 0 is reported like any other count.
  if (connectionCount >= 0) text += Format(". Pool has %d connection(s)", {connectionCount});
  text += GetObjectInfo(pool);
  if (Has(moSQLMonitor)) SendToSQLMonitor(text);
  Integer eventId = 0;
  // A pool message has no duration, so its start and end are sent back to back with a local id.
  // The pool's parameters travel in the SQL field.
  SendTraceMonitorEvent(etPool, pool, text, poolParams, nullptr, true, eventId);
  SendTraceMonitorEvent(etPool, pool, text, poolParams, nullptr, false, eventId);
  CallOnSQL(text, tfPool);
}

}  // namespace halvoy
