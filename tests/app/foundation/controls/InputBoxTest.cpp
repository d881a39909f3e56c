/*
 * Tests the box that asks for one line of text, by its answer and by its layout. QueryText blocks
 * until its dialog closes, so a TModalScript is set up beforehand and its callback acts on the
 * TQueryTextForm from inside that call. The text goes in and comes back through the same variable,
 * next to a true or false result. The layout tests build the form directly and compare its
 * controls with positions worked out from the font, so they hold for different font metrics.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <functional>

#include "app/foundation/controls/InputBox.h"
#include "platform/ui/Graphics.h"
#include "tests/app/foundation/FoundationTestSupport.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

using test::Cp949;

// Each way out of the box: what QueryText answers and what the text becomes.
TEST(InputBoxTest, OkTakesTheTypedTextAndEveryOtherWayKeepsIt) {
  struct Case {
    const char* name;
    // Runs on the open form after new text has been put in the edit, and has to close it by a
    // button or a key.
    std::function<void(TQueryTextForm&)> act;
    bool result;
    const char* text;
  };
  const Case cases[] = {
      {"ok", [](TQueryTextForm& f) { f.btnOK->click(); }, true, "이백번"},
      {"cancel", [](TQueryTextForm& f) { f.btnCancel->click(); }, false, "일번"},
      {"escape",
       [](TQueryTextForm& f) {
         QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QGuiApplication::sendEvent(f.Edit, &esc);
       },
       false, "일번"},
      {"enter on the edit",
       [](TQueryTextForm& f) {
         QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
         QGuiApplication::sendEvent(f.Edit, &enter);
       },
       true, "이백번"},
      {"enter on cancel",
       [](TQueryTextForm& f) {
         // Sent to the Cancel button itself: Enter there must cancel, although OK is the default
         // button.
         QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
         QGuiApplication::sendEvent(f.btnCancel, &enter);
       },
       false, "일번"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TModalScript script;
    // Registered before QueryText is called, since that call does not return until the dialog has
    // been closed.
    script.OnDialog<TQueryTextForm>([&](TQueryTextForm& form) {
      EXPECT_EQ(form.windowTitle(), QStringLiteral("순번 변경"));
      EXPECT_EQ(form.Prompt->text(), QStringLiteral("새 순번:"));
      // The text comes in all selected, so typing replaces it.
      EXPECT_EQ(form.Edit->text(), QStringLiteral("일번"));
      EXPECT_EQ(form.Edit->selectedText(), QStringLiteral("일번"));
      // The edit is changed in every case, so the ways that cancel prove that typed text is
      // dropped and not merely that nothing changed.
      form.Edit->setText(QStringLiteral("이백번"));
      c.act(form);
      // The button or key in c.act has already settled the outcome, so the script adds no result
      // of its own.
      return mrNone;
    });
    String text = Cp949("일번");
    EXPECT_EQ(QueryText(Cp949("순번 변경"), Cp949("새 순번:"), text), c.result);
    EXPECT_EQ(text, Cp949(c.text));
  }
}

// The edit takes at most 255 typed characters, but a longer text given to the box comes back
// whole when OK is pressed without an edit.
TEST(InputBoxTest, ALongerTextGivenComesBackWhole) {
  test::TModalScript script;
  script.OnDialog<TQueryTextForm>([](TQueryTextForm& form) {
    form.btnOK->click();
    return mrNone;
  });
  // 300 characters exceed the edit's limit of 255. Reading the edit back would cut the text, so an
  // untouched one has to be answered from the text as given.
  const String given(300, 'a');
  String text = given;
  EXPECT_TRUE(QueryText(Cp949("입력"), Cp949("이름:"), text));
  EXPECT_EQ(text, given);
  TQueryTextForm form(Cp949("입력"), Cp949("이름:"), Cp949("짧은"));
  EXPECT_EQ(form.Edit->maxLength(), 255);
}

TEST(InputBoxTest, LayoutInUnitsOfTheFont) {
  TQueryTextForm form(Cp949("입력"), Cp949("서식 이름을 입력하십시오:"), Cp949("진단서"));
  EXPECT_EQ(QFontInfo(form.font()).family(), QStringLiteral("NanumGothic"));
  EXPECT_EQ(form.font().pointSize(), 9);
  const QFontMetrics metrics(form.font());
  // The average width of the 52 letters, in whole pixels: an advance of 416 gives 8.
  const int w =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52;
  const int h = metrics.height();
  EXPECT_EQ(form.Units(), QSize(w, h));

  // Positions are in quarters of the average letter width and eighths of the font height. With w =
  // 6 and h = 16 the prompt sits at 8 * 6 / 4 = 12 and 8 * 16 / 8 = 16.
  EXPECT_EQ(form.Prompt->pos(), QPoint(MulDiv(8, w, 4), MulDiv(8, h, 8)));
  EXPECT_LE(form.Prompt->width(), MulDiv(164, w, 4));
  EXPECT_EQ(form.Edit->geometry().topLeft(),
            QPoint(form.Prompt->x(), form.Prompt->y() + form.Prompt->height() + 5));
  EXPECT_EQ(form.Edit->width(), MulDiv(164, w, 4));
  EXPECT_EQ(form.Edit->maxLength(), 255);
  EXPECT_EQ(form.btnOK->geometry(), QRect(MulDiv(36, w, 4), MulDiv(41, h, 8), 95, 25));
  EXPECT_TRUE(form.btnOK->isDefault());
  EXPECT_EQ(form.btnOK->text(), QStringLiteral("확인(&O)"));
  // Unlike OK, whose top is checked in font units, Cancel is placed 15 pixels below the edit, so
  // the two tops need not be equal here.
  EXPECT_EQ(form.btnCancel->geometry(),
            QRect(MulDiv(92, w, 4), form.Edit->y() + form.Edit->height() + 15, 95, 25));
  EXPECT_EQ(form.btnCancel->text(), QStringLiteral("취소(&C)"));
  EXPECT_EQ(form.size(), QSize(MulDiv(180, w, 4), form.btnCancel->y() + 25 + 13));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Each half is rounded down by itself: a width of 271 on 1024 gives 512 - 135 = 377, where
  // halving the difference would give 376.
  EXPECT_EQ(form.pos(),
            QPoint(screen.width() / 2 - form.width() / 2, screen.height() / 2 - form.height() / 2));
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  form.show();
  test::SaveScreenshot(form);
}

// A long prompt wraps within the box instead of widening it, and the edit it pushes down is
// never covered by the OK button.
TEST(InputBoxTest, ALongPromptWraps) {
  TQueryTextForm form(
      Cp949("입력"),
      Cp949("이 증명서의 서식 이름을 새로 입력하십시오. 같은 이름의 서식이 이미 있으면 저장할 수 없습니다."),
      String());
  const int w = form.Units().width();
  EXPECT_LE(form.Prompt->width(), MulDiv(164, w, 4));
  // Proves at least two lines, with 2 pixels of tolerance on the height of the lines.
  EXPECT_GT(form.Prompt->height(), 2 * form.Units().height() - 2);
  EXPECT_EQ(form.Edit->y(), form.Prompt->y() + form.Prompt->height() + 5);
  // With the edit pushed down, OK leaves its place in font units and follows the edit at the same
  // distance as Cancel.
  EXPECT_EQ(form.btnOK->y(), form.Edit->y() + form.Edit->height() + 15);
  EXPECT_EQ(form.btnCancel->y(), form.btnOK->y());
  EXPECT_EQ(form.height(), form.btnOK->y() + 25 + 13);
  form.show();
  test::SaveScreenshot(form);
}

}  // namespace
}  // namespace halvoy
