// The bottom of the ODBC provider: the driver manager loaded by name at run time, its entry-point
// table, the one process-wide ODBC environment, and the error built from a diagnostic record.
#pragma once

#include <memory>
#include <mutex>

#include "Common/components/DAError.h"
#include "ODBC/OdbcApi.h"
#include "platform/os/Modules.h"

namespace halvoy {

class TODBCEnvironment;

// One function pointer per bound entry point, named as the function. A name the library does
// not export holds a stub that raises "CLI function is not linked" when called.
class TODBCCliAPI {
 public:
  explicit TODBCCliAPI(TODBCEnvironment* environment) : environment_(environment) {}
  TODBCEnvironment* Environment() const noexcept { return environment_; }

#define HALVOY_ODBC_MEMBER(Name, Params) odbc::T##Name Name = nullptr;
  HALVOY_ODBC_ENTRY_POINTS(HALVOY_ODBC_MEMBER)
#undef HALVOY_ODBC_MEMBER

 private:
  TODBCEnvironment* environment_;
};

// The environment as connections hold it: it lives while any holder keeps a reference.
class IODBCEnvironment {
 public:
  virtual ~IODBCEnvironment() = default;
  // Loads the driver manager when needed and allocates the ODBC 3 environment handle.
  virtual void InitEnvironment() = 0;
  virtual bool IsInitialized() = 0;
  virtual odbc::SQLHENV GetHEnv() = 0;
  // Valid after InitEnvironment.
  virtual TODBCCliAPI* GetCliAPI() = 0;
};
using TODBCEnvironmentRef = std::shared_ptr<IODBCEnvironment>;

class TODBCEnvironment : public IODBCEnvironment {
 public:
  TODBCEnvironment() = default;
  // Unloads the driver manager.
  ~TODBCEnvironment() override;
  TODBCEnvironment(const TODBCEnvironment&) = delete;
  TODBCEnvironment& operator=(const TODBCEnvironment&) = delete;

  void InitEnvironment() override;
  bool IsInitialized() override;
  odbc::SQLHENV GetHEnv() override;
  TODBCCliAPI* GetCliAPI() override { return api_.get(); }

  // Loads the library named by the process-wide driver-manager name, once; "Cannot load client
  // library: <name>" when it cannot be loaded, and nothing stays loaded when binding fails.
  void LoadDriverManager();
  void UnloadDriverManager();
  void FreeEnvironment();

 protected:
  virtual std::unique_ptr<TODBCCliAPI> CreateCliAPI();
  virtual void BindEntryPoints();
  // The entry, or nullptr when the library lacks it.
  void* GetProc(const char* name) const;

 private:
  // Nested: InitEnvironment loads under the lock it holds.
  std::recursive_mutex lock_;
  HMODULE module_ = nullptr;
  std::unique_ptr<TODBCCliAPI> api_;
  odbc::SQLHENV henv_ = nullptr;
};

// The one environment, made on first call (nothing is loaded yet); a new one once every holder
// has let the last go.
TODBCEnvironmentRef GetODBCEnvironment();

// The driver manager's name for the whole process, initially "odbc32.dll", which stands for the
// system's driver manager; another name is a module name or path. It takes effect at the next
// load.
String ODBCDriverManager();
void SetODBCDriverManager(const String& name);

// True for every code but SQL_SUCCESS and SQL_SUCCESS_WITH_INFO: SQL_NO_DATA and SQL_NEED_DATA
// count too, so callers that expect them test for them first.
constexpr bool IsODBCError(odbc::SQLRETURN code) noexcept {
  return code != odbc::SQL_SUCCESS && code != odbc::SQL_SUCCESS_WITH_INFO;
}

// The driver's error: the error code is the failing return code, the message the driver's text.
class EODBCError : public EDAError {
  HALVOY_CLASS(EODBCError, EDAError)
 public:
  EODBCError(Integer errorCode, String message, String sqlState, Integer nativeError)
      : EDAError(errorCode, std::move(message)),
        sql_state_(std::move(sqlState)),
        native_error_(nativeError) {}

  const String& SqlState() const noexcept { return sql_state_; }
  Integer NativeError() const noexcept { return native_error_; }

  bool IsFatalError() const override { return false; }
  // The integrity-constraint class, SQLSTATE 23xxx.
  bool IsKeyViolation() const override;

 private:
  String sql_state_;
  Integer native_error_;
};

// The error of a failed call on a statement or connection handle from its first diagnostic
// record; the environment's record when the handle has none to give.
EODBCError CreateODBCError(TODBCCliAPI* api, odbc::SQLSMALLINT handleType, odbc::SQLHANDLE handle,
                           odbc::SQLRETURN code);

// Unit state: the driver-manager name, the unit lock and the environment slot.
void InitializeOdbcCall();
void FinalizeOdbcCall();

}  // namespace halvoy
