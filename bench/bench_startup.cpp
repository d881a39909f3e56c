// The program's start-up road until the template choice is shown: the formats, the connection
// test, the instance lock and its socket, the user configuration, the login through the suite's
// login module (command-line form, no dialog), the start dialog made (its clinic record, the
// insurer-code columns, the registered list) and shown, then cancelled and everything freed. The
// anchor is a bare Qt program's start: libpq connects to the same database as the same role,
// reads the registered templates, and a dialog with a table of them is made and shown, then
// closed and the connection ended. Both sides show their dialog and let the loop paint it once.
// The login user's password hash is made with 1,000 iterations instead of the demo's 600,000: the
// hash's strength is the user file's setting, not the program's cost.
#include <libpq-fe.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/certificate/CertificateInit.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/certificate/startup/Startup.h"
#include "app/certificate/template/SelCert.h"
#include "app/foundation/FoundationInit.h"
#include "app/foundation/db/TsQuery.h"
#include "bench/BenchCommon.h"
#include "platform/os/Program.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/Modal.h"
#include "platform/ui/UiInit.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace halvoy;
namespace fs = std::filesystem;

constexpr char kDatabase[] = "hlv2000";
constexpr char kRole[] = "hlv";
constexpr char kRolePassword[] = "hlv2000";

std::string Hex(const unsigned char* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// A line of the login module's user file for user01 with its demo password.
std::string UserLine() {
  const unsigned char salt[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  unsigned char hash[32];
  const std::string password = "doctor01";
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, sizeof salt, 1000, EVP_sha256(),
                    sizeof hash, hash);
  return "user01:\xEA\xB9\x80\xEC\xA7\x84\xEB\xA3\x8C:1000:" + Hex(salt, sizeof salt) + ":" +
         Hex(hash, sizeof hash) + "\n";
}

// The drives root of the run: the demo loaded and its files written by scripts/demo-db, the suite's
// modules in the Exe folder, the bench's user file; the instance lock in a runtime folder of its
// own. False when the demo could not be loaded.
bool PrepareDrivesRoot(const fs::path& root) {
  const std::string command = std::string("HLV2000_DEMO_DB=") + kDatabase +
                              " '" HALVOY_SOURCE_DIR "/scripts/demo-db' --drives '" + root.string() +
                              "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  const fs::path exe = root / "C" / "HLV2000" / "Exe";
  for (const char* module : {"HLVSConst.so", "HLVResource.so", "HLVCheckImpl.so"}) {
    fs::remove(exe / module);
    fs::create_symlink(fs::path(HALVOY_SUITE_MODULE_DIR) / module, exe / module);
  }
  const fs::path users = root / "C" / "Windows" / "HLVUsers.txt";
  std::ofstream(users, std::ios::trunc) << UserLine();
  chmod(users.c_str(), 0600);
  fs::create_directories(root / "run");
  chmod((root / "run").c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  setenv("HLV2000_DRIVES", root.c_str(), 1);
  return true;
}

// Shows the dialog as the modal loop would, lets the loop paint it once, and cancels it.
class TShowAndCancel : public TModalResponder {
 public:
  TModalResult AnswerMessageBox(TMessageForm&) override { return mrCancel; }
  TModalResult AnswerDialog(QDialog& dialog) override {
    dialog.show();
    QApplication::processEvents();
    rows = dialog.findChild<QAbstractItemView*>() != nullptr;
    return mrCancel;
  }
  bool rows = false;
};

// The program's windows as far as the template choice.
class TChoiceOnly : public IProgramWindows {
 public:
  bool ChooseTemplate() override {
    TfmSelCert choice;
    ShowModal(choice);
    listed = static_cast<int>(choice.TemplateModel().rowCount({}));
    return false;
  }
  QWidget& CreateWindows() override { std::abort(); }
  void FreeWindows() override {}
  int listed = 0;
};

// The program's side: the number of templates its start dialog listed.
int ProgramStart() {
  TChoiceOnly windows;
  RunCertificateProgram(windows);
  ResetProgramState();
  return windows.listed;
}

// The anchor's side: the number of templates its dialog listed.
int BareStart(const test::PgServer& server) {
  const std::string conninfo = "host=" + server.host + " port=" + server.port + " dbname=" + kDatabase +
                               " user=" + kRole + " password=" + kRolePassword + " sslmode=disable";
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    PQfinish(conn);
    return -1;
  }
  PGresult* result = PQexec(conn,
                            "select code, name, filesequence from dba.template "
                            "order by filesequence nulls last, code");
  const int rows = PQresultStatus(result) == PGRES_TUPLES_OK ? PQntuples(result) : -1;
  {
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("templates"));
    auto* table = new QTableWidget(rows, 3, &dialog);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("code"), QStringLiteral("name"), QStringLiteral("order")});
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < 3; ++column) {
        table->setItem(row, column, new QTableWidgetItem(QString::fromUtf8(PQgetvalue(result, row, column))));
      }
    }
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(table);
    dialog.resize(336, 430);
    dialog.show();
    QApplication::processEvents();
  }
  PQclear(result);
  PQfinish(conn);
  return rows;
}

void BM_StartUntilTemplateChoice(benchmark::State& state) {
  const test::PgServer* server = test::TestPgServer();
  if (server == nullptr) {
    state.SkipWithError(bench::kNoServer);
    return;
  }
  SetProgramArguments({"user01", "doctor01"});
  TShowAndCancel responder;
  TModalResponder* const previous = SetModalResponder(&responder);
  // One untimed start of each: the modules, fonts and the server's caches warm alike.
  BareStart(*server);
  ProgramStart();
  bench::CollectInstructions("BM_StartUntilTemplateChoice libpq", [&] { BareStart(*server); });
  bench::CollectInstructions("BM_StartUntilTemplateChoice halvoy", [&] { ProgramStart(); });
  bench::TimePair(
      state, "bare_ms", [&] { return BareStart(*server); }, "program_ms", [&] { return ProgramStart(); },
      [&](int a, int b) { return a > 0 && a == b && responder.rows; },
      "the two starts listed different templates");
  SetModalResponder(previous);
  ResetProgramArguments();
}
BENCHMARK(BM_StartUntilTemplateChoice)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const fs::path root = fs::temp_directory_path() / ("halvoy-bench-startup-" + std::to_string(getpid()));
  fs::create_directories(root);
  int result = 0;
  if (test::TestPgServer() != nullptr && !PrepareDrivesRoot(root)) {
    std::fprintf(stderr, "bench_startup: scripts/demo-db failed\n");
    result = 1;
  } else {
    const test::TLibraryScope<test::TLibrary::PostgreSql> libraries;
    QApplication application(argc, argv);
    InitializeUi();
    InitializeAppFoundation();
    InitializeCertificate();
    result = bench::RunRegistered(argc, argv);
    FinalizeCertificate();
    FinalizeAppFoundation();
    FinalizeUi();
  }
  fs::remove_all(root);
  return result;
}
