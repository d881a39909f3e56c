/*
 * Lays out on disk what the program reads to find its database server, and keeps the process's
 * server globals from leaking between tests. The TServerBed constructor saves the globals and
 * creates the folders; a test then writes settings and credentials and links a constants module
 * into the Exe folder. The two UseDemo methods do all three steps at once, one for each road to
 * the same server. The destructor undoes the changes to the globals.
 */
#include "tests/app/foundation/db/ServerBed.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/foundation/db/DbProvider.h"
#include "app/foundation/db/ServerSettings.h"
#include "platform/os/Drives.h"
#include "platform/os/Network.h"
#include "platform/os/Processes.h"
#include "platform/os/Program.h"
#include "platform/rtl/CodePage.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {

namespace fs = std::filesystem;

namespace {

// The error code overload does not throw, so a file that is not there is no problem. For a
// symbolic link it removes the link and leaves the target.
void Remove(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

}  // namespace

void RegisterSqlAnywhereAlias(const fs::path& folder) {
  fs::create_directories(folder);
  // The system's drivers stay listed: other cases reach the server through them by their names.
  std::string drivers = FileBytes("/etc/odbcinst.ini");
  if (!drivers.empty() && drivers.back() != '\n') drivers += '\n';
  // The driver is named without a folder, which leaves finding it to the loader's search path.
  WriteFileBytes(folder / "odbcinst.ini",
                 drivers +
                     "\n[SQL Anywhere 17]\nDescription=psqlODBC under the name the program "
                     "looks for\nDriver=psqlodbcw.so\nUsageCount=1\n");
  // The final 1 replaces a value already in the environment.
  setenv("ODBCSYSINI", folder.c_str(), 1);
}

// drives_ is the first member, so the fresh root is in place before the body creates folders under
// it.
TServerBed::TServerBed()
    : saved_kind_(DbmsKind()),
      saved_installed_(SqlAnywhereInstalled()),
      saved_slot_(LastConnectedSlot()),
      saved_connected_kind_(LastConnectedKind()) {
  for (const char* folder : {"Exe", "Tool", "Log"}) fs::create_directories(InstallFolder() / folder);
  fs::create_directories(DrivePath(WindowsFolder()));
}

// Kind, installed versions and last connect get their saved values back. The connection and
// credential slots are emptied instead, and nullptr takes out the test's software list, process
// lister and internet state. drives_ goes after this body has run.
TServerBed::~TServerBed() {
  SetDbmsKind(saved_kind_);
  SqlAnywhereInstalled() = saved_installed_;
  SetLastConnected(saved_slot_, saved_connected_kind_);
  for (TDBConnection_Info& slot : ConnectionSlots()) slot = TDBConnection_Info();
  DbCredentialSlots() = {};
  SetInstalledSoftware(nullptr);
  SetProcessLister(nullptr);
  SetInternetState(nullptr);
}

fs::path TServerBed::InstallFolder() const { return drives_.Root() / "C" / "HLV2000"; }

fs::path TServerBed::SettingsFile() const { return InstallFolder() / "DBServer.ini"; }

fs::path TServerBed::ExeModule() const { return InstallFolder() / "Exe" / "HLVSConst.so"; }

fs::path TServerBed::CredentialsFile() const {
  return fs::path(DrivePath(WindowsFolder())) / "HLVSConst.cred";
}

// The file is replaced as a whole, so a test that needs several keys must pass them in one call.
void TServerBed::WriteSettings(const std::vector<TSettingLine>& keys) const {
  std::string text = "[Connection Config]\r\n";
  for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
  WriteSettingsBytes(Utf8ToAnsi(text));
}

void TServerBed::WriteSettingsBytes(const std::string& bytes) const { WriteFileBytes(SettingsFile(), bytes); }

void TServerBed::WriteCredentials(const std::string& user0, const std::string& password0,
                                  const std::string& user1, const std::string& password1) const {
  WriteFileBytes(CredentialsFile(), "SLOT0.USER=" + user0 + "\nSLOT0.PASSWORD=" + password0 +
                                        "\nSLOT1.USER=" + user1 + "\nSLOT1.PASSWORD=" + password1 + "\n");
  // Only the owner may read or write the file. A failed ASSERT leaves this function alone; the
  // calling test runs on.
  ASSERT_EQ(::chmod(CredentialsFile().c_str(), 0600), 0);
}

void TServerBed::InstallConstantsModule() const {
  InstallConstantsModuleAs(fs::path(HALVOY_SUITE_MODULE_DIR) / "HLVSConst.so");
}

void TServerBed::InstallConstantsModuleAs(const fs::path& file) const {
  // create_symlink fails when the name is taken, so the earlier module's link has to go first.
  Remove(ExeModule());
  fs::create_symlink(file, ExeModule());
}

void TServerBed::UseDemoDatabase() const {
  const PgServer* server = TestPgServer();
  ASSERT_NE(server, nullptr);
  WriteSettings({{"DBMSKind", "PostgreSQL"},
                 {"PGHostIpAddress", server->host},
                 {"PGHostName", "localhost"},
                 {"PGPort", server->port}});
  // Both slots hold the same role, so a connect succeeds whichever slot the program tries.
  WriteCredentials(DemoUser(), DemoPassword(), DemoUser(), DemoPassword());
  InstallConstantsModule();
}

void TServerBed::UseDemoThroughSqlAnywhereAlias() const {
  const PgServer* server = TestPgServer();
  ASSERT_NE(server, nullptr);
  // SYBASE is the kind that selects the SQL Anywhere road.
  WriteSettings({{"DBMSKind", "SYBASE"}, {"EngineName", server->host}, {"CommLinks", "tcpip"}});
  WriteCredentials(DemoUser(), DemoPassword(), DemoUser(), DemoPassword());
  InstallConstantsModule();
}

// Says that the module cannot be found and asks the user to check the folder of the program. Tests
// match boxes by their whole text, so code page and CR LF matter.
String ModuleNotFoundMessage() {
  return Utf8ToAnsi(
      "실행모듈(HLVSConst.dll)을 찾을 수 없습니다.\r\nHalvoy 실행파일이 있는 폴더를 확인해 주시기 바랍니다");
}

// Says that the module is not a proper one and asks the user to check that it is the latest.
String ModuleDamagedMessage() {
  return Utf8ToAnsi("실행모듈(HLVSConst.dll)이 잘못되었습니다.\r\n최신 모듈인지 확인해 주시기 바랍니다");
}

}  // namespace halvoy::test
