/*
 * Shows a modal information window built from two sources. Execute reads the user, delivery date,
 * warranty years and workstation address through one shared query, fills their labels, settles
 * which module file to describe and only then shows the window. The show event fills the rest from
 * that file's version record and date, and lists the modules in its folder. A database error
 * therefore comes out of Execute before anything is on the screen, and the query has to exist from
 * construction on.
 */
#include "app/certificate/dialogs/About.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>

#include "app/foundation/db/RegisteredLocalIP.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/ProgramClock.h"
#include "platform/db/Fields.h"
#include "platform/os/Files.h"
#include "platform/os/Program.h"
#include "platform/os/VersionInfo.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

// GetVersionInfoValue's selectors.
enum : Integer {
  viFileDescription = 0,
  viFileVersion = 1,
  viLegalCopyright = 2,
  viProductName = 4,
  viComments = 6
};

// The program name's point size, and the limit in bytes above which it is one point smaller.
constexpr int kProgramNameSize = 14;
constexpr std::size_t kProgramNameBytes = 15;

// The suite's modules: the shared objects the module loader opens for "X.dll".
constexpr char kModulePattern[] = "*.dll";

// The address of a static object compiled into this code identifies the loaded module that
// contains it, which need not be the main executable.
String ThisModuleFile() {
  static const char marker = 0;
  return ModuleFileNameOf(&marker);
}

QLabel* Value(const char* name, QWidget* parent, int left, int top, int width, int height = 18) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  // Plain text keeps database and version record values from being read as markup: a name holding
  // an angle bracket is shown as it is.
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(left, top, width, height);
  return label;
}

void Caption(const QString& text, QWidget* parent, int left, int top) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(left, top, 84, 18);
}

// A label shows CR LF as one line break.
QString LabelText(const String& text) { return ToQString(text).remove(QLatin1Char('\r')); }

}  // namespace

// Builds all widgets at fixed positions. Each has the dialog or its panel as parent, so Qt deletes
// them with the window and the label pointers stay usable as long as the dialog lives.
TfmCtAbout::TfmCtAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmCtAbout"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(420, 452);

  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("PanInfo"));
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Raised);
  panel->setGeometry(8, 8, 404, 246);

  labProgramName_ = Value("LabProgramName", panel, 14, 12, 376, 26);
  QFont title = labProgramName_->font();
  title.setPointSize(kProgramNameSize);
  title.setBold(true);
  labProgramName_->setFont(title);
  labVersion_ = Value("LabVersion", panel, 14, 42, 180);
  Caption(QStringLiteral("파일작성일자"), panel, 210, 42);
  labFileDate_ = Value("LabFileDate", panel, 300, 42, 90);
  labComment_ = Value("LabComment", panel, 14, 64, 376, 34);
  labComment_->setWordWrap(true);
  labCopyright_ = Value("LabCopyright", panel, 14, 100, 376);

  auto* line = new QFrame(panel);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(10, 124, 384, 4);

  Caption(QStringLiteral("사용자 ID"), panel, 14, 134);
  labUserID_ = Value("LabUserID", panel, 100, 134, 290);
  Caption(QStringLiteral("사용자 이름"), panel, 14, 156);
  labUserName_ = Value("LabUserName", panel, 100, 156, 290);
  Caption(QStringLiteral("사용자 위치"), panel, 14, 178);
  labPc_ = Value("LabPc", panel, 100, 178, 290);
  labAsInfo_ = Value("LabAsInfo", panel, 14, 204, 376, 36);
  labAsInfo_->setWordWrap(true);

  lViewDllList_ = new QTreeWidget(this);
  lViewDllList_->setObjectName(QStringLiteral("LViewDllList"));
  lViewDllList_->setGeometry(8, 262, 404, 144);
  lViewDllList_->setRootIsDecorated(false);
  lViewDllList_->setHeaderLabels({QStringLiteral("파일이름"), QStringLiteral("작성일자")});
  lViewDllList_->setColumnWidth(0, 210);
  lViewDllList_->header()->setStretchLastSection(true);
  lViewDllList_->setSelectionBehavior(QAbstractItemView::SelectRows);

  btnOK_ = new QPushButton(QStringLiteral("확인(&O)"), this);
  btnOK_->setObjectName(QStringLiteral("BtnOK"));
  btnOK_->setGeometry(330, 416, 82, 28);
  btnOK_->setDefault(true);
  connect(btnOK_, &QPushButton::clicked, this, [this] { BtnOKClick(); });

  FormCreate();
}

TfmCtAbout::~TfmCtAbout() { FormDestroy(); }

void TfmCtAbout::FormCreate() { query_ = MakeOwned<TtsQuery>(nullptr); }

void TfmCtAbout::FormDestroy() { query_.reset(); }

