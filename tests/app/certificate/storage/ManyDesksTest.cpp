// Many workstations on one server at once: eight desks, each a process of its own with its own
// drives root and workstation, save certificates of one template with automatic issue numbers
// through the program's save procedure, while two finders search and a terminator ends a server
// session of one of them every few hundred milliseconds. Afterwards every certificate a desk was
// told was saved is stored once with its own values under a number no other certificate of the
// year has, and every save that failed said so to its user. A run lasts a few seconds;
// HALVOY_LOAD_SOAK_SECONDS makes the desks save for that long instead. The same load runs through
// the test bed's connection pooler, in session mode, when it is there.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "app/certificate/fillin/FindPa.h"
#include "app/certificate/storage/CertSaving.h"
#include "app/certificate/storage/LoadCert.h"
#include "app/certificate/storage/StorageConsts.h"
#include "app/foundation/controls/DateInput.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/os/IniFile.h"
#include "platform/os/Program.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/MessageBox.h"
#include "tests/PostgreSql/PgOmniConnection.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/app/certificate/storage/CertStorageSupport.h"
#include "tests/app/certificate/storage/ManyDesks.h"
#include "tests/platform/suite/SuiteBed.h"
#include "tests/support/ui/EventWait.h"

namespace halvoy::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kLoadCode[] = "9230";
constexpr char kLoadTable[] = "JDSSTLOAD";
constexpr char kIssueDate[] = "2025-06-02";

std::string LoadEnv(const char* name, const std::string& fallback = {}) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

int EnvInt(const char* name, int fallback) {
  const std::string value = LoadEnv(name);
  return value.empty() ? fallback : std::stoi(value);
}

bool StopAsked() { return std::filesystem::exists(LoadEnv("HALVOY_LOAD_STOP")); }

// The tag a desk's certificate carries in its remark, which no other certificate has.
std::string Tag(int desk, int number) {
  return "desk " + std::to_string(desk) + " cert " + std::to_string(number);
}

// Answers the boxes a desk's user would see, and keeps what came up: the notice of a save, the
// question over a number the page holds (a new number), and the question whether to save over a
// stored certificate, which a hurried user answers yes.
class TDeskUser : public TModalResponder {
 public:
  TDeskUser() : previous_(SetModalResponder(this)) {}
  ~TDeskUser() override { SetModalResponder(previous_); }
  TModalResult AnswerMessageBox(TMessageForm& box) override {
    shown_.push_back(AnsiToUtf8(box.Text()));
    if (box.Text() == MsgOverwriteExisting) return mrYes;
    if (box.Buttons().Contains(mbNo)) return mrNo;
    return mrOk;
  }
  TModalResult AnswerDialog(QDialog&) override {
    shown_.push_back("a dialog");
    return mrCancel;
  }
  // What came up since the last call, joined.
  std::string Take() {
    std::string joined;
    for (std::string text : shown_) {
      // One line of the role's output: a box's reason stays beside its text.
      std::replace(text.begin(), text.end(), '\n', ' ');
      std::replace(text.begin(), text.end(), '\r', ' ');
      joined += (joined.empty() ? "" : " / ") + text;
    }
    shown_.clear();
    return joined;
  }

 private:
  TModalResponder* previous_;
  std::vector<std::string> shown_;
};

