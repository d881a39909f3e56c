/*
 * Checks, character by character and line breaks included, the SQL that a generator writes for one
 * record and the parameters it registers for it. A test builds a bed, gives fields an old and a
 * new value, adjusts the generator, its service or the record set, and then asks for a statement
 * of one type. The adjustments have to come before that call, because the text is built from the
 * state found at that moment. A field that gets no value stays null, which changes both the field
 * lists and the conditions. Small subclasses of the dialect, the command and the generator reach
 * the naming rules that the base classes do not show.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/components/DASQLGenerator.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalParamDesc.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/GeneratorBed.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::TFakeRecordSet;
using test::TRecBuf;

using test::GeneratorBed;
using test::TTestGeneratorService;

// The statements of one record: old K=1, A=2, B=3; new A=20 (B unchanged).
TEST(DASQLGenerator, StatementsOfAnEditedRecordAreLaidOutLineByLine) {
  struct Case {
    TStatementType type;
    bool modifiedOnly;
    const char* sql;
    // Each entry gives the parameter's name, whether it takes the field's old or new value, and
    // the placeholder that stands for it in the text.
    std::vector<std::string> params;
  };
  // With modifiedOnly an update sets just A, the one field whose values differ (2 against 20);
  // without it K, A and B are all set. The condition takes the old key either way, so a changed
  // key would still find its row. An insert lists K and B although they did not change.
  const Case cases[] = {
      {stInsert,
       true,
       "INSERT INTO T\r\n  (K, A, B)\r\nVALUES\r\n  (?, ?, ?)",
       {"K new ?", "A new ?", "B new ?"}},
      {stUpdate, true, "UPDATE T\r\nSET\r\n  A = ?\r\nWHERE\r\n  K = ?", {"A new ?", "Old_K old ?"}},
      {stUpdate,
       false,
       "UPDATE T\r\nSET\r\n  K = ?, A = ?, B = ?\r\nWHERE\r\n  K = ?",
       {"K new ?", "A new ?", "B new ?", "Old_K old ?"}},
      {stDelete, true, "DELETE FROM T\r\nWHERE\r\n  K = ?", {"Old_K old ?"}},
      {stRefresh, true, "SELECT K AS _0, A AS _1, B AS _2 FROM T\r\nWHERE\r\n  K = ?", {"K new ?"}},
      {stLock, true, "", {}},
      {stRefreshQuick, true, "SELECT * FROM T\r\nWHERE K = ? ", {"Old_K old ?"}},
      {stRefreshCheckDeleted, true, "SELECT K FROM T ORDER BY K", {}},
      {stRecCount, true, "SELECT COUNT(*) FROM (SELECT * FROM T) t", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    GeneratorBed bed;
    bed.Set("K", 1, 1);
    bed.Set("A", 2, 20);
    bed.Set("B", 3, 3);
    const String sql = bed.Generate(c.type, -1, c.modifiedOnly);
    EXPECT_EQ(sql, c.sql);
    if (c.type != stRefreshQuick) {
      EXPECT_EQ(bed.Params(sql), c.params);
    }
  }
}

// K has the same old and new value, so nothing is left to set and the update is the empty text
// with no parameter registered. An insert drops fields without a value, and when none remains it
// has to fall back on DEFAULT VALUES, as an empty column list would not be valid SQL. With
// modifiedOnly off the null fields are listed after all.
TEST(DASQLGenerator, AnUpdateWithNothingModifiedIsEmptyAndAnInsertWithNoFieldTakesTheDefaults) {
  GeneratorBed bed;
  bed.Set("K", 1, 1);
  EXPECT_EQ(bed.Generate(stUpdate), "");
  EXPECT_EQ(bed.info->Count(), 0);

  GeneratorBed empty;
  EXPECT_EQ(empty.Generate(stInsert), "INSERT INTO T\r\nDEFAULT VALUES");
  EXPECT_EQ(empty.Generate(stInsert, -1, false), "INSERT INTO T\r\n  (K, A, B)\r\nVALUES\r\n  (?, ?, ?)");
}

// K is never set, so its old value is null. "K = ?" would match no row for a null, hence IS NULL,
// and the parameter list must then hold A alone to stay in step with the markers.
TEST(DASQLGenerator, ANullOldKeyIsComparedWithIsNullAndGetsNoParameter) {
  GeneratorBed bed;
  bed.Set("A", 2, 5);
  const String sql = bed.Generate(stUpdate);
  EXPECT_EQ(sql, "UPDATE T\r\nSET\r\n  A = ?\r\nWHERE\r\n  K IS NULL");
  EXPECT_EQ(bed.Params(sql), (std::vector<std::string>{"A new ?"}));
  // Design mode always compares with a parameter.
  bed.generator->SetDesignMode(true);
  // K is still null here, yet the text has a parameter: the design-time statement must not depend
  // on the values of the current record.
  EXPECT_EQ(bed.Generate(stDelete), "DELETE FROM T\r\nWHERE\r\n  K = ?");
}

TEST(DASQLGenerator, ParameterNamesCarryTheirPrefixes) {
  struct Case {
    const char* name;
    TStatementType type;
    Integer index;
    bool markers;
    const char* ownParam;
    const char* sql;
  };
  // An old value gets "Old_" before the field's name, and an index of 0 or more puts "P_<index>_"
  // before that: index 2 and old K give P_2_Old_K. Index -1 adds nothing, unless the query already
  // has a parameter of that name; then the refresh uses P_1_K to keep the two apart.
  const Case cases[] = {
      {"index 2", stUpdate, 2, false, "", "UPDATE T\r\nSET\r\n  A = :P_2_A\r\nWHERE\r\n  K = :P_2_Old_K"},
      {"names", stDelete, -1, false, "", "DELETE FROM T\r\nWHERE\r\n  K = :Old_K"},
      {"refresh, own K", stRefresh, -1, false, "K",
       "SELECT K AS _0, A AS _1, B AS _2 FROM T\r\nWHERE\r\n  K = :P_1_K"},
      {"refresh", stRefresh, -1, false, "", "SELECT K AS _0, A AS _1, B AS _2 FROM T\r\nWHERE\r\n  K = :K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorBed bed;
    bed.Set("K", 1, 1);
    bed.Set("A", 2, 20);
    bed.generator->SetUseParamMarkers(c.markers);
    bed.Service()->OwnParam = c.ownParam;
    EXPECT_EQ(bed.Generate(c.type, c.index), c.sql);
  }
}

TEST(DASQLGenerator, ANameWithABlankIsQuotedOrJoinedByTheDialect) {
  // The arguments are the table's alias, the key fields and the fields. The blank belongs to the
  // single name "ORDER DATE", so both the column and its parameter need quotes to stay one word.
  GeneratorBed bed("", "ORDER DATE", {{"ORDER DATE", dtInt32}, {"A", dtInt32}});
  bed.Set("ORDER DATE", 1, 1);
  bed.Set("A", 2, 3);
  bed.generator->SetUseParamMarkers(false);
  // The base dialect allows quoted parameter names.
  EXPECT_EQ(bed.Generate(stUpdate),
            "UPDATE T\r\nSET\r\n  A = :A\r\nWHERE\r\n  \"ORDER DATE\" = :\"Old_ORDER DATE\"");
}

TEST(DASQLGenerator, RefreshOfAnAliasedTableAndAFullRefresh) {
  GeneratorBed aliased("X");
  aliased.Set("K", 1, 1);
  EXPECT_EQ(aliased.Generate(stRefresh), "SELECT K AS _0, A AS _1, B AS _2 FROM T X\r\nWHERE\r\n  K = ?");

  GeneratorBed full;
  full.Set("K", 1, 1);
  // A full refresh extends the query itself instead of selecting from the table. The query's own
  // condition goes into brackets before the key is added with AND; otherwise an OR inside it would
  // bind differently and let other rows through.
  full.set->SetProp(prFullRefresh, true);
  full.Service()->BaseSQL = "SELECT * FROM T WHERE A > 0";
  full.generator->SetUseParamMarkers(false);
  EXPECT_EQ(full.Generate(stRefresh), "SELECT * FROM T WHERE (A > 0) AND \r\n  K = :K ");
}

TEST(DASQLGenerator, WithoutKeyFieldsTheConditionTakesEveryDataField) {
  // The empty key list makes each of the three fields part of the condition, all compared with old
  // values. K, A and B are all set here because a null one would turn into IS NULL.
  GeneratorBed bed("", "");
  bed.Set("K", 1, 1);
  bed.Set("A", 2, 2);
  bed.Set("B", 3, 3);
  const String sql = bed.Generate(stDelete);
  EXPECT_EQ(sql, "DELETE FROM T\r\nWHERE\r\n  K = ? AND A = ? AND B = ?");
}

TEST(DASQLGenerator, FailuresRaiseTheirTexts) {
  GeneratorBed bed;
  // A text of blanks alone counts as no statement.
  bed.Service()->BaseSQL = "  ";
  EXPECT_EQ(RaisedMessage<Exception>([&] { bed.generator->GenerateRecCountSQL(true); }),
            "No SQL statement provided");
  EXPECT_EQ(RaisedMessage<Exception>([&] { bed.Generate(stCustom); }), "Bad statement type");
  // This comes last because the emptied table name stays in the bed and would affect any statement
  // generated after it.
  bed.set->TablesInfo()->GetItem(0)->SetTableName("");
  EXPECT_EQ(RaisedMessage<Exception>([&] { bed.Generate(stDelete); }), "TableInfo name must be provided");
}

TEST(DASQLGenerator, TableStatementsAndIndexNames) {
  GeneratorBed bed;
  // The order list is trimmed before use, and one that holds only blanks leaves out the whole
  // ORDER BY line.
  EXPECT_EQ(bed.generator->GenerateTableSQL("T", " K "), "SELECT * FROM T\r\nORDER BY K\r\n");
  EXPECT_EQ(bed.generator->GenerateTableSQL("T", "  "), "SELECT * FROM T\r\n");
  EXPECT_EQ(bed.generator->GenerateEmptyTableSQL("T"), "DELETE FROM T");
  EXPECT_EQ(bed.generator->GenerateSelectValues("1, 2"), "SELECT 1, 2");
  // A name counts as an index only when "_" is followed by digits and nothing else; anything
  // different gives -1, which no real index can be.
  const std::pair<const char*, Integer> names[] = {
      {"_0", 0}, {"_12", 12}, {"_", -1}, {"12", -1}, {"_1a", -1}};
  for (const auto& [name, number] : names)
    EXPECT_EQ(bed.generator->ParseIndexParamName(name), number) << name;
  // The caller owns the clone, and it must have the class of its source so that overridden rules
  // go with it.
  std::unique_ptr<TSQLGenerator> clone(bed.generator->Clone());
  EXPECT_EQ(clone->ClassType(), bed.generator->ClassType());
}

TEST(DASQLGenerator, SmartFetchStatementsWrapTheSavedQuery) {
  GeneratorBed bed;
  TSmartFetchInfo info;
  info.KeyFieldDescs = {bed.Field("K")};
  TDAParamInfo* own = info.ParamsInfo->Add();
  // Positions count from 1 and the end lies just past the value, so 27 to 28 covers one character.
  own->StartPosition = 27;  // the "1" after X >
  own->EndPosition = 28;
  bed.generator->PrepareSmartFetchDataByKeySQL("SELECT * FROM T WHERE X > 1", &info);
  EXPECT_EQ(info.Head, "SELECT * FROM T WHERE (X > 1) AND ");
  EXPECT_EQ(info.Tail, " ");
  // The bracket put in before X moves the value from 27 to 28. The stored position has to move
  // along, or the parameter would be cut from the wrong place in Head.
  EXPECT_EQ(info.Head.substr(static_cast<std::size_t>(info.ParamsInfo->Items(0)->StartPosition - 1), 1), "1");

  EXPECT_EQ(RaisedMessage<ESmartFetchError>(
                [&] { bed.generator->PrepareSmartFetchDataByKeySQL("UPDATE T SET A = 1", &info); }),
            "Only SELECT statement is allowed");
}

// A dialect whose parameter names cannot be quoted, and a command that speaks it.
class TUnquotedParamsSQLInfo : public TSQLInfo {
  HALVOY_CLASS(TUnquotedParamsSQLInfo, TSQLInfo)
 public:
  using TSQLInfo::TSQLInfo;
  bool ParamQuoteAllowed() const override { return false; }
};

HALVOY_CLASS_IMPL_META(TUnquotedParamsSQLInfo, TSQLInfo, TSQLInfoMetaOf<TUnquotedParamsSQLInfo>)

class TUnquotedParamsCommand : public test::TFakeCommand {
  HALVOY_CLASS(TUnquotedParamsCommand, test::TFakeCommand)
 public:
  static TSQLInfoClass GetSQLInfoClass() { return SQLInfoClassOf<TUnquotedParamsSQLInfo>(); }
};

HALVOY_CLASS_IMPL_META(TUnquotedParamsCommand, test::TFakeCommand, TDalCommandMetaOf<TUnquotedParamsCommand>)

// Without quoted parameter names a blank in a name becomes "_"; markers carry no name at all.
TEST(DASQLGenerator, ANameWithABlankIsJoinedWhereParameterNamesCannotBeQuoted) {
  struct Case {
    bool markers;
    const char* sql;
  };
  const Case cases[] = {
      {false, "UPDATE T\r\nSET\r\n  A = :A\r\nWHERE\r\n  \"ORDER DATE\" = :Old_ORDER_DATE"},
      {true, "UPDATE T\r\nSET\r\n  A = ?\r\nWHERE\r\n  \"ORDER DATE\" = ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markers);
    GeneratorBed bed("", "ORDER DATE", {{"ORDER DATE", dtInt32}, {"A", dtInt32}});
    // The command brings the dialect, so it is exchanged first and the record set is then handed
    // to the generator again, both before anything is generated.
    bed.set->SetCommand(Create<TUnquotedParamsCommand>());
    bed.generator->SetRecordSet(bed.set.get());
    bed.Set("ORDER DATE", 1, 1);
    bed.Set("A", 2, 3);
    bed.generator->SetUseParamMarkers(c.markers);
    EXPECT_EQ(bed.Generate(stUpdate), c.sql);
    // Item 0 is A from the SET part and item 1 the key of the condition. With markers the name
    // never appears in the text, so it keeps its blank.
    EXPECT_EQ(bed.info->Items(1)->ParamName, c.markers ? "Old_ORDER DATE" : "Old_ORDER_DATE");
  }
}

// Names past the longest a server takes are cut to the prefix and the field's number.
class TShortNamesGenerator : public TDASQLGenerator {
  HALVOY_CLASS(TShortNamesGenerator, TDASQLGenerator)
 public:
  using TDASQLGenerator::TDASQLGenerator;
  // The limit decides when a name is replaced, not how long the replacement is: Old_K has five
  // characters and becomes Old_1, which has five as well.
  Integer GetMaxParamNameLength() const override { return 4; }
};

HALVOY_DA_SQL_GENERATOR_IMPL(TShortNamesGenerator, TDASQLGenerator)

TEST(DASQLGenerator, ANameTooLongForTheServerBecomesThePrefixAndTheFieldNumber) {
  GeneratorBed bed("", "K", {{"K", dtInt32}, {"A", dtInt32}, {"B", dtInt32}},
                   DASQLGeneratorClassOf<TShortNamesGenerator>());
  bed.Set("K", 1, 1);
  bed.Set("A", 2, 20);
  bed.generator->SetUseParamMarkers(false);
  // A fits into four characters and stays. With index 2 both names are too long, and K as field 1
  // and A as field 2 give P_2_Old_1 and P_2_2.
  EXPECT_EQ(bed.Generate(stUpdate), "UPDATE T\r\nSET\r\n  A = :A\r\nWHERE\r\n  K = :Old_1");
  EXPECT_EQ(bed.Generate(stUpdate, 2), "UPDATE T\r\nSET\r\n  A = :P_2_2\r\nWHERE\r\n  K = :P_2_Old_1");
}

// The check for deleted rows reads the keys under the dataset's names, quoted as the columns are.
TEST(DASQLGenerator, TheCheckForDeletedRowsNamesKeysAsTheDataSetDoes) {
  struct Case {
    bool quoteNames;
    const char* sql;
  };
  const Case cases[] = {
      {false, "SELECT ID AS K FROM T WHERE A > 0 ORDER BY ID"},
      {true, "SELECT \"ID\" AS \"K\" FROM T WHERE A > 0 ORDER BY \"ID\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoteNames);
    GeneratorBed bed;
    // The column is called ID in the table but K in the dataset. The check selects ID under the
    // alias K and orders by the column's own name, while the query's condition is kept.
    bed.Field("K")->SetActualName("ID");
    bed.set->GetCommand()->SetProp(prQuoteNames, c.quoteNames);
    bed.Service()->FinalSQL = "SELECT * FROM T WHERE A > 0";
    EXPECT_EQ(bed.Generate(stRefreshCheckDeleted), c.sql);
  }
}

// A refreshed encrypted field is named for the query that decrypts it; a full refresh over two
// tables names each key with its table.
TEST(DASQLGenerator, RefreshListsEncryptedAliasesAndPrefixesKeysOfSeveralTables) {
  GeneratorBed bed;
  bed.Set("K", 1, 1);
  static_cast<TDalFieldDesc*>(bed.Field("B"))->SetEncryptState(0);
  EXPECT_EQ(bed.Generate(stRefresh), "SELECT K AS _0, A AS _1, B AS _2 FROM T\r\nWHERE\r\n  K = ?");
  // The entry is the alias of B, the third selected field, with a semicolon before it. The delete
  // below has to clear both this list and the flag, or they would describe a statement that is no
  // longer the latest.
  EXPECT_EQ(bed.generator->RefreshSQLFields(), ";_2");
  EXPECT_TRUE(bed.generator->UsedIndexNameForFields());
  bed.Generate(stDelete);
  EXPECT_EQ(bed.generator->RefreshSQLFields(), "");
  EXPECT_FALSE(bed.generator->UsedIndexNameForFields());

  GeneratorBed full("X");
  full.Set("K", 1, 1);
  // With a second table a bare K could be ambiguous, so the key is prefixed, and by the alias X
  // since the query names the table that way. This query has no condition to extend, so a WHERE is
  // added.
  full.set->TablesInfo()->Add()->SetTableName("U");
  full.set->SetProp(prFullRefresh, true);
  full.Service()->BaseSQL = "SELECT * FROM T X, U";
  full.generator->SetUseParamMarkers(false);
  EXPECT_EQ(full.Generate(stRefresh), "SELECT * FROM T X, U\r\nWHERE \r\n  X.K = :K ");
}

}  // namespace
}  // namespace halvoy
