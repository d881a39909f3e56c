#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/base/MemUtils.h"
#include "Common/crypto/DalEncryptor.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/store/Blob.h"
#include "Common/types/DalDataTypeMap.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/StrUtils.h"
#include "tests/Common/crypto/EncryptorOracle.h"
#include "tests/support/DateOracle.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::TFakeColumn;
using test::TFakeConnection;
using test::TFakeRecordSet;
using test::TRecBuf;

// Database type codes of the tests' columns.
constexpr Word kDbInt = 9101;
constexpr Word kDbText = 9102;
constexpr Word kDbDate = 9103;

void RegisterTestTypes() {
  DBTypeInfos().Add(kDbInt, "TESTINT", false, false);
  DBTypeInfos().Add(kDbText, "TESTTEXT", true, false);
  DBTypeInfos().Add(kDbDate, "TESTDATE", false, false);
}

TDalFieldDesc* FieldOf(TFakeRecordSet& recordSet, const char* name) {
  return static_cast<TDalFieldDesc*>(recordSet.FieldByName(name));
}

// ---- Mapping ---------------------------------------------------------------------------------------

// A record set over one row whose columns are mapped by rules of its own and of its connection.
struct MappedRecordSet {
  TOwned<TFakeConnection> connection = MakeOwned<TFakeConnection>();
  TOwned<TFakeRecordSet> recordSet = MakeOwned<TFakeRecordSet>();

  MappedRecordSet() {
    RegisterTestTypes();
    recordSet->Columns = {{"A", dtInt32, 0, kDbInt},      {"B", dtInt32, 0, kDbInt},
                          {"C", dtAnsiText, 10, kDbText}, {"D", dtDate, 0, kDbDate},
                          {"E", dtAnsiText, 10, kDbText}, {"F", dtInt32, 0, kDbInt}};
    recordSet->Rows = {{42, 7, "abc", EncodeDate(2024, 3, 5), "hello", 5}};
    recordSet->SetProp(prFetchRows, 10);
    connection->Connect("");
    recordSet->SetConnection(connection.get());
    TDalMapRules& own = *recordSet->DataTypeMap();
    own.AddRule("B", 0, -1, -1, -1, -1, dtInt64, -1, -1, false, "");
    own.AddRule("", kDbInt, -1, -1, -1, -1, dtAnsiText, -1, -1, false, "");
    own.AddRule("C", 0, -1, -1, -1, -1, dtAnsiText, 10, -1, false, "");
    own.AddRule("E", 0, -1, -1, -1, -1, dtAnsiText, 20, -1, false, "");
    own.AddRule("F", 0, -1, -1, -1, -1, dtInt32, -1, -1, false, "");
    TDalMapRules& theirs = *connection->MapRules();
    theirs.AddRule("B", 0, -1, -1, -1, -1, dtDouble, -1, -1, false, "");
    theirs.AddRule("", kDbInt, -1, -1, -1, -1, dtDouble, -1, -1, false, "");
    theirs.AddRule("", kDbDate, -1, -1, -1, -1, dtAnsiText, 30, -1, false, "");
  }
};

