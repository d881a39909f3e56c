// The dataset over the record store: field definitions, the buffer geometry, opening,
// navigation, bookmarks, record numbers and record references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Common/base/SharedObject.h"
#include "Common/dataset/DataSetService.h"
#include "Common/store/ObjectTypes.h"
#include "platform/db/FieldDefs.h"
#include "platform/rtl/StrUtils.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/SanitizerChecks.h"

namespace halvoy::test {

// The class is declared outside this translation unit, in the fixture shared with the
// master/detail tests. Its class implementation stands here, so the subclasses of TTestDataSet in
// both test sources build on this one line.
HALVOY_CLASS_IMPL(TTestDataSet, TMemDataSet)

namespace {

// Row i carries ID i and NAME "n" plus i, so IdRows(3) gives (1, "n1"), (2, "n2"), (3, "n3"). The
// navigation and bookmark tests lean on this: in an unfiltered, unedited set the ID equals the
// record number. A count of 0 gives no rows.
TRows IdRows(Integer count) {
  TRows rows;
  for (Integer i = 1; i <= count; ++i) rows.push_back({Variant(i), Variant(String("n") + IntToStr(i))});
  return rows;
}

// The dataset comes back closed, so a test can still change settings before it calls Open. NAME is
// 10 wide, which leaves room for "n" and nine digits.
TOwned<TTestDataSet> IdDataSet(Integer count) {
  return MakeDataSet({{"ID", dtInt32}, {"NAME", dtAnsiText, 10}}, IdRows(count));
}

// ---- the service

// A provider's service, counting the preparations of its dataset's fields.
class TPreparingService : public TDataSetService {
  HALVOY_CLASS(TPreparingService, TDataSetService)
 public:
  using TDataSetService::TDataSetService;
  // The call is counted before the choice about the base, so an open is recorded even when
  // call_base is false and no index is made.
  void PrepareFields() override {
    ++prepared;
    if (call_base) TDataSetService::PrepareFields();
  }
  int prepared = 0;
  // False: marks nothing and makes no index, as a service that marks the descriptions itself.
  bool call_base = true;
};

HALVOY_DATA_SET_SERVICE_IMPL(TPreparingService, TDataSetService)

class TServicedDataSet : public TTestDataSet {
  HALVOY_CLASS(TServicedDataSet, TTestDataSet)
 public:
  using TTestDataSet::TTestDataSet;
  // The dataset takes its service class from this answer, which is how an open ends up with a
  // TPreparingService without the test setting one.
  TDataSetServiceClass GetDataSetServiceClass() const override {
    return DataSetServiceClassOf<TPreparingService>();
  }
};

HALVOY_CLASS_IMPL(TServicedDataSet, TTestDataSet)

TEST(MemDataSetService, TheProvidersServicePreparesEveryOpen) {
  auto ds = MakeOwned<TServicedDataSet>(nullptr);
  auto* store = Create<TTestRecordSet>();
  store->specs = {{"ID", dtInt32}};
  store->fill = FillRows({{Variant(1)}, {Variant(2)}});
  ds->SetData(store);
  // No service exists until an open or a preparation needs one, so SetData alone must not create
  // it.
  EXPECT_EQ(ds->DataSetService(), nullptr);
  ds->Open();
  auto* service = dynamic_cast<TPreparingService*>(ds->DataSetService());
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->prepared, 1);
  EXPECT_EQ(ds->RecordCount(), 2);
  ds->Close();
  // A service of another class gives way to the provider's at the next open.
  ds->SetDataSetService(Create<TDataSetService>(ds.get()));
  ds->Open();
  service = dynamic_cast<TPreparingService*>(ds->DataSetService());
  ASSERT_NE(service, nullptr);
  // This is a new object with its own counter. It therefore reads 1 for the second open, where the
  // first service, had it come back, would read 2.
  EXPECT_EQ(service->prepared, 1);
}

// The open looks its persistent fields up among those the dataset has then: an index an earlier
// preparation made (here over a field freed since) is never used, whatever the service's
// preparation does.
TEST(MemDataSetService, AnOpenFindsTheFieldsItHasNotThoseOfAnEarlierPreparation) {
  auto ds = MakeOwned<TServicedDataSet>(nullptr);
  auto* store = Create<TTestRecordSet>();
  store->specs = {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}};
  store->fill = FillRows({{Variant(1), Variant(String("a"))}});
  ds->SetData(store);
  auto* id = AddField<TIntegerField>(ds.get(), "ID");
  // Made 5 wide on purpose while the column is 10 wide: the Size of 10 expected after the open can
  // only come from binding this field to its column.
  auto* name = AddField<TStringField>(ds.get(), "NAME", fkData, 5);
  ds->Prepare();
  auto* service = dynamic_cast<TPreparingService*>(ds->DataSetService());
  ASSERT_NE(service, nullptr);
  // The index made by Prepare still refers to this field. With call_base false the next
  // PrepareFields does not rebuild it, so an open that consulted the old index would reach freed
  // memory.
  id->Free();
  service->call_base = false;
  ds->Open();
  EXPECT_EQ(service->prepared, 2);
  // The NAME field is persistent, so the open adds no default fields. The ID column stays without
  // a field although the store has it.
  EXPECT_EQ(ds->FieldCount(), 1);
  EXPECT_EQ(name->Size(), 10);
  EXPECT_EQ(name->AsString(), "a");
}

// ---- field definitions

TEST(MemDataSetFieldDefs, MadeFromTheDescriptions) {
  // Size and Precision are fed differently by type. The length of a text or byte column goes to
  // Size, the length of a number goes to Precision, and a BCD column puts its scale in Size: {"B",
  // dtBcd, 10, 2} is expected as size 2, precision 10.
  struct Case {
    FieldSpec spec;
    TFieldType type;
    Integer size;
    Integer precision;
  };
  // Edge rows to keep: "S0" has length 0 and still gets size 1, and the types without a length of
  // their own, such as dates, memo and blob, give 0 for both values.
  const Case cases[] = {
      {{"S", dtAnsiText, 12}, ftString, 12, 0},
      {{"S0", dtAnsiText, 0}, ftString, 1, 0},
      {{"W", dtWideText, 7}, ftWideString, 7, 0},
      {{"R", dtAnsiTextRef, 300}, ftString, 300, 0},
      {{"I", dtInt32, 10}, ftInteger, 0, 10},
      {{"SM", dtInt16, 5}, ftSmallint, 0, 5},
      {{"U", dtUInt16}, ftWord, 0, 0},
      {{"L", dtInt64, 19}, ftLargeint, 0, 19},
      {{"F", dtDouble, 15}, ftFloat, 0, 15},
      {{"C", dtCurrency}, ftCurrency, 0, 0},
      {{"B", dtBcd, 10, 2}, ftBCD, 2, 10},
      {{"FB", dtFmtBcd, 20, 6}, ftFMTBcd, 6, 20},
      {{"D", dtDate}, ftDate, 0, 0},
      {{"T", dtTime}, ftTime, 0, 0},
      {{"DT", dtDateTime}, ftDateTime, 0, 0},
      {{"TS", dtSqlTimeStamp}, ftTimeStamp, 0, 0},
      {{"BO", dtBoolean}, ftBoolean, 0, 0},
      {{"FX", dtFixedBytes, 4}, ftBytes, 4, 0},
      {{"VB", dtVarBytes, 8}, ftVarBytes, 8, 0},
      {{"G", dtGuid, 38}, ftGuid, 38, 0},
      {{"M", dtMemo}, ftMemo, 0, 0},
      {{"BL", dtBlob}, ftBlob, 0, 0},
  };
  for (const Case& c : cases) {
    // Each case gets its own dataset, so no definition or field of the previous type can be taken
    // over. With a single column the definition is always number 1, as field numbers count from 1.
    auto ds = MakeDataSet({c.spec});
    ds->Open();
    ASSERT_EQ(ds->FieldDefs()->Count(), 1) << c.spec.name;
    const TFieldDef* def = ds->FieldDefs()->Items(0);
    EXPECT_EQ(def->Name(), c.spec.name);
    EXPECT_EQ(def->DataType(), c.type) << c.spec.name;
    EXPECT_EQ(def->Size(), c.size) << c.spec.name;
    EXPECT_EQ(def->Precision(), c.precision) << c.spec.name;
    EXPECT_EQ(def->FieldNo(), 1);
    EXPECT_TRUE(ds->FieldDefs()->Updated());
  }
}

