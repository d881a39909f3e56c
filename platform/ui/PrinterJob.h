// Printing a document on a printer of the print service through QPrinter, with the failures the
// printing layer would pass over said out loud.
#pragma once

#include "platform/rtl/Exceptions.h"

class QPainter;
class QPrinter;

namespace halvoy {

HALVOY_EXCEPTION(EPrinter, Exception)

class IPrinterBackend;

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
