/*
 * Tests the HLVResource module's HLVIDPassCheck entry, which checks a user ID and password against
 * a user file and reports through a login record and a parameter block. The tests write the user
 * file into the bed, fill the block as the program would, call the entry with or without its
 * dialog, and compare both structures byte for byte with an expected image. Dialog tests post a
 * timer that answers from within the modal loop. The last test builds the user file with the
 * suite-user script instead, to show that script and module agree on its format and hashing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <cstring>
#include <string>

#include "platform/rtl/CodePage.h"
#include "platform/suite/SuiteRecords.h"
#include "platform/suite/modules/LoginDialog.h"
#include "tests/platform/suite/SuiteBed.h"
#include "tests/support/PythonOracle.h"

namespace halvoy {
namespace {

using test::TModule;
using test::TSuiteBed;

constexpr const char* kUserFile = "HLVUsers.txt";

// Comparing raw bytes as strings of explicit size takes in zero bytes and any padding, so
// structures compared this way must have been filled with memset first.
std::string Bytes(const void* data, std::size_t size) {
  return std::string(static_cast<const char*>(data), size);
}

// SetUp marks the record but leaves the block unset, so a test must call FillBlock, directly or
// through Check, before it calls the entry.
class LoginTest : public ::testing::Test {
 protected:
  TSuiteBed bed_;
  TModule module_{"HLVResource.dll"};
  THLVIDPassCheck check_ = module_.Entry<THLVIDPassCheck>("HLVIDPassCheck");
  TLoginRecord record_;
  TLoginParamBlock block_;

  void SetUp() override {
    ASSERT_TRUE(module_.Loaded());
    ASSERT_NE(check_, nullptr);
    std::memset(&record_, test::kUntouched, sizeof(record_));
  }

  // The block as the program fills it from its login component.
  void FillBlock(const std::string& userID, const std::string& password) {
    // Clearing first makes the unused text bytes, ModalResult, LogIn and PCID zero, which the byte
    // comparisons rely on. Reserved and Filler get odd values so that a module overwriting them
    // would show.
    std::memset(&block_, 0, sizeof(block_));
    block_.Reserved = 0x5A;
    block_.IPAddr.Assign("192.168.0.7");
    block_.UserID.Assign(userID);
    block_.Password.Assign(password);
    block_.Filler = 0x33;
    block_.WindowHandle = 0x12345678;
    block_.Title.Assign(Utf8ToAnsi("증명서 발급"));
  }

  static std::string HostName() {
    char name[256] = {};
    // The last byte is kept out of the call and stays zero, so even a name cut short is
    // terminated.
    gethostname(name, sizeof(name) - 1);
    return name;
  }

  // Checks without the dialog, as with the command line's user and password.
  Byte Check(const std::string& userID, const std::string& password) {
    FillBlock(userID, password);
    // A last argument of 0 asks for the check without the dialog; the dialog tests pass 1.
    return check_(&record_, &block_, 0);
  }

  // The record and the block after a refusal: the record untouched, the block handed back with the
  // modal result set and the login flag clear.
  void ExpectRefused(const char* what) {
    TLoginRecord untouched;
    std::memset(&untouched, test::kUntouched, sizeof(untouched));
    EXPECT_EQ(Bytes(&record_, sizeof(record_)), Bytes(&untouched, sizeof(untouched))) << what;
    // The returned block is saved here because FillBlock rebuilds block_ in place. After the swap
    // below, block_ again holds what the module returned and sent holds the rebuilt image.
    TLoginParamBlock sent = block_;
    // The texts must be copied out before FillBlock, whose memset wipes the block they come from.
    const std::string userID = block_.UserID.Str();
    const std::string password = block_.Password.Str();
    FillBlock(userID, password);
    std::swap(sent, block_);
    // 1 means that a check took place, even though it failed; LogIn stays 0 from the rebuild.
    sent.ModalResult = 1;
    EXPECT_EQ(Bytes(&block_, sizeof(block_)), Bytes(&sent, sizeof(sent))) << what;
  }

  // The record and the block after a login: user ID, name and viewer right, every other byte 0;
  // the block gains the modal result, the login flag and the workstation; nothing else changes.
  void ExpectAccepted(const std::string& userID, const std::string& name, const std::string& password) {
    // The password passed in is the one the block should hold afterwards, which after a dialog is
    // the typed one. On return block_ holds the expected image rather than the module's, so it
    // must be filled again before the next call.
    TLoginRecord record;
    std::memset(&record, 0, sizeof(record));
    record.UserID.Assign(userID);
    record.UserName.Assign(name);
    record.ViewerRight = 1;
    EXPECT_EQ(Bytes(&record_, sizeof(record_)), Bytes(&record, sizeof(record)));
    const TLoginParamBlock got = block_;
    FillBlock(userID, password);
    block_.ModalResult = 1;
    block_.LogIn = 1;
    block_.PCID.Assign(HostName());
    EXPECT_EQ(Bytes(&got, sizeof(got)), Bytes(&block_, sizeof(block_)));
  }
};

TEST_F(LoginTest, TheRightPasswordLogsInAndAnythingElseIsRefused) {
  const std::string longID(255, 'a');
  // The user file is written in UTF-8, while the block and the record carry code page text; the
  // Korean user covers the conversion of ID, name and password.
  bed_.WriteWindowsFile(kUserFile, test::UserFileLine("user01", "김의사", "doctor01") +
                                       test::UserFileLine("user03", "", "clerk03") +
                                       test::UserFileLine("의사2", "이 의사", "비밀번호") +
                                       test::UserFileLine(longID, "long", "pw"));
  ASSERT_EQ(Check("user01", "doctor01"), 1);
  ExpectAccepted("user01", Utf8ToAnsi("김의사"), "doctor01");
  std::memset(&record_, test::kUntouched, sizeof(record_));
  ASSERT_EQ(Check(Utf8ToAnsi("의사2"), Utf8ToAnsi("비밀번호")), 1);
  ExpectAccepted(Utf8ToAnsi("의사2"), Utf8ToAnsi("이 의사"), Utf8ToAnsi("비밀번호"));
  std::memset(&record_, test::kUntouched, sizeof(record_));
  ASSERT_EQ(Check("user03", "clerk03"), 1);
  // An empty name in the file is valid and comes back empty.
  ExpectAccepted("user03", "", "clerk03");
  // The program cuts a longer ID to the 255 bytes of the block.
  std::memset(&record_, test::kUntouched, sizeof(record_));
  // The 300 letters are cut to 255 when the block is filled, which matches the long ID in the
  // file. The 254-letter ID among the refusals shows that a mere prefix does not match.
  ASSERT_EQ(Check(std::string(300, 'a'), "pw"), 1);
  ExpectAccepted(longID, "long", "pw");

  struct Case {
    const char* what;
    std::string userID;
    std::string password;
  } const refusals[] = {
      {"a wrong password", "user01", "doctor02"},
      {"another user's password", "user01", "clerk03"},
      {"the password with a blank after it", "user01", "doctor01 "},
      {"a password cut short", "user01", "doctor0"},
      {"an unknown user", "user09", "doctor01"},
      {"the user ID in other case", "USER01", "doctor01"},
      {"an empty password", "user01", ""},
      {"an empty user ID", "", "doctor01"},
      {"both empty", "", ""},
      {"a 254-byte ID", std::string(254, 'a'), "pw"},
  };
  for (const Case& c : refusals) {
    // Each round marks the record again, so ExpectRefused judges this call and not an earlier one.
    std::memset(&record_, test::kUntouched, sizeof(record_));
    EXPECT_EQ(Check(c.userID, c.password), 0) << c.what;
    ExpectRefused(c.what);
  }
}

TEST_F(LoginTest, ADamagedOrExposedUserFileRefusesEveryone) {
  const std::string good = test::UserFileLine("user01", "김의사", "doctor01");
  const std::string salt = "00112233445566778899aabbccddeeff";
  const std::string hash(64, '0');
  // A line holds user ID, name, iterations, a salt of 32 hex digits and a hash of 64. The line for
  // user01 stays good throughout and is the one logged in with, so a refusal shows that one bad
  // line, or a wrong mode, spoils the whole file. Some literals are split because a hex escape
  // takes in every hex digit after it: "\x0b" followed by 'b' would be read as one escape.
  const test::TFileCase cases[] = {
      {"readable by others", good, 0644},
      {"writable by the group", good, 0620},
      {"a line of four fields", good + "user02:1000:" + salt + ":" + hash + "\n", 0600},
      {"a line of text", good + "user02 doctor02\n", 0600},
      {"an empty user ID", good + ":name:1000:" + salt + ":" + hash + "\n", 0600},
      {"iterations not a number", good + "user02:n:1x00:" + salt + ":" + hash + "\n", 0600},
      {"no iterations", good + "user02:n:0:" + salt + ":" + hash + "\n", 0600},
      {"iterations beyond any use", good + "user02:n:99999999999:" + salt + ":" + hash + "\n", 0600},
      {"a short salt", good + "user02:n:1000:" + salt.substr(2) + ":" + hash + "\n", 0600},
      {"a hash that is not hex", good + "user02:n:1000:" + salt + ":" + std::string(64, 'g') + "\n", 0600},
      {"a long hash", good + "user02:n:1000:" + salt + ":" + hash + "00\n", 0600},
      {"the user twice", good + good, 0600},
      {"a name that is not UTF-8", good + "user02:\xff:1000:" + salt + ":" + hash + "\n", 0600},
      {"a vertical tab in a name",
       good +
           "user02:a\x0b"
           "b:1000:" +
           salt + ":" + hash + "\n",
       0600},
      {"a group separator in a user ID",
       good +
           "user\x1d"
           "02:n:1000:" +
           salt + ":" + hash + "\n",
       0600},
      {"a TAB in the iterations", good + "user02:n:\t1000:" + salt + ":" + hash + "\n", 0600},
      {"a form feed after the hash", good + "user02:n:1000:" + salt + ":" + hash + "\x0c\n", 0600},
  };
  for (const test::TFileCase& c : cases) {
    bed_.WriteWindowsFile(kUserFile, c.contents, c.mode);
    std::memset(&record_, test::kUntouched, sizeof(record_));
    EXPECT_EQ(Check("user01", "doctor01"), 0) << c.what;
    ExpectRefused(c.what);
  }

  // Without the file nobody can log in; a missing file must not count as an empty check that
  // passes.
  std::filesystem::remove(bed_.WindowsFile(kUserFile));
  EXPECT_EQ(Check("user01", "doctor01"), 0) << "no user file";
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another user";
  bed_.WriteWindowsFile(kUserFile, good);
  ASSERT_EQ(::chown(bed_.WindowsFile(kUserFile).c_str(), 65534, 65534), 0);
  EXPECT_EQ(Check("user01", "doctor01"), 0) << "owned by another user";
}

TEST_F(LoginTest, ANameMayHoldColonsAndBlankLinesAreSkipped) {
  // The name holds colons itself, so the ID ends at the first colon and the last three fields have
  // to be counted from the end. The added "\r\n" makes a line with nothing but a CR, which counts
  // as blank. Mode 0400 is accepted too.
  bed_.WriteWindowsFile(kUserFile, "\n" + test::UserFileLine("user01", "Dr: Kim: MD", "doctor01") + "\r\n",
                        0400);
  ASSERT_EQ(Check("user01", "doctor01"), 1);
  ExpectAccepted("user01", "Dr: Kim: MD", "doctor01");
}

TEST_F(LoginTest, NoRecordOrBlockIsRefused) {
  bed_.WriteWindowsFile(kUserFile, test::UserFileLine("user01", "", "doctor01"));
  // User and password are right, so a refusal can only come from the null argument.
  FillBlock("user01", "doctor01");
  EXPECT_EQ(check_(nullptr, &block_, 0), 0);
  EXPECT_EQ(check_(&record_, nullptr, 0), 0);
}

// The dialog runs its real modal loop; a timer posted before it fills the fields and presses a
// button, so the test never waits for a person.
class LoginDialogTest : public LoginTest {
 protected:
  // The timer stores what the dialog showed, and the test reads it after the entry has returned.
  QString shownTitle_;
  QString shownUser_;

  // Call this before the entry, which does not return until the dialog closes. The timer fires
  // once the dialog's event loop runs.
  void Answer(const QString& userID, const QString& password, bool ok) {
    // The texts are captured by value because Answer has returned by the time the timer fires.
    QTimer::singleShot(0, [=, this] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      // ASSERT leaves just this callback, not the test, which goes on with whatever the entry
      // returns.
      ASSERT_NE(dialog, nullptr) << "no login dialog";
      EXPECT_EQ(dialog->objectName(), kLoginDialogName);
      shownTitle_ = dialog->windowTitle();
      auto* user = dialog->findChild<QLineEdit*>(kLoginUserEditName);
      auto* pass = dialog->findChild<QLineEdit*>(kLoginPasswordEditName);
      if (user == nullptr || pass == nullptr) {
        ADD_FAILURE() << "the dialog lacks its edits";
        // The dialog is closed before leaving; otherwise its modal loop would go on and the entry
        // would never return.
        dialog->reject();
        return;
      }
      EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
      // Read before setText replaces it, so it is the user ID the module offered.
      shownUser_ = user->text();
      user->setText(userID);
      pass->setText(password);
      // Either call ends the modal loop and lets the entry go on.
      ok ? dialog->accept() : dialog->reject();
    });
  }
};

TEST_F(LoginDialogTest, TheDialogLogsInWithWhatTheUserTyped) {
  bed_.WriteWindowsFile(kUserFile, test::UserFileLine("user02", "박의사", "doctor02"));
  // user01 is not in the file, so a login can only succeed with the typed user02, and the block
  // must come back holding the typed texts.
  FillBlock("user01", "");
  Answer("user02", "doctor02", true);
  ASSERT_EQ(check_(&record_, &block_, 1), 1);
  EXPECT_EQ(shownUser_, "user01") << "the last user ID is offered";
  EXPECT_EQ(shownTitle_, QString::fromUtf8("증명서 발급"));
  ExpectAccepted("user02", Utf8ToAnsi("박의사"), "doctor02");
}

TEST_F(LoginDialogTest, AWrongPasswordInTheDialogIsRefusedAndCancelSaysSo) {
  bed_.WriteWindowsFile(kUserFile, test::UserFileLine("user02", "박의사", "doctor02"));
  FillBlock("user02", "");
  Answer("user02", "doctor01", true);
  EXPECT_EQ(check_(&record_, &block_, 1), 0);
  // The check ran and failed: ModalResult is 1 while LogIn is 0, unlike the cancelled case below.
  EXPECT_EQ(block_.ModalResult, 1);
  EXPECT_EQ(block_.LogIn, 0);
  // A login sets this field to 1, so finding the marker still there shows that no login was
  // recorded.
  EXPECT_EQ(record_.ViewerRight, test::kUntouched);

  FillBlock("user02", "doctor02");
  // Starting from 1 proves that cancelling clears the field; from 0 the check below would pass
  // even if the module left it alone.
  block_.ModalResult = 1;  // as an earlier try left it
  Answer("user02", "doctor02", false);
  EXPECT_EQ(check_(&record_, &block_, 1), 0) << "cancelled, even with a right password in the block";
  EXPECT_EQ(block_.ModalResult, 0) << "no check ran, so the program shows no refusal";
  EXPECT_EQ(block_.LogIn, 0);
  EXPECT_EQ(record_.ViewerRight, test::kUntouched);
}

TEST_F(LoginTest, SuiteUserAddsAndChangesAUserTheModuleThenKnows) {
  // The --root option points the script at the bed, so it writes the very file the module reads.
  const std::string script =
      std::string(HALVOY_SOURCE_DIR) + "/scripts/suite-user --root " + bed_.Root().string();
  test::RunCommand(script + " user05 first '정 간호사' >/dev/null");
  test::RunCommand(script + " user06 other >/dev/null");
  // The permissions must be exactly 0600, since the module refuses a file that its group or others
  // may read.
  EXPECT_EQ(std::filesystem::status(bed_.WindowsFile(kUserFile)).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_EQ(Check("user05", "first"), 1);
  ExpectAccepted("user05", Utf8ToAnsi("정 간호사"), "first");

  // No name is given this time, and the login below still expects the old one: a password change
  // keeps the name.
  test::RunCommand(script + " user05 second >/dev/null");
  std::memset(&record_, test::kUntouched, sizeof(record_));
  EXPECT_EQ(Check("user05", "first"), 0);
  ExpectRefused("the old password");
  ASSERT_EQ(Check("user05", "second"), 1);
  ExpectAccepted("user05", Utf8ToAnsi("정 간호사"), "second");
  ASSERT_EQ(Check("user06", "other"), 1);
  // A new user added without a name gets the user ID as name.
  ExpectAccepted("user06", "user06", "other");

  // A Korean password is hashed as the module hashes it.
  test::RunCommand(script + " user07 '간호사 비밀번호' '최 간호사' >/dev/null");
  // The script got the password as UTF-8 from the shell and the module gets code page bytes, so a
  // login succeeds only if both hash the same form.
  ASSERT_EQ(Check("user07", Utf8ToAnsi("간호사 비밀번호")), 1);
  ExpectAccepted("user07", Utf8ToAnsi("최 간호사"), Utf8ToAnsi("간호사 비밀번호"));

  // Refused by the script, the file unchanged: a control character would split the line for a
  // reader that parts lines at more than LF.
  const std::string before = test::RunCommand("cat " + bed_.WindowsFile(kUserFile).string());
  // The bad arguments cover a colon in the ID, an empty password, an empty ID and control
  // characters in each field. The doubled backslashes reach the shell's printf as octal escapes,
  // for example \013 for a vertical tab.
  for (const char* bad :
       {"'a:b' pw", "user07 ''", "'' pw", "user07 pw 'two\nlines'", "user07 pw \"$(printf 'a\\013b')\"",
        "user07 \"$(printf 'p\\034w')\"", "\"$(printf 'user\\t07')\" pw"}) {
    EXPECT_NE(std::system((script + " " + bad + " 2>/dev/null").c_str()), 0) << bad;
  }
  // Comparing the whole text shows that a refused call neither added a line nor rewrote user07,
  // which already exists.
  EXPECT_EQ(test::RunCommand("cat " + bed_.WindowsFile(kUserFile).string()), before);
}

}  // namespace
}  // namespace halvoy
