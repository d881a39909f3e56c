// The main window's save and numbering commands against the demo database: B1 registered under a
// code and a table of the test's own, saved from the toolbar's date, numbered again, loaded back.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/certificate/main/Main.h"
#include "app/certificate/page/PrinterDpi.h"
#include "app/certificate/storage/CertStorage.h"
#include "app/certificate/storage/StorageConsts.h"
#include "app/foundation/controls/DateInput.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/os/IniFile.h"
#include "platform/os/Program.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/QtText.h"
#include "tests/app/certificate/storage/CertStorageSupport.h"
#include "tests/platform/rtl/ExceptionSink.h"

namespace halvoy::test {
namespace {

constexpr char kCode[] = "9201";

class DemoMainSaving : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(EnsureDemoLoaded());
    scope_ = std::make_unique<TQueryScope>();
    ResetProgramState();
    ResetChosenCertificate();
    SetFixedPrinterDpi(TPrinterDpi{600, 300});
    saved_info_ = HospitalInfo();
    HospitalInfo().AutoIssueNumber = true;
    TObserver observer;
    observer.Execute("drop table if exists dba.jdsstmain");
    observer.Execute(std::string("insert into template (code, name, filename, sdate, did) select ") + kCode +
                     ", name, 'STMAIN', sdate, did from doclib where code = 1 on conflict do nothing");
    TIniFile(IniFileName()).EraseSection("JDSSTMAIN");
  }
  void TearDown() override {
    window_.reset();
    HospitalInfo() = saved_info_;
    SetFixedPrinterDpi(std::nullopt);
    if (TestPgServer() != nullptr) {
      TObserver observer;
      observer.Execute("drop table if exists dba.jdsstmain");
      observer.Execute(std::string("delete from template where code = ") + kCode);
    }
    ResetChosenCertificate();
    ResetProgramState();
    scope_.reset();
  }
  TfmMain& Open() {
    CurrentTemplate.Code = kCode;
    window_ = std::make_unique<TfmMain>();
    window_->Arguments.clear();
    window_->show();
    QApplication::processEvents();
    return *window_;
  }

  TModalScript unscripted_;
  std::unique_ptr<TQueryScope> scope_;
  std::unique_ptr<TfmMain> window_;
  THospitalInfo saved_info_;
};

TEST_F(DemoMainSaving, TheSaveCommandStoresNumbersAndLoadsBack) {
  TfmMain& window = Open();
  ASSERT_EQ("JDSSTMAIN", CertificateTableName);
  FillB1(window.Page());
  window.Page().Field<TDIDOSEdit>(2, 1)->SetText("");
  window.DInputDate()->setText("2024-03-05");
  {
    TModalScript script;
    script.OnBox(MsgSaved, mrOk);
    window.TBtnSaveClick();
  }
  TObserver observer;
  EXPECT_EQ("2024-03-05|1|" + Cp949("홍길동"),
            observer.Value("select brkdate, ordernum, patient1 from jdsstmain"));
  EXPECT_EQ("2", TIniFile(IniFileName()).ReadString("JDSSTMAIN", "ORDERNUM", ""));
  EXPECT_EQ("2024", TIniFile(IniFileName()).ReadString("JDSSTMAIN", "ORDERYEAR", ""));

  // The numbering alone, over the number the page holds: a new number, nothing stored.
  {
    TModalScript script;
    script.OnBox(String(MsgSameNumberHead) + "1" + MsgSameNumberTail + "\r\r\n" + MsgSameNumberAsk +
                     "\r\r\n" + MsgSameNumberYes + "\r\r\n" + MsgSameNumberNo,
                 mrNo);
    window.TBtnOrderNumClick();
  }
  EXPECT_EQ("2", window.Page().Field<TDIDOSEdit>(2, 1)->Text());
  EXPECT_EQ("1", observer.Value("select count(*) from jdsstmain"));

  const TPageValues saved = [&] {
    window.Page().Field<TDIDOSEdit>(2, 1)->SetText("1");
    return ReadAll(window.Page());
  }();
  ClearB1(window.Page());
  ChosenCertificate = {"2024-03-05", "1", "0000123", Cp949("홍길동"), Cp949("남"), Cp949("11개월")};
  // A date box that holds no valid date is emptied after the load.
  window.DInputDate()->setText("2024-02-31");
  window.LoadDocument(docCertificate);
  EXPECT_EQ(saved, ReadAll(window.Page()));
  const String dateBox = FromQString(window.DInputDate()->text());
  EXPECT_EQ(String::npos, dateBox.find_first_of("0123456789")) << dateBox;
}

// A table name that is no plain name is never put into SQL text; the commands end with the error
// shown as an uncaught one, never thrown out of the event loop's call.
TEST_F(DemoMainSaving, ACommandsErrorIsShownNotThrown) {
  TfmMain& window = Open();
  FillB1(window.Page());
  CertificateTableName = "JDSX;DROP";
  TExceptionSink sink;
  scope_->ClearSent();
  EXPECT_NO_THROW(window.TBtnOrderNumClick());
  EXPECT_NO_THROW(window.TBtnSaveClick());
  const String refused = Utf8ToAnsi("테이블 이름이 올바르지 않습니다: JDSX;DROP;");
  EXPECT_EQ(refused + refused, sink.Seen());
  for (const TSentStatement& statement : scope_->Sent())
    EXPECT_EQ(String::npos, statement.Text.find("JDSX")) << statement.Text;
}

}  // namespace
}  // namespace halvoy::test