// Runs a two-line statement on the shared query, which is closed before and after so that the next
// call starts from a clean statement. The default stands in only when there is no row at all; a
// row with an empty value gives that value back.
String TfmCtAbout::FirstValue(const String& line1, const String& line2, const String& def) {
  query_->Close();
  query_->SQL()->Clear();
  query_->SQL()->Add(line1);
  query_->SQL()->Add(line2);
  query_->Open();
  const String value = query_->Eof() ? def : FieldAsString(query_->Fields()->Fields(0));
  query_->Close();
  return value;
}

// Reads everything before the first label is set, so an error in one of the statements leaves the
// labels as they were.
void TfmCtAbout::Execute(const String& userID) {
  user_id_ = userID;
  user_name_ = FirstValue("SELECT UNAME FROM USERINFO ", "WHERE USERID = " + SqlQuoted(userID), String());
  // Without a stored start date the warranty is shown as running from today, in the form
  // 2024-03-05.
  delivery_date_ = FirstValue("SELECT SETUPVALUE FROM FOPTION ", "WHERE SETUPSECT = 'STARTDATE' ",
                              FormatDateTime("yyyy-mm-dd", ProgramNow()));
  // Kept as text because it is only displayed; one year is assumed when nothing is stored.
  warranty_years_ = FirstValue("SELECT SETUPVALUE FROM FOPTION ", "WHERE SETUPSECT = 'ASDATE' ", "1");
  workstation_address_ = FindRegisteredLocalIP(*query_);

  labUserID_->setText(ToQString(user_id_));
  labUserName_->setText(ToQString(user_name_));
  labPc_->setText(ToQString(workstation_address_));
  // The two %s take the delivery date and the years in that order; the CR LF in the pattern
  // becomes a single line break through LabelText.
  labAsInfo_->setText(
      LabelText(Format(Utf8ToAnsi("이 제품의 무상보증기간은 납품일(%s)로 부터\r\n%s년간입니다."),
                       {delivery_date_, warranty_years_})));
  // A file given through SetModuleFile is kept, and its folder stays empty for FormShow to derive.
  // Otherwise both are settled here, once, and later calls find them set.
  if (module_file_.empty()) {
    module_file_ = ThisModuleFile();
    module_folder_ = GetExeFolder();
  }
  ShowModal(*this);
}

void TfmCtAbout::showEvent(QShowEvent* event) {
  // Runs for every show event, also those the window system sends, so FormShow must be repeatable;
  // it fills the labels before the base class handles the event.
  FormShow();
  QDialog::showEvent(event);
}

void TfmCtAbout::FormShow() {
  setWindowTitle(ToQString(GetVersionInfoValue(module_file_, viProductName) + Utf8ToAnsi(" 정보")));

  const String description = GetVersionInfoValue(module_file_, viFileDescription);
  labProgramName_->setText(ToQString(description));
  QFont title = labProgramName_->font();
  // The length counts bytes, not letters: 15 bytes keep 14 points, 16 bytes drop to 13. Both sizes
  // are set explicitly because the label may still carry the smaller font from an earlier showing.
  title.setPointSize(description.size() > kProgramNameBytes ? kProgramNameSize - 1 : kProgramNameSize);
  labProgramName_->setFont(title);
  labVersion_->setText(ToQString("Version " + GetVersionInfoValue(module_file_, viFileVersion)));
  labComment_->setText(ToQString(GetVersionInfoValue(module_file_, viComments)));
  labCopyright_->setText(ToQString(GetVersionInfoValue(module_file_, viLegalCopyright)));

  TDateTime written{};
  // When the date cannot be read the label is left alone rather than given a made-up date.
  if (GetFileDate(module_file_, written)) labFileDate_->setText(ToQString(DateToStr(written)));

  // The tree keeps its rows between showings; without this they would be listed twice.
  lViewDllList_->clear();
  // An empty folder means the file was set by the caller, so its own directory is taken: for
  // /opt/suite/x.dll that is /opt/suite.
  const String folder =
      module_folder_.empty() ? std::filesystem::path(module_file_).parent_path().string() : module_folder_;
  const TFormatSettings& settings = FormatSettings();
  const String dateTime = settings.ShortDateFormat + " " + settings.LongTimeFormat;
  for (const TFileEntry& file : ListFiles(folder, kModulePattern)) {
    // Giving the tree as parent both adds the row and hands its ownership to the tree.
    auto* item = new QTreeWidgetItem(lViewDllList_);
    // The extension is dropped: X.dll is listed as X.
    item->setText(0, ToQString(std::filesystem::path(file.Name).stem().string()));
    item->setText(1, ToQString(FormatDateTime(dateTime, file.Modified)));
  }
}

void TfmCtAbout::closeEvent(QCloseEvent* event) {
  FormClose();
  QDialog::closeEvent(event);
}

// The window frees itself once closed (the caller sets it to); nothing else holds it.
void TfmCtAbout::FormClose() {}

void TfmCtAbout::BtnOKClick() { done(mrOk); }

}  // namespace halvoy
