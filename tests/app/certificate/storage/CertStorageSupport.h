// Helpers of the storage and saving tests: a page of a demo template with the program's two
// queries on the demo database, tables of the test's own dropped at the end, and pages filled and
// read kind by kind.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QWidget>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/fields/FieldCtrls.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/certificate/storage/CertStorage.h"
#include "app/certificate/template/LayoutText.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/MDate.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/StringList.h"
#include "tests/app/certificate/CertificateTestSupport.h"
#include "tests/app/foundation/FoundationTestSupport.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/ModalScript.h"

namespace halvoy::test {

// What a page shows per stored kind and index: texts, a combo box's item index, "1"/"0" for a
// check box or radio button.
using TPageValues = std::map<std::pair<Integer, Integer>, String>;
using TB1Values = TPageValues;

// ReadAll and FillEveryField both walk this list, so a kind missing here is neither filled nor
// compared. A new kind shown in an edit also needs a value in FillEveryField's map, or it stays as
// it was.
inline constexpr Integer kStoredKinds[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                           16, 19, 20, 26, 27, 28, 29, 34, 38, 39, 40, 41, 42, 43, 44};

// Makes one entry for each control, with indexes from 1. Two results can be compared as a whole,
// for example before saving and after loading.
inline TPageValues ReadAll(const TCertificatePage& page) {
  TPageValues values;
  for (const Integer kind : kStoredKinds) {
    for (Integer n = 1; n <= page.Count(kind); ++n) {
      QWidget* control = page.Control(kind, n);
      // A control of none of the types below still gets an entry, with an empty text.
      String value;
      if (auto* edit = dynamic_cast<TDIDOSEdit*>(control)) value = edit->Text();
      if (auto* memo = dynamic_cast<TDIDOSMemo*>(control)) value = memo->Text();
      // The index is stored, not the text; a combo box with nothing chosen gives "-1".
      if (auto* combo = dynamic_cast<TDIDOSComboBox*>(control)) value = std::to_string(combo->currentIndex());
      if (auto* button = dynamic_cast<QAbstractButton*>(control)) value = button->isChecked() ? "1" : "0";
      values[{kind, n}] = value;
    }
  }
  return values;
}
inline TB1Values ReadB1(const TCertificatePage& page) { return ReadAll(page); }

// A field the page does not have and a field with an empty text both give an empty string, so this
// cannot tell them apart.
inline String At(const TPageValues& values, Integer kind, Integer n = 1) {
  const auto found = values.find({kind, n});
  return found == values.end() ? String() : found->second;
}

// Takes UTF-8, as the test sources are written, and sets the text in code page 949. A field the
// page lacks is passed over without a failure, so a wrong kind or index goes unnoticed here.
inline void SetEdit(const TCertificatePage& page, Integer kind, Integer n, const std::string& utf8) {
  if (auto* edit = page.Field<TDIDOSEdit>(kind, n)) edit->SetText(Cp949(utf8));
}
inline void SetMemo(const TCertificatePage& page, Integer kind, Integer n, const std::string& utf8) {
  if (auto* memo = page.Field<TDIDOSMemo>(kind, n)) memo->SetText(Cp949(utf8));
}

// Sample B1 (jindan.did) with every field filled.
inline void FillB1(const TCertificatePage& page) {
  // The page now holds an issue number, and saving asks about it. Tests that want a fresh number
  // empty this field first.
  SetEdit(page, 2, 1, "7");
  SetEdit(page, 1, 1, "0000123");
  SetEdit(page, 3, 1, "홍길동");
  SetEdit(page, 5, 1, "남");
  SetEdit(page, 4, 1, "11개월");
  SetEdit(page, 16, 1, "850101-1234567");
  SetMemo(page, 6, 1, "서울특별시 강남구\n역삼동 101");
  SetMemo(page, 11, 1, "[J00] 급성 비인두염");
  SetMemo(page, 11, 2, "[J00]");
  SetMemo(page, 12, 1, "발열, 기침\n두통");
  SetEdit(page, 8, 1, "2024-03-01");
  // Unlike the edits and memos, the combo box, check box and radio button are used without a null
  // check, so the page has to have them. Index 2 is the third entry.
  page.Field<TDIDOSComboBox>(27, 1)->setCurrentIndex(2);
  page.Field<TDIDOSCheckBox>(29, 1)->setChecked(true);
  page.Field<TDIDOSRadioButton>(28, 2)->setChecked(true);
  SetMemo(page, 0, 1, "상기 환자는 위와 같이 진단함\n3일간 안정을 요함");
  SetEdit(page, 26, 1, "2024-03-05");
  SetEdit(page, 19, 1, "김진료");
  SetEdit(page, 20, 1, "12345");
}

// Every field the user fills emptied, the doctor's too.
inline void ClearB1(TCertificatePage& page) {
  // The doctor's two kinds, 19 and 20, are emptied separately afterwards, so that what a later
  // load shows there cannot be left over from the filling.
  page.ClearFields(true, "");
  for (const Integer kind : {19, 20})
    for (Integer n = 1; n <= page.Count(kind); ++n) SetEdit(page, kind, n, "");
}

// Every stored field of any page filled with a value of its kind.
inline void FillEveryField(const TCertificatePage& page, const std::string& issueDate) {
  // Values for the kinds shown in edits. Kind 26 takes the caller's date; kinds shown only in
  // memos, lists or buttons have no entry.
  const std::map<Integer, std::string> edits = {{1, "0000456"},
                                                {2, "3"},
                                                {3, "이영희"},
                                                {4, "41"},
                                                {5, "여"},
                                                {7, "1982-11-05"},
                                                {8, "2024-05-30"},
                                                {9, "31100044"},
                                                {10, "서울지사"},
                                                {13, "이순신"},
                                                {14, "1234567890"},
                                                {15, "02-555-1234"},
                                                {16, "821105-2345678"},
                                                {19, "이내과"},
                                                {20, "23456"},
                                                {34, "550101-1234567"},
                                                {38, "010-1234-5678"},
                                                {39, "2024-05-01"},
                                                {40, "1234"},
                                                {41, "3"},
                                                {42, "2024-05-02"},
                                                {43, "2024-05-09"},
                                                {44, "7"},
                                                {26, issueDate}};
  for (const Integer kind : kStoredKinds) {
    for (Integer n = 1; n <= page.Count(kind); ++n) {
      QWidget* control = page.Control(kind, n);
      // An edit whose kind has no value in the map is left as it is. Fields of one kind all get
      // the same text, whatever their index.
      if (dynamic_cast<TDIDOSEdit*>(control) != nullptr && edits.count(kind) != 0)
        SetEdit(page, kind, n, edits.at(kind));
      // Kind and index are part of the text, such as 11-2 for the second memo of kind 11, so memos
      // that were swapped show up. The second line checks that line breaks survive.
      if (dynamic_cast<TDIDOSMemo*>(control) != nullptr)
        SetMemo(page, kind, n, "항목 " + std::to_string(kind) + "-" + std::to_string(n) + "\n둘째 줄");
      // Chooses the last entry; for an empty list this is -1, which means no choice.
      if (auto* combo = dynamic_cast<TDIDOSComboBox*>(control)) combo->setCurrentIndex(combo->count() - 1);
      if (auto* check = dynamic_cast<TDIDOSCheckBox*>(control)) check->setChecked(true);
      // Only the last radio button of the kind is checked: with three of them, the third.
      if (auto* radio = dynamic_cast<TDIDOSRadioButton*>(control)) radio->setChecked(n == page.Count(kind));
    }
  }
}

inline String TodayText() { return TMDate().GetYmdText(); }

// A page of B1 on a panel, the main window's two queries on the demo database, and the store.
// Tables named with UseTable are dropped at the end.
class DemoCertStore : public ::testing::Test {
 protected:
  // The order matters: the program's global state is cleared first, the query scope exists before
  // the queries, and the page and both queries exist before BuildFromDemo makes the store from
  // them.
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(EnsureDemoLoaded());
    ResetProgramState();
    ResetChosenCertificate();
    scope_ = std::make_unique<TQueryScope>();
    observer_ = std::make_unique<TObserver>();
    query_ = MakeOwned<TtsQuery>(nullptr);
    query2_ = MakeOwned<TtsQuery>(nullptr);
    page_ = std::make_unique<TCertificatePage>(panel_, TClinicTexts{}, EncodeDate(2024, 3, 5));
    BuildFromDemo("jindan.did");
  }
  void TearDown() override {
    // Taken down in reverse: the store was made from the page and the queries, so it goes first.
    // The queries go before the tables are dropped, since an open transaction of theirs on a table
    // would make PostgreSQL's drop wait.
    store_.reset();
    page_.reset();
    query2_.reset();
    query_.reset();
    // TearDown also runs after a skipped or failed SetUp, when there may be no observer yet.
    if (observer_ != nullptr)
      for (const String& table : tables_)
        observer_->Execute("drop table if exists dba." + AnsiLowerCase(table));
    observer_.reset();
    scope_.reset();
    ResetChosenCertificate();
    ResetProgramState();
  }

