/*
 * Finds a printer's position in the installed list by its name and, when the name is not there,
 * can let the user pick another in a dialog. The name is first brought to one form of backslashes,
 * then looked up, and on a miss handed to the dialog, which shows each printer with a state taken
 * from its status word. The pick is looked up again in a fresh list, and both its position and its
 * name go back to the caller; -1 stands for no printer.
 */
#include "app/foundation/printers/PrinterSelection.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "app/foundation/printers/CheckPrinterStatus.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"

namespace halvoy {

Integer ListPrinterNames(TStrings& list) { return GetPrinterList(list); }

// A name that begins with three or more backslashes has every run of them cut to one, and the last
// step puts the second leading one back: \\\srv\\hp becomes \srv\hp and then \\srv\hp. A name that
// begins with exactly two is left as it is, doubles further on included.
String NormalizePrinterName(const String& name) {
  String result = name;
  if (result.starts_with("\\\\\\")) {
    while (result.find("\\\\") != String::npos)
      result = StringReplace(result, "\\\\", "\\", TReplaceFlags(rfReplaceAll));
  }
  if (result.starts_with('\\') && !result.starts_with("\\\\")) result.insert(0, 1, '\\');
  return result;
}

// Looks at two bits, fewer than the fault rows of the message table: a printer that is just paused
// (0x1) reads as able to print, while kNoPrinterStatus has both bits and reads as unable.
String PrinterStateText(Integer status) {
  const auto word = static_cast<Cardinal>(status);
  const bool cannotPrint = (word & (PRINTER_STATUS_ERROR | PRINTER_STATUS_NOT_AVAILABLE)) != 0;
  return Utf8ToAnsi(cannotPrint ? "출력불가" : "출력가능");
}

namespace {

// The grid's cells: the text centred top to bottom; across, centred in the state column and 2
// pixels from the left edge in the name column.
class TPrinterCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QString text = cell.text;
    // With the text taken out, the style draws the cell's background and selection without it; the
    // text is drawn below at its own position and would otherwise appear twice.
    cell.text.clear();
    QStyle* style = cell.widget != nullptr ? cell.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
    const bool selected = cell.state.testFlag(QStyle::State_Selected);
    painter->save();
    painter->setFont(cell.font);
    painter->setPen(cell.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const int across = index.column() == 1 ? Qt::AlignHCenter : Qt::AlignLeft;
    painter->drawText(cell.rect.adjusted(index.column() == 1 ? 0 : 2, 0, 0, 0), across | Qt::AlignVCenter,
                      text);
    painter->restore();
  }
};

}  // namespace

