// The about box against the demo database: the program file's version record, the user and the
// workstation, the warranty text with and without its option rows, and the suite's modules beside
// the program. The program file is a small executable of the test's own carrying a version record.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/certificate/dialogs/About.h"
#include "app/foundation/routines/ProgramClock.h"
#include "platform/os/Drives.h"
#include "platform/os/Network.h"
#include "platform/os/Program.h"
#include "platform/os/VersionInfo.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/ui/QtText.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/platform/suite/SuiteBed.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

namespace fs = std::filesystem;

// A program file in folder whose version record holds the entries ("Name=Value", UTF-8).
fs::path ProgramFile(const fs::path& folder, const std::string& name,
                     const std::vector<std::string>& entries) {
  // The record is written as a side file first because objcopy takes a section's contents from a
  // file.
  const fs::path record = folder / (name + ".record");
  {
    std::ofstream out(record, std::ios::binary);
    // A zero byte ends every entry, so values may hold blanks, as the comment texts here do,
    // without running into the next name.
    for (const std::string& entry : entries) out << entry << '\0';
  }
  const fs::path file = folder / name;
  // A copy of /bin/true gains a section named halvoy_version with the record in it. The stream
  // above was closed at the end of its block, so objcopy reads the complete entries. Both paths
  // are quoted for the shell.
  RunCommand("objcopy --add-section halvoy_version=" + ShellQuote(record.string()) + " /bin/true " +
             ShellQuote(file.string()));
  // The copy carries the entries by now. Removing the side file leaves the program alone in the
  // folder, which the cases that look through the folder for modules start from.
  fs::remove(record);
  return file;
}

// Creates the file when it is missing and sets its modification time. Opening for append leaves
// existing contents alone, so the program file keeps its version record. The time has no zone, and
// touch therefore reads it as local time.
void Touch(const fs::path& file, const std::string& localTime) {
  { std::ofstream out(file, std::ios::app); }
  RunCommand("touch -d " + ShellQuote(localTime) + " " + ShellQuote(file.string()));
}

// The two columns of the top-level rows in list order, so comparing the result with a vector
// checks the order of the modules as well.
std::vector<std::pair<QString, QString>> Rows(const QTreeWidget& list) {
  std::vector<std::pair<QString, QString>> rows;
  for (int i = 0; i < list.topLevelItemCount(); ++i)
    rows.emplace_back(list.topLevelItem(i)->text(0), list.topLevelItem(i)->text(1));
  return rows;
}

// Builds a program file with known texts and a known time in a temporary folder and fixes the date
// formats, so that the labels can be compared as plain text. TearDown undoes what outlives a case:
// the demo's rows, the formats and the pinned clock.
class DemoAbout : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(EnsureDemoLoaded());
    observer_ = std::make_unique<TObserver>();
    // Kept before the two assignments below, since FormatSettings() hands out the shared settings
    // themselves. The file date and the module times are expected in exactly these formats.
    saved_formats_ = FormatSettings();
    FormatSettings().ShortDateFormat = "yyyy-mm-dd";
    FormatSettings().LongTimeFormat = "hh:mm:ss";
    program_ =
        ProgramFile(folder_.Path(), "ZepraNew",
                    {"FileDescription=증명서 발급", "FileVersion= 5.2.0.1 ", "ProductName=할보이 증명서",
                     "Comments=진단서와 소견서를 발급합니다", "LegalCopyright=(C) 할보이 의료정보"});
    Touch(program_, "2024-03-05 10:20:30");
  }
  void TearDown() override {
    // Runs on the session that made the temporary tables, because PostgreSQL shows such a table to
    // no other session. In the cases that took nothing away the list is empty.
    for (const std::string& sql : restore_) observer_->Execute(sql);
    FormatSettings() = saved_formats_;
    UnpinProgramNow();
  }
  // This computer's first address that PCINFO lists, asked from the second session.
  std::string RegisteredAddress() {
    // The addresses are tried in the order the system lists them, and the first with a row wins.
    // The result is empty when none is registered.
    for (const String& address : LocalIPv4Addresses()) {
      if (observer_->Value("select count(*) from dba.pcinfo where ipaddr = '" + address + "'") != "0")
        return address;
    }
    return {};
  }

  TQueryScope scope_;
  std::unique_ptr<TObserver> observer_;
  TTempFolder folder_;
  fs::path program_;
  TFormatSettings saved_formats_;
  // What puts the demo's rows back that a test took away.
  std::vector<std::string> restore_;
};