// A desk: the page of the load template, the program's store and save procedure, and a
// certificate after another, each with the tag in its remark, the issue number left to the
// numbering. One line per save: "save", the certificate, saved (1/0), the number the page shows,
// milliseconds, the boxes shown (an error the command raised as "raised: " and its text).
int RunDesk(std::ostream& out) {
  const int desk = EnvInt("HALVOY_LOAD_ID", 0);
  const int saves = EnvInt("HALVOY_LOAD_SAVES", 50);
  const int seconds = EnvInt("HALVOY_LOAD_SECONDS", 0);
  const TQueryScope scope(EnvInt("HALVOY_LOAD_PORT", 0));
  SetCurrentUserID("desk" + std::to_string(desk));
  SetWorkstationID("DESK" + std::to_string(desk));
  HospitalInfo().AutoIssueNumber = true;
  CertificateTableName = kLoadTable;
  ReferenceTableName = std::string("JDSS") + kLoadCode;
  QWidget panel;
  TCertificatePage page(panel, TClinicTexts{}, EncodeDate(2025, 6, 2));
  page.BuildPage(ReadLayoutText(DemoTemplate("jindan.did")));
  TStringList settled;
  TOwned<TtsQuery> query = MakeOwned<TtsQuery>(nullptr);
  TOwned<TtsQuery> query2 = MakeOwned<TtsQuery>(nullptr);
  TCertificateStore store(page, *query, *query2, settled);
  TIniFile ini(IniFileName());
  TCertificateSaving saving(page, store, *query, ini);
  saving.DateBoxText = [] { return String(kIssueDate); };
  TDeskUser user;
  const Clock::time_point start = Clock::now();
  for (int n = 1; seconds > 0 ? Clock::now() - start < std::chrono::seconds(seconds) : n <= saves; ++n) {
    FillB1(page);
    SetEdit(page, 2, 1, "");
    SetMemo(page, 0, 1, Tag(desk, n));
    const Clock::time_point begun = Clock::now();
    bool saved = false;
    std::string raised;
    try {
      saved = saving.SaveWithChecks(true);
    } catch (const Exception& error) {
      // The window shows what its command raised.
      raised = "raised: " + AnsiToUtf8(error.Message());
    }
    const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
    std::string shown = user.Take();
    if (!raised.empty()) shown += (shown.empty() ? "" : " / ") + raised;
    out << "save\t" << n << '\t' << saved << '\t' << AnsiToUtf8(page.Field<TDIDOSEdit>(2, 1)->Text()) << '\t'
        << ms << '\t' << shown << std::endl;
  }
  return 0;
}

// A finder: the patient finder and the list of stored certificates of the load template,
// searched in turn until the stop file appears. One line at the end: "searches", their count;
// an error as "error" and its text.
int RunFinder(std::ostream& out) {
  const TQueryScope scope(EnvInt("HALVOY_LOAD_PORT", 0));
  const TSuiteBed bed;
  HospitalInfo().BaseDataUserID = "user01";
  LoginUserID = "user0" + std::to_string(EnvInt("HALVOY_LOAD_ID", 1));
  TDeskUser user;
  TfmFindPa finder;
  finder.show();
  Settle();
  // The desks make the table at their first save. The program shows the stored certificates only
  // when there are some (a table never made lists as empty and the window stays closed), so the
  // list is searched once the table is there: before, its search failed as a list not read.
  // Its error is told as a search's is, not left to end the process.
  {
    TOwned<TtsQuery> probe = MakeOwned<TtsQuery>(nullptr);
    while (!StopAsked()) {
      try {
        if (TableOrColumnExists(probe.get(), kLoadTable, "")) break;
      } catch (const Exception& error) {
        out << "error\t" << AnsiToUtf8(error.Message()) << std::endl;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  TfmLoadCert list;
  list.SetTableName(kLoadTable);
  list.SetIssueDate(kIssueDate);
  TLoadCertKinds kinds;
  kinds.IssueDate = kinds.IssueNumber = kinds.ChartNo = kinds.Patient = kinds.Sex = kinds.Age = true;
  list.SetKinds(kinds);
  list.show();
  Settle();
  int searches = 0;
  const char* names[] = {"김", "박", "이", ""};
  while (!StopAsked()) {
    try {
      finder.SearchEdit()->setText(QString::fromUtf8(names[searches % 4]));
      finder.SearchButton()->click();
      finder.GridModel().FetchTo(100);
      list.cboxSearch()->setCurrentIndex(searches % 2 == 0 ? 0 : 1);
      if (searches % 2 == 0)
        list.diSearchDate()->setText(kIssueDate);
      else
        list.edSearchText()->setText(QString::fromUtf8("홍"));
      list.BtnSeek()->click();
      list.GridModel().FetchTo(1000);
      Settle();
    } catch (const Exception& error) {
      out << "error\t" << AnsiToUtf8(error.Message()) << std::endl;
    }
    ++searches;
  }
  const std::string shown = user.Take();
  if (!shown.empty()) out << "shown\t" << shown << std::endl;
  out << "searches\t" << searches << std::endl;
  return 0;
}

// The terminator: every 200 to 400 ms one server session of the programs named in
// HALVOY_LOAD_TARGETS (their application names) is ended, as an administrator would, until the
// stop file appears. One line at the end: "terminated", their count.
int RunTerminator(std::ostream& out) {
  TOwned<TOmniConnection> admin = ConnectOmni(DemoDatabase());
  std::string names;
  std::stringstream targets(LoadEnv("HALVOY_LOAD_TARGETS"));
  for (std::string name; std::getline(targets, name, ',');)
    names += (names.empty() ? "'" : ",'") + name + "'";
  std::mt19937 random(static_cast<unsigned>(EnvInt("HALVOY_LOAD_SEED", 102)));
  int terminated = 0;
  while (!StopAsked()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 200));
    const std::vector<std::string> pids =
        QueryRows(admin.get(), "select pid from pg_stat_activity where application_name in (" + names + ")");
    if (pids.empty()) continue;
    const std::string pid = pids[random() % pids.size()];
    const std::vector<std::string> ended = QueryRows(admin.get(), "select pg_terminate_backend(" + pid + ")");
    if (!ended.empty() && (ended.front() == "t" || ended.front() == "true" || ended.front() == "True"))
      ++terminated;
  }
  out << "terminated\t" << terminated << std::endl;
  return 0;
}

}  // namespace