TEST(MemDataSetFieldDefs, AttributesFollowTheDescriptionsAndRequiredFields) {
  for (bool requiredFields : {true, false}) {
    auto ds = MakeDataSet({{"A", dtInt32}, {"B", dtAnsiText, 5, 0, true}});
    ds->SetRequiredFields(requiredFields);
    // Opening the store ahead of the dataset makes the column descriptions exist, so that their
    // marks can be set by hand here. The dataset's own Open below then builds its definitions from
    // the marked descriptions.
    ds->Store()->Open();
    ds->Store()->Fields()[0]->SetRequired(true);
    ds->Store()->Fields()[0]->SetReadOnly(true);
    ds->Store()->Fields()[1]->SetHidden(true);
    ds->Open();
    const TFieldAttributes a = ds->FieldDefs()->Items(0)->Attributes();
    const TFieldAttributes b = ds->FieldDefs()->Items(1)->Attributes();
    // Column A is marked required in both rounds, so the attribute follows the dataset's
    // RequiredFields setting alone. Column B is never marked and must lack it either way; its
    // faFixed comes from the last value of its spec.
    EXPECT_EQ(a.Contains(faRequired), requiredFields);
    EXPECT_TRUE(a.Contains(faReadonly));
    EXPECT_FALSE(a.Contains(faHiddenCol));
    EXPECT_TRUE(b.Contains(faHiddenCol));
    EXPECT_TRUE(b.Contains(faFixed));
    EXPECT_FALSE(b.Contains(faRequired));
    // A hidden column gets no default field.
    EXPECT_EQ(ds->FieldCount(), 1);
  }
}

// Two kinds of refusal are told apart: dtUnknown raises a database error, while dtExtended, which
// the mapping to field types does not cover, ends in an assertion.
TEST(MemDataSetFieldDefs, UnsupportedDataTypeIsRefused) {
  auto ds = MakeDataSet({{"A", dtInt32}, {"X", dtUnknown}});
  ds->SetName("Q");
  // The message is prefixed with the dataset's name, which is why the name is set before the open.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->Open(); }), "Q: Data type is not supported");
  EXPECT_FALSE(ds->Active());
  auto odd = MakeDataSet({{"E", dtExtended}});
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { odd->Open(); })), "Unknown data type");
}

// Describes its fields when prepared, as a server record set does, and keeps them when closed.
class TDescribingRecordSet : public TTestRecordSet {
  HALVOY_CLASS(TDescribingRecordSet, TTestRecordSet)
 protected:
  void InternalPrepare() override { InitFields(); }
};

HALVOY_DATA_IMPL(TDescribingRecordSet, TTestRecordSet)

TEST(MemDataSetFieldDefs, KeptWhileTheNamesStayAndRebuiltWhenTheyChange) {
  auto ds = MakeDataSet({{"A", dtInt32}, {"B", dtInt32}}, {}, Create<TDescribingRecordSet>());
  ds->Prepare();
  ds->Open();
  ds->Close();
  const TFieldDef* first = ds->FieldDefs()->Items(0);
  ds->FieldDefs()->Update();
  EXPECT_EQ(ds->FieldDefs()->Items(0), first);
  EXPECT_TRUE(ds->FieldDefs()->Updated());

  // A rename leaves the count at 2, so only a comparison of the names can notice it. The added
  // column D further down changes the count as well.
  ds->Store()->specs[1].name = "C";
  ds->FieldDefs()->Update();
  ASSERT_EQ(ds->FieldDefs()->Count(), 2);
  EXPECT_EQ(ds->FieldDefs()->Items(1)->Name(), "C");

  ds->Store()->specs.push_back({"D", dtAnsiText, 3});
  ds->FieldDefs()->Update();
  ASSERT_EQ(ds->FieldDefs()->Count(), 3);
  EXPECT_EQ(ds->FieldDefs()->Items(2)->DataType(), ftString);
  // The default fields are made at the open from the rebuilt definitions, hence three of them,
  // although the first open made only two.
  ds->Open();
  EXPECT_EQ(ds->FieldCount(), 3);
}

