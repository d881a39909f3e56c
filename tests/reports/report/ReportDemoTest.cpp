// A report over the demo database, from the query to paper: the clinic's patients by insurer office,
// printed on a queue of the print server and into a PDF file, and the roads where the run fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "platform/rtl/StrUtils.h"
#include "reports/controls/RpExprControl.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/demo/DemoBed.h"
#include "tests/reports/report/DemoReportSupport.h"
#include "tests/reports/report/ReportPdfSupport.h"
#include "tests/reports/report/ReportTestSupport.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::Ansi;
using test::DemoQuery;
using test::PatientsSql;
using test::TPatientReport;

constexpr double PointsPerMm = 72 / 25.4;

// Every word of the file as "page: text", in reading order.
std::vector<std::string> PageWords(const std::vector<test::TWord>& words) {
  std::vector<std::string> lines;
  for (const test::TWord& word : words) lines.push_back(std::to_string(word.page) + ": " + word.text);
  return lines;
}

void SavePageImage(const std::string& pdf, int page, const char* suffix) {
  const std::string image = test::ArtifactPath("png", suffix).replace_extension().string();
  test::RunCommand("pdftoppm -r 60 -png -singlefile -f " + std::to_string(page) + " -l " +
                   std::to_string(page) + " " + test::ShellQuote(pdf) + " " + test::ShellQuote(image));
}

// Checks the layout of the printed patient list against what the run had to do.
void ExpectPatientList(const std::string& pdf) {
  const std::vector<test::TWord> words = test::PdfWords(pdf);
  ASSERT_FALSE(words.empty());
  const int pages = std::max_element(words.begin(), words.end(), [](const auto& a, const auto& b) {
                      return a.page < b.page;
                    })->page;
  EXPECT_GE(pages, 2);
  // Each page has its heading at the top and its number at the bottom.
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE(page);
    const std::string number = "page-" + std::to_string(page);
    const auto on = [&](const std::string& text) {
      return std::find_if(words.begin(), words.end(),
                          [&](const test::TWord& w) { return w.page == page && w.text == text; });
    };
    ASSERT_NE(on("환자목록"), words.end());
    ASSERT_NE(on(number), words.end());
    EXPECT_LT(on("환자목록")->yMin, 20 * PointsPerMm);
    EXPECT_GT(on(number)->yMin, 250 * PointsPerMm);
  }
  // The title wraps within its 60 mm.
  // (the Korean font's blank reads back as no blank, so a line is one word)
  const auto with = [&words](const std::string& part) -> const test::TWord* {
    const auto it = std::find_if(words.begin(), words.end(), [&](const test::TWord& w) {
      return w.text.find(part) != std::string::npos;
    });
    return it == words.end() ? nullptr : &*it;
  };
  const test::TWord* first = with("보험");
  const test::TWord* last = with("줍니다.");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_GT(last->yMin, first->yMax - 1);
  for (const test::TWord& w : words)
    if (w.page == 1 && w.yMin >= first->yMin && w.yMax <= last->yMax) {
      EXPECT_LT(w.xMax, 72 * PointsPerMm) << w.text;
    }

  // The groups in the server's order, each office before its patients and its count and sum after.
  struct TGroup {
    const char* office;
    std::vector<const char*> charts;
    const char* count;
    const char* sum;
  };
  const std::vector<TGroup> groups = {{"경기성남지사", {"0000004", "0000008"}, "n=2", "150,000"},
                                      {"근로복지공단", {"0000007"}, "n=1", "87,500"},
                                      {"부산해운대지사", {"0000003"}, "n=1", "37,500"},
                                      {"서울강남지사", {"0000001", "0000005"}, "n=2", "75,000"},
                                      {"서울서초지사", {"0000002", "0000006"}, "n=2", "100,000"}};
  // Position in reading order: page first, then top.
  const auto order = [](const test::TWord& w) { return w.page * 10000.0 + w.yMin; };
  // The first word of that text after a position.
  const auto after = [&](const std::string& text, double position) -> const test::TWord* {
    const auto it = std::find_if(words.begin(), words.end(),
                                 [&](const test::TWord& w) { return w.text == text && order(w) > position; });
    return it == words.end() ? nullptr : &*it;
  };
  double previous = 0;
  for (const TGroup& g : groups) {
    SCOPED_TRACE(g.office);
    std::vector<std::string> texts = {g.office};
    texts.insert(texts.end(), g.charts.begin(), g.charts.end());
    texts.push_back(g.count);
    for (const std::string& text : texts) {
      const test::TWord* word = after(text, previous);
      ASSERT_NE(word, nullptr) << text;
      previous = order(*word);
    }
    // The sum stands on the count's line.
    const test::TWord* sum = after(g.sum, previous - 2);
    ASSERT_NE(sum, nullptr) << g.sum;
    EXPECT_NEAR(order(*sum), previous, 2) << g.sum;
  }
  const test::TWord* total = after("total=8", previous);
  ASSERT_NE(total, nullptr);
  EXPECT_NE(after("\\450,000", previous - 2), nullptr);

  // Each patient's note wraps in its column and stays on its chart number's page (the band is kept
  // together), and the next band starts below the stretched one.
  const std::vector<const char*> charts = {"0000004", "0000008", "0000007", "0000003",
                                           "0000001", "0000005", "0000002", "0000006"};
  for (std::size_t i = 0; i + 1 < charts.size(); ++i) {
    SCOPED_TRACE(charts[i]);
    const test::TWord* chart = test::FindWord(words, charts[i]);
    const test::TWord* next = test::FindWord(words, charts[i + 1]);
    double bottom = chart->yMax;
    int lines = 0;
    double lastTop = -1;
    for (const test::TWord& w : words) {
      if (w.page != chart->page || w.xMin < 79 * PointsPerMm || w.xMin > 116 * PointsPerMm) continue;
      if (w.yMin < chart->yMin - 1 || (next->page == chart->page && w.yMin >= next->yMin - 1)) continue;
      EXPECT_LT(w.xMax, 116 * PointsPerMm) << w.text;
      bottom = std::max(bottom, w.yMax);
      if (w.yMin > lastTop + 1) ++lines, lastTop = w.yMin;
    }
    EXPECT_GE(lines, 2);
    if (next->page == chart->page) {
      EXPECT_GE(next->yMin, bottom);
    }
  }
}

class ReportDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    HALVOY_REQUIRE_CUPS();
    ASSERT_TRUE(test::EnsureDemoLoaded());
    connection = test::ConnectDemo();
  }

  // Prints the report into the file; the report is idle again afterwards.
  static void PrintToPdf(TPatientReport& patients, test::TPdfDevice& file) {
    patients.report->SetPrinterDevice(&file.device);
    patients.report->PrintToPrinter();
    EXPECT_TRUE(patients.report->Idle());
  }

  TOwned<TOmniConnection> connection;
};

// The whole road: the demo's patients through the universal query, on paper (the print server's
// job file) and into a PDF file, the same pages in both.
TEST_F(ReportDemo, PatientsByOfficeOnPaperAndInPdf) {
  auto query = DemoQuery(*connection, PatientsSql);
  query->Open();
  TPatientReport patients(query.get());

  test::TPdfDevice file;
  PrintToPdf(patients, file);
  ExpectPatientList(file.pdf);
  const std::vector<test::TWord> words = test::PdfWords(file.pdf);
  SavePageImage(file.pdf, 1, "first");
  SavePageImage(file.pdf, words.back().page, "last");

  test::TTestQueue queue("demo");
  TQtRpPrinter device;
  ASSERT_TRUE(test::SelectQueue(device, queue));
  patients.report->SetPrinterDevice(&device);
  patients.report->PrintToPrinter();
  const std::vector<std::string> jobs = queue.AwaitJobFiles(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(PageWords(test::PdfWords(jobs[0])), PageWords(words));
}

// Three rows per patient, each with a note of several lines: the detail bands are tall, so some
// start near a page's foot. A chart number is made unique per row ("0000004-2").
constexpr const char* TallRowsSql =
    "SELECT p.cno || '-' || g AS cno, p.patient, p.uname, "
    "p.address || ' ' || p.pmemo || repeat(' 진료 메모를 이어서 적습니다', 4) AS memo, "
    "CAST(p.cno AS integer) * 12500 AS fee "
    "FROM patient p, generate_series(1, 3) g WHERE p.cno BETWEEN '0000001' AND '0000008' "
    "ORDER BY p.uname, p.cno, g";

// A detail band and what it printed: its chart number, and the words of its note column (up to the
// next chart number in reading order).
struct TPrintedRow {
  const test::TWord* chart;
  std::vector<const test::TWord*> note;
};

std::vector<TPrintedRow> PrintedRows(const std::vector<test::TWord>& words) {
  std::vector<const test::TWord*> ordered;
  for (const test::TWord& w : words) ordered.push_back(&w);
  std::stable_sort(ordered.begin(), ordered.end(), [](const test::TWord* a, const test::TWord* b) {
    return std::pair(a->page, a->yMin) < std::pair(b->page, b->yMin);
  });
  std::vector<TPrintedRow> rows;
  for (const test::TWord* w : ordered) {
    const bool chart = w->text.size() == 9 && w->text[7] == '-' && w->xMin < 20 * PointsPerMm;
    if (chart) {
      rows.push_back({w, {}});
    } else if (!rows.empty() && w->xMin > 79 * PointsPerMm && w->xMin < 116 * PointsPerMm) {
      rows.back().note.push_back(w);
    }
  }
  return rows;
}

// The first row whose note runs on to a later page than its chart number; null when none does.
const TPrintedRow* FirstSplitRow(const std::vector<TPrintedRow>& rows) {
  for (const TPrintedRow& row : rows)
    for (const test::TWord* w : row.note)
      if (w->page != row.chart->page) return &row;
  return nullptr;
}

// A detail band that no longer fits at a page's foot. Kept together, it moves whole to the next
// page; not kept together, it starts where it fits, its note stops at the foot and goes on at the
// top of the next page, where nothing else of the row prints again.
TEST_F(ReportDemo, ATallDetailNearThePageFootMovesOrContinues) {
  auto query = DemoQuery(*connection, Ansi(TallRowsSql));
  query->Open();
  const auto print = [&](bool keep, const char* suffix) {
    TPatientReport patients(query.get());
    patients.detail->SetKeepOnOnePage(keep);
    test::TPdfDevice file;
    file.pdf = test::ArtifactPath("pdf", suffix).string();
    std::filesystem::remove(file.pdf);
    file.device.SetOutputFile(file.pdf);
    PrintToPdf(patients, file);
    return file.pdf;
  };
  const std::string keptPdf = print(true, "kept");
  const std::string splitPdf = print(false, "split");
  const std::vector<test::TWord> keptWords = test::PdfWords(keptPdf);
  const std::vector<test::TWord> splitWords = test::PdfWords(splitPdf);
  const std::vector<TPrintedRow> kept = PrintedRows(keptWords);
  const std::vector<TPrintedRow> split = PrintedRows(splitWords);
  // Every row once, each chart number a single time, in both files.
  ASSERT_EQ(kept.size(), 24u);
  ASSERT_EQ(split.size(), 24u);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].chart->text, split[i].chart->text);
    EXPECT_GE(kept[i].note.size(), 3u) << kept[i].chart->text;
  }

  // Kept together: no note leaves its chart number's page.
  EXPECT_EQ(FirstSplitRow(kept), nullptr);
  // Not kept together: a row started at the foot of a page and went on on the next one.
  const TPrintedRow* cut = FirstSplitRow(split);
  ASSERT_NE(cut, nullptr);
  const int page = cut->chart->page;
  SCOPED_TRACE(cut->chart->text);
  const auto heading = [](const std::vector<test::TWord>& words, int on) {
    const auto it = std::find_if(words.begin(), words.end(),
                                 [&](const test::TWord& w) { return w.page == on && w.text == "환자목록"; });
    return it == words.end() ? nullptr : &*it;
  };
  const test::TWord* nextHeading = heading(splitWords, page + 1);
  ASSERT_NE(nextHeading, nullptr);
  double lastOnPage = 0;
  std::vector<const test::TWord*> carried;
  for (const test::TWord* w : cut->note) {
    if (w->page == page) {
      lastOnPage = std::max(lastOnPage, w->yMax);
    } else {
      EXPECT_EQ(w->page, page + 1) << w->text;
      carried.push_back(w);
    }
  }
  EXPECT_GE(cut->note.size() - carried.size(), 1u) << "the note starts on the chart number's page";
  // Its lines stop at the page footer and go on below the next page's header (12 mm band from the
  // top margin), before anything else there; the row's other texts do not print again.
  const test::TWord* footer = test::FindWord(splitWords, "page-" + std::to_string(page));
  ASSERT_NE(footer, nullptr);
  EXPECT_LE(lastOnPage, footer->yMin + 1);
  ASSERT_FALSE(carried.empty());
  EXPECT_GT(carried.front()->yMin, nextHeading->yMax);
  EXPECT_LT(carried.front()->yMin, nextHeading->yMin + 20 * PointsPerMm);
  for (const test::TWord& w : splitWords) {
    if (w.page != page + 1 || w.yMin > carried.back()->yMax || w.yMin < nextHeading->yMax + 1) continue;
    EXPECT_TRUE(std::find(carried.begin(), carried.end(), &w) != carried.end()) << "also printed: " << w.text;
  }

  // Up to that row both files are alike; kept together, the row goes whole to the next page, first
  // below its header, though its chart number fitted where the other file printed it.
  const auto at = static_cast<std::size_t>(cut - split.data());
  for (std::size_t i = 0; i < at; ++i) {
    EXPECT_EQ(kept[i].chart->page, split[i].chart->page) << kept[i].chart->text;
    EXPECT_NEAR(kept[i].chart->yMin, split[i].chart->yMin, 0.5) << kept[i].chart->text;
  }
  const TPrintedRow& moved = kept[at];
  EXPECT_EQ(moved.chart->page, page + 1);
  const test::TWord* keptHeading = heading(keptWords, page + 1);
  ASSERT_NE(keptHeading, nullptr);
  EXPECT_GT(moved.chart->yMin, keptHeading->yMax);
  EXPECT_NEAR(moved.chart->yMin, carried.front()->yMin, 1);
  for (const test::TWord* w : moved.note) EXPECT_EQ(w->page, page + 1) << w->text;

  // The pages around the break, and the first and last, to look at.
  SavePageImage(splitPdf, page, "split-foot");
  SavePageImage(splitPdf, page + 1, "split-top");
  SavePageImage(keptPdf, page, "kept-foot");
  SavePageImage(keptPdf, page + 1, "kept-top");
  SavePageImage(keptPdf, 1, "first");
  SavePageImage(keptPdf, keptWords.back().page, "last");
}

