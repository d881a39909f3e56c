// The field classes of the kinds: maximum lengths that hold for typing only, and the rules for
// the text when the user leaves a sex, registration-number, birth-date or date field.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <functional>
#include <memory>

#include "app/certificate/page/fields/FieldCanvas.h"
#include "app/certificate/page/fields/FieldCtrls.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/QtText.h"
#include "tests/app/certificate/CertificateTestSupport.h"
#include "tests/app/certificate/page/RecordingCanvas.h"
#include "tests/app/foundation/FoundationTestSupport.h"
#include "tests/support/ui/EventWait.h"
#include "tests/support/ui/ModalScript.h"

namespace halvoy::test {
namespace {

void Commit(QWidget& w, const QString& text) {
  QInputMethodEvent event;
  event.setCommitString(text);
  QApplication::sendEvent(&w, &event);
}

void Leave(QWidget& w) {
  QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(&w, &event);
}

struct LengthCase {
  const char* name;
  std::function<TDIDOSEdit*(QWidget*)> make;
  int maxLength;  // 0: none
};

const std::vector<LengthCase>& EditKinds() {
  static const std::vector<LengthCase> cases = {
      {"chart number", [](QWidget* p) { return new TDIDOSChartNo(p); }, 8},
      {"issue number", [](QWidget* p) { return new TDIDOSOrderNum(p); }, 5},
      {"patient", [](QWidget* p) { return new TDIDOSPatient(p); }, 10},
      {"age", [](QWidget* p) { return new TDIDOSAge(p); }, 3},
      {"sex", [](QWidget* p) { return new TDIDOSSex(p); }, 2},
      {"birth date", [](QWidget* p) { return new TDIDOSBirth(p); }, 10},
      {"date", [](QWidget* p) { return new TDIDOSDate(p); }, 10},
      {"insurer code", [](QWidget* p) { return new TDIDOSUnion(p); }, 15},
      {"insurer name", [](QWidget* p) { return new TDIDOSUnionN(p); }, 30},
      {"insured person", [](QWidget* p) { return new TDIDOSFather(p); }, 10},
      {"card number", [](QWidget* p) { return new TDIDOSCardNum(p); }, 14},
      {"telephone", [](QWidget* p) { return new TDIDOSTelNumber(p); }, 14},
      {"registration number", [](QWidget* p) { return new TDIDOSRegiNum(p); }, 14},
      {"clinic", [](QWidget* p) { return new TDIDOSHospital(p); }, 0},
      {"institution number", [](QWidget* p) { return new TDIDOSHNum(p); }, 0},
      {"doctor", [](QWidget* p) { return new TDIDOSDoctor(p); }, 10},
      {"licence", [](QWidget* p) { return new TDIDOSLicense(p); }, 0},
      {"business number", [](QWidget* p) { return new TDIDOSBusiness(p); }, 0},
      {"business type", [](QWidget* p) { return new TDIDOSBType(p); }, 0},
      {"business item", [](QWidget* p) { return new TDIDOSBBType(p); }, 0},
      {"insured registration number", [](QWidget* p) { return new TDIDOSFatherRegiNum(p); }, 20},
      {"mobile", [](QWidget* p) { return new TDIDOSMobile(p); }, 14},
      {"visit date", [](QWidget* p) { return new TDIDOSOpdDate(p); }, 10},
      {"specialist licence", [](QWidget* p) { return new TDIDOSSpLicenseNum(p); }, 20},
      {"specialist subject", [](QWidget* p) { return new TDIDOSSpSubject(p); }, 20},
      {"admission date", [](QWidget* p) { return new TDIDOSIWDate(p); }, 20},
      {"discharge date", [](QWidget* p) { return new TDIDOSTWDate(p); }, 20},
      {"stay length", [](QWidget* p) { return new TDIDOSHosPeriod(p); }, 20},
  };
  return cases;
}

// Each class's maximum length holds for what is typed, in code page 949 bytes; the program's own
// texts are never cut.
TEST(FieldCtrlsTest, MaximumLengthsHoldForTypingOnly) {
  const String longText = K("11개월 가나다라마바사아자차카타파하 0123456789012345678901234567890123456789");
  for (const LengthCase& c : EditKinds()) {
    SCOPED_TRACE(c.name);
    QWidget page;
    TDIDOSEdit* field = c.make(&page);
    EXPECT_EQ(field->MaxLength(), c.maxLength);
    field->SetText(longText);
    EXPECT_EQ(field->Text(), longText);
    // Such a text still counts as finished input; typing may shorten it but not lengthen it.
    EXPECT_TRUE(field->hasAcceptableInput());
    TypeText(*field, QStringLiteral("9"));
    EXPECT_EQ(field->Text(), c.maxLength == 0 ? longText + "9" : longText);
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(field, &backspace);
    EXPECT_EQ(field->Text(), c.maxLength == 0 ? longText : longText.substr(0, longText.size() - 1));
    field->SetText("");
    TypeText(*field, QString(40, QLatin1Char('7')));
    EXPECT_EQ(field->Text().size(), c.maxLength == 0 ? 40u : static_cast<std::size_t>(c.maxLength));
    // A Korean syllable is two bytes: it goes in only while both fit.
    field->SetText(String(static_cast<std::size_t>(std::max(c.maxLength, 1) - 1), '1'));
    Commit(*field, QStringLiteral("가"));
    EXPECT_EQ(field->Text().size(), c.maxLength == 0 ? 2u : static_cast<std::size_t>(c.maxLength - 1));
  }
}

// Pasted text goes in as far as it fits, whole characters only; a paste into a full field, or into
// a longer text the program set, adds nothing.
TEST(FieldCtrlsTest, PastedTextIsCutToWhatFits) {
  struct Case {
    const char* name;
    std::function<TDIDOSEdit*(QWidget*)> make;
    const char* text;
    int cursor;  // -1: at the end
    const char* pasted;
    const char* expected;
  };
  const auto regiNum = [](QWidget* p) { return new TDIDOSRegiNum(p); };
  const auto chartNo = [](QWidget* p) { return new TDIDOSChartNo(p); };
  const auto patient = [](QWidget* p) { return new TDIDOSPatient(p); };
  const Case cases[] = {
      {"a number with a blank after it", regiNum, "", -1, "750312-1234567 ", "750312-1234567"},
      {"a long number", chartNo, "", -1, "123456789012", "12345678"},
      {"into the middle", chartNo, "1290", 2, "345678", "12345690"},
      {"syllables after a syllable", patient, "홍", -1, "가나다라마바", "홍가나다라"},
      {"half a syllable never", patient, "a", -1, "가나다라마바", "a가나다라"},
      {"a full field", chartNo, "12345678", -1, "9", "12345678"},
      {"the program's longer text", patient, "가나다라마바사", -1, "아", "가나다라마바사"},
      {"what fits as it is", patient, "홍", -1, "길동", "홍길동"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget page;
    TDIDOSEdit* field = c.make(&page);
    field->SetText(K(c.text));
    field->setCursorPosition(c.cursor < 0 ? field->text().size() : c.cursor);
    QApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    QApplication::sendEvent(field, &paste);
    EXPECT_EQ(AnsiToUtf8(field->Text()), c.expected);
  }
  // Pasting from the field's own menu cuts as Ctrl+V does.
  {
    QWidget page;
    TDIDOSChartNo chart(&page);
    QApplication::clipboard()->setText(QStringLiteral("123456789012"));
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
    QApplication::sendEvent(&chart, &menuEvent);
    QAction* pasteAction = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* menu = qobject_cast<QMenu*>(top); menu != nullptr && menu->isVisible()) {
        for (QAction* action : menu->actions()) {
          if (action->text().contains(QStringLiteral("Paste"))) pasteAction = action;
        }
      }
    }
    ASSERT_NE(pasteAction, nullptr);
    pasteAction->trigger();
    EXPECT_EQ(chart.Text(), "12345678");
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Once the menu is gone, a paste from the program's side is refused whole, as before.
    chart.SetText("");
    chart.paste();
    EXPECT_EQ(chart.Text(), "");
  }
  // A text the program sets through Qt's own call is not cut either.
  QWidget page;
  TDIDOSPatient name(&page);
  static_cast<QLineEdit&>(name).setText(QStringLiteral("가나다라마바사"));
  EXPECT_EQ(AnsiToUtf8(name.Text()), "가나다라마바사");
}

// Korean text in a field of every kind stays through zoom and prints as it stands.
TEST(FieldCtrlsTest, KoreanTextInEveryKind) {
  const String text = K("가나다 똠방각하 123");
  for (const LengthCase& c : EditKinds()) {
    SCOPED_TRACE(c.name);
    QWidget page;
    TDIDOSEdit* field = c.make(&page);
    field->setGeometry(10, 20, 90, 18);
    field->StoreDesign();
    field->SetText(text);
    field->Zoom(150);
    field->Zoom(100);
    EXPECT_EQ(field->Text(), text);
    TRecordingCanvas canvas;
    field->PrintField(canvas, TPrintPlacement{});
    EXPECT_EQ(canvas.Calls().back(), "text 13,23 가나다 똠방각하 123");
  }
  QWidget page;
  for (TDIDOSMemo* memo :
       std::initializer_list<TDIDOSMemo*>{new TDIDOSNormal(&page), new TDIDOSAddress(&page),
                                          new TDIDOSDiag(&page), new TDIDOSPhenom(&page)}) {
    memo->setGeometry(10, 20, 300, 60);
    memo->StoreDesign();
    memo->SetText(text + "\n" + text);
    memo->Zoom(66);
    EXPECT_EQ(memo->Text(), text + "\n" + text);
    TRecordingCanvas canvas(10);
    memo->PrintField(canvas, TPrintPlacement{});
    EXPECT_EQ(canvas.Calls().back(), "text 13,34 가나다 똠방각하 123");
  }
}

TEST(FieldCtrlsTest, MemoLengthsHoldForTypingOnly) {
  QWidget page;
  TDIDOSAddress address(&page);
  EXPECT_EQ(address.MaxLength(), 60);
  const String longAddress =
      K("경기도 성남시 분당구 정자동 404 한국아파트 101동 1001호 (정자동, 한국마을) 우편번호 13561");
  ASSERT_GT(longAddress.size(), 60u);
  address.SetText(longAddress);
  EXPECT_EQ(address.Text(), longAddress);

  address.SetText(String(58, 'a'));
  address.moveCursor(QTextCursor::End);
  TypeText(address, QStringLiteral("bcd"));
  EXPECT_EQ(address.Text(), String(58, 'a') + "bc");
  TypeText(address, QStringLiteral("e"));
  EXPECT_EQ(address.Text().size(), 60u);
  // A syllable that no longer fits stays out; pasted text is cut to what fits.
  address.SetText(String(59, 'a'));
  address.moveCursor(QTextCursor::End);
  Commit(address, QStringLiteral("가"));
  EXPECT_EQ(address.Text(), String(59, 'a'));
  address.SetText(String(55, 'a'));
  address.moveCursor(QTextCursor::End);
  QApplication::clipboard()->setText(QStringLiteral("가나다라"));
  address.paste();
  EXPECT_EQ(AnsiToUtf8(address.Text()), std::string(55, 'a') + "가나");

  for (TDIDOSMemo* memo : std::initializer_list<TDIDOSMemo*>{new TDIDOSNormal(&page), new TDIDOSDiag(&page),
                                                             new TDIDOSPhenom(&page)}) {
    EXPECT_EQ(memo->MaxLength(), 0);
    TypeText(*memo, QString(300, QLatin1Char('x')));
    EXPECT_EQ(memo->Text().size(), 300u);
    // Tab moves on; it types nothing.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QApplication::sendEvent(memo, &tab);
    EXPECT_EQ(memo->Text().size(), 300u);
  }
}

TEST(FieldCtrlsTest, SexAndRegistrationNumberOnLeaving) {
  struct Case {
    const char* typed;
    const char* left;
  };
  QWidget page;
  TDIDOSSex sex(&page);
  for (const Case& c :
       {Case{"남", "남"}, Case{"1", "남"}, Case{"M", "남"}, Case{"여", "여"}, Case{"2", "여"},
        Case{"F", "여"}, Case{"m", "m"}, Case{"f", "f"}, Case{"3", "3"}, Case{"", ""}, Case{" M", " M"}}) {
    sex.SetText(K(c.typed));
    Leave(sex);
    EXPECT_EQ(AnsiToUtf8(sex.Text()), c.left) << c.typed;
  }

  TDIDOSRegiNum number(&page);
  for (const Case& c : {Case{"7503121234567", "750312-1234567"}, Case{"750312-1234567", "750312-1234567"},
                        Case{"75031", "75031-"}, Case{"75031212345678", "750312-1234567"},
                        Case{"750312", "750312-"}, Case{"", ""}, Case{"7503121", "750312-1"}}) {
    number.SetText(c.typed);
    Leave(number);
    EXPECT_EQ(number.Text(), c.left) << c.typed;
  }

  TDIDOSAge age(&page);
  age.SetText(K("11개월"));
  Leave(age);
  EXPECT_EQ(AnsiToUtf8(age.Text()), "11개월");
}

const char kAccuracy[] = "생년월일 입력이 정확하지 않습니다.";
const char kDateAccuracy[] = " 날짜 입력이 정확하지 않습니다! ";
const char kFormat[] = "[yyyy-mm-dd] 형식으로 날짜를 입력하시기 바랍니다.";

// Birth dates, and dates when the clinic checks them: "yyyy-mm-dd" of a day that exists stays (in
// that form), anything else gives a message and an empty field.
TEST(FieldCtrlsTest, DatesOnLeaving) {
  struct Case {
    const char* typed;
    const char* left;
    const char* message;  // null: none
  };
  const Case cases[] = {
      {"2024-02-29", "2024-02-29", nullptr},   {"", "", nullptr},           {" 2024-3-5 ", "", kFormat},
      {"2024-02-30", "", kAccuracy},           {"20240305", "", kFormat},   {"2024/03/05", "", kAccuracy},
      {"2024-13-01", "", kAccuracy},           {"2024-03-5 ", "", kFormat}, {"abcdefghij", "", kAccuracy},
      {"  2024-03-05", "2024-03-05", nullptr},
  };
  for (const bool dateField : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (dateField ? "date " : "birth ") << "'" << c.typed << "'");
      QWidget page;
      std::unique_ptr<TDIDOSEdit> field;
      if (dateField) {
        field = std::make_unique<TDIDOSDate>(&page);
      } else {
        field = std::make_unique<TDIDOSBirth>(&page);
      }
      const bool saved = DateFieldsChecked;
      DateFieldsChecked = true;
      TModalScript script;
      const char* message = c.message == kAccuracy && dateField ? kDateAccuracy : c.message;
      if (message != nullptr) script.OnBox(K(message), mrOk);
      field->SetText(c.typed);
      Leave(*field);
      DateFieldsChecked = saved;
      EXPECT_EQ(field->Text(), c.left);
    }
  }
  // Without the clinic's option a date field is left as it was typed.
  QWidget page;
  TDIDOSDate date(&page);
  DateFieldsChecked = false;
  TModalScript none;
  date.SetText("2024-02-30");
  Leave(date);
  EXPECT_EQ(date.Text(), "2024-02-30");
}

