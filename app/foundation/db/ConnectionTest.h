// The start-up connection test and the database-export probe.
#pragma once

namespace halvoy {

// Connects through a temporary query. Connected: the slot that connected is written back and the
// server-information tool started; true. Not connected: false, after the connection message (or,
// when the internet check fails, the internet message) when showMessages.
bool TestConnection(bool showMessages);
// TestConnection, then ProbeDbExport when it connected; TestConnection's answer.
bool ConnectAtStartup(bool showMessages);
// Decides DbExportInProgress: never on PostgreSQL; on SQL Anywhere from the option the suite's
// export tool sets while it runs.
bool ProbeDbExport();

}  // namespace halvoy