// An open after the descriptions were made again keeps the definitions only while they are what
// the new descriptions make: each change of a column is seen, as by a dataset opened afresh.
TEST(MemDataSetFieldDefs, ReopenKeepsEqualDefinitionsAndRemakesChangedOnes) {
  // The starting columns cover an integer with a precision, a text with a length and a BCD with a
  // scale, so that each kind of change in the table has a column to act on. The row "nothing"
  // repeats them as the control case.
  const std::vector<FieldSpec> before = {{"A", dtInt32, 10}, {"B", dtAnsiText, 5}, {"N", dtBcd, 10, 2}};
  struct Case {
    const char* change;
    std::vector<FieldSpec> after;
  };
  const Case cases[] = {
      {"nothing", before},
      {"a name", {{"A", dtInt32, 10}, {"C", dtAnsiText, 5}, {"N", dtBcd, 10, 2}}},
      {"a name's case", {{"a", dtInt32, 10}, {"B", dtAnsiText, 5}, {"N", dtBcd, 10, 2}}},
      {"a type", {{"A", dtInt64, 10}, {"B", dtAnsiText, 5}, {"N", dtBcd, 10, 2}}},
      {"a length", {{"A", dtInt32, 10}, {"B", dtAnsiText, 9}, {"N", dtBcd, 10, 2}}},
      {"a precision", {{"A", dtInt32, 5}, {"B", dtAnsiText, 5}, {"N", dtBcd, 10, 2}}},
      {"a scale", {{"A", dtInt32, 10}, {"B", dtAnsiText, 5}, {"N", dtBcd, 10, 4}}},
      {"a fixed width", {{"A", dtInt32, 10}, {"B", dtAnsiText, 5, 0, true}, {"N", dtBcd, 10, 2}}},
      {"a column more", {{"A", dtInt32, 10}, {"B", dtAnsiText, 5}, {"N", dtBcd, 10, 2}, {"D", dtDate}}},
      {"a column less", {{"A", dtInt32, 10}, {"B", dtAnsiText, 5}}},
      {"the order", {{"B", dtAnsiText, 5}, {"A", dtInt32, 10}, {"N", dtBcd, 10, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    auto ds = MakeDataSet({}, {}, Create<TDescribingRecordSet>());
    ds->Store()->specs = before;
    ds->Open();
    ds->Close();
    // Told by the collection's number, not the address: a remade definition may take the freed
    // one's place.
    const Integer kept = ds->FieldDefs()->Items(0)->ID();
    // UnPrepare puts the definitions out of date, so the next open has to weigh them against what
    // the new specs give instead of taking them as current.
    ds->UnPrepare();
    ds->Store()->specs = c.after;
    ds->Open();
    // The expected values come from a dataset that never saw the old columns. A new row in the
    // table therefore needs no list of expected sizes and attributes, only the changed specs.
    auto fresh = MakeDataSet({}, {}, Create<TDescribingRecordSet>());
    fresh->Store()->specs = c.after;
    fresh->Open();
    // The counts are asserted, not merely expected, because the loop indexes both collections with
    // the fresh one's count and would run past a shorter one.
    ASSERT_EQ(ds->FieldDefs()->Count(), fresh->FieldDefs()->Count());
    for (Integer i = 0; i < fresh->FieldDefs()->Count(); ++i) {
      const TFieldDef* got = ds->FieldDefs()->Items(i);
      const TFieldDef* want = fresh->FieldDefs()->Items(i);
      EXPECT_EQ(got->Name(), want->Name());
      EXPECT_EQ(got->DataType(), want->DataType()) << want->Name();
      EXPECT_EQ(got->Size(), want->Size()) << want->Name();
      EXPECT_EQ(got->Precision(), want->Precision()) << want->Name();
      EXPECT_EQ(got->Attributes(), want->Attributes()) << want->Name();
      EXPECT_EQ(got->FieldNo(), want->FieldNo()) << want->Name();
    }
    ASSERT_EQ(ds->FieldCount(), fresh->FieldCount());
    for (Integer i = 0; i < fresh->FieldCount(); ++i) {
      EXPECT_EQ(ds->Fields()->Fields(i)->FieldName(), fresh->Fields()->Fields(i)->FieldName());
      EXPECT_EQ(ds->Fields()->Fields(i)->DataType(), fresh->Fields()->Fields(i)->DataType());
      EXPECT_EQ(ds->Fields()->Fields(i)->Size(), fresh->Fields()->Fields(i)->Size());
    }
    // Kept exactly when nothing changed.
    EXPECT_EQ(ds->FieldDefs()->Items(0)->ID() == kept, std::string(c.change) == "nothing");
  }
}

// Whether a column is required is the dataset's setting too: a change of it while closed is seen.
TEST(MemDataSetFieldDefs, ReopenAfterTheRequiredSettingChangedRemakesThem) {
  auto ds = MakeDataSet({{"A", dtInt32}, {"B", dtAnsiText, 5, 0, true}}, {}, Create<TDescribingRecordSet>());
  // The store marks column A required as it fills, so the column is required at both opens. Only
  // SetRequiredFields(false) in between can explain the different second result. SetToBegin leaves
  // the store before its first record, as the fill replaces the one that does so.
  ds->Store()->fill = [](TTestRecordSet& data) {
    data.Fields()[0]->SetRequired(true);
    data.SetToBegin();
  };
  ds->Open();
  EXPECT_TRUE(ds->FieldDefs()->Items(0)->Required());
  ds->Close();
  ds->UnPrepare();
  ds->SetRequiredFields(false);
  ds->Open();
  EXPECT_FALSE(ds->FieldDefs()->Items(0)->Required());
}

// Persistent fields are bound by name at each open: after the columns changed they read the
// column of their name wherever it now is at its new width, and one whose column went is refused.
TEST(MemDataSetFieldDefs, PersistentFieldsBoundAgainAfterTheColumnsChanged) {
  auto ds = MakeDataSet({{"A", dtInt32}, {"B", dtAnsiText, 5}}, {{Variant(1), Variant(String("x"))}},
                        Create<TDescribingRecordSet>());
  auto* a = AddField<TIntegerField>(ds.get(), "A");
  auto* b = AddField<TStringField>(ds.get(), "B", fkData, 5);
  ds->Open();
  EXPECT_EQ(a->AsInteger(), 1);
  EXPECT_EQ(b->AsString(), "x");
  ds->Close();
  ds->UnPrepare();
  // All columns change place, and X stands first with the value 9. A field still bound by position
  // would read 9 for A instead of 2. The lower-case "b" also shows that the match by name ignores
  // case.
  ds->Store()->specs = {{"X", dtInt32}, {"b", dtAnsiText, 8}, {"A", dtInt32}};
  ds->Store()->fill = FillRows({{Variant(9), Variant(String("y")), Variant(2)}});
  ds->Open();
  EXPECT_EQ(a->FieldNo(), 3);
  EXPECT_EQ(b->FieldNo(), 2);
  // A text field takes its column's new width.
  EXPECT_EQ(b->Size(), 8);
  EXPECT_EQ(a->AsInteger(), 2);
  EXPECT_EQ(b->AsString(), "y");
  ds->Close();
  ds->UnPrepare();
  ds->Store()->specs = {{"A", dtInt32}};
  ds->Store()->fill = FillRows({{Variant(3)}});
  // Column B is gone while its persistent field is still there, so the open as a whole fails and
  // the dataset stays closed, even though field A could be bound.
  EXPECT_THROW(ds->Open(), EDatabaseError);
  EXPECT_FALSE(ds->Active());
}

// Persistent fields find the column of their name (case aside, in any script) wherever it stands,
// at every open; a renamed field goes by its new name. A double-byte name is no
// ASCII word: its trail byte's case tells two names apart.
TEST(MemDataSetFieldDefs, PersistentFieldsFindTheColumnOfTheirName) {
  const char* const hwanja = "\xC8\xAF\xC0\xDA";  // 환자
  const char* const beonho = "\xB9\xF8\xC8\xA3";  // 번호
  const char* const upperTrail = "\xB0\x41";      // lead byte, trail 'A'
  const char* const lowerTrail = "\xB0\x61";      // the same lead byte, trail 'a'
  struct {
    const char* label;
    std::vector<const char*> columns;
    // Each field's name, the name it is given after it was made ("" keeps it), its column's
    // number (0: the open is refused).
    std::vector<std::tuple<const char*, const char*, Integer>> fields;
  } cases[] = {
      {"order and case", {"id", "NAME", "extra", "code"}, {{"ID", "", 1}, {"CODE", "", 4}, {"name", "", 2}}},
      {"no column for the last", {"a", "b"}, {{"A", "", 1}, {"B", "", 2}, {"C", "", 0}}},
      // The second column of a name is no field's: the first one binds, whatever came between.
      {"a name twice", {"id", "x", "ID", "y"}, {{"Y", "", 4}, {"ID", "", 1}, {"X", "", 2}}},
      {"double-byte names", {hwanja, "x", beonho}, {{beonho, "", 3}, {hwanja, "", 1}}},
      {"trail byte case", {lowerTrail}, {{upperTrail, "", 0}}},
      {"renamed to a double-byte name", {lowerTrail}, {{"X", upperTrail, 0}}},
      {"renamed to an ASCII name", {"y", hwanja}, {{beonho, "Y", 1}, {"Z", hwanja, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto ds = MakeOwned<TTestDataSet>(nullptr);
    auto* store = Create<TTestRecordSet>();
    TRows rows(1);
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
      store->specs.push_back({c.columns[i], dtInt32});
      // Column number n holds n times 10, so a value tells which column a field reads: one bound
      // to column 4 must give 40. The check of AsInteger below relies on this.
      rows[0].push_back(Variant(static_cast<Integer>(i + 1) * 10));
    }
    store->fill = FillRows(rows);
    ds->SetData(store);
    std::vector<TIntegerField*> fields;
    bool refused = false;
    for (const auto& [name, renamed, column] : c.fields) {
      fields.push_back(AddField<TIntegerField>(ds.get(), name));
      // The field already belongs to the dataset when it is renamed, so the look-up has to go by
      // the name it has at the open, not the one it was added with.
      if (*renamed != 0) fields.back()->SetFieldName(renamed);
      // One field without a column is enough to refuse the whole open: in "no column for the
      // last", A and B have their columns and C alone makes the case a refusal.
      refused = refused || column == 0;
    }
    // Twice: the second open matches the same names again.
    for (int round = 0; round < 2; ++round) {
      if (refused) {
        EXPECT_THROW(ds->Open(), EDatabaseError);
        EXPECT_FALSE(ds->Active());
        // A refused open leaves nothing to close. The second round tries again, so that the
        // failure is also shown to repeat.
        continue;
      }
      ds->Open();
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const Integer column = std::get<2>(c.fields[i]);
        EXPECT_EQ(fields[i]->FieldNo(), column) << fields[i]->FieldName();
        EXPECT_EQ(fields[i]->AsInteger(), column * 10) << fields[i]->FieldName();
      }
      ds->Close();
    }
  }
}

// A reopen answers each field's column from the last open's look-ups while the fields and the
// names asked are the same; each change of the fields or the columns between the opens is seen,
// as by a dataset with the same fields opened afresh.
TEST(MemDataSetFieldDefs, ReopenFindsTheColumnsAFreshOpenFinds) {
  const char* const hwanja = "\xC8\xAF\xC0\xDA";  // 환자
  // The column "x" has no field at first, as the fields made below are ID, NAME and CODE. That
  // leaves a free target for the cases that rename or add a field.
  const std::vector<String> before = {"id", "name", "code", "x"};
  struct Case {
    // The columns are those of the second open, and the function changes the persistent fields
    // between the two opens. It also gets the list of fields, so that it can keep that list in
    // step with what it frees or adds.
    const char* change;
    std::vector<String> columns;
    std::function<void(TTestDataSet&, std::vector<TIntegerField*>&)> fields;
  };
  const auto same = [](TTestDataSet&, std::vector<TIntegerField*>&) {};
  // Each change makes an answer remembered from the first open wrong or risky. In "a column
  // renamed", NAME was column 2 before; now "nom" stands there and "name" is fourth, so the field
  // must come out as number 4 and read 40.
  const Case cases[] = {
      {"nothing", before, same},
      {"a field renamed", before, [](TTestDataSet&, auto& f) { f[1]->SetFieldName("X"); }},
      {"a field renamed in case", before, [](TTestDataSet&, auto& f) { f[0]->SetFieldName("Id"); }},
      {"a field added", before,
       [](TTestDataSet& ds, auto& f) { f.push_back(AddField<TIntegerField>(&ds, "X")); }},
      {"a field removed", before,
       [](TTestDataSet&, auto& f) {
         // The field leaves the dataset when it is freed, and the list must drop it too, or it
         // would keep a pointer to a freed object.
         f[1]->Free();
         f.erase(f.begin() + 1);
       }},
      {"the last field removed", before,
       [](TTestDataSet&, auto& f) {
         f.back()->Free();
         f.pop_back();
       }},
      {"a field moved", before, [](TTestDataSet&, auto& f) { f[2]->SetIndex(0); }},
      {"a field made again under another name", before,
       [](TTestDataSet& ds, auto& f) {
         // The new field may get the address of the freed one. Remembered answers matched by
         // address alone would then give column 3, that of CODE, where X is column 4.
         f[2]->Free();
         f[2] = AddField<TIntegerField>(&ds, "X");
       }},
      {"a field made again under its name", before,
       [](TTestDataSet& ds, auto& f) {
         f[2]->Free();
         f[2] = AddField<TIntegerField>(&ds, "CODE");
       }},
      {"the columns moved", {"x", "code", "id", "name"}, same},
      {"a column renamed", {"id", "nom", "code", "name"}, same},
      {"a column's case", {"ID", "Name", "code", "x"}, same},
      {"a column the field left", {"id", "x", "code", "name"}, same},
      {"a double-byte column", {"id", hwanja, "code", "name"}, same},
      {"a double-byte field",
       {"id", hwanja, "code", "name"},
       [&](TTestDataSet&, auto& f) { f[1]->SetFieldName(hwanja); }},
  };
  // Opens a dataset over the given columns, all integers, with one row in which column n holds n
  // times 10. Specs and fill are replaced together, since a row must have as many values as there
  // are columns.
  const auto open = [](TTestDataSet& ds, const std::vector<String>& columns) {
    ds.Store()->specs.clear();
    TRows rows(1);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      ds.Store()->specs.push_back({columns[i].c_str(), dtInt32});
      rows[0].push_back(Variant(static_cast<Integer>(i + 1) * 10));
    }
    ds.Store()->fill = FillRows(rows);
    ds.Open();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    auto ds = MakeDataSet({}, {}, Create<TDescribingRecordSet>());
    std::vector<TIntegerField*> fields;
    for (const char* name : {"ID", "NAME", "CODE"}) fields.push_back(AddField<TIntegerField>(ds.get(), name));
    open(*ds, before);
    ds->Close();
    ds->UnPrepare();
    c.fields(*ds, fields);
    auto fresh = MakeDataSet({}, {}, Create<TDescribingRecordSet>());
    // The names are copied in the dataset's own field order and not from the list above: a field
    // moved with SetIndex changes place in the dataset only, and the comparison below goes by
    // index.
    for (Integer i = 0; i < ds->FieldCount(); ++i)
      AddField<TIntegerField>(fresh.get(), ds->Fields()->Fields(i)->FieldName());
    bool refused = false;
    // The fresh dataset decides whether the case should open at all. Only a database error counts
    // as a refusal; an exception of another class leaves the try block and fails the test.
    try {
      open(*fresh, c.columns);
    } catch (const EDatabaseError&) {
      refused = true;
    }
    if (refused) {
      EXPECT_THROW(open(*ds, c.columns), EDatabaseError);
      continue;
    }
    open(*ds, c.columns);
    ASSERT_EQ(ds->FieldCount(), fresh->FieldCount());
    for (Integer i = 0; i < fresh->FieldCount(); ++i) {
      const TField* got = ds->Fields()->Fields(i);
      const TField* want = fresh->Fields()->Fields(i);
      EXPECT_EQ(got->FieldName(), want->FieldName());
      EXPECT_EQ(got->FieldNo(), want->FieldNo()) << want->FieldName();
      EXPECT_EQ(got->AsInteger(), want->AsInteger()) << want->FieldName();
    }
    // The mark on each column must match as well, including columns no field is bound to: a mark
    // left over from the first open would claim a field for a column its field has since left.
    for (Integer i = 0; i < fresh->Data()->Fields().Count(); ++i)
      EXPECT_EQ(ds->Data()->Fields()[i]->HasField(), fresh->Data()->Fields()[i]->HasField()) << i;
  }
}

// Structured fields: ADDR an object of STREET and CITY, TAGS an array of 250 integers.
class TStructuredRecordSet : public TTestRecordSet {
  HALVOY_CLASS(TStructuredRecordSet, TTestRecordSet)
 public:
  // The array gets 250 elements so that it exceeds the 100 child definitions the test expects at
  // most. With a smaller size the cap would not show.
  TStructuredRecordSet() {
    addr_->SetDataType(dtObject);
    addr_->SetName("ADDRESS");
    addr_->AddAttribute(NewAttribute("STREET", dtAnsiText, 30));
    addr_->AddAttribute(NewAttribute("CITY", dtAnsiText, 20));
    tags_->SetDataType(dtArray);
    tags_->SetName("TAG_LIST");
    tags_->SetSize(250);
    tags_->AddAttribute(NewAttribute("ELEMENT", dtInt32, 0));
  }
  // The types are given back with ReleaseShared and not deleted, because the column descriptions
  // were handed the same objects through SetObjectType.
  ~TStructuredRecordSet() override {
    ReleaseShared(addr_);
    ReleaseShared(tags_);
  }

 protected:
  void InternalPrepare() override { InitFields(); }
  // The plain columns come first, from the base, so ID is number 1. Each structured column is
  // numbered from the current count plus one, added, and only then given its child columns, which
  // keeps the parent ahead of them: ADDR is 2, STREET 3 and CITY 4.
  void CreateFieldDescs() override {
    TTestRecordSet::CreateFieldDescs();
    for (TObjectType* type : {addr_, tags_}) {
      TFieldDesc* desc = CreateFieldDesc();
      const char* name = type == addr_ ? "ADDR" : "TAGS";
      desc->SetName(name);
      desc->SetActualName(name);
      desc->SetDataType(type->DataType());
      desc->SetSize(GetBufferSize(type->DataType(), 0));
      desc->SetFieldNo(static_cast<Word>(Fields().Count() + 1));
      desc->SetObjectType(type);
      // Only ADDR is read-only. The test can then see the mark pass from a parent to its children
      // in one case and stay away in the other.
      desc->SetReadOnly(type == addr_);
      Fields().Add(desc);
      CreateObjectFields(type, desc);
    }
  }

 private:
  static TAttribute* NewAttribute(const char* name, Word dataType, Word length) {
    TAttribute* a = Create<TAttribute>();
    a->SetName(name);
    a->SetDataType(dataType);
    a->SetLength(length);
    return a;
  }
  TObjectType* addr_ = Create<TObjectType>();
  TObjectType* tags_ = Create<TObjectType>();
};

HALVOY_DATA_IMPL(TStructuredRecordSet, TTestRecordSet)

TEST(MemDataSetFieldDefs, ChildDefinitionsOfObjectsAndCappedArrays) {
  for (bool sparse : {false, true}) {
    SCOPED_TRACE(sparse);
    auto ds = MakeDataSet({{"ID", dtInt32}}, {}, Create<TStructuredRecordSet>());
    // The dataset and the store each have a setting of their own for sparse arrays. Both get the
    // same value before Prepare, as that is when the definitions are built.
    ds->SetSparseArrays(sparse);
    ds->Store()->SetSparseArrays(sparse);
    ds->Prepare();
    // Only ID, ADDR and TAGS count here. The attributes and elements stand in the ChildDefs of
    // their parents and do not appear at the top level.
    ASSERT_EQ(ds->FieldDefs()->Count(), 3);
    TFieldDef* addr = ds->FieldDefs()->Items(1);
    TFieldDef* tags = ds->FieldDefs()->Items(2);
    EXPECT_EQ(addr->DataType(), ftADT);
    EXPECT_EQ(tags->DataType(), ftArray);
    ASSERT_EQ(addr->ChildDefs()->Count(), 2);
    EXPECT_EQ(addr->ChildDefs()->Items(0)->Name(), "STREET");
    EXPECT_EQ(addr->ChildDefs()->Items(0)->Size(), 30);
    EXPECT_EQ(addr->ChildDefs()->Items(1)->FieldNo(), addr->FieldNo() + 2);
    EXPECT_TRUE(addr->ChildDefs()->Items(1)->Attributes().Contains(faReadonly));
    // A sparse array is described by one element standing for the rest; otherwise the 250 elements
    // are cut to 100. Elements are named from "0", but their field numbers start one after the
    // parent's, so the hundredth has the parent's number plus 100.
    ASSERT_EQ(tags->ChildDefs()->Count(), sparse ? 1 : 100);
    EXPECT_EQ(tags->ChildDefs()->Items(0)->Name(), "0");
    EXPECT_EQ(tags->ChildDefs()->Items(0)->DataType(), ftInteger);
    EXPECT_EQ(tags->ChildDefs()->Items(tags->ChildDefs()->Count() - 1)->FieldNo(),
              tags->FieldNo() + tags->ChildDefs()->Count());
    EXPECT_FALSE(tags->ChildDefs()->Items(0)->Attributes().Contains(faReadonly));
  }
}

TEST(MemDataSetFieldDefs, ObjectFieldsTakeTheirTypeNamesInObjectView) {
  auto ds = MakeDataSet({{"ID", dtInt32}}, {}, Create<TStructuredRecordSet>());
  // Set before the open, since that is when the default fields are made and the view decides
  // whether ADDR becomes an object field.
  ds->SetObjectView(true);
  ds->Open();
  auto* addr = dynamic_cast<TObjectField*>(ds->FieldByName("ADDR"));
  auto* tags = dynamic_cast<TObjectField*>(ds->FieldByName("TAGS"));
  ASSERT_NE(addr, nullptr);
  ASSERT_NE(tags, nullptr);
  // The expected texts are the names of the object types, ADDRESS and TAG_LIST, which differ from
  // the column names ADDR and TAGS so that the two cannot be confused.
  EXPECT_EQ(addr->ObjectType(), "ADDRESS");
  EXPECT_EQ(tags->ObjectType(), "TAG_LIST");
  EXPECT_EQ(addr->FieldCount(), 2);
}

TEST(MemDataSetFieldDefs, FloatAndCurrencyBindToEachOtherNotBcdToFmtBcd) {
  // The fields are added crosswise: a currency field over the double column and a float field over
  // the currency one. Both values, 1.5 and 2.25, are exact in binary and in four decimals, so
  // neither type rounds them.
  auto ds = MakeDataSet({{"F", dtDouble}, {"C", dtCurrency}}, {{Variant(1.5), Variant(2.25)}});
  AddField<TCurrencyField>(ds.get(), "F");
  AddField<TFloatField>(ds.get(), "C");
  ds->Open();
  EXPECT_DOUBLE_EQ(ds->FieldByName("F")->AsFloat(), 1.5);
  EXPECT_DOUBLE_EQ(ds->FieldByName("C")->AsFloat(), 2.25);

  auto bcd = MakeDataSet({{"B", dtFmtBcd, 10, 2}});
  // Unlike the pair above, the two BCD types do not stand in for each other: the open is refused,
  // and the message names the field, its own type and the column's type.
  AddField<TBCDField>(bcd.get(), "B");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { bcd->Open(); }),
            "Type mismatch for field 'B', expecting: BCD actual: FMTBcd");
}

TEST(MemDataSetFieldDefs, PrepareBuildsThemAndUnPrepareMarksThemOutOfDate) {
  auto ds = MakeDataSet({{"A", dtInt32}}, {}, Create<TDescribingRecordSet>());
  ds->Prepare();
  EXPECT_TRUE(ds->Prepared());
  EXPECT_TRUE(ds->DefaultFields());
  EXPECT_EQ(ds->FieldDefs()->Count(), 1);
  EXPECT_TRUE(ds->FieldDefs()->Updated());
  ds->Open();
  // The dataset is still open here, so UnPrepare has to close it as well as drop the preparation.
  // The checks below cover both, and the definitions that are now out of date.
  ds->UnPrepare();
  EXPECT_FALSE(ds->Active());
  EXPECT_FALSE(ds->Prepared());
  EXPECT_FALSE(ds->FieldDefs()->Updated());
}

// ---- geometry

class CalcHandler {
 public:
  Integer calls = 0;
  std::vector<Integer> recNos;  // the record number each calculation saw
  // Both results come from data fields of the same record: ID 3 with NAME "r3" gives TWICE 6 and
  // LABEL "r3!". FieldByName raises for a missing name, so this handler suits only datasets that
  // have both calculated fields.
  void OnCalc(TDataSet* ds) {
    ++calls;
    recNos.push_back(ds->RecNo());
    ds->FieldByName("TWICE")->SetAsInteger(ds->FieldByName("ID")->AsInteger() * 2);
    ds->FieldByName("LABEL")->SetAsString(ds->FieldByName("NAME")->AsString() + "!");
  }
};

// The handler must outlive the dataset, which keeps a method bound to it. The data columns need
// explicit fields as well, because a dataset with persistent fields gets no default ones. The
// calculated fields are added last and so become descriptions 3 and 4, counted from 0.
TOwned<TTestDataSet> CalcDataSet(CalcHandler& handler, Integer rows) {
  TRows data;
  for (Integer i = 1; i <= rows; ++i)
    data.push_back({Variant(i), Variant(String("r") + IntToStr(i)), Variant(i * 0.5)});
  auto ds = MakeDataSet({{"ID", dtInt32}, {"NAME", dtAnsiText, 8}, {"REAL", dtDouble}}, data);
  AddField<TIntegerField>(ds.get(), "ID");
  AddField<TStringField>(ds.get(), "NAME", fkData, 8);
  AddField<TFloatField>(ds.get(), "REAL");
  AddField<TIntegerField>(ds.get(), "TWICE", fkCalculated);
  AddField<TStringField>(ds.get(), "LABEL", fkCalculated, 10);
  ds->OnCalcFields = MakeMethod<&CalcHandler::OnCalc>(&handler);
  return ds;
}

TEST(MemDataSetGeometry, CalculatedAreaThenInfoThenBookmark) {
  for (bool cache : {false, true}) {
    CalcHandler handler;
    auto ds = CalcDataSet(handler, 3);
    ds->SetCacheCalcFields(cache);
    ds->Open();
    TData* data = ds->Data();
    ASSERT_EQ(data->Fields().Count(), 5);
    EXPECT_EQ(data->Fields()[3]->FieldDescKind(), cache ? fdkCalculatedStored : fdkCalculated);
    EXPECT_EQ(data->Fields()[3]->DataType(), dtInt32);
    EXPECT_EQ(data->Fields()[4]->DataType(), dtAnsiText);
    EXPECT_EQ(data->Fields()[4]->Length(), 10);
    EXPECT_EQ(data->Fields()[4]->FieldNo(), 5);
    // Cached values are stored in the record itself, so there is no separate calculated area and
    // the record info follows directly. Without the cache, the area lies between the record and
    // the info and pushes the info back by its size.
    if (cache) {
      EXPECT_EQ(data->CalcRecordSize(), 0);
      EXPECT_EQ(ds->InfoOffset(), data->RecordSize());
    } else {
      EXPECT_GT(data->CalcRecordSize(), 0);
      EXPECT_EQ(ds->InfoOffset(), data->RecordSize() + data->CalcRecordSize());
    }
    // The record info takes 8 bytes from InfoOffset, and the bookmark comes after it and ends the
    // buffer. Code that adds to the info moves both the bookmark and the total size checked here.
    EXPECT_EQ(ds->BookmarkOffset(), ds->InfoOffset() + 8);
    EXPECT_EQ(ds->RecBufSize(), ds->InfoOffset() + 8 + kBookmarkSize);
    EXPECT_EQ(ds->BookmarkSize(), kBookmarkSize);
    EXPECT_EQ(ds->RecordSize(), data->RecordSize());
  }
}

// Buffers given back are handed out again: each buffer is still zero-filled, of the open record's
// size (written over whole, a short one is caught under the sanitizer) and apart from the others
// held, whatever sizes and datasets gave buffers back before, more than are kept included.
TEST(MemDataSetGeometry, EachRecordBufferIsZeroFilledAndOfTheRecordsSizeAfterBuffersWereGivenBack) {
  // The order matters: the same shape twice in a row lets buffers of equal size be reused, a
  // larger and a smaller one follow, and the first shape returns at the end, after buffers of
  // other sizes were given back.
  const std::vector<std::vector<FieldSpec>> shapes = {
      {{"A", dtInt32}},
      {{"A", dtInt32}, {"B", dtAnsiText, 200}},
      {{"A", dtInt32}, {"B", dtAnsiText, 200}},
      {{"B", dtAnsiText, 30}},
      {{"A", dtInt32}, {"B", dtAnsiText, 200}, {"C", dtAnsiText, 300}},
      {{"A", dtInt32}},
  };
  auto ds = MakeDataSet({{"A", dtInt32}});
  // Another dataset of the shape of the next open's gives its buffers back in between.
  auto other = MakeDataSet({{"A", dtInt32}});
  for (std::size_t s = 0; s < shapes.size(); ++s) {
    SCOPED_TRACE(s);
    ds->Store()->specs = shapes[s];
    // The other dataset runs one shape ahead and wraps round at the end: for s = 5 of six shapes
    // it takes shape 0.
    other->Store()->specs = shapes[(s + 1) % shapes.size()];
    ds->Open();
    other->Open();
    const auto size = static_cast<std::size_t>(ds->RecBufSize());
    ASSERT_GT(size, 0u);
    // The second round takes back the buffers the first wrote over.
    for (int round = 0; round < 2; ++round) {
      std::vector<TRecordBuffer> held;
      for (int i = 0; i < 24; ++i) {
        TRecordBuffer buffer = ds->AllocRecordBuffer();
        EXPECT_EQ(std::count(buffer, buffer + size, Byte{0}), static_cast<std::ptrdiff_t>(size))
            << round << " " << i;
        // Compares the new pointer with all those still held in this round, so a buffer handed out
        // twice shows up at once.
        EXPECT_EQ(std::count(held.begin(), held.end(), buffer), 0) << round << " " << i;
        // Writing over the whole size does two things: a buffer reused without clearing fails the
        // zero count in the next round, and one allocated too short is an overrun the sanitizer
        // reports.
        std::memset(buffer, 0xA5, size);
        // Only the mark of references held is left clear: the buffer holds none.
        buffer[ds->InfoOffset() + offsetof(TMemRecInfo, RefComplexFields)] = 0;
        held.push_back(buffer);
      }
      for (TRecordBuffer& buffer : held) ds->FreeRecordBuffer(buffer);
    }
    other->Close();
    ds->Close();
  }
}

// A buffer given back and waiting to be handed out again, and the bytes ahead of a buffer in use,
// are not addressable under the address sanitizer, as freed memory and the allocator's own are.
TEST(MemDataSetGeometry, UseOfARecordBufferGivenBackOrAheadOfItsStartFailsUnderTheSanitizer) {
#ifndef HALVOY_TEST_ASAN
  GTEST_SKIP() << "needs the address sanitizer";
#else
  auto ds = MakeDataSet({{"A", dtInt32}, {"B", dtAnsiText, 100}});
  ds->Open();
  const auto size = static_cast<std::size_t>(ds->RecBufSize());
  // A fresh buffer, then one handed out again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TRecordBuffer buffer = ds->AllocRecordBuffer();
    // The address is copied because it is still asked about after the buffer has been given to
    // FreeRecordBuffer.
    const TRecordBuffer given = buffer;
    EXPECT_EQ(__asan_region_is_poisoned(buffer, size), nullptr);
    // Walks back byte by byte over one maximum alignment. Data kept in front of the buffer would
    // lie there, and each of these bytes must be out of bounds for the user of the buffer.
    for (std::size_t i = 1; i <= alignof(std::max_align_t); ++i)
      EXPECT_TRUE(__asan_address_is_poisoned(buffer - i)) << i;
    ds->FreeRecordBuffer(buffer);
    EXPECT_TRUE(__asan_address_is_poisoned(given));
    EXPECT_TRUE(__asan_address_is_poisoned(given + size - 1));
  }
  ds->Close();
#endif
}

