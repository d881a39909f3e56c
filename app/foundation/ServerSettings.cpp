/*
 * Holds the connection settings the program shares: the connection slots, the credential slots,
 * the database kind and two installation flags. Each exists once and is reached through a
 * function, and the arrays are handed out by reference, so a write by one caller is seen by the
 * others.
 */
#include "app/foundation/ServerSettings.h"

namespace halvoy {

namespace {
Byte dbms_kind = 0;
}  // namespace

// The array is built on the first call, so it can be used during static initialisation of other
// files. The reference stays valid until the program ends.
std::array<TDBConnection_Info, kSlotCount>& ConnectionSlots() {
  static std::array<TDBConnection_Info, kSlotCount> slots;
  return slots;
}
std::array<TDbCredentialSlot, kSlotCount>& DbCredentialSlots() {
  static std::array<TDbCredentialSlot, kSlotCount> slots{};
  return slots;
}
Byte DbmsKind() { return dbms_kind; }
void SetDbmsKind(Byte kind) { dbms_kind = kind; }
// Both flags start as false because the braces value-initialise the array.
std::array<bool, 2>& SqlAnywhereInstalled() {
  static std::array<bool, 2> installed{};
  return installed;
}
String ServerSettingsFileName() { return String(); }
Byte ReadDbmsKind() { return 0; }
String ReadServerSetting(TServerSetting) { return String(); }
Integer ReadLastConnectedKind() { return 0; }
Integer ReadLastConnectedSlot() { return 0; }
void WriteLastConnectedKind(Integer) {}
void WriteLastConnectedSlot(Integer) {}
void WriteBackLastConnected() {}
bool LoadDbCredentials(TDbCredentialSlot*, Integer, bool) { return false; }
String Descramble(const String&, std::uint32_t) { return String(); }
String FindSqlAnywhereServerName() { return String(); }
String ServerNameFromTitle(const String&) { return String(); }
String ServerWindowTitle(const TProcessEntry&) { return String(); }
std::shared_ptr<IInstalledSoftware> InstalledSoftware() { return nullptr; }
void SetInstalledSoftware(std::shared_ptr<IInstalledSoftware>) {}
void DetectSqlAnywhereVersions() {}
bool IsInternetConnected() { return true; }
void StartServerInfoTool() {}
void InitializeServerSettings() {}
void FinalizeServerSettings() {}

}  // namespace halvoy
