/*
 * Checks the rules that decide which field type a database column is given: how they are edited,
 * validated and copied to the server side. A rule collection belongs to a connection or a dataset;
 * an edit disconnects the one or closes the other. AssignToRules validates each rule, turns its
 * field type into a data type through the owner's map and fills a TDalMapRules, which a record set
 * then applies to its fields. The fixture gives each test a new connection and registers two
 * database types that the validation looks up.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Common/components/DAMapRules.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DBAccess.h"
#include "Common/server/DalRecordSet.h"
#include "Common/store/MemDataTypes.h"
#include "tests/Common/components/RecordingConnection.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {

// A map that gives every field type a data type of its own, so that the tests see whose map
// the rules asked; the other way it is the usual map, for the dataset's field definitions.
class TOffsetFieldTypeMap : public TDAFieldTypeMap {
  HALVOY_CLASS(TOffsetFieldTypeMap, TDAFieldTypeMap)
 public:
  // The offset makes the source of a data type visible: a rule for ftString copied through this
  // map shows 1000 + ftString.
  static Word GetDataType(TFieldType fieldType, Word /*subDataType*/) {
    return static_cast<Word>(1000 + fieldType);
  }
};

HALVOY_FIELD_TYPE_MAP_IMPL(TOffsetFieldTypeMap, TDAFieldTypeMap)

namespace {

using test::ConnectOverRecorder;
using test::RaisedMessage;

class TOffsetConnection : public test::TFakeDAConnection {
 public:
  using test::TFakeDAConnection::TFakeDAConnection;
  // The connection's rules ask their owner for its map, so this override decides the data types
  // that AssignToRules writes.
  TFieldTypeMapClass GetFieldTypeMapClass() const override {
    return FieldTypeMapClassOf<TOffsetFieldTypeMap>();
  }
};

class TOffsetDataSet : public test::TTestDataSet {
 public:
  using test::TTestDataSet::TTestDataSet;
  // Plays the same part for rules owned by a dataset, which ask the dataset rather than a
  // connection.
  TFieldTypeMapClass GetFieldTypeMapClass() const override {
    return FieldTypeMapClassOf<TOffsetFieldTypeMap>();
  }
};

// Database types that only these tests register.
constexpr Word kDBText = 9301;     // length allowed
constexpr Word kDBInteger = 9302;  // neither length nor scale

class MapRules : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The two flags say whether a length and whether a
  // scale may be given, and the rule checks depend on them.
  static void SetUpTestSuite() {
    DBTypeInfos().Add(kDBText, "RULETEXT", true, false);
    DBTypeInfos().Add(kDBInteger, "RULEINT", false, false);
  }

  // A limit of -1 means that it is not set. Adding and setting are edits in themselves, so on a
  // connected connection or an open dataset this helper would disconnect or close it; the tests
  // call it beforehand.
  static TDAMapRule* AddRule(TDAMapRules& rules, const String& field, Word dbType, TFieldType fieldType,
                             Integer dbLengthMin = -1, Integer dbLengthMax = -1) {
    auto* rule = static_cast<TDAMapRule*>(rules.Add());
    rule->SetFieldName(field);
    rule->SetDBType(dbType);
    rule->SetDBLengthMin(dbLengthMin);
    rule->SetDBLengthMax(dbLengthMax);
    rule->SetFieldType(fieldType);
    return rule;
  }

  TOwned<TOffsetConnection> connection_ = MakeOwned<TOffsetConnection>(nullptr);
  // Refers to the collection of connection_, so it has to be declared after it: members are
  // initialised in the order of their declaration.
  TDAMapRules& rules_ = *connection_->DataTypeMap();
};

TEST_F(MapRules, ARuleStartsWithoutFieldType) {
  // A rule fresh from Add is not yet valid: with ftUnknown, CheckRule answers "Field type is not
  // defined".
  auto* rule = static_cast<TDAMapRule*>(rules_.Add());
  EXPECT_EQ(rule->FieldType(), ftUnknown);
  EXPECT_EQ(rule->DBLengthMin(), -1);
  EXPECT_TRUE(rules_.ItemClass()->InheritsFrom(TDAMapRule::StaticClass()));
  EXPECT_FALSE(rules_.IgnoreInvalidRules());
  EXPECT_EQ(rules_.Owner(), connection_.get());
}