// A buffer may be given back on another thread than the one it was taken on, and a thread's
// spares go back to the heap as it ends, a buffer given back after that included.
TEST(MemDataSetGeometry, RecordBuffersGivenBackOnAnotherThreadOrAsItEnds) {
  auto ds = MakeDataSet({{"A", dtInt32}, {"B", dtAnsiText, 100}});
  ds->Open();
  const auto size = static_cast<std::size_t>(ds->RecBufSize());
  const std::size_t refMark = ds->InfoOffset() + offsetof(TMemRecInfo, RefComplexFields);
  auto fill = [&](TRecordBuffer buffer) {
    std::memset(buffer, 0xA5, size);
    buffer[refMark] = 0;
  };
  TRecordBuffer fromMain = ds->AllocRecordBuffer();
  fill(fromMain);
  // A second copy of the address, since the worker gives fromMain back while the main thread still
  // has to ask what became of that memory.
  const TRecordBuffer keptByWorker = fromMain;
  TRecordBuffer fromWorker = nullptr;
  TRecordBuffer lateBuffer = nullptr;
  std::thread worker([&] {
    // Made before the thread keeps a spare, so destroyed after its spares went back.
    struct TLate {
      TTestDataSet* ds = nullptr;
      TRecordBuffer buffer = nullptr;
      // Runs as the worker ends. The check for null covers a thread that stops before a buffer was
      // stored, as buffer starts out empty.
      ~TLate() {
        if (buffer != nullptr) ds->FreeRecordBuffer(buffer);
      }
    };
    // A thread-local object is built when control first reaches its declaration, and such objects
    // are destroyed in reverse order of construction. The declaration must therefore stay ahead of
    // the first buffer calls on this thread, or the late return would no longer come last.
    static thread_local TLate late;
    late.ds = ds.get();
    fromWorker = ds->AllocRecordBuffer();
    fill(fromWorker);
    late.buffer = ds->AllocRecordBuffer();
    fill(late.buffer);
    lateBuffer = late.buffer;
    // Kept as the worker's spare until it ends.
    ds->FreeRecordBuffer(fromMain);
  });
  // The join must come before anything below. It makes the pointers written by the worker readable
  // here, and by then the worker's thread-local destructors have run, the late return included.
  worker.join();
#ifdef HALVOY_TEST_ASAN
  void* trace[4];
  int thread = 0;
  // The sanitizer returns a stack of frames only for memory that was really freed to the heap. A
  // buffer merely kept as a spare would give 0.
  EXPECT_GT(__asan_get_free_stack(keptByWorker, trace, 4, &thread), 0u);
  EXPECT_GT(__asan_get_free_stack(lateBuffer, trace, 4, &thread), 0u);
#else
  (void)keptByWorker;
  (void)lateBuffer;
#endif
  ds->FreeRecordBuffer(fromWorker);
  // The worker's buffer was just given back on this thread, still full of the fill pattern. Each
  // round dirties its buffer again before returning it, so every reuse has something to clear.
  for (int i = 0; i < 3; ++i) {
    TRecordBuffer buffer = ds->AllocRecordBuffer();
    EXPECT_EQ(std::count(buffer, buffer + size, Byte{0}), static_cast<std::ptrdiff_t>(size)) << i;
    fill(buffer);
    ds->FreeRecordBuffer(buffer);
  }
  ds->Close();
}

