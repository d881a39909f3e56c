// The program's INI values and the clinic record: bounds, integers, texts and padded numbers in an
// INI file of the test's own, the specialty table, and the record loaded from and saved to the
// demo database with a fake print service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/CommonRoutines.h"
#include "app/foundation/settings/MOption.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/db/DbConsts.h"
#include "platform/os/IniFile.h"
#include "platform/rtl/Exceptions.h"
#include "tests/app/foundation/FoundationTestSupport.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/app/foundation/printers/PrinterTestSupport.h"
#include "tests/app/foundation/settings/OptionRoomFixture.h"
#include "tests/demo/DemoBed.h"
#include "tests/support/SharedObjects.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {
namespace {

// Gives each test an INI file in a folder of its own, named by its full path.
class UserConfigIni : public ::testing::Test {
 protected:
  String Ini() const { return (folder_.Path() / "HLVCERT.ini").string(); }
  void Put(const String& key, const String& value) const {
    TIniFile(Ini()).WriteString("F_find", key, value);
  }

  TempFolder folder_;
};

TEST_F(UserConfigIni, BoundsAreWrittenInsideTheScreenAndADamagedValueMovesNothing) {
  const TdmUserConfig config(Ini());
  QWidget control;
  control.setGeometry(900, 10, 300, 200);
  config.WriteBounds("F_find", "Pos", control);
  // The control covers 900 to 1200 and would pass 1024, so its left edge becomes 1024 - 300 = 724.
  // The widget itself is moved, not just the stored text.
  EXPECT_EQ(724, control.x()) << "moved back to end at 1024";
  // The order here is top, left, height, width, unlike the left, top, width, height of the form
  // positions. The two formats cannot be read for each other.
  EXPECT_EQ("0010 0724 0200 0300", TIniFile(Ini()).ReadString("F_find", "Pos", ""));

  struct TCase {
    const char* value;  // nullptr: no key
    QRect expected;
  };
  const QRect kept(5, 6, 70, 80);
  // One letter inside a number rejects the whole value here, whereas the form positions skip it
  // and use the remaining digits.
  const TCase cases[] = {
      {"0010 0724 0200 0300", QRect(724, 10, 300, 200)},
      {"0010 07x4 0200 0300", kept},
      {"0010 0724 0200", kept},
      {"", kept},
      {"garbage", kept},
      {nullptr, kept},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "<none>" : c.value);
    // The key still holds the previous case's text. Without the delete, the case that stands for a
    // missing key would read "garbage" again.
    TIniFile(Ini()).DeleteKey("F_find", "Read");
    if (c.value != nullptr) Put("Read", c.value);
    QWidget widget;
    widget.setGeometry(kept);
    EXPECT_NO_THROW(config.ReadBounds("F_find", "Read", widget));
    EXPECT_EQ(c.expected, widget.geometry());
  }
}

TEST_F(UserConfigIni, IntegersTextsAndPaddedNumbers) {
  const TdmUserConfig config(Ini());
  // Starts at 7 to show that a missing or unreadable number sets the variable to 0 and does not
  // leave it as it was.
  Integer value = 7;
  config.ReadInteger("F_find", "Index", value);
  EXPECT_EQ(0, value) << "absent";
  Put("Index", "two");
  config.ReadInteger("F_find", "Index", value);
  EXPECT_EQ(0, value) << "no number";
  config.WriteInteger("F_find", "Index", -12);
  config.ReadInteger("F_find", "Index", value);
  EXPECT_EQ(-12, value);

  String text = "x";
  // The result is true although the key is absent, and the text is emptied. A caller cannot use
  // the result to find out whether the key exists.
  EXPECT_TRUE(config.ReadString("LOGIN ID", "LOGIN", text));
  EXPECT_EQ("", text);
  EXPECT_TRUE(config.WriteString("LOGIN ID", "LOGIN", Cp949("김의사")));
  EXPECT_TRUE(config.ReadString("LOGIN ID", "LOGIN", text));
  EXPECT_EQ(Cp949("김의사"), text);
  EXPECT_NE(nullptr, config.DlgID());

  // The width is a minimum, so 12345 keeps its five digits at width 4. A negative number becomes
  // "0000" whatever the width, even for a width of 2.
  const std::tuple<Integer, Integer, const char*> pads[] = {
      {7, 4, "0007"}, {12345, 4, "12345"}, {-5, 4, "0000"}, {-5, 2, "0000"}, {0, 3, "000"}, {42, 0, "42"}};
  for (const auto& [number, width, expected] : pads)
    EXPECT_EQ(expected, TdmUserConfig::PadNumber(number, width)) << number << " " << width;

  // Numbers on either side of the table, 0, 29 and -1, give an empty name and no error.
  const std::pair<Integer, const char*> subjects[] = {
      {1, "내과"}, {3, "정신건강의학과"}, {28, "응급실"}, {0, ""}, {29, ""}, {-1, ""}};
  for (const auto& [subject, name] : subjects)
    EXPECT_EQ(Cp949(name), SpecialtySubjectName(subject)) << subject;
}