TfmPrinterSelection::TfmPrinterSelection(const String& missing) {
  setObjectName(QStringLiteral("fmPrinterSelection"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("프린터 선택"));
  setFixedSize(400, 356);
  QFont font(QStringLiteral("굴림"));
  font.setPixelSize(12);
  setFont(font);

  lbMsg_ = new QLabel(this);
  lbMsg_->setObjectName(QStringLiteral("lbMsg"));
  lbMsg_->setWordWrap(true);
  lbMsg_->setTextFormat(Qt::PlainText);
  lbMsg_->setGeometry(12, 8, 376, 54);
  const String message = Format(Utf8ToAnsi("[%s]\r\n위의 프린터가 존재하지 않아 %s 할 수 없습니다.\r\n"
                                           "아래의 프린터 중 인쇄할 프린터를 선택해주세요."),
                                {missing, Utf8ToAnsi("인쇄를")});
  lbMsg_->setText(ToQString(message).remove(QLatin1Char('\r')));

  lbCancel_ = new QLabel(QStringLiteral("취소 버튼 클릭 시 인쇄를 하지 않습니다."), this);
  lbCancel_->setObjectName(QStringLiteral("lbCancel"));
  lbCancel_->setGeometry(12, 66, 376, 18);
  QPalette red = lbCancel_->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  lbCancel_->setPalette(red);

  auto* group = new QGroupBox(QStringLiteral("PC등록 프린터"), this);
  group->setObjectName(QStringLiteral("GroupBox1"));
  group->setGeometry(8, 88, 384, 222);
  gridPrinter_ = new QTableWidget(0, 2, group);
  gridPrinter_->setObjectName(QStringLiteral("gridPrinter"));
  gridPrinter_->setGeometry(8, 20, 368, 194);
  gridPrinter_->setColumnWidth(0, 244);
  gridPrinter_->setColumnWidth(1, 108);
  gridPrinter_->verticalHeader()->hide();
  gridPrinter_->setSelectionBehavior(QAbstractItemView::SelectRows);
  gridPrinter_->setSelectionMode(QAbstractItemView::SingleSelection);
  gridPrinter_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gridPrinter_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  gridPrinter_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The view does not take ownership of its delegate, so the grid is made its parent and frees it.
  gridPrinter_->setItemDelegate(new TPrinterCellDelegate(gridPrinter_));

  auto* ok = new QPushButton(QStringLiteral("확인"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setGeometry(212, 318, 86, 28);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { done(mrOk); });
  auto* cancel = new QPushButton(QStringLiteral("취소"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  cancel->setGeometry(304, 318, 86, 28);
  connect(cancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

  FormCreate();
}

// The title row is the grid's header; the printers' rows follow in list order, each with the
// state asked of the print service for that name, so names and states always pair up.
void TfmPrinterSelection::FormCreate() {
  gridPrinter_->setHorizontalHeaderLabels({QStringLiteral("프린터 이름"), QStringLiteral("상태")});
  TStringList names;
  GetPrinterList(names);
  // The rows must exist before setItem fills them; the table then owns the items.
  gridPrinter_->setRowCount(names.Count());
  for (Integer i = 0; i < names.Count(); ++i) {
    auto* name = new QTableWidgetItem(ToQString(names.Strings(i)));
    name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    gridPrinter_->setItem(i, 0, name);
    auto* state = new QTableWidgetItem(ToQString(PrinterStateText(GetPrinterStatusByName(names.Strings(i)))));
    state->setTextAlignment(Qt::AlignCenter);
    gridPrinter_->setItem(i, 1, state);
  }
  // With the first row chosen beforehand, OK without a click takes the first printer.
  if (names.Count() > 0) gridPrinter_->selectRow(0);
}

// The current row can be one the user has deselected, so the selection is tested as well; -1 means
// nothing is chosen.
Integer TfmPrinterSelection::ChosenIndex() const {
  const int row = gridPrinter_->currentRow();
  return row >= 0 && row < gridPrinter_->rowCount() && gridPrinter_->item(row, 0)->isSelected() ? row : -1;
}

namespace {

// Writes name on success alone: a cancel, no chosen row and a printer that has gone in the
// meantime give -1 and leave the caller's name as it was.
Integer AskForPrinter(String& name) {
  TfmPrinterSelection dialog(name);
  if (ShowModal(dialog) != mrOk) return -1;
  const Integer row = dialog.ChosenIndex();
  if (row < 0) return -1;
  // The list again, and the chosen printer looked up in it by name: a printer added or removed
  // since the dialog listed them moves the positions.
  TStringList names;
  ListPrinterNames(names);
  const Integer chosen = names.IndexOf(FromQString(dialog.GridPrinter()->item(row, 0)->text()));
  if (chosen < 0) return -1;
  name = names.Strings(chosen);
  return chosen;
}

}  // namespace

// A blank name gives -1 with no dialog, even when ask is set. Otherwise name comes back normalised
// even if nothing is found, and the dialog shows it in that form; a pick replaces it.
Integer FindPrinterIndex(String& name, bool ask) {
  if (Trim(name).empty()) return -1;
  name = NormalizePrinterName(name);
  TStringList names;
  ListPrinterNames(names);
  const Integer index = names.IndexOf(name);
  if (index == -1 && ask) return AskForPrinter(name);
  return index;
}

Integer FindPrinterOrAsk(String& name) { return FindPrinterIndex(name, true); }

Integer FindPrinter(String& name, bool ask) { return FindPrinterIndex(name, ask); }

}  // namespace halvoy
