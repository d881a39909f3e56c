/*
 * Builds a fixed-size dialog for a printer that is in trouble and lets the user repair it or move
 * the report elsewhere. The constructor creates the widgets, then fills both a full list of
 * printers and a combo box from the printing layer. ExecuteForReport writes the troubled printer's
 * name into a label, takes that printer out of the combo box and runs the form modally. While it
 * is open, the resume and purge buttons read the name back from that label. Only a form ended with
 * mrOk yields a new index, found by looking the chosen name up in the full list.
 */
#include "app/foundation/printers/WarningMsgForPrinterError.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "app/foundation/printers/CheckPrinterStatus.h"
#include "app/foundation/printers/MessageDlgWithTimer.h"
#include "app/foundation/routines/InputAndShell.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Modal.h"
#include "platform/ui/PrinterBackend.h"
#include "platform/ui/QtText.h"

namespace halvoy {

// The click handlers pick their page by a fixed index from 0 to 3, so a change of order here has
// to be made in them too.
const char* const TfmWarningMsgForPrinterError::kSupportPages[4] = {
    "https://www.samsungsvc.co.kr/",
    "https://support.hp.com/kr-ko/",
    "https://www.canon-ci.co.kr/support/",
    "https://www.epson.co.kr/support/",
};

namespace {

// Sized in pixels, not points, to keep the text in proportion to the form's fixed pixel
// coordinates.
QFont FormFont(int pixelSize) {
  QFont font(QStringLiteral("굴림"));
  font.setPixelSize(pixelSize);
  return font;
}

// No layout manages these labels, so each is sized to its text here; whoever changes the text or
// font afterwards must call adjustSize again or the text is clipped. The parent owns the label.
QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->move(x, y);
  label->adjustSize();
  return label;
}

// Panels span the form's whole width of 519 and are stacked by hand: 0 + 64 = 64, 64 + 186 = 250,
// then the group box from 256 to 406, then 412 + 84 = 496 and 496 + 42 = 538, the form's height. A
// change to one height means moving everything below it.
QFrame* AddPanel(QWidget* parent, const char* name, int y, int height) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QLatin1String(name));
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Raised);
  panel->setGeometry(0, y, 519, height);
  return panel;
}

QPushButton* AddButton(QWidget* parent, const char* name, const QString& caption, int x, int y, int width) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(x, y, width, 26);
  return button;
}

// A label that reads as a link and is pressed like one: a click says linkActivated.
class TLinkLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Counts only when the left button is released over the label, so dragging off it cancels the
    // click. The text holds no anchor, so QLabel would not send linkActivated by itself; the empty
    // argument is ignored by the connected handler.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
      emit linkActivated({});
    QLabel::mouseReleaseEvent(event);
  }
};

}  // namespace

