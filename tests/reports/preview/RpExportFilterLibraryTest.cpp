// The export filter library a preview's save dialog lists, and the replaceable preview interface.
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "reports/bands/RpExportFilter.h"
#include "reports/preview/RpExportFilterLibrary.h"
#include "reports/preview/RpPreviewInterface.h"
#include "reports/printer/RpPrinter.h"
#include "tests/reports/printer/FakeRpPrinter.h"

namespace halvoy {
namespace {

// Keeps the name it was made with, so that a test can see what the entry's factory was handed.
class TNamedFilter : public TRpExportFilter {
 public:
  explicit TNamedFilter(const String& fileName) : FileName(fileName) {}
  String FileName;
};

// FilterClass is a factory, not a filter: nothing is made until a caller invokes it with a file
// name. The entry goes to the caller, which here moves it into a library's Filters.
std::unique_ptr<TRpExportFilterEntry> Entry(const String& description, const String& extension) {
  auto entry = std::make_unique<TRpExportFilterEntry>();
  entry->FilterClass = [](const String& fileName) { return std::make_unique<TNamedFilter>(fileName); };
  entry->Description = description;
  entry->Extension = extension;
  return entry;
}

// Reads the library shared by the whole program, so it holds only while other tests take out the
// entries they add.
TEST(RpExportFilterLibraryTest, TheEnginesLibraryIsThereAndEmpty) {
  ASSERT_NE(RpExportFilterLibrary(), nullptr);
  EXPECT_TRUE(RpExportFilterLibrary()->Filters.empty());
  EXPECT_EQ(RpExportFilterLibrary()->GetSaveDialogFilter(), "Report pages(*.RPF)|*.RPF");
}

TEST(RpExportFilterLibraryTest, EntriesAreFoundByExtensionAndListedForTheSaveDialog) {
  // A library of the test's own, which leaves the shared one empty.
  TRpExportFilterLibrary library;
  library.Filters.push_back(Entry("Comma separated", "csv"));
  library.Filters.push_back(Entry("Web page", "HTM"));
  // Repeats the first entry's extension in capitals, to show which of two matches is found.
  library.Filters.push_back(Entry("Other comma list", "CSV"));

  // Each entry adds its description and pattern in the order of Filters, its extension in the case
  // it was given. Duplicates are listed too, and the report pages come first.
  EXPECT_EQ(library.GetSaveDialogFilter(),
            "Report pages(*.RPF)|*.RPF|Comma separated (*.csv)|*.csv|Web page (*.HTM)|*.HTM"
            "|Other comma list (*.CSV)|*.CSV");
  const struct {
    const char* extension;
    int entry;  // -1: none
  } cases[] = {{"CSV", 0}, {"csv", 0}, {"htm", 1}, {"HTML", -1}, {"", -1}, {".csv", -1}};
  for (const auto& c : cases) {
    // Case is ignored and the first match wins: "CSV" finds entry 0 although entry 2 spells it
    // exactly so. The whole extension must match, without a dot.
    TRpExportFilterEntry* found = library.FindByExtension(c.extension);
    EXPECT_EQ(found, c.entry < 0 ? nullptr : library.Filters[c.entry].get()) << c.extension;
  }
  const std::unique_ptr<TRpExportFilter> filter = library.FindByExtension("htm")->FilterClass("pages.htm");
  ASSERT_NE(dynamic_cast<TNamedFilter*>(filter.get()), nullptr);
  EXPECT_EQ(static_cast<TNamedFilter&>(*filter).FileName, "pages.htm");
}

// An interface that shows a form of its own, as the standard preview's will.
class TFormInterface : public TRpPreviewInterface {
 public:
  using TRpPreviewInterface::TRpPreviewInterface;
  ~TFormInterface() override { ++freed; }
  // Static, because the printer makes and frees the interface within one call: the test never
  // holds that object and can read only what outlives it. The values carry over from block to
  // block.
  static inline QWidget* form = nullptr;
  static inline TRpPrinter* asked = nullptr;
  static inline int modal = 0;
  static inline int freed = 0;
  QWidget* Show(TRpPrinter* printer) override {
    asked = printer;
    return form;
  }
  QWidget* ShowModal(TRpPrinter* printer) override {
    asked = printer;
    ++modal;
    return form;
  }
};

TEST(RpPreviewInterfaceTest, ItsClassCanBeReplaced) {
  // The engine starts with the standard preview in place; the base class shows nothing.
  const TRpPreviewInterfaceClass engine = SetRpPreviewInterfaceClass(nullptr);
  {
    TOwned<TRpPreviewInterface> standard(engine(nullptr));
    EXPECT_EQ(standard->ClassName(), "TRpStandardPreviewInterface");
    TOwned<TRpPreviewInterface> base(RpPreviewInterfaceClass()(nullptr));
    EXPECT_EQ(base->Show(nullptr), nullptr);
    EXPECT_EQ(base->ShowModal(nullptr), nullptr);
  }
  QWidget form;
  TFormInterface::form = &form;
  const TRpPreviewInterfaceClass previous = SetRpPreviewInterfaceClass(
      [](TComponent* owner) -> TRpPreviewInterface* { return Create<TFormInterface>(owner); });
  {
    TOwned<TRpPreviewInterface> made(RpPreviewInterfaceClass()(nullptr));
    test::TFakeRpPrinter device;
    TRpPrinter report(nullptr, &device);
    TRpPrinter* const printer = &report;
    EXPECT_EQ(made->Show(printer), &form);
    EXPECT_EQ(TFormInterface::asked, printer);
  }
  // The printer shows its pages through the class, the interface freed after asking: the form
  // shown without waiting is kept while it lives.
  {
    test::TFakeRpPrinter device;
    TRpPrinter printer(nullptr, &device);
    // The interface made in the block above has already counted one.
    TFormInterface::freed = 0;
    // On the heap, because the test deletes it while the printer still lives, to see the printer
    // drop its pointer.
    auto* shown = new QWidget;
    TFormInterface::form = shown;
    printer.ShowPreview();
    EXPECT_EQ(TFormInterface::asked, &printer);
    EXPECT_EQ(printer.PreviewForm(), shown);
    EXPECT_EQ(TFormInterface::freed, 1);
    delete shown;
    EXPECT_EQ(printer.PreviewForm(), nullptr);
    // The form shown before is deleted, so the static must point to a living widget before the
    // next call.
    TFormInterface::form = &form;
    printer.ShowPreviewModal();
    EXPECT_EQ(TFormInterface::modal, 1);
    // A form shown modally is not kept once the call returns.
    EXPECT_EQ(printer.PreviewForm(), nullptr);
    EXPECT_EQ(TFormInterface::freed, 2);
    // A printer with its own preview handler asks no interface.
    struct TOwn {
      int calls = 0;
      void Preview(TObject*) { ++calls; }
    } own;
    printer.OnPreview = MakeMethod<&TOwn::Preview>(&own);
    printer.ShowPreview();
    printer.ShowPreviewModal();
    // Both ways of showing go to the one handler, hence two calls, while the interface counts stay
    // at 2 and 1.
    EXPECT_EQ(own.calls, 2);
    EXPECT_EQ(TFormInterface::freed, 2);
    EXPECT_EQ(TFormInterface::modal, 1);
  }
  // Here the previous class is the base class, put in place by the null at the start, not the
  // engine's.
  SetRpPreviewInterfaceClass(previous);
  EXPECT_EQ(RpPreviewInterfaceClass(), previous);
  // Null puts the base class back.
  SetRpPreviewInterfaceClass(nullptr);
  TOwned<TRpPreviewInterface> base(RpPreviewInterfaceClass()(nullptr));
  EXPECT_EQ(base->ClassName(), "TRpPreviewInterface");
  // The class is shared by the whole program, so the standard preview goes back for whatever runs
  // next.
  SetRpPreviewInterfaceClass(engine);
}

}  // namespace
}  // namespace halvoy
