/*
 * Searches SYMPTOMCODE and adds the text of picked rows to the memo handed to Execute. A title
 * click, the combo and the search box all end in m_edSearchChange, which rebuilds the condition
 * from the current search kind and that column's sort direction. Closing with OK or a double click
 * also leaves the row's code in SymptomCode.
 */
#include "app/certificate/fillin/FindPhe.h"

#include <QComboBox>

#include "app/certificate/EventHandlerRunner.h"
#include "app/certificate/fillin/FindConsts.h"
#include "app/certificate/page/fields/BasicCtrls.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/InputAndShell.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/db/Fields.h"
#include "platform/rtl/ModalResult.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"

namespace halvoy {

TfmFindPhe* fmFindPhe = nullptr;

namespace {

constexpr char kSelect[] = "SELECT UCODE, SYMPTOM FROM SYMPTOMCODE";

TFinderDesign SymptomDesign() {
  return {{"FormFindPhen", "FINDFINDSYPGRID", "FINDSYP_INDEX"},
          FindPheCaption,
          FindPheTitle,
          FindPheCode,
          FindPheName,
          FindTextClose,
          {{taLeftJustify, "UCODE", FindPheCode}, {taLeftJustify, "SYMPTOM", FindPheName}},
          {70, 300}};
}

}  // namespace

TfmFindPhe::TfmFindPhe(QWidget* parent) : TFindDialog(SymptomDesign(), parent) {
  // Rows are picked one click at a time; several may stand selected.
  FormCreate();
}

TfmFindPhe::~TfmFindPhe() { FormDestroy(); }

void TfmFindPhe::FormCreate() {
  Query()->SQL()->Add(kSelect);
  CreateCommon();
}

void TfmFindPhe::FormDestroy() { WritePlaces(); }

bool TfmFindPhe::Execute(TDIDOSMemo* target) {
  target_ = target;
  const TModalResult result = ShowModal(*this);
  // The memo is held just for the modal run; with a null target_, AddSymptom does nothing.
  target_ = nullptr;
  return result == mrOk;
}

void TfmFindPhe::FormShow() {
  // Restores the saved column and its search kind. The rows its search finds are replaced at once
  // by the user's full list in code order.
  m_dbgridTitleClick(SavedIndex());
  TtsQuery* query = Query();
  query->Close();
  TStrings* sql = query->SQL();
  sql->Clear();
  sql->Add(kSelect);
  sql->Add("WHERE " + BaseDataUserCondition() + " ORDER BY UCODE");
  query->Open();
}

void TfmFindPhe::m_edSearchChange() {
  TtsQuery* query = Query();
  query->Close();
  TStrings* sql = query->SQL();
  while (sql->Count() > 1) sql->Delete(sql->Count() - 1);
  const bool byName = SearchKind() == kSearchByName;
  const String field = byName ? "SYMPTOM" : "UCODE";
  sql->Add("WHERE " + field + " LIKE " + SearchPattern(true) + " AND " + BaseDataUserCondition() +
           " ORDER BY " + field);
  if (byName ? name_descending_ : code_descending_) sql->Add("DESC");
  query->Open();
}

// The direction flips before the search, so a click shows the new order at once.
void TfmFindPhe::m_dbgridTitleClick(Integer column) {
  if (column == 0) {
    SetSearchKind(kSearchByCode);
    code_descending_ = !code_descending_;
    SetSavedIndex(column);
  } else if (column == 1) {
    SetSearchKind(kSearchByName);
    name_descending_ = !name_descending_;
    SetSavedIndex(column);
  }
  m_edSearchChange();
}

void TfmFindPhe::cboxSearchChange() {
  const Integer kind = CboxSearch()->currentIndex() == 1 ? kSearchByName : kSearchByCode;
  SetSearchKind(kind);
  // The kind is saved as the column index too, which relies on both numbering code and name alike.
  SetSavedIndex(kind);
  m_edSearchChange();
}

void TfmFindPhe::AddSymptom() {
  if (target_ != nullptr) AddMemoLine(*target_, CurrentText("SYMPTOM"));
}

void TfmFindPhe::m_dbgridCellClick() {
  if (!CurrentText("UCODE").empty()) AddSymptom();
}

void TfmFindPhe::cmdCompleteClick() {
  SymptomCode = CurrentText("UCODE");
  // Execute clears target_ after ShowModal returns, which cannot happen before this handler ends,
  // so AddSymptom still finds the memo.
  done(mrOk);
  AddSymptom();
}

// Unlike cmdCompleteClick, this closes without adding a line.
void TfmFindPhe::FormDblClick() {
  SymptomCode = CurrentText("UCODE");
  done(mrOk);
}

void TfmFindPhe::mouseDoubleClickEvent(QMouseEvent* event) {
  TFindDialog::mouseDoubleClickEvent(event);
  RunEventHandler([this] { FormDblClick(); });
}

}  // namespace halvoy
