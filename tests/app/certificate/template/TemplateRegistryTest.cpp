// The template-choice dialogs against the demo database: the registered list and the library,
// choosing, registering, removing, list positions, sorting and searching. Every case puts the
// demo's TEMPLATE rows back as it found them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/certificate/ReadFailure.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/certificate/storage/CertStorage.h"
#include "app/certificate/template/ChangeSequence.h"
#include "app/certificate/template/SelCert.h"
#include "app/certificate/template/SelCert2.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/settings/MOption.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysTime.h"
#include "platform/rtl/Variant.h"
#include "platform/ui/DataGridModel.h"
#include "tests/app/certificate/ReadFailureTestSupport.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/platform/rtl/ExceptionSink.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/EventWait.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

String Ansi(const char* utf8) { return Utf8ToAnsi(utf8); }

// A column of a grid, as shown.
std::vector<std::string> Column(TDataGridModel& model, int column) {
  Settle();
  while (model.canFetchMore({})) model.fetchMore({});
  std::vector<std::string> texts;
  for (int row = 0; row < model.rowCount(); ++row)
    texts.push_back(model.data(model.index(row, column)).toString().toStdString());
  return texts;
}

void PressEnter(QWidget& widget) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&widget, &press);
}

// The statements sent that contain the text.
std::vector<std::string> SentWith(const TQueryScope& scope, const std::string& part) {
  std::vector<std::string> found;
  for (const TSentStatement& s : scope.Sent()) {
    if (s.Text.find(part) != String::npos) found.push_back(s.Text);
  }
  return found;
}

class DemoRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(EnsureDemoLoaded());
    ResetProgramState();
    SetCurrentUserID("user01");
    scope_ = std::make_unique<TQueryScope>();
    observer_ = std::make_unique<TObserver>();
    observer_->Execute("drop table if exists " + backup_);
    observer_->Execute("create table " + backup_ + " as select * from dba.template");
  }
  void TearDown() override {
    if (observer_ != nullptr) {
      // A case that took a right away has it back whatever happened.
      observer_->Execute("grant delete on dba.template to hlv");
      observer_->Execute("grant select on pg_catalog.pg_attribute to public");
      observer_->Execute("delete from dba.template");
      observer_->Execute("insert into dba.template select * from " + backup_);
      observer_->Execute("drop table " + backup_);
    }
    observer_.reset();
    scope_.reset();
    FreeOptionCache();
    ResetProgramState();
  }
  // Registers every library row, with list positions by code (0 for none).
  void RegisterAllWithPositions(const std::vector<std::pair<int, int>>& positions) {
    observer_->Execute("delete from dba.template");
    observer_->Execute(
        "insert into dba.template (code, name, filename, sdate, did) select code, name, filename, sdate, did "
        "from dba.doclib");
    for (const auto& [code, position] : positions) {
      observer_->Execute("update dba.template set filesequence = " + std::to_string(position) +
                         " where code = " + std::to_string(code));
    }
  }
  std::vector<std::string> RegisteredCodes() {
    return observer_->Rows("select code from dba.template order by code");
  }
  std::string SequenceOf(int code) {
    return observer_->Value("select coalesce(filesequence::text, 'NULL') from dba.template where code = " +
                            std::to_string(code));
  }

  std::unique_ptr<TQueryScope> scope_;
  std::unique_ptr<TObserver> observer_;
  const std::string backup_ = "dba.template_backup_" + std::to_string(getpid());
};

TEST_F(DemoRegistry, RegisteredListShowsPositionsFirstThenCodes) {
  RegisterAllWithPositions({{3, 1}, {1, 2}});
  TModalScript script;
  script.OnDialog<TfmSelCert2>([&](TfmSelCert2& dialog) {
    EXPECT_EQ((std::vector<std::string>{"3", "1", "2", "4"}), Column(dialog.TemplateModel(), 0));
    EXPECT_EQ((std::vector<std::string>{"1", "2", "", ""}), Column(dialog.TemplateModel(), 2));
    EXPECT_EQ("증명서 발급 [등록된 서식수: 4개]", dialog.windowTitle().toStdString());
    // Its titles in the dialog's font, bold.
    EXPECT_TRUE(dialog.GridTemplate()->horizontalHeader()->font().bold());
    SaveScreenshot(dialog, "fmSelCert2");
    return mrCancel;
  });
  TfmSelCert2 dialog;
  EXPECT_EQ(mrCancel, ShowModal(dialog));
  EXPECT_EQ(TTemplateRegistryDialog::RegisteredListSql(true, true), SentWith(*scope_, "UNION").front());

  // The start dialog shows the same order, with its own caption.
  script.OnDialog<TfmSelCert>([&](TfmSelCert& start) {
    EXPECT_EQ((std::vector<std::string>{"3", "1", "2", "4"}), Column(start.TemplateModel(), 0));
    EXPECT_EQ("증명서발급 [등록된 서식수: 4개]", start.windowTitle().toStdString());
    return mrCancel;
  });
  TfmSelCert start;
  EXPECT_EQ(mrCancel, ShowModal(start));
}