TEST(MemDataSetCalcFields, ComputedOnFetchOrOnceAtOpenWhenCached) {
  {
    CalcHandler handler;
    auto ds = CalcDataSet(handler, 4);
    ds->Open();
    Integer rows = 0;
    for (; !ds->Eof(); ds->Next(), ++rows) {
      const Integer id = ds->FieldByName("ID")->AsInteger();
      EXPECT_EQ(ds->FieldByName("TWICE")->AsInteger(), 2 * id);
      EXPECT_EQ(ds->FieldByName("LABEL")->AsString(), "r" + IntToStr(id) + "!");
    }
    EXPECT_EQ(rows, 4);
    // At least one calculation for each of the four records. The number is left open because a
    // record may be fetched, and so calculated, more than once.
    EXPECT_GE(handler.calls, 4);
  }
  {
    CalcHandler handler;
    auto ds = CalcDataSet(handler, 4);
    ds->SetCacheCalcFields(true);
    ds->Open();
    // Every record was computed at open, before the first was shown; fetching computes nothing.
    EXPECT_EQ(handler.calls, 4);
    // Each on a buffer of the dataset's shape that holds no record number yet, not one read
    // from the record's own bytes.
    EXPECT_EQ(handler.recNos, std::vector<Integer>(4, 0));
    ds->Next();
    ds->Next();
    EXPECT_EQ(ds->FieldByName("TWICE")->AsInteger(), 6);
    EXPECT_EQ(ds->FieldByName("LABEL")->AsString(), "r3!");
    EXPECT_EQ(handler.calls, 4);
  }
}

