/*
 * Drives message boxes and modal dialogs from code and checks what they return, which buttons,
 * captions and default they carry, and what Esc does. In most tests a TModalScript stands in for
 * the user: it is set up first, then ShowMessageBox or ShowModal hands the shown window to it and
 * returns the answer. One test takes the responder away so that the real modal loop runs. The last
 * tests turn to the script itself and expect a test failure for a window without an answer, an
 * answer no button gives, or a scripted window that did not come. The g_ variables carry values in
 * and out of the macro statements that expect those failures.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Dispatcher.h"
#include "platform/rtl/Object.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

String Ansi(const char* utf8) { return Utf8ToAnsi(utf8); }

void PressKey(QWidget& widget, int key) {
  // sendEvent runs the handlers before it returns, so the caller can test at once whether the key
  // closed the widget. It takes no ownership of the event, which is why the event can live on the
  // stack.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(&widget, &press);
}

// A dialog of the program's kind: an edit and two buttons that close it with a modal result.
class TfmAsk : public QDialog {
 public:
  TfmAsk() {
    // The title is part of what a test expects below: the failure for an unscripted dialog ends in
    // "ask" between quotes.
    setWindowTitle(QStringLiteral("ask"));
    edName = new QLineEdit(this);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edName);
    layout->addWidget(btnOk);
    layout->addWidget(btnCancel);
    connect(btnOk, &QPushButton::clicked, this, [this] {
      // An empty name keeps the dialog open, as the program's dialogs do after a notice.
      if (!edName->text().isEmpty()) done(mrOk);
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    // done() emits finished with its code and reject() comes the same way, so closed_with records
    // how often the dialog closed as well as how. A second close would show up as a second entry.
    connect(this, &QDialog::finished, this, [this](int code) { closed_with.push_back(code); });
  }
  // The dialog is the Qt parent of these widgets and deletes them; the pointers are valid as long
  // as the dialog is.
  QLineEdit* edName;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  std::vector<int> closed_with;
};

// A second dialog class that is not shown here; it serves to prove that a script entry is matched
// by class.
class TfmOther : public QDialog {};

// One set of buttons and what a box made of it must show and answer. The captions are joined with
// a bar after each one, the last included, so a missing or extra button changes the string.
struct BoxCase {
  const char* name;
  TMsgDlgButtons buttons;
  std::optional<TMsgDlgBtn> default_button;
  TMsgDlgBtn expected_default;
  std::optional<TModalResult> esc;  // nothing: Esc leaves the box open
  const char* captions;             // the buttons left to right
};

TEST(MessageBoxTest, ButtonsDefaultAndEscapePerSet) {
  // Buttons stand in the order of the enum, not of the set: the last row names mbYesToAll first,
  // yet its caption comes fourth. That row expects mbRetry as the default although the set lacks
  // it, so no button on the box may be marked as default. The rows without an Esc result hold
  // neither a cancel, a no nor a lone OK button.
  const BoxCase cases[] = {
      {"yes no", mbYesNo, std::nullopt, mbYes, mrNo, "예(&Y)|아니오(&N)|"},
      {"ok only", mbOKOnly, std::nullopt, mbOK, mrOk, "확인(&O)|"},
      {"yes no cancel", mbYesNoCancel, std::nullopt, mbYes, mrCancel, "예(&Y)|아니오(&N)|취소(&C)|"},
      {"ok cancel", mbOKCancel, std::nullopt, mbOK, mrCancel, "확인(&O)|취소(&C)|"},
      {"abort retry ignore", mbAbortRetryIgnore, std::nullopt, mbRetry, std::nullopt,
       "중단(&A)|재시도(&R)|무시(&I)|"},
      {"given default", mbYesNo, mbNo, mbNo, mrNo, "예(&Y)|아니오(&N)|"},
      {"all kinds", TMsgDlgButtons{mbYesToAll, mbAll, mbNoToAll, mbIgnore, mbHelp}, std::nullopt, mbRetry,
       std::nullopt, "무시(&I)|전부(&A)|전부안함(&o)|전부함(&e)|도움말(&H)|"},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<TMessageForm> box =
        CreateMessageBox(Ansi("계속할까요?"), mtConfirmation, c.buttons, c.default_button);
    EXPECT_EQ(box->DefaultButton(), c.expected_default);
    std::string captions;
    // Walks the kinds by number, which fixes the order of the joined captions. Button() must give
    // null for exactly the kinds that are not in the set.
    for (int b = 0; b < kMsgDlgBtnCount; ++b) {
      QPushButton* push = box->Button(static_cast<TMsgDlgBtn>(b));
      EXPECT_EQ(push != nullptr, c.buttons.Contains(static_cast<TMsgDlgBtn>(b)));
      if (push == nullptr) continue;
      captions += push->text().toStdString() + "|";
      EXPECT_EQ(push->isDefault(), b == c.expected_default) << b;
    }
    EXPECT_EQ(captions, c.captions);

    // Esc through the whole road: the box comes to the script as a dialog of its class.
    test::TModalScript script;
    // Both sets that ignore Esc contain mbIgnore, so mrIgnore is an answer their box can give. If
    // Esc failed to close one of the other boxes, mrIgnore would come back in place of the
    // expected result.
    script.OnDialog<TMessageForm>([&](TMessageForm& shown) {
      PressKey(shown, Qt::Key_Escape);
      return shown.isVisible() ? mrIgnore : mrNone;  // still open: close it with a mark
    });
    // No default button is passed here, so the "given default" row repeats the Esc check of the
    // plain yes/no box.
    EXPECT_EQ(ShowMessageBox(Ansi("계속할까요?"), mtConfirmation, c.buttons), c.esc.value_or(mrIgnore));
  }
}

TEST(MessageBoxTest, EveryButtonReturnsItsModalResult) {
  // mbIgnore is compared with the plain number, which pins the value itself and not just the name.
  const std::pair<TMsgDlgBtn, TModalResult> expected[] = {
      {mbYes, mrYes},     {mbNo, mrNo},  {mbOK, mrOk},   {mbCancel, mrCancel},   {mbAbort, mrAbort},
      {mbRetry, mrRetry}, {mbIgnore, 5}, {mbAll, mrAll}, {mbNoToAll, mrNoToAll}, {mbYesToAll, mrYesToAll},
  };
  for (const auto& [button, result] : expected) {
    SCOPED_TRACE(button);
    EXPECT_EQ(ButtonModalResult(button), result);
    test::TModalScript script;
    // The init capture is needed because a lambda could not capture a structured binding directly
    // before C++20. The click closes the box, so mrNone adds no answer of its own.
    script.OnDialog<TMessageForm>([button = button](TMessageForm& box) {
      box.Button(button)->click();
      return mrNone;
    });
    EXPECT_EQ(ShowMessageBox("?", mtWarning, TMsgDlgButtons{button, mbHelp}), result);
  }
  // The help button closes nothing.
  EXPECT_EQ(ButtonModalResult(mbHelp), mrNone);
  // Shown without a modal loop, so the click on help can be followed by a plain look at whether
  // the box is still visible.
  const std::unique_ptr<TMessageForm> box = CreateMessageBox("?", mtWarning, {mbOK, mbHelp});
  box->show();
  box->Button(mbHelp)->click();
  EXPECT_TRUE(box->isVisible());
  // Sixteen bits go in and the result must equal the set of the eleven kinds, so bits that belong
  // to no kind must not survive.
  EXPECT_EQ(TMsgDlgButtons::FromBits(0xFFFF),
            (TMsgDlgButtons{mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll,
                            mbYesToAll, mbHelp}));
  // Yes, no and cancel are bits 0, 1 and 3; bit 2, left clear, belongs to mbOK. This pins the
  // numbering that the order of the buttons rests on.
  EXPECT_EQ(mbYesNoCancel.Bits(), 0b1011);
}

TEST(MessageBoxTest, CaptionPerTypeAndTheText) {
  // The display name belongs to the whole application, so it is put back at the end for the tests
  // that follow. An mtCustom box has no caption of its own and shows this name.
  const QString saved = QGuiApplication::applicationDisplayName();
  QGuiApplication::setApplicationDisplayName(QStringLiteral("증명서 발급"));
  const std::pair<TMsgDlgType, const char*> cases[] = {{mtWarning, "주의"},
                                                       {mtError, "오류"},
                                                       {mtInformation, "정보"},
                                                       {mtConfirmation, "질문"},
                                                       {mtCustom, "증명서 발급"}};
  // The line break is CR LF on purpose: Text() must return it unchanged, while the label must show
  // a bare LF.
  const String text = Ansi("실행모듈(HLVSConst.dll)을 찾을 수 없습니다.\r\n폴더를 확인해 주시기 바랍니다");
  for (const auto& [type, caption] : cases) {
    SCOPED_TRACE(caption);
    const std::unique_ptr<TMessageForm> box = CreateMessageBox(text, type, mbOKOnly);
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8(caption));
    EXPECT_EQ(box->DlgType(), type);
    EXPECT_EQ(box->Text(), text);
    // The label is found by its object name, so renaming it in the box makes this lookup return
    // null.
    const auto* message = box->findChild<QLabel*>(QStringLiteral("Message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), ToQString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    if (type == mtError) {
      box->show();
      test::SaveScreenshot(*box, "error");
    }
  }
  QGuiApplication::setApplicationDisplayName(saved);
}

// The program's road: the box runs in the real modal loop and the user's press closes it.
TEST(MessageBoxTest, WithoutAResponderTheRealModalLoopRuns) {
  // With no responder set, ShowMessageBox enters the real loop. The previous responder is kept and
  // put back, since the setting outlives the test.
  TModalResponder* const saved = SetModalResponder(nullptr);
  struct TUser : TObject {
    void PressNo() {
      // While the loop runs the active modal widget is the box. If it were something else the cast
      // gives null and nothing is pressed.
      auto* box = dynamic_cast<TMessageForm*>(QApplication::activeModalWidget());
      if (box != nullptr) box->Button(mbNo)->click();
    }
  } user;
  // Posted before the loop starts; it arrives inside it.
  ASSERT_TRUE(PostToMainThread(MakeMethod<&TUser::PressNo>(&user)));
  EXPECT_EQ(ShowMessageBox(Ansi("삭제할까요?"), mtConfirmation, mbYesNo), mrNo);
  SetModalResponder(saved);
}

TEST(ModalScriptTest, BoxesAnsweredByTextInOrder) {
  // Entries with the same text are used up in order, so the two save questions get mrYes and then
  // mrNo. The kAnyTimes entry stays and answers whenever its text comes, whatever the type or
  // buttons, as long as a button gives mrCancel.
  test::TModalScript script;
  script.OnBox(Ansi("저장할까요?"), mrYes);
  script.OnBox(Ansi("저장할까요?"), mrNo);
  script.OnBox(Ansi("인쇄할까요?"), mrCancel, test::TModalScript::kAnyTimes);
  EXPECT_EQ(ShowMessageBox(Ansi("저장할까요?"), mtConfirmation, mbYesNo), mrYes);
  EXPECT_EQ(ShowMessageBox(Ansi("인쇄할까요?"), mtConfirmation, mbYesNoCancel), mrCancel);
  EXPECT_EQ(ShowMessageBox(Ansi("저장할까요?"), mtConfirmation, mbYesNo), mrNo);
  EXPECT_EQ(ShowMessageBox(Ansi("인쇄할까요?"), mtConfirmation, mbYesNoCancel), mrCancel);
  EXPECT_EQ(ShowMessageBox(Ansi("인쇄할까요?"), mtWarning, mbOKCancel), mrCancel);
  const std::vector<std::string> expected{"box: 저장할까요?", "box: 인쇄할까요?", "box: 저장할까요?",
                                          "box: 인쇄할까요?", "box: 인쇄할까요?"};
  // The log keeps the order of showing and holds UTF-8 text, although the boxes were given the
  // ANSI form.
  EXPECT_EQ(script.Shown(), expected);
  {
    // An inner script answers while it lives; the outer one takes over again after.
    test::TModalScript inner;
    inner.OnBox(Ansi("저장할까요?"), mrCancel);
    EXPECT_EQ(ShowMessageBox(Ansi("저장할까요?"), mtConfirmation, mbYesNoCancel), mrCancel);
  }
  EXPECT_EQ(ShowMessageBox(Ansi("인쇄할까요?"), mtConfirmation, mbYesNoCancel), mrCancel);
}

TEST(ModalScriptTest, DialogScriptActsOnTheDialogBeforeItAnswers) {
  test::TModalScript script;
  std::filesystem::path shot;
  // The four entries for TfmAsk are used one per ShowModal, in this order. Here the script plays a
  // user who is first refused, then fills in the name and closes the dialog; mrNone leaves that
  // result as it is.
  script.OnDialog<TfmAsk>([&](TfmAsk& d) {
    EXPECT_TRUE(d.isVisible());
    d.btnOk->click();  // refused: the name is empty
    EXPECT_TRUE(d.closed_with.empty());
    d.edName->setText(QStringLiteral("홍길동"));
    shot = test::SaveScreenshot(d);
    d.btnOk->click();
    return mrNone;
  });
  script.OnDialog<TfmAsk>([](TfmAsk& d) {
    d.btnCancel->click();
    return mrNone;
  });
  script.OnDialog<TfmAsk>(mrNo);  // answered without touching it: closed with the answer
  script.OnDialog<TfmAsk>([](TfmAsk& d) {
    d.reject();   // Esc or the close button
    return mrOk;  // what the dialog did wins
  });

  // The last row shows the two levels: reject() closes with QDialog::Rejected, which closed_with
  // records raw, while ShowModal reports it as mrCancel. The mrOk that the script returned is
  // dropped.
  const TModalResult expected[] = {mrOk, mrCancel, mrNo, mrCancel};
  const std::vector<int> closed[] = {{mrOk}, {mrCancel}, {mrNo}, {QDialog::Rejected}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    TfmAsk ask;
    EXPECT_EQ(ShowModal(ask), expected[i]);
    EXPECT_EQ(ask.closed_with, closed[i]);
    EXPECT_FALSE(ask.isVisible());
    // ShowModal hides the dialog but does not destroy it, so the caller can still read what was
    // typed.
    if (i == 0) EXPECT_EQ(ask.edName->text(), QStringLiteral("홍길동"));
  }
  EXPECT_EQ(script.Shown().size(), 4u);
  EXPECT_EQ(script.Shown()[0].substr(0, 8), "dialog: ");
  EXPECT_NE(script.Shown()[0].find("TfmAsk"), std::string::npos);
  ASSERT_TRUE(std::filesystem::exists(shot));
  EXPECT_GT(std::filesystem::file_size(shot), 0u);
  // The screenshot's file name carries the suite and test name, so pictures of different tests can
  // be told apart.
  EXPECT_NE(shot.filename().string().find("ModalScriptTest.DialogScriptActsOnTheDialogBeforeItAnswers"),
            std::string::npos);
}

// What the statements of EXPECT_NONFATAL_FAILURE reach: they may not name locals.
TModalResult g_answer = mrNone;

// EXPECT_NONFATAL_FAILURE wants exactly one failure from its statement. In the third case that
// also proves that a kAnyTimes entry may end unused: a complaint about TfmOther would be a second
// failure.
TEST(ModalScriptTest, AnUnscriptedModalFailsTheTestWithItsTextAndNeverWaits) {
  EXPECT_NONFATAL_FAILURE(
      g_answer = ShowMessageBox(Utf8ToAnsi("환자를 삭제할까요?"), mtConfirmation, mbYesNo),
      "unscripted message box: 환자를 삭제할까요?");
  EXPECT_EQ(g_answer, mrNo);  // as Esc would have closed it
  EXPECT_NONFATAL_FAILURE(
      {
        TfmAsk ask;
        g_answer = ShowModal(ask);
      },
      "unscripted modal dialog: halvoy::(anonymous namespace)::TfmAsk \"ask\"");
  EXPECT_EQ(g_answer, mrCancel);
  // A script for another class does not answer it.
  EXPECT_NONFATAL_FAILURE(
      {
        test::TModalScript script;
        script.OnDialog<TfmOther>(mrOk, test::TModalScript::kAnyTimes);
        TfmAsk ask;
        g_answer = ShowModal(ask);
      },
      "unscripted modal dialog");
}

// A script cannot make a box answer what none of its buttons gives: the test fails and the box
// answers as Esc would.
TMsgDlgButtons g_buttons;
// The answer for the script under test. Being global, it can be read both in the macro's statement
// and in a lambda that captures nothing.
TModalResult g_scripted = mrNone;

TEST(ModalScriptTest, AnAnswerNoButtonGivesFailsTheTest) {
  struct Case {
    TMsgDlgButtons buttons;
    TModalResult scripted;
    TModalResult escape;
  };
  // The escape column shows the fallback. A box with OK alone, or with OK and help, falls back to
  // mrOk, and yes/no to mrNo. Abort/retry/ignore has no Esc answer, so mrNone comes back. The
  // mrNone row fails because help closes nothing and therefore gives no answer.
  const Case cases[] = {
      {mbOKOnly, mrCancel, mrOk},
      {mbYesNo, mrCancel, mrNo},
      {mbYesNo, mrOk, mrNo},
      {TMsgDlgButtons{mbOK, mbHelp}, mrNone, mrOk},
      {mbAbortRetryIgnore, mrYes, mrNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scripted);
    g_buttons = c.buttons;
    g_scripted = c.scripted;
    EXPECT_NONFATAL_FAILURE(
        {
          test::TModalScript script;
          script.OnBox(Utf8ToAnsi("인쇄할까요?"), g_scripted);
          g_answer = ShowMessageBox(Utf8ToAnsi("인쇄할까요?"), mtConfirmation, g_buttons);
        },
        "which no button of the box gives: 인쇄할까요?");
    EXPECT_EQ(g_answer, c.escape);
    // From a dialog script mrNone means that the script acted on the box itself, so that row has
    // no counterpart below.
    if (c.scripted == mrNone) continue;
    // The same from a dialog script that closes the box with a code of its own.
    EXPECT_NONFATAL_FAILURE(
        {
          test::TModalScript script;
          script.OnDialog<TMessageForm>([](TMessageForm&) { return g_scripted; });
          g_answer = ShowMessageBox(Utf8ToAnsi("인쇄할까요?"), mtConfirmation, g_buttons);
        },
        "which no button of the box gives");
    EXPECT_EQ(g_answer, c.escape);
  }
}

TEST(ModalScriptTest, WhatTheScriptExpectedAndNeverCameFailsTheTest) {
  // Unused entries are reported when the script is destroyed, so the script has to live inside the
  // statement. Two showings were promised and one came, which is enough to fail.
  EXPECT_NONFATAL_FAILURE(
      {
        test::TModalScript script;
        script.OnBox(Utf8ToAnsi("저장할까요?"), mrYes, 2);
        ShowMessageBox(Utf8ToAnsi("저장할까요?"), mtConfirmation, mbYesNo);
      },
      "scripted message box never shown: 저장할까요?");
  EXPECT_NONFATAL_FAILURE(
      {
        test::TModalScript script;
        script.OnDialog<TfmAsk>(mrOk);
      },
      "scripted dialog never shown: halvoy::(anonymous namespace)::TfmAsk");
  // Returning mrNone without having closed the dialog would leave it waiting for a user. The
  // script reports that, and the dialog ends as cancelled.
  EXPECT_NONFATAL_FAILURE(
      {
        test::TModalScript script;
        script.OnDialog<TfmAsk>([](TfmAsk&) { return mrNone; });
        TfmAsk ask;
        g_answer = ShowModal(ask);
      },
      "the script left the dialog open without an answer");
  EXPECT_EQ(g_answer, mrCancel);
}

}  // namespace
}  // namespace halvoy
