// Printing a document on a printer of the print service through QPrinter, with the failures the
// printing layer would pass over said out loud.
#pragma once

#include <vector>

#include "platform/rtl/Exceptions.h"

class QPainter;
class QPrinter;

namespace halvoy {

HALVOY_EXCEPTION(EPrinter, Exception)

class IPrinterBackend;

// A printer chosen earlier, as one listing of the printers has it: its position there and its name
// as the listing spells it. A queue added or removed since the choice moves the positions (between
// any two listings, too), never the names: a print looks its printer up by name in the listing it
// goes by, and a position is good for that listing only.
struct TListedPrinter {
  Integer index = -1;
  String name;
};

// The printer of that name in the listing, letter case aside; index -1 and no name when the
// listing lacks it.
TListedPrinter FindListedPrinter(const std::vector<String>& names, const String& name);
// The same for the printer a print is about to use: EPrinter when the listing lacks it (taken off
// the print service since it was chosen), so the user hears of it and nothing goes to another.
TListedPrinter InstalledPrinter(const std::vector<String>& names, const String& name);

// Makes the printer of that name the QPrinter's, for printing through the print service. Raises
// EPrinter when the service has no such printer or cannot be asked: the printing layer would
// otherwise print on the default printer without a word.
void SelectPrinter(QPrinter& printer, const String& name, IPrinterBackend& backend);

// Starts the printer's document on the painter; EPrinter when it cannot start.
void BeginPrinterDocument(QPainter& painter, QPrinter& printer);

// Ends the painter's document, which sends it to the print service as one job. Raises EPrinter when
// the service did not take the job (the printer was removed meanwhile, it refuses jobs, the service
// went away), which the printing layer reports as done: the printing layer sends the job on this
// thread, and the service's answer to it is the thread's last one.
void EndPrinterDocument(QPainter& painter);

}  // namespace halvoy