TfmWarningMsgForPrinterError::TfmWarningMsgForPrinterError() : printerList_(std::make_unique<TStringList>()) {
  setObjectName(QStringLiteral("fmWarningMsgForPrinterError"));
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("프린터 장애 처리"));
  setFixedSize(519, 538);
  setFont(FormFont(13));

  QFrame* top = AddPanel(this, "pnlTop", 0, 64);
  lblPrinterName_ = AddLabel(top, "lblPrinterName", QStringLiteral("프린터이름"), 16, 14);
  QFont bold = FormFont(13);
  bold.setBold(true);
  lblPrinterName_->setFont(bold);
  // Without this, QLabel guesses the format, and a printer name that looks like markup would be
  // rendered as rich text.
  lblPrinterName_->setTextFormat(Qt::PlainText);
  lblPrinterName_->adjustSize();
  // Starts at the same place as the name; ExecuteForReport moves it behind the name once the real
  // width is known.
  label1_ = AddLabel(top, "Label1", QStringLiteral(" 프린터에 장애가 발생했습니다."), 16, 14);
  AddLabel(top, "Label3", QStringLiteral("아래와 같이 시도해보세요."), 16, 38);

  QFrame* detail = AddPanel(this, "pnlDetail", 64, 186);
  AddLabel(detail, "Label5", QStringLiteral("1.    프린터 전원선 및 LAN케이블 재연결, 프린터 전원 ON/OFF"),
           16, 12);
  AddLabel(detail, "Label4",
           QStringLiteral("2.    \"일시정지 해제\" 버튼을 클릭하여 프린터 일시정지 상태 해제"), 16, 40);
  QPushButton* resume = AddButton(detail, "btnResumePrinter", QStringLiteral("일시정지 해제"), 44, 60, 120);
  connect(resume, &QPushButton::clicked, this, [this] { btnResumePrinterClick(); });
  AddLabel(detail, "Label6",
           QStringLiteral("3.    \"대기문서 삭제\" 버튼을 클릭하여 프린터 스풀 재시작 후 출력 시도"), 16, 98);
  btnRestartSpool_ = AddButton(detail, "btnRestartSpool", QStringLiteral("대기문서 삭제"), 44, 118, 120);
  connect(btnRestartSpool_, &QPushButton::clicked, this, [this] { btnRestartSpoolClick(); });
  AddLabel(detail, "Label7", QStringLiteral("※ 위 순서대로 진행하였으나 출력 안 되는 경우 PC 재부팅"), 16,
           158);

  auto* makers = new QGroupBox(this);
  makers->setObjectName(QStringLiteral("GroupBox1"));
  makers->setGeometry(8, 256, 503, 150);
  AddLabel(makers, "Label8", QStringLiteral("위 사항을 모두 확인 후 지속적으로 출력이 되지 않는 경우"), 14,
           14);
  AddLabel(makers, "Label9", QStringLiteral("프린터 제조사로 연락하여 주시기 바랍니다."), 14, 32);
  // Ties a row's caption and link to the method its click runs, so that one loop can build all the
  // rows.
  struct TMakerRow {
    const char* label;
    const char* link;
    QString text;
    void (TfmWarningMsgForPrinterError::*click)();
  };
  const TMakerRow rows[] = {
      {"Label10", "lblNavigateToSamsung", QStringLiteral("■ 삼성전자 서비스"),
       &TfmWarningMsgForPrinterError::lblNavigateToSamsungClick},
      {"Label11", "lblNavigateToHP", QStringLiteral("■ HP 프린터 서비스"),
       &TfmWarningMsgForPrinterError::lblNavigateToHPClick},
      {"Label12", "lblNavigateToCanon", QStringLiteral("■ 캐논 코리아 서비스"),
       &TfmWarningMsgForPrinterError::lblNavigateToCanonClick},
      {"Label13", "lblNavigateToEPSON", QStringLiteral("■ 앱손 프린터 서비스"),
       &TfmWarningMsgForPrinterError::lblNavigateToEPSONClick},
  };
  // Rows are 21 pixels apart, at 60, 81, 102 and 123 inside the group box of height 150.
  int y = 60;
  for (const TMakerRow& row : rows) {
    AddLabel(makers, row.label, row.text, 24, y);
    // Colour 13395456 of the form: red 0, green 102, blue 204.
    auto* link = new TLinkLabel(makers);
    link->setObjectName(QLatin1String(row.link));
    link->setText(QStringLiteral("바로가기"));
    QFont underlined = link->font();
    underlined.setUnderline(true);
    link->setFont(underlined);
    QPalette colour = link->palette();
    colour.setColor(QPalette::WindowText, QColor(0, 102, 204));
    link->setPalette(colour);
    link->move(220, y);
    link->adjustSize();
    // The font's underline may sit below its descent: room for it.
    link->resize(link->width(), link->height() + 4);
    // Top alignment keeps the link level with the caption beside it; the default vertical centring
    // would shift the text down by half of the added height.
    link->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    link->setCursor(Qt::PointingHandCursor);
    // The method pointer is copied into the lambda because rows is local to the constructor and
    // gone by the time of a click.
    connect(link, &QLabel::linkActivated, this, [this, click = row.click] { (this->*click)(); });
    y += 21;
  }

  QFrame* choice = AddPanel(this, "pnlPrinter", 412, 84);
  AddLabel(choice, "Label14", QStringLiteral("다른 프린터로 선택"), 16, 8);
  cmbPrinterList_ = new QComboBox(choice);
  cmbPrinterList_->setObjectName(QStringLiteral("cmbPrinterList"));
  cmbPrinterList_->setGeometry(16, 28, 340, 24);
  btnPrintAgain_ = AddButton(choice, "btnPrintAgain", QStringLiteral("변경 후 출력"), 366, 27, 136);
  connect(btnPrintAgain_, &QPushButton::clicked, this, [this] { done(mrOk); });
  QLabel* hint = AddLabel(choice, "Label15",
                          QStringLiteral("※ 다른 프린터로 변경 후 다시 출력을 시도해보세요."), 16, 60);
  hint->setFont(FormFont(12));
  hint->adjustSize();

  QFrame* bottom = AddPanel(this, "pnlBottom", 496, 42);
  QPushButton* close = AddButton(bottom, "btnClose", QStringLiteral("닫기"), 419, 8, 90);
  connect(close, &QPushButton::clicked, this, [this] { done(mrCancel); });

  // Has to come after the combo box is created, since FormCreate adds the printers to it.
  FormCreate();
}

