#include "reports/printer/QtRpPrinter.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRect>
#include <QSizeF>
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "platform/rtl/Format.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/PrinterBackend.h"
#include "platform/ui/PrinterJob.h"
#include "platform/ui/QtText.h"
#include "reports/printer/PaperTables.h"

namespace halvoy {

namespace {

// Device paper-source codes and the printing layer's sources.
constexpr std::array<std::pair<Integer, QPrinter::PaperSource>, 14> kSources = {{
    {1, QPrinter::OnlyOne},
    {2, QPrinter::Lower},
    {3, QPrinter::Middle},
    {4, QPrinter::Manual},
    {5, QPrinter::Envelope},
    {6, QPrinter::EnvelopeManual},
    {7, QPrinter::Auto},
    {8, QPrinter::Tractor},
    {9, QPrinter::SmallFormat},
    {10, QPrinter::LargeFormat},
    {11, QPrinter::LargeCapacity},
    {14, QPrinter::Cassette},
    {15, QPrinter::FormSource},
    {256, QPrinter::CustomSource},
}};

Integer SourceCode(QPrinter::PaperSource source) {
  for (const auto& [code, qt] : kSources) {
    if (qt == source) return code;
  }
  return BinCode(TRpBin::Auto);
}

std::optional<QPrinter::PaperSource> SourceOf(Integer code) {
  for (const auto& [known, qt] : kSources) {
    if (known == code) return qt;
  }
  return std::nullopt;
}

Integer DuplexCode(QPrinter::DuplexMode mode) {
  switch (mode) {
    case QPrinter::DuplexNone: return DMDUP_SIMPLEX;
    case QPrinter::DuplexShortSide: return DMDUP_HORIZONTAL;
    default:  // long side, or the printer's default, which is the long side
      return DMDUP_VERTICAL;
  }
}

Integer Tenths(qreal millimetres) {
  return static_cast<Integer>(Round(static_cast<Extended>(millimetres) * 10));
}

// The device paper code of a page size: the engine's table by the size itself, which is what the
// settings write; the printing layer's code for a size the table lacks; "user size" for the rest.
Integer PaperCodeOf(const QPageSize& size) {
  const QSizeF mm = size.size(QPageSize::Millimeter);
  if (const auto paper = FindPaperSizeBySize(Tenths(mm.width()), Tenths(mm.height())))
    return PaperCode(*paper);
  const int code = size.windowsId();
  return code > 0 ? code : DMPAPER_USER;
}

// The device codes a driver's paper offers: every table entry of exactly its size (A4 is A4Small
// too, Letter LetterSmall and Note), else the paper's own code.
void AddPaperCodes(const QPageSize& size, std::vector<Integer>& codes) {
  const QSizeF mm = size.size(QPageSize::Millimeter);
  const Integer width = Tenths(mm.width());
  const Integer length = Tenths(mm.height());
  bool inTable = false;
  for (Integer i = 1; i < static_cast<Integer>(TRpPaperSize::Custom); ++i) {
    const auto paper = static_cast<TRpPaperSize>(i);
    if (PaperWidthOf(paper) == width && PaperLengthOf(paper) == length) {
      codes.push_back(PaperCode(paper));
      inTable = true;
    }
  }
  if (!inTable) codes.push_back(PaperCodeOf(size));
}

// A page of exactly that size in tenths of a millimetre (the printing layer's own sizes differ
// from the table for some codes); named after a standard size only when it is exactly one.
QPageSize PageSizeOf(Integer width, Integer length) {
  return QPageSize(QSizeF(width / 10.0, length / 10.0), QPageSize::Millimeter, QString(),
                   QPageSize::ExactMatch);
}

}  // namespace

void ReadDevMode(const QPrinter& printer, TDevMode& mode) {
  const QPageLayout layout = printer.pageLayout();
  const QSizeF mm = layout.pageSize().size(QPageSize::Millimeter);
  mode.Orientation = layout.orientation() == QPageLayout::Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  mode.PaperSize = PaperCodeOf(layout.pageSize());
  mode.PaperWidth = Tenths(mm.width());
  mode.PaperLength = Tenths(mm.height());
  mode.Copies = printer.copyCount();
  mode.DefaultSource = SourceCode(printer.paperSource());
  mode.PrintQuality = printer.resolution();
  mode.Color = printer.colorMode() == QPrinter::Color ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
  mode.Duplex = DuplexCode(printer.duplex());
  mode.Collate = printer.collateCopies() ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
}

void ApplyDevMode(QPrinter& printer, const TDevMode& devMode) {
  // The length and width give the size, as with a driver; a size of nothing is no size, and the
  // paper code stands. The print quality stays the printer's resolution.
  if (devMode.Has(DM_PAPERLENGTH | DM_PAPERWIDTH) && devMode.PaperWidth > 0 && devMode.PaperLength > 0) {
    printer.setPageSize(PageSizeOf(devMode.PaperWidth, devMode.PaperLength));
  } else if (devMode.Has(DM_PAPERSIZE)) {
    const std::optional<TRpPaperSize> paper = FindPaperSize(devMode.PaperSize);
    if (paper.has_value() && *paper != TRpPaperSize::Default && *paper != TRpPaperSize::Custom) {
      printer.setPageSize(PageSizeOf(PaperWidthOf(*paper), PaperLengthOf(*paper)));
    }
  }
  if (devMode.Has(DM_ORIENTATION)) {
    if (devMode.Orientation == DMORIENT_PORTRAIT) printer.setPageOrientation(QPageLayout::Portrait);
    if (devMode.Orientation == DMORIENT_LANDSCAPE) printer.setPageOrientation(QPageLayout::Landscape);
  }
  if (devMode.Has(DM_COPIES)) printer.setCopyCount(std::max(devMode.Copies, 1));
  if (devMode.Has(DM_DEFAULTSOURCE)) {
    if (const auto source = SourceOf(devMode.DefaultSource)) printer.setPaperSource(*source);
  }
  if (devMode.Has(DM_COLOR)) {
    if (devMode.Color == DMCOLOR_MONOCHROME) printer.setColorMode(QPrinter::GrayScale);
    if (devMode.Color == DMCOLOR_COLOR) printer.setColorMode(QPrinter::Color);
  }
  if (devMode.Has(DM_DUPLEX)) {
    if (devMode.Duplex == DMDUP_SIMPLEX) printer.setDuplex(QPrinter::DuplexNone);
    if (devMode.Duplex == DMDUP_VERTICAL) printer.setDuplex(QPrinter::DuplexLongSide);
    if (devMode.Duplex == DMDUP_HORIZONTAL) printer.setDuplex(QPrinter::DuplexShortSide);
  }
  if (devMode.Has(DM_COLLATE)) printer.setCollateCopies(devMode.Collate != DMCOLLATE_FALSE);
}

TQtRpPrinter::TQtRpPrinter(std::shared_ptr<IPrinterBackend> backend) : backend_(std::move(backend)) {}

TQtRpPrinter::~TQtRpPrinter() = default;

QPrinter& TQtRpPrinter::Printer() {
  if (printer_ == nullptr) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  return *printer_;
}

std::shared_ptr<IPrinterBackend> TQtRpPrinter::Backend() const {
  return backend_ != nullptr ? backend_ : PrinterBackend();
}

bool TQtRpPrinter::ToFile() {
  QPrinter& printer = Printer();
  return printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty();
}

void TQtRpPrinter::SetOutputFile(const String& fileName) {
  QPrinter& printer = Printer();
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(ToQString(fileName));
}

std::vector<String> TQtRpPrinter::Printers() {
  std::vector<String> names;
  if (!Backend()->GetPrinters(names).Ok()) names.clear();
  return names;
}

Integer TQtRpPrinter::PrinterIndex() {
  if (ToFile()) return -1;
  const String current = FromQString(Printer().printerName());
  const std::vector<String> names = Printers();
  const auto found =
      std::find_if(names.begin(), names.end(), [&](const String& name) { return SameText(name, current); });
  return found == names.end() ? -1 : static_cast<Integer>(found - names.begin());
}

void TQtRpPrinter::SetPrinterIndex(Integer index) {
  const std::shared_ptr<IPrinterBackend> backend = Backend();
  String name;
  if (index == -1) {
    const TPrinterReply reply = backend->GetDefaultPrinter(name);
    if (!reply.Ok()) throw EPrinter("The default printer cannot be asked for: " + reply.message);
    if (name.empty()) throw EPrinter("There is no default printer");
  } else {
    const std::vector<String> names = Printers();
    if (index < 0 || index >= static_cast<Integer>(names.size())) {
      throw EPrinter(Format("Printer index %d is out of range (%d printers)",
                            {index, static_cast<Integer>(names.size())}));
    }
    name = names[static_cast<std::size_t>(index)];
  }
  Select(name, *backend);
}

void TQtRpPrinter::Select(const String& name, IPrinterBackend& backend) {
  QPrinter& printer = Printer();
  const QString file = printer.outputFileName();
  printer.setOutputFileName(QString());
  try {
    SelectPrinter(printer, name, backend);
  } catch (...) {
    // A printer that cannot be had leaves the pages going where they went.
    if (!file.isEmpty()) SetOutputFile(FromQString(file));
    throw;
  }
}

bool TQtRpPrinter::GetPrinter(String& device, String& driver, String& port, TDevMode& devMode) {
  QPrinter& printer = Printer();
  bool duplex = false;
  if (ToFile()) {
    device.clear();
    driver.clear();
    port = FromQString(printer.outputFileName());
  } else {
    const String name = FromQString(printer.printerName());
    // Asked within the backend's time limit: a queue removed since it was chosen is no printer.
    TPrinterStatus status;
    const TPrinterReply reply = Backend()->GetPrinterStatus(name, status);
    if (!reply.Ok()) throw EPrinter("Printer \"" + name + "\" cannot be used: " + reply.message);
    const QPrinterInfo info = QPrinterInfo::printerInfo(printer.printerName());
    const QList<QPrinter::DuplexMode> modes = info.supportedDuplexModes();
    duplex = std::any_of(modes.begin(), modes.end(),
                         [](QPrinter::DuplexMode mode) { return mode != QPrinter::DuplexNone; });
    device = name;
    driver = FromQString(info.makeAndModel());
    port.clear();
  }
  TDevMode mode;
  mode.Fields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES |
                DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLOR | DM_COLLATE | (duplex ? DM_DUPLEX : 0);
  ReadDevMode(printer, mode);
  devMode = mode;
  return true;
}

void TQtRpPrinter::SetPrinter(const String& device, const String&, const String&, const TDevMode* mode) {
  QPrinter& printer = Printer();
  if (!device.empty() && (ToFile() || !SameText(device, FromQString(printer.printerName())))) {
    Select(device, *Backend());
  }
  if (mode == nullptr) {
    ResetToDefaults();
    return;
  }
  ApplyDevMode(printer, *mode);
}

// The printing layer keeps what was set on a printer when the same printer is selected again;
// its defaults come from the queue's driver description (a file: A4, colour, one side).
void TQtRpPrinter::ResetToDefaults() {
  QPrinter& printer = Printer();
  const QPrinterInfo info = ToFile() ? QPrinterInfo() : QPrinterInfo::printerInfo(printer.printerName());
  const QPageSize size = info.isNull() ? QPageSize() : info.defaultPageSize();
  printer.setPageSize(size.isValid() ? size : QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  printer.setCopyCount(1);
  printer.setCollateCopies(true);
  printer.setPaperSource(QPrinter::Auto);
  printer.setDuplex(info.isNull() ? QPrinter::DuplexNone : info.defaultDuplexMode());
  printer.setColorMode(info.isNull() ? QPrinter::Color : info.defaultColorMode());
}

TDeviceCaps TQtRpPrinter::DeviceCaps() {
  QPrinter& printer = Printer();
  const int dpi = printer.resolution();
  // The unprintable margins are the printer's least margins, whatever margins a report asked for.
  QPageLayout layout = printer.pageLayout();
  layout.setMargins(layout.minimumMargins());
  const QRect paper = layout.fullRectPixels(dpi);
  const QRect page = layout.paintRectPixels(dpi);
  TDeviceCaps caps;
  caps.LogPixelsX = dpi;
  caps.LogPixelsY = dpi;
  caps.PhysicalWidth = paper.width();
  caps.PhysicalHeight = paper.height();
  caps.PhysicalOffsetX = page.x() - paper.x();
  caps.PhysicalOffsetY = page.y() - paper.y();
  return caps;
}

bool TQtRpPrinter::PaperCodes(std::vector<Integer>& codes) {
  // A file takes a page of any size.
  if (ToFile()) {
    codes.clear();
    for (Integer i = 1; i < RpPaperSizeCount; ++i) codes.push_back(PaperCode(static_cast<TRpPaperSize>(i)));
    return true;
  }
  const QPrinterInfo info = QPrinterInfo::printerInfo(Printer().printerName());
  const QList<QPageSize> sizes = info.supportedPageSizes();
  // A queue without a driver description names no papers: it cannot list them.
  if (info.isNull() || sizes.isEmpty()) return false;
  codes.clear();
  for (const QPageSize& size : sizes) AddPaperCodes(size, codes);
  return true;
}

}  // namespace halvoy