// A shown window with a birth-date field, which has the focus, and a field after it.
struct TBirthWindow {
  TBirthWindow() {
    next.move(0, 40);
    window.show();
    window.activateWindow();
    QApplication::processEvents();
    birth.setFocus();
    QApplication::processEvents();
  }
  QWidget window;
  TDIDOSBirth birth{&window};
  TDIDOSPatient next{&window};
};

// A refused date takes the focus back once the move that left it is done.
TEST(FieldCtrlsTest, RefusedDateTakesTheFocusBack) {
  TBirthWindow shown;
  TDIDOSBirth& birth = shown.birth;
  TModalScript script;
  script.OnBox(K(kAccuracy), mrOk);
  birth.SetText("2023-02-29");
  shown.next.setFocus();
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(birth.Text(), "");
  EXPECT_EQ(QApplication::focusWidget(), &birth);
}

// A pop-up menu over a field, or another window in front, neither leaves nor enters it: a half
// typed birth date stays unchecked, and the page hears of no exit (which would forget the field's
// link group before its patient menu acts) and no second entry; the focus colours stay. A field
// the window gives the focus as it first comes to the front is entered.
TEST(FieldCtrlsTest, APopUpOrAnotherWindowIsNoMoveBetweenFields) {
  for (const Qt::FocusReason reason : {Qt::PopupFocusReason, Qt::ActiveWindowFocusReason}) {
    SCOPED_TRACE(reason);
    QWidget page;
    TDIDOSBirth birth(&page);
    TDIDOSAddress address(&page);
    std::vector<std::string> calls;
    birth.OnEnter = [&] { calls.push_back("birth enter"); };
    birth.OnExit = [&] { calls.push_back("birth exit"); };
    address.OnEnter = [&] { calls.push_back("address enter"); };
    address.OnExit = [&] { calls.push_back("address exit"); };
    const auto send = [](QWidget& w, QEvent::Type type, Qt::FocusReason why) {
      QFocusEvent event(type, why);
      QApplication::sendEvent(&w, &event);
    };
    const auto base = [](const QWidget& w) { return w.palette().color(QPalette::Base).rgb() & 0xFFFFFF; };

    TModalScript none;
    birth.SetText("1990");
    send(birth, QEvent::FocusIn, Qt::TabFocusReason);
    send(birth, QEvent::FocusOut, reason);
    EXPECT_EQ(base(birth), FocusBackgroundRgb);
    send(birth, QEvent::FocusIn, reason);
    EXPECT_EQ(birth.Text(), "1990");
    EXPECT_EQ(calls, std::vector<std::string>{"birth enter"});
    // Tab leaves it at last, and the date is checked.
    none.OnBox(K(kFormat), mrOk);
    send(birth, QEvent::FocusOut, Qt::TabFocusReason);
    EXPECT_EQ(birth.Text(), "");
    EXPECT_EQ(base(birth), 0xFFFFFFu);

    calls.clear();
    address.SetText(K("서울"));
    send(address, QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    send(address, QEvent::FocusOut, reason);
    send(address, QEvent::FocusIn, reason);
    EXPECT_EQ(base(address), FocusBackgroundRgb);
    EXPECT_EQ(calls, std::vector<std::string>{"address enter"});
    send(address, QEvent::FocusOut, Qt::MouseFocusReason);
    EXPECT_EQ(calls, (std::vector<std::string>{"address enter", "address exit"}));
  }
}

// The same on a shown window: the page's pop-up menu opens over a half-typed birth date and closes.
TEST(FieldCtrlsTest, APopUpMenuLeavesAHalfTypedDateAlone) {
  TBirthWindow shown;
  TDIDOSBirth& birth = shown.birth;
  ASSERT_EQ(QApplication::focusWidget(), &birth);
  int exits = 0;
  birth.OnExit = [&] { ++exits; };
  TModalScript none;
  birth.SetText("1990");
  QMenu menu;
  menu.addAction(QStringLiteral("x"));
  menu.popup(birth.mapToGlobal(QPoint(5, 5)));
  QApplication::processEvents();
  menu.close();
  QApplication::processEvents();
  EXPECT_EQ(birth.Text(), "1990");
  EXPECT_EQ(exits, 0);
}

TEST(FieldCtrlsTest, DateFieldStartsWithTodayAndInstitutionNumbers) {
  const PinnedClock clock(2026, 12, 14, 9, 30);
  QWidget page;
  TDIDOSDate date(&page);
  EXPECT_EQ(date.Text(), "2026-12-14");
  date.SetDate(EncodeDate(2024, 3, 5) + 0.75);
  EXPECT_EQ(date.Text(), "2024-03-05");

  TDIDOSHNum number(&page);
  number.SetNumbers("12345678", "87654321", "55555555");
  EXPECT_EQ(number.SelectedNumber(), 1);
  number.SelectNumber(2);
  EXPECT_EQ(number.SelectedNumber(), 2);
  EXPECT_EQ(number.Text(), "87654321");
  number.SelectNumber(4);
  EXPECT_EQ(number.SelectedNumber(), 2);
  EXPECT_EQ(number.Text(), "87654321");
  number.SelectNumber(3);
  EXPECT_EQ(number.Text(), "55555555");

  TDIDOSHospital clinic(&page);
  EXPECT_EQ(clinic.palette().color(QPalette::Text).rgb() & 0xFFFFFF, 0x000080u);
}

}  // namespace
}  // namespace halvoy::test
