/*
 * Keeps the process-wide driver-manager name and hands out one shared environment, which loads the
 * library, binds its functions and owns the ODBC environment handle. InitEnvironment drives the
 * whole chain: load, bind, allocate the handle, set the ODBC version; unloading runs it backwards.
 * The name and the environment slot live in a unit object that InitializeOdbcCall must create
 * first. Failed calls on other handles become exceptions through CreateODBCError.
 */
#include "ODBC/OdbcCall.h"

#include <cstring>
#include <vector>

#include "ODBC/OdbcConsts.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

using namespace odbc;

HALVOY_CLASS_IMPL(EODBCError, EDAError)

namespace {

constexpr const char* kDefaultDriverManager = "odbc32.dll";
// What the default name stands for here.
constexpr const char* kSystemDriverManager = "libodbc.so.2";
constexpr SQLSMALLINT kDiagMessageSize = 8190;

struct TOdbcCallUnit {
  std::mutex lock;
  String driver_manager = kDefaultDriverManager;
  // Weak, so the slot alone never keeps the library loaded: the environment dies with its last
  // holder.
  std::weak_ptr<TODBCEnvironment> environment;
};

TOdbcCallUnit* unit = nullptr;

TOdbcCallUnit& Unit() {
  Assert(unit != nullptr, "ODBC call layer is not initialized");
  return *unit;
}

[[noreturn]] void RaiseCLIFunctionNotLinked() { throw Exception(SCLIFunctionNotLinked); }

// The stub for an entry of type F.
template <class F>
struct TNotLinked;
// Takes the argument list from the pointer type, so each stub has exactly the signature of the
// entry it replaces.
template <class... A>
struct TNotLinked<SQLRETURN (*)(A...)> {
  static SQLRETURN Call(A...) { RaiseCLIFunctionNotLinked(); }
};

}  // namespace

// ---- Environment ---------------------------------------------------------------------------------

TODBCEnvironment::~TODBCEnvironment() {
  try {
    UnloadDriverManager();
  } catch (...) {
    // A driver manager that fails to let go leaves nothing we could still release.
  }
}

void TODBCEnvironment::LoadDriverManager() {
  std::lock_guard guard(lock_);
  if (module_ != nullptr) return;
  const String name = ODBCDriverManager();
  // Only the default name is swapped for the system library; the error below still reports the
  // name as configured.
  module_ = LoadLibrary(SameText(name, kDefaultDriverManager) ? String(kSystemDriverManager) : name);
  if (module_ == nullptr) throw Exception(SCannotLoadClientLibrary + name);
  try {
    BindEntryPoints();
  } catch (...) {
    // No environment handle exists yet, so this only frees the library and clears module_, and a
    // later call can try again.
    UnloadDriverManager();
    throw;
  }
}

void TODBCEnvironment::UnloadDriverManager() {
  std::lock_guard guard(lock_);
  if (module_ == nullptr) return;
  // The handle goes first, because freeing it calls into the library. The table is dropped too:
  // its pointers would dangle, and BindEntryPoints would keep them at the next load.
  FreeEnvironment();
  FreeLibrary(module_);
  module_ = nullptr;
  api_.reset();
}

std::unique_ptr<TODBCCliAPI> TODBCEnvironment::CreateCliAPI() { return std::make_unique<TODBCCliAPI>(this); }

void* TODBCEnvironment::GetProc(const char* name) const { return GetProcAddress(module_, name); }

