// Reports printed into PDF files: a text control that says where it printed, the file as the
// application's kind of printer, and the check of where words landed.
#pragma once

#include <gtest/gtest.h>

#include <QPageSize>
#include <QPrinter>
#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "platform/ui/Canvas.h"
#include "reports/bands/RpBand.h"
#include "reports/printer/QtRpPrinter.h"
#include "tests/reports/printer/DescribedQueue.h"
#include "tests/support/ui/CupsBed.h"
#include "tests/support/ui/PdfWords.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {

// Writes its name and how many times it printed, at its band's top left, while the report draws.
class NameText : public TRpPrintable {
 public:
  using TRpPrintable::TRpPrintable;
  void PrintAt(Extended x, Extended y) override {
    TCanvas* canvas = Printer()->Canvas();
    if (canvas == nullptr || !Report()->DrawingOnCanvas()) return;
    canvas->Font().SetName("DejaVu Sans");
    canvas->Font().SetSize(10);
    canvas->TextOut(Printer()->XPos(x), Printer()->YPos(y), Name() + "-" + std::to_string(++count));
  }
  int count = 0;
};

inline NameText* AddNameText(TRpCustomBand& band, const char* name) {
  auto* text = Create<NameText>(&band);
  text->SetName(name);
  text->SetParentBand(&band);
  band.InsertPrintable(text);
  return text;
}

// A PDF file of A4 pages (the test's artefact) as the printer object.
struct TPdfDevice {
  std::string pdf = ArtifactPath("pdf").string();
  TQtRpPrinter device;
  TPdfDevice() {
    std::filesystem::remove(pdf);
    device.SetOutputFile(pdf);
    device.Printer().setPageSize(QPageSize(QPageSize::A4));
  }
};

// Makes the bed's queue the printer's current one; false when the printer does not list it.
inline bool SelectQueue(TQtRpPrinter& device, const TTestQueue& queue) {
  return SelectQueueByIndex(device, queue.Name()) >= 0;
}

// A word on its page, its top in millimetres from the sheet's top; every word 10 mm from the left.
struct TWordAt {
  const char* text;
  int page;
  double top;
};

inline void ExpectWordsAt(const std::string& pdf, std::initializer_list<TWordAt> expected) {
  const std::vector<TWord> words = PdfWords(pdf);
  constexpr double PointsPerMm = 72 / 25.4;
  for (const TWordAt& e : expected) {
    SCOPED_TRACE(e.text);
    const TWord* word = FindWord(words, e.text);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word->page, e.page);
    EXPECT_NEAR(word->xMin, 10 * PointsPerMm, 1.5);
    EXPECT_NEAR(word->yMin, e.top * PointsPerMm, 4);
  }
}

}  // namespace halvoy::test