// The full path: version record, user, workstation, warranty and modules, all read while the box
// is open, then the statement that was sent for the workstation.
TEST_F(DemoAbout, ShowsTheProgramTheUserTheWarrantyAndTheModules) {
  Touch(folder_.Path() / "HLVCrypto.so", "2024-01-02 03:04:05");
  Touch(folder_.Path() / "HLVResource.so", "2023-11-30 23:59:58");
  // Neither this text file nor the program itself may appear among the modules expected below.
  Touch(folder_.Path() / "readme.txt", "2024-01-02 03:04:05");
  const std::string address = RegisteredAddress();
  // With an empty address the comparison with LabPc would also pass for a box that found nothing,
  // so the case stops here.
  ASSERT_FALSE(address.empty()) << "the demo registers this computer's addresses";

  TfmCtAbout about;
  // Must come before Execute: the texts and the date are taken from this file, and the modules
  // from its folder.
  about.SetModuleFile(program_.string());
  TModalScript script;
  script.OnDialog<TfmCtAbout>([&](TfmCtAbout& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("할보이 증명서 정보"));
    EXPECT_EQ(d.LabProgramName()->text(), QStringLiteral("증명서 발급"));
    EXPECT_EQ(d.LabProgramName()->font().pointSize(), 14);
    EXPECT_EQ(d.LabVersion()->text(), QStringLiteral("Version 5.2.0.1"));
    EXPECT_EQ(d.LabComment()->text(), QStringLiteral("진단서와 소견서를 발급합니다"));
    EXPECT_EQ(d.LabCopyright()->text(), QStringLiteral("(C) 할보이 의료정보"));
    EXPECT_EQ(d.LabFileDate()->text(), QStringLiteral("2024-03-05"));
    EXPECT_EQ(d.LabUserID()->text(), QStringLiteral("user01"));
    EXPECT_EQ(d.LabUserName()->text(), QStringLiteral("김진료"));
    EXPECT_EQ(d.LabPc()->text().toStdString(), address);
    // The date and the number of years come from the demo's STARTDATE and ASDATE option rows. The
    // next test removes them and gets today and one year instead.
    EXPECT_EQ(d.LabAsInfo()->text(),
              QStringLiteral("이 제품의 무상보증기간은 납품일(2023-03-02)로 부터\n2년간입니다."));
    const std::vector<std::pair<QString, QString>> modules = {
        {QStringLiteral("HLVCrypto"), QStringLiteral("2024-01-02 03:04:05")},
        {QStringLiteral("HLVResource"), QStringLiteral("2023-11-30 23:59:58")}};
    EXPECT_EQ(Rows(*d.LViewDllList()), modules);
    EXPECT_EQ(d.LViewDllList()->headerItem()->text(0), QStringLiteral("파일이름"));
    EXPECT_EQ(d.LViewDllList()->headerItem()->text(1), QStringLiteral("작성일자"));
    SaveScreenshot(d);
    // The box is closed by its own OK handler, so the script is given mrNone and not a result to
    // close it with.
    d.BtnOKClick();
    return mrNone;
  });
  about.Execute("user01");
  // The dialog keeps the name in the ANSI code page while the label above holds Unicode, hence the
  // conversion of the expected text.
  EXPECT_EQ(about.UserName(), Utf8ToAnsi("김진료"));
  std::string sent;
  // The bar between statements keeps the search from matching a text that begins in one statement
  // and ends in the next.
  for (const TSentStatement& statement : scope_.Sent()) sent += statement.Text + "|";
  EXPECT_NE(sent.find("select * from PCINFO\r\nwhere IPADDR = '" + address + "'"), std::string::npos)
      << "the table and its condition on two lines: " << sent;
}

TEST_F(DemoAbout, MissingRowsGiveTodayOneYearAndNoNameNoAddressNoModules) {
  // The rows are copied to temporary tables before they are deleted. The tables last as long as
  // the session of observer_, which is still open when TearDown inserts the rows again.
  observer_->Execute(
      "create temp table saved_dates as select * from dba.foption where setupsect in "
      "('STARTDATE', 'ASDATE')");
  observer_->Execute("create temp table saved_pcs as select * from dba.pcinfo");
  observer_->Execute("delete from dba.foption where setupsect in ('STARTDATE', 'ASDATE')");
  observer_->Execute("delete from dba.pcinfo");
  restore_ = {"insert into dba.foption select * from saved_dates",
              "insert into dba.pcinfo select * from saved_pcs"};
  // A missing delivery date falls back to the program's today, so the clock is fixed to make the
  // expected text independent of the day of the run.
  PinProgramNow(EncodeDateTime(2026, 12, 14, 9, 30, 0, 0));
  TfmCtAbout about;
  about.SetModuleFile(program_.string());
  TModalScript script;
  script.OnDialog<TfmCtAbout>([](TfmCtAbout& d) {
    EXPECT_EQ(d.LabAsInfo()->text(),
              QStringLiteral("이 제품의 무상보증기간은 납품일(2026-12-14)로 부터\n1년간입니다."));
    EXPECT_EQ(d.LabUserName()->text(), QString());
    EXPECT_EQ(d.LabPc()->text(), QString());
    EXPECT_EQ(d.LViewDllList()->topLevelItemCount(), 0) << "a folder without modules";
    return mrOk;
  });
  // A user the demo does not have, which leaves the name label empty.
  about.Execute("nobody");
  EXPECT_EQ(about.DeliveryDate(), "2026-12-14");
  EXPECT_EQ(about.WarrantyYears(), "1");
}

