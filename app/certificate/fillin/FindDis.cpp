/*
 * Lets the user look up diseases by code or name and writes the rows taken into memos of the
 * caller. Execute and ExecuteWithCodes keep the memo pointers only while the modal dialog is up;
 * showing it restores the last search kind, lists every code and applies the language. Double
 * click and Enter take a row and leave the dialog open, while OK takes the row and closes.
 * EnglishNames links the radio buttons, the name column shown, the field searched and the text
 * written, so ShowNames has to follow each change of it.
 */
#include "app/certificate/fillin/FindDis.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>

#include "app/certificate/EventHandlerRunner.h"
#include "app/certificate/fillin/FindConsts.h"
#include "app/certificate/page/fields/BasicCtrls.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/InputAndShell.h"
#include "app/foundation/settings/PositionStore.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/os/Program.h"
#include "platform/rtl/ModalResult.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"

namespace halvoy {

TfmFindDis* fmFindDis = nullptr;

namespace {

// Both name fields are read so that the grid can switch language without a new query, and DISCODE,
// which has no grid column, is read for TakeRow. The fields used in ORDER BY must stay in this
// list, as SELECT DISTINCT requires.
constexpr char kSelect[] = "SELECT DISTINCT UCODE, ENAME, KNAME,DISCODE FROM DISEACODE";

TFinderDesign DiseaseDesign() {
  return {{"FormFindDiag", "FINDFINDDIAGGRID", "FINDDIAG_INDEX"},
          FindDisCaption,
          FindDisTitle,
          FindDisCode,
          FindDisName,
          FindTextClose,
          {{taLeftJustify, "UCODE", FindDisCode}, {taLeftJustify, "KNAME", FindDisName}},
          {70, 300}};
}

// A null memo is skipped, so a caller may run the dialog without a target.
void AddLine(TDIDOSMemo* memo, const String& line) {
  if (memo != nullptr) AddMemoLine(*memo, line);
}

}  // namespace

bool CodeMemoHolds(const String& memoText, const String& code) {
  // Two separators in a row, such as CR LF, produce an empty piece, which an empty code would
  // match.
  if (code.empty()) return false;
  std::size_t start = 0;
  while (start <= memoText.size()) {
    std::size_t end = memoText.find_first_of("\r\n \t", start);
    if (end == String::npos) end = memoText.size();
    // Whole pieces are compared. For "J00.1\r\nJ00" and code "J00" the pieces are "J00.1", an
    // empty one and "J00", and the last one matches. A code containing a blank is never found.
    if (memoText.compare(start, end - start, code) == 0) return true;
    start = end + 1;
  }
  return false;
}

TfmFindDis::TfmFindDis(QWidget* parent) : TFindDialog(DiseaseDesign(), parent) {
  chk1_ = new QRadioButton(ToQString(FindDisEnglish), this);
  chk2_ = new QRadioButton(ToQString(FindDisKorean), this);
  chk1_->setObjectName("chk1");
  chk2_->setObjectName("chk2");
  // Panel5Resize: the layout keeps the two at the right end of the search panel.
  SearchLayout()->addWidget(chk1_);
  SearchLayout()->addWidget(chk2_);
  connect(chk1_, &QRadioButton::toggled, this, [this](bool) { RunEventHandler([this] { chk1Click(); }); });
  FormCreate();
}

TfmFindDis::~TfmFindDis() { FormDestroy(); }

void TfmFindDis::FormCreate() {
  Query()->SQL()->Add(kSelect);
  CreateCommon();
}

void TfmFindDis::FormDestroy() {
  // The grid state knows the name column by the field of its column table.
  ShowNames(false);
  WritePlaces();
}

void TfmFindDis::ShowNames(bool english) {
  const std::vector<TGridColumn>& columns = GridModel().Columns();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (SameText(columns[c].FieldName, "KNAME") || SameText(columns[c].FieldName, "ENAME")) {
      // Only the field changes, so the column keeps its place and width.
      GridModel().SetColumnFieldName(static_cast<Integer>(c), english ? "ENAME" : "KNAME");
      return;
    }
  }
}

bool TfmFindDis::Execute(TDIDOSMemo* target) { return Run(target, nullptr); }

bool TfmFindDis::ExecuteWithCodes(TDIDOSMemo* target, TDIDOSMemo* codes) { return Run(target, codes); }