// The two dialogs' spellings of the registered list, and the list-position order by its title.
TEST(TemplateRegistrySql, RegisteredListSpellings) {
  EXPECT_EQ(
      "(SELECT * FROM TEMPLATE WHERE FILESEQUENCE IS NOT NULL\r\nORDER BY FILESEQUENCE) \r\nUNION \r\n"
      "(SELECT * FROM TEMPLATE WHERE FILESEQUENCE IS NULL\r\nORDER BY CODE) \r\n",
      TTemplateRegistryDialog::RegisteredListSql(false, false));
  EXPECT_EQ(
      "(SELECT * FROM TEMPLATE WHERE FILESEQUENCE IS NOT NULL\r\nORDER BY FILESEQUENCE)\r\nUNION \r\n"
      "(SELECT * FROM TEMPLATE WHERE FILESEQUENCE IS NULL\r\nORDER BY CODE)\r\n"
      "order by filesequence nulls last, code\r\n",
      TTemplateRegistryDialog::RegisteredListSql(true, true));
}

TEST_F(DemoRegistry, StartDialogChoosesWithTheLayoutAndSecondWithout) {
  TModalScript script;
  script.OnDialog<TfmSelCert>([&](TfmSelCert& dialog) {
    EXPECT_TRUE(dialog.BtnChoose()->isEnabled());
    dialog.QryTemplate()->Locate("CODE", Variant(String("3")), TLocateOptions());
    Settle();
    SaveScreenshot(dialog, "fmSelCert");
    dialog.BtnChoose()->click();
    return mrNone;
  });
  {
    TfmSelCert dialog;
    ASSERT_EQ(mrOk, ShowModal(dialog));
  }
  EXPECT_EQ("3", CurrentTemplate.Code);
  EXPECT_EQ(Ansi("시력 진단서"), CurrentTemplate.Name);
  EXPECT_EQ("EYSC", CurrentTemplate.FileName);
  EXPECT_EQ("2024-01-02", CurrentTemplate.SDate);
  ASSERT_GT(CurrentTemplate.Lines.Count(), 4);
  EXPECT_EQ("RUVOV Ver 1.90 For HLV95", CurrentTemplate.Lines.Strings(0));
  // The start dialog loaded the clinic record for the logged-in user.
  EXPECT_FALSE(HospitalInfo().HName.empty());

  // The second dialog stands on the main window's template and leaves the layout to the page.
  const Integer lines = CurrentTemplate.Lines.Count();
  script.OnDialog<TfmSelCert2>([&](TfmSelCert2& dialog) {
    Settle();
    EXPECT_EQ(1, dialog.TemplateModel().CurrentRow()) << "code 3, after code 1 with its list position";
    dialog.QryTemplate()->First();
    dialog.BtnChoose()->click();
    return mrNone;
  });
  TfmSelCert2 second;
  second.SetTemplateCode("3");
  ASSERT_EQ(mrOk, ShowModal(second));
  EXPECT_EQ("1", CurrentTemplate.Code);
  EXPECT_EQ("JINDAN", CurrentTemplate.FileName);
  EXPECT_EQ(lines, CurrentTemplate.Lines.Count());
}

