// Where the clinic's database is and how to log in to it: the suite's server settings file
// DBServer.ini, the two credential slots from the suite's constants module and their descrambler,
// the installed SQL Anywhere versions and a running local server, the internet check, the
// server-information tool and the record of the last slot that connected.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/RtlTypes.h"
#include "platform/suite/SuiteRecords.h"

namespace halvoy {

struct TProcessEntry;

// Database kinds (DbmsKind).
inline constexpr Byte kSqlAnywhere = 0;
inline constexpr Byte kPostgreSql = 1;

inline constexpr Integer kSlotCount = 2;

// One connection slot as the providers fill it, eleven texts in this order.
struct TDBConnection_Info {
  String DriverName;
  String User;
  String Password;
  String Reserved;  // read by nothing
  String EngineName;
  String CommLinks;
  String HostName;
  String Reserved2;  // read by nothing
  String PGHostIpAddress;
  String PGHostName;
  String PGPort;
};

// The process's two connection slots and their scrambled credentials (both main thread only).
std::array<TDBConnection_Info, kSlotCount>& ConnectionSlots();
std::array<TDbCredentialSlot, kSlotCount>& DbCredentialSlots();

// The database kind of the run: 0 SQL Anywhere, 1 PostgreSQL.
Byte DbmsKind();
void SetDbmsKind(Byte kind);

// Which SQL Anywhere versions are installed: index 0 version 12, index 1 version 17.
std::array<bool, 2>& SqlAnywhereInstalled();

// --- The settings file -------------------------------------------------------------------------

inline constexpr const char* SServerSettingsFile = "DBServer.ini";
inline constexpr const char* SConnectionConfig = "Connection Config";

// The suite's standard SQL Anywhere server host name (default of "HostName"), a deployment
// setting of the build.
String DefaultSqlAnywhereHost();

// The text keys of "Connection Config".
enum class TServerSetting { EngineName, CommLinks, HostName, PGHostIpAddress, PGHostName, PGPort };

// The install base folder followed by "DBServer.ini" (a Windows path).
String ServerSettingsFileName();
// 0 when the file is missing, the key is missing or its text is "SYBASE" in any case; else 1.
Byte ReadDbmsKind();
// The key's text, or its default when the file or the key is missing.
String ReadServerSetting(TServerSetting setting);
// The write-back keys, each 0 when missing.
Integer ReadLastConnectedKind();
Integer ReadLastConnectedSlot();
void WriteLastConnectedKind(Integer kind);
void WriteLastConnectedSlot(Integer slot);
// Records LastConnectedKind and LastConnectedSlot in the settings file when they are set (not on
// PostgreSQL) and differ from what it holds.
void WriteBackLastConnected();

// --- Credentials -------------------------------------------------------------------------------

// Fills records 0 to highIndex from the constants module "HLVSConst.dll". A module that cannot be
// loaded or lacks its entry point gives false, with its message when showMessages.
bool LoadDbCredentials(TDbCredentialSlot* records, Integer highIndex, bool showMessages);
// The clear text of a scrambled text: three decimal digits a byte.
String Descramble(const String& text, std::uint32_t key);

// --- SQL Anywhere on this computer -------------------------------------------------------------

// The name of a running local SQL Anywhere server ("dbsrv12" or "dbsrv17"), or empty text.
String FindSqlAnywhereServerName();
// The server name in a server window's title: the title without its " - SQL Anywhere Network
// Server" (or Korean) suffix, trimmed.
String ServerNameFromTitle(const String& title);
// The title the server's window would carry: its "-n" name with the window's suffix; empty when
// the process was started without a name.
String ServerWindowTitle(const TProcessEntry& process);

// The products installed on this computer, as the desktop system lists them for removal. Here:
// the installed ODBC drivers, which is how a SQL Anywhere client shows itself.
class IInstalledSoftware {
 public:
  virtual ~IInstalledSoftware() = default;
  // Display names of the first pass (the default view) and of the second (the 64-bit view, on a
  // system that has one; empty otherwise).
  virtual std::vector<String> DisplayNames() = 0;
  virtual std::vector<String> DisplayNames64() = 0;
};
// The process-wide list (nullptr: back to the platform's own).
std::shared_ptr<IInstalledSoftware> InstalledSoftware();
void SetInstalledSoftware(std::shared_ptr<IInstalledSoftware> software);

// Sets SqlAnywhereInstalled from the installed software.
void DetectSqlAnywhereVersions();

// --- The computer and the suite's tools --------------------------------------------------------

// True when HLV2000.ini says not to check ("ISINTERNET", "DO NOT CHECK INTERNET" = 1) or the
// computer reaches the internet.
bool IsInternetConnected();
// Starts the suite's server-information tool Ostrevin.exe (current folder, else the Tool folder)
// without waiting; a missing tool is skipped.
void StartServerInfoTool();

// The running program's file name without its folder.
String RunningModuleName();

// Start-up of the settings: DbmsKind from the file, and on SQL Anywhere the installed versions.
void InitializeServerSettings();
void FinalizeServerSettings();

}  // namespace halvoy
