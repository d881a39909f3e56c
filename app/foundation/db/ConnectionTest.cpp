/*
 * Tries the database connection at start-up and finds out whether the suite's export is copying
 * the database. A temporary query does the connecting; success saves the slot that worked and
 * starts the server-information tool, while failure picks one of two messages by the state of the
 * internet connection. The export probe needs a working connection, so ConnectAtStartup runs it
 * after a successful test. Its answer is kept in the shared DbExportInProgress flag.
 */
#include "app/foundation/db/ConnectionTest.h"

#include "app/foundation/db/ServerSettings.h"
#include "app/foundation/db/TsQuery.h"
#include "platform/db/Fields.h"
#include "platform/os/Program.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/MessageBox.h"

namespace halvoy {

namespace {

// The two %s take, in this order, the module that holds TestConnection and the running program's
// file name.
constexpr const char* SConnectionFailed =
    "Halvoy \xB5\xA5\xC0\xCC\xC5\xCD\xBA\xA3\xC0\xCC\xBD\xBA \xBF\xAC\xB0\xE1\xC1\xA4\xBA\xB8\xB0\xA1 "
    "\xC0\xDF"
    "\xB8\xF8 \xBC\xB3\xC1\xA4\xB5\xC7\xBE\xEE "
    "\xC0\xD6\xB0\xC5\xB3\xAA\r\n\xB5\xA5\xC0\xCC\xC5\xCD\xBA\xA3\xC0"
    "\xCC\xBD\xBA \xBC\xAD\xB9\xF6\xB0\xA1 \xBD\xC7\xC7\xE0\xB5\xC7\xBE\xEE \xC0\xD6\xC1\xF6 "
    "\xBE\xCA\xBE\xC6 "
    "\xBC\xAD\xB9\xF6\xBF\xCD \xBF\xAC\xB0\xE1\xC0\xBB\r\n\xC7\xD2 \xBC\xF6 "
    "\xBE\xF8\xBD\xC0\xB4\xCF\xB4\xD9. "
    "\xC7\xC1\xB7\xCE\xB1\xD7\xB7\xA5\xC0\xBB \xC1\xBE\xB7\xE1\xC7\xD5\xB4\xCF\xB4\xD9.\r\r\n - "
    "\xBD\xC7\xC7\xE0"
    "\xB8\xF0\xB5\xE2: %s\r\n - \xC8\xA3\xC3\xE2\xB8\xF0\xB5\xE2(\xBD\xC7\xC7\xE0\xB8\xF0\xB5\xE2 "
    "DLL\xC0\xCE "
    "\xB0\xE6\xBF\xEC \xC2\xFC\xB0\xED): %s";
constexpr const char* SCheckInternet =
    "\xC0\xCE\xC5\xCD\xB3\xDD \xBF\xAC\xB0\xE1\xBB\xF3\xC5\xC2\xB8\xA6 \xC8\xAE\xC0\xCE\xC7\xCF\xBF\xA9 "
    "\xC1\xD6"
    "\xBD\xC3\xB1\xE2 \xB9\xD9\xB6\xF8\xB4\xCF\xB4\xD9.\r\n\xC0\xCE\xC5\xCD\xB3\xDD "
    "\xBF\xAC\xB0\xE1\xBB\xF3\xC5"
    "\xC2\xB0\xA1 \xB0\xE8\xBC\xD3\xC7\xD8\xBC\xAD \xBF\xF8\xC8\xB0\xC7\xCF\xC1\xF6 \xBE\xCA\xC0\xBB "
    "\xB0\xE6\xBF"
    "\xEC\r\n\xC0\xCE\xC5\xCD\xB3\xDD \xBC\xAD\xBA\xF1\xBD\xBA \xB0\xF8\xB1\xDE\xBE\xF7\xC3\xBC\xBF\xA1 "
    "\xB9\xAE"
    "\xC0\xC7\xC7\xD8 \xC1\xD6\xBD\xC3\xB1\xE2 \xB9\xD9\xB6\xF8\xB4\xCF\xB4\xD9.";

// The export tool marks its run with this option row while it copies the database.
constexpr const char* kDbExportProbe[] = {
    "",
    "SELECT IF EXISTS (",
    "  SELECT",
    "    *",
    "  FROM",
    "    FOPTION",
    "  WHERE ",
    "    SETUPROOM = 'ZEZORA' and SETUPUSER = 'ZEZORA' and ",
    "    SETUPSECT = 'DB Export' and ",
    "    SETUPVALUE LIKE 'Begin_%' ",
    ")",
    "THEN 1 ELSE 0",
    "ENDIF",
};

}  // namespace

bool TestConnection(bool showMessages) {
  const auto query = MakeOwned<TtsQuery>(nullptr);
  if (query->Reconnect()) {
    // This must follow Reconnect, because a SQL Anywhere connect records its slot and kind while
    // connecting.
    WriteBackLastConnected();
    StartServerInfoTool();
    return true;
  }
  if (showMessages) {
    if (IsInternetConnected()) {
      // The function's own address finds the module it was linked into, which differs from the
      // program's file when this code runs inside a DLL.
      const String module = ModuleFileNameOf(reinterpret_cast<const void*>(&TestConnection));
      ShowMessageBox(Format(SConnectionFailed, {module, ExeFileName()}), mtError, {mbOK});
    } else {
      ShowMessageBox(SCheckInternet, mtError, {mbOK});
    }
  }
  return false;
}

bool ConnectAtStartup(bool showMessages) {
  const bool connected = TestConnection(showMessages);
  if (connected) ProbeDbExport();
  return connected;
}

bool ProbeDbExport() {
  if (DbmsKind() == kPostgreSql) {
    SetDbExportInProgress(false);
    return false;
  }
  // A flag already set is believed without asking again; a cleared one is queried at each call.
  if (DbExportInProgress()) return true;
  const auto query = MakeOwned<TtsQuery>(nullptr);
  for (const char* line : kDbExportProbe) query->SQL()->Add(line);
  query->Open();
  // The statement yields 1 or 0, compared as text; without a row the flag stays false, as it was
  // on reaching this line.
  if (query->Active() && !query->Eof()) SetDbExportInProgress(query->Fields()->Fields(0)->AsString() == "1");
  return DbExportInProgress();
}

}  // namespace halvoy