// Enter in the registered list chooses in the start dialog and closes the second one without
// a choice; Esc without Ctrl cancels.
TEST_F(DemoRegistry, EnterChoosesInTheStartDialogAndCancelsInTheSecond) {
  TModalScript script;
  script.OnDialog<TfmSelCert>([](TfmSelCert& dialog) {
    PressEnter(*dialog.GridTemplate());
    return mrNone;
  });
  script.OnDialog<TfmSelCert2>([](TfmSelCert2& dialog) {
    PressEnter(*dialog.GridTemplate());
    return mrNone;
  });
  TfmSelCert start;
  EXPECT_EQ(mrOk, ShowModal(start));
  EXPECT_EQ("1", CurrentTemplate.Code);
  CurrentTemplate.Code.clear();
  TfmSelCert2 second;
  EXPECT_EQ(mrCancel, ShowModal(second));
  EXPECT_TRUE(CurrentTemplate.Code.empty());

  // Esc closes the start dialog without a choice; with Ctrl it does not.
  script.OnDialog<TfmSelCert>([](TfmSelCert& dialog) {
    QKeyEvent ctrlEsc(QEvent::KeyPress, Qt::Key_Escape, Qt::ControlModifier);
    QApplication::sendEvent(&dialog, &ctrlEsc);
    EXPECT_TRUE(dialog.isVisible());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &esc);
    return mrNone;
  });
  TfmSelCert again;
  EXPECT_EQ(mrCancel, ShowModal(again));
  EXPECT_TRUE(CurrentTemplate.Code.empty());
}

TEST_F(DemoRegistry, RegistersOneAndRefusesItTwice) {
  TModalScript script;
  script.OnBox(Ansi("이미 등록된 서식 입니다."), mrOk);
  script.OnDialog<TfmSelCert2>([&](TfmSelCert2& dialog) {
    dialog.BtnLibrary()->click();
    EXPECT_TRUE(dialog.LibraryShown());
    EXPECT_EQ("등록닫기", dialog.BtnLibrary()->text().toStdString());
    EXPECT_FALSE(dialog.BtnChoose()->isEnabled());
    EXPECT_FALSE(dialog.BtnCancel()->isEnabled());
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), Column(dialog.DocLibModel(), 0));
    SaveScreenshot(dialog, "library");
    dialog.QryDocLib()->Locate("CODE", Variant(String("2")), TLocateOptions());
    dialog.SbAdd()->click();
    EXPECT_EQ("증명서발급 [등록된 서식수: 3개]", dialog.windowTitle().toStdString());
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), Column(dialog.TemplateModel(), 0));
    // The same again: the notice, nothing stored.
    dialog.QryDocLib()->Locate("CODE", Variant(String("2")), TLocateOptions());
    dialog.SbAdd()->click();
    return mrCancel;
  });
  TfmSelCert2 dialog;
  ShowModal(dialog);
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), RegisteredCodes());
  EXPECT_EQ("2024-01-02", observer_->Value("select sdate from dba.template where code = 2"));
  EXPECT_EQ(observer_->Value("select md5(did) from dba.doclib where code = 2"),
            observer_->Value("select md5(did) from dba.template where code = 2"));
  EXPECT_EQ(1u, SentWith(*scope_, "INSERT INTO TEMPLATE").size());
  EXPECT_EQ(
      "INSERT INTO TEMPLATE(CODE, NAME, FILENAME, SDATE, DID)\r\n"
      "SELECT CODE, NAME, FILENAME, SDATE, DID FROM DOCLIB WHERE CODE = 2\r\n",
      SentWith(*scope_, "INSERT INTO TEMPLATE").front());
}

// With half the library registered, "전체등록" adds the rest without a notice and shows the count.
TEST_F(DemoRegistry, RegisterAllAddsOnlyTheMissing) {
  TModalScript script;
  script.OnDialog<TfmSelCert>([&](TfmSelCert& dialog) {
    dialog.BtnLibrary()->click();
    dialog.SbAddAll()->click();
    EXPECT_EQ("증명서발급 [등록된 서식수: 4개]", dialog.windowTitle().toStdString());
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), Column(dialog.TemplateModel(), 0));
    return mrCancel;
  });
  TfmSelCert dialog;
  ShowModal(dialog);
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), RegisteredCodes());
  EXPECT_EQ(2u, SentWith(*scope_, "INSERT INTO TEMPLATE").size());
  EXPECT_EQ("1", SequenceOf(1)) << "a registered template keeps its position";
}

