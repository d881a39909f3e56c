/*
 * Tests the data type mapping in two halves. The first covers mapping rules: a registry of
 * database types decides which length and scale limits a rule may carry, a rule collection
 * validates each rule as it is added, and a lookup across two collections picks the rule for a
 * column. The second covers the converter manager, whose constructor fills a hash table of source
 * and destination pairs. That table is compared with a matrix written out below as text, so a
 * change to the built-in matrix must be made in the text as well. The code constants registered by
 * the fixture live in the shared type registry, while the other tests build their own registries,
 * collections and managers.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "Common/store/MemData.h"
#include "Common/store/MemDataTypes.h"
#include "Common/types/DalDataTypeMap.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// Codes of a provider that only these tests register.
constexpr Word kTypeText = 9001;     // length allowed
constexpr Word kTypeNumber = 9002;   // length and scale allowed
constexpr Word kTypeInteger = 9003;  // neither

// Fixture for tests whose rules name a database type. Such a rule is checked against the shared
// registry, so the three codes must be registered before the first one is added.
class MapRuleCollection : public ::testing::Test {
 protected:
  // Runs once for the suite, before its first test. The flags are length allowed, then scale
  // allowed; the expected error texts in AddRuleValidates depend on both the names and the flags
  // given here.
  static void SetUpTestSuite() {
    DBTypeInfos().Add(kTypeText, "TESTTEXT", true, false);
    DBTypeInfos().Add(kTypeNumber, "TESTNUMBER", true, true);
    DBTypeInfos().Add(kTypeInteger, "TESTINT", false, false);
  }
  static TOwned<TDalMapRules> NewRules() { return MakeOwned<TDalMapRules>(); }
  // Adds a rule with fixed target settings so that tests vary just the matching side. A bound of
  // -1 means not specified. The returned pointer belongs to the collection and must not outlive it
  // or a Delete of that rule. The empty format with dtInt32 is deliberate: that type gets no
  // default format, so the base collection's missing converter manager does not matter.
  static TDalMapRule* Add(TDalMapRules& rules, const String& field, Word dbType, Integer lenMin = -1,
                          Integer lenMax = -1, Integer scaleMin = -1, Integer scaleMax = -1) {
    return rules.AddRule(field, dbType, lenMin, lenMax, scaleMin, scaleMax, dtInt32, -1, -1, false, "");
  }
};

// ---- Database type registry ----

TEST(DBTypeInfo, FirstRegistrationWinsAndLookupIsByCode) {
  // A local registry keeps these codes out of the shared one. The second Add for 513 is dropped
  // whole: the count stays at 2, and neither the name "integer" nor its permissive flags replace
  // the first entry.
  TDBTypeInfos infos;
  infos.Add(513, "int4", false, false);
  infos.Add(501, "varchar", true, false);
  infos.Add(513, "integer", true, true);
  ASSERT_EQ(infos.Count(), 2);
  EXPECT_EQ(infos.Items(0)->Name(), "int4");
  EXPECT_FALSE(infos.Items(0)->LengthAllowed());
  // 501 was registered second yet is found by its code, so the key is the code and not the
  // position.
  EXPECT_EQ(infos.FindTypeInfo(501)->Name(), "varchar");
  EXPECT_EQ(infos.FindTypeInfo(502), nullptr);
  infos.Clear();
  EXPECT_EQ(infos.Count(), 0);
}

// Pins both the wording and the precedence of the validation errors, since callers see a single
// message even when a mapping breaks more than one rule.
TEST(DBTypeInfo, CheckMappingMessagesInOrder) {
  TDBTypeInfos infos;
  infos.Add(10, "text", true, false);
  infos.Add(11, "int", false, false);
  // CheckMapping hands back an error object instead of raising it, and a null result means the
  // mapping is valid. The last argument says that the rule has no field name.
  auto message = [&](Word type, Integer lmin, Integer lmax, Integer smin, Integer smax, bool noName) {
    auto error = infos.CheckMapping(type, lmin, lmax, smin, smax, noName);
    return error ? error->Message() : String("<ok>");
  };
  // Type 0 stands for no database type. A rule with neither a field name nor a type could not
  // select a column, so it is rejected.
  EXPECT_EQ(message(0, -1, -1, -1, -1, true), "Database type is not defined");
  // With a field name, type 0 is accepted, and the length and scale bounds are not checked because
  // there is no type to check them against.
  EXPECT_EQ(message(0, 5, 5, 5, 5, false), "<ok>");
  EXPECT_EQ(message(999, -1, -1, -1, -1, false), "Unsupported database type: 999");
  EXPECT_EQ(message(11, 10, -1, -1, -1, false), "Length can't be specified for the \"int\" database type");
  // One bound is enough to count as a specified length, here the maximum alone. The scale minimum
  // of 2 is invalid for this type too, but the length error is reported first.
  EXPECT_EQ(message(11, -1, 10, 2, -1, false), "Length can't be specified for the \"int\" database type");
  EXPECT_EQ(message(10, 1, 10, -1, 3, true), "Scale can't be specified for the \"text\" database type");
  EXPECT_EQ(message(10, 1, 10, -1, -1, true), "<ok>");
  EXPECT_EQ(message(11, -1, -1, -1, -1, true), "<ok>");
}

// ---- Rules ----

TEST(MapRule, DefaultsCopyAndAssign) {
  auto rules = MakeOwned<TDalMapRules>();
  // The collection creates TDalMapRule items but returns them through a base pointer, hence the
  // downcast. The checks below show the unset state: 0 for types and -1 for sizes.
  auto* rule = static_cast<TDalMapRule*>(rules->Add());
  EXPECT_EQ(rule->DBType(), 0);
  EXPECT_EQ(rule->DBLengthMin(), -1);
  EXPECT_EQ(rule->DBScaleMax(), -1);
  EXPECT_EQ(rule->FieldLength(), -1);
  EXPECT_EQ(rule->FieldScale(), -1);
  EXPECT_EQ(rule->DataType(), 0);
  EXPECT_FALSE(rule->IgnoreErrors());
  // A new collection is active and strict: an invalid rule raises an error unless
  // IgnoreInvalidRules is switched on.
  EXPECT_TRUE(rules->Enabled());
  EXPECT_FALSE(rules->IgnoreInvalidRules());

  // The numeric properties get different values from 1 to 7, so an Assign that mixed up two of
  // them would show in a property that is compared.
  rule->SetFieldName("PRICE");
  rule->SetDBType(7);
  rule->SetDBLengthMin(1);
  rule->SetDBLengthMax(2);
  rule->SetDBScaleMin(3);
  rule->SetDBScaleMax(4);
  rule->SetFieldLength(5);
  rule->SetFieldScale(6);
  rule->SetFormat("yyyy");
  rule->SetIgnoreErrors(true);
  rule->SetDataType(dtBcd);

  auto* copy = static_cast<TDalMapRule*>(rules->Add());
  // Assign between two rules of the same class carries the data type as well, unlike the plain
  // rule further down.
  copy->Assign(rule);
  EXPECT_EQ(copy->FieldName(), "PRICE");
  EXPECT_EQ(copy->DBScaleMax(), 4);
  EXPECT_EQ(copy->FieldScale(), 6);
  EXPECT_EQ(copy->Format(), "yyyy");
  EXPECT_TRUE(copy->IgnoreErrors());
  EXPECT_EQ(copy->DataType(), dtBcd);

  // A plain rule takes everything but the data type.
  TMapRules plain(CollectionItemClass<TMapRule>());
  // The item is fetched again by index because GetRule returns the rule type, which has the length
  // and name accessors used below.
  auto* base = plain.GetRule(plain.Add()->Index());
  base->Assign(rule);
  EXPECT_EQ(base->DBLengthMax(), 2);
  EXPECT_EQ(base->FieldName(), "PRICE");
}

// Validation happens inside AddRule, before the rule stays in the collection. The four failed
// calls must leave it empty, which the Count check after them confirms.
TEST_F(MapRuleCollection, AddRuleValidates) {
  auto rules = NewRules();
  EXPECT_EQ(RaisedMessage<EInvalidDBTypeMapping>([&] { Add(*rules, "", 0); }),
            "Database type is not defined");
  EXPECT_EQ(RaisedMessage<EInvalidDBTypeMapping>([&] { Add(*rules, "", 999); }),
            "Unsupported database type: 999");
  EXPECT_EQ(RaisedMessage<EInvalidDBTypeMapping>([&] { Add(*rules, "", kTypeInteger, 10); }),
            "Length can't be specified for the \"TESTINT\" database type");
  // The length range 1 to 2 is allowed for this type, so the scale is what fails. A scale of 0
  // counts as specified; leaving it out takes -1.
  EXPECT_EQ(RaisedMessage<EDataTypeMappingError>([&] { Add(*rules, "", kTypeText, 1, 2, 0, 0); }),
            "Scale can't be specified for the \"TESTTEXT\" database type");
  EXPECT_EQ(rules->Count(), 0);
  // Type 0 is valid here because the rule names a field. The remaining arguments must reach the
  // matching properties unchanged.
  TDalMapRule* rule = rules->AddRule("A", 0, -1, -1, -1, -1, dtBcd, 10, 2, true, "x");
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->DataType(), dtBcd);
  EXPECT_EQ(rule->FieldLength(), 10);
  EXPECT_EQ(rule->FieldScale(), 2);
  EXPECT_TRUE(rule->IgnoreErrors());
  EXPECT_EQ(rule->Format(), "x");
}

// In tolerant mode an invalid rule yields a null pointer instead of an exception, so code that
// adds rules in this mode must check the result. The rules before and after it are kept, which
// leaves 2 of the 3.
TEST_F(MapRuleCollection, IgnoreInvalidRulesDropsOnlyTheInvalidOne) {
  auto rules = NewRules();
  rules->SetIgnoreInvalidRules(true);
  EXPECT_NE(Add(*rules, "A", 0), nullptr);
  EXPECT_EQ(Add(*rules, "", 999), nullptr);
  EXPECT_NE(Add(*rules, "", kTypeText), nullptr);
  EXPECT_EQ(rules->Count(), 2);
}

// Checks the matching of one rule against a column's type, length and scale, with length limits 10
// to 20 and a scale fixed at 2.
TEST_F(MapRuleCollection, RangesAreInclusive) {
  auto rules = NewRules();
  TDalMapRule* rule = Add(*rules, "", kTypeNumber, 10, 20, 2, 2);
  struct Case {
    Word type;
    Integer length, scale;
    bool matches;
  };
  // Lengths 10 and 20 sit on the limits and match, while 9 and 21 fall just outside. A column
  // value of -1 means the size is unknown and passes the range check, so {-1, -1} matches on type
  // alone. A different type fails even when length 15 and scale 2 fit.
  const Case cases[] = {{kTypeNumber, 10, 2, true},  {kTypeNumber, 20, 2, true},  {kTypeNumber, 9, 2, false},
                        {kTypeNumber, 21, 2, false}, {kTypeNumber, -1, 2, true},  {kTypeNumber, 15, -1, true},
                        {kTypeNumber, 15, 3, false}, {kTypeNumber, -1, -1, true}, {kTypeText, 15, 2, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(TDalMapRules::RuleMatches(*rule, c.type, c.length, c.scale), c.matches)
        << c.type << " " << c.length << " " << c.scale;
  }
  // Open bounds on one side.
  rule->SetDBLengthMin(-1);
  // With the minimum removed, length 0 matches, while the maximum of 20 still rejects 21. Each
  // bound works independently of the other.
  EXPECT_TRUE(TDalMapRules::RuleMatches(*rule, kTypeNumber, 0, 2));
  EXPECT_FALSE(TDalMapRules::RuleMatches(*rule, kTypeNumber, 21, 2));
}

// Covers the name comparison of field rules, which ignores case for ASCII letters but must treat a
// double-byte character as one unit.
TEST_F(MapRuleCollection, FieldRulesIgnoreCaseAndKeepDoubleByteNames) {
  auto rules = NewRules();
  // Type 0 makes this rule apply to the column whatever its type, so the lookups below succeed
  // with a text type, length 100 and scale 5 as well as with nothing known.
  TDalMapRule* any = Add(*rules, "price", 0);
  EXPECT_EQ(rules->FindFieldRule("PRICE", kTypeText, 100, 5), any);
  EXPECT_EQ(rules->FindFieldRule("Price", 0, -1, -1), any);
  // "가a" and "가A": the trail byte 0x61 of 0xB0A1 must not be upper-cased; the ASCII letter is.
  TDalMapRule* korean = Add(*rules,
                            "\xB0\x61"
                            "a",
                            0);  // a double-byte character and "a"
  // The literal is split before the last letter because a hex escape takes every hex digit that
  // follows it: "\x61A" would be read as one escape instead of two characters.
  EXPECT_EQ(rules->FindFieldRule("\xB0\x61"
                                 "A",
                                 kTypeText, -1, -1),
            korean);
  // Here the trail byte is 0x41 instead of 0x61. A byte-wise upper-casing would turn 0x61 into
  // 0x41 and wrongly find the rule; as they are different characters, nothing may be found.
  EXPECT_EQ(rules->FindFieldRule("\xB0\x41"
                                 "A",
                                 kTypeText, -1, -1),
            nullptr);
  // A field rule with a type must match the type and ranges.
  TDalMapRule* typed = Add(*rules, "qty", kTypeNumber, 1, 5);
  // Length 3 lies in 1 to 5 and the unknown scale passes. The next two lookups change one thing
  // each, the length to 6 and then the type, and both miss although the name still matches.
  EXPECT_EQ(rules->FindFieldRule("QTY", kTypeNumber, 3, -1), typed);
  EXPECT_EQ(rules->FindFieldRule("QTY", kTypeNumber, 6, -1), nullptr);
  EXPECT_EQ(rules->FindFieldRule("QTY", kTypeText, 3, -1), nullptr);
  // Rules without a name are never field rules.
  Add(*rules, "", kTypeText);
  // An empty column name must not be taken as equal to the empty name of a type rule, even though
  // the rule just added has the requested type.
  EXPECT_EQ(rules->FindFieldRule("", kTypeText, -1, -1), nullptr);
}

// Covers the search across two collections, the record set's own rules and the connection's. The
// rules are added so that insertion order and precedence disagree: the type rule comes first in
// its collection, yet the field rule for "A" has to win.
TEST_F(MapRuleCollection, LookupOrder) {
  auto own = NewRules();
  auto connection = NewRules();
  TDalMapRule* ownType = Add(*own, "", kTypeText);
  TDalMapRule* connField = Add(*connection, "B", 0);
  TDalMapRule* connType = Add(*connection, "", kTypeNumber);
  TDalMapRule* ownFieldA = Add(*own, "A", kTypeText);
  TDalMapRule* ownFieldA2 = Add(*own, "A", 0);

  // The first field rule added wins; a field rule beats a type rule.
  EXPECT_EQ(FindMapRule(own.get(), connection.get(), "a", kTypeText, -1, -1), ownFieldA);
  // The first "A" rule asks for the text type and fails for an integer column, so the search goes
  // on to the second "A" rule, which has no type and accepts it.
  EXPECT_EQ(FindMapRule(own.get(), connection.get(), "a", kTypeInteger, -1, -1), ownFieldA2);
  // The connection's field rule beats the record set's type rule.
  EXPECT_EQ(FindMapRule(own.get(), connection.get(), "B", kTypeText, -1, -1), connField);
  // A rule naming "A" with a type is a type rule for other columns too.
  EXPECT_EQ(own->FindDBTypeRule(kTypeText, -1, -1), ownType);
  // The index is read before the rule is removed. ownType must not be used after this line, and
  // its removal leaves the typed "A" rule as the first one for text.
  own->Delete(ownType->Index());
  // Column "C" has no field rule, so the search falls back to types. It reaches the rule named "A"
  // because that rule carries the text type.
  EXPECT_EQ(FindMapRule(own.get(), connection.get(), "C", kTypeText, -1, -1), ownFieldA);
  EXPECT_EQ(FindMapRule(own.get(), connection.get(), "C", kTypeNumber, -1, -1), connType);
  // The untyped rules for "A" and "B" do not serve as a catch-all: without a database type they
  // apply to their named column alone, so an integer column "C" gets no rule.
  EXPECT_EQ(FindMapRule(own.get(), connection.get(), "C", kTypeInteger, -1, -1), nullptr);
  // A null own collection is skipped and the connection's rules still apply. This differs from a
  // disabled own collection, which ends the search below.
  EXPECT_EQ(FindMapRule(nullptr, connection.get(), "C", kTypeNumber, -1, -1), connType);
  // Switched-off rules of the record set apply nothing, not even the connection's.
  own->SetEnabled(false);
  // Before the switch, the same lookup for "B" found the connection's field rule, so the null
  // result comes from the disabled flag and not from a missing rule.
  EXPECT_EQ(FindMapRule(own.get(), connection.get(), "B", kTypeText, -1, -1), nullptr);
}

// AddRule fills an empty format from the converter manager according to the target data type. The
// base classes offer no such formats, so the test derives its own manager and collection.
TEST_F(MapRuleCollection, DefaultFormatComesFromTheManager) {
  // Returns three different formats so that a lookup with the wrong getter is visible in the
  // result.
  class TTestManager : public TConverterManager {
   public:
    String GetDateFormat() const override { return "yyyy-mm-dd"; }
    String GetTimeFormat() const override { return "hh:nn"; }
    String GetDateTimeFormat() const override { return "yyyy-mm-dd hh:nn"; }
  };
  class TTestRules : public TDalMapRules {
   public:
    // Hands out a borrowed pointer. The manager belongs to this collection and lives exactly as
    // long as it does.
    TConverterManager* GetConverterManager() const override { return manager_.get(); }

   private:
    TOwned<TTestManager> manager_ = MakeOwned<TTestManager>();
  };
  auto rules = MakeOwned<TTestRules>();
  // Adds a rule and returns the format it ended up with. Repeated rules for field "F" are
  // accepted, so one collection serves for every case.
  auto add = [&](Word dataType, const String& format) {
    return rules->AddRule("F", 0, -1, -1, -1, -1, dataType, -1, -1, false, format)->Format();
  };
  EXPECT_EQ(add(dtDate, ""), "yyyy-mm-dd");
  EXPECT_EQ(add(dtTime, ""), "hh:nn");
  // The plain date-time type and both time stamp types share the date-time format.
  EXPECT_EQ(add(dtDateTime, ""), "yyyy-mm-dd hh:nn");
  EXPECT_EQ(add(dtSqlTimeStamp, ""), "yyyy-mm-dd hh:nn");
  EXPECT_EQ(add(dtSqlTimeStampOffset, ""), "yyyy-mm-dd hh:nn");
  // A given format is kept as it is. The next case shows that a type that is not a date or time
  // stays without a format.
  EXPECT_EQ(add(dtDate, "dd.mm.yyyy"), "dd.mm.yyyy");
  EXPECT_EQ(add(dtInt32, ""), "");
  // The base manager has no defaults; the base rules have no manager.
  TConverterManager plain;
  EXPECT_EQ(plain.GetDateFormat(), "");
  EXPECT_EQ(plain.GetDBProvider(), 0);
  auto base = MakeOwned<TDalMapRules>();
  // Asking the base collection for a manager is an error and not a null result, so a class that
  // needs default formats has to override the getter.
  EXPECT_THROW(base->GetConverterManager(), EAssertionFailed);
}

// ---- The built-in matrix ----

// The matrix as the converter table states it: source, then its destinations in order.
constexpr const char* kMatrixText[] = {
    "Boolean: Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, Single, Double, Currency, Extended, Bcd, "
    "FmtBcd, AnsiText, AnsiTextRef, WideText, WideTextRef, FixedBytes, VarBytes, VarBytesRef, Variant",
    "Int8: Boolean, UInt8, Int16, UInt16, Int32, UInt32, Int64, Single, Double, Currency, Extended, Bcd, "
    "FmtBcd, AnsiText, AnsiTextRef, WideText, WideTextRef, FixedBytes, VarBytes, VarBytesRef, Variant",
    "UInt8: Boolean, Int8, Int16, UInt16, Int32, UInt32, Int64, Single, Double, Currency, Extended, Bcd, "
    "FmtBcd, AnsiText, AnsiTextRef, WideText, WideTextRef, FixedBytes, VarBytes, VarBytesRef, Variant",
    "Int16: Boolean, Int8, UInt8, Int32, UInt16, UInt32, Int64, Single, Double, Currency, Extended, Bcd, "
    "FmtBcd, AnsiText, AnsiTextRef, WideText, WideTextRef, FixedBytes, VarBytes, VarBytesRef, Variant",
    "UInt16: Boolean, Int8, UInt8, Int16, Int32, UInt32, Int64, Single, Double, Currency, Extended, Bcd, "
    "FmtBcd, AnsiText, AnsiTextRef, WideText, WideTextRef, FixedBytes, VarBytes, VarBytesRef, Variant",
    "Int32: Boolean, Int8, UInt8, Int16, UInt16, UInt32, Int64, Single, Double, Currency, Extended, Bcd, "
    "FmtBcd, AnsiText, AnsiTextRef, WideText, WideTextRef, FixedBytes, VarBytes, VarBytesRef, Variant",
    "UInt32: Boolean, Int8, UInt8, Int16, UInt16, Int32, Int64, Single, Double, Currency, Extended, Bcd, "
    "FmtBcd, AnsiText, AnsiTextRef, WideText, WideTextRef, FixedBytes, VarBytes, VarBytesRef, Variant",
    "Int64: Boolean, Int8, UInt8, Int16, UInt16, Int32, UInt32, Single, Double, Currency, Extended, Bcd, "
    "FmtBcd, AnsiText, AnsiTextRef, WideText, WideTextRef, FixedBytes, VarBytes, VarBytesRef, Variant",
    "Single: Boolean, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, Double, Currency, Extended, Bcd, "
    "FmtBcd, AnsiText, AnsiTextRef, WideText, WideTextRef, FixedBytes, VarBytes, VarBytesRef, Variant",
    "Double: Boolean, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, Single, Currency, Extended, Bcd, "
    "FmtBcd, AnsiText, AnsiTextRef, WideText, WideTextRef, FixedBytes, VarBytes, VarBytesRef, Variant",
    "Currency: Boolean, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, Single, Double, Extended, Bcd, "
    "FmtBcd, AnsiText, AnsiTextRef, WideText, WideTextRef, FixedBytes, VarBytes, VarBytesRef, Variant",
    "Extended: Boolean, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, Single, Double, Currency, Bcd, "
    "FmtBcd, AnsiText, AnsiTextRef, WideText, WideTextRef, FixedBytes, VarBytes, VarBytesRef, Variant",
    "Bcd: Boolean, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, Single, Double, Currency, Extended, "
    "Bcd, FmtBcd, AnsiText, AnsiTextRef, WideText, WideTextRef, FixedBytes, VarBytes, VarBytesRef, Variant",
    "FmtBcd: Boolean, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, Single, Double, Currency, Extended, "
    "Bcd, FmtBcd, AnsiText, AnsiTextRef, WideText, WideTextRef, FixedBytes, VarBytes, VarBytesRef, Variant",
    "Date: DateTime, SqlTimeStamp, SqlTimeStampOffset, AnsiText, AnsiTextRef, WideText, WideTextRef, "
    "FixedBytes, VarBytes, VarBytesRef, Variant",
    "Time: DateTime, SqlTimeStamp, SqlTimeStampOffset, AnsiText, AnsiTextRef, WideText, WideTextRef, "
    "FixedBytes, VarBytes, VarBytesRef, Variant",
    "DateTime: Date, Time, SqlTimeStamp, SqlTimeStampOffset, AnsiText, AnsiTextRef, WideText, WideTextRef, "
    "FixedBytes, VarBytes, VarBytesRef, Variant",
    "SqlTimeStamp: Date, Time, DateTime, SqlTimeStampOffset, AnsiText, AnsiTextRef, WideText, WideTextRef, "
    "FixedBytes, VarBytes, VarBytesRef, Variant",
    "SqlTimeStampOffset: Date, Time, DateTime, SqlTimeStamp, AnsiText, AnsiTextRef, WideText, WideTextRef, "
    "FixedBytes, VarBytes, VarBytesRef, Variant",
    "AnsiText: Boolean, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, Single, Double, Currency, "
    "Extended, Bcd, FmtBcd, Date, Time, DateTime, SqlTimeStamp, SqlTimeStampOffset, AnsiText, AnsiTextRef, "
    "WideText, WideTextRef, FixedBytes, VarBytes, VarBytesRef, Variant, Guid",
    "WideText: Boolean, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, Single, Double, Currency, "
    "Extended, Bcd, FmtBcd, Date, Time, DateTime, SqlTimeStamp, SqlTimeStampOffset, AnsiText, AnsiTextRef, "
    "WideText, WideTextRef, FixedBytes, VarBytes, VarBytesRef, Variant, Guid",
    "AnsiTextRef: Boolean, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, Single, Double, Currency, "
    "Extended, Bcd, FmtBcd, Date, Time, DateTime, SqlTimeStamp, SqlTimeStampOffset, AnsiText, AnsiTextRef, "
    "WideText, WideTextRef, FixedBytes, VarBytes, VarBytesRef, Variant, Guid",
    "WideTextRef: Boolean, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, Single, Double, Currency, "
    "Extended, Bcd, FmtBcd, Date, Time, DateTime, SqlTimeStamp, SqlTimeStampOffset, AnsiText, AnsiTextRef, "
    "WideText, WideTextRef, FixedBytes, VarBytes, VarBytesRef, Variant, Guid",
    "Memo: AnsiText, WideText, AnsiTextRef, WideTextRef, WideMemo, FixedBytes",
    "WideMemo: AnsiText, WideText, AnsiTextRef, WideTextRef, Memo, FixedBytes",
    "Blob: Boolean, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, Single, Double, Currency, Extended, "
    "Bcd, FmtBcd, Date, Time, DateTime, SqlTimeStamp, SqlTimeStampOffset, AnsiText, AnsiTextRef, WideText, "
    "WideTextRef, Memo, WideMemo, FixedBytes, VarBytes, VarBytesRef, Variant",
    "FixedBytes: Boolean, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, Single, Double, Currency, "
    "Extended, Bcd, FmtBcd, Date, Time, DateTime, SqlTimeStamp, SqlTimeStampOffset, AnsiText, AnsiTextRef, "
    "WideText, WideTextRef, FixedBytes, VarBytes, BytesRef, VarBytesRef, Variant, Blob, Guid",
    "VarBytes: Boolean, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, Single, Double, Currency, "
    "Extended, Bcd, FmtBcd, Date, Time, DateTime, SqlTimeStamp, SqlTimeStampOffset, AnsiText, AnsiTextRef, "
    "WideText, WideTextRef, FixedBytes, VarBytes, BytesRef, VarBytesRef, Variant, Blob, Guid",
    "BytesRef: Boolean, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, Single, Double, Currency, "
    "Extended, Bcd, FmtBcd, Date, Time, DateTime, SqlTimeStamp, SqlTimeStampOffset, AnsiText, AnsiTextRef, "
    "WideText, WideTextRef, FixedBytes, VarBytes, BytesRef, VarBytesRef, Variant, Blob, Guid",
    "VarBytesRef: Boolean, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, Single, Double, Currency, "
    "Extended, Bcd, FmtBcd, Date, Time, DateTime, SqlTimeStamp, SqlTimeStampOffset, AnsiText, AnsiTextRef, "
    "WideText, WideTextRef, FixedBytes, VarBytes, BytesRef, VarBytesRef, Variant, Blob, Guid",
    "Variant: Boolean, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, Single, Double, Currency, Extended, "
    "Bcd, FmtBcd, Date, Time, DateTime, SqlTimeStamp, SqlTimeStampOffset, AnsiText, AnsiTextRef, WideText, "
    "WideTextRef, FixedBytes, VarBytes, VarBytesRef",
    "Guid: AnsiText, AnsiTextRef, WideText, WideTextRef, FixedBytes, VarBytes, VarBytesRef",
};

// Maps the names used in the matrix text to type codes. The map is built on first use and then
// shared. Callers look names up with at(), so a name in the text without an entry here throws
// instead of quietly becoming code 0.
const std::map<std::string, Word>& TypeCodes() {
  static const std::map<std::string, Word> codes = {{"Boolean", dtBoolean},
                                                    {"Int8", dtInt8},
                                                    {"UInt8", dtUInt8},
                                                    {"Int16", dtInt16},
                                                    {"UInt16", dtUInt16},
                                                    {"Int32", dtInt32},
                                                    {"UInt32", dtUInt32},
                                                    {"Int64", dtInt64},
                                                    {"Single", dtSingle},
                                                    {"Double", dtDouble},
                                                    {"Currency", dtCurrency},
                                                    {"Extended", dtExtended},
                                                    {"Bcd", dtBcd},
                                                    {"FmtBcd", dtFmtBcd},
                                                    {"Date", dtDate},
                                                    {"Time", dtTime},
                                                    {"DateTime", dtDateTime},
                                                    {"SqlTimeStamp", dtSqlTimeStamp},
                                                    {"SqlTimeStampOffset", dtSqlTimeStampOffset},
                                                    {"AnsiText", dtAnsiText},
                                                    {"AnsiTextRef", dtAnsiTextRef},
                                                    {"WideText", dtWideText},
                                                    {"WideTextRef", dtWideTextRef},
                                                    {"Memo", dtMemo},
                                                    {"WideMemo", dtWideMemo},
                                                    {"Blob", dtBlob},
                                                    {"FixedBytes", dtFixedBytes},
                                                    {"VarBytes", dtVarBytes},
                                                    {"BytesRef", dtBytesRef},
                                                    {"VarBytesRef", dtVarBytesRef},
                                                    {"Variant", dtVariant},
                                                    {"Guid", dtGuid}};
  return codes;
}

// One conversion direction, held by name so that routine names can be built from it.
struct MatrixPair {
  std::string source, destination;
};

// Parses the matrix text into one vector per source and keeps the order of rows and destinations,
// since both are compared by position. "Int8: Boolean, UInt8" becomes {Int8, Boolean} and {Int8,
// UInt8}.
std::vector<std::vector<MatrixPair>> MatrixRows() {
  std::vector<std::vector<MatrixPair>> rows;
  // Each element is one whole row: adjacent literals without a comma between them are joined by
  // the compiler, which is why a continued literal must end in ", ".
  for (const char* line : kMatrixText) {
    std::string text(line);
    const auto colon = text.find(':');
    const std::string source = text.substr(0, colon);
    std::stringstream rest(text.substr(colon + 1));
    std::vector<MatrixPair> row;
    for (std::string item; std::getline(rest, item, ',');) {
      // Drops the blank after the comma. An item made of nothing but blanks would give npos here
      // and make substr throw, so a stray comma in the text fails the test at once.
      row.push_back({source, item.substr(item.find_first_not_of(' '))});
    }
    rows.push_back(row);
  }
  return rows;
}

// The routine names the table states for each pair: <S>To<D> and <D>To<S>, Currency named as
// Double, and the listed exceptions.
std::pair<std::string, std::string> ExpectedRoutines(const std::string& s, const std::string& d) {
  // Looked up with the original names, before Currency is replaced by Double. Without an entry,
  // Double to Currency would come out as "DoubleToDouble", and Blob to AnsiText as
  // "BlobToAnsiText". In each entry the key is source and destination, and the value is the read
  // routine followed by the write routine.
  static const std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> exceptions =
      {
          {{"Memo", "WideMemo"}, {"MemoToWideMemo", "MemoToWideMemo"}},
          {{"WideMemo", "Memo"}, {"MemoToWideMemo", "MemoToWideMemo"}},
          {{"Blob", "Memo"}, {"MemoToWideMemo", "MemoToWideMemo"}},
          {{"Blob", "WideMemo"}, {"MemoToWideMemo", "MemoToWideMemo"}},
          {{"WideMemo", "FixedBytes"}, {"MemoToFixedBytes", "FixedBytesToMemo"}},
          {{"Blob", "FixedBytes"}, {"MemoToFixedBytes", "FixedBytesToMemo"}},
          {{"FixedBytes", "Blob"}, {"FixedBytesToMemo", "MemoToFixedBytes"}},
          {{"Blob", "AnsiText"}, {"MemoToAnsiText", "AnsiTextToMemo"}},
          {{"Blob", "AnsiTextRef"}, {"MemoToAnsiTextRef", "AnsiTextRefToMemo"}},
          {{"Currency", "Bcd"}, {"CurrencyToBcd", "BcdToDouble"}},
          {{"Double", "Currency"}, {"DoubleToCurrency", "DoubleToCurrency"}},
          {{"Currency", "Double"}, {"DoubleToCurrency", "DoubleToCurrency"}},
          {{"BytesRef", "Int8"}, {"BytesRefToInt8", "Int8ToBytesRef"}},
          {{"Currency", "Int8"}, {"DoubleToInt8", "Int8ToDouble"}},
      };
  if (auto it = exceptions.find({s, d}); it != exceptions.end()) return it->second;
  // For Int8 to Currency this gives "Int8ToDouble" for reading and "DoubleToInt8" for writing, the
  // same names as for Int8 to Double. A routine name can therefore serve more than one pair.
  const std::string a = s == "Currency" ? "Double" : s;
  const std::string b = d == "Currency" ? "Double" : d;
  return {a + "To" + b, b + "To" + a};
}

// Walks the text and the built-in matrix in step and looks up each pair in a newly built manager,
// then closes the gap from the other side by checking that nothing beyond the listed pairs is
// registered.
TEST(ConverterManager, RegistrationMatchesTheMatrixRowByRow) {
  TConverterManager manager;
  const auto rows = MatrixRows();
  // Must stop the test on failure, because the loop below uses the same row index for both sides.
  ASSERT_EQ(static_cast<Integer>(rows.size()), BuiltInConverterMatrixRowCount());
  std::set<std::pair<Word, Word>> listed;
  std::set<std::string> used;
  // Maps the address of each routine body to the first name seen with it.
  std::map<const void*, std::string> bodies;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const TConverterMatrixRow& row = BuiltInConverterMatrix()[r];
    ASSERT_EQ(row.Source, TypeCodes().at(rows[r][0].source)) << "row " << r;
    // Guards the indexing of Destinations below. Reading element 0 of a parsed row is valid
    // because each line of the text lists at least one destination.
    ASSERT_EQ(row.Count, static_cast<Integer>(rows[r].size())) << rows[r][0].source;
    for (std::size_t i = 0; i < rows[r].size(); ++i) {
      const MatrixPair& pair = rows[r][i];
      const Word s = TypeCodes().at(pair.source);
      const Word d = TypeCodes().at(pair.destination);
      SCOPED_TRACE(pair.source + " -> " + pair.destination);
      EXPECT_EQ(row.Destinations[i], d);
      // The insert fails when the pair is already in the set, which catches a destination repeated
      // within a row and a source given two rows.
      EXPECT_TRUE(listed.insert({s, d}).second) << "listed twice";
      const TOnDemandConverter* entry = manager.FindOnDemandConverter(s, d);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->SourceType(), s);
      EXPECT_EQ(entry->DestinationType(), d);
      // The pointers are asserted and not just expected, as the lines that follow dereference
      // them.
      ASSERT_NE(entry->ReadConverter(), nullptr);
      ASSERT_NE(entry->WriteConverter(), nullptr);
      ASSERT_NE(entry->ReadConverter()->Func, nullptr);
      ASSERT_NE(entry->WriteConverter()->Func, nullptr);
      const auto expected = ExpectedRoutines(pair.source, pair.destination);
      EXPECT_EQ(entry->ReadConverter()->Name, expected.first);
      EXPECT_EQ(entry->WriteConverter()->Name, expected.second);
      used.insert(entry->ReadConverter()->Name);
      used.insert(entry->WriteConverter()->Name);
      // Every name has a body of its own: no pair runs a stand-in shared with others.
      for (const TValueRoutine* routine : {entry->ReadConverter(), entry->WriteConverter()}) {
        // emplace keeps an existing entry, so a second name with the same address gets the first
        // name back and the comparison fails. A link step that folds identical functions into one
        // would also trip this check.
        const auto body = bodies.emplace(reinterpret_cast<const void*>(routine->Func), routine->Name).first;
        EXPECT_EQ(body->second, routine->Name) << "shares its body with " << body->second;
      }
    }
  }
  // The total by group of rows: 14 number rows give 12 * 21 + 2 * 22 = 296, 5 date and time rows
  // 58, 4 text rows 4 * 28 = 112, 2 memo rows 12, Blob 29, 4 byte rows 4 * 30 = 120, Variant 26
  // and Guid 7, together 660. Adding a pair changes this number here and in LookupsAndDuplicates.
  EXPECT_EQ(listed.size(), 660u);
  // The routine table holds what the matrix uses, and nothing else.
  EXPECT_EQ(static_cast<Integer>(used.size()), TDataConverters::RoutineCount());
  EXPECT_EQ(manager.OnDemandConversions().Count(), 660);
  // The table grows once it is half full, and 2048 slots give a limit of 1024, so the 660 pairs
  // fit without a rehash. The fetch table is allocated up front but starts without entries.
  EXPECT_EQ(manager.OnDemandConversions().SlotCount(), 2048);
  EXPECT_EQ(manager.FetchConversions().SlotCount(), 512);
  EXPECT_EQ(manager.FetchConversions().Count(), 0);
  // No other pair of codes is registered.
  for (Word s = 0; s <= dtCursor; ++s) {
    for (Word d = 0; d <= dtCursor; ++d) {
      if (!listed.count({s, d})) {
        EXPECT_EQ(manager.FindOnDemandConverter(s, d), nullptr) << s << " " << d;
      }
    }
  }
}

// Checks the routine table on its own, without a manager.
TEST(ConverterManager, RoutineTableIsSortedWithABodyPerName) {
  const TValueRoutine* rows = TDataConverters::Routines();
  std::set<const void*> bodies;
  for (Integer i = 0; i < TDataConverters::RoutineCount(); ++i) {
    // The strict comparison demands ascending order and rules out a repeated name at the same
    // time. Converting to std::string compares the characters and not the pointers.
    if (i > 0) EXPECT_LT(std::string(rows[i - 1].Name), std::string(rows[i].Name));
    EXPECT_TRUE(bodies.insert(reinterpret_cast<const void*>(rows[i].Func)).second) << rows[i].Name;
  }
  // An unknown name yields null and no exception, so the result of a lookup by name has to be
  // tested before use.
  EXPECT_EQ(TDataConverters::FindRoutine("NoSuchRoutine"), nullptr);
  const TValueRoutine* routine = TDataConverters::FindRoutine("Int8ToUInt8");
  ASSERT_NE(routine, nullptr);
  EXPECT_EQ(std::string(routine->Name), "Int8ToUInt8");
  // The routine found by name is the one that converts: -1 is out of an unsigned range.
  ShortInt value = -1;
  // 7 is a marker: it must still be there after the failed conversion, which shows that an
  // out-of-range value leaves the destination untouched.
  Byte out = 7;
  TConvertInfo info;
  // The routine reads and writes through these addresses, so both variables must have the widths
  // the routine's name states, a signed and an unsigned byte here.
  info.Src = &value;
  info.Dst = &out;
  EXPECT_EQ((*routine)(info), cvOutOfRange);
  EXPECT_EQ(out, 7);
}

// Covers misses, duplicates, additions and clearing on a manager that starts with the built-in
// pairs.
TEST(ConverterManager, LookupsAndDuplicates) {
  TConverterManager manager;
  EXPECT_NE(manager.FindOnDemandConverter(dtInt8, dtUInt8), nullptr);
  EXPECT_EQ(manager.FindOnDemandConverter(dtInt8, dtInt8), nullptr);
  // Pairs are directed: Blob to Memo is registered while Memo to Blob is not, so the order of the
  // arguments matters in each lookup.
  EXPECT_EQ(manager.FindOnDemandConverter(dtMemo, dtBlob), nullptr);
  EXPECT_NE(manager.FindOnDemandConverter(dtBlob, dtMemo), nullptr);
  const TValueRoutine* routine = TDataConverters::FindRoutine("BooleanToInt8");
  // Registering an existing pair raises an error instead of replacing it, and the count of 660
  // afterwards shows that the failed call left the table unchanged.
  EXPECT_EQ(RaisedMessage<EDataTypeMappingError>(
                [&] { manager.AddOnDemandConverter(dtBoolean, dtInt8, routine, routine); }),
            "List does not allow duplicates");
  EXPECT_EQ(manager.OnDemandConversions().Count(), 660);
  // A new pair is taken.
  manager.AddOnDemandConverter(dtInt8, dtInt8, routine, routine);
  EXPECT_NE(manager.FindOnDemandConverter(dtInt8, dtInt8), nullptr);
  // Clearing removes the built-in pairs together with the added one and gives up the slots as
  // well. A lookup in a table with no slots must return null.
  manager.ClearOnDemandConverters();
  EXPECT_EQ(manager.FindOnDemandConverter(dtInt8, dtUInt8), nullptr);
  EXPECT_EQ(manager.OnDemandConversions().SlotCount(), 0);
}

// Fixes the hash values and the growth steps of the table, since the slot counts and the probe
// order of the other tests follow from them.
TEST(ConverterManager, HashCodesAndCapacity) {
  EXPECT_EQ(TConverterDictionary::HashCode(0, 0), 43u);
  // Worked out, 1 ^ 64 ^ 4096 is 4161, and the added 1 makes 4162. The pair (0, 0) above does not
  // follow this pattern, which would give 1, so it is checked by itself.
  EXPECT_EQ(TConverterDictionary::HashCode(1, 0), (1u ^ (1u << 6) ^ (1u << 12)) + 1);
  // The largest codes need unsigned arithmetic: 0xFFFF << 12 is 0x0FFFF000 and still fits in 32
  // bits, so no bits are lost.
  EXPECT_EQ(TConverterDictionary::HashCode(0xFFFF, 0xFFFF),
            ((0xFFFFu << 3) ^ (0xFFFFu << 6) ^ (0xFFFFu << 9) ^ (0xFFFFu << 12)) + 1);
  struct Case {
    Integer capacity, slots;
  };
  // The slot count is a power of two of at least 4 with room to spare: 3 still fits in 4 slots,
  // but 4 already takes 8, and 7 takes 16 instead of 8. A capacity of 0 allocates nothing.
  for (const Case c : {Case{1, 4}, Case{3, 4}, Case{4, 8}, Case{5, 8}, Case{7, 16}, Case{256, 512},
                       Case{1024, 2048}, Case{0, 0}}) {
    TConverterDictionary dictionary(c.capacity);
    EXPECT_EQ(dictionary.SlotCount(), c.slots) << c.capacity;
    EXPECT_EQ(dictionary.GrowLimit(), c.slots / 2);
  }
  // A negative capacity is refused by the constructor itself, so no dictionary comes into being.
  EXPECT_EQ(RaisedMessage<EDataTypeMappingError>([] { TConverterDictionary d(-1); }),
            "List capacity out of bounds");
  TOnDemandConverterDictionary dictionary;
  const TValueRoutine* routine = TDataConverters::FindRoutine("BooleanToInt8");
  // The destination stays at 1 while the source runs from 1 to 5, giving five distinct keys. The
  // dictionary takes over each entry.
  for (Word s = 1; s <= 5; ++s)
    dictionary.Add(MakeOwned<TOnDemandConverter>(s, 1, routine, routine, nullptr, nullptr));
  EXPECT_EQ(dictionary.Count(), 5);
  // With 8 slots the growth limit is 4, too low for five entries; with 16 slots it is 8.
  EXPECT_EQ(dictionary.SlotCount(), 16);  // grown from empty: 4, 8, 16
  // Shrinking below the current count is refused: a capacity of 4 cannot hold the 5 entries.
  EXPECT_EQ(RaisedMessage<EDataTypeMappingError>([&] { dictionary.SetCapacity(4); }),
            "List capacity out of bounds");
  // 100 leads to 256 slots and not 128, following the same headroom as above. The slot positions
  // change with the table size, so the loop below checks that each key is still found after the
  // move.
  dictionary.SetCapacity(100);
  EXPECT_EQ(dictionary.SlotCount(), 256);
  for (Word s = 1; s <= 5; ++s) EXPECT_NE(dictionary.FindPair(s, 1), nullptr);
}

// Fetch converters are keyed by database type and destination, and several may share that key with
// different length and scale ranges. The lookup takes the first one that fits, so the order of
// registration decides between overlapping ranges.
TEST(ConverterManager, FetchConvertersTakeTheFirstRangeAlongTheProbe) {
  TConverterManager manager;
  // The arguments are the database type, length range, scale range, destination type and fetch
  // type. This entry covers length 0 exactly, and the following one for the same key has no
  // limits.
  manager.AddFetchConverterFull(501, 0, 0, -1, -1, dtAnsiText, dtMemo);
  manager.AddFetchConverterRange(501, dtAnsiText, dtAnsiTextRef);
  manager.AddFetchConverter(502, dtWideText);
  EXPECT_EQ(manager.FindFetchConverter(501, 0, -1, dtAnsiText)->FetchDataType(), dtMemo);
  // Length 10 is outside 0 to 0, so the search passes the first entry and ends at the open one.
  EXPECT_EQ(manager.FindFetchConverter(501, 10, -1, dtAnsiText)->FetchDataType(), dtAnsiTextRef);
  // An unknown length passes a range check, as it does for rules, so the narrow entry that was
  // added first is taken here.
  EXPECT_EQ(manager.FindFetchConverter(501, -1, -1, dtAnsiText)->FetchDataType(), dtMemo);
  // The short form uses its single data type as both destination and fetch type.
  EXPECT_EQ(manager.FindFetchConverter(502, 5, 2, dtWideText)->FetchDataType(), dtWideText);
  EXPECT_EQ(manager.FindFetchConverter(501, 0, -1, dtWideText), nullptr);
  // The ranges and the destination equal those of the first entry and just the fetch type differs,
  // yet it is a duplicate: the fetch type is the result and not part of the identity.
  EXPECT_EQ(RaisedMessage<EDataTypeMappingError>(
                [&] { manager.AddFetchConverterFull(501, 0, 0, -1, -1, dtAnsiText, dtBlob); }),
            "List does not allow duplicates");
  // With the open range added first, it is found first.
  TConverterManager reversed;
  reversed.AddFetchConverterRange(501, dtAnsiText, dtAnsiTextRef);
  reversed.AddFetchConverterFull(501, 0, 0, 1, 2, dtAnsiText, dtMemo);
  // Length 0 and scale 1 fit both entries. The open one was added first and hides the narrow one,
  // so narrow ranges have to be registered before open ones.
  EXPECT_EQ(reversed.FindFetchConverter(501, 0, 1, dtAnsiText)->FetchDataType(), dtAnsiTextRef);
  // The exact search compares the ranges themselves and so reaches the hidden entry. The probe
  // object carries dtBlob, and the dtMemo in the result shows that this field is ignored in the
  // comparison.
  const TFetchConverter* exact =
      reversed.FetchConversions().FindExact(TFetchConverter(501, 0, 0, 1, 2, dtAnsiText, dtBlob));
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(exact->FetchDataType(), dtMemo);
  reversed.ClearFetchConverters();
  EXPECT_EQ(reversed.FindFetchConverter(501, 0, 1, dtAnsiText), nullptr);
}

// Checks which routines translate the length and the scale for a pair. They are chosen by the
// kinds of source and destination, and null means that the pair has no such routine.
TEST(ConverterManager, SizeRoutinesByPair) {
  TConverterManager manager;
  const TSizeConverter copy = &TSizeConverters::CopySize, zero = &TSizeConverters::ZeroSize,
                       guid = &TSizeConverters::GuidSize, twice = &TSizeConverters::DoubleSize,
                       half = &TSizeConverters::HalfSize;
  struct Case {
    Word s, d;
    TSizeConverter length, scale;
  };
  // Towards Bcd and FmtBcd, the number, text and byte sources listed reset both sizes to zero, the
  // two decimal types copy them, and Blob and Variant have none. Wide text to bytes doubles the
  // length and the way back halves it, as a wide character takes two bytes. Narrow text and bytes
  // copy it, and a Guid on either side gives a fixed length.
  const Case cases[] = {
      {dtInt8, dtBcd, zero, zero},
      {dtBoolean, dtFmtBcd, zero, zero},
      {dtCurrency, dtBcd, zero, zero},
      {dtAnsiText, dtFmtBcd, zero, zero},
      {dtVarBytesRef, dtBcd, zero, zero},
      {dtBcd, dtFmtBcd, copy, copy},
      {dtFmtBcd, dtFmtBcd, copy, copy},
      {dtBlob, dtBcd, nullptr, nullptr},
      {dtVariant, dtFmtBcd, nullptr, nullptr},
      {dtAnsiText, dtGuid, guid, nullptr},
      {dtVarBytes, dtGuid, guid, nullptr},
      {dtGuid, dtWideTextRef, guid, nullptr},
      {dtGuid, dtFixedBytes, guid, nullptr},
      {dtWideText, dtVarBytes, twice, nullptr},
      {dtWideTextRef, dtFixedBytes, twice, nullptr},
      {dtBytesRef, dtWideText, half, nullptr},
      {dtFixedBytes, dtWideTextRef, half, nullptr},
      {dtAnsiText, dtWideText, copy, nullptr},
      {dtAnsiTextRef, dtVarBytesRef, copy, nullptr},
      {dtVarBytes, dtAnsiText, copy, nullptr},
      {dtBytesRef, dtVarBytes, copy, nullptr},
      {dtWideText, dtWideTextRef, copy, nullptr},
      {dtInt32, dtAnsiText, nullptr, nullptr},
      {dtMemo, dtAnsiText, nullptr, nullptr},
      {dtFixedBytes, dtBlob, nullptr, nullptr},
      {dtDate, dtAnsiText, nullptr, nullptr},
      {dtBcd, dtInt32, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const TOnDemandConverter* entry = manager.FindOnDemandConverter(c.s, c.d);
    ASSERT_NE(entry, nullptr) << c.s << " " << c.d;
    // Compares function addresses, so the test fails on a different routine even when it would
    // return the same number.
    EXPECT_EQ(entry->LengthConverter(), c.length) << c.s << " " << c.d;
    EXPECT_EQ(entry->ScaleConverter(), c.scale) << c.s << " " << c.d;
  }
  EXPECT_EQ(TSizeConverters::CopySize(17), 17);
  EXPECT_EQ(TSizeConverters::DoubleSize(10), 20);
  // An odd byte count rounds down: 21 bytes hold 10 whole wide characters.
  EXPECT_EQ(TSizeConverters::HalfSize(21), 10);
  // The halving is a shift that brings in a zero bit: -2 is 0xFFFFFFFE, which becomes 0x7FFFFFFF.
  // A signed division would give -1 instead.
  EXPECT_EQ(TSizeConverters::HalfSize(-2), 0x7FFFFFFF);
  EXPECT_EQ(TSizeConverters::ZeroSize(9), 0);
  // The result does not depend on the argument.
  EXPECT_EQ(TSizeConverters::GuidSize(3), 38);
}

// Checks how the final field size is settled: a size given by the rule comes first, and without
// one (-1) the pair's size routine or another fallback applies.
TEST(ConverterManager, MappedSizes) {
  TConverterManager manager;
  const TDataMetaClass& store = *AsDataClass(TData::StaticClass());
  // The lookup result is dereferenced without a test, so this helper may be used with registered
  // pairs only; the same holds for the scale helper below.
  auto length = [&](Word s, Word d, Integer rule, Integer field) {
    return MappedFieldLength(*manager.FindOnDemandConverter(s, d), store, rule, field);
  };
  auto scale = [&](Word s, Word d, Integer rule, Integer field) {
    return MappedFieldScale(*manager.FindOnDemandConverter(s, d), rule, field);
  };
  // This pair has no length routine. The 20 comes from neither the rule, which is unset, nor the
  // field's 4; with a rule length of 8 the next line yields 8.
  EXPECT_EQ(length(dtInt32, dtAnsiText, -1, 4), 20);
  EXPECT_EQ(length(dtInt32, dtAnsiText, 8, 4), 8);
  // The doubling routine turns 10 characters into 20 bytes, and the next line turns 20 bytes back
  // into 10 characters.
  EXPECT_EQ(length(dtWideText, dtVarBytes, -1, 10), 20);
  EXPECT_EQ(length(dtVarBytes, dtWideText, -1, 20), 10);
  EXPECT_EQ(length(dtAnsiText, dtGuid, -1, 50), 38);
  EXPECT_EQ(length(dtInt8, dtBcd, -1, 1), 0);
  EXPECT_EQ(scale(dtInt8, dtBcd, -1, 0), 0);
  // The rule's 10 wins even though the pair's own routine would return zero, as it does two lines
  // earlier for the unset rule.
  EXPECT_EQ(length(dtInt8, dtBcd, 10, 1), 10);
  EXPECT_EQ(scale(dtInt8, dtBcd, 2, 0), 2);
  EXPECT_EQ(length(dtInt8, dtInt32, -1, 1), 1);  // no length word, no routine
  // With neither a rule nor a scale routine, the field's own scale of 3 is passed through.
  EXPECT_EQ(scale(dtBcd, dtInt32, -1, 3), 3);
}

}  // namespace
}  // namespace halvoy