int RunLoadRole() {
  const std::string role = LoadEnv("HALVOY_LOAD_ROLE");
  std::ofstream out(LoadEnv("HALVOY_LOAD_OUT"));
  if (role == "desk") return RunDesk(out);
  if (role == "finder") return RunFinder(out);
  if (role == "terminator") return RunTerminator(out);
  std::cerr << "no load role " << role << '\n';
  return 2;
}

namespace {

// One save as its desk reported it.
struct TSave {
  int desk = 0;
  int n = 0;
  bool saved = false;
  std::string number;
  double ms = 0;
  std::string shown;
};

// The figures of a run.
struct TLoadFigures {
  double seconds = 0;
  int saved = 0;
  int failed = 0;
  double p99_ms = 0;
  double sessions_mean = 0;
  int sessions_max = 0;
  int terminated = 0;
  int searches = 0;
  int checked = 0;
};

class DemoManyDesks : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(EnsureDemoLoaded());
    observer_ = std::make_unique<TObserver>();
    observer_->Execute(std::string("drop table if exists dba.") + AnsiLowerCase(kLoadTable));
    observer_->Execute(std::string("insert into template (code, name, filename, sdate, did) select ") +
                       kLoadCode +
                       ", name, 'STLOAD', sdate, did from doclib where code = 1 on conflict do nothing");
  }
  void TearDown() override {
    if (observer_ == nullptr) return;
    observer_->Execute(std::string("drop table if exists dba.") + AnsiLowerCase(kLoadTable));
    observer_->Execute(std::string("delete from template where code = ") + kLoadCode);
  }

  // Starts a role's process with its variables; its output file is returned.
  std::filesystem::path Start(const std::string& role, int id,
                              const std::vector<std::pair<std::string, std::string>>& vars) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const std::filesystem::path out = folder_.Path() / (role + std::to_string(id) + ".out");
    environment.insert("HALVOY_LOAD_ROLE", QString::fromStdString(role));
    environment.insert("HALVOY_LOAD_ID", QString::number(id));
    environment.insert("HALVOY_LOAD_OUT", QString::fromStdString(out.string()));
    environment.insert("HALVOY_LOAD_STOP", QString::fromStdString((folder_.Path() / "stop").string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    for (const auto& [name, value] : vars)
      environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(QCoreApplication::applicationFilePath(), {});
    EXPECT_TRUE(process->waitForStarted()) << role << id;
    (role == "desk" ? desks_ : others_).push_back(std::move(process));
    return out;
  }
  // The application name of a started process's sessions.
  static std::string ApplicationName(const QProcess& process) {
    return "test_foundation_" + std::to_string(process.processId());
  }

  // Runs eight desks, two finders and the terminator against the server on port (0: the test
  // bed's) and checks the table; the figures of the run.
  TLoadFigures RunLoad(int port) {
    TLoadFigures figures;
    const int soak = EnvInt("HALVOY_LOAD_SOAK_SECONDS", 0);
    const std::vector<std::pair<std::string, std::string>> common = {
        {"HALVOY_LOAD_PORT", std::to_string(port)},
        {"HALVOY_LOAD_SAVES", "50"},
        {"HALVOY_LOAD_SECONDS", std::to_string(soak)}};
    std::vector<std::filesystem::path> deskOut;
    std::vector<std::filesystem::path> finderOut;
    const Clock::time_point start = Clock::now();
    for (int desk = 1; desk <= 8; ++desk) deskOut.push_back(Start("desk", desk, common));
    for (int finder = 1; finder <= 2; ++finder) finderOut.push_back(Start("finder", finder, common));
    std::string targets;
    std::vector<std::string> deskNames;
    for (const auto& process : desks_) deskNames.push_back(ApplicationName(*process));
    for (const auto& process : desks_) targets += (targets.empty() ? "" : ",") + ApplicationName(*process);
    for (const auto& process : others_) targets += "," + ApplicationName(*process);
    const std::filesystem::path terminatorOut = Start("terminator", 1, {{"HALVOY_LOAD_TARGETS", targets}});

    // The desks' sessions on the server, sampled while they run.
    long sessionSum = 0;
    int samples = 0;
    const auto limit = std::chrono::seconds(soak > 0 ? soak + 300 : 600);
    for (bool running = true; running && Clock::now() - start < limit;) {
      running = false;
      for (const auto& process : desks_) {
        process->waitForFinished(20);
        running |= process->state() != QProcess::NotRunning;
      }
      std::map<std::string, int> counts;
      for (const std::string& row : observer_->Rows(
               "select application_name, count(*) from pg_stat_activity group by application_name")) {
        const auto bar = row.find('|');
        counts[row.substr(0, bar)] = std::stoi(row.substr(bar + 1));
      }
      for (const std::string& name : deskNames) {
        sessionSum += counts[name];
        figures.sessions_max = std::max(figures.sessions_max, counts[name]);
      }
      samples += static_cast<int>(deskNames.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.sessions_mean = samples > 0 ? static_cast<double>(sessionSum) / samples : 0;
    std::ofstream(folder_.Path() / "stop") << "stop\n";
    // (waitForFinished is false for a process that had already ended.)
    for (const auto& process : desks_) {
      process->waitForFinished(60000);
      EXPECT_EQ(QProcess::NotRunning, process->state()) << "a desk is still running";
    }
    for (const auto& process : others_) {
      process->waitForFinished(60000);
      EXPECT_EQ(QProcess::NotRunning, process->state()) << "a finder is still running";
    }
    for (const auto& process : desks_) {
      EXPECT_EQ(QProcess::NormalExit, process->exitStatus());
      EXPECT_EQ(0, process->exitCode());
    }
    for (const auto& process : others_) EXPECT_EQ(0, process->exitCode());

    // What the desks reported.
    std::vector<TSave> saves;
    for (std::size_t d = 0; d < deskOut.size(); ++d) {
      std::ifstream in(deskOut[d]);
      for (std::string line; std::getline(in, line);) {
        std::vector<std::string> parts;
        std::stringstream fields(line);
        for (std::string part; std::getline(fields, part, '\t');) parts.push_back(part);
        if (parts.size() < 5 || parts[0] != "save") continue;
        parts.resize(6);
        saves.push_back({static_cast<int>(d) + 1, std::stoi(parts[1]), parts[2] == "1", parts[3],
                         std::stod(parts[4]), parts[5]});
      }
    }
    for (const std::filesystem::path& out : finderOut) {
      std::ifstream in(out);
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("searches\t", 0) == 0) figures.searches += std::stoi(line.substr(9));
        if (line.rfind("error\t", 0) == 0 || line.rfind("shown\t", 0) == 0)
          ADD_FAILURE() << "a finder: " << line;
      }
    }
    {
      std::ifstream in(terminatorOut);
      std::string word;
      in >> word >> figures.terminated;
    }

    // Every save told its user what became of it; every certificate told saved is stored once,
    // with its own values and the number the desk showed; no number is twice in the year; no
    // certificate is stored that its desk was told was not.
    std::map<std::string, std::vector<std::string>> rowsByTag;
    std::map<std::string, int> numbers;
    for (const std::string& row : observer_->Rows(
             std::string("select normal1, ordernum, trim(doctoruid), patient1, chartno1 from dba.") +
             AnsiLowerCase(kLoadTable) + " where extract(year from brkdate) = 2025")) {
      std::vector<std::string> parts;
      std::stringstream fields(row);
      for (std::string part; std::getline(fields, part, '|');) parts.push_back(part);
      parts.resize(5);
      rowsByTag[parts[0]].push_back(row);
      if (++numbers[parts[1]] == 2) ADD_FAILURE() << "issue number " << parts[1] << " is taken twice";
    }
    std::vector<double> times;
    std::set<std::string> told;
    std::map<std::string, int> failures;
    for (const TSave& save : saves) {
      const std::string tag = Tag(save.desk, save.n);
      if (!save.saved) {
        ++figures.failed;
        ++failures[save.shown];
        EXPECT_FALSE(save.shown.empty()) << tag << " failed without a word to its user";
        EXPECT_EQ(0U, rowsByTag.count(tag))
            << tag << " is stored, but its desk was told it failed: " << save.shown;
        continue;
      }
      ++figures.saved;
      times.push_back(save.ms);
      told.insert(tag);
      EXPECT_EQ(AnsiToUtf8(MsgSaved), save.shown) << tag;
      const auto found = rowsByTag.find(tag);
      if (found == rowsByTag.end()) {
        ADD_FAILURE() << tag << " was told saved (number " << save.number << ") and is not stored";
        continue;
      }
      EXPECT_EQ(1U, found->second.size()) << tag << " is stored more than once";
      EXPECT_EQ(
          tag + "|" + save.number + "|desk" + std::to_string(save.desk) + "|" + Cp949("홍길동") + "|0000123",
          found->second.front());
      ++figures.checked;
    }
    for (const auto& entry : rowsByTag) {
      const std::string& tag = entry.first;
      if (told.count(tag) == 0 && std::none_of(saves.begin(), saves.end(),
                                               [&tag](const TSave& s) { return Tag(s.desk, s.n) == tag; }))
        ADD_FAILURE() << "a row no desk saved: " << entry.second.front();
    }
    for (int desk = 1; desk <= 8; ++desk)
      EXPECT_TRUE(
          std::any_of(saves.begin(), saves.end(), [&](const TSave& s) { return s.desk == desk && s.saved; }))
          << "desk " << desk << " saved nothing";
    std::sort(times.begin(), times.end());
    if (!times.empty())
      figures.p99_ms = times[std::min(times.size() - 1, static_cast<std::size_t>(times.size() * 0.99))];
    std::cout << "many desks" << (port != 0 ? " through the pooler" : "") << ": " << figures.saved
              << " saved, " << figures.failed << " failed (reported) in " << figures.seconds
              << " s = " << figures.saved / figures.seconds << " saves/s, p99 " << figures.p99_ms
              << " ms, sessions per desk " << figures.sessions_mean << " (most " << figures.sessions_max
              << "), " << figures.terminated << " sessions ended, " << figures.searches << " searches, "
              << figures.checked << " certificates checked" << std::endl;
    for (const auto& [shown, count] : failures)
      std::cout << "  failed " << count << "x: " << shown << std::endl;
    return figures;
  }

  std::unique_ptr<TObserver> observer_;
  TTempFolder folder_;
  std::vector<std::unique_ptr<QProcess>> desks_;
  std::vector<std::unique_ptr<QProcess>> others_;
};

TEST_F(DemoManyDesks, EightDesksSaveAtOnceWhileSessionsAreEnded) {
  const TLoadFigures figures = RunLoad(0);
  EXPECT_GT(figures.terminated, 0) << "no session was ended";
}

// Through the pooler in session mode, the mode the program needs (docs/program.md).
TEST_F(DemoManyDesks, ThroughAConnectionPoolerInSessionMode) {
  const int port = EnvInt("HALVOY_PGBOUNCER_PORT", 0);
  if (port == 0)
    GTEST_SKIP() << "no connection pooler: PgBouncer is not installed (scripts/setup installs it, "
                    "scripts/pg-cluster starts it)";
  RunLoad(port);
}

}  // namespace
}  // namespace halvoy::test