TEST_F(DemoRegistry, RemovesAfterTheQuestion) {
  TModalScript script;
  script.OnBox(Ansi("삭제하시겠습니까?"), mrNo);
  script.OnBox(Ansi("삭제하시겠습니까?"), mrYes);
  script.OnBox(Ansi("전체를 삭제하시겠습니까?"), mrYes);
  script.OnDialog<TfmSelCert>([&](TfmSelCert& dialog) {
    dialog.QryTemplate()->Locate("CODE", Variant(String("3")), TLocateOptions());
    dialog.MenuDelete()->trigger();
    EXPECT_EQ((std::vector<std::string>{"1", "3"}), RegisteredCodes());
    dialog.MenuDelete()->trigger();
    EXPECT_EQ((std::vector<std::string>{"1"}), RegisteredCodes());
    EXPECT_EQ((std::vector<std::string>{"1"}), Column(dialog.TemplateModel(), 0));
    // The caption's count waits for the next show.
    EXPECT_EQ("증명서발급 [등록된 서식수: 2개]", dialog.windowTitle().toStdString());
    dialog.BtnLibrary()->click();
    dialog.SbDeleteAll()->click();
    EXPECT_TRUE(RegisteredCodes().empty());
    EXPECT_TRUE(Column(dialog.TemplateModel(), 0).empty());
    // Nothing left to remove or choose: no statement, no question.
    dialog.MenuDelete()->trigger();
    dialog.FormShow();
    EXPECT_FALSE(dialog.BtnChoose()->isEnabled());
    dialog.BtnSelectClick();
    return mrCancel;
  });
  TfmSelCert dialog;
  EXPECT_EQ(mrCancel, ShowModal(dialog));
  EXPECT_EQ((std::vector<std::string>{"DELETE FROM DBA.TEMPLATE \r\nWHERE CODE = '3'\r\n",
                                      "DELETE FROM DBA.TEMPLATE \r\n"}),
            SentWith(*scope_, "DELETE"));
}

// A template another workstation removed after the list was read is not chosen: the dialog
// stays open and the current template is left alone.
TEST_F(DemoRegistry, ARemovedTemplateIsNotChosen) {
  TModalScript script;
  script.OnDialog<TfmSelCert>([&](TfmSelCert& dialog) {
    Settle();
    dialog.QryTemplate()->Locate("CODE", Variant(String("3")), TLocateOptions());
    observer_->Execute("delete from dba.template where code = 3");
    dialog.BtnSelectClick();
    EXPECT_TRUE(dialog.isVisible());
    return mrCancel;
  });
  TfmSelCert dialog;
  EXPECT_EQ(mrCancel, ShowModal(dialog));
  EXPECT_TRUE(CurrentTemplate.Code.empty());
}

// A database error in a command is shown as the application shows errors; the dialog stays.
TEST_F(DemoRegistry, DatabaseErrorOfACommandIsShown) {
  observer_->Execute("revoke delete on dba.template from hlv");
  const TExceptionSink shown;
  TModalScript script;
  script.OnBox(Ansi("삭제하시겠습니까?"), mrYes);
  script.OnDialog<TfmSelCert2>([&](TfmSelCert2& dialog) {
    Settle();
    dialog.SbDelete()->click();
    EXPECT_TRUE(dialog.isVisible());
    return mrCancel;
  });
  TfmSelCert2 dialog;
  ShowModal(dialog);
  EXPECT_NE(shown.Seen().find("permission denied"), std::string::npos) << shown.Seen();
  EXPECT_EQ((std::vector<std::string>{"1", "3"}), RegisteredCodes());
}

