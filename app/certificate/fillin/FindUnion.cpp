/*
 * Searches JOHAP by insurer code or name and keeps the code of the row taken in UnionCode. Showing
 * the dialog, a search, a title click and the combo all end in edCodeChange, which rebuilds the
 * whole statement from the current search kind. OK and a double click leave the query open, while
 * Enter in the grid closes it.
 */
#include "app/certificate/fillin/FindUnion.h"

#include <QComboBox>
#include <QLineEdit>

#include "app/certificate/fillin/FindConsts.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/CommonRoutines.h"
#include "platform/rtl/ModalResult.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

TfmFindUnion* fmFindUnion = nullptr;

namespace {

TFinderDesign UnionDesign() {
  return {{"FormFindUnion", "FINDFINDUNIONGRID", "FINDUNION_INDEX"},
          FindUnionCaption,
          FindUnionTitle,
          FindUnionCode,
          FindUnionName,
          FindTextCancel,
          {{taLeftJustify, "U_CODE", FindUnionCode}, {taLeftJustify, "U_NAME", FindUnionName}},
          {90, 300}};
}

}  // namespace

TfmFindUnion::TfmFindUnion(QWidget* parent) : TFindDialog(UnionDesign(), parent) { FormCreate(); }

TfmFindUnion::~TfmFindUnion() { FormDestroy(); }

void TfmFindUnion::FormCreate() { CreateCommon(); }

void TfmFindUnion::FormDestroy() { WritePlaces(); }

void TfmFindUnion::edCodeChange() {
  TtsQuery* query = Query();
  query->Close();
  TStrings* sql = query->SQL();
  sql->Clear();
  const String field = SearchKind() == kSearchByName ? "U_NAME" : "U_CODE";
  sql->Add("select * from JOHAP");
  sql->Add("where " + field + " like " + SearchPattern(false));
  sql->Add("order by " + field);
  query->Open();
}

void TfmFindUnion::m_dbgridTitleClick(Integer column) {
  SetSearchKind(column == 0 ? kSearchByCode : kSearchByName);
  SetSavedIndex(column);
  edCodeChange();
  // Showing the dialog does not come through here, but a hidden window or a disabled box could not
  // take the focus, so both are tested first.
  if (isVisible() && SearchEdit()->isEnabled()) SearchEdit()->setFocus();
}

void TfmFindUnion::cboxSearchChange() {
  const Integer kind = CboxSearch()->currentIndex() == 1 ? kSearchByName : kSearchByCode;
  SetSearchKind(kind);
  SetSavedIndex(kind);
  edCodeChange();
}

void TfmFindUnion::m_dbgridDblClick() {
  UnionCode = CopyLeftDbcs(CurrentText("U_CODE"), kUnionCodeBytes);
  done(mrOk);
}

void TfmFindUnion::m_dbgridKeyDown() {
  // The code is copied before Close, which drops the row it is read from.
  UnionCode = CopyLeftDbcs(CurrentText("U_CODE"), kUnionCodeBytes);
  Query()->Close();
  done(mrOk);
}

}  // namespace halvoy
