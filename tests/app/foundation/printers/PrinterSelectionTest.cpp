// Finding the certificate printer by name, and the printer-selection dialog, on a fake print
// service.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "app/foundation/printers/PrinterSelection.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/QtText.h"
#include "tests/app/foundation/FoundationTestSupport.h"
#include "tests/app/foundation/printers/PrinterTestSupport.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

using test::Cp949;
using test::TModalScript;
using test::TPrinterScope;

// A leading run of three or more backslashes shrinks to two, and the doubled ones inside shrink
// with it; a single leading one grows to two. Without the C++ escapes, \\\server\\hp and
// \server\hp both become \\server\hp. A name that begins with another character comes back as it
// was, even with a double backslash inside.
TEST(PrinterSelectionTest, NetworkPrinterNamesStartWithTwoBackslashes) {
  const std::pair<String, String> cases[] = {
      {"\\\\\\server\\\\hp", "\\\\server\\hp"},
      {"\\\\\\\\server\\\\\\hp", "\\\\server\\hp"},
      {"\\server\\hp", "\\\\server\\hp"},
      {"\\\\server\\hp", "\\\\server\\hp"},
      // Doubled backslashes inside stay unless the name begins with three.
      {"\\\\server\\\\hp", "\\\\server\\\\hp"},
      {"Office", "Office"},
      {"HP\\\\Office", "HP\\\\Office"},
      {"\\", "\\\\"},
      {"", ""},
  };
  for (const auto& [name, normal] : cases) EXPECT_EQ(NormalizePrinterName(name), normal) << name;
}

TEST(PrinterSelectionTest, InstalledPrinterIsFoundWithoutAQuestion) {
  TPrinterScope scope;
  scope.printers->Add("Office");
  scope.printers->Add("\\\\server\\hp");
  const TModalScript script;  // nothing may be asked
  TStringList names;
  EXPECT_EQ(ListPrinterNames(names), 2);

  struct TCase {
    String name;
    bool ask;
    Integer index;
    String after;
  };
  // Letter case does not matter to the match, and a found name is not replaced by the installed
  // spelling: \\\SERVER\\HP finds position 1 but comes back as \\SERVER\HP, in the caller's
  // capitals. With ask off, a missing printer gives -1 and its name is still put in normal form.
  const TCase cases[] = {
      {"office", true, 0, "office"},
      {"\\\\\\SERVER\\\\HP", true, 1, "\\\\SERVER\\HP"},
      {"\\server\\hp", false, 1, "\\\\server\\hp"},
      {"Gone", false, -1, "Gone"},
      {"\\gone", false, -1, "\\\\gone"},
      // A blank name is never asked about, and stays as it is.
      {"", true, -1, ""},
      {"   ", true, -1, "   "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // FindPrinter rewrites its argument, so each row works on a copy and the table keeps the name
    // as first given.
    String name = c.name;
    EXPECT_EQ(FindPrinter(name, c.ask), c.index);
    EXPECT_EQ(name, c.after);
  }
  // Checked after all rows, so neither a printer found at once nor a blank name with ask on has
  // opened the dialog.
  EXPECT_TRUE(script.Shown().empty());
}

// The name \old\hp is normalised first, which is why the message shows \\old\hp. As no such
// printer is installed, the dialog opens and the handler plays the user: it checks the layout,
// picks the third row and presses OK. The picked name then replaces the one passed in.
TEST(PrinterSelectionTest, MissingPrinterAsksTheUserWhoPicksAnother) {
  TPrinterScope scope;
  scope.printers->Add("Office");
  scope.printers->Add("Jammed", TPrinterState::psIdle, {"media-jam-error"});
  scope.printers->Add("Paused", TPrinterState::psStopped, {"paused"});
  // Add hands back the new entry itself, so the change reaches the printer that the dialog lists.
  scope.printers->Add("Refusing").status.acceptingJobs = false;

  TModalScript script;
  script.OnDialog<TfmPrinterSelection>([](TfmPrinterSelection& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("프린터 선택"));
    EXPECT_EQ(dialog.LbMsg()->text(),
              QStringLiteral("[\\\\old\\hp]\n위의 프린터가 존재하지 않아 인쇄를 할 수 없습니다.\n"
                             "아래의 프린터 중 인쇄할 프린터를 선택해주세요."));
    EXPECT_TRUE(dialog.LbMsg()->wordWrap());
    EXPECT_EQ(dialog.LbCancel()->text(), QStringLiteral("취소 버튼 클릭 시 인쇄를 하지 않습니다."));
    EXPECT_EQ(dialog.LbCancel()->palette().color(QPalette::WindowText), QColor(Qt::red));
    QTableWidget* grid = dialog.GridPrinter();
    EXPECT_EQ(grid->columnWidth(0), 244);
    EXPECT_EQ(grid->columnWidth(1), 108);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("프린터 이름"));
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("상태"));
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    // The state column does not simply follow the queue's state: the stopped queue still reads as
    // printable, while the idle one with a media jam and the one refusing jobs do not.
    const std::pair<const char*, QString> rows[] = {
        {"Office", QStringLiteral("출력가능")},
        {"Jammed", QStringLiteral("출력불가")},
        {"Paused", QStringLiteral("출력가능")},
        {"Refusing", QStringLiteral("출력불가")},
    };
    EXPECT_EQ(grid->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
      EXPECT_EQ(grid->item(row, 0)->text(), rows[row].first);
      EXPECT_EQ(grid->item(row, 1)->text(), rows[row].second);
      EXPECT_EQ(grid->item(row, 1)->textAlignment(), int(Qt::AlignCenter));
    }
    grid->selectRow(2);
    dialog.show();
    test::SaveScreenshot(dialog);
    // A name's first ink 2 pixels (and the letter's own side bearing) from its cell's left edge;
    // a state centred in its cell.
    const QImage drawn = grid->viewport()->grab().toImage();
    // Finds the first and last pixel columns holding a dark pixel and returns the blank margins
    // left and right of them. In a cell without text both stay at -1, so the left margin comes out
    // negative and the checks below fail instead of passing on an empty picture.
    const auto ink = [&](const QRect& cell) {
      int left = -1, right = -1;
      for (int x = cell.left(); x <= cell.right(); ++x) {
        for (int y = cell.top() + 1; y < cell.bottom(); ++y) {
          if (qGray(drawn.pixel(x, y)) < 128) {
            if (left < 0) left = x;
            right = x;
          }
        }
      }
      return std::pair(left - cell.left(), cell.right() - right);
    };
    const QRect nameCell = grid->visualRect(grid->model()->index(0, 0));
    const QRect stateCell = grid->visualRect(grid->model()->index(0, 1));
    const auto [nameLeft, nameRight] = ink(nameCell.adjusted(0, 0, -1, -1));
    EXPECT_GE(nameLeft, 2);
    EXPECT_LE(nameLeft, 3);
    // Centred text leaves nearly equal margins; the 2 pixels allow for uneven letter edges and
    // rounding.
    const auto [stateLeft, stateRight] = ink(stateCell.adjusted(0, 0, -1, -1));
    EXPECT_LE(std::abs(stateLeft - stateRight), 2);
    // The OK button itself ends the dialog, so the handler returns mrNone and the button's own
    // result is what gets tested.
    dialog.findChild<QPushButton*>("btnOK")->click();
    return mrNone;
  });
  String name = "\\old\\hp";
  EXPECT_EQ(FindPrinterOrAsk(name), 2);
  EXPECT_EQ(name, "Paused");
}

