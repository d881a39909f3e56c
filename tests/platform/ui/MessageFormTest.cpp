/*
 * Checks the message box by building real boxes and comparing their geometry, copied text and
 * results with values worked out here, then checks the modal call beneath them. Layout tests
 * create a box without running it and find its parts by object name. Tests that need an answer
 * install a TModalScript, whose handler gets the live dialog, acts on it and returns a result to
 * the waiting call. Application-wide state that a test changes, such as the font, the layout
 * direction, the display name and the modal responder, is put back within that test, because all
 * of them share one application object.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Dispatcher.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

// The literals here are UTF-8 while the box functions take ANSI text, so Korean messages go
// through this. Plain ASCII such as "?" is passed as it is.
String Ansi(const char* utf8) { return Utf8ToAnsi(utf8); }

// The whole screen, not the part left free by panels: both the wrap limit and the centring are
// measured against it.
QRect ScreenRect() { return QGuiApplication::primaryScreen()->geometry(); }

// Searches the whole tree under the box by object name and gives null when there is no match. The
// names "Image", "Bevel" and "Message" are therefore something the box must keep.
QWidget* Child(const QWidget& box, const char* name) {
  return box.findChild<QWidget*>(QString::fromLatin1(name));
}

// The layout worked out again from the box's own font: the text measured with word wrap at most
// half the screen wide, the symbol beside it, the buttons at least 95 wide.
struct TExpectedLayout {
  // Only the size of this rectangle is used; where the text goes is worked out in the test.
  QRect text;
  int button_width;
  int width;
  int height;
};

// Reads the font and the button captions from the finished box, so the expectation holds on
// machines with different fonts. The fixed pixel numbers are repeated here on purpose: a changed
// metric in the box must fail the test.
TExpectedLayout Expect(const TMessageForm& box, const QString& text, bool symbol) {
  const QFontMetrics metrics(box.font());
  TExpectedLayout layout{};
  // The zero height does not limit the result; the text wraps at the width and grows downwards as
  // far as it needs.
  layout.text = metrics.boundingRect(QRect(0, 0, ScreenRect().width() / 2, 0),
                                     Qt::AlignLeft | Qt::TextWordWrap | Qt::TextExpandTabs, text);
  layout.button_width = 95;
  int count = 0;
  // A button that was not asked for comes back as null, so this both counts the row and finds the
  // widest caption.
  for (int b = 0; b < kMsgDlgBtnCount; ++b) {
    const QPushButton* push = box.Button(static_cast<TMsgDlgBtn>(b));
    if (push == nullptr) continue;
    ++count;
    // The ampersand marks the shortcut letter and takes no room when drawn, so it is taken out of
    // a copy before measuring.
    layout.button_width =
        std::max(layout.button_width, metrics.horizontalAdvance(QString(push->text()).remove('&')) + 8);
  }
  // 58 is the 48 pixel symbol and a gap of 10, which puts the text at 25 + 58 = 83 when there is a
  // symbol.
  const int block_width = layout.text.width() + (symbol ? 58 : 0);
  const int block_height = symbol ? std::max(48, layout.text.height()) : layout.text.height();
  // Each button counts with a 4 pixel gap, and 50 is the 25 pixel margin on both sides. Nine
  // buttons of 95 need 9 * 99 + 50 = 941 pixels, however short the text is.
  layout.width = std::max(block_width, count * (layout.button_width + 4)) + 50;
  layout.height = block_height + 25 + 10 + 40;
  return layout;
}

// One box to build; the name labels both the failure trace and the screenshot.
struct TLayoutCase {
  const char* name;
  const char* text;
  TMsgDlgType type;
  TMsgDlgButtons buttons;
};

// Covers each thing that can decide the size: the symbol's height, no symbol at all, a row of
// buttons wider than the text, an explicit line break and text that has to wrap.
TEST(MessageFormTest, LayoutFollowsTheFixedMetrics) {
  const TLayoutCase cases[] = {
      {"information", "저장되었습니다.", mtInformation, mbOKOnly},
      {"warning", "출력할 프린터가 없습니다.", mtWarning, mbOKCancel},
      {"error",
       "실행모듈(HLVResource.dll)을 찾을 수 없습니다.\r\nHalvoy2012 실행파일 폴더를 확인해 주시기 바랍니다",
       mtError, mbOKOnly},
      {"confirmation", "서식을 바꾸면 입력한 내용이 지워집니다. 계속할까요?", mtConfirmation, mbYesNoCancel},
      {"custom", "증명서를 발급했습니다.", mtCustom, mbOKOnly},
      {"many buttons", "?", mtWarning,
       TMsgDlgButtons{mbYes, mbNo, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp}},
      {"long text",
       "이 문장은 화면 너비의 절반보다 길어서 여러 줄로 나뉘어야 합니다. 이 문장은 화면 너비의 절반보다 "
       "길어서 "
       "여러 줄로 나뉘어야 합니다. 이 문장은 화면 너비의 절반보다 길어서 여러 줄로 나뉘어야 합니다.",
       mtInformation, mbOKOnly},
  };
  for (const TLayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<TMessageForm> box = CreateMessageBox(Ansi(c.text), c.type, c.buttons);
    const bool symbol = c.type != mtCustom;
    // The box is expected to lay out a CR LF pair as one line break, so the text is measured with
    // a bare newline.
    const QString shown = QString::fromUtf8(c.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const TExpectedLayout expected = Expect(*box, shown, symbol);
    EXPECT_EQ(box->size(), QSize(expected.width, expected.height));
    // The two halves are rounded down separately. On a screen 1024 wide, a box of 301 goes to 512
    // - 150 = 362, whereas halving the difference would give 361.
    EXPECT_EQ(box->pos(), QPoint(ScreenRect().width() / 2 - expected.width / 2,
                                 ScreenRect().height() / 2 - expected.height / 2));

    const QWidget* image = Child(*box, "Image");
    EXPECT_EQ(image != nullptr, symbol);
    if (image != nullptr) {
      EXPECT_EQ(image->geometry(), QRect(25, 20, 48, 48));
    }
    const auto* bevel = qobject_cast<const QFrame*>(Child(*box, "Bevel"));
    ASSERT_NE(bevel, nullptr);
    EXPECT_EQ(bevel->geometry(), QRect(0, expected.height - 35, expected.width, 2));
    EXPECT_EQ(bevel->frameShadow(), QFrame::Sunken);
    const QWidget* message = Child(*box, "Message");
    ASSERT_NE(message, nullptr);
    const int message_height = expected.text.height();
    EXPECT_EQ(message->geometry(), QRect(symbol ? 83 : 25, (expected.height - (message_height + 35)) / 2,
                                         expected.text.width(), message_height));
    EXPECT_LE(message->width(), ScreenRect().width() / 2);

    // The buttons in table order, the row ending 4 pixels short of the right edge.
    int x = -1;
    for (int b = 0; b < kMsgDlgBtnCount; ++b) {
      const QPushButton* push = box->Button(static_cast<TMsgDlgBtn>(b));
      if (push == nullptr) continue;
      // The row's start is taken from the first button found; the check after the loop then ties
      // its end to the box's width. Had there been no button, x would still be -1 and that check
      // would fail.
      if (x < 0) x = push->x();
      EXPECT_EQ(push->geometry(), QRect(x, expected.height - 29, expected.button_width, 25)) << b;
      x += expected.button_width + 4;
    }
    EXPECT_EQ(x, expected.width);

    box->show();
    test::SaveScreenshot(*box, c.name);
  }
}

TEST(MessageFormTest, OneShortLineInAnInformationBoxIs123High) {
  const std::unique_ptr<TMessageForm> box =
      CreateMessageBox(Ansi("저장되었습니다."), mtInformation, mbOKOnly);
  EXPECT_EQ(box->height(), 48 + 25 + 10 + 40);
  const std::unique_ptr<TMessageForm> custom = CreateMessageBox(Ansi("저장되었습니다."), mtCustom, mbOKOnly);
  EXPECT_LT(custom->height(), 123);  // no symbol holds it up to 48
  EXPECT_EQ(Child(*custom, "Message")->x(), 25);
}

// Right to left, the text moves to the other side of the symbol's column; the rest stays.
TEST(MessageFormTest, RightToLeftMirrorsTheText) {
  // The direction belongs to the whole application, so it is set just while the boxes are made.
  // The positions are checked after it is back to left to right, so they must outlast the switch.
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  const std::unique_ptr<TMessageForm> box =
      CreateMessageBox(Ansi("저장되었습니다."), mtInformation, mbOKOnly);
  const std::unique_ptr<TMessageForm> custom = CreateMessageBox(Ansi("저장되었습니다."), mtCustom, mbOKOnly);
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  const QWidget* message = Child(*box, "Message");
  // The 83 pixels that lie left of the text otherwise now lie right of it: in a box 300 wide, a
  // text of 100 starts at 117.
  EXPECT_EQ(message->x(), box->width() - 83 - message->width());
  EXPECT_EQ(Child(*box, "Image")->x(), 25);
  const QWidget* plain = Child(*custom, "Message");
  EXPECT_EQ(plain->x(), custom->width() - 25 - plain->width());
}

// Captions wider than 95 pixels in the box's font widen every button to the widest + 8.
TEST(MessageFormTest, WideCaptionsWidenEveryButton) {
  // The font is registered for the class name QMessageBox, which the box must take up although it
  // is a TMessageForm. It has to keep that font after the restore below, since the captions are
  // measured with box->font().
  const QFont saved = QApplication::font("QMessageBox");
  QFont large = saved;
  large.setPixelSize(40);
  QApplication::setFont(large, "QMessageBox");
  const std::unique_ptr<TMessageForm> box = CreateMessageBox("?", mtWarning, {mbOK, mbNoToAll});
  QApplication::setFont(saved, "QMessageBox");
  const QFontMetrics metrics(box->font());
  const int widest = metrics.horizontalAdvance(QString::fromUtf8("전부안함(o)")) + 8;
  // Without this the test could pass on the 95 pixel minimum alone and prove nothing about wide
  // captions.
  ASSERT_GT(widest, 95);
  EXPECT_EQ(box->Button(mbOK)->width(), widest);
  EXPECT_EQ(box->Button(mbNoToAll)->width(), widest);
}

// Delivers the press at once, so its effect can be checked on the next line. Qt passes a key that
// a widget does not accept on to its parent, which is how a press on a button can reach the box.
void SendKey(QWidget& widget, int key, Qt::KeyboardModifiers modifiers) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(&widget, &press);
}

TEST(MessageFormTest, CtrlCCopiesTheWholeBoxAsText) {
  const QString saved = QGuiApplication::applicationDisplayName();
  // Set while the boxes are made: the custom box has no heading of its own type and shows this
  // name. It must still copy the name after the restore, while the confirmation box copies its own
  // heading.
  QGuiApplication::setApplicationDisplayName(QStringLiteral("증명서 발급"));
  const std::unique_ptr<TMessageForm> box =
      CreateMessageBox(Ansi("저장할까요?\r\n두 번째 줄"), mtConfirmation, mbYesNoCancel);
  const std::unique_ptr<TMessageForm> custom = CreateMessageBox(Ansi("끝"), mtCustom, {mbOK, mbHelp});
  QGuiApplication::setApplicationDisplayName(saved);
  QClipboard* clipboard = QGuiApplication::clipboard();

  const char* divider = "---------------------------\r\n";
  // Heading, message and captions stand between dividers, with CR LF line ends. Three spaces
  // follow every caption, the last one too, and the shortcut ampersands are gone.
  const std::string expected = std::string(divider) + "질문\r\n" + divider + "저장할까요?\r\n두 번째 줄\r\n" +
                               divider + "예(Y)   아니오(N)   취소(C)   \r\n" + divider;
  clipboard->setText(QStringLiteral("before"));
  box->show();
  // Focus is on a button, as a user would have it; the key reaches the box all the same.
  SendKey(*box->Button(mbYes), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text().toStdString(), expected);
  EXPECT_EQ(box->CopyText().toStdString(), expected);

  // Only Ctrl alone copies.
  const Qt::KeyboardModifiers others[] = {Qt::ControlModifier | Qt::ShiftModifier,
                                          Qt::ControlModifier | Qt::AltModifier, Qt::NoModifier};
  for (const Qt::KeyboardModifiers modifiers : others) {
    // Put back before every press, so text left from an earlier copy cannot pass for a new one or
    // hide it.
    clipboard->setText(QStringLiteral("before"));
    SendKey(*box, Qt::Key_C, modifiers);
    EXPECT_EQ(clipboard->text(), QStringLiteral("before")) << modifiers;
  }
  // Neither copying nor the other key presses may close the box.
  EXPECT_TRUE(box->isVisible());

  SendKey(*custom, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text().toStdString(), std::string(divider) + "증명서 발급\r\n" + divider + "끝\r\n" +
                                                 divider + "확인(O)   도움말(H)   \r\n" + divider);
}

// Enter presses the button that has the focus, as a user who moved to it expects; away from the
// buttons it presses the default one.
TEST(MessageFormTest, EnterPressesTheFocusedButtonElseTheDefault) {
  struct Case {
    const char* name;
    TMsgDlgButtons buttons;
    std::optional<TMsgDlgBtn> focused;  // nothing: the key goes to the box itself
    TModalResult expected;
  };
  const Case cases[] = {
      {"no of yes no", mbYesNo, mbNo, mrNo},
      {"cancel of yes no cancel", mbYesNoCancel, mbCancel, mrCancel},
      {"cancel of ok cancel", mbOKCancel, mbCancel, mrCancel},
      {"the default itself", mbYesNo, mbYes, mrYes},
      {"the box", mbYesNo, std::nullopt, mrYes},
  };
  for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (key == Qt::Key_Return ? " return" : " enter"));
      test::TModalScript script;
      // A box still visible after the key yields mrIgnore, which no case expects, so a key that
      // did nothing fails. Otherwise mrNone leaves the result that the box itself was closed with.
      script.OnDialog<TMessageForm>([&](TMessageForm& box) {
        QWidget* target = c.focused ? static_cast<QWidget*>(box.Button(*c.focused)) : &box;
        SendKey(*target, key, Qt::NoModifier);
        return box.isVisible() ? mrIgnore : mrNone;
      });
      EXPECT_EQ(ShowMessageBox(Ansi("삭제할까요?"), mtConfirmation, c.buttons), c.expected);
    }
  }
}

// Where the box comes up: centred, or with the edges given; a negative coordinate keeps that
// direction centred.
TEST(MessageFormTest, ShownAtTheGivenEdgesElseCentred) {
  struct Case {
    int x;
    int y;
    bool centre_x;
    bool centre_y;
  };
  // The last case shows that 0 is a real edge and not a request to centre; the mixed ones show
  // that each direction is decided on its own.
  const Case cases[] = {{-1, -1, true, true},
                        {100, 50, false, false},
                        {100, -1, false, true},
                        {-5, 70, true, false},
                        {0, 0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    QPoint shown;
    QSize size;
    // Starts at a value other than the 17 passed below, so a handler that never ran is noticed.
    Integer help = -1;
    test::TModalScript script;
    // Position, size and help context are copied while the box is up, as the call hands back
    // nothing but the result.
    script.OnDialog<TMessageForm>([&](TMessageForm& box) {
      shown = box.pos();
      size = box.size();
      help = box.HelpContext();
      return mrOk;
    });
    EXPECT_EQ(ShowMessageBoxAt(Ansi("여기"), mtWarning, mbOKOnly, c.x, c.y, 17), mrOk);
    EXPECT_EQ(shown.x(), c.centre_x ? ScreenRect().width() / 2 - size.width() / 2 : c.x);
    EXPECT_EQ(shown.y(), c.centre_y ? ScreenRect().height() / 2 - size.height() / 2 : c.y);
    EXPECT_EQ(help, 17);
  }
}

// A dialog that frees itself on close is still there when ShowModal returns, on both roads, and
// is freed once the loop runs again.
TEST(ModalSeamTest, ADialogThatFreesItselfOnCloseOutlivesShowModal) {
  // QDialog::exec deletes a dialog with this attribute before it returns, so ShowModal has to hold
  // that off for callers who read fields such as edCount afterwards.
  struct TfmCount : QDialog {
    TfmCount() {
      setAttribute(Qt::WA_DeleteOnClose);
      edCount = new QLineEdit(this);
      auto* ok = new QPushButton(QStringLiteral("OK"), this);
      auto* layout = new QVBoxLayout(this);
      layout->addWidget(edCount);
      layout->addWidget(ok);
      connect(ok, &QPushButton::clicked, this, [this] { done(mrOk); });
    }
    QLineEdit* edCount;
  };
  struct TUser : TObject {
    // Plays the user on the unscripted road: posted before ShowModal, it runs inside the modal
    // loop and finds the dialog as the active modal widget. Clicking OK ends that loop.
    void Type() {
      auto* dialog = dynamic_cast<TfmCount*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      dialog->edCount->setText(QStringLiteral("3"));
      dialog->findChild<QPushButton*>()->click();
    }
  } user;
  for (const bool scripted : {true, false}) {
    SCOPED_TRACE(scripted);
    // The unscripted round takes the responder away, so that ShowModal runs its real loop instead
    // of being answered by the script that main installs. The old responder is kept to be put
    // back.
    TModalResponder* const saved = scripted ? CurrentModalResponder() : SetModalResponder(nullptr);
    std::unique_ptr<test::TModalScript> script;
    if (scripted) {
      script = std::make_unique<test::TModalScript>();
      script->OnDialog<TfmCount>([](TfmCount& d) {
        d.edCount->setText(QStringLiteral("3"));
        d.findChild<QPushButton*>()->click();
        return mrNone;
      });
    } else {
      ASSERT_TRUE(PostToMainThread(MakeMethod<&TUser::Type>(&user)));
    }
    // The dialog frees itself, so nothing here owns it. QPointer turns null when that happens,
    // which lets the test ask whether it is still alive.
    QPointer<TfmCount> dialog(new TfmCount);
    EXPECT_EQ(ShowModal(*dialog), mrOk);
    ASSERT_FALSE(dialog.isNull());
    EXPECT_EQ(dialog->edCount->text(), QStringLiteral("3"));
    script.reset();
    if (!scripted) SetModalResponder(saved);
    // Deferred deletes are asked for by type, because Qt does not carry them out in an ordinary
    // flush of posted events at this level. This stands in for the loop running again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
  }
}

// Widgets live on the application's thread: a box or a modal dialog asked for from another
// thread is refused there, before any widget is made.
TEST(ModalSeamTest, OtherThreadsAreRefused) {
  QDialog dialog;
  std::vector<std::string> errors;
  // The worker only collects messages; they are checked on the main thread after join, so the
  // vector needs no lock.
  std::thread worker([&] {
    const std::function<void()> calls[] = {
        [] { ShowMessageBox("?", mtWarning, mbOKOnly); },
        [] { CreateMessageBox("?", mtWarning, mbOKOnly); },
        [&] { ShowModal(dialog); },
        [] { SetModalResponder(nullptr); },
    };
    for (const auto& call : calls) {
      try {
        call();
        // Each call leaves exactly one entry, refused or not. A call that went through is then
        // reported by its text and does not merely shorten the list.
        errors.emplace_back("no error");
      } catch (const EInvalidOperation& e) {
        errors.emplace_back(e.what());
      }
    }
  });
  worker.join();
  ASSERT_EQ(errors.size(), 4u);
  for (const std::string& error : errors)
    EXPECT_NE(error.find("main thread only"), std::string::npos) << error;
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace halvoy