void TODBCEnvironment::BindEntryPoints() {
  if (api_ != nullptr) return;
  // Filled as a local and stored only when complete, so a throw on the way leaves api_ null.
  std::unique_ptr<TODBCCliAPI> api = CreateCliAPI();
// A missing entry does not fail the load; the error comes only if that function is called.
#define HALVOY_ODBC_BIND(Name, Params)                        \
  if (void* entry = GetProc(#Name)) {                         \
    api->Name = reinterpret_cast<decltype(api->Name)>(entry); \
  } else {                                                    \
    api->Name = &TNotLinked<decltype(api->Name)>::Call;       \
  }
  HALVOY_ODBC_ENTRY_POINTS(HALVOY_ODBC_BIND)
#undef HALVOY_ODBC_BIND
  api_ = std::move(api);
}

void TODBCEnvironment::InitEnvironment() {
  std::lock_guard guard(lock_);
  if (henv_ != nullptr) return;
  LoadDriverManager();
  SQLHANDLE handle = SQL_NULL_HANDLE;
  SQLRETURN code = api_->SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle);
  if (IsODBCError(code)) throw Exception(SCannotInitEnvironment, {Integer{code}});
  henv_ = handle;
  code = api_->SQLSetEnvAttr(henv_, SQL_ATTR_ODBC_VERSION, AttrValue(SQL_OV_ODBC3), 0);
  if (IsODBCError(code)) {
    // A non-null henv_ must mean a ready ODBC 3 environment, so a half-made one is given back. The
    // library stays loaded for the next attempt.
    FreeEnvironment();
    throw Exception(SCannotInitEnvironment, {Integer{code}});
  }
}

bool TODBCEnvironment::IsInitialized() {
  std::lock_guard guard(lock_);
  return henv_ != nullptr;
}

SQLHENV TODBCEnvironment::GetHEnv() {
  std::lock_guard guard(lock_);
  return henv_;
}

void TODBCEnvironment::FreeEnvironment() {
  std::lock_guard guard(lock_);
  // Also protects api_, which is null while nothing is loaded.
  if (henv_ == nullptr) return;
  api_->SQLFreeHandle(SQL_HANDLE_ENV, henv_);
  henv_ = nullptr;
}

TODBCEnvironmentRef GetODBCEnvironment() {
  TOdbcCallUnit& state = Unit();
  // Held over both the look-up and the creation, so simultaneous first callers get the same
  // environment.
  std::lock_guard guard(state.lock);
  std::shared_ptr<TODBCEnvironment> environment = state.environment.lock();
  if (environment == nullptr) {
    environment = std::make_shared<TODBCEnvironment>();
    state.environment = environment;
  }
  return environment;
}

String ODBCDriverManager() {
  TOdbcCallUnit& state = Unit();
  std::lock_guard guard(state.lock);
  return state.driver_manager;
}

void SetODBCDriverManager(const String& name) {
  TOdbcCallUnit& state = Unit();
  std::lock_guard guard(state.lock);
  state.driver_manager = name;
}

// ---- Errors --------------------------------------------------------------------------------------

bool EODBCError::IsKeyViolation() const { return sql_state_.compare(0, 2, "23") == 0; }

EODBCError CreateODBCError(TODBCCliAPI* api, SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN code) {
  std::vector<SQLCHAR> message(kDiagMessageSize, 0);
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLRETURN diag =
      api->SQLGetDiagRec(handleType, handle, 1, state, &native, message.data(), kDiagMessageSize, &length);
  // SQL_NO_DATA counts as an error here, so a handle without a record also leads to the
  // environment's record.
  if (IsODBCError(diag)) {
    std::memset(message.data(), 0, message.size());
    diag = api->SQLGetDiagRec(SQL_HANDLE_ENV, api->Environment()->GetHEnv(), 1, state, &native,
                              message.data(), kDiagMessageSize, &length);
    // Only a record actually read counts; a failed read may have written part of one.
    if (IsODBCError(diag)) {
      message[0] = 0;
      state[0] = 0;
      native = 0;
    }
  }
  // A driver that fills the whole buffer leaves no terminator.
  message.back() = 0;
  state[5] = 0;
  // Carries the failed call's own code, not that of the diagnostic read: code -1 with state
  // "23000" gives error code -1 and a key violation. If neither read succeeds, text and state are
  // empty and the native error is 0.
  return EODBCError(code, String(reinterpret_cast<const char*>(message.data())),
                    String(reinterpret_cast<const char*>(state)), native);
}

// ---- Unit ----------------------------------------------------------------------------------------

void InitializeOdbcCall() {
  // A repeated call keeps the present name and environment slot.
  if (unit == nullptr) unit = new TOdbcCallUnit;
}

// Environments still held survive this, but loading a driver manager needs the unit again for its
// name.
void FinalizeOdbcCall() {
  delete unit;
  unit = nullptr;
}

}  // namespace halvoy
