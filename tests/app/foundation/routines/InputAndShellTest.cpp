/*
 * Checks the input-mode switch, the deletion of a memo line and the opening of web pages, using
 * real Qt widgets but no browser. The widget tests prepare a widget, call the function and read
 * the widget's state back. The page test swaps in an opener that records addresses and gives a
 * fixed answer, so the order and the result of the calls can be compared.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QUrl>
#include <vector>

#include "app/foundation/routines/InputAndShell.h"
#include "platform/ui/QtText.h"

namespace halvoy {
namespace {

TEST(InputAndShellTest, ImeModeIsKeptOnWindowsWithAnInputMethod) {
  QLineEdit edit;
  ASSERT_TRUE(edit.testAttribute(Qt::WA_InputMethodEnabled));
  edit.setInputMethodHints(Qt::ImhNoPredictiveText);
  EXPECT_FALSE(IsHangulMode(&edit));

  // False asks for Hangul, true for Latin. The Latin hint is added to the hints already there and
  // taken out alone, so ImhNoPredictiveText must survive each switch.
  SetImeMode(&edit, false);
  EXPECT_TRUE(IsHangulMode(&edit));
  EXPECT_EQ(edit.inputMethodHints(), Qt::ImhNoPredictiveText);
  SetImeMode(&edit, true);
  EXPECT_FALSE(IsHangulMode(&edit));
  EXPECT_EQ(edit.inputMethodHints(), Qt::ImhNoPredictiveText | Qt::ImhPreferLatin);
  SetImeMode(&edit, false);
  EXPECT_TRUE(IsHangulMode(&edit));
  EXPECT_EQ(edit.inputMethodHints(), Qt::ImhNoPredictiveText);
  // The mode is the window's alone: properties others keep on it stay, and count for nothing.
  edit.setProperty("other", true);
  SetImeMode(&edit, true);
  EXPECT_FALSE(IsHangulMode(&edit));
  EXPECT_TRUE(edit.property("other").toBool());
  SetImeMode(&edit, true);
  EXPECT_FALSE(IsHangulMode(&edit)) << "set twice";
  SetImeMode(&edit, false);
  EXPECT_TRUE(IsHangulMode(&edit));
  EXPECT_TRUE(edit.property("other").toBool());

  // Without an input method there is nothing to switch, and it counts as Korean.
  QLabel label;
  // Guards the premise: if the label accepted an input method, the checks below would exercise the
  // wrong branch.
  ASSERT_FALSE(label.testAttribute(Qt::WA_InputMethodEnabled));
  SetImeMode(&label, true);
  EXPECT_TRUE(IsHangulMode(&label));
  EXPECT_EQ(label.inputMethodHints(), Qt::ImhNone);
  EXPECT_TRUE(IsHangulMode(nullptr));
  SetImeMode(nullptr, true);
}

TEST(InputAndShellTest, DeleteMemoLineTakesTheLineWithItsBreak) {
  const struct {
    const char* text;
    Integer line;
    const char* expected;
    int caret;
  } cases[] = {
      {"first\nsecond\nthird", 0, "second\nthird", 0},
      {"first\nsecond\nthird", 1, "first\nthird", 6},
      {"first\nsecond\nthird", 2, "first\nsecond\n", 13},
      {"first\nsecond\nthird", 3, "first\nsecond\nthird", -1},
      {"first\nsecond\nthird", -1, "first\nsecond\nthird", -1},
      {"first\n\nthird", 1, "first\nthird", 6},
      {"only", 0, "", 0},
      {"", 0, "", 0},
      {"가나\n다라", 0, "다라", 0},
  };
  for (const auto& c : cases) {
    QPlainTextEdit memo;
    memo.setPlainText(QString::fromUtf8(c.text));
    // Starting at the end tells an untouched caret from one moved to where the line was deleted.
    memo.moveCursor(QTextCursor::End);
    const int end = memo.textCursor().position();
    DeleteMemoLine(&memo, c.line);
    EXPECT_EQ(memo.toPlainText().toStdString(), c.expected) << c.text << ", line " << c.line;
    EXPECT_EQ(memo.textCursor().position(), c.caret < 0 ? end : c.caret) << c.text << ", line " << c.line;
    // One edit the user can take back.
    memo.undo();
    // setPlainText clears the undo history, so this single undo can only take back the deletion.
    EXPECT_EQ(memo.toPlainText().toStdString(), c.text) << c.text << ", line " << c.line;
  }
  DeleteMemoLine(nullptr, 0);
}

class TRecordingOpener : public IUrlOpener {
 public:
  explicit TRecordingOpener(bool answer) : answer_(answer) {}
  bool Open(const String& address) override {
    opened.push_back(address);
    return answer_;
  }
  std::vector<String> opened;

 private:
  bool answer_;
};

TEST(InputAndShellTest, WebPagesOpenThroughTheOpener) {
  const auto opener = std::make_shared<TRecordingOpener>(true);
  SetUrlOpener(opener);
  EXPECT_TRUE(OpenMakerHomePage());
  EXPECT_TRUE(OpenHealthInfoSite());
  EXPECT_EQ(opener->opened, (std::vector<String>{MakerHomePageAddress(), HealthInfoSiteAddress()}));
  for (const String& address : opener->opened) {
    const QUrl url(ToQString(address));
    EXPECT_TRUE(url.isValid() && url.scheme() == "https") << address;
  }
  // Two equal addresses would let a mix-up of the pages slip through the list check above.
  EXPECT_NE(MakerHomePageAddress(), HealthInfoSiteAddress());

  // A browser that does not take the page is reported.
  SetUrlOpener(std::make_shared<TRecordingOpener>(false));
  EXPECT_FALSE(OpenMakerHomePage());
  // The opener would otherwise stay set after the test ends.
  SetUrlOpener(nullptr);
}

}  // namespace
}  // namespace halvoy
