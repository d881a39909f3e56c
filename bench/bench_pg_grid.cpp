// The first screen of a data grid over a 100,000-row table on the test bed's server: libpq taking
// the first 25 rows through a cursor (BEGIN; DECLARE ... CURSOR; FETCH 25, each value copied into
// C types, then CLOSE; COMMIT; the anchor) against the grid model over the universal query as the
// program opens it (blocks of 25, not everything at once), opened, its first block read as a view
// asks for it and every cell of it read as painting reads it, then closed. The drawing of pixels
// is Qt's and left out. Both sides run in the same iterations after one untimed run of each.
// Memory: the rise of the peak resident set and the heap held while the grid shows its first
// screen, over a table of 1,000 rows and one of 100,000, measured once after the timing: the grid
// must not grow with the table until the user scrolls.
#include <libpq-fe.h>

#include <QApplication>
#include <QTableView>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "bench/BenchCommon.h"
#include "bench/BenchMemory.h"
#include "bench/BenchPgPair.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/DataGridModel.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace halvoy;

constexpr Integer kLargeRows = 100000 / bench::kSmokeDivisor;
constexpr Integer kSmallRows = 1000 / bench::kSmokeDivisor;
constexpr int kScreenRows = 25;

std::string Table(Integer rows) { return "ui_grid_bench_" + std::to_string(rows); }

// What the patient finder lists: a chart number, a name and a birthday.
std::string Sql(Integer rows) { return "SELECT cno, patient, birthday FROM " + Table(rows); }

// The anchor's row in C types.
bool Exec(PGconn* conn, const std::string& sql) { return bench::LibpqExec(conn, sql); }

bool MakeTable(PGconn* conn, Integer rows) {
  return Exec(conn, "DROP TABLE IF EXISTS " + Table(rows)) &&
         Exec(conn, "CREATE TABLE " + Table(rows) +
                        " AS SELECT g AS cno, ('patient ' || g)::varchar(20) AS patient, "
                        "date '1950-01-01' + g % 20000 AS birthday FROM generate_series(1, " +
                        std::to_string(rows) + ") g") &&
         Exec(conn, "ANALYZE " + Table(rows));
}

int LibpqFirstRows(PGconn* conn) { return bench::LibpqCursorFirstRows(conn, Sql(kLargeRows), kScreenRows); }

// A dialog's grid: its query, data source, model and view live as long as the dialog; each search
// opens the query again.
class TGridBed {
 public:
  explicit TGridBed(TOmniConnection* connection) {
    query_->SetConnection(connection);
    // As the program's queries open: blocks of 25, not everything at once, no required fields.
    query_->SetFetchRows(25);
    query_->SpecificOptions().SetValue("FetchAll", "False");
    query_->Options()->SetRequiredFields(false);
    source_->SetDataSet(query_.get());
    model_.SetColumns(
        {{"cno", "CNO", 80, taRightJustify}, {"patient", "PATIENT", 140}, {"birthday", "BIRTHDAY", 90}});
    model_.SetDataSource(source_.get());
    AttachDataGrid(view_, model_);
  }
  ~TGridBed() { query_->Close(); }
  TGridBed(const TGridBed&) = delete;
  TGridBed& operator=(const TGridBed&) = delete;

  // Opens the query over the table of rows.
  void Open(Integer rows) {
    query_->SQL()->SetText(Sql(rows));
    query_->Open();
  }
  // What the view asks for when it lays out its first screen, then what painting reads of it:
  // the rows shown.
  int ReadFirstScreen() {
    model_.fetchMore(QModelIndex());
    qsizetype textBytes = 0;
    for (int row = 0; row < model_.rowCount() && row < kScreenRows; ++row)
      for (int column = 0; column < model_.columnCount(); ++column) {
        const QModelIndex index = model_.index(row, column);
        textBytes += model_.data(index).toString().size();
        model_.data(index, Qt::TextAlignmentRole);
      }
    return textBytes > 0 ? model_.rowCount() : -1;
  }
  void Close() {
    query_->Close();
    // The model's deferred step after the dataset's change, as the dialog's event loop runs it.
    QCoreApplication::processEvents();
  }

 private:
  TOwned<TOmniQuery> query_ = MakeOwned<TOmniQuery>(nullptr);
  TOwned<TDataSource> source_ = MakeOwned<TDataSource>(nullptr);
  TDataGridModel model_;
  QTableView view_;
};

