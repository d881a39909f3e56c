// Saving and reloading one certificate of sample B1 through the program's road (the certificate
// store over the query class: the table probe, the existence check, the column probes, the update,
// the load and its licence probe) against the same statements sent through libpq in the same
// iterations, their results read whole. Both run on a database of their own on the test bed's
// server, with the catalogue views and functions the program's SQL expects.
#include <libpq-fe.h>

#include <QApplication>
#include <QWidget>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Common/universal/OmniConnection.h"
#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/fields/FieldCtrls.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/certificate/storage/CertStorage.h"
#include "app/certificate/template/LayoutText.h"
#include "app/foundation/db/DbProvider.h"
#include "app/foundation/db/ServerSettings.h"
#include "app/foundation/db/TsQuery.h"
#include "bench/BenchCommon.h"
#include "bench/BenchDbProvider.h"
#include "bench/BenchPgPair.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/StringList.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace halvoy;

const std::string kDatabase = "hlv_certbench";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Fill(const TCertificatePage& page) {
  const auto edit = [&page](Integer kind, Integer n, const char* utf8) {
    page.Field<TDIDOSEdit>(kind, n)->SetText(Utf8ToAnsi(utf8));
  };
  const auto memo = [&page](Integer kind, Integer n, const char* utf8) {
    page.Field<TDIDOSMemo>(kind, n)->SetText(Utf8ToAnsi(utf8));
  };
  edit(2, 1, "7");
  edit(1, 1, "0000123");
  edit(3, 1, "홍길동");
  edit(5, 1, "남");
  edit(4, 1, "11개월");
  edit(16, 1, "850101-1234567");
  memo(6, 1, "서울특별시 강남구\n역삼동 101");
  memo(11, 1, "[J00] 급성 비인두염");
  memo(11, 2, "[J00]");
  memo(12, 1, "발열, 기침");
  edit(8, 1, "2024-03-01");
  page.Field<TDIDOSComboBox>(27, 1)->setCurrentIndex(2);
  page.Field<TDIDOSCheckBox>(29, 1)->setChecked(true);
  page.Field<TDIDOSRadioButton>(28, 2)->setChecked(true);
  memo(0, 1, "상기 환자는 위와 같이 진단함");
  edit(26, 1, "2024-03-05");
  edit(19, 1, "김진료");
  edit(20, 1, "12345");
}

struct TBench : bench::TPgSessionPair {
  PGconn* anchor = nullptr;  // libpq on the benchmark's database
  TOwned<TtsQuery> query;
  TOwned<TtsQuery> query2;
  std::unique_ptr<QWidget> panel;
  std::unique_ptr<TCertificatePage> page;
  TStringList settled;
  std::unique_ptr<TCertificateStore> store;
  std::vector<std::string> statements;  // one save and reload as the road sends them
};

bool RoadOnce(TBench& bench) {
  bench.store->SaveDocument(docCertificate);
  return bench.store->LoadDocument(docCertificate);
}

TBench* Bench() {
  static TBench bench;
  if (bench.ready) return &bench;
  if (!bench::OpenSessionPair(bench)) return nullptr;
  bench::LibpqExec(bench.libpq, "SET client_min_messages = warning");
  if (!bench::LibpqExec(bench.libpq, "DROP DATABASE IF EXISTS " + kDatabase) ||
      !bench::LibpqExec(bench.libpq,
                        "CREATE DATABASE " + kDatabase + " ENCODING 'UTF8' TEMPLATE template0") ||
      !bench::LibpqExec(bench.libpq, "ALTER DATABASE " + kDatabase + " SET search_path = dba, public"))
    return nullptr;
  const test::PgServer& server = *test::TestPgServer();
  bench.anchor = PQconnectdb(("host=" + server.host + " port=" + server.port + " dbname=" + kDatabase +
                              " user=" + server.super.user + " password=" + server.super.password +
                              " sslmode=disable client_encoding=UHC")
                                 .c_str());
  if (PQstatus(bench.anchor) != CONNECTION_OK) return nullptr;
  // The catalogue views and functions of the demo database (with the schema of its clinic without
  // specialist columns, whose catalogue view the same text makes).
  const std::string schema = ReadFile(std::string(HALVOY_SOURCE_DIR) + "/demo/schema.sql");
  const auto from = schema.find("-- The catalogue of the program's SQL dialect");
  if (from == std::string::npos || !bench::LibpqExec(bench.anchor, "CREATE SCHEMA dba; CREATE SCHEMA nosp; " +
                                                                       Utf8ToAnsi(schema.substr(from))))
    return nullptr;

  SetDbmsKind(kPostgreSql);
  SetDbProviderFactory([](Integer) { return std::make_unique<bench::TBenchDbProvider>(kDatabase); });
  bench.query = MakeOwned<TtsQuery>(nullptr);
  bench.query2 = MakeOwned<TtsQuery>(nullptr);
  bench.panel = std::make_unique<QWidget>();
  bench.page = std::make_unique<TCertificatePage>(*bench.panel, TClinicTexts{}, EncodeDate(2024, 3, 5));
  bench.page->BuildPage(
      ReadLayoutText(Utf8ToAnsi(ReadFile(std::string(HALVOY_SOURCE_DIR) + "/demo/templates/jindan.did"))));
  Fill(*bench.page);
  CertificateTableName = "JDSBENCH";
  ChosenCertificate = {"2024-03-05",        "7", "0000123", Utf8ToAnsi("홍길동"), Utf8ToAnsi("남"),
                       Utf8ToAnsi("11개월")};
  bench.store = std::make_unique<TCertificateStore>(*bench.page, *bench.query, *bench.query2, bench.settled);
  // The first save makes the table and inserts; from then on each save updates the row.
  if (!RoadOnce(bench) || !RoadOnce(bench)) return nullptr;
  SetStatementHook([](const TSentStatement& sent) { bench.statements.push_back(sent.Text); });
  RoadOnce(bench);
  SetStatementHook(nullptr);
  return &bench;
}

void CloseBench() {
  TBench* bench = Bench();
  if (bench == nullptr) return;
  bench->store.reset();
  bench->page.reset();
  bench->panel.reset();
  bench->query.reset();
  bench->query2.reset();
  SetDbProviderFactory(nullptr);
  PQfinish(bench->anchor);
  bench::LibpqExec(bench->libpq, "DROP DATABASE IF EXISTS " + kDatabase);
  bench::CloseSessionPair(*bench);
}

// The road's statements through libpq, every value of every row read; false on an error.
bool LibpqOnce(const TBench& bench) {
  std::size_t bytes = 0;
  for (const std::string& statement : bench.statements) {
    PGresult* result = PQexec(bench.anchor, statement.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_TUPLES_OK) {
      for (int row = 0; row < PQntuples(result); ++row)
        for (int column = 0; column < PQnfields(result); ++column)
          bytes += std::string(PQgetvalue(result, row, column)).size();
    }
    PQclear(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) return false;
  }
  return bytes > 0;
}

void BM_SaveAndReloadB1(benchmark::State& state) {
  TBench* bench = Bench();
  if (bench == nullptr) {
    state.SkipWithError(bench::kNoServer);
    return;
  }
  state.counters["statements"] = static_cast<double>(bench->statements.size());
  bench::TimePair(
      state, "libpq_ms", [&] { return LibpqOnce(*bench); }, "program_ms", [&] { return RoadOnce(*bench); },
      [](bool a, bool b) { return a && b; }, "a side failed");
}
BENCHMARK(BM_SaveAndReloadB1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return bench::RunBenchmarks<test::TLibrary::PostgreSql>(argc, argv, &CloseBench);
}