  // The page's tables for the test; dropped first and at the end.
  void UseTable(const String& certificate, const String& reference = "JDSSSTTEST") {
    // Dropping first clears what an interrupted run may have left. The table is not made here:
    // tests start without it, and the first save makes it.
    for (const String& table : {certificate, reference}) {
      observer_->Execute("drop table if exists dba." + AnsiLowerCase(table));
      tables_.push_back(table);
    }
    // The store is given no table names when it is made; the names are set in these globals.
    CertificateTableName = certificate;
    ReferenceTableName = reference;
  }
  void BuildFromDemo(const std::string& file) { BuildFrom(SampleLayout(file)); }
  // Builds the page anew and replaces the store, so a reference taken from store() before the call
  // is no longer valid.
  void BuildFrom(const std::string& layout) {
    page_->BuildPage(ReadLayoutText(layout));
    store_ = std::make_unique<TCertificateStore>(*page_, *query_, *query2_, settled_);
  }
  // The same rebuild for a layout written in the test, one list of values per record, for pages
  // that lack certain fields.
  void BuildFromLayout(std::initializer_list<std::vector<std::string>> records) {
    page_->BuildPage(ReadLayoutText(LayoutOf(records)));
    store_ = std::make_unique<TCertificateStore>(*page_, *query_, *query2_, settled_);
  }