// The parts of the measured side, summed over its runs.
struct TPhases {
  double open = 0;
  double screen = 0;
  double close = 0;
  int runs = 0;
};

int GridFirstScreen(TGridBed& bed, Integer rows, TPhases* phases = nullptr) {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  bed.Open(rows);
  const auto t1 = Clock::now();
  const int shown = bed.ReadFirstScreen();
  const auto t2 = Clock::now();
  bed.Close();
  if (phases != nullptr) {
    phases->open += std::chrono::duration<double>(t1 - t0).count();
    phases->screen += std::chrono::duration<double>(t2 - t1).count();
    phases->close += std::chrono::duration<double>(Clock::now() - t2).count();
    ++phases->runs;
  }
  return shown;
}

struct TSessions : bench::TPgSessionPair {
  TOwned<TOmniConnection> omni;
  std::unique_ptr<TGridBed> grid;
};

TSessions* Sessions() {
  static TSessions sessions;
  if (sessions.ready) return &sessions;
  if (!bench::OpenSessionPair(sessions)) return nullptr;
  Exec(sessions.libpq, "SET client_min_messages = warning");
  if (!MakeTable(sessions.libpq, kLargeRows) || !MakeTable(sessions.libpq, kSmallRows)) return nullptr;
  sessions.omni = bench::ConnectOmni(*test::TestPgServer());
  sessions.grid = std::make_unique<TGridBed>(sessions.omni.get());
  return &sessions;
}

void CloseSessions() {
  TSessions* sessions = Sessions();
  if (sessions == nullptr) return;
  Exec(sessions->libpq, "DROP TABLE IF EXISTS " + Table(kLargeRows));
  Exec(sessions->libpq, "DROP TABLE IF EXISTS " + Table(kSmallRows));
  sessions->grid.reset();
  sessions->omni.reset();
  bench::CloseSessionPair(*sessions);
}

// The peak resident set's rise (KB) and the heap held (KB) while the grid shows its first screen
// over a table of rows.
void MeasureScreen(TGridBed& bed, Integer rows, long& peakKb, long& heapKb) {
  peakKb = bench::PeakRiseKb([&] {
    const std::size_t before = bench::HeapInUse();
    bed.Open(rows);
    bed.ReadFirstScreen();
    heapKb = bench::HeapRiseKb(before);
    bed.Close();
  });
}

void BM_FirstScreen(benchmark::State& state) {
  TSessions* sessions = Sessions();
  if (sessions == nullptr) {
    state.SkipWithError(bench::kNoServer);
    return;
  }
  TGridBed& grid = *sessions->grid;
  // One untimed run of each side first: the first run in a process pays for the warm-up.
  LibpqFirstRows(sessions->libpq);
  GridFirstScreen(grid, kLargeRows);
  bench::CollectInstructions("BM_FirstScreen libpq", [&] { LibpqFirstRows(sessions->libpq); });
  bench::CollectInstructions("BM_FirstScreen halvoy", [&] { GridFirstScreen(grid, kLargeRows); });
  TPhases phases;
  bench::TimePair(
      state, "libpq_ms", [&] { return LibpqFirstRows(sessions->libpq); }, "grid_ms",
      [&] { return GridFirstScreen(grid, kLargeRows, &phases); },
      [](int a, int b) { return a == kScreenRows && b == kScreenRows; },
      "a side did not read the first 25 rows");
  // Where the grid's time goes: the query's open, the model's first screen, the close.
  state.counters["open_ms"] = 1000 * phases.open / phases.runs;
  state.counters["screen_ms"] = 1000 * phases.screen / phases.runs;
  state.counters["close_ms"] = 1000 * phases.close / phases.runs;
  long smallPeak = 0, smallHeap = 0, largePeak = 0, largeHeap = 0;
  MeasureScreen(grid, kSmallRows, smallPeak, smallHeap);
  MeasureScreen(grid, kLargeRows, largePeak, largeHeap);
  state.counters["peak_kb_1k"] = static_cast<double>(smallPeak);
  state.counters["peak_kb_100k"] = static_cast<double>(largePeak);
  state.counters["heap_kb_1k"] = static_cast<double>(smallHeap);
  state.counters["heap_kb_100k"] = static_cast<double>(largeHeap);
}
BENCHMARK(BM_FirstScreen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The grid lives in a widget application, as in the program; nothing is shown.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return bench::RunBenchmarks<test::TLibrary::PostgreSql>(argc, argv, &CloseSessions);
}
