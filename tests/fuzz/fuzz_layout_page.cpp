// The certificate page built offscreen from what the layout interpreter read: hostile places,
// sizes, font sizes and counts reach the controls, their zoom and their printing, where the
// interpreter's own target stops. Each input must stay within the run's memory bound.
#include <QApplication>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/fields/FieldCanvas.h"
#include "app/certificate/template/LayoutText.h"
#include "platform/rtl/DateTime.h"
#include "platform/ui/UiInit.h"
#include "tests/support/LibraryScope.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// What a printed field draws, dropped; only the positions are checked.
class TNoCanvas final : public halvoy::IFieldCanvas {
 public:
  void SetFont(const halvoy::String&, halvoy::Integer) override {}
  void SetBrushColor(halvoy::TColor) override {}
  void MoveTo(halvoy::Integer x, halvoy::Integer y) override { Check(x, y); }
  void LineTo(halvoy::Integer x, halvoy::Integer y) override { Check(x, y); }
  void Rectangle(halvoy::Integer x1, halvoy::Integer y1, halvoy::Integer x2, halvoy::Integer y2) override {
    Check(x1, y1);
    Check(x2, y2);
  }
  void Ellipse(halvoy::Integer x1, halvoy::Integer y1, halvoy::Integer x2, halvoy::Integer y2) override {
    Check(x1, y1);
    Check(x2, y2);
  }
  void TextOut(halvoy::Integer x, halvoy::Integer y, const halvoy::String&) override { Check(x, y); }
  halvoy::Integer TextHeight(const halvoy::String&) override { return 50; }

 private:
  // Held places at a 600 dpi printer stay far inside int: a wrapped sum would not.
  static void Check(halvoy::Integer x, halvoy::Integer y) {
    constexpr halvoy::Integer reach = 4 * halvoy::MaxLayoutUnits * 10;
    Require(x > -reach && x < reach && y > -reach && y < reach);
  }
};

struct TPageBed {
  QWidget panel;
  std::unique_ptr<halvoy::TCertificatePage> page;
};

TPageBed* bed = nullptr;

}  // namespace

// Qt keeps its font cache per thread and the font library its matches: the leak check libFuzzer
// runs between inputs reads both as lost (the run does not scan thread storage, see
// scripts/test). Allocations the page's own code makes are still checked.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libQt6Gui.so\nleak:libQt6Core.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Started for the whole run; stopped when the process exits.
  static const halvoy::test::TLibraryScope<halvoy::test::TLibrary::Rtl> libraries;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication application(*argc, *argv);
  halvoy::InitializeUi();
  static TPageBed pageBed;
  pageBed.panel.resize(564, 830);
  pageBed.page = std::make_unique<halvoy::TCertificatePage>(pageBed.panel, halvoy::TClinicTexts{},
                                                            halvoy::EncodeDate(2024, 3, 5));
  bed = &pageBed;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvoy;
  const TPageLayout layout = ReadLayoutText(String(reinterpret_cast<const char*>(data), size));
  // The counts a layout can inflate stay within their bounds.
  std::size_t items = 0;
  for (const TLayoutField& field : layout.Fields) {
    Require(field.Items.size() <= static_cast<std::size_t>(MaxItemsPerField));
    for (const String& item : field.Items) Require(item.size() <= static_cast<std::size_t>(MaxItemBytes));
    items += field.Items.size();
  }
  Require(items <= static_cast<std::size_t>(MaxItemsPerPage));
  Require(layout.Skipped.size() <= static_cast<std::size_t>(MaxSkippedKept));
  // The notice names NoticeFieldLines fields at most, each line short.
  Require(LayoutNotice(layout).size() < 400 * static_cast<std::size_t>(NoticeFieldLines + 2));

  TCertificatePage& page = *bed->page;
  page.BuildPage(layout);
  for (const Integer percent : {50, 200, 100}) page.ZoomFields(percent);
  const TPrintPlacement placement{600.0 / 72, 600.0 / 72, 120, 120};
  TNoCanvas canvas;
  for (const Integer sheet : {0, 1}) page.PrintPage(canvas, placement, sheet);
  page.FreeFields();
  // What the controls left for the event loop (deferred deletes, the font cache's trimming) is
  // done between inputs, as the program's loop would, so a long run keeps to its memory bound.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  return 0;
}