// The demo's option rows of user01 copied into a room of the test's own.
class DemoHospitalInfo : public DemoOptionRoom {
 protected:
  void SetUp() override {
    DemoOptionRoom::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function alone. Without this
    // check the next line could use an observer that was not created.
    if (IsSkipped() || HasFatalFailure()) return;
    observer_->Execute("insert into dba.foption select '" + room_ +
                       "', setupuser, setupsect, setupvalue from dba.foption where setuproom = 'ZEZORA' and "
                       "setupuser = 'user01'");
    // The clinic record, the user and the workstation are shared by the whole process, so each
    // test starts them afresh and TearDown clears them again.
    HospitalInfo() = {};
    SetCurrentUserID("user01");
    SetWorkstationID("WORKSTATION-" + std::to_string(getpid()));
    // Their order gives the indexes the tests expect: Alpha 0, Beta 1, Gamma 2.
    printers_.printers->printers = {{"Alpha"}, {"Beta"}, {"Gamma"}};
    printers_.printers->defaultPrinter = "Beta";
  }
  void TearDown() override {
    HospitalInfo() = {};
    SetCurrentUserID("");
    SetWorkstationID("");
    DemoOptionRoom::TearDown();
  }
  // A plain insert, so a test that stores the same key for the same user again has to delete the
  // row first.
  void Option(const std::string& user, const std::string& key, const std::string& value) {
    observer_->Execute("insert into dba.foption values ('" + room_ + "', '" + user + "', '" + key + "', '" +
                       value + "')");
  }
  // The user column takes 10 bytes, so the workstation's rows are filed under the cut name. The
  // process number at the end of the ID falls away with the cut; the room is what keeps parallel
  // runs apart.
  std::string WorkstationUser() const { return WorkstationID().substr(0, 10); }

  TPrinterScope printers_;
};

TEST_F(DemoHospitalInfo, LoadsTheClinicTheDoctorAndThePrinter) {
  // Index 5 lies past the three installed printers, so the load must replace it with that of the
  // default printer, Beta.
  Option(WorkstationUser(), "ZEPRA PRINTER", "5");
  Option("ZEZORA", "FORM NUMBER", "auto");
  const auto query = MakeOwned<TtsQuery>(nullptr);
  LoadHospitalInfo(room_, "user01", query.get());
  const THospitalInfo& info = HospitalInfo();
  EXPECT_EQ("12345678", info.YoyangNum);
  EXPECT_EQ(Cp949("할보이의원"), info.HName);
  EXPECT_EQ("123-45-67890", info.RegiNum) << "a short value of an encrypted column is clear text";
  EXPECT_EQ(Cp949("김진료"), info.DoctorName);
  EXPECT_EQ("12345", info.License);
  EXPECT_EQ("987", info.SpLicense);
  EXPECT_EQ(Cp949("정신건강의학과"), info.SpSubjectName);
  EXPECT_FALSE(info.AutoIssueNumber) << "\"auto\" in lower case is manual numbering";
  EXPECT_TRUE(info.AskPrintCount) << "default";
  EXPECT_FALSE(info.AskBeforePrint);
  EXPECT_EQ(1, info.PrinterIndex) << "an index past the printers becomes the default printer";
  EXPECT_EQ("Beta", info.PrinterName);

  // Without a clinic number every clinic is read and the first taken.
  observer_->Execute("delete from dba.foption where setuproom = '" + room_ +
                     "' and setupsect = 'DOC YOYANG'");
  // The row was deleted behind the program's back. With the process's copy still in place, the
  // load would go on using the old clinic number.
  FreeOptionCache();
  HospitalInfo() = {};
  printers_.printers->printers.clear();
  LoadHospitalInfo(room_, "user01", query.get());
  EXPECT_FALSE(HospitalInfo().YoyangNum.empty());
  EXPECT_EQ(5, HospitalInfo().PrinterIndex) << "no printer installed: as read";
}

