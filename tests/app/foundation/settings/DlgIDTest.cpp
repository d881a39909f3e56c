/*
 * Runs TDlgID against the suite's login and check modules. Execute passes the login module a block
 * built from the component's fields, brings the answer back into the fields and the caller's
 * record, and after a login lets the check module write its log. The tests therefore look in three
 * places: the fields, the raw bytes of the record and the log file. The last test breaks one
 * module at a time to see which faults stop a login.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/foundation/settings/DlgID.h"
#include "platform/rtl/Object.h"
#include "platform/suite/modules/LoginDialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Modal.h"
#include "tests/app/foundation/FoundationTestSupport.h"
#include "tests/platform/os/OsTestSupport.h"
#include "tests/platform/suite/SuiteBed.h"
#include "tests/support/ui/ModalScript.h"

namespace halvoy {
namespace {

using test::Cp949;

std::string Bytes(const void* data, std::size_t size) {
  return std::string(static_cast<const char*>(data), size);
}

std::string HostName() {
  // The array is zeroed and its last byte held back, so the name ends in a zero even if
  // gethostname cuts it short.
  char name[256] = {};
  gethostname(name, sizeof(name) - 1);
  return name;
}

// The suite's real login and check modules in a drives root of the test's own, with one user.
class DlgIDTest : public ::testing::Test {
 protected:
  // Declared before the component, so the bed is built first and destroyed last.
  test::TSuiteBed bed_;
  TOwned<TDlgID> dlg_ = MakeOwned<TDlgID>(nullptr);
  TLoginRecord record_;

  void SetUp() override {
    bed_.WriteWindowsFile("HLVUsers.txt", test::UserFileLine("user01", "김의사", "doctor01"));
    // The fill pattern lets a refused login prove that it wrote nothing to the record.
    std::memset(&record_, test::kUntouched, sizeof(record_));
    dlg_->IPAddr = "192.168.0.7";
  }

  std::string LoginLog() const { return test::FileBytes(bed_.WindowsFile("HLVLogin.log")); }
};

// The block the module gets, laid out byte by byte from the component's fields.
TEST_F(DlgIDTest, TheParameterBlockByteForByte) {
  // The last string of the block comes from the application's display name, which the whole
  // process shares, so the old name is put back before the checks.
  const QString saved = QGuiApplication::applicationDisplayName();
  QGuiApplication::setApplicationDisplayName(QStringLiteral("증명서 발급"));
  dlg_->ModalResult = 2;
  dlg_->LogIn = true;
  dlg_->PCID = "ws-07";
  dlg_->UserID = std::string(300, 'u');
  dlg_->Password = Cp949("비밀");
  const TLoginParamBlock block = dlg_->MakeParamBlock();
  QGuiApplication::setApplicationDisplayName(saved);

  // Each string takes 256 bytes, a length byte and up to 255 of text: 3 + 256 = 259, then 515 and
  // 771. The last one starts at 1032 and ends the block at 1288. Bytes that no line below sets,
  // such as 1027 to 1031, must be zero.
  std::string expected(1288, '\0');
  const auto put = [&](std::size_t offset, const std::string& text) {
    expected[offset] = static_cast<char>(text.size());
    expected.replace(offset + 1, text.size(), text);
  };
  expected[0] = 2;  // modal result
  expected[2] = 1;  // login flag
  put(3, "192.168.0.7");
  put(259, "ws-07");
  put(515, std::string(255, 'u'));  // cut to 255
  put(771, Cp949("비밀"));
  put(1032, Cp949("증명서 발급"));
  EXPECT_EQ(Bytes(&block, sizeof(block)), expected);
}

TEST_F(DlgIDTest, TheRightPasswordLogsInAndTellsTheCheckModule) {
  dlg_->UserID = "user01";
  dlg_->Password = "doctor01";
  ASSERT_TRUE(dlg_->Execute(record_, false));

  // A login overwrites the whole record: what is not assigned here must be zero, with nothing left
  // of the fill pattern.
  TLoginRecord expected;
  std::memset(&expected, 0, sizeof(expected));
  expected.UserID.Assign("user01");
  expected.UserName.Assign(Cp949("김의사"));
  expected.ViewerRight = 1;
  EXPECT_EQ(Bytes(&record_, sizeof(record_)), Bytes(&expected, sizeof(expected)));
  EXPECT_EQ(dlg_->ModalResult, 1);
  EXPECT_TRUE(dlg_->LogIn);
  EXPECT_EQ(dlg_->PCID, HostName());
  EXPECT_EQ(dlg_->IPAddr, "192.168.0.7");
  EXPECT_EQ(dlg_->UserID, "user01");
  EXPECT_EQ(dlg_->Password, "doctor01");
  const std::string log = LoginLog();
  EXPECT_NE(log.find("\tuser01\t1\n"), std::string::npos) << log;
}

// A refusal hands back the module's modal result (the check ran) and a cleared login flag, so
// start-up can tell it from a cancelled dialog; every other field keeps its value.
TEST_F(DlgIDTest, ARefusedLoginKeepsTheFieldsAndTellsNobody) {
  const std::pair<const char*, const char*> refusals[] = {
      {"user01", "doctor02"}, {"user09", "doctor01"}, {"", ""}};
  for (const auto& [user, password] : refusals) {
    SCOPED_TRACE(user);
    // Both fields start at the opposite of what a refusal gives, so the 1 and the false below must
    // come from this call.
    dlg_->ModalResult = 0;
    dlg_->LogIn = true;
    dlg_->UserID = user;
    dlg_->Password = password;
    EXPECT_FALSE(dlg_->Execute(record_, false));
    EXPECT_EQ(dlg_->ModalResult, 1);
    EXPECT_FALSE(dlg_->LogIn);
    EXPECT_EQ(dlg_->PCID, "");
    EXPECT_EQ(dlg_->UserID, user);
    EXPECT_EQ(dlg_->Password, password);
    EXPECT_EQ(Bytes(&record_, sizeof(record_)),
              std::string(sizeof(record_), static_cast<char>(test::kUntouched)));
  }
  EXPECT_EQ(LoginLog(), "");
}

// With the dialog the module shows its own login dialog; what the user types comes back.
TEST_F(DlgIDTest, TheDialogsUserComesBack) {
  // The user file has no user02, so the login can succeed only with what is typed into the dialog.
  dlg_->UserID = "user02";
  // Queued before Execute, which does not return while the dialog is open; the timer fires in the
  // dialog's own event loop.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr) << "no login dialog";
    EXPECT_EQ(dialog->objectName(), kLoginDialogName);
    auto* user = dialog->findChild<QLineEdit*>(kLoginUserEditName);
    auto* pass = dialog->findChild<QLineEdit*>(kLoginPasswordEditName);
    ASSERT_TRUE(user != nullptr && pass != nullptr);
    EXPECT_EQ(user->text(), QStringLiteral("user02"));
    user->setText(QStringLiteral("user01"));
    pass->setText(QStringLiteral("doctor01"));
    dialog->accept();
  });
  ASSERT_TRUE(dlg_->Execute(record_, true));
  EXPECT_EQ(dlg_->UserID, "user01");
  EXPECT_EQ(dlg_->Password, "doctor01");
  EXPECT_EQ(record_.UserID.Str(), "user01");
}

// A cancelled dialog is no refusal: the modal result comes back unset.
TEST_F(DlgIDTest, ACancelledDialogIsNoRefusal) {
  // Starts at the value a refusal gives, so the 0 below must come from the cancelled dialog.
  dlg_->ModalResult = 1;
  dlg_->UserID = "user01";
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr) << "no login dialog";
    dialog->reject();
  });
  EXPECT_FALSE(dlg_->Execute(record_, true));
  EXPECT_EQ(dlg_->ModalResult, 0);
  EXPECT_FALSE(dlg_->LogIn);
  EXPECT_EQ(dlg_->UserID, "user01");
}

// NoteBeforeMessage is a plain function and cannot capture, so its flag sits at namespace scope
// and is cleared before each Execute.
bool before_message_called = false;
void NoteBeforeMessage() { before_message_called = true; }

// A module that is missing or lacks its entry point: the login module's faults show their message
// (after the caller's BeforeMessage) and refuse the login; the check module's missing file is
// passed over in silence.
TEST_F(DlgIDTest, MissingModulesAndEntryPoints) {
  struct Case {
    const char* what;
    const char* module;
    const char* replacement;  // nullptr: removed
    const char* message;      // nullptr: none
    bool logged_in;
  };
  const Case cases[] = {
      {"no login module", "HLVResource.so", nullptr,
       "실행모듈(HLVResource.dll)을 찾을 수 없습니다.\r\nHalvoy2012 실행파일 폴더를 확인해 주시기 바랍니다",
       false},
      {"a login module without its entry", "HLVResource.so", "HLVCheckImpl.so",
       "실행모듈(HLVResource.dll)이 잘못되었습니다.\r\n최신 모듈인지 확인해 주시기 바랍니다", false},
      {"no check module", "HLVCheckImpl.so", nullptr, nullptr, true},
      {"a check module without its entry", "HLVCheckImpl.so", "HD432.so",
       "실행모듈(HLVCheckImpl.dll)이 잘못되었습니다.\r\n최신 모듈인지 확인해 주시기 바랍니다", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case changes the module folder, so it gets a bed of its own instead of the fixture's.
    test::TSuiteBed bed;
    bed.WriteWindowsFile("HLVUsers.txt", test::UserFileLine("user01", "김의사", "doctor01"));
    std::filesystem::remove(bed.Root() / "C" / "HLV2000" / "Exe" / c.module);
    if (c.replacement != nullptr) {
      // Another module under the expected name gives a file that is present but lacks the entry
      // point, which must bring a different message from a missing file.
      std::filesystem::create_symlink(std::filesystem::path(HALVOY_SUITE_MODULE_DIR) / c.replacement,
                                      bed.Root() / "C" / "HLV2000" / "Exe" / c.module);
    }
    const TOwned<TDlgID> dlg = MakeOwned<TDlgID>(nullptr);
    dlg->UserID = "user01";
    dlg->Password = "doctor01";
    dlg->BeforeMessage = &NoteBeforeMessage;
    before_message_called = false;
    test::TModalScript script;
    if (c.message != nullptr) {
      // Registered before Execute, because the box is shown and answered inside that call.
      script.OnDialog<TMessageForm>([&](TMessageForm& box) {
        EXPECT_TRUE(before_message_called) << "the box shows before the caller was told";
        EXPECT_EQ(box.Text(), Cp949(c.message));
        EXPECT_EQ(box.DlgType(), mtError);
        EXPECT_EQ(box.Buttons(), mbOKOnly);
        return mrOk;
      });
    }
    // Only the login module decides the result: with the check module missing or wrong, the login
    // stands.
    EXPECT_EQ(dlg->Execute(record_, false), c.logged_in);
    EXPECT_EQ(dlg->LogIn, c.logged_in);
    EXPECT_EQ(before_message_called, c.message != nullptr);
    // No case leaves a log line: either the login failed or the module that writes the log was
    // unusable.
    EXPECT_EQ(test::FileBytes(bed.WindowsFile("HLVLogin.log")), "");
  }
}

}  // namespace
}  // namespace halvoy