TEST(FieldMapping, FieldsTakeTheRuleThatAppliesAndItsConverter) {
  MappedRecordSet m;
  TFakeRecordSet& recordSet = *m.recordSet;
  recordSet.Open();
  TDalMapRules& own = *recordSet.DataTypeMap();
  TDalMapRules& theirs = *m.connection->MapRules();
  struct Case {
    const char* name;
    TDalMapRule* rule;
    Word shownType;  // GetDataType: the converter's destination
    Integer mapLength;
    bool mapHasValueLen;
  };
  const Case cases[] = {
      // The record set's type rule wins over the connection's; a length word and no length
      // routine give 20.
      {"A", own.GetRule(1), dtAnsiText, 20, true},
      // The record set's field rule wins over its type rule and the connection's field rule.
      {"B", own.GetRule(0), dtInt64, 0, false},
      // A rule that restates the column's own type and length changes nothing.
      {"C", nullptr, dtAnsiText, -1, false},
      // No rule of the record set: the connection's type rule.
      {"D", theirs.GetRule(2), dtAnsiText, 30, true},
      // The same type at another length converts.
      {"E", own.GetRule(3), dtAnsiText, 20, true},
      {"F", nullptr, dtInt32, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TDalFieldDesc* field = FieldOf(recordSet, c.name);
    EXPECT_EQ(field->MapRule(), c.rule);
    EXPECT_EQ(field->OnDemandConverter() != nullptr, c.rule != nullptr);
    EXPECT_EQ(field->GetDataType(), c.shownType);
    EXPECT_EQ(field->MapLength(), c.mapLength);
    EXPECT_EQ(field->MapHasValueLen(), c.mapHasValueLen);
    TDalMapRule* rule = nullptr;
    EXPECT_EQ(recordSet.GetFieldConverter(field, rule), field->OnDemandConverter());
    EXPECT_EQ(rule, c.rule);
  }
  // The converter the manager holds for the pair, for a heap byte field looked up as its
  // unprefixed kind.
  TDalMapRule* rule = nullptr;
  EXPECT_EQ(recordSet.FindMapRuleConverter("B", dtVarBytesRef, rule, 0, 0, kDbInt),
            own.GetConverterManager()->FindOnDemandConverter(dtBytesRef, dtInt64));
  EXPECT_EQ(rule, own.GetRule(0));
  EXPECT_EQ(recordSet.FindMapRuleConverter("X", dtInt32, rule, 0, 0, kDbText), nullptr);
  EXPECT_EQ(rule, nullptr);
}

TEST(FieldMapping, MappedValuesAreReadAndWrittenInTheRulesType) {
  MappedRecordSet m;
  TFakeRecordSet& recordSet = *m.recordSet;
  recordSet.Open();
  Byte* row = ItemRecord(recordSet.FirstItem());
  char text[64] = {};
  Word len = 0;
  bool blank = true;
  recordSet.GetField(FieldOf(recordSet, "A"), row, text, len, true, blank);
  EXPECT_STREQ(text, "42");
  EXPECT_EQ(len, 2);
  // A date passes through its internal form to the text.
  recordSet.GetField(FieldOf(recordSet, "D"), row, text, len, true, blank);
  EXPECT_STREQ(text, "2024-03-05");
  Int64 wide = 0;
  recordSet.GetField(FieldOf(recordSet, "B"), row, &wide, len, true, blank);
  EXPECT_EQ(wide, 7);
  recordSet.GetField(FieldOf(recordSet, "C"), row, text, len, true, blank);
  EXPECT_STREQ(text, "abc");

  TRecBuf buf(recordSet);
  recordSet.PutField(FieldOf(recordSet, "A"), buf, "-17", 3, true);
  recordSet.PutField(FieldOf(recordSet, "D"), buf, "2001-02-03", 10, true);
  EXPECT_EQ(recordSet.GetStoredFieldAsVariant(FieldOf(recordSet, "A"), buf), Variant(-17));
  EXPECT_EQ(recordSet.GetStoredFieldAsVariant(FieldOf(recordSet, "D"), buf), Variant(EncodeDate(2001, 2, 3)));
  // The variant of a mapped field is its value in the rule's type.
  EXPECT_EQ(recordSet.GetFieldAsVariant(FieldOf(recordSet, "A"), buf), Variant(String("-17")));
  EXPECT_EQ(recordSet.GetFieldAsVariant(FieldOf(recordSet, "D"), buf), Variant(String("2001-02-03")));
  EXPECT_EQ(recordSet.GetFieldAsVariant(FieldOf(recordSet, "B"), row), Variant(Int64{7}));
  EXPECT_EQ(recordSet.GetFieldAsVariant(FieldOf(recordSet, "C"), row), Variant(String("abc")));
  EXPECT_EQ(RaisedMessage<EDataMappingError>(
                [&] { recordSet.PutField(FieldOf(recordSet, "A"), buf, "x1", 2, true); }),
            "Field: A\r\nx1 is an invalid integer value");
}

TEST(FieldMapping, SwitchedOffRulesMapNothing) {
  MappedRecordSet m;
  m.recordSet->DataTypeMap()->SetEnabled(false);
  m.recordSet->Open();
  for (const char* name : {"A", "B", "D", "E"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FieldOf(*m.recordSet, name)->OnDemandConverter(), nullptr);
    EXPECT_EQ(FieldOf(*m.recordSet, name)->MapRule(), nullptr);
  }
}

TEST(FieldMapping, ProvidersAskForAFetchConverterUnlessTheFieldIsEncrypted) {
  MappedRecordSet m;
  TFakeRecordSet& recordSet = *m.recordSet;
  TConverterManager& manager = *recordSet.DataTypeMap()->GetConverterManager();
  manager.AddFetchConverter(kDbInt, dtAnsiText);
  TFetchConverter* converter = manager.FindFetchConverter(kDbInt, 0, 0, dtAnsiText);
  ASSERT_NE(converter, nullptr);
  EXPECT_EQ(recordSet.GetMapOnDemandConverter("A", kDbInt, 0, 0), converter);
  // A type rule of the connection towards a type without a fetch conversion.
  EXPECT_EQ(recordSet.GetMapOnDemandConverter("D", kDbDate, 0, 0), nullptr);
  EXPECT_EQ(recordSet.GetMapOnDemandConverter("Z", kDbText, 0, 0), nullptr);
  recordSet.SetProp(prEncryptedFields, "X; a");
  EXPECT_EQ(recordSet.GetMapOnDemandConverter("A", kDbInt, 0, 0), nullptr);
}

}  // namespace
}  // namespace halvoy