// A calculation that leaves a field alone leaves it null, not the value of the record read before,
// whichever calculated fields the dataset has at its open: fields added and removed between opens.
class OddOnlyCalc {
 public:
  // Even IDs return before any field is touched, which is the case under test. FindField gives
  // null for a missing name, so the same handler serves while only one of the two fields exists.
  // For ID 3 the fields present get "6".
  void OnCalc(TDataSet* ds) {
    const Integer id = ds->FieldByName("ID")->AsInteger();
    if (id % 2 == 0) return;
    for (const char* name : {"TWICE", "LABEL"})
      if (TField* field = ds->FindField(name); field != nullptr) field->SetAsString(IntToStr(id * 2));
  }
};

TEST(MemDataSetCalcFields, FieldsTheCalculationLeavesAloneAreNullAcrossOpens) {
  OddOnlyCalc handler;
  TRows rows;
  for (Integer i = 1; i <= 4; ++i)
    rows.push_back({Variant(i), Variant(String("r") + IntToStr(i)), Variant(0.5)});
  auto ds = MakeDataSet({{"ID", dtInt32}, {"NAME", dtAnsiText, 8}, {"REAL", dtDouble}}, rows);
  AddField<TIntegerField>(ds.get(), "ID");
  AddField<TStringField>(ds.get(), "NAME", fkData, 8);
  AddField<TFloatField>(ds.get(), "REAL");
  TField* twice = AddField<TIntegerField>(ds.get(), "TWICE", fkCalculated);
  ds->OnCalcFields = MakeMethod<&OddOnlyCalc::OnCalc>(&handler);
  const auto walk = [&](const std::vector<const char*>& names) {
    // With four records the expected results alternate: 2, null, 6, null. Each null comes right
    // after a record with a value, so a value left over in the buffer would be seen.
    for (ds->First(); !ds->Eof(); ds->Next()) {
      const Integer id = ds->FieldByName("ID")->AsInteger();
      for (const char* name : names) {
        SCOPED_TRACE(::testing::Message() << name << " of record " << id);
        const TField* field = ds->FieldByName(name);
        EXPECT_EQ(field->IsNull(), id % 2 == 0);
        EXPECT_EQ(field->AsString(), id % 2 == 0 ? String() : IntToStr(id * 2));
      }
    }
  };
  for (const bool cache : {false, true}) {
    SCOPED_TRACE(cache ? "cached" : "on fetch");
    ds->SetCacheCalcFields(cache);
    ds->Open();
    walk({"TWICE"});
    ds->Close();
    // Fields are added and freed only while the dataset is closed. Each open then meets another
    // set of calculated fields: TWICE, then both, then LABEL alone.
    TField* label = AddField<TStringField>(ds.get(), "LABEL", fkCalculated, 6);
    ds->Open();
    walk({"TWICE", "LABEL"});
    ds->Close();
    twice->Free();
    ds->Open();
    walk({"LABEL"});
    ds->Close();
    // The starting state is put back, with TWICE alone, so that the second pass with the cache on
    // goes through the same three sets of fields.
    label->Free();
    twice = AddField<TIntegerField>(ds.get(), "TWICE", fkCalculated);
  }
}

