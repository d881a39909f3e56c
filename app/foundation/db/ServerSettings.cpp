/*
 * Keeps the settings that decide how the program reaches its database: the database kind, the
 * server addresses, the credentials and the installed SQL Anywhere versions.
 * InitializeServerSettings reads the kind first, as only SQL Anywhere needs the driver detection.
 * The providers then read single settings, load and descramble the credentials, and look for a
 * local server among the running processes. Slots, credentials and flags are process-wide statics
 * handed out by reference, and FinalizeServerSettings empties the slots and credentials.
 */
#include "app/foundation/db/ServerSettings.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <filesystem>

#include "ODBC/OdbcCall.h"
#include "app/foundation/db/DbProvider.h"
#include "app/foundation/db/SuiteModule.h"
#include "platform/os/Drives.h"
#include "platform/os/IniFile.h"
#include "platform/os/Modules.h"
#include "platform/os/Network.h"
#include "platform/os/Processes.h"
#include "platform/os/Program.h"
#include "platform/os/Seam.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/MessageBox.h"

namespace halvoy {

namespace {

Byte dbms_kind = kSqlAnywhere;

constexpr const char* SDbmsKind = "DBMSKind";
constexpr const char* SLastConnectedKind = "DBMSConnPriorityLastConnectedIndex";
constexpr const char* SLastConnectedSlot = "DBMSLastConnectedLogInInfoIndex";

constexpr const char* SConstantsModule = "HLVSConst.dll";
constexpr const char* SConstantsEntry = "GetALLDBConstData";
// UTF-8 here; shown in code page 949.
constexpr const char* SModuleNotFound =
    "실행모듈(%s)을 찾을 수 없습니다.\r\nHalvoy 실행파일이 있는 폴더를 확인해 주시기 바랍니다";
constexpr const char* SModuleDamaged =
    "실행모듈(%s)이 잘못되었습니다.\r\n최신 모듈인지 확인해 주시기 바랍니다";

constexpr const char* SServerWindowSuffix = " - SQL Anywhere Network Server";
constexpr const char* SServerWindowSuffixKorean = " - SQL Anywhere 네트워크 서버";

constexpr std::size_t kMaxWindowTitle = 254;

constexpr const char* SServerInfoTool = "Ostrevin.exe";

struct TSettingKey {
  const char* name;
  String defaultValue;
};

// Pairs a setting with its name in the file and the value used when the file, or the entry in it,
// is missing.
TSettingKey SettingKey(TServerSetting setting) {
  switch (setting) {
    case TServerSetting::EngineName: return {"EngineName", "HLV2000"};
    case TServerSetting::CommLinks: return {"CommLinks", "tcpip"};
    case TServerSetting::HostName: return {"HostName", DefaultSqlAnywhereHost()};
    case TServerSetting::PGHostIpAddress: return {"PGHostIpAddress", ""};
    case TServerSetting::PGHostName: return {"PGHostName", ""};
    case TServerSetting::PGPort: return {"PGPort", "5432"};
  }
  // Reached only by a value outside the enumeration.
  return {"", ""};
}

bool WindowsFileExists(const String& windowsPath) {
  // With an error code the check does not throw: a path that cannot be examined counts as missing,
  // and so does a folder.
  std::error_code error;
  return std::filesystem::is_regular_file(DrivePath(windowsPath), error);
}

// A path as the system names it (UTF-8 on Linux), not code page 949 text: Qt encodes it back to
// the same bytes.
QString FileSystemText(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

bool SettingsFileExists() { return WindowsFileExists(ServerSettingsFileName()); }

void ShowModuleMessage(const char* format) {
  // The template is converted before formatting, so that the module name is inserted into text
  // already in the message box's code page.
  ShowMessageBox(Format(Utf8ToAnsi(format), {String(SConstantsModule)}), mtError, mbOKOnly);
}

// The installed ODBC drivers as the driver manager lists them.
class TOdbcDriverSoftware : public IInstalledSoftware {
 public:
  std::vector<String> DisplayNames() override {
    std::vector<String> names;
    try {
      const TODBCEnvironmentRef environment = GetODBCEnvironment();
      environment->InitEnvironment();
      TODBCCliAPI* const api = environment->GetCliAPI();
      odbc::SQLCHAR description[512];
      odbc::SQLCHAR attributes[2048];
      odbc::SQLSMALLINT descriptionLength = 0;
      odbc::SQLSMALLINT attributesLength = 0;
      odbc::SQLUSMALLINT direction = odbc::SQL_FETCH_FIRST;
      // The first call asks for the first driver and later ones for the next; the loop ends at the
      // first result that counts as an error. If something throws midway, the names collected so
      // far are still returned.
      while (!IsODBCError(api->SQLDrivers(environment->GetHEnv(), direction, description, sizeof(description),
                                          &descriptionLength, attributes, sizeof(attributes),
                                          &attributesLength))) {
        names.emplace_back(reinterpret_cast<const char*>(description));
        direction = odbc::SQL_FETCH_NEXT;
      }
    } catch (const std::exception&) {
      // No driver manager: nothing is installed.
    }
    return names;
  }
  // The driver manager has one list for the process.
  std::vector<String> DisplayNames64() override { return {}; }
};

TSeam<IInstalledSoftware, TOdbcDriverSoftware>& SoftwareSeam() {
  static TSeam<IInstalledSoftware, TOdbcDriverSoftware> seam;
  return seam;
}

// Marks the versions that a display name of the pass names.
void MarkSqlAnywhereVersions(const std::vector<String>& names, bool secondPass) {
  // Each pair holds the index into SqlAnywhereInstalled and the version in the product name, so
  // "SQL Anywhere 17 Deployment" sets flag 1.
  static constexpr std::pair<Integer, const char*> kVersions[] = {{1, "17"}, {0, "12"}};
  std::array<bool, 2>& installed = SqlAnywhereInstalled();
  for (const String& raw : names) {
    const String name = Trim(raw);
    for (const auto& [index, version] : kVersions) {
      // A flag already set is skipped; otherwise the next name that does not match would assign
      // false over it.
      if (installed[index]) continue;
      const String product = String("SQL Anywhere ") + version;
      installed[index] = SameText(name, product) || SameText(name, product + " Deployment") ||
                         (secondPass && SameText(name, product + " Deployment_64bit"));
    }
  }
}

bool IsSqlAnywhereServerFile(const String& exeFile) {
  // The desktop system names the file with its extension; Linux names the program without one.
  for (const char* name : {"dbsrv12.exe", "dbsrv17.exe", "dbsrv12", "dbsrv17"}) {
    if (SameText(exeFile, name)) return true;
  }
  return false;
}

}  // namespace

// One set for the whole process: the provider fills it and then reads its connection attempts from
// it.
std::array<TDBConnection_Info, kSlotCount>& ConnectionSlots() {
  static std::array<TDBConnection_Info, kSlotCount> records;
  return records;
}

std::array<TDbCredentialSlot, kSlotCount>& DbCredentialSlots() {
  static std::array<TDbCredentialSlot, kSlotCount> records{};
  return records;
}

Byte DbmsKind() { return dbms_kind; }

void SetDbmsKind(Byte kind) { dbms_kind = kind; }

std::array<bool, 2>& SqlAnywhereInstalled() {
  static std::array<bool, 2> installed{};
  return installed;
}

String DefaultSqlAnywhereHost() { return HALVOY_SQLANYWHERE_HOST; }

String ServerSettingsFileName() { return GetInstallBaseFolder() + SServerSettingsFile; }

// A missing file or entry means SQL Anywhere. The comparison ignores case, so "sybase" is SQL
// Anywhere too, while any other text selects PostgreSQL.
Byte ReadDbmsKind() {
  if (!SettingsFileExists()) return kSqlAnywhere;
  const TIniFile settings(ServerSettingsFileName());
  return SameText(settings.ReadString(SConnectionConfig, SDbmsKind, "SYBASE"), "SYBASE") ? kSqlAnywhere
                                                                                         : kPostgreSql;
}

String ReadServerSetting(TServerSetting setting) {
  const TSettingKey key = SettingKey(setting);
  // Without the file the default is returned directly, so PGPort gives "5432" and the PostgreSQL
  // addresses are empty.
  if (!SettingsFileExists()) return key.defaultValue;
  return TIniFile(ServerSettingsFileName()).ReadString(SConnectionConfig, key.name, key.defaultValue);
}

Integer ReadLastConnectedKind() {
  return TIniFile(ServerSettingsFileName()).ReadInteger(SConnectionConfig, SLastConnectedKind, 0);
}

Integer ReadLastConnectedSlot() {
  return TIniFile(ServerSettingsFileName()).ReadInteger(SConnectionConfig, SLastConnectedSlot, 0);
}

void WriteLastConnectedKind(Integer kind) {
  TIniFile(ServerSettingsFileName()).WriteInteger(SConnectionConfig, SLastConnectedKind, kind);
}

void WriteLastConnectedSlot(Integer slot) {
  TIniFile(ServerSettingsFileName()).WriteString(SConnectionConfig, SLastConnectedSlot, IntToStr(slot));
}

// Negative values mean that no SQL Anywhere connect has succeeded, and equal values are not
// rewritten. As a missing entry reads as 0, a first connect with slot 0 writes nothing, while slot
// 1 is written.
void WriteBackLastConnected() {
  if (LastConnectedKind() >= 0 && LastConnectedKind() != ReadLastConnectedKind())
    WriteLastConnectedKind(LastConnectedKind());
  if (LastConnectedSlot() >= 0 && LastConnectedSlot() != ReadLastConnectedSlot())
    WriteLastConnectedSlot(LastConnectedSlot());
}

// records must have room for highIndex + 1 entries, because the module is told the last index, not
// the count. True means that the module's function was called; what it put into the records is not
// checked.
bool LoadDbCredentials(TDbCredentialSlot* records, Integer highIndex, bool showMessages) {
  const TSuiteModule module(SConstantsModule);
  if (!module.Loaded()) {
    if (showMessages) ShowModuleMessage(SModuleNotFound);
    return false;
  }
  const auto entry = module.Entry<TGetALLDBConstData>(SConstantsEntry);
  if (entry == nullptr) {
    if (showMessages) ShowModuleMessage(SModuleDamaged);
    return false;
  }
  entry(records, highIndex);
  return true;
}

// The text is a row of three-digit decimal numbers, one for each character. A number is XORed with
// the high byte of the running key, and the number itself then feeds the next key. With key 4660
// the high byte is 18, so "083" gives 83 XOR 18 = 65, "A"; the next key is (4660 + 83) * 5196 +
// 34257, cut to 16 bits: 37349, whose high byte 145 serves the next number. A piece that is no
// number counts as 0.
String Descramble(const String& text, std::uint32_t key) {
  String result;
  std::uint32_t k = key & 0xFFFF;
  for (std::size_t at = 0; at < text.size(); at += 3) {
    const auto scrambled = static_cast<Byte>(StrToIntDef(text.substr(at, 3), 0) & 0xFF);
    result += static_cast<char>(scrambled ^ (k >> 8));
    // The scrambled value goes in here, not the clear one, so the pieces must be read in order
    // from the start.
    k = ((k + scrambled) * 5196 + 34257) & 0xFFFF;
  }
  return result;
}

// "HLV2000 - SQL Anywhere Network Server" gives "HLV2000". Both the English and the Korean ending
// are removed, as a server's title can carry either.
String ServerNameFromTitle(const String& title) {
  String name = StringReplace(title, SServerWindowSuffix, "", rfReplaceAll | rfIgnoreCase);
  name = StringReplace(name, Utf8ToAnsi(SServerWindowSuffixKorean), "", rfReplaceAll | rfIgnoreCase);
  return Trim(name);
}

String ServerWindowTitle(const TProcessEntry& process) {
  // The first "-n" names the server; one after the database file names that database.
  for (std::size_t i = 1; i + 1 < process.Arguments.size(); ++i) {
    if (process.Arguments[i] == "-n")
      return process.Arguments[i + 1].empty() ? String() : process.Arguments[i + 1] + SServerWindowSuffix;
  }
  return String();
}

String FindSqlAnywhereServerName() {
  for (const TProcessEntry& process : ProcessLister()->Processes()) {
    // Process 0 is no real program, and only the known server programs of versions 12 and 17 are
    // considered.
    if (process.ProcessID == 0 || !IsSqlAnywhereServerFile(process.ExeFile)) continue;
    String title = ServerWindowTitle(process);
    // A window's title is read into 255 bytes.
    title.resize(AnsiCutLength(title, kMaxWindowTitle));
    // A server started without a name is passed over and the search goes on; empty text at the end
    // makes Connect skip the local attempt.
    if (!title.empty()) return ServerNameFromTitle(title);
  }
  return String();
}

std::shared_ptr<IInstalledSoftware> InstalledSoftware() { return SoftwareSeam().Get(); }

void SetInstalledSoftware(std::shared_ptr<IInstalledSoftware> software) {
  SoftwareSeam().Set(std::move(software));
}

void DetectSqlAnywhereVersions() {
  // Cleared first, because the marking only ever turns flags on and would keep a driver that is
  // gone.
  SqlAnywhereInstalled() = {false, false};
  const std::shared_ptr<IInstalledSoftware> software = InstalledSoftware();
  MarkSqlAnywhereVersions(software->DisplayNames(), false);
  // Only this pass accepts the "Deployment_64bit" names. The ODBC source returns an empty second
  // list, so the pass adds something only when another source was set.
  MarkSqlAnywhereVersions(software->DisplayNames64(), true);
}

bool IsInternetConnected() {
  // The entry set to 1 skips the check and reports a connection, for computers where it should not
  // run.
  if (TIniFile("HLV2000.ini").ReadInteger("ISINTERNET", "DO NOT CHECK INTERNET", 0) == 1) return true;
  try {
    return InternetState()->Connected();
  } catch (const std::exception&) {
    // A check that fails to run counts as connected, so TestConnection then shows the connection
    // message rather than the internet one.
    return true;
  }
}

void StartServerInfoTool() {
  String tool = SServerInfoTool;
  // The bare name is tried first and the tool folder second; when neither has the tool, nothing is
  // started and nothing is reported.
  if (!WindowsFileExists(tool)) tool = GetToolFolder() + SServerInfoTool;
  if (!WindowsFileExists(tool)) return;
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(DrivePath(tool).c_str(), error);
  // The desktop's command line quotes the module's name to keep it one argument; here it is one.
  // No window to hide; the tool runs on by itself and nothing waits for it.
  QProcess::startDetached(FileSystemText(path.string()), QStringList{FileSystemText(RunningModuleName())});
}

// The file name without its folder, used as the PostgreSQL application name and as the argument of
// the server-information tool.
String RunningModuleName() { return std::filesystem::path(ExeFileName()).filename().string(); }

void InitializeServerSettings() {
  SetDbmsKind(ReadDbmsKind());
  if (DbmsKind() == kSqlAnywhere) DetectSqlAnywhereVersions();
}

void FinalizeServerSettings() {
  // Fresh records replace the slots, so the descrambled logins do not stay in them after
  // shut-down; connecting again needs a new load.
  for (TDBConnection_Info& slot : ConnectionSlots()) slot = TDBConnection_Info();
  DbCredentialSlots() = {};
}

}  // namespace halvoy
