// A certificate page from its template: reading the layout text and building the page's controls
// from its model, then freeing them (the next template's build does), against the anchor that
// creates, places and fills the same Qt widgets directly in a loop and deletes them. Two
// templates: the demo's one-page diagnosis (jindan.did) and a generated one of 300 fields of mixed
// kinds. Both sides run in the same iterations after one untimed run of each; the page's clinic
// controls are made once, as the main window makes them. Memory: the heap held after 100 rebuilds
// alternating between the two templates, over the heap held after the first (no growth expected).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/template/LayoutText.h"
#include "bench/BenchCertificate.h"
#include "bench/BenchCommon.h"
#include "bench/BenchMemory.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/QtText.h"

namespace {

using namespace halvoy;

// 300 fields, ten of each of thirty kinds in turn (texts, memos, the patient's fields, dates,
// combo boxes, marks, lines and boxes), four across and 75 down the first page.
std::string GeneratedTemplate() {
  static const int kinds[] = {30, 0,  3,  8,  27, 28, 29, 31, 32, 33, 1,  4,  5,  6,  7,
                              9,  10, 13, 14, 15, 16, 34, 38, 39, 42, 43, 44, 30, 30, 0};
  std::string text = "RUVOV Ver 1.90 For HLV95\r\ngenerated\r\ntitle\r\n001\r\n";
  for (int i = 0; i < 300; ++i) {
    text += "002\r\n";
    for (const int value : {kinds[i % 30], i % 241, 10 + (i % 4) * 135, 10 + (i / 4) * 11, 120, 10}) {
      text += std::to_string(value) + "\r\n";
    }
    text += "0031\r\n" + Utf8ToAnsi("굴림") + "\r\n9\r\n0034\r\n2\r\n" + Utf8ToAnsi("첫째") + "\r\n" +
            Utf8ToAnsi("둘째") + "\r\n004\r\n";
  }
  return text + "001\r\n";
}

// What the anchor makes for a field: the plain Qt widget of its control's kind.
QWidget* MakePlain(const TLayoutField& field, QWidget& panel) {
  const TDIDOSAttribute& a = field.Attribute;
  const QString first = field.Items.empty() ? QString() : ToQString(field.Items.front());
  QWidget* made = nullptr;
  switch (a.Kind) {
    case 0:
    case 6:
    case 11:
    case 12:
    case 24: made = new QPlainTextEdit(&panel); break;
    case 27: {
      auto* combo = new QComboBox(&panel);
      for (const String& item : field.Items) combo->addItem(ToQString(item));
      made = combo;
      break;
    }
    case 28: made = new QRadioButton(first, &panel); break;
    case 29: made = new QCheckBox(first, &panel); break;
    case 30: made = new QLabel(first, &panel); break;
    case 31:
    case 32:
    case 33: made = new QWidget(&panel); break;
    default: made = new QLineEdit(&panel); break;
  }
  QFont font = made->font();
  font.setFamily(ToQString(a.FontName));
  font.setPointSize(a.FontSize);
  made->setFont(font);
  made->setGeometry(a.Left, a.Top, a.Width, a.Height);
  made->setVisible(true);
  return made;
}

// The anchor: the same widgets made, placed and filled in a loop from an already read model, then
// deleted.
int PlainWidgets(const TPageLayout& layout, QWidget& panel) {
  std::vector<std::unique_ptr<QWidget>> made;
  made.reserve(layout.Fields.size());
  for (const TLayoutField& field : layout.Fields) made.emplace_back(MakePlain(field, panel));
  return static_cast<int>(made.size());
}

struct TPageBed {
  TPageBed() : page(panel, TClinicTexts{}, EncodeDate(2024, 3, 5)) { panel.resize(564, 830); }
  QWidget panel;
  TCertificatePage page;
};

// The page's side: the layout text read and the page built, then its controls freed.
int BuiltPage(TPageBed& bed, const std::string& text) {
  bed.page.BuildPage(ReadLayoutText(String(text)));
  const int made = static_cast<int>(bed.page.Layout().Fields.size());
  bed.page.FreeFields();
  return made;
}

void BuildAgainstPlain(benchmark::State& state, const std::string& text) {
  TPageBed bed;
  const TPageLayout layout = ReadLayoutText(String(text));
  PlainWidgets(layout, bed.panel);
  BuiltPage(bed, text);
  bench::TimePair(
      state, "widgets_ms", [&] { return PlainWidgets(layout, bed.panel); }, "page_ms",
      [&] { return BuiltPage(bed, text); },
      [&](int a, int b) { return a == b && a == static_cast<int>(layout.Fields.size()); },
      "the sides made different fields");
  state.counters["fields"] = static_cast<double>(layout.Fields.size());
  // Of the page's time, what reading the layout text takes.
  constexpr int kReads = 20;
  const auto t0 = std::chrono::steady_clock::now();
  std::size_t read = 0;
  for (int i = 0; i < kReads; ++i) read += ReadLayoutText(String(text)).Fields.size();
  benchmark::DoNotOptimize(read);
  state.counters["read_ms"] =
      1000 * std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kReads;
}

void BM_DiagnosisTemplate(benchmark::State& state) {
  BuildAgainstPlain(state, bench::DemoTemplate("jindan.did"));
}
BENCHMARK(BM_DiagnosisTemplate)->Unit(benchmark::kMillisecond);

void BM_Generated300Fields(benchmark::State& state) { BuildAgainstPlain(state, GeneratedTemplate()); }
BENCHMARK(BM_Generated300Fields)->Unit(benchmark::kMillisecond);

constexpr Integer kRebuilds = 100 / bench::kSmokeDivisor;

// The heap after 100 rebuilds alternating between the templates, over the heap after the first.
void BM_RebuildMemory(benchmark::State& state) {
  TPageBed bed;
  const std::string diagnosis = bench::DemoTemplate("jindan.did");
  const std::string generated = GeneratedTemplate();
  long growthKb = 0;
  for (auto _ : state) {
    bed.page.BuildPage(ReadLayoutText(String(generated)));
    bed.page.BuildPage(ReadLayoutText(String(diagnosis)));
    const std::size_t first = bench::HeapInUse();
    for (Integer round = 0; round < kRebuilds; ++round) {
      bed.page.BuildPage(ReadLayoutText(String(round % 2 == 0 ? generated : diagnosis)));
    }
    growthKb = (static_cast<long>(bench::HeapInUse()) - static_cast<long>(first)) / 1024;
  }
  state.counters["heap_growth_kb"] = static_cast<double>(growthKb);
}
BENCHMARK(BM_RebuildMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return halvoy::bench::RunWidgetBenchmarks(argc, argv); }
