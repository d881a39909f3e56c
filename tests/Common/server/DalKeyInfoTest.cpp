/*
 * Checks how a record set decides which table it updates, which fields form its key and which
 * fields carry data to write. A fake provider supplies columns and SQL, while table entries, field
 * links and auto-increment flags are set by hand after opening. The tests then set the updating
 * table or the key fields and read back what the set derived from them. Later tests cover the type
 * map, variable-length types and finding a column's table from the select list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/types/DalDataTypeMap.h"
#include "platform/rtl/StrUtils.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::AssertionText;
using test::RaisedMessage;
using test::TFakeColumn;
using test::TFakeRecordSet;

// An open set over "t1 a, t2": ID (auto-increment) and NAME of t1, T2ID (auto-increment) and
// FIXED (read only) of t2.
struct TwoTables {
  TOwned<TFakeRecordSet> set = MakeOwned<TFakeRecordSet>();
  // Tables the set has asked key fields for, in order, so a test can tell a kept answer from a
  // fresh question.
  std::vector<std::string> asked;

  explicit TwoTables(bool withTables = true) {
    set->Columns = {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}, {"T2ID", dtInt32}, {"FIXED", dtInt32}};
    set->SetProp(prFetchRows, 4);
    set->SetSQL("select * from t1 a, t2");
    set->Open();
    if (withTables) {
      TDalTableInfo* t1 = set->TablesInfo()->Add();
      t1->SetTableName("t1");
      t1->SetTableAlias("a");
      set->TablesInfo()->Add()->SetTableName("t2");
      // Integer division links fields 0 and 1 to table 0 and fields 2 and 3 to table 1.
      for (Integer i = 0; i < 4; ++i)
        set->Fields().GetItem(i)->SetTableInfo(set->TablesInfo()->GetItem(i / 2));
    }
    Field("ID")->SetIsAutoIncrement(true);
    Field("T2ID")->SetIsAutoIncrement(true);
    Field("FIXED")->SetReadOnly(true);
    // The handler is bound to this object, so the fixture has to stay where it was built while the
    // set can still call it.
    set->OnGetKeyFields = MakeMethod<&TwoTables::KeyFieldsOf>(this);
  }
  TFieldDesc* Field(const char* name) const { return set->Fields().FieldByName(name); }
  // Gives the same answer for whichever table is asked. COLOUR is not a column of the set, and the
  // blank after the semicolon is deliberate input for the name parsing.
  String KeyFieldsOf(const String& table, bool) {
    asked.push_back(table);
    return "NAME; COLOUR";
  }
  std::vector<String> Names(const TFieldDescArray& fields) const {
    std::vector<String> names;
    for (const TFieldDesc* field : fields) names.push_back(field->Name());
    return names;
  }
};

TEST(DalKeyInfo, TheUpdatingTableIsFoundByNameOrAliasAtOnceWhileOpen) {
  struct Case {
    bool withTables;
    const char* updatingTable;
    Integer index;  // -2: raises
    bool artificial;
    const char* identity;
  };
  // An empty name picks table 0 when there are tables and gives -1 when there are none. An unknown
  // name raises if tables are known, but with an empty list it becomes an artificial entry at
  // index 0. Both ID and T2ID are auto-increment, so the identity shows that the field follows the
  // chosen table.
  const Case cases[] = {
      {true, "", 0, false, "ID"},  {true, "t2", 1, false, "T2ID"}, {true, "a", 0, false, "ID"},
      {true, "zz", -2, false, ""}, {false, "zz", 0, true, ""},     {false, "", -1, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.updatingTable);
    SCOPED_TRACE(c.withTables);
    TwoTables t(c.withTables);
    if (c.index == -2) {
      EXPECT_EQ(RaisedMessage<Exception>([&] { t.set->SetProp(prUpdatingTable, c.updatingTable); }),
                "Wrong UpdatingTable value - table zz is unknown");
      continue;
    }
    EXPECT_TRUE(t.set->SetProp(prUpdatingTable, c.updatingTable));
    EXPECT_EQ(t.set->UpdatingTableIndex(), c.index);
    EXPECT_EQ(t.set->UpdatingTableIsArtificial(), c.artificial);
    EXPECT_EQ(t.set->IdentityField() != nullptr ? t.set->IdentityField()->Name() : "", c.identity);
    if (c.artificial) {
      EXPECT_EQ(t.set->TablesInfo()->GetItem(0)->TableName(), "zz");
    }
  }
  // A closed set only takes the name; the next open finds the table.
  TwoTables t;
  t.set->Close();
  t.set->SetProp(prUpdatingTable, "t2");
  EXPECT_EQ(t.set->UpdatingTableIndex(), -1);
  EXPECT_EQ(t.set->IdentityField(), nullptr);
}

// The sources are tried in turn: the key fields setting, then the identity field, then the
// dataset's handler.
TEST(DalKeyInfo, TheKeyComesFromTheSettingTheIdentityOrTheDataset) {
  TwoTables t;
  t.set->SetProp(prUpdatingTable, "t1");
  TFieldDescArray keys;
  t.set->GetKeyFieldDescs(keys);
  EXPECT_EQ(t.Names(keys), std::vector<String>{"ID"});
  // The identity was enough, so the handler was not called.
  EXPECT_TRUE(t.asked.empty());

  // ID is column 0 and NAME column 1, so the expected result shows that the order of the setting
  // wins over column order.
  t.set->SetProp(prKeyFields, "NAME;ID");
  t.set->GetKeyFieldDescs(keys);
  EXPECT_EQ(t.Names(keys), (std::vector<String>{"NAME", "ID"}));
  t.set->DetectKeyGeneratorField();
  // The generator field is NAME, which leads the setting, although ID is the auto-increment field.
  EXPECT_EQ(t.set->KeyGeneratorField(), t.Field("NAME"));

  // Without either the dataset names the key; names that are no fields are passed over, and the
  // answer is kept until the setting changes.
  t.set->SetProp(prKeyFields, "");
  t.Field("ID")->SetIsAutoIncrement(false);
  // The alias names the same table t1, now without an identity, and the handler still receives the
  // table name rather than the alias.
  t.set->SetProp(prUpdatingTable, "a");
  t.set->GetKeyFieldDescs(keys);
  t.set->GetKeyFieldDescs(keys);
  EXPECT_EQ(t.Names(keys), std::vector<String>{"NAME"});
  EXPECT_EQ(t.asked, std::vector<std::string>{"t1"});
  // Assigning the same empty value again still drops the kept answer, hence the second question.
  t.set->SetProp(prKeyFields, "");
  t.set->GetKeyFieldDescs(keys);
  EXPECT_EQ(t.asked.size(), 2u);

  t.set->OnGetKeyFields = nullptr;
  // Drops the kept answer once more; otherwise the missing handler might not be noticed.
  t.set->SetProp(prKeyFields, "");
  // The dataset must say how to find a key.
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { t.set->GetKeyFieldDescs(keys); })),
            "Assertion failure");
}

TEST(DalKeyInfo, DataFieldsAreTheWritableFieldsOfTheUpdatingTable) {
  struct Case {
    const char* updatingTable;
    bool allTables;
    std::vector<String> fields;
  };
  // For t1, ID drops out as the identity. For t2, T2ID is the identity and FIXED is read only, so
  // nothing is left. With all tables, T2ID comes back because it is not the identity of the
  // updating table t1.
  const Case cases[] = {
      {"t1", false, {"NAME"}},
      {"t2", false, {}},
      {"t1", true, {"NAME", "T2ID"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.updatingTable);
    SCOPED_TRACE(c.allTables);
    TwoTables t;
    t.set->SetProp(prUpdatingTable, c.updatingTable);
    TKeyAndDataFields both;
    t.set->GetKeyAndDataFields(both, c.allTables);
    EXPECT_EQ(t.Names(both.DataFieldDescs), c.fields);
  }
  // An identity the provider can write is a data field too.
  class TWritableIdentity : public TFakeRecordSet {
   public:
    bool IdentityFieldIsUpdatable() override { return true; }
  };
  TOwned<TWritableIdentity> set = MakeOwned<TWritableIdentity>();
  set->Columns = {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}};
  set->Open();
  set->TablesInfo()->Add()->SetTableName("t");
  for (Integer i = 0; i < 2; ++i) set->Fields().GetItem(i)->SetTableInfo(set->TablesInfo()->GetItem(0));
  set->Fields().GetItem(0)->SetIsAutoIncrement(true);
  // Set after the fields are linked, because an open set looks up the table and its identity at
  // once.
  set->SetProp(prUpdatingTable, "t");
  // Without a recognised identity, the count of two below would prove nothing about writable
  // identities.
  ASSERT_EQ(set->IdentityField(), set->Fields().GetItem(0));
  TFieldDescArray data;
  set->GetDataFieldDescs(data);
  EXPECT_EQ(data.size(), 2u);
}

TEST(DalKeyInfo, TheRecordSetHasItsOwnTypeMapAndKnowsVariableLengthTypes) {
  TOwned<TFakeRecordSet> set = MakeOwned<TFakeRecordSet>();
  ASSERT_NE(set->DataTypeMap(), nullptr);
  EXPECT_EQ(set->DataTypeMap()->ClassType(), set->GetCommand()->CommandClass()->GetMapRulesClass());
  // Walks the type codes by number, so the ranges below rely on the order in which the types are
  // declared.
  for (Word type = dtUnknown; type <= dtCursor; ++type) {
    SCOPED_TRACE(type);
    const bool variable = (type >= dtAnsiText && type <= dtWideTextRef) || type == dtVarBytes ||
                          type == dtVarBytesRef || (type >= dtBlob && type <= dtWideMemo);
    EXPECT_EQ(set->IsVarLengthDataType(type), variable);
    // With this provider a type maps to itself for decryption.
    EXPECT_EQ(set->GetDecryptDataType(type), type);
  }
}

// A provider whose field descriptions do not say where the columns come from: the select list does.
TEST(DalKeyInfo, TheSelectListTellsTheTablesOfTheColumns) {
  class TNoOrigins : public TFakeRecordSet {
   public:
    bool ExtFieldsInfoIsInternal() override { return false; }
  };
  struct Case {
    const char* sql;
    std::vector<TFakeColumn> columns;
    std::vector<Integer> tables;  // index of each field's table, -1 for none
    std::vector<String> actualNames;
  };
  // In the first query, the unqualified NAME goes to table 0 and keeps its real name although the
  // field is called N2. In the second, t2.* covers T2ID, giving table 1, and a.ID resolves through
  // the alias to table 0.
  const Case cases[] = {
      {"select a.ID, NAME as N2, t2.T2ID from t1 a, t2",
       {{"ID", dtInt32}, {"N2", dtInt32}, {"T2ID", dtInt32}},
       {0, 0, 1},
       {"ID", "NAME", "T2ID"}},
      {"select t2.*, a.ID from t1 a, t2", {{"T2ID", dtInt32}, {"ID", dtInt32}}, {1, 0}, {"T2ID", "ID"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TOwned<TNoOrigins> set = MakeOwned<TNoOrigins>();
    set->Columns = c.columns;
    set->SetSQL(c.sql);
    set->Open();
    TDalTableInfo* t1 = set->TablesInfo()->Add();
    t1->SetTableName("t1");
    t1->SetTableAlias("a");
    set->TablesInfo()->Add()->SetTableName("t2");
    // Runs after the tables are listed, since the prefixes a and t2 are matched to those entries;
    // no field is linked by hand here.
    set->InitExtFieldsInfo();
    for (Integer i = 0; i < set->Fields().Count(); ++i) {
      const TFieldDesc* field = set->Fields().GetItem(i);
      SCOPED_TRACE(field->Name());
      EXPECT_EQ(field->TableInfo() != nullptr ? field->TableInfo()->Index() : -1,
                c.tables[static_cast<std::size_t>(i)]);
      EXPECT_EQ(field->ActualName(), c.actualNames[static_cast<std::size_t>(i)]);
    }
  }
}

}  // namespace
}  // namespace halvoy
