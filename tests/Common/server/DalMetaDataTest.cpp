/*
 * Checks how the metadata base class picks an operation from the name of a kind, lays out the
 * result columns, answers the lists of kinds and restrictions by itself, builds WHERE conditions
 * and copies server rows into its result. TFakeMetaData overrides the operations of the provider
 * so that they note their call and open an empty result with the base's columns. The fixture's Get
 * runs a request with restrictions given as NAME=value lines, and Rows reads a result back as
 * text. Tests that fill a result by hand keep one order: define the fields, open, allocate the
 * buffer, then begin, set and append each row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/server/DalMetaData.h"
#include "Common/types/DalDataTypeMap.h"
#include "platform/rtl/StringList.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::TFakeConnection;
using test::TFakeRecordSet;

// The fake provider's metadata: the kinds it answers write down which operation ran and give
// the result with the base's columns for that kind, and no rows.
class TFakeMetaData : public TDalMetaData {
  HALVOY_CLASS(TFakeMetaData, TDalMetaData)
 public:
  // Grows with each operation that runs; the dispatch test clears it before each request, so
  // exactly one name must be there afterwards.
  std::vector<std::string> Calls;
  using TDalMetaData::AddField;
  using TDalMetaData::BeginFields;
  using TDalMetaData::CopyRecord;
  using TDalMetaData::FinishFields;

 protected:
  TDalRecordSet* CreateRecordSet() override { return Create<TFakeRecordSet>(); }
  // Takes the base's method that creates the columns of a kind and runs it before Open, since the
  // record layout rests on the fields. The result stays with the metadata object: the tests read
  // it and do not free it.
  TData* Answer(const char* call, void (TFakeMetaData::*createFields)()) {
    Calls.push_back(call);
    (this->*createFields)();
    Result()->Open();
    return Result();
  }
  TData* GetTables(TStrings*) override { return Answer("tables", &TFakeMetaData::CreateTablesFields); }
  TData* GetColumns(TStrings*) override { return Answer("columns", &TFakeMetaData::CreateColumnsFields); }
  TData* GetProcedures(TStrings*) override {
    return Answer("procedures", &TFakeMetaData::CreateProceduresFields);
  }
  TData* GetProcedureParameters(TStrings*) override {
    return Answer("procedureparameters", &TFakeMetaData::CreateProcedureParametersFields);
  }
  TData* GetIndexes(TStrings*) override { return Answer("indexes", &TFakeMetaData::CreateIndexesFields); }
  TData* GetIndexColumns(TStrings*) override {
    return Answer("indexcolumns", &TFakeMetaData::CreateIndexColumnsFields);
  }
  TData* GetConstraints(TStrings*) override {
    return Answer("constraints", &TFakeMetaData::CreateConstraintsFields);
  }
};
HALVOY_CLASS_IMPL(TFakeMetaData, TDalMetaData)

class DalMetaData : public ::testing::Test {
 protected:
  // Every row of the result, its fields joined by "|".
  std::vector<std::string> Rows(TData* data) {
    TDataHelper helper(data);
    helper.AllocBuffer();
    std::vector<std::string> rows;
    // Goes back to the start, so the rows come out in full even when the caller has just appended
    // them.
    data->SetToBegin();
    while (helper.NextRecord()) {
      std::string row;
      // The helper numbers field values from 1, while Fields().GetItem, used in FieldNames, counts
      // from 0; hence the different bounds of the two loops.
      for (Integer i = 1; i <= data->Fields().Count(); ++i) {
        if (i > 1) row += "|";
        row += VarToStr(helper.GetFieldValue(i));
      }
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<std::string> FieldNames(TData* data) {
    std::vector<std::string> names;
    for (Integer i = 0; i < data->Fields().Count(); ++i) names.push_back(data->Fields().GetItem(i)->Name());
    return names;
  }
  // The restriction list lives only during the call, so the result has to be complete without it
  // when Get returns.
  TData* Get(const String& kind, std::initializer_list<const char*> restrictions = {}) {
    TStringList list;
    for (const char* line : restrictions) list.Add(line);
    return meta_->GetMetaData(connection_.get(), nullptr, &list, kind);
  }

  TOwned<TFakeConnection> connection_ = MakeOwned<TFakeConnection>();
  TOwned<TFakeMetaData> meta_ = MakeOwned<TFakeMetaData>();
};

// The kind is matched without regard to case or outer blanks, so " Tables " runs the same
// operation as "tables" would.
TEST_F(DalMetaData, KindsAreDispatchedTrimmedAndInAnyCase) {
  struct Case {
    const char* kind;
    const char* call;
    std::vector<std::string> firstColumns;
  };
  const Case cases[] = {
      {" Tables ", "tables", {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"}},
      {"COLUMNS", "columns", {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME", "POSITION"}},
      {"procedures", "procedures", {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA"}},
      {"ProcedureParameters", "procedureparameters", {"PROCEDURE_CATALOG"}},
      {"Indexes", "indexes", {"TABLE_CATALOG"}},
      {"indexColumns", "indexcolumns", {"TABLE_CATALOG"}},
      {"constraints", "constraints", {"TABLE_CATALOG"}},
  };
  for (const Case& c : cases) {
    meta_->Calls.clear();
    TData* data = Get(c.kind);
    EXPECT_EQ(meta_->Calls, std::vector<std::string>{c.call}) << c.kind;
    std::vector<std::string> names = FieldNames(data);
    // Only the leading columns are compared. Should the result have fewer than expected, resize
    // fills up with empty names and the comparison fails instead of reading past the end.
    names.resize(c.firstColumns.size());
    EXPECT_EQ(names, c.firstColumns) << c.kind;
  }
  for (const char* kind : {"constraintcolumns", "databases", "datatypes", "users", "roles",
                           "userdefinedtypes", "packages", "sequences"}) {
    // These kinds raise instead of giving an empty result. Being listed is not enough to be
    // answered: ConstraintColumns is among the base kinds, but the fake has no operation for it.
    EXPECT_EQ(RaisedMessage<Exception>([&] { Get(kind); }), "Unsupported metadata kind") << kind;
  }
}

// The size of a column is what the store reserves for its type and length, not the length itself,
// so the expected sizes are asked from GetBufferSize.
TEST_F(DalMetaData, ResultColumnsTakeTheStoresLayout) {
  TData* data = Get("columns");
  EXPECT_EQ(FieldNames(data),
            (std::vector<std::string>{"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME",
                                      "POSITION", "DATA_TYPE", "DATA_LENGTH", "DATA_PRECISION", "DATA_SCALE",
                                      "NULLABLE", "DEFAULT_VALUE"}));
  const TFieldDesc* name = data->Fields().GetItem(3);
  EXPECT_EQ(name->DataType(), dtAnsiText);
  EXPECT_EQ(name->Length(), 100);
  EXPECT_EQ(name->Size(), data->GetBufferSize(dtAnsiText, 100));
  // Fields are fetched from 0 but numbered from 1: COLUMN_NAME is item 3 and carries number 4.
  EXPECT_EQ(name->FieldNo(), 4);
  EXPECT_EQ(data->Fields().GetItem(4)->Size(), 4);
  // A memo holds a reference to its blob: pointer-sized, not four bytes.
  const TFieldDesc* memo = data->Fields().GetItem(10);
  EXPECT_EQ(memo->DataType(), dtMemo);
  EXPECT_EQ(memo->Size(), data->GetBufferSize(dtMemo, 0));
  EXPECT_EQ(memo->Size(), static_cast<Integer>(sizeof(void*)));
}

// The record buffer holds a memo only as a reference, so a row must own its memo from InitRecord
// until AppendRecord hands it to the result.
TEST_F(DalMetaData, RowsWithAMemoAreAppendedAndReadBackWhole) {
  meta_->BeginFields();
  meta_->AddField("COLUMN_NAME", dtAnsiText, 100);
  meta_->AddField("DEFAULT_VALUE", dtMemo);
  meta_->FinishFields();
  meta_->Result()->Open();
  TDataHelper* helper = meta_->ResultHelper();
  helper->AllocBuffer();
  // A row begun and begun again gives its first memo back.
  helper->InitRecord();
  // This row is not appended. The first InitRecord in the loop has to free its memo, and the text
  // must not turn up among the rows read back.
  helper->SetFieldValue(2, "dropped");
  for (const char* value : {"nextval('s')", "now()"}) {
    helper->InitRecord();
    helper->SetFieldValue(1, "c");
    helper->SetFieldValue(2, value);
    helper->AppendRecord();
  }
  // The buffer is given up before Rows walks the same result with a helper of its own.
  helper->FreeBuffer();
  EXPECT_EQ(Rows(meta_->Result()), (std::vector<std::string>{"c|nextval('s')", "c|now()"}));
}

// The same ten names come out in the same order as a plain list and as a result of one column,
// whose joined rows are just the names.
TEST_F(DalMetaData, KindsListAndTheKindsResultAreSorted) {
  const std::vector<std::string> sorted = {
      "Columns",       "ConstraintColumns",   "Constraints", "IndexColumns", "Indexes",
      "MetaDataKinds", "ProcedureParameters", "Procedures",  "Restrictions", "Tables"};
  TStringList list;
  // An entry from before, which must be gone after the call: the list is replaced, not added to.
  list.Add("left over");
  meta_->GetMetaDataKindsList(&list);
  std::vector<std::string> listed;
  for (Integer i = 0; i < list.Count(); ++i) listed.push_back(list.Strings(i));
  EXPECT_EQ(listed, sorted);
  EXPECT_EQ(Rows(Get("")), sorted);
  EXPECT_EQ(Rows(Get(" MetaDataKinds")), sorted);
}

TEST_F(DalMetaData, RestrictionsOfOneKindOrOfAll) {
  const std::vector<std::string> columns = {"columns|TABLE_CATALOG", "columns|TABLE_SCHEMA",
                                            "columns|TABLE_NAME", "columns|COLUMN_NAME"};
  // The blank after the equals sign is trimmed from the value. A filtered result gives the kind in
  // lower case, "columns", while the unfiltered one below keeps the listed spelling, "Columns".
  EXPECT_EQ(Rows(Get("Restrictions", {"METAINFO_NAME= Columns"})), columns);
  // The name the restrictions list advertises filters as well.
  TStringList advertised;
  meta_->GetRestrictionsList(&advertised, "restrictions");
  ASSERT_EQ(advertised.Count(), 1);
  EXPECT_EQ(advertised.Strings(0), "METADATA_NAME");
  EXPECT_EQ(Rows(Get("Restrictions", {"METADATA_NAME=Columns"})), columns);
  // A kind that has no restrictions in the base gives no rows; it does not raise as a request for
  // the kind itself does.
  EXPECT_TRUE(Rows(Get("restrictions", {"METAINFO_NAME=users"})).empty());

  const std::vector<std::string> all = Rows(Get("restrictions"));
  // Ten base kinds; metadata kinds have no restrictions: 1 + 4*6 + 5*2.
  EXPECT_EQ(all.size(), 35u);
  EXPECT_EQ(all.front(), "Columns|TABLE_CATALOG");
  EXPECT_EQ(all.back(), "Tables|TABLE_TYPE");
  EXPECT_NE(std::find(all.begin(), all.end(), "Restrictions|METADATA_NAME"), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "ConstraintColumns|COLUMN_NAME"), all.end());
}

// A condition is joined with AND only when there is one before it. Values are put in single
// quotes: double quotes around a name are taken off first, so "My Schema" becomes 'My Schema', and
// a single quote inside is doubled. For an empty value keepEmpty decides between asking for NULL
// and leaving the condition as it was.
TEST_F(DalMetaData, WhereConditionsQuoteValuesOrAskForNull) {
  struct Case {
    String before;
    const char* column;
    const char* value;
    bool keepEmpty;
    const char* expected;
  };
  const Case cases[] = {
      {"", "c.relname", "orders", false, "c.relname = 'orders'"},
      {"a = 1", "c.relname", "orders", false, "a = 1 AND c.relname = 'orders'"},
      {"", "n.nspname", "\"My Schema\"", false, "n.nspname = 'My Schema'"},
      {"", "c.relname", "o'brien", false, "c.relname = 'o''brien'"},
      {"", "c.relname", "", true, "c.relname IS NULL"},
      {"a = 1", "c.relname", "", true, "a = 1 AND c.relname IS NULL"},
      {"a = 1", "c.relname", "", false, "a = 1"},
  };
  for (const Case& c : cases) {
    String condition = c.before;
    meta_->AddWhereCondition(condition, c.column, c.value, c.keepEmpty);
    EXPECT_EQ(condition, c.expected) << c.value;
  }
  // The operator stays set on the metadata object for later conditions, so this part comes after
  // the cases that expect an equals sign.
  meta_->SetOperator("LIKE");
  String condition;
  meta_->AddWhereCondition(condition, "c.relname", "ord%");
  EXPECT_EQ(condition, "c.relname LIKE 'ord%'");
}

// Catalog rows are read whole at open and with the types the server gives them, whatever mapping
// rules exist.
TEST_F(DalMetaData, TheRecordSetFetchesAllAndIgnoresMapRules) {
  EXPECT_FALSE(meta_->RecordSet()->DataTypeMap()->Enabled());
  Variant value;
  meta_->RecordSet()->GetProp(prFetchAll, value);
  EXPECT_TRUE(VarToBoolean(value));
}

TEST_F(DalMetaData, CopyRecordMovesNumberedFieldsFromTheRecordSetRow) {
  // The cast relies on CreateRecordSet of the fake, which makes a TFakeRecordSet.
  auto* recordSet = static_cast<TFakeRecordSet*>(meta_->RecordSet());
  recordSet->Columns = {{"relname", dtAnsiText, 30}, {"nspname", dtAnsiText, 30}, {"relkind", dtAnsiText, 1}};
  recordSet->Rows = {{Variant("orders"), Variant("public"), Variant("r")},
                     {Variant("items"), Variant("sales"), Variant("v")}};
  connection_->Connect(String());
  recordSet->SetConnection(connection_.get());
  recordSet->SetSQL("select relname, nspname, relkind from pg_class");
  recordSet->Open();
  meta_->BeginFields();
  meta_->AddField("TABLE_SCHEMA", dtAnsiText, 100);
  meta_->AddField("TABLE_NAME", dtAnsiText, 100);
  meta_->FinishFields();
  meta_->Result()->Open();
  meta_->RecordSetHelper()->AllocBuffer();
  meta_->ResultHelper()->AllocBuffer();
  while (meta_->RecordSetHelper()->NextRecord()) {
    meta_->ResultHelper()->InitRecord();
    // The two lists pair up by position and count fields from 1: relname, number 1, goes to
    // TABLE_NAME, number 2, and nspname, number 2, to TABLE_SCHEMA, number 1. The first row thus
    // becomes "public|orders"; relkind is in neither list and stays out.
    meta_->CopyRecord({2, 1}, {1, 2});
    meta_->ResultHelper()->AppendRecord();
  }
  EXPECT_EQ(Rows(meta_->Result()), (std::vector<std::string>{"public|orders", "sales|items"}));
}

}  // namespace
}  // namespace halvoy