// A search that failed marks the registered list; with the server back, a registration or a
// removal reads the list again and the mark goes with the failure.
TEST_F(DemoRegistry, ARegistrationOrRemovalAfterAFailedSearchTakesTheMarkAway) {
  struct TCase {
    const char* name;
    std::function<void(TfmSelCert2&)> command;
  };
  const TCase cases[] = {
      {"register one",
       [](TfmSelCert2& dialog) {
         dialog.QryDocLib()->Locate("CODE", Variant(String("2")), TLocateOptions());
         dialog.SbAdd()->click();
       }},
      {"register all", [](TfmSelCert2& dialog) { dialog.SbAddAll()->click(); }},
      {"remove all", [](TfmSelCert2& dialog) { dialog.SbDeleteAll()->click(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    observer_->Execute("delete from dba.template");
    observer_->Execute("insert into dba.template select * from " + backup_);
    std::vector<String> told;
    TModalScript script;
    script.OnBox(Ansi("전체를 삭제하시겠습니까?"), mrYes, TModalScript::kAnyTimes);
    KeepBoxes(script, told);
    TfmSelCert2 dialog;
    dialog.show();
    Settle();
    dialog.BtnLibrary()->click();
    // The dialog's reads made the shared connection whose server goes away.
    auto& provider = dynamic_cast<TTestBedProvider&>(*SharedProvider());
    provider.SetPort(UnusedLoopbackPort());
    SharedConnection()->Disconnect();
    dialog.BtnTSearch()->click();
    const auto* mark = dialog.GridTemplate()->findChild<QLabel*>("lbNotRead");
    ASSERT_NE(nullptr, mark);
    EXPECT_TRUE(mark->isVisible());
    ASSERT_EQ(1u, told.size());
    ExpectToldNotRead(told.front(), MsgListNotRead, "Cannot connect");
    provider.SetPort(0);
    // The library, closed with the session, is read again: that is its own list, not this one.
    dialog.BtnLSearch()->click();
    EXPECT_TRUE(mark->isVisible());
    c.command(dialog);
    EXPECT_EQ(1u, told.size());
    EXPECT_FALSE(mark->isVisible());
    EXPECT_TRUE(dialog.QryTemplate()->Active());
    std::vector<std::string> shown = Column(dialog.TemplateModel(), 0);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(RegisteredCodes(), shown);
  }
}

// The list position through its dialog: a number is stored, an empty text clears it, anything
// else is refused with the notice and leaves it.
TEST_F(DemoRegistry, ListPositionIsANumberOrNone) {
  struct Case {
    const char* typed;
    std::string stored;
    bool refused;
  };
  const std::vector<Case> cases = {{"5", "5", false},   {"", "NULL", false}, {"x1", "1", true},
                                   {"-2", "-2", false}, {"$10", "1", true},  {"0x1F", "1", true}};
  TModalScript script;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    observer_->Execute("update dba.template set filesequence = 1 where code = 1");
    if (c.refused) script.OnBox(Ansi("숫자만 입력해주시기 바랍니다."), mrOk);
    script.OnDialog<TfrmChangeSequence>([&](TfrmChangeSequence& edit) {
      EXPECT_EQ("1", edit.EdSequence()->text().toStdString());
      if (std::string(c.typed) == "5") SaveScreenshot(edit, "frmChangeSequence");
      edit.EdSequence()->setText(QString::fromUtf8(c.typed));
      edit.BtnOK()->click();
      return mrNone;
    });
    script.OnDialog<TfmSelCert2>([&](TfmSelCert2& dialog) {
      Settle();
      dialog.QryTemplate()->Locate("CODE", Variant(String("1")), TLocateOptions());
      dialog.MenuChangeSequence()->trigger();
      EXPECT_EQ(tsSequence, dialog.TemplateSort());
      return mrCancel;
    });
    TfmSelCert2 dialog;
    ShowModal(dialog);
    EXPECT_EQ(c.stored, SequenceOf(1));
  }
  // A position cleared moves the template among those ordered by code.
  EXPECT_EQ("UPDATE TEMPLATE \r\nSET FILESEQUENCE = NULL\r\nWHERE  CODE = '1'\r\n",
            SentWith(*scope_, "SET FILESEQUENCE = NULL").front());
}

// Sorted by name the search matches the start of names; sorted by code the start of codes; the
// sort column is tinted.
TEST_F(DemoRegistry, SearchFollowsTheSortState) {
  RegisterAllWithPositions({});
  TModalScript script;
  script.OnDialog<TfmSelCert2>([&](TfmSelCert2& dialog) {
    dialog.GridTemplateTitleClick(tsName);
    EXPECT_EQ(tsName, dialog.TemplateSort());
    Settle();
    const QModelIndex name = dialog.TemplateModel().index(0, 1);
    EXPECT_EQ(QColor(0xFF, 0xFF, 0xCC),
              dialog.TemplateModel().data(name, Qt::BackgroundRole).value<QColor>());
    EXPECT_FALSE(
        dialog.TemplateModel().data(dialog.TemplateModel().index(0, 0), Qt::BackgroundRole).isValid());
    dialog.EdTSearch()->setText(QStringLiteral("시"));
    PressEnter(*dialog.EdTSearch());
    EXPECT_EQ((std::vector<std::string>{"시력 진단서"}), Column(dialog.TemplateModel(), 1));
    dialog.GridTemplateTitleClick(tsCode);
    dialog.EdTSearch()->setText(QStringLiteral("3"));
    dialog.btnTSearchClick();
    EXPECT_EQ((std::vector<std::string>{"3"}), Column(dialog.TemplateModel(), 0));
    // The library the same way, in its own spelling.
    dialog.BtnAddTemplateClick();
    dialog.GridDocLibTitleClick(1);
    dialog.EdLSearch()->setText(QStringLiteral("소"));
    PressEnter(*dialog.EdLSearch());
    EXPECT_EQ((std::vector<std::string>{"소견서"}), Column(dialog.DocLibModel(), 1));
    return mrCancel;
  });
  TfmSelCert2 dialog;
  ShowModal(dialog);
  EXPECT_EQ((std::vector<std::string>{"SELECT * FROM TEMPLATE\r\nWHERE NAME LIKE '" + Ansi("시") +
                                      "%' ESCAPE '!'\r\nORDER BY NAME\r\n"}),
            SentWith(*scope_, "WHERE NAME LIKE"));
  EXPECT_EQ((std::vector<std::string>{
                "SELECT * FROM TEMPLATE\r\nWHERE CODE LIKE '3%' ESCAPE '!'\r\nORDER BY CODE\r\n"}),
            SentWith(*scope_, "WHERE CODE LIKE"));
  EXPECT_EQ((std::vector<std::string>{"select * from DOCLIB \r\nwhere NAME like '" + Ansi("소") +
                                      "%' ESCAPE '!'\r\norder by NAME; \r\n"}),
            SentWith(*scope_, "where NAME like"));
}

// By list position the order holds on this server too: positions, then the rest by code.
TEST_F(DemoRegistry, TitleSortByListPosition) {
  RegisterAllWithPositions({{4, 1}, {2, 2}});
  TModalScript script;
  script.OnDialog<TfmSelCert>([&](TfmSelCert& dialog) {
    dialog.GridTemplateTitleClick(tsSequence);
    EXPECT_EQ((std::vector<std::string>{"4", "2", "1", "3"}), Column(dialog.TemplateModel(), 0));
    return mrCancel;
  });
  TfmSelCert dialog;
  ShowModal(dialog);
  EXPECT_EQ(
      "(SELECT * FROM TEMPLATE WHERE FILESEQUENCE IS NOT NULL \r\nORDER BY FILESEQUENCE) \r\n"
      "UNION SELECT * FROM TEMPLATE WHERE FILESEQUENCE IS NULL \r\norder by filesequence nulls last, "
      "code\r\n",
      SentWith(*scope_, "UNION SELECT").front());
}

// Opening and closing the library panel leaves the dialog where it was.
TEST_F(DemoRegistry, LibraryPanelWidensAboutTheCentre) {
  TModalScript script;
  script.OnDialog<TfmSelCert>([&](TfmSelCert& dialog) {
    const QPoint place = dialog.pos();
    const int width = dialog.width();
    EXPECT_EQ(TTemplateRegistryDialog::kTemplatePanelWidth + 6, width);
    dialog.BtnFormAddClick();
    EXPECT_EQ(width + TTemplateRegistryDialog::kDocLibPanelWidth, dialog.width());
    EXPECT_EQ(place.x() - TTemplateRegistryDialog::kDocLibPanelWidth / 2, dialog.x());
    EXPECT_TRUE(dialog.PanDocLib()->isVisible());
    dialog.BtnFormAddClick();
    EXPECT_EQ(place, dialog.pos());
    EXPECT_EQ(width, dialog.width());
    EXPECT_FALSE(dialog.PanDocLib()->isVisible());
    EXPECT_EQ("서식등록", dialog.BtnLibrary()->text().toStdString());
    EXPECT_TRUE(dialog.BtnChoose()->isEnabled());
    return mrCancel;
  });
  TfmSelCert dialog;
  ShowModal(dialog);
}

// Every insurer-code column of a certificate table becomes 15 wide; the insurer-name columns
// stay as they are.
TEST_F(DemoRegistry, StartDialogWidensInsurerCodeColumns) {
  const std::string table = "dba.jdsrgw" + std::to_string(getpid());
  observer_->Execute(
      "create table " + table +
      " (union1 char(20), union2 char(10), union3 varchar(30), union4 char(15), unionn1 char(20))");
  observer_->Execute("alter table " + table + " owner to hlv");
  { TfmSelCert dialog; }
  const auto width = [&](const std::string& column) {
    return observer_->Value(
        "select character_maximum_length from information_schema.columns where table_name = '" +
        table.substr(4) + "' and column_name = '" + column + "'");
  };
  for (const char* column : {"union1", "union2", "union3", "union4"})
    EXPECT_EQ("15", width(column)) << column;
  EXPECT_EQ("20", width("unionn1"));
  EXPECT_EQ(1u, SentWith(*scope_, "information_schema.columns").size())
      << "with a column to widen the catalogue's list is asked for";
  observer_->Execute("drop table " + table);
}

// The widening asks the catalogue whether a column may need it before it asks for the information
// schema's list; whatever the list holds, the catalogue finds: columns of domains and of other
// length types, of views and partitioned tables, of tables in other schemas and with quoted names.
TEST_F(DemoRegistry, WideningAsksForTheListWheneverItHoldsAColumn) {
  const std::string pid = std::to_string(getpid());
  const std::string list =
      "select count(*) from information_schema.columns where upper(table_name) like 'JDS%' and "
      "upper(column_name) like 'UNION%' and not upper(column_name) like 'UNIONN%' and "
      "character_maximum_length <> 15";
  ASSERT_EQ("0", observer_->Value(list)) << "the demo's insurer-code columns are all 15 wide";
  const struct {
    const char* name;
    std::vector<std::string> make;
    std::vector<std::string> drop;
  } cases[] = {
      {"a domain over CHAR(20)",
       {"create domain dba.rgdom" + pid + " as char(20)",
        "create table dba.jdsrgd" + pid + " (union1 dba.rgdom" + pid + ")",
        "alter table dba.jdsrgd" + pid + " owner to hlv"},
       {"drop table dba.jdsrgd" + pid, "drop domain dba.rgdom" + pid}},
      {"BIT(20)",
       {"create table dba.jdsrgb" + pid + " (union1 bit(20))",
        "alter table dba.jdsrgb" + pid + " owner to hlv"},
       {"drop table dba.jdsrgb" + pid}},
      {"a view",
       {"create table dba.rgbase" + pid + " (c char(20))",
        "create view dba.jdsrgv" + pid + " as select c as union1 from dba.rgbase" + pid,
        "alter view dba.jdsrgv" + pid + " owner to hlv"},
       {"drop view dba.jdsrgv" + pid, "drop table dba.rgbase" + pid}},
      {"a partitioned table",
       {"create table dba.jdsrgp" + pid + " (union1 char(20)) partition by list (union1)",
        "alter table dba.jdsrgp" + pid + " owner to hlv"},
       {"drop table dba.jdsrgp" + pid}},
      {"a table of another schema",
       {"create schema rgsch" + pid, "create table rgsch" + pid + ".jdsrgs" + pid + " (union1 char(20))",
        "alter table rgsch" + pid + ".jdsrgs" + pid + " owner to hlv"},
       {"drop schema rgsch" + pid + " cascade"}},
      {"quoted mixed-case names",
       {"create table dba.\"JdsRgM" + pid + "\" (\"Union1\" varchar(30))",
        "alter table dba.\"JdsRgM" + pid + "\" owner to hlv"},
       {"drop table dba.\"JdsRgM" + pid + "\""}},
  };
  const auto query = MakeOwned<TtsQuery>(nullptr);
  const auto change = MakeOwned<TtsQuery>(nullptr);
  for (const auto& c : cases) {
    for (const std::string& sql : c.make) observer_->Execute(sql);
    EXPECT_NE("0", observer_->Value(list)) << c.name << ": the list holds the column";
    scope_->ClearSent();
    WidenUnionColumns(*query, *change);
    EXPECT_EQ(1u, SentWith(*scope_, "information_schema.columns").size()) << c.name;
    for (const std::string& sql : c.drop) observer_->Execute(sql);
  }
}

// What the catalogue holds beside 15-wide insurer-code columns does not send the widening to the
// list: the columns of their b-tree index (which keep the column's type), a sequence, a column
// dropped from the table.
TEST_F(DemoRegistry, WideningLeavesTheListAloneBesideWideColumns) {
  const std::string table = "dba.jdsrgi" + std::to_string(getpid());
  observer_->Execute("create table " + table + " (union1 char(15), union2 varchar(15), union3 char(20))");
  observer_->Execute("alter table " + table + " drop column union3");
  observer_->Execute("create index " + table.substr(4) + "_u on " + table + " (union1, union2)");
  observer_->Execute("create sequence " + table + "_seq");
  const auto query = MakeOwned<TtsQuery>(nullptr);
  const auto change = MakeOwned<TtsQuery>(nullptr);
  scope_->ClearSent();
  WidenUnionColumns(*query, *change);
  EXPECT_TRUE(SentWith(*scope_, "information_schema").empty());
  observer_->Execute("drop sequence " + table + "_seq");
  observer_->Execute("drop table " + table);
}

// The start dialog is made and shown on the program's one session: what it reads to the end at
// once (the options, the clinic record, the count) is read whole, so no read in blocks holds a
// session of its own; and with every insurer-code column 15 wide (the demo's) the information
// schema's list of them, slow to plan on a new session, is not asked for.
TEST_F(DemoRegistry, StartDialogReadsOnTheOneSession) {
  // Sessions of the cases before may still be ending.
  for (int i = 0; i < 250 && observer_->Sessions() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(0, observer_->Sessions());
  int sessions = -1;
  int inTransaction = -1;
  TModalScript script;
  script.OnDialog<TfmSelCert>([&](TfmSelCert& dialog) {
    EXPECT_EQ(RegisteredCodes().size(), Column(dialog.TemplateModel(), 0).size());
    sessions = observer_->Sessions();
    inTransaction = observer_->SessionsInTransaction();
    return mrCancel;
  });
  {
    TfmSelCert dialog;
    EXPECT_EQ(mrCancel, ShowModal(dialog));
  }
  EXPECT_EQ(1, sessions);
  EXPECT_EQ(0, inTransaction);
  EXPECT_TRUE(SentWith(*scope_, "information_schema").empty());
  EXPECT_EQ(1u, SentWith(*scope_, "HOSINFO").size()) << "the clinic record is still read";
}

// The probe asked ahead answers the next widening, which then sends none of its own: a column to
// widen is still widened, and a probe that failed raises its error there. Asked ahead and dropped,
// the next widening asks itself.
TEST_F(DemoRegistry, WideningTakesTheProbeAskedAhead) {
  const std::string table = "dba.jdsrga" + std::to_string(getpid());
  observer_->Execute("create table " + table + " (union1 char(20))");
  observer_->Execute("alter table " + table + " owner to hlv");
  const auto query = MakeOwned<TtsQuery>(nullptr);
  const auto change = MakeOwned<TtsQuery>(nullptr);
  const auto probes = [&] { return SentWith(*scope_, "pg_catalog.pg_attribute").size(); };
  scope_->ClearSent();
  ASSERT_TRUE(AskUnionColumnsAhead());
  EXPECT_FALSE(AskUnionColumnsAhead()) << "one probe at a time";
  WidenUnionColumns(*query, *change);
  EXPECT_EQ(1u, probes());
  EXPECT_EQ(1u, SentWith(*scope_, "information_schema.columns").size());
  EXPECT_EQ("15", observer_->Value("select character_maximum_length from information_schema.columns where "
                                   "table_name = '" +
                                   table.substr(4) + "' and column_name = 'union1'"));

  scope_->ClearSent();
  ASSERT_TRUE(AskUnionColumnsAhead());
  ForgetUnionColumnsAhead();
  WidenUnionColumns(*query, *change);
  EXPECT_EQ(2u, probes()) << "a dropped answer is asked for again";
  EXPECT_TRUE(SentWith(*scope_, "information_schema").empty());

  observer_->Execute("revoke select on pg_catalog.pg_attribute from public");
  ASSERT_TRUE(AskUnionColumnsAhead());
  String error;
  try {
    WidenUnionColumns(*query, *change);
  } catch (const EDatabaseError& e) {
    error = e.Message();
  }
  observer_->Execute("grant select on pg_catalog.pg_attribute to public");
  EXPECT_NE(String::npos, error.find("permission denied")) << error;
  observer_->Execute("drop table " + table);
}

// A session lost under the probe asked ahead is connected again on the main thread, where the
// queries live: the probe's thread only closes it, and the widening asks again.
TEST_F(DemoRegistry, ASessionLostUnderTheProbeAheadIsConnectedAgainOnTheMainThread) {
  const auto query = MakeOwned<TtsQuery>(nullptr);
  const auto change = MakeOwned<TtsQuery>(nullptr);
  query->SQL()->Add("select 1");
  query->OpenAll();
  query->Close();
  ASSERT_EQ(1, observer_->TerminateProgramSessions());
  // Appended on the probe's thread, then on this one once it has been joined.
  std::vector<bool> probesOnMain;
  SetStatementHook([&probesOnMain](const TSentStatement& statement) {
    if (statement.Text.find("pg_catalog.pg_attribute") != String::npos)
      probesOnMain.push_back(IsMainThread());
  });
  struct TUnhook {
    ~TUnhook() { SetStatementHook(nullptr); }
  } unhook;
  ASSERT_TRUE(AskUnionColumnsAhead());
  EXPECT_NO_THROW(WidenUnionColumns(*query, *change));
  EXPECT_EQ(probesOnMain, (std::vector<bool>{false, true}));
  EXPECT_TRUE(query->GetConnected());
}

}  // namespace
}  // namespace halvoy::test