// However the dialog ends without a chosen row, the result is -1 and the name keeps its normal
// form, not the raw text: \\\srv\\gone comes back as \\srv\gone.
TEST(PrinterSelectionTest, NoChoiceLeavesTheNormalisedName) {
  struct TCase {
    const char* what;
    int printers;
    TModalResult answer;
    bool deselect;
  };
  const TCase cases[] = {
      {"cancelled", 2, mrCancel, false},
      {"closed", 2, mrNone, false},
      // No printer installed: the grid has only its title row, and OK chooses nothing.
      {"OK without printers", 0, mrOk, false},
      {"OK without a row", 2, mrOk, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TPrinterScope scope;
    for (int i = 0; i < c.printers; ++i) scope.printers->Add("P" + std::to_string(i));
    TModalScript script;
    script.OnDialog<TfmPrinterSelection>([&](TfmPrinterSelection& dialog) {
      EXPECT_EQ(dialog.GridPrinter()->rowCount(), c.printers);
      if (c.printers == 0) test::SaveScreenshot(dialog, "empty");
      if (c.deselect) dialog.GridPrinter()->clearSelection();
      return c.answer == mrNone ? mrCancel : c.answer;
    });
    String name = "\\\\\\srv\\\\gone";
    EXPECT_EQ(FindPrinterIndex(name, true), -1);
    EXPECT_EQ(name, "\\\\srv\\gone");
  }
}

// The row picked in the dialog is not used as the position, because the printer list can change
// while the dialog is open; the picked name is looked up afresh. C is picked in row 2: when A goes
// meanwhile, C is found at 1; when C itself goes, the result is -1 and the name stays "Gone".
TEST(PrinterSelectionTest, ChoiceIsLookedUpAgainWhenThePrintersChanged) {
  TPrinterScope scope;
  scope.printers->Add("A");
  scope.printers->Add("B");
  scope.printers->Add("C");
  for (const bool removeChosen : {false, true}) {
    SCOPED_TRACE(removeChosen);
    TModalScript script;
    script.OnDialog<TfmPrinterSelection>([&](TfmPrinterSelection& dialog) {
      dialog.GridPrinter()->selectRow(2);
      // Meanwhile a printer before it goes, or the chosen one.
      scope.printers->printers.erase(scope.printers->printers.begin() + (removeChosen ? 2 : 0));
      return mrOk;
    });
    String name = "Gone";
    EXPECT_EQ(FindPrinterOrAsk(name), removeChosen ? -1 : 1);
    EXPECT_EQ(name, removeChosen ? "Gone" : "C");
    // The scope is shared by both rounds, so the three printers are put back before the next one
    // erases its own.
    scope.printers->printers.clear();
    for (const char* p : {"A", "B", "C"}) scope.printers->Add(p);
  }
}

// "Office" is installed, but a service that is down reports no printers. The dialog still opens,
// with an empty grid, and OK then gives -1 and leaves the name alone.
TEST(PrinterSelectionTest, NoPrintServiceListsNothingAndChoosesNothing) {
  TPrinterScope scope;
  scope.printers->Add("Office");
  scope.printers->serviceDown = true;
  TModalScript script;
  script.OnDialog<TfmPrinterSelection>([](TfmPrinterSelection& dialog) {
    EXPECT_EQ(dialog.GridPrinter()->rowCount(), 0);
    return mrOk;
  });
  String name = Cp949("원무과");
  EXPECT_EQ(FindPrinterOrAsk(name), -1);
  EXPECT_EQ(name, Cp949("원무과"));
}

}  // namespace
}  // namespace halvoy
