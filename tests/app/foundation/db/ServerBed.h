// The suite's server settings, credentials and constants module in the test program's drives root,
// as the providers and the connection test read them.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/Processes.h"
#include "platform/rtl/RtlTypes.h"
#include "tests/platform/os/OsTestSupport.h"

namespace halvoy::test {

// The driver list of the run: the system's drivers, and "SQL Anywhere 17" standing for psqlODBC,
// so the SQL Anywhere road reaches the test bed's server. Sets ODBCSYSINI to the folder for the rest of the
// run (the driver manager reads it once).
void RegisterSqlAnywhereAlias(const std::filesystem::path& folder);

// One "Connection Config" key of DBServer.ini, UTF-8.
using TSettingLine = std::pair<std::string, std::string>;

// Until the end of the scope HLV2000_DRIVES names a fresh drives root with the suite's install
// folder C:\HLV2000 and the Windows folder, and at its end the process's server globals (database
// kind, installed versions, last connect, slots, installed software, process lister, internet
// state) are put back as they were.
class TServerBed {
 public:
  TServerBed();
  ~TServerBed();
  TServerBed(const TServerBed&) = delete;
  TServerBed& operator=(const TServerBed&) = delete;

  // The suite's install folder and DBServer.ini in it (Linux paths).
  std::filesystem::path InstallFolder() const;
  std::filesystem::path SettingsFile() const;

  // DBServer.ini with section "Connection Config" and the keys, in code page 949 and CR LF.
  void WriteSettings(const std::vector<TSettingLine>& keys) const;
  // DBServer.ini as the bytes given.
  void WriteSettingsBytes(const std::string& bytes) const;
  // The credentials file of the constants module: user and password of slots 0 and 1.
  void WriteCredentials(const std::string& user0, const std::string& password0, const std::string& user1,
                        const std::string& password1) const;
  // The constants module in the Exe folder: the real one, or a file of the name that is given.
  void InstallConstantsModule() const;
  void InstallConstantsModuleAs(const std::filesystem::path& file) const;

  // The demo database on the test bed's server: DBServer.ini names it for PostgreSQL (address
  // and host name of the server, its port) and both slots hold the demo's role.
  void UseDemoDatabase() const;
  // The same server reached as SQL Anywhere through the driver alias: the engine name is the
  // server's address (psqlODBC reads "ServerName" as its host).
  void UseDemoThroughSqlAnywhereAlias() const;

  // The demo's role and password.
  static const char* DemoUser() { return "hlv"; }
  static const char* DemoPassword() { return "hlv2000"; }

 private:
  std::filesystem::path ExeModule() const;
  std::filesystem::path CredentialsFile() const;

  DrivesRootScope drives_;
  Byte saved_kind_;
  std::array<bool, 2> saved_installed_;
  Integer saved_slot_;
  Integer saved_connected_kind_;
};

// The constants module's two messages, as the program shows them.
String ModuleNotFoundMessage();
String ModuleDamagedMessage();

// A process list that stays as given.
class TFixedProcesses : public IProcessLister {
 public:
  explicit TFixedProcesses(std::vector<TProcessEntry> processes) : processes_(std::move(processes)) {}
  std::vector<TProcessEntry> Processes() override { return processes_; }

 private:
  std::vector<TProcessEntry> processes_;
};

}  // namespace halvoy::test