  // The accessors follow their pointers without a check, so they can be used only after SetUp has
  // run to its end.
  TCertificatePage& page() { return *page_; }
  TCertificateStore& store() { return *store_; }
  TtsQuery& query() { return *query_; }
  TtsQuery& query2() { return *query2_; }
  TObserver& observer() { return *observer_; }
  TStringList& settled() { return settled_; }
  void ClearSent() { scope_->ClearSent(); }
  const std::vector<TSentStatement>& Sent() const { return scope_->Sent(); }
  // Counts statements, not occurrences: a statement with the text in it twice counts once. The
  // comparison is case-sensitive and covers what was sent since the last ClearSent.
  int SentContaining(const std::string& text) const {
    int count = 0;
    for (const TSentStatement& statement : scope_->Sent()) count += statement.Text.find(text) != String::npos;
    return count;
  }

 private:
  // A box or dialog no case scripted fails the case instead of waiting for a user.
  TModalScript unscripted_;
  // Members are destroyed from the last to the first, so the scope outlives the queries, and the
  // panel outlives the page built on it, even where TearDown has not released them.
  std::unique_ptr<TQueryScope> scope_;
  std::unique_ptr<TObserver> observer_;
  TOwned<TtsQuery> query_;
  TOwned<TtsQuery> query2_;
  QWidget panel_;
  std::unique_ptr<TCertificatePage> page_;
  std::unique_ptr<TCertificateStore> store_;
  std::vector<String> tables_;
  TStringList settled_;
};

}  // namespace halvoy::test