// The fake print service that tells when its list was asked and when its answer went back; it can
// hold the answer until released, or fail.
class TListTold : public TFakePrinterBackend {
 public:
  // Runs on a thread of the load while the test watches from another, so the marks are changed
  // under the mutex. The block ends before the throw and the base call, which leaves the mutex
  // free while the answer is made.
  TPrinterReply GetPrinters(std::vector<String>& names) override {
    {
      std::unique_lock lock(mutex_);
      asked_ = true;
      changed_.notify_all();
      // The condition checks the mark first, so a Release that came before the wait is not lost.
      // The time limit lets a test fail where it would otherwise hang.
      if (holdAnswer) changed_.wait_for(lock, kLongWait, [this] { return released_; });
    }
    // Thrown before the answer is marked, so Answered stays false for a list that fails.
    if (failList) throw Exception("The print service broke");
    const TPrinterReply reply = TFakePrinterBackend::GetPrinters(names);
    const std::lock_guard guard(mutex_);
    answered_ = true;
    return reply;
  }
  // Whether the list is asked within a wait far longer than a thread takes to start.
  bool WaitForList() {
    std::unique_lock lock(mutex_);
    // Gives the mark's state when the wait ends: true as soon as the list was asked, false if the
    // time ran out.
    return changed_.wait_for(lock, kLongWait, [this] { return asked_; });
  }
  void Release() {
    {
      const std::lock_guard guard(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  bool Asked() {
    const std::lock_guard guard(mutex_);
    return asked_;
  }
  bool Answered() {
    const std::lock_guard guard(mutex_);
    return answered_;
  }

  // Set these before the load starts, since they are written without the mutex that the list's
  // thread holds.
  bool holdAnswer = false;
  bool failList = false;

 private:
  static constexpr std::chrono::seconds kLongWait{10};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;
  bool released_ = false;
  bool answered_ = false;
};

// Takes the hook away however the test ends. The hooks capture local variables by reference and
// must not outlive them.
struct TUnhook {
  ~TUnhook() { SetStatementHook(nullptr); }
};

TEST_F(DemoHospitalInfo, ThePrinterListIsAskedWhileTheClinicRecordIsRead) {
  const auto service = std::make_shared<TListTold>();
  service->printers = {{"Alpha"}, {"Beta"}};
  service->defaultPrinter = "Beta";
  printers_.Use(service);
  // The clinic record's statement waits for the list: a list asked only after the statements
  // would never come while it waits.
  bool listedDuringTheRecord = false;
  // Declared after the variables the hook uses, so it is destroyed before them.
  const TUnhook unhook;
  SetStatementHook([&](const TSentStatement& statement) {
    // Holds the record's statement back until the list is asked. If the load asked for the list
    // after its statements, this would wait the full time and give false.
    if (statement.Text.find("FROM HOSINFO") != String::npos) listedDuringTheRecord = service->WaitForList();
  });
  const auto query = MakeOwned<TtsQuery>(nullptr);
  LoadHospitalInfo(room_, "user01", query.get());
  EXPECT_TRUE(listedDuringTheRecord);
  EXPECT_EQ("list;default;", service->log) << "one list, then the default for a printer never chosen";
  EXPECT_EQ(1, HospitalInfo().PrinterIndex);
  EXPECT_EQ("Beta", HospitalInfo().PrinterName);
  EXPECT_EQ(Cp949("할보이의원"), HospitalInfo().HName) << "the record read as before";
}

// A statement of the load failing while the list is still being answered: the statement's error
// comes out as before (an option section's is kept to itself, the load goes on), and only once the
// list's answer is in (it fills a list the load owns).
TEST_F(DemoHospitalInfo, AStatementErrorWhileThePrinterListIsAskedComesOutAfterTheList) {
  const TUnhook unhook;
  struct TCase {
    const char* statement;  // the first statement with this text fails
    bool raised;
  };
  // Four places where a load can break off. The option sections swallow their error and the load
  // finishes; the other three pass it on to the caller.
  const TCase cases[] = {{"FROM DBA.FOPTION", false},
                         {"FROM HOSINFO", true},
                         {"FROM SYSCOLUMNS", true},
                         {"FROM USERINFO", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.statement);
    const auto service = std::make_shared<TListTold>();
    // Keeps the list's answer open until the statement fails, so the error always meets a list
    // thread that is still busy.
    service->holdAnswer = true;
    printers_.Use(service);
    FreeOptionCache();
    HospitalInfo() = {};
    const String message = String(c.statement) + " failed";
    bool failed = false;
    SetStatementHook([&](const TSentStatement& statement) {
      // Fails the first matching statement and lets later ones through. Otherwise each further
      // option query would fail too.
      if (failed || statement.Text.find(c.statement) == String::npos) return;
      failed = true;
      // Released just before the throw: the answer can now come in, but the load still has to wait
      // for it while the error passes through.
      service->Release();
      throw EDatabaseError(message);
    });
    const auto query = MakeOwned<TtsQuery>(nullptr);
    bool raised = false;
    try {
      LoadHospitalInfo(room_, "user01", query.get());
    } catch (const EDatabaseError& error) {
      raised = true;
      EXPECT_EQ(message, error.Message());
    }
    // The hook refers to variables of this round of the loop, so it has to go before the round
    // ends. The outer guard covers a round that is left early.
    SetStatementHook(nullptr);
    EXPECT_TRUE(failed);
    EXPECT_EQ(c.raised, raised);
    EXPECT_TRUE(service->Asked());
    EXPECT_TRUE(service->Answered()) << "the list's thread ended before the load did";
    // A load that raised an error must not count as done, or a later caller would take the
    // half-read record as complete.
    EXPECT_EQ(!c.raised, HospitalInfoLoadedFor(room_, "user01"));
  }
}

// A list that fails is raised where the printer is chosen: after the whole record, the
// workstation's printer included, has been read.
TEST_F(DemoHospitalInfo, AFailingPrinterListIsRaisedAfterTheRecordIsRead) {
  Option(WorkstationUser(), "ZEPRA PRINTER", "2");
  const auto service = std::make_shared<TListTold>();
  service->failList = true;
  printers_.Use(service);
  const auto query = MakeOwned<TtsQuery>(nullptr);
  try {
    LoadHospitalInfo(room_, "user01", query.get());
    ADD_FAILURE() << "no error";
  } catch (const Exception& error) {
    EXPECT_EQ("The print service broke", error.Message());
  }
  EXPECT_EQ(Cp949("할보이의원"), HospitalInfo().HName);
  // Index 2 comes from the option, not from the default printer, which would have given 1. It
  // shows that the options were read before the list's error was raised.
  EXPECT_EQ(2, HospitalInfo().PrinterIndex) << "the workstation's option read";
  EXPECT_FALSE(HospitalInfoLoadedFor(room_, "user01"));
}

TEST_F(DemoHospitalInfo, ADamagedPrinterIndexChoosesTheDefaultPrinter) {
  struct TCase {
    const char* stored;
    Integer index;
    const char* name;
  };
  // Negative indexes fall back to the default printer, Beta at 1. The stored 2 is the
  // counter-check: a good index is kept and gives Gamma.
  const TCase cases[] = {{"-1", 1, "Beta"}, {"-2", 1, "Beta"}, {"-99", 1, "Beta"}, {"2", 2, "Gamma"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.stored);
    observer_->Execute("delete from dba.foption where setuproom = '" + room_ + "' and setupuser = '" +
                       WorkstationUser() + "'");
    Option(WorkstationUser(), "ZEPRA PRINTER", c.stored);
    FreeOptionCache();
    HospitalInfo() = {};
    const auto query = MakeOwned<TtsQuery>(nullptr);
    EXPECT_NO_THROW(LoadHospitalInfo(room_, "user01", query.get()));
    EXPECT_EQ(c.index, HospitalInfo().PrinterIndex);
    EXPECT_EQ(c.name, HospitalInfo().PrinterName);
  }
}

TEST_F(DemoHospitalInfo, AClinicNumberWithoutARowLeavesTheClinicAndTheDoctorAsTheyWere) {
  // Changes the copied option before anything has loaded the room, so the process's copy does not
  // need to be dropped here.
  observer_->Execute("update dba.foption set setupvalue = '99999999' where setuproom = '" + room_ +
                     "' and setupsect = 'DOC YOYANG'");
  THospitalInfo& info = HospitalInfo();
  // Marks the fields in advance, so that a load which empties them can be told from one which does
  // not touch them.
  info.HName = "kept";
  info.DoctorName = "kept too";
  info.OnsetDateAsDate = true;
  const auto query = MakeOwned<TtsQuery>(nullptr);
  EXPECT_NO_THROW(LoadHospitalInfo(room_, "user01", query.get()));
  EXPECT_EQ("99999999", info.YoyangNum);
  EXPECT_EQ("kept", info.HName);
  EXPECT_EQ("kept too", info.DoctorName) << "the per-user options are read only with a clinic row";
  EXPECT_TRUE(info.OnsetDateAsDate);
  EXPECT_EQ(Cp949("정신건강의학과"), info.SpSubjectName) << "the specialty does not depend on the clinic";
  EXPECT_EQ(1, info.PrinterIndex) << "no printer option: the default printer";
}

TEST_F(DemoHospitalInfo, SavesTheOptionPartAndLoadsItBack) {
  // The reference stays good through the whole test. Clearing and loading change the same object,
  // so the checks at the end read the freshly loaded values through it.
  THospitalInfo& info = HospitalInfo();
  info.YoyangNum = "87654321";
  info.DoctorName = Cp949("이내과");
  info.License = "23456";
  info.MarginX = "12";
  info.OnsetDateAsDate = true;
  info.AutoIssueNumber = false;
  info.AskBeforePrint = true;
  info.PrinterIndex = 2;
  info.PrinterName = "\\\\srv\\Gamma";
  info.HName = "not saved";
  SaveHospitalInfo(room_, "user01");
  EXPECT_EQ("87654321", Stored("DOC YOYANG", "user01"));
  // The license key ends in the user ID. The numbering and print question below are filed under
  // ZEZORA instead of the doctor, and the printer under the cut workstation name, so one save
  // writes rows for three users.
  EXPECT_EQ("23456", Stored("DOC LICENSEuser01", "user01"));
  EXPECT_EQ("1", Stored("DOC CHKDATE", "user01"));
  EXPECT_EQ("", Stored("FORM NUMBER", "ZEZORA"));
  EXPECT_EQ("1", Stored("ZEPRA PRINT QUEST", "ZEZORA"));
  EXPECT_EQ("2", Stored("ZEPRA PRINTER", WorkstationUser()));
  EXPECT_EQ("\\\\srv\\Gamma", Stored("ZEPRA PRINTER NAME", WorkstationUser()))
      << "the escape is the statement's, not the value's";

  // Both the option copies and the record are dropped, so what the load brings back can come from
  // the database alone.
  FreeOptionCache();
  HospitalInfo() = {};
  const auto query = MakeOwned<TtsQuery>(nullptr);
  LoadHospitalInfo(room_, "user01", query.get());
  EXPECT_EQ("87654321", info.YoyangNum);
  // The clinic name is not among the saved options. It is read from the row of clinic number
  // 87654321, which is why "not saved" does not return.
  EXPECT_EQ(Cp949("할보이의원 분원"), info.HName) << "the saved clinic's row";
  EXPECT_EQ(Cp949("이내과"), info.DoctorName);
  EXPECT_EQ("12", info.MarginX);
  EXPECT_TRUE(info.OnsetDateAsDate);
  EXPECT_FALSE(info.AutoIssueNumber);
  EXPECT_TRUE(info.AskBeforePrint);
  EXPECT_EQ(2, info.PrinterIndex);
  EXPECT_EQ("\\\\srv\\Gamma", info.PrinterName) << "loaded as saved";
}

}  // namespace
}  // namespace halvoy::test