bool TfmFindDis::Run(TDIDOSMemo* target, TDIDOSMemo* codes) {
  target_ = target;
  codes_ = codes;
  const TModalResult result = ShowModal(*this);
  // The memos belong to the caller and may be gone before the dialog is shown again.
  target_ = nullptr;
  codes_ = nullptr;
  return result == mrOk;
}

void TfmFindDis::FormShow() {
  // Restores the search kind and its highlight; the rows it reads are replaced at once by OpenAll,
  // so text left in the edit does not narrow the opening list.
  m_dbgridTitleClick(SavedIndex());
  OpenAll();
  // Only chk1_ has a handler. Blocking its signals keeps the preset from running chk1Click, which
  // could read the list again.
  chk1_->blockSignals(true);
  (EnglishNames ? chk1_ : chk2_)->setChecked(true);
  chk1_->blockSignals(false);
  ShowNames(EnglishNames);
  Grid()->setFocus();
}

void TfmFindDis::OpenAll() {
  TtsQuery* query = Query();
  query->Close();
  TStrings* sql = query->SQL();
  sql->Clear();
  sql->Add(kSelect);
  sql->Add("WHERE " + BaseDataUserCondition());
  sql->Add(" ORDER BY UCODE");
  query->Open();
}

const char* TfmFindDis::KindField(Integer kind) const {
  if (kind == kSearchByCode) return "UCODE";
  return EnglishNames ? "ENAME" : "KNAME";
}

void TfmFindDis::m_edSearchChange() {
  TtsQuery* query = Query();
  query->Close();
  TStrings* sql = query->SQL();
  while (sql->Count() > 1) sql->Delete(sql->Count() - 1);
  const String field = KindField(SearchKind());
  // With "J0" typed and the code kind this gives WHERE UCODE LIKE 'J0%' AND (the two users) ORDER
  // BY UCODE. Empty text becomes '%' and filters nothing but null values.
  sql->Add("WHERE " + field + " LIKE " + SearchPattern(false) + " AND " + BaseDataUserCondition() +
           " ORDER BY " + field);
  query->Open();
}

void TfmFindDis::m_dbgridTitleClick(Integer column) {
  // Column 1 means names; anything else, including an unexpected index from the INI file, means
  // codes. The saved index is therefore 0 or 1 afterwards.
  const Integer kind = column == 1 ? kSearchByName : kSearchByCode;
  SetSearchKind(kind);
  SetSavedIndex(kind);
  m_edSearchChange();
  Grid()->setFocus();
}

void TfmFindDis::cboxSearchChange() {
  const Integer kind = CboxSearch()->currentIndex() == 1 ? kSearchByName : kSearchByCode;
  SetSearchKind(kind);
  SetSavedIndex(kind);
  m_edSearchChange();
  SearchEdit()->setFocus();
}

void TfmFindDis::chk1Click() {
  EnglishNames = chk1_->isChecked();
  ShowNames(EnglishNames);
  // A search by name depends on the language for its filter and order, so it is repeated; for a
  // search by code the swapped column is enough.
  if (SearchKind() == kSearchByName && Query()->Active()) m_edSearchChange();
}

void TfmFindDis::TakeRow() {
  // An empty UCODE means there is no current row, and nothing is written.
  if (CurrentText("UCODE").empty()) return;
  EnglishNames = chk1_->isChecked();
  const String code = CurrentText("DISCODE");
  const String line = "[" + code + "] " + CurrentText(EnglishNames ? "ENAME" : "KNAME");
  if (codes_ == nullptr) {
    AddLine(target_, line);
    return;
  }
  // Every code of the memo counts: a code that is the start of another (J00 and J00.1) is not
  // taken for it.
  if (CodeMemoHolds(codes_->Text(), code)) return;
  AddLine(target_, line);
  AddLine(codes_, code);
}

void TfmFindDis::m_dbgridDblClick() { TakeRow(); }

void TfmFindDis::m_dbgridKeyDown() {
  TakeRow();
  DiseaseCode = CurrentText("UCODE");
}

void TfmFindDis::OKBtnClick() {
  TakeRow();
  DiseaseCode = CurrentText("UCODE");
  IniWriteBool(IniFileName(), "DOCUMENT", "DIAGTYPE", EnglishNames);
  done(mrOk);
}

// Closing by OK, by Cancel or by the window's own close button passes here, so the language choice
// is kept in each case.
void TfmFindDis::done(int result) {
  EnglishNames = chk1_->isChecked();
  TFindDialog::done(result);
}

}  // namespace halvoy