TEST(MemDataSetCalcFields, AnotherStoreForAnOpenDataSetDropsTheOldDescriptions) {
  CalcHandler handler;
  auto ds = CalcDataSet(handler, 2);
  ds->Open();
  TOwned<TData> previous(ds->Data());  // the caller frees the store it replaces
  auto* store = Create<TTestRecordSet>();
  store->specs = {{"ID", dtInt32}, {"NAME", dtAnsiText, 8}, {"REAL", dtDouble}};
  store->fill = FillRows({{Variant(7), Variant(String("seven")), Variant(3.5)}});
  ds->SetData(store);
  // The old store is freed before anything is read, so a field still tied to one of its
  // descriptions would touch freed memory instead of just giving an old value.
  previous.reset();
  // Nothing the dataset reads now comes from the freed store's descriptions.
  EXPECT_TRUE(ds->FieldByName("ID")->IsNull());
  EXPECT_TRUE(ds->FieldByName("TWICE")->IsNull());
  ds->Close();
  ds->Open();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 7);
  EXPECT_EQ(ds->FieldByName("TWICE")->AsInteger(), 14);
  EXPECT_EQ(ds->FieldByName("LABEL")->AsString(), "seven!");
}

TEST(MemDataSetCalcFields, FilterOfTheStoreSeesThemThroughItsCalcBuffer) {
  CalcHandler handler;
  auto ds = CalcDataSet(handler, 5);
  ds->Open();
  // The filter is set on the store and not on the dataset, so FilterUpdated has to follow to make
  // it count. With IDs 1 to 5, TWICE is 2, 4, 6, 8, 10 and the first record above 6 is ID 4.
  ds->Data()->SetFilterText("TWICE > 6");
  ds->Data()->FilterUpdated();
  ds->First();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
  EXPECT_EQ(ds->FieldByName("TWICE")->AsInteger(), 8);
}

// ---- navigation

TEST(MemDataSetNavigation, StepsRecordNumbersAndCount) {
  auto ds = IdDataSet(5);
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 5);
  std::vector<Integer> seen;
  for (ds->First(); !ds->Eof(); ds->Next()) {
    EXPECT_EQ(ds->RecNo(), ds->FieldByName("ID")->AsInteger());
    seen.push_back(ds->FieldByName("ID")->AsInteger());
  }
  EXPECT_EQ(seen, (std::vector<Integer>{1, 2, 3, 4, 5}));
  seen.clear();
  for (ds->Last(); !ds->Bof(); ds->Prior()) seen.push_back(ds->FieldByName("ID")->AsInteger());
  EXPECT_EQ(seen, (std::vector<Integer>{5, 4, 3, 2, 1}));
  ds->SetRecNo(3);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "n3");
  EXPECT_EQ(ds->RecNo(), 3);
  // From record 3 of 5 only two steps are possible. MoveBy returns the steps taken, not the ten
  // asked for, and leaves the dataset on the last record with Eof set.
  EXPECT_EQ(ds->MoveBy(10), 2);
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->RecNo(), 5);
  ds->Close();
  EXPECT_EQ(ds->RecordCount(), 0);
  EXPECT_EQ(ds->RecNo(), 0);
}

TEST(MemDataSetNavigation, RefreshReadsTheStoreAnew) {
  auto ds = IdDataSet(3);
  ds->Open();
  ds->Next();
  // A new fill changes nothing by itself; the rows are replaced when Refresh reads the store
  // again. Two rows instead of three also show that the count is taken anew.
  ds->Store()->fill =
      FillRows({{Variant(10), Variant(String("ten"))}, {Variant(20), Variant(String("twenty"))}});
  ds->Refresh();
  EXPECT_EQ(ds->RecordCount(), 2);
  ds->First();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "ten");
  ds->Next();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 20);
}

TEST(MemDataSetNavigation, EmptyStoreIsBeforeFirst) {
  auto ds = IdDataSet(0);
  ds->Open();
  // With no record both ends are true at once, so loops that test either Bof or Eof stop before
  // their first step. Reading a field gives null and raises nothing.
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_EQ(ds->RecordCount(), 0);
  EXPECT_EQ(ds->RecNo(), 0);
  EXPECT_TRUE(ds->FieldByName("ID")->IsNull());
  ds->Last();
  EXPECT_TRUE(ds->IsEmpty());
}

TEST(MemDataSetNavigation, UnknownFieldNamesRaise) {
  auto ds = IdDataSet(1);
  ds->Open();
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->FieldByName("NOPE"); }), "Field 'NOPE' not found");
}

TEST(MemDataSetNavigation, WithoutAStoreOpeningIsAnAssertion) {
  auto ds = MakeOwned<TTestDataSet>(nullptr);
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { ds->Open(); })), "Assertion failure");
  // Asking for the count needs no store: it gives 0 both here and on a closed dataset.
  EXPECT_EQ(ds->RecordCount(), 0);
}

// ---- bookmarks

TEST(MemDataSetBookmarks, GoBackCompareAndValidate) {
  auto ds = IdDataSet(6);
  ds->Open();
  ds->SetRecNo(2);
  const TBookmark second = ds->GetBookmark();
  ds->SetRecNo(5);
  const TBookmark fifth = ds->GetBookmark();
  ASSERT_EQ(second.size(), static_cast<std::size_t>(kBookmarkSize));
  // The result follows the order of the records: -1 when the first bookmark lies ahead of the
  // second, 1 for the reverse and 0 for the same record.
  EXPECT_EQ(ds->CompareBookmarks(second, fifth), -1);
  EXPECT_EQ(ds->CompareBookmarks(fifth, second), 1);
  EXPECT_EQ(ds->CompareBookmarks(second, second), 0);
  EXPECT_TRUE(ds->BookmarkValid(second));
  // Three zero bytes are not the size of a bookmark. A wrong length is answered with false; it
  // must not raise or be read as a position.
  EXPECT_FALSE(ds->BookmarkValid(TBookmark(3, 0)));
  ds->GotoBookmark(second);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
  EXPECT_EQ(ds->RecNo(), 2);
  ds->GotoBookmark(fifth);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 5);
}