// Defined here because the header only declares TStringList, and unique_ptr needs the complete
// type to delete it.
TfmWarningMsgForPrinterError::~TfmWarningMsgForPrinterError() = default;

void TfmWarningMsgForPrinterError::FormCreate() {
  GetPrinterList(*printerList_);
  for (Integer i = 0; i < printerList_->Count(); ++i)
    cmbPrinterList_->addItem(ToQString(printerList_->Strings(i)));
}

// The label is the only place the name is kept. Until ExecuteForReport has set it, this returns
// the placeholder text from the constructor.
String TfmWarningMsgForPrinterError::PrinterName() const { return FromQString(lblPrinterName_->text()); }

bool TfmWarningMsgForPrinterError::ExecuteForReport(Integer& printerIndex, const String& printerName) {
  lblPrinterName_->setText(ToQString(printerName));
  lblPrinterName_->adjustSize();
  label1_->move(lblPrinterName_->x() + lblPrinterName_->width(), label1_->y());
  // MatchFixedString compares whole names without regard to letter case; a name that is not in the
  // list gives -1 and nothing is removed.
  const int troubled = cmbPrinterList_->findText(ToQString(printerName), Qt::MatchFixedString);
  if (troubled >= 0) cmbPrinterList_->removeItem(troubled);
  cmbPrinterList_->setCurrentIndex(cmbPrinterList_->count() > 0 ? 0 : -1);
  // Without another printer there is nothing to change to: the report's index would become the
  // default printer's, which may be the very printer in trouble.
  btnPrintAgain_->setEnabled(cmbPrinterList_->count() > 0);
  if (ShowModal(*this) != mrOk || cmbPrinterList_->currentIndex() < 0) return false;
  // The combo box position would be wrong after the removal. With printers A, B, C and B in
  // trouble, C stands at 1 in the combo box but at 2 in the full list, and 2 is what the report
  // needs.
  printerIndex = printerList_->IndexOf(FromQString(cmbPrinterList_->currentText()));
  return true;
}

void TfmWarningMsgForPrinterError::btnResumePrinterClick() { PrinterBackend()->ResumePrinter(PrinterName()); }

void TfmWarningMsgForPrinterError::btnRestartSpoolClick() {
  // The windows stay alive while the purge watches the queue: a second click meanwhile would run a
  // second reset inside this one.
  btnRestartSpool_->setEnabled(false);
  // The && chain stops at the first failure: if the purge fails, the spooler is not touched, and
  // if it cannot be stopped, no start is tried.
  const bool reset = PurgePrinterJobs(PrinterName()) && StopSpooler() && StartSpooler();
  btnRestartSpool_->setEnabled(true);
  if (reset) {
    TfmMessageDlgWithTimer notice;
    notice.ShowCountdown(10);
    ShowMessageBox(Utf8ToAnsi("프린터 스풀 재설정에 성공했습니다."), mtInformation, mbOKOnly);
  } else {
    ShowMessageBox(Utf8ToAnsi("프린터 스풀 재설정에 실패했습니다."), mtInformation, mbOKOnly);
  }
}

void TfmWarningMsgForPrinterError::OpenSupportPage(const String& address) { UrlOpener()->Open(address); }

void TfmWarningMsgForPrinterError::lblNavigateToSamsungClick() { OpenSupportPage(kSupportPages[0]); }
void TfmWarningMsgForPrinterError::lblNavigateToHPClick() { OpenSupportPage(kSupportPages[1]); }
void TfmWarningMsgForPrinterError::lblNavigateToCanonClick() { OpenSupportPage(kSupportPages[2]); }
void TfmWarningMsgForPrinterError::lblNavigateToEPSONClick() { OpenSupportPage(kSupportPages[3]); }

}  // namespace halvoy