// Every way of editing a connected connection's rules closes the connection.
TEST_F(MapRules, EditingAConnectionsRulesDisconnectsIt) {
  struct Case {
    const char* name;
    std::function<void(TDAMapRules&)> edit;
  };
  const Case cases[] = {
      {"add", [](TDAMapRules& r) { r.Add(); }},
      {"delete", [](TDAMapRules& r) { r.Delete(0); }},
      {"clear", [](TDAMapRules& r) { r.Clear(); }},
      {"assign a rule",
       [](TDAMapRules& r) {
         // The source rule belongs to another connection, so preparing it leaves the tested
         // connection alone and only Assign can disconnect it.
         auto other = MakeOwned<TOffsetConnection>(nullptr);
         auto* source = static_cast<TDAMapRule*>(other->DataTypeMap()->Add());
         source->SetFieldType(ftString);
         r.Items(0)->Assign(source);
       }},
      {"assign the rules",
       [](TDAMapRules& r) {
         // The source collection is empty, so the one existing rule is replaced by none, and that
         // counts as an edit too.
         auto other = MakeOwned<TOffsetConnection>(nullptr);
         r.Assign(other->DataTypeMap());
       }},
      {"field type", [](TDAMapRules& r) { r.GetRule(0)->SetFieldType(ftString); }},
      {"field name", [](TDAMapRules& r) { r.GetRule(0)->SetFieldName("CODE"); }},
      {"database type", [](TDAMapRules& r) { r.GetRule(0)->SetDBType(kDBText); }},
      {"database length min", [](TDAMapRules& r) { r.GetRule(0)->SetDBLengthMin(1); }},
      {"database length max", [](TDAMapRules& r) { r.GetRule(0)->SetDBLengthMax(10); }},
      {"database scale min", [](TDAMapRules& r) { r.GetRule(0)->SetDBScaleMin(0); }},
      {"database scale max", [](TDAMapRules& r) { r.GetRule(0)->SetDBScaleMax(2); }},
      {"field length", [](TDAMapRules& r) { r.GetRule(0)->SetFieldLength(20); }},
      {"field scale", [](TDAMapRules& r) { r.GetRule(0)->SetFieldScale(2); }},
      {"format", [](TDAMapRules& r) { r.GetRule(0)->SetFormat("0.00"); }},
      {"ignore errors", [](TDAMapRules& r) { r.GetRule(0)->SetIgnoreErrors(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = MakeOwned<TOffsetConnection>(nullptr);
    // The rule is added before connecting, because adding it afterwards would already disconnect.
    // It also gives the cases that use index 0 something to edit, for example ftInteger changed to
    // ftString.
    AddRule(*connection->DataTypeMap(), "ID", 0, ftInteger);
    ConnectOverRecorder(*connection);
    c.edit(*connection->DataTypeMap());
    EXPECT_FALSE(connection->Connected());
  }
}

TEST_F(MapRules, HeldBackEditsDisconnectAtTheEnd) {
  ConnectOverRecorder(*connection_);
  // Between BeginUpdate and EndUpdate the change is held back, so the connection stays up after
  // Add and goes down only when the update ends.
  rules_.BeginUpdate();
  rules_.Add();
  EXPECT_TRUE(connection_->Connected());
  rules_.EndUpdate();
  EXPECT_FALSE(connection_->Connected());
}

TEST_F(MapRules, AssignmentReplacesTheRulesWithCopies) {
  // This rule has to disappear: the assignment leaves two rules, not three.
  AddRule(rules_, "OLD", kDBInteger, ftInteger);
  auto source = MakeOwned<TOffsetConnection>(nullptr);
  TDAMapRule* name = AddRule(*source->DataTypeMap(), "NAME", kDBText, ftWideString, 1, 40);
  // The remaining properties get values of their own as well, so that one left out by Assign would
  // show in the comparisons below.
  name->SetDBScaleMin(0);
  name->SetDBScaleMax(2);
  name->SetFieldLength(80);
  name->SetFieldScale(1);
  name->SetIgnoreErrors(true);
  name->SetFormat("x");
  AddRule(*source->DataTypeMap(), "", kDBInteger, ftLargeint);

  rules_.Assign(source->DataTypeMap());

  ASSERT_EQ(rules_.Count(), 2);
  const TDAMapRule* copy = rules_.GetRule(0);
  EXPECT_NE(copy, name);
  EXPECT_EQ(copy->FieldName(), "NAME");
  EXPECT_EQ(copy->DBType(), kDBText);
  EXPECT_EQ(copy->DBLengthMin(), 1);
  EXPECT_EQ(copy->DBLengthMax(), 40);
  EXPECT_EQ(copy->DBScaleMin(), 0);
  EXPECT_EQ(copy->DBScaleMax(), 2);
  EXPECT_EQ(copy->FieldType(), ftWideString);
  EXPECT_EQ(copy->FieldLength(), 80);
  EXPECT_EQ(copy->FieldScale(), 1);
  EXPECT_TRUE(copy->IgnoreErrors());
  EXPECT_EQ(copy->Format(), "x");
  EXPECT_EQ(rules_.GetRule(1)->FieldType(), ftLargeint);
  // A copy belongs to the collection it was assigned into, not to the source's.
  EXPECT_EQ(rules_.GetRule(1)->Collection(), &rules_);
}

TEST_F(MapRules, AssignToRulesFillsTheServerSideThroughTheOwnersMap) {
  AddRule(rules_, "NAME", kDBText, ftString, 1, 40)->SetFieldLength(60);
  AddRule(rules_, "", kDBInteger, ftLargeint);
  TDalMapRules target;
  // The target starts with a rule and a flag that must not survive: AssignToRules empties it first
  // and takes over the flag from rules_, which is false.
  target.AddRule("STALE", 0, -1, -1, -1, -1, dtInt32, -1, -1, false, "");
  target.SetIgnoreInvalidRules(true);

  rules_.AssignToRules(&target);

  EXPECT_FALSE(target.IgnoreInvalidRules());
  ASSERT_EQ(target.Count(), 2);
  const TDalMapRule* first = target.GetRule(0);
  EXPECT_EQ(first->FieldName(), "NAME");
  EXPECT_EQ(first->DBType(), kDBText);
  EXPECT_EQ(first->DBLengthMin(), 1);
  EXPECT_EQ(first->DBLengthMax(), 40);
  EXPECT_EQ(first->FieldLength(), 60);
  EXPECT_EQ(first->DataType(), 1000 + ftString);
  EXPECT_EQ(target.GetRule(1)->DataType(), 1000 + ftLargeint);
}

TEST_F(MapRules, AssignToRulesSkipsOrRaisesOnAnInvalidRule) {
  AddRule(rules_, "A", kDBInteger, ftInteger, 4, 4);  // a length for a type without one
  AddRule(rules_, "B", kDBInteger, ftInteger);

  // With the flag set, the invalid rule A is left out and the copying goes on to B; without it,
  // the same rule raises.
  rules_.SetIgnoreInvalidRules(true);
  TDalMapRules skipped;
  rules_.AssignToRules(&skipped);
  ASSERT_EQ(skipped.Count(), 1);
  EXPECT_EQ(skipped.GetRule(0)->FieldName(), "B");

  rules_.SetIgnoreInvalidRules(false);
  TDalMapRules refused;
  EXPECT_EQ(RaisedMessage<EInvalidDBTypeMapping>([&] { rules_.AssignToRules(&refused); }),
            "Length can't be specified for the \"RULEINT\" database type");
}

// The connection's and the dataset's rules check the field side first, then the database side.
TEST_F(MapRules, CheckRuleLooksAtTheFieldSideThenTheDatabaseSide) {
  struct Case {
    const char* field;
    Word dbType;
    Integer dbLengthMin;
    TFieldType fieldType;
    Integer fieldLength;
    Integer fieldScale;
    const char* message;
  };
  // The type 9399 is not registered. With a scale of 2 for a string field both sides are wrong,
  // and the message names the scale, so the field side is checked first; without the scale the
  // unsupported type is reported. A rule must name a field or a database type: an empty name with
  // type 0 is refused, while ID with type 0 passes.
  const Case cases[] = {
      {"NAME", kDBText, 1, ftString, 20, -1, nullptr},
      {"", kDBInteger, -1, ftLargeint, -1, -1, nullptr},
      {"NAME", 9399, -1, ftString, 20, 2, "Scale can't be specified for the \"String\" field type"},
      {"NAME", kDBText, -1, ftUnknown, -1, -1, "Field type is not defined"},
      {"NAME", 9399, -1, ftString, 20, -1, "Unsupported database type: 9399"},
      {"", 0, -1, ftInteger, -1, -1, "Database type is not defined"},
      {"ID", 0, -1, ftInteger, -1, -1, nullptr},
      {"ID", kDBInteger, 4, ftInteger, -1, -1, "Length can't be specified for the \"RULEINT\" database type"},
  };
  auto dataSet = MakeOwned<TOffsetDataSet>(nullptr);
  TDADataSetMapRules dataSetRules(dataSet.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.field << " " << c.dbType << " " << c.fieldType);
    for (const TDAMapRules* rules :
         {static_cast<const TDAMapRules*>(&rules_), static_cast<const TDAMapRules*>(&dataSetRules)}) {
      // One number serves as both the lower and the upper length limit, so 4 means a length of
      // exactly 4. CheckRule returns the error instead of raising it, and returns null for a valid
      // rule.
      auto error = rules->CheckRule(c.field, c.dbType, c.dbLengthMin, c.dbLengthMin, -1, -1, c.fieldType,
                                    c.fieldLength, c.fieldScale);
      EXPECT_EQ(error ? error->Message() : String("<ok>"), c.message != nullptr ? c.message : "<ok>")
          << rules->ClassName();
    }
  }
}

TEST_F(MapRules, ADataSetsRulesUseItsMapAndCloseItOnAnEdit) {
  auto dataSet = MakeOwned<TOffsetDataSet>(nullptr);
  auto* store = Create<test::TTestRecordSet>();
  store->specs = {{"ID", dtInt32}};
  dataSet->SetData(store);
  TDADataSetMapRules rules(dataSet.get());
  EXPECT_EQ(rules.Owner(), dataSet.get());
  // The rule is added while the dataset is still closed, since an edit on an open one closes it,
  // as the deletion below shows.
  AddRule(rules, "ID", 0, ftSmallint);
  TDalMapRules target;
  rules.AssignToRules(&target);
  EXPECT_EQ(target.GetRule(0)->DataType(), 1000 + ftSmallint);

  dataSet->Open();
  ASSERT_TRUE(dataSet->Active());
  rules.Delete(0);
  EXPECT_FALSE(dataSet->Active());
}

// Rules edited on a dataset and a connection, copied into the server side, map the record set's
// fields: the dataset's rule wins for its field, the connection's applies to the rest.
TEST_F(MapRules, RulesCopiedToTheServerSideMapTheRecordSetsFields) {
  // Plain test classes are used here instead of the offset ones, so the rules yield real data
  // types that a record set can work with.
  auto dataSet = MakeOwned<test::TTestDataSet>(nullptr);
  TDADataSetMapRules dataSetRules(dataSet.get());
  auto component = MakeOwned<test::TFakeDAConnection>(nullptr);
  TDAMapRules& connectionRules = *component->DataTypeMap();
  // ID is claimed by both owners, as text of length 12 and as a float. CODE has no rule by name
  // and is reached only through its database type.
  AddRule(dataSetRules, "ID", 0, ftString)->SetFieldLength(12);
  AddRule(connectionRules, "ID", 0, ftFloat);
  AddRule(connectionRules, "", kDBInteger, ftLargeint);

  TOwned<test::TFakeConnection> connection = MakeOwned<test::TFakeConnection>();
  TOwned<test::TFakeRecordSet> recordSet = MakeOwned<test::TFakeRecordSet>();
  recordSet->Columns = {{"ID", dtInt32, 0, kDBInteger}, {"CODE", dtInt32, 0, kDBInteger}};
  recordSet->Rows = {{12345, 7}};
  recordSet->SetProp(prFetchRows, 10);
  connection->Connect("");
  recordSet->SetConnection(connection.get());
  // The dataset's rules go to the record set itself and the connection's to the server connection.
  // Both are in place before Open, after which the mapped fields are examined.
  dataSetRules.AssignToRules(recordSet->DataTypeMap());
  connectionRules.AssignToRules(connection->MapRules());
  recordSet->Open();
  const TFieldDesc* id = recordSet->FieldByName("ID");
  const TFieldDesc* code = recordSet->FieldByName("CODE");
  // The dataset's text rule has beaten the connection's float rule for ID, while CODE has become a
  // 64-bit integer.
  EXPECT_EQ(id->GetDataType(), dtAnsiText);
  EXPECT_EQ(id->GetLength(), 12);
  EXPECT_EQ(code->GetDataType(), dtInt64);
  Byte* row = ItemRecord(recordSet->FirstItem());
  // The values are converted along with the types: the number 12345 from the server is read as the
  // text "12345", and 7 as a 64-bit integer.
  EXPECT_EQ(recordSet->GetFieldAsVariant(id, row), Variant(String("12345")));
  EXPECT_EQ(recordSet->GetFieldAsVariant(code, row), Variant(Int64{7}));
}

}  // namespace
}  // namespace halvoy
