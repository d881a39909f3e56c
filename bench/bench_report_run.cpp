// A grouped list report of 10,000 records run into a PDF file, against a plain loop that draws the
// same texts and lines with QPainter on a QPdfWriter; and the rise of the peak resident set for
// 10,000 and 100,000 records (the pages go to the page store, so it should not grow with them).
// The records come from a memory dataset of the record store.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "Common/dataset/MemDataSet.h"
#include "bench/BenchCommon.h"
#include "bench/BenchMemory.h"
#include "platform/ui/UiInit.h"
#include "reports/ReportsInit.h"
#include "reports/controls/RpExprControl.h"
#include "reports/controls/RpShape.h"
#include "reports/printer/QtRpPrinter.h"
#include "reports/report/RpReportPreview.h"
#include "tests/reports/report/ReportTestSupport.h"
#include "tests/support/PdfText.h"

namespace {

using namespace halvoy;

constexpr Integer kGroupSize = 40;
constexpr Extended kBand = 50;  // every band 5 mm high

// GRP, ID, NAME, AMOUNT: groups of kGroupSize records.
TOwned<TMemDataSet> OpenRecords(Integer count) {
  auto store = MakeOwned<test::TTestRecordSet>();
  store->specs = {{"GRP", dtInt32}, {"ID", dtInt32}, {"NAME", dtAnsiText, 20}, {"AMOUNT", dtDouble}};
  store->Open();
  Byte* rec = store->AllocRecBuf();
  char name[21];
  for (Integer i = 0; i < count; ++i) {
    store->InitRecord(rec);
    const Integer group = i / kGroupSize;
    const Double amount = i * 1.25;
    const Integer length = std::snprintf(name, sizeof name, "name %d", i);
    store->PutField(store->Fields()[0], rec, &group, 0, false);
    store->PutField(store->Fields()[1], rec, &i, 0, false);
    store->PutField(store->Fields()[2], rec, name, static_cast<Word>(length), false);
    store->PutField(store->Fields()[3], rec, &amount, 0, false);
    store->AppendRecord(rec);
  }
  TData::FreeRecBuf(rec);
  store->SetToBegin();
  auto dataSet = MakeOwned<TMemDataSet>(nullptr);
  dataSet->SetData(store.release());
  dataSet->Open();
  return dataSet;
}

TRpExpr* Expr(TCustomBandReport& report, TRpCustomBand* band, const char* name, const char* expression,
              Extended left, const char* mask = "") {
  auto* control = test::Place<TRpExpr>(report, band, name, left, 0, 400, kBand);
  TFont font;
  font.SetName("DejaVu Sans");
  font.SetSize(9);
  control->SetFont(font);
  control->SetExpression(expression);
  control->SetMask(mask);
  // Nothing but the text, as the loop draws it.
  control->SetTransparent(true);
  return control;
}

// Page header, group header, detail with a rule, group footer with the sum, page footer.
TOwned<TBandReport> GroupedReport(TDataSet& data) {
  auto report = MakeOwned<TBandReport>(nullptr);
  report->SetShowProgress(false);
  report->SetDataSet(&data);
  auto* header = test::AddBand(*report, TRpBandType::rbPageHeader, "PH", kBand);
  Expr(*report, header, "Head", "'List'", 0);
  auto* group = test::AddOwnBand<TRpGroup>(*report, "G", kBand);
  group->SetExpression("GRP");
  Expr(*report, group, "Group", "GRP", 0);
  auto* detail = test::AddBand(*report, TRpBandType::rbDetail, "D", kBand);
  Expr(*report, detail, "Id", "ID", 0);
  Expr(*report, detail, "Name", "NAME", 500);
  Expr(*report, detail, "Amount", "AMOUNT", 1400, "#,##0.00");
  test::Place<TRpShape>(*report, detail, "Rule", 0, 45, 1900, 5)->SetShape(TRpShapeType::rpsHorLine);
  auto* footer = test::AddBand(*report, TRpBandType::rbGroupFooter, "F", kBand);
  group->SetFooterBand(footer);
  Expr(*report, footer, "Sum", "SUM(AMOUNT)", 1400, "#,##0.00")->SetResetAfterPrint(true);
  auto* pageFooter = test::AddBand(*report, TRpBandType::rbPageFooter, "PF", kBand);
  Expr(*report, pageFooter, "Page", "PAGENUMBER", 0);
  // No band fills its background: the loop draws none.
  for (TRpCustomBand* band : {header, static_cast<TRpCustomBand*>(group), detail, footer, pageFooter})
    band->SetTransparentBand(true);
  return report;
}

std::string PdfPath(const char* tag) {
  return (std::filesystem::temp_directory_path() /
          ("bench-report-" + std::to_string(getpid()) + tag + ".pdf"))
      .string();
}

// The application's kind of printer writing a PDF file, listing that file as its one printer so the
// run needs no print server.
class TPdfFilePrinter : public TQtRpPrinter {
 public:
  explicit TPdfFilePrinter(const std::string& pdf) {
    SetOutputFile(pdf);
    Printer().setPageSize(QPageSize(QPageSize::A4));
  }
  std::vector<String> Printers() override { return {"PDF"}; }
};

// The report printed into a PDF file; the file's size.
std::uintmax_t RunReport(TBandReport& report, const std::string& pdf) {
  {
    TPdfFilePrinter device(pdf);
    report.SetPrinterDevice(&device);
    report.PrintToPrinter();
    report.SetPrinterDevice(nullptr);
  }
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(pdf, error);
  return error ? 0 : size;
}

// The same pages drawn by hand: the same bands of 5 mm from the top margin, a new page when the
// next band and the page footer no longer fit.
std::uintmax_t DrawByHand(TDataSet& data, const std::string& pdf) {
  QPdfWriter writer(QString::fromStdString(pdf));
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setResolution(600);
  // The report's page starts at the sheet's edge (a PDF has no unprintable margin).
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter painter(&writer);
  painter.setFont(QFont("DejaVu Sans", 9));
  const double dot = 600 / 254.0;  // tenths of a millimetre to dots
  const auto x = [&](double tenths) { return static_cast<int>((100 + tenths) * dot); };
  const double bottom = 2970 - 100 - kBand;
  double y = 0;
  int page = 0;
  const auto text = [&](double left, const QString& value) {
    painter.drawText(x(left), static_cast<int>(y * dot + 30 * dot), value);
  };
  const auto band = [&](auto&& draw) {
    if (page == 0 || y + kBand > bottom) {
      if (page > 0) {
        y = bottom;
        text(0, QString::number(page));
        writer.newPage();
      }
      ++page;
      y = 100;
      text(0, "List");
      y += kBand;
    }
    draw();
    y += kBand;
  };
  const QLocale locale(QLocale::English);
  double sum = 0;
  TField* grp = data.FieldByName("GRP");
  TField* id = data.FieldByName("ID");
  TField* name = data.FieldByName("NAME");
  TField* amount = data.FieldByName("AMOUNT");
  data.First();
  int current = -1;
  while (!data.Eof()) {
    if (grp->AsInteger() != current) {
      if (current >= 0) band([&] { text(1400, locale.toString(sum, 'f', 2)); });
      current = grp->AsInteger();
      sum = 0;
      band([&] { text(0, QString::number(current)); });
    }
    sum += amount->AsFloat();
    band([&] {
      text(0, QString::number(id->AsInteger()));
      text(500, QString::fromLatin1(name->AsString().c_str()));
      text(1400, locale.toString(amount->AsFloat(), 'f', 2));
      painter.drawLine(x(0), static_cast<int>((y + 45) * dot), x(1900), static_cast<int>((y + 45) * dot));
    });
    data.Next();
  }
  band([&] { text(1400, locale.toString(sum, 'f', 2)); });
  y = bottom;
  text(0, QString::number(page));
  painter.end();
  return std::filesystem::file_size(pdf);
}

// How the two files differ in their words (text, page, place within a point and a half); empty when
// they show the same. A timing of unlike work would mean nothing.
std::string WordDifference(const std::string& byHand, const std::string& byReport) {
  std::vector<test::TWord> hand, report;
  if (!test::ReadPdfWords(byHand, hand) || !test::ReadPdfWords(byReport, report))
    return "pdftotext cannot read the files";
  if (hand.empty()) return "the loop's file shows no words";
  // Page, then line, then left to right; the lines of the two sides may lie a little apart.
  const auto sorted = [](std::vector<test::TWord>& words) {
    std::sort(words.begin(), words.end(), [](const test::TWord& a, const test::TWord& b) {
      return std::tuple(a.page, std::lround(a.yMin), a.xMin) <
             std::tuple(b.page, std::lround(b.yMin), b.xMin);
    });
  };
  sorted(hand);
  sorted(report);
  constexpr double kSlack = 1.5;  // points
  for (std::size_t i = 0; i < std::min(hand.size(), report.size()); ++i) {
    const test::TWord& a = hand[i];
    const test::TWord& b = report[i];
    if (a.text != b.text || a.page != b.page || std::abs(a.xMin - b.xMin) > kSlack ||
        std::abs(a.yMin - b.yMin) > kSlack) {
      char where[160];
      std::snprintf(where, sizeof where,
                    "word %zu: \"%s\" page %d at %.1f,%.1f by hand, \"%s\" page %d at %.1f,%.1f", i,
                    a.text.c_str(), a.page, a.xMin, a.yMin, b.text.c_str(), b.page, b.xMin, b.yMin);
      return where;
    }
  }
  if (hand.size() != report.size())
    return std::to_string(hand.size()) + " words by hand, " + std::to_string(report.size()) +
           " in the report";
  return {};
}

void BM_GroupedReportToPdf(benchmark::State& state) {
  const Integer rows = bench::RowCount(10000 / bench::kSmokeDivisor);
  TOwned<TMemDataSet> data = OpenRecords(rows);
  TOwned<TBandReport> report = GroupedReport(*data);
  const std::string byHand = PdfPath("-hand");
  const std::string byReport = PdfPath("-report");
  // Both sides once before the timing: they must have drawn the same words in the same places.
  DrawByHand(*data, byHand);
  RunReport(*report, byReport);
  if (const std::string difference = WordDifference(byHand, byReport); !difference.empty()) {
    state.SkipWithError(("the report and the loop drew different pages: " + difference).c_str());
    std::filesystem::remove(byHand);
    std::filesystem::remove(byReport);
    return;
  }
  bench::CollectInstructions("BM_GroupedReportToPdf qpainter", [&] { DrawByHand(*data, byHand); });
  bench::CollectInstructions("BM_GroupedReportToPdf report", [&] { RunReport(*report, byReport); });
  bench::TimePair(
      state, "qpainter_ms", [&] { return DrawByHand(*data, byHand); }, "report_ms",
      [&] { return RunReport(*report, byReport); },
      [](std::uintmax_t hand, std::uintmax_t printed) { return hand > 0 && printed > 0; }, "an empty PDF");
  state.counters["rows"] = rows;
  std::filesystem::remove(byHand);
  std::filesystem::remove(byReport);
}
BENCHMARK(BM_GroupedReportToPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

// The rise of the peak resident set over one run of the report, the records already in memory.
void BM_GroupedReportPeakMemory(benchmark::State& state) {
  const auto rows = static_cast<Integer>(state.range(0) / bench::kSmokeDivisor);
  TOwned<TMemDataSet> data = OpenRecords(rows);
  TOwned<TBandReport> report = GroupedReport(*data);
  const std::string pdf = PdfPath("-memory");
  long rise = 0;
  for (auto _ : state) rise = bench::PeakRiseKb([&] { RunReport(*report, pdf); });
  state.counters["peak_rise_kb"] = static_cast<double>(rise);
  std::filesystem::remove(pdf);
}
BENCHMARK(BM_GroupedReportPeakMemory)
    ->ArgName("rows")
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const test::TLibraryScope<test::TLibrary::Common> libraries;
  QApplication application(argc, argv);
  InitializeUi();
  InitializeReports();
  const int result = bench::RunRegistered(argc, argv);
  FinalizeReports();
  FinalizeUi();
  return result;
}
