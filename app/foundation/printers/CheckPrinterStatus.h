// The printers as the program checks them: their list, a printer's status word and its messages,
// the check a report makes before it prints, a printer's queue, and the print spooler service.
#pragma once

#include <array>
#include <functional>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TStrings;
struct TPrinterStatus;

// The desktop system's printer status bits, which the program's status word is made of.
inline constexpr Cardinal PRINTER_STATUS_PAUSED = 0x1;
inline constexpr Cardinal PRINTER_STATUS_ERROR = 0x2;
inline constexpr Cardinal PRINTER_STATUS_PENDING_DELETION = 0x4;
inline constexpr Cardinal PRINTER_STATUS_PAPER_JAM = 0x8;
inline constexpr Cardinal PRINTER_STATUS_PAPER_OUT = 0x10;
inline constexpr Cardinal PRINTER_STATUS_MANUAL_FEED = 0x20;
inline constexpr Cardinal PRINTER_STATUS_PAPER_PROBLEM = 0x40;
inline constexpr Cardinal PRINTER_STATUS_OFFLINE = 0x80;
inline constexpr Cardinal PRINTER_STATUS_IO_ACTIVE = 0x100;
inline constexpr Cardinal PRINTER_STATUS_BUSY = 0x200;
inline constexpr Cardinal PRINTER_STATUS_PRINTING = 0x400;
inline constexpr Cardinal PRINTER_STATUS_OUTPUT_BIN_FULL = 0x800;
inline constexpr Cardinal PRINTER_STATUS_NOT_AVAILABLE = 0x1000;
inline constexpr Cardinal PRINTER_STATUS_WAITING = 0x2000;
inline constexpr Cardinal PRINTER_STATUS_PROCESSING = 0x4000;
inline constexpr Cardinal PRINTER_STATUS_INITIALIZING = 0x8000;
inline constexpr Cardinal PRINTER_STATUS_WARMING_UP = 0x10000;
inline constexpr Cardinal PRINTER_STATUS_TONER_LOW = 0x20000;
inline constexpr Cardinal PRINTER_STATUS_NO_TONER = 0x40000;
inline constexpr Cardinal PRINTER_STATUS_PAGE_PUNT = 0x80000;
inline constexpr Cardinal PRINTER_STATUS_USER_INTERVENTION = 0x100000;
inline constexpr Cardinal PRINTER_STATUS_OUT_OF_MEMORY = 0x200000;
inline constexpr Cardinal PRINTER_STATUS_DOOR_OPEN = 0x400000;
inline constexpr Cardinal PRINTER_STATUS_SERVER_UNKNOWN = 0x800000;
inline constexpr Cardinal PRINTER_STATUS_POWER_SAVE = 0x1000000;

// One state of the status word: a row is a fault unless its ignore flag is set.
struct TPrinterStatusInfo {
  Cardinal StatusBits;
  bool Ignore;
  const char* Message;  // UTF-8
};
inline constexpr int kPrinterStatusCount = 25;
// In the order the messages are collected.
extern const std::array<TPrinterStatusInfo, kPrinterStatusCount> PrinterStatusTable;

// The status word of a printer that no printer's name matches (or that cannot be asked): every
// bit set, so every fault row matches.
inline constexpr Integer kNoPrinterStatus = -1;

// The next token of a comma-separated text: blanks before it are skipped, the token runs to the next
// comma, and the cursor moves behind that comma, or stays on the text's end, so the call after the
// last token gives an empty one. A null cursor gives nothing.
String NextListToken(const char*& cursor);

// Fills the list with the printers' names in the printing layer's order; the number of printers
// (0 when the print service cannot be asked).
Integer GetPrinterList(TStrings& list);
// The name of the printer at that position of the list; empty when there is none.
String GetPrinterNameByIndex(Integer index);

// The print service's state and reasons as the desktop system's status word.
Integer PrinterStatusWord(const TPrinterStatus& status);
// The status word of the printer of that name (any letter case); kNoPrinterStatus when there is
// no such printer or the print service cannot be asked.
Integer GetPrinterStatusByName(const String& name);
// Adds, in table order, the message of every fault row whose bits are all set in the word.
void GetStatusMessages(Integer status, TStrings& messages);

// Before a report prints: checks the printer the report's printer index names (-1: the default
// printer) and, when it is in trouble, lets the user deal with it in the printer-trouble form,
// which may change the index. True to go on printing.
bool CheckPrinter(Integer& printerIndex);
// The same for a printer chosen by name as well (empty: the index alone says): the printer of that
// name is checked, and another printer chosen in the form gives both its position and its name.
bool CheckPrinter(Integer& printerIndex, String& printerName);

// The print spooler service, through the machine's service controller; none of them raises.
bool IsSpoolerRunning();
bool StopSpooler();
bool StartSpooler();

// Removes every job of the printer's queue and waits (at most ten seconds) until the service has
// let them go. False when the printer cannot be reached or the service refused or stopped
// answering: then nothing can be said to be purged.
bool PurgePrinterJobs(const String& name);

// The waits of the purge and the spooler's start, in milliseconds. Between its looks at the queue
// the purge processes pending events first, so the windows stay alive; no other wait does. Tests
// install their own (nullptr: back) so nothing sleeps.
using TPrinterWait = std::function<void(Integer milliseconds)>;
void SetPrinterWait(TPrinterWait wait);

}  // namespace halvoy