TEST(MemDataSetBookmarks, AnotherDataSetsBookmarkIsRefused) {
  auto ds = IdDataSet(4);
  auto other = IdDataSet(4);
  ds->Open();
  other->Open();
  other->SetRecNo(3);
  const TBookmark foreign = other->GetBookmark();
  ds->SetRecNo(1);
  EXPECT_FALSE(ds->BookmarkValid(foreign));
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->GotoBookmark(foreign); }), "Record not found");
  // A refused GotoBookmark leaves the dataset on the record it had, which is still the first.
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->GotoBookmark(TBookmark(5, 1)); }), "Record not found");
}

TEST(MemDataSetBookmarks, ValidExactlyWhereGotoBookmarkGoes) {
  // A bookmark is valid when going to it lands on its record, and only then.
  auto ds = IdDataSet(4);
  ds->Open();
  ds->SetRecNo(2);
  const TBookmark deleted = ds->GetBookmark();
  ds->Delete();  // in this generation: the record is gone, not the second one by number
  // Without ID 2 the rows are 1, 3, 4, so record number 3 is now ID 4. That is the record the last
  // check of the test expects.
  ds->SetRecNo(3);
  const TBookmark kept = ds->GetBookmark();
  ds->First();
  struct Case {
    // The bookmarks are held by reference, which is fine here as both are declared ahead of the
    // loop and outlive its cases.
    const char* name;
    const TBookmark& mark;
    bool valid;
  };
  for (const Case& c : {Case{"deleted", deleted, false}, Case{"kept", kept, true}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ds->BookmarkValid(c.mark), c.valid);
    const std::string raised = RaisedMessage<EDatabaseError>([&] { ds->GotoBookmark(c.mark); });
    EXPECT_EQ(raised, c.valid ? "<none>" : "Record not found");
  }
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
}

// ---- record references

// Counts the references the dataset's buffers take and give back.
class TCountingRecordSet : public TTestRecordSet {
  HALVOY_CLASS(TCountingRecordSet, TTestRecordSet)
 public:
  Integer adds = 0;
  Integer releases = 0;
  Integer resyncReleases = 0;  // those made while the dataset resynchronised
  void AddRefRecord(Byte* recBuf) override {
    ++adds;
    TTestRecordSet::AddRefRecord(recBuf);
  }
  // The resync flag is counted apart from the total, so the test can tell a release made while
  // buffers are refilled from one made for another reason. The base still does the real release
  // with the same arguments.
  void ReleaseRecord(Byte* recBuf, bool resync, bool withBlob) override {
    ++releases;
    if (resync) ++resyncReleases;
    TTestRecordSet::ReleaseRecord(recBuf, resync, withBlob);
  }
};

HALVOY_DATA_IMPL(TCountingRecordSet, TTestRecordSet)

TEST(MemDataSetReferences, EveryReleaseMatchesAnAdd) {
  for (bool track : {false, true}) {
    auto* store = Create<TCountingRecordSet>();
    auto ds = MakeDataSet({{"ID", dtInt32}, {"NAME", dtAnsiText, 10}}, IdRows(30), store);
    ds->SetTrackReferences(track);
    ds->Open();
    // Thirty rows walked three times in both directions make the dataset refill its buffers many
    // times, so a release missed or made twice at a refill adds up in the counts.
    for (Integer i = 0; i < 3; ++i) {
      while (!ds->Eof()) ds->Next();
      while (!ds->Bof()) ds->Prior();
    }
    ds->Refresh();
    // While the dataset is open its buffers still hold references, so releases may lag behind adds
    // but never pass them. Equality is asked for only after Close.
    EXPECT_LE(store->releases, store->adds);
    // Buffers refilled around a record release what they showed, and the store hears why.
    const Integer before = store->resyncReleases;
    ds->SetRecNo(15);
    ds->Resync({});
    // Comparing the outcome with track covers both rounds in one line: with tracking the number
    // must have grown, and without it no release is made and the number stands still.
    EXPECT_EQ(store->resyncReleases > before, track);
    const Integer releasesBefore = store->releases;
    const Integer resyncBefore = store->resyncReleases;
    ds->Edit();  // released before editing, outside any resynchronisation
    // Subtracting the growth in resync releases from the growth in all releases leaves those made
    // for another reason. At least one is expected when tracking, since Edit gives up the
    // reference of the record it is about to change.
    EXPECT_EQ(store->releases - releasesBefore > store->resyncReleases - resyncBefore, track);
    ds->Cancel();
    ds->Close();
    // A fresh buffer holds nothing: releases never run ahead of adds, and all are given back.
    EXPECT_EQ(store->releases, store->adds) << track;
    EXPECT_EQ(store->adds > 0, track);
  }
}

// ---- copying and clones

TEST(MemDataSetCopy, AssignToCopiesTheSettings) {
  auto a = IdDataSet(1);
  auto b = IdDataSet(1);
  a->SetRequiredFields(false);
  // MID is no column of these datasets. The field lists are plain settings on a closed dataset
  // without a master source, so they are copied without being looked up.
  a->SetMasterFields("ID");
  a->SetDetailFields("MID");
  a->SetDetailDelay(250);
  b->Assign(a.get());
  EXPECT_FALSE(b->RequiredFields());
  EXPECT_EQ(b->MasterFields(), "ID");
  EXPECT_EQ(b->DetailFields(), "MID");
  EXPECT_EQ(b->DetailDelay(), 250u);
  TOwned<TStringField> field(Create<TStringField>(nullptr));
  // A field cannot take its settings from a dataset. The test asks only that something is raised
  // and leaves the wording open.
  EXPECT_NE(RaisedMessage<Exception>([&] { field->Assign(a.get()); }), "<none>");
}

// Hears its update settings change.
class TSettingsDataSet : public TTestDataSet {
  HALVOY_CLASS(TSettingsDataSet, TTestDataSet)
 public:
  using TTestDataSet::TTestDataSet;
  // Notes the call before passing it on, so the list shows the order in which Assign reaches the
  // setters: cached updates first, then local update.
  void SetCachedUpdates(bool value) override {
    heard.push_back(value ? "cached on" : "cached off");
    TTestDataSet::SetCachedUpdates(value);
  }
  void SetLocalUpdate(bool value) override {
    heard.push_back(value ? "local on" : "local off");
    TTestDataSet::SetLocalUpdate(value);
  }
  std::vector<std::string> heard;
};

HALVOY_CLASS_IMPL(TSettingsDataSet, TTestDataSet)

TEST(MemDataSetCopy, AssignToGoesThroughTheSetters) {
  auto a = IdDataSet(1);
  a->SetCachedUpdates(true);
  a->SetLocalUpdate(true);
  auto b = MakeOwned<TSettingsDataSet>(nullptr);
  // The dataset needs a store before the Assign, because the cached updates setting is passed on
  // to it and read back from Data() at the end.
  b->SetData(Create<TTestRecordSet>());
  b->Assign(a.get());
  EXPECT_EQ(b->heard, (std::vector<std::string>{"cached on", "local on"}));
  EXPECT_TRUE(b->CachedUpdates());
  EXPECT_TRUE(b->LocalUpdate());
  EXPECT_TRUE(b->Data()->CachedUpdates());
}

TEST(MemDataSetCopy, AssignDataFromShowsTheOtherStoresRows) {
  auto source = IdDataSet(3);
  source->Open();
  // The clone's own store has no rows, so the three it shows must be those of the source.
  // AssignDataFrom also leaves it open, without a call to Open here.
  auto clone = IdDataSet(0);
  clone->AssignDataFrom(source.get());
  EXPECT_TRUE(clone->Active());
  EXPECT_EQ(clone->RecordCount(), 3);
  clone->Last();
  EXPECT_EQ(clone->FieldByName("NAME")->AsString(), "n3");
  clone->Close();
}

TEST(MemDataSetSwitches, ProcessWideDefaults) {
  // These are process-wide variables, so a test that changes one must put it back. The
  // master/detail tests do that for RefreshDetailOnMasterInsert in their TearDown; otherwise this
  // check would depend on the order of the tests.
  EXPECT_TRUE(SendDataSetChangeAfterOpen);
  EXPECT_FALSE(IgnoreUpdateFailure);
  EXPECT_FALSE(RefreshDetailOnMasterInsert);
}

}  // namespace
}  // namespace halvoy::test