// The limit counts bytes of the code page. Fifteen letters keep 14 points and sixteen get 13. The
// Korean text has only 11 characters, but nine syllables of two bytes and two blanks make 20
// bytes, so it is smaller too. An empty description keeps 14.
TEST_F(DemoAbout, ADescriptionOfSixteenBytesOrMoreIsOnePointSmaller) {
  const struct {
    const char* description;
    int points;
  } cases[] = {{"ABCDEFGHIJKLMNO", 14}, {"ABCDEFGHIJKLMNOP", 13}, {"증명서 발급 프로그램", 13}, {"", 14}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // A new file name for every case, prog1 to prog4, so no case meets the record of the one
    // before.
    const fs::path file = ProgramFile(folder_.Path(), "prog" + std::to_string(++n),
                                      {std::string("FileDescription=") + c.description});
    TfmCtAbout about;
    about.SetModuleFile(file.string());
    TModalScript script;
    script.OnDialog<TfmCtAbout>([&](TfmCtAbout& d) {
      EXPECT_EQ(d.LabProgramName()->text(), QString::fromUtf8(c.description));
      EXPECT_EQ(d.LabProgramName()->font().pointSize(), c.points);
      return mrOk;
    });
    about.Execute("user01");
  }
}

TEST_F(DemoAbout, AFileThatCannotBeReadShowsNoDateAndNoVersion) {
  TfmCtAbout about;
  about.SetModuleFile((folder_.Path() / "gone").string());
  Touch(folder_.Path() / "HLVCheckImpl.so", "2022-02-02 02:02:02");
  TModalScript script;
  script.OnDialog<TfmCtAbout>([](TfmCtAbout& d) {
    EXPECT_EQ(d.LabFileDate()->text(), QString());
    EXPECT_EQ(d.LabVersion()->text(), QStringLiteral("Version 0.0.0.0"));
    EXPECT_EQ(d.LViewDllList()->topLevelItemCount(), 1);
    return mrOk;
  });
  about.Execute("user01");
}

// By default the program's own file, and the suite's modules of the Exe folder, where the program
// loads them from.
TEST_F(DemoAbout, TheProgramsOwnFileByDefault) {
  // Set up before GetExeFolder() is asked and kept until the end of the case, since the Exe folder
  // used here belongs to the suite's bed.
  const TSuiteBed bed;
  const fs::path exe = DrivePath(GetExeFolder());
  fs::create_directories(exe);
  Touch(exe / "HLVCrypto.so", "2024-01-02 03:04:05");
  Touch(exe / "HD432.so", "2024-01-03 04:05:06");
  TfmCtAbout about;
  TModalScript script;
  script.OnDialog<TfmCtAbout>([](TfmCtAbout& d) {
    const std::vector<std::pair<QString, QString>> rows = Rows(*d.LViewDllList());
    // Each module is searched for instead of comparing the whole list, so further modules in the
    // Exe folder do no harm. HD432 shows that a module's name need not begin with HLV.
    for (const auto& module : {std::pair{QStringLiteral("HD432"), QStringLiteral("2024-01-03 04:05:06")},
                               std::pair{QStringLiteral("HLVCrypto"), QStringLiteral("2024-01-02 03:04:05")}})
      EXPECT_NE(std::find(rows.begin(), rows.end(), module), rows.end()) << module.first.toStdString();
    return mrOk;
  });
  about.Execute("user01");
  // No SetModuleFile call was made, so the dialog has chosen the running program and the Exe
  // folder itself.
  EXPECT_EQ(about.ModuleFile(), ExeFileName());
  EXPECT_EQ(about.ModuleFolder(), GetExeFolder());
}

// The program as built carries its version and every text the box shows.
TEST(AboutProgram, TheBuiltProgramHasItsVersionRecord) {
  const String version = GetVersionInfoValue(HALVOY_PROGRAM, 1);
  EXPECT_NE(version, "0.0.0.0");
  EXPECT_EQ(version, GetVersionInfoValue(HALVOY_PROGRAM, 5)) << "one version for file and product";
  for (const Integer selector : {0, 2, 4, 6})
    EXPECT_NE(GetVersionInfoValue(HALVOY_PROGRAM, selector), "0.0.0.0") << selector;
  TfmCtAbout about;
  about.SetModuleFile(HALVOY_PROGRAM);
  // Fills the labels directly, without Execute, so no modal loop runs and no script is needed.
  about.FormShow();
  // Searched within the text, because the version label puts "Version " in front of the number.
  for (const QLabel* label : {about.LabVersion(), about.LabComment(), about.LabCopyright()})
    EXPECT_FALSE(label->text().contains(QStringLiteral("0.0.0.0"))) << label->text().toStdString();
  SaveScreenshot(about, "program");
}

}  // namespace
}  // namespace halvoy::test
