#include "app/certificate/fillin/FindPa.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>
#include <typeinfo>
#include <utility>

#include "app/certificate/EventHandlerRunner.h"
#include "app/certificate/fillin/FindConsts.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/CommonRoutines.h"
#include "app/foundation/routines/InputAndShell.h"
#include "platform/db/Fields.h"
#include "platform/rtl/ModalResult.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/QtText.h"

namespace halvoy {

TfmFindPa* fmFindPa = nullptr;

namespace {

// The registration numbers' fields. On PostgreSQL the columns hold cipher text longer than this;
// a field reads its column's value whole whatever size it was given, so it is decrypted whole.
constexpr Integer kRegistrationBytes = 20;

TFinderDesign PatientDesign() {
  return {{"FormFindChart", "FINDFINDCHARTGRID", "FINDCHART_INDEX"},
          FindPaCaption,
          FindPaTitle,
          FindPaChartNo,
          FindPaName,
          FindTextCancel,
          {{taLeftJustify, "CNO", FindPaChartNo},
           {taLeftJustify, "PATIENT", FindPaName},
           {taCenter, "GENDER2", FindPaGender},
           {taLeftJustify, "BIRTHDAY", FindPaBirthday},
           {taLeftJustify, "PREGI", FindPaRegiNo}},
          {70, 80, 40, 80, 110}};
}

}  // namespace

TfmFindPa::TfmFindPa(QWidget* parent) : TFindDialog(PatientDesign(), parent) {
  Grid()->setObjectName("m_gridPa");
  // Wide enough for the eight tabs until the user's own bounds are read.
  resize(600, 440);
  m_tab_ = new QTabBar(this);
  m_tab_->setObjectName("m_tab");
  for (const char* caption : {FindPaTabAll, FindPaTabWork, FindPaTabNational, FindPaTabAid1, FindPaTabAid2,
                              FindPaTabCar, FindPaTabIndustrial, FindPaTabGeneral}) {
    m_tab_->addTab(ToQString(caption));
  }
  GridLayout()->insertWidget(0, m_tab_);
  connect(m_tab_, &QTabBar::currentChanged, this,
          [this](int) { RunEventHandler([this] { m_tabChange(); }); });
  FormCreate();
}

TfmFindPa::~TfmFindPa() { FormDestroy(); }

void TfmFindPa::FormCreate() {
  TtsQuery* query = Query();
  query->SetName("qryPatient");
  AddStringField(query, "CNO", 10, "", true, false);
  AddStringField(query, "PATIENT", 16, "", true, false);
  gender_ = AddStringField(query, "GENDER", 1, "", true, false);
  if (typeid(*gender_) == typeid(TStringField)) gender_text_field_ = static_cast<TStringField*>(gender_);
  AddDateField(query, "BIRTHDAY", false, "", true);
  AddStringField(query, "PREGI", kRegistrationBytes, "", true, false);
  AddStringField(query, "POSTNUM", 7, "", true, false);
  AddStringField(query, "TEL", 20, "", true, false);
  AddStringField(query, "PMEMO", 64, "", true, false);
  AddMemoField(query, "SMEMO", 0, "", true, false);
  AddAutoIncField(query, "FAMILYID", false, true);
  AddDateField(query, "LASTVISIT", false, "", true);
  AddStringField(query, "UCODE", 16, "", true, false);
  AddStringField(query, "UNAME", 48, "", true, false);
  AddSmallintField(query, "UDEPT", false, "", true);
  AddStringField(query, "CARDNUM", 20, "", true, false);
  AddDateField(query, "VALIDDATE", false, "", true);
  AddStringField(query, "FATHER", 16, "", true, false);
  AddSmallintField(query, "CRELATION", false, "", true);
  AddStringField(query, "FREGI", kRegistrationBytes, "", true, false);
  AddStringField(query, "INTRONAME", 16, "", true, false);
  AddStringField(query, "PCID", 16, "", true, false);
  AddFloatField(query, "INTCNO", false, "", true);
  AddSmallintField(query, "GRADE", false, "", true);
  AddStringField(query, "OLDCNO", 16, "", true, false);
  AddSmallintField(query, "EXPORT", false, "", true);
  AddSmallintField(query, "DMNO", false, "", true);
  AddSmallintField(query, "NEWCARD", false, "", true);
  AddMemoField(query, "VACMEMO", 0, "", true, false);
  gender2_ = AddStringField(query, "GENDER2", 20, "", true, true);
  for (auto [text, data] : {std::pair{FindPaMale, &male_data_}, std::pair{FindPaFemale, &female_data_}}) {
    const auto size = static_cast<std::size_t>(gender2_->Size());
    *data = text;
    // Longer than the field: SetAsString cuts it; a byte over would pass the check unterminated.
    if (data->size() <= size)
      data->resize(size + 1, '\0');
    else
      data->clear();
  }
  query->OnCalcFields = MakeMethod<&TfmFindPa::QueryCalcFields>(this);
  CreateCommon();
}

void TfmFindPa::FormDestroy() {
  if (IsHangulMode(SearchEdit())) SetImeMode(SearchEdit(), true);
  WritePlaces();
}

void TfmFindPa::FormShow() { m_gridPaTitleClick(SavedIndex()); }

void TfmFindPa::QueryCalcFields(TDataSet*) {
  // The fields made at creation: looked up by name for every record, they cost more than the rest
  // of the calculation. GENDER is read as AsString reads it, where the dataset keeps it or else
  // into a text kept for it, and compared as SameText compares (ASCII letters in either case): no
  // string made for every record. The two texts are written as SetAsString writes them, zeros to
  // the field's size, made once rather than for every record.
  std::string_view gender;
  bool isNull = false;
  if (gender_text_field_ != nullptr && gender_text_field_->ViewValue(gender, isNull)) {
    if (isNull) gender = {};
  } else {
    if (gender_text_field_ == nullptr)
      gender_text_ = gender_->AsString();
    else if (!gender_text_field_->GetValue(gender_text_))
      gender_text_.clear();
    gender = gender_text_;
  }
  const bool male = gender.size() == 1 && (gender[0] == 'M' || gender[0] == 'm');
  const String& data = male ? male_data_ : female_data_;
  if (data.size() == static_cast<std::size_t>(gender2_->Size()) + 1)
    gender2_->SetData(data.data());
  else
    gender2_->SetAsString(male ? FindPaMale : FindPaFemale);
}

void TfmFindPa::m_gridPaTitleClick(Integer column) {
  const String field = ColumnField(column);
  if (SameText(field, "CNO")) {
    SetSearchKind(kSearchByCode);
    SetSavedIndex(column);
  } else if (SameText(field, "PATIENT")) {
    SetSearchKind(kSearchByName);
    SetSavedIndex(column);
  }
  m_edSearchChange();
}

void TfmFindPa::m_edSearchChange(bool fromTab) {
  TtsQuery* query = Query();
  query->Close();
  TStrings* sql = query->SQL();
  const String field = SearchKind() == kSearchByName ? "PATIENT" : "CNO";
  const String condition = field + " LIKE " + SearchPattern(false) + " ORDER BY " + field;
  const int tab = m_tab_->currentIndex();
  // One change for the query: each line told apart had it parse its text again.
  sql->BeginUpdate();
  sql->Clear();
  sql->Add(fromTab ? "SELECT * FROM PATIENT" : "select * from PATIENT ");
  sql->Add(tab > 0 ? "WHERE UDEPT = " + IntToStr(tab) + " AND " + condition : "WHERE " + condition);
  sql->EndUpdate();
  query->Open();
  // Chart numbers are typed in Latin letters, names in Korean.
  if (SavedIndex() == 0 && IsHangulMode(SearchEdit())) {
    SetImeMode(SearchEdit(), true);
  } else if (SavedIndex() == 1 && !IsHangulMode(SearchEdit())) {
    SetImeMode(SearchEdit(), false);
  }
}

void TfmFindPa::cboxSearchChange() {
  const Integer kind = CboxSearch()->currentIndex() == 1 ? kSearchByName : kSearchByCode;
  SetSearchKind(kind);
  SetSavedIndex(kind);
  m_edSearchChange();
}

void TfmFindPa::m_tabChange() { m_edSearchChange(true); }

void TfmFindPa::TakeChartNo() { ChartNo = CopyLeftDbcs(CurrentText("CNO"), kChartNoBytes); }

void TfmFindPa::m_gridPaDblClick() {
  TakeChartNo();
  done(mrOk);
}

void TfmFindPa::m_gridPaKeyDown() {
  TakeChartNo();
  Query()->Close();
  done(mrOk);
}

void TfmFindPa::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F6 || event->key() == Qt::Key_F7) {
    SetSearchKind(event->key() == Qt::Key_F6 ? kSearchByName : kSearchByCode);
    RunEventHandler([this] { cboxSearchChange(); });
    return;
  }
  TFindDialog::keyPressEvent(event);
}

}  // namespace halvoy
