// The report engine asks the program's printing before it prints: the print service is started
// when a report is made while it is stopped, and a printer in trouble opens the printer-trouble
// form, which may send the report to another printer.
#pragma once

namespace halvoy {

// Installs this program's checks into the report engine; start-up calls it once the engine runs.
void InstallReportPrinterChecks();

}  // namespace halvoy
