// Printing a certificate page into a PDF file: the demo's one-page diagnosis (B1) with a word in
// every text field, printed as the print command prints a page (a printer made for the job, the
// page's fields walked in printing order, each drawing through the program's canvas), against
// the anchor that draws the same texts, lines, boxes and marks straight onto a QPdfWriter with a
// QPainter. Both write a new file at 600 dpi in the same iterations, after one untimed run each.
#include <unistd.h>

#include <QColor>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <filesystem>
#include <string>
#include <vector>

#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/fields/BasicCtrls.h"
#include "app/certificate/page/fields/FieldCanvas.h"
#include "app/certificate/printing/CertificatePrinting.h"
#include "app/certificate/template/LayoutText.h"
#include "bench/BenchCertificate.h"
#include "bench/BenchCommon.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/QtText.h"

namespace {

using namespace halvoy;

constexpr int kDpi = 600;

// What the page draws, in printer units, as the anchor draws it again.
struct TOp {
  enum TKind { Font, Brush, Move, Line, Rect, Ellipse, Text } kind;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  QString text;
  TColor color = clBlack;
};

// Passes every call to the program's canvas and writes it down.
class TRecorder final : public IFieldCanvas {
 public:
  explicit TRecorder(IFieldCanvas& inner) : inner_(inner) {}
  void SetFont(const String& name, Integer size) override {
    ops.push_back({TOp::Font, size, 0, 0, 0, ToQString(name)});
    inner_.SetFont(name, size);
  }
  void SetBrushColor(TColor color) override {
    ops.push_back({.kind = TOp::Brush, .text = {}, .color = color});
    inner_.SetBrushColor(color);
  }
  void MoveTo(Integer x, Integer y) override { Add(TOp::Move, x, y, 0, 0), inner_.MoveTo(x, y); }
  void LineTo(Integer x, Integer y) override { Add(TOp::Line, x, y, 0, 0), inner_.LineTo(x, y); }
  void Rectangle(Integer x1, Integer y1, Integer x2, Integer y2) override {
    Add(TOp::Rect, x1, y1, x2, y2);
    inner_.Rectangle(x1, y1, x2, y2);
  }
  void Ellipse(Integer x1, Integer y1, Integer x2, Integer y2) override {
    Add(TOp::Ellipse, x1, y1, x2, y2);
    inner_.Ellipse(x1, y1, x2, y2);
  }
  void TextOut(Integer x, Integer y, const String& text) override {
    ops.push_back({TOp::Text, x, y, 0, 0, ToQString(text)});
    inner_.TextOut(x, y, text);
  }
  Integer TextHeight(const String& text) override { return inner_.TextHeight(text); }
  std::vector<TOp> ops;

 private:
  void Add(TOp::TKind kind, int x1, int y1, int x2, int y2) {
    ops.push_back({.kind = kind, .x1 = x1, .y1 = y1, .x2 = x2, .y2 = y2, .text = {}});
  }
  IFieldCanvas& inner_;
};

TPrintPlacement Placement() {
  const Integer margin = TruncToInteger(kDpi * 10 / 25.4);
  const double unit = (210 / 25.4 * kDpi - 2 * margin) / 564;
  return {unit, unit, margin, margin};
}

struct TPrintBed {
  TPrintBed() : page(panel, TClinicTexts{}, EncodeDate(2024, 3, 5)) {
    panel.resize(564, 830);
    page.BuildPage(ReadLayoutText(bench::DemoTemplate("jindan.did")));
    for (const TLayoutField& field : page.Layout().Fields) {
      QWidget* control = page.Control(field.Attribute.Kind, field.Index);
      const String word = Utf8ToAnsi("홍길동 ") + std::to_string(field.Attribute.Kind);
      if (auto* edit = dynamic_cast<TDIDOSEdit*>(control)) edit->SetText(word);
      if (auto* memo = dynamic_cast<TDIDOSMemo*>(control)) memo->SetText(word + "\r\n" + word);
    }
  }
  QWidget panel;
  TCertificatePage page;
};

std::string File(const char* side) {
  return (std::filesystem::temp_directory_path() /
          ("halvoy-bench-print-" + std::string(side) + "-" + std::to_string(getpid()) + ".pdf"))
      .string();
}

// The anchor: the recorded texts, lines, boxes and marks with a plain QPainter on a QPdfWriter.
int Straight(const std::vector<TOp>& ops, const std::string& file) {
  QPdfWriter writer(QString::fromStdString(file));
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setResolution(kDpi);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter painter(&writer);
  painter.setPen(QPen(Qt::black, 0));
  QPoint pen;
  int drawn = 0;
  for (const TOp& op : ops) {
    switch (op.kind) {
      case TOp::Font: {
        QFont font(op.text);
        font.setPointSize(op.x1);
        painter.setFont(font);
        break;
      }
      case TOp::Brush: painter.setBrush(ColorToQColor(op.color)); break;
      case TOp::Move: pen = QPoint(op.x1, op.y1); break;
      case TOp::Line:
        painter.drawLine(pen, QPoint(op.x1, op.y1));
        pen = QPoint(op.x1, op.y1);
        ++drawn;
        break;
      case TOp::Rect:
        painter.drawRect(QRect(QPoint(op.x1, op.y1), QPoint(op.x2 - 1, op.y2 - 1))), ++drawn;
        break;
      case TOp::Ellipse:
        painter.drawEllipse(QRect(QPoint(op.x1, op.y1), QPoint(op.x2 - 1, op.y2 - 1)));
        ++drawn;
        break;
      case TOp::Text:
        painter.drawText(QPoint(op.x1, op.y1 + painter.fontMetrics().ascent()), op.text);
        ++drawn;
        break;
    }
  }
  return drawn;
}

// The program's side: a printer made for the job, the page printed as the print command does.
int Printed(const TCertificatePage& page, const std::string& file, int drawn) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(file));
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setFullPage(true);
  printer.setResolution(kDpi);
  PrintPageOn(printer, page, Placement(), 0);
  return drawn;
}

void BM_PrintB1ToPdf(benchmark::State& state) {
  TPrintBed bed;
  // The operations the page draws, recorded from one print through the program's canvas.
  std::vector<TOp> ops;
  {
    QPdfWriter scratch(QString::fromStdString(File("record")));
    scratch.setResolution(kDpi);
    TCanvas canvas(scratch);
    TFieldCanvas fields(canvas);
    TRecorder recorder(fields);
    bed.page.PrintPage(recorder, Placement(), 0);
    ops = std::move(recorder.ops);
  }
  const std::string straightFile = File("straight"), printedFile = File("printed");
  const int drawn = Straight(ops, straightFile);
  Printed(bed.page, printedFile, drawn);
  bench::TimePair(
      state, "qpdfwriter_ms", [&] { return Straight(ops, straightFile); }, "print_ms",
      [&] { return Printed(bed.page, printedFile, drawn); }, [](int a, int b) { return a == b && a > 0; },
      "the sides drew different pages");
  state.counters["drawn"] = drawn;
  std::filesystem::remove(straightFile);
  std::filesystem::remove(printedFile);
  std::filesystem::remove(File("record"));
}
BENCHMARK(BM_PrintB1ToPdf)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return halvoy::bench::RunWidgetBenchmarks(argc, argv); }