// No patient at all: the report prints its frame once (a new report prints when empty), the
// counts and sums at nothing.
TEST_F(ReportDemo, AnEmptyListPrintsOnePage) {
  auto query = DemoQuery(
      *connection, std::string(PatientsSql).replace(std::string(PatientsSql).find("ORDER"), 0, "AND false "));
  query->Open();
  TPatientReport patients(query.get());
  test::TPdfDevice file;
  PrintToPdf(patients, file);
  const std::vector<test::TWord> words = test::PdfWords(file.pdf);
  const std::vector<std::string> texts = PageWords(words);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "1: total=0"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "1: page-1"), texts.end());
  EXPECT_EQ(words.back().page, 1);
}

// What stops a run on the way: nothing reaches the file, the message says why, and the report
// prints in full afterwards.
TEST_F(ReportDemo, ARunThatStopsLeavesNoPdf) {
  TOwned<TOmniConnection> killer = test::ConnectDemo();

  struct TCase {
    const char* name;
    const char* sql;
    const char* message;  // a part of the error's text; none when the run ends quietly
  };
  const std::vector<TCase> cases = {
      {"empty", "SELECT cno, patient, uname, address AS memo, 1 AS fee FROM patient WHERE false", ""},
      // Many rows, fetched block by block: the server is still sending when the connection goes.
      {"lost",
       "SELECT p.cno, p.patient, p.uname, p.address AS memo, g AS fee, repeat('x', 8000) AS filler "
       "FROM patient p, generate_series(1, 5000) g WHERE p.cno = '0000001' ORDER BY g",
       "connection"},
      {"expression", PatientsSql, "Expression control Fee (FEE): "},
      {"cancel", PatientsSql, ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto query = DemoQuery(*connection, c.sql);
    query->SetFetchRows(25);
    query->SpecificOptions().SetValue("FetchAll", "False");
    query->Open();
    TPatientReport patients(query.get());
    test::TPdfDevice file;
    patients.report->SetPrinterDevice(&file.device);
    auto* fee = static_cast<TRpExpr*>(patients.report->FindComponent("Fee"));
    ASSERT_NE(fee, nullptr);
    if (std::string(c.name) == "expression") fee->SetMask("%m %d");
    if (std::string(c.name) == "empty") patients.report->SetPrintIfEmpty(false);
    struct TStop {
      const TCase& c;
      TBandReport& report;
      TOmniConnection& killer;
      TOmniQuery& query;
      int details = 0;
      void After(TRpCustomBand*, bool) {
        if (++details != 3) return;
        if (std::string(c.name) == "cancel") report.CancelRun();
        if (std::string(c.name) != "lost") return;
        auto kill = MakeOwned<TOmniQuery>(nullptr);
        kill->SetConnection(&killer);
        kill->SQL()->SetText("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid = " +
                             IntToStr(test::ReaderProcessId(query)));
        kill->Open();
      }
    } stop{c, *patients.report, *killer, *query};
    patients.detail->AfterPrint = MakeMethod<&TStop::After>(&stop);
    std::string message;
    try {
      patients.report->PrintToPrinter();
    } catch (const std::exception& error) {
      message = error.what();
    }
    if (*c.message == 0) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    EXPECT_FALSE(std::filesystem::exists(file.pdf));
    EXPECT_TRUE(patients.report->Idle());
    if (std::string(c.name) == "lost" || std::string(c.name) == "empty") continue;
    fee->SetMask("#,##0");
    patients.detail->AfterPrint = {};
    patients.report->PrintToPrinter();
    EXPECT_TRUE(std::filesystem::exists(file.pdf));
  }
}

}  // namespace
}  // namespace halvoy
