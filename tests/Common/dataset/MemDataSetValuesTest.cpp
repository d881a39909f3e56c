// The dataset over the record store: the buffer of each state and field values in every form.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Bcd.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/SqlTimeStampVariant.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test {
namespace {

// Every form a field value is exchanged in.
TOwned<TTestDataSet> EveryFormDataSet() {
  // The date is a leap day and the time ends in 250 milliseconds. A road that drops the 29th of
  // February or rounds the time to whole seconds therefore fails the checks below.
  const TDateTime day = EncodeDate(2024, 2, 29);
  const TDateTime time = EncodeTime(13, 45, 30, 250);
  // One record, its values in the order of the columns below, so a column added in one list needs
  // its value at the same place in the other. The numbers need their types: 65000 lies above
  // 32767, the largest signed 16-bit value, and 1 << 40 does not fit in 32 bits. A scaled Currency
  // counts ten-thousandths, so 98765400 is 9876.54, which fits NUM's scale of 2.
  TRows rows = {{Variant(7), Variant(static_cast<Integer>(-12)), Variant(static_cast<Integer>(65000)),
                 Variant(static_cast<long long>(1) << 40), Variant(3.25),
                 Variant(Currency::FromScaled(123456)), Variant(Currency::FromScaled(98765400)),
                 VarFMTBcdCreate(String("12345.6789")), Variant(true), VarFromDateTime(day),
                 VarFromDateTime(time), VarFromDateTime(day + time), VarSQLTimeStampCreate(day + time),
                 Variant(String("\xED\x95\x9C\xEA\xB8\x80 text")), Variant(WideString(u"넓은 글")), Variant(),
                 Variant(), Variant(String("{00000000-0000-0000-0000-000000000001}"))}};
  // The texts fit their columns: NAME takes 11 of its 20 bytes, six for the two Korean characters
  // and five for " text", and GUIDV is 38 wide for 32 digits, four hyphens and two braces. The
  // dataset comes back closed, so the caller opens it, after adding fields of its own if it wants
  // any.
  return MakeDataSet({{"ID", dtInt32},
                      {"SMALL", dtInt16},
                      {"WORDV", dtUInt16},
                      {"BIG", dtInt64},
                      {"REAL", dtDouble},
                      {"MONEY", dtCurrency},
                      {"NUM", dtBcd, 10, 2},
                      {"FMT", dtFmtBcd, 12, 4},
                      {"FLAG", dtBoolean},
                      {"DAY", dtDate},
                      {"TIMEV", dtTime},
                      {"STAMP", dtDateTime},
                      {"TS", dtSqlTimeStamp},
                      {"NAME", dtAnsiText, 20},
                      {"WNAME", dtWideText, 10},
                      {"FIX", dtFixedBytes, 4},
                      {"VAR", dtVarBytes, 8},
                      {"GUIDV", dtGuid, 38}},
                     rows);
}

TEST(MemDataSetValues, ReadInEveryForm) {
  auto ds = EveryFormDataSet();
  ds->Open();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 7);
  EXPECT_EQ(ds->FieldByName("SMALL")->AsInteger(), -12);
  EXPECT_EQ(ds->FieldByName("WORDV")->AsInteger(), 65000);
  // AsLargeInt is needed here, since AsInteger returns a 32-bit Integer and 1 << 40 lies far
  // outside it.
  EXPECT_EQ(ds->FieldByName("BIG")->AsLargeInt(), static_cast<Int64>(1) << 40);
  EXPECT_DOUBLE_EQ(ds->FieldByName("REAL")->AsFloat(), 3.25);
  // Money is compared by its scaled integer, which is exact: 123456 stands for 12.3456, and a
  // detour over floating point that lost the last digit would show.
  EXPECT_EQ(ds->FieldByName("MONEY")->AsCurrency().Scaled(), 123456);
  EXPECT_EQ(ds->FieldByName("NUM")->AsCurrency().Scaled(), 98765400);
  EXPECT_EQ(ds->FieldByName("FMT")->AsString(), "12345.6789");
  EXPECT_TRUE(ds->FieldByName("FLAG")->AsBoolean());
  EXPECT_EQ(ds->FieldByName("DAY")->AsDateTime(), EncodeDate(2024, 2, 29));
  // Times are compared with a tolerance because they are fractions of a day held in floating
  // point. 1e-9 of a day is about 0.09 milliseconds, so a loss of even one millisecond, about
  // 1.2e-8 of a day, still fails. The whole day in DAY has no fraction and is compared exactly.
  EXPECT_NEAR(ds->FieldByName("TIMEV")->AsDateTime(), EncodeTime(13, 45, 30, 250), 1e-9);
  EXPECT_NEAR(ds->FieldByName("STAMP")->AsDateTime(), EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 250),
              1e-9);
  EXPECT_EQ(ds->FieldByName("TS")->AsSQLTimeStamp().Hour, 13);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "\xED\x95\x9C\xEA\xB8\x80 text");
  EXPECT_EQ(ds->FieldByName("WNAME")->AsWideString(), WideString(u"넓은 글"));
  EXPECT_TRUE(ds->FieldByName("FIX")->IsNull());
  EXPECT_TRUE(ds->FieldByName("VAR")->IsNull());
  EXPECT_EQ(ds->FieldByName("GUIDV")->AsString(), "{00000000-0000-0000-0000-000000000001}");
  // By number, small integers and BCD arrive in the framework's native forms.
  SmallInt small = 0;
  // Field numbers count from one in the order of the columns, so 2 is SMALL and 7 is NUM.
  // GetFieldData fills a raw buffer, and the variable behind the pointer must have the field's
  // native type: a SmallInt for the 16-bit column, a TBcd for the BCD one.
  ASSERT_TRUE(ds->GetFieldData(2, &small));
  EXPECT_EQ(small, -12);
  TBcd bcd = NullBcd;
  ASSERT_TRUE(ds->GetFieldData(7, &bcd));
  EXPECT_EQ(BcdToStr(bcd), "9876.54");
}

TEST(MemDataSetValues, TextsFillingTheFieldAreReadWhole) {
  struct TextCase {
    Word size;
    String text;
  };
  // Each text is exactly as long as its field, from one byte up to 300. A read that keeps room for
  // the closing zero inside the field's size would lose the last character, which is why the
  // longest case ends in a "y" that differs from the rest.
  const TextCase cases[] = {
      {1, "z"},
      {10, "abcdefghij"},
      {10,
       "\xED\x95\x9C\xEA\xB8\x80"
       "abcd"},  // two three-byte characters and four bytes
      {300, String(299, 'x') + "y"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.size);
    auto ds = MakeDataSet({{"NAME", dtAnsiText, c.size}, {"NEXT", dtAnsiText, 4}},
                          {{Variant(c.text), Variant(String("zzzz"))}, {Variant(String("a")), Variant()}});
    ds->Open();
    TField* name = ds->FieldByName("NAME");
    EXPECT_EQ(name->AsString(), c.text);
    // Moving to the one-byte text and back shows leftovers: if the end of a text were not marked
    // anew on each read, "a" would come back with the tail of the longer text before it.
    ds->Next();
    EXPECT_EQ(name->AsString(), "a");
    ds->Prior();
    EXPECT_EQ(name->AsString(), c.text);
    // Edit must not change what is read. The full-length text is checked again before anything is
    // written.
    ds->Edit();
    EXPECT_EQ(name->AsString(), c.text);
    ds->Cancel();
  }
}

// A text longer than its field is cut to the field's size, never in the middle of a double-byte
// character, whether the field is short or long (a buffer on the stack or on the heap), and a
// zero byte ends the text.
TEST(MemDataSetValues, TextsSetLongerThanTheFieldAreCutAtACharacter) {
  const String han = "\xC7\xD1";   // 한
  const String geul = "\xB1\xDB";  // 글
  // The sizes count bytes and each Korean character here takes two. With size 3, the third byte of
  // han + geul would be the first half of geul, so han alone is kept; with size 4 both fit. With
  // size 255, 254 letters leave one byte, too little for han, while 253 letters leave exactly two.
  // The last text is built with an explicit length of 5, as a plain literal would already end at
  // its zero byte.
  const struct {
    Word size;
    String text;
    String kept;
  } cases[] = {
      {3, han + geul, han},
      {4, han + geul, han + geul},
      {4, "a" + han + geul, "a" + han},
      {5, "a" + han + geul, "a" + han + geul},
      {255, String(254, 'x') + han, String(254, 'x')},
      {255, String(253, 'x') + han, String(253, 'x') + han},
      {256, String(255, 'x') + han + "z", String(255, 'x')},
      {300, String(299, 'x') + "yz", String(299, 'x') + "y"},
      {10, String("ab\0cd", 5), "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << ", " << c.text.size() << " bytes");
    // NEXT stands behind NAME in the record as a guard: a write that runs past NAME's size would
    // damage its "zzzz", which is checked after the post.
    auto ds = MakeDataSet({{"NAME", dtAnsiText, c.size}, {"NEXT", dtAnsiText, 4}},
                          {{Variant(String("old")), Variant(String("zzzz"))}});
    ds->Open();
    TField* name = ds->FieldByName("NAME");
    ds->Edit();
    name->SetAsString(c.text);
    // The cut is checked while the edit is open and again after Post, so the cut text must be what
    // the record keeps and not just what the field shows during the edit.
    EXPECT_EQ(name->AsString(), c.kept);
    ds->Post();
    EXPECT_EQ(name->AsString(), c.kept);
    EXPECT_EQ(ds->FieldByName("NEXT")->AsString(), "zzzz");
  }
}

// What a text field gives, read where the store keeps it: the value, its blanks trimmed as the
// store trims them, null apart from empty; and, while the field validates a value, that value.
TEST(MemDataSetValues, TextsReadInPlaceAreTheStoresValues) {
  struct TrimCase {
    bool trimVar;
    bool trimFixed;
    const char* var;    // "ab  " in a variable-length field
    const char* fixed;  // "cd      " in a fixed-length one
  };
  // The two trim settings are independent, so all four combinations are run. With trimVar alone,
  // "ab  " reads as "ab" while the fixed text keeps its six trailing blanks.
  const TrimCase trims[] = {{false, false, "ab  ", "cd      "},
                            {true, false, "ab", "cd      "},
                            {false, true, "ab  ", "cd"},
                            {true, true, "ab", "cd"}};
  const String korean = "\xC7\xD1\xB1\xDB \xB1\xDB";  // 한글 글
  // 295 bytes with blanks inside but none at the end. Trimming works on trailing blanks only, so
  // this text must read whole under each setting.
  const String longText = String(290, 'x') + "  end";
  for (const TrimCase& t : trims) {
    SCOPED_TRACE(::testing::Message() << "trim var " << t.trimVar << ", fixed " << t.trimFixed);
    // The trim settings are made on the store before it is handed to MakeDataSet, so they hold
    // from the first read on.
    auto* store = Create<TTestRecordSet>();
    store->SetTrimVarChar(t.trimVar);
    store->SetTrimFixedChar(t.trimFixed);
    auto ds =
        MakeDataSet({{"VAR", dtAnsiText, 8}, {"FIX", dtAnsiText, 8, 0, true}, {"LONG", dtAnsiText, 300}},
                    {{Variant(String("ab  ")), Variant(String("cd      ")), Variant(longText)},
                     {Variant(String()), Variant(), Variant(korean)}},
                    store);
    ds->Open();
    TField* var = ds->FieldByName("VAR");
    TField* fix = ds->FieldByName("FIX");
    TField* text = ds->FieldByName("LONG");
    // The steps depend on their order, since each go() starts from where the one before left the
    // dataset. "empty" moves to the second record, and "null" and "double-byte" read other fields
    // of that same record; the block reading step goes back to the first one, and the last step
    // leaves block reading without moving.
    const struct {
      const char* name;
      std::function<void()> go;
      TField* field;
      String value;
    } reads[] = {
        {"variable", [] {}, var, t.var},
        {"fixed", [] {}, fix, t.fixed},
        {"long", [] {}, text, longText},
        {"empty", [&] { ds->Next(); }, var, ""},
        {"null", [] {}, fix, ""},
        {"double-byte", [] {}, text, korean},
        {"in block reading", [&] { ds->SetBlockReadSize(2), ds->First(); }, var, t.var},
        {"back in browsing", [&] { ds->SetBlockReadSize(0); }, fix, t.fixed},
    };
    for (const auto& r : reads) {
      SCOPED_TRACE(r.name);
      r.go();
      EXPECT_EQ(r.field->AsString(), r.value);
      EXPECT_EQ(r.field->DisplayText(), r.value);
      // The string starts out longer than the short values, so a ReadDisplayText that overwrites
      // only the front of a reused string, without setting its length, leaves a visible tail.
      String reused = "text of another cell, longer than the value";
      r.field->ReadDisplayText(reused);
      EXPECT_EQ(reused, r.value);
      // Null as the copying read says.
      EXPECT_EQ(VarIsNull(r.field->AsVariant()), r.field->IsNull());
      // The view is the value the copy gives, null apart from empty.
      std::string_view view = "untouched";
      // The view starts as "untouched", so for a null field ViewValue must also empty the view and
      // not just set the flag: the last check below expects an empty text there.
      bool isNull = false;
      ASSERT_TRUE(static_cast<TStringField*>(r.field)->ViewValue(view, isNull));
      EXPECT_EQ(isNull, r.field->IsNull());
      EXPECT_EQ(String(view), isNull ? "" : r.value);
    }
  }
  // A field that validates a value reads that value, not the record's.
  auto ds = MakeDataSet({{"NAME", dtAnsiText, 10}}, {{Variant(String("old"))}});
  ds->Open();
  TField* name = ds->FieldByName("NAME");
  String seen;
  // It starts as true, so the false expected after the assignment can only come from the handler
  // having run and ViewValue having refused.
  bool viewed = true;
  const auto validate = [&](TField* field) {
    seen = field->AsString();
    // The record's text is not the value: no view of it.
    std::string_view view;
    bool isNull = false;
    viewed = static_cast<TStringField*>(field)->ViewValue(view, isNull);
  };
  // The event takes a pointer to an object and one of its methods, not a lambda. This small struct
  // gives the lambda such a method, and it has to stay alive as long as the field may raise the
  // event.
  struct TValidator {
    std::function<void(TField*)> check;
    void Validate(TField* field) { check(field); }
  } validator{validate};
  name->SetOnValidate(MakeMethod<&TValidator::Validate>(&validator));
  ds->Edit();
  // Validation runs inside the assignment, before it returns, so seen and viewed can be checked on
  // the next lines without a post.
  name->SetAsString("new");
  EXPECT_EQ(seen, "new");
  EXPECT_FALSE(viewed);
  ds->Cancel();
  EXPECT_EQ(name->AsString(), "old");
}

// A store of another class: its texts are copied out, never read where they lie.
class TCopyingRecordSet : public TTestRecordSet {
  // The class adds nothing but its class declaration. Being a different class from TTestRecordSet
  // is the whole difference, and the next test expects ViewValue to refuse for it where it
  // succeeds for TTestRecordSet.
  HALVOY_CLASS(TCopyingRecordSet, TTestRecordSet)
};

HALVOY_DATA_IMPL(TCopyingRecordSet, TTestRecordSet)

// A wide text field keeps its size at open, whatever its column's: a longer stored text reads cut
// at the field's size, never past its buffer; an ansi one takes its column's size.
TEST(MemDataSetValues, TextsLongerThanTheirFieldReadCutToIt) {
  // 303 characters, which fit the column of 400 but not the field of 260 added below. The value
  // expected there is made of "x" alone, so the "end" must be gone.
  const WideString longText = WideString(300, u'x') + u"end";
  for (const bool copied : {false, true}) {
    SCOPED_TRACE(copied ? "copied" : "in place");
    auto ds = MakeDataSet({{"WIDE", dtWideText, 10},
                           {"WFIX", dtWideText, 10, 0, true},
                           {"WLONG", dtWideText, 400},
                           {"WSHORT", dtWideText, 10},
                           {"FIX", dtAnsiText, 12, 0, true}},
                          {{Variant(WideString(u"\uD55C\uAE00abcdef")), Variant(WideString(u"abcdefgh")),
                            Variant(longText), Variant(WideString(u"ab")), Variant(String("abcdefghij"))}},
                          copied ? Create<TCopyingRecordSet>() : Create<TTestRecordSet>());
    // The fields are added before Open with sizes of their own, which differ from their columns'.
    // Wide sizes count characters, not bytes: WIDE keeps three of eight, the two Korean ones and
    // "a". WSHORT holds a text shorter than its field, so the cut must not pad or lengthen it. FIX
    // asks for 4 but reads all ten letters, as its column of 12 sets the size.
    const struct {
      TField* field;
      WideString value;
    } reads[] = {
        {AddField<TWideStringField>(ds.get(), "WIDE", fkData, 3), u"\uD55C\uAE00a"},
        {AddField<TWideStringField>(ds.get(), "WFIX", fkData, 4), u"abcd"},
        {AddField<TWideStringField>(ds.get(), "WLONG", fkData, 260), WideString(260, u'x')},
        {AddField<TWideStringField>(ds.get(), "WSHORT", fkData, 4), u"ab"},
        {AddField<TStringField>(ds.get(), "FIX", fkData, 4), u"abcdefghij"},
    };
    ds->Open();
    for (const auto& r : reads) {
      SCOPED_TRACE(r.field->FieldName());
      EXPECT_EQ(r.field->AsWideString(), r.value);
      EXPECT_EQ(r.field->AsString(), WideToAnsi(r.value));
      EXPECT_EQ(r.field->DisplayText(), WideToAnsi(r.value));
      EXPECT_EQ(VarToWideStr(r.field->AsVariant()), r.value);
      // A wide text, or a store that copies its texts out, has no view: the copy reads it.
      std::string_view view;
      bool isNull = false;
      // Whether a view is expected depends on both the field and the store: of these five fields
      // only FIX is ansi, and it has a view only in the round that reads in place.
      const bool wide = r.field->DataType() == ftWideString;
      EXPECT_EQ(static_cast<TStringField*>(r.field)->ViewValue(view, isNull), !wide && !copied);
      if (!wide && !copied) EXPECT_EQ(String(view), WideToAnsi(r.value));
    }
  }
}

// A view is cut as the copy is where the store holds a zero byte inside a text: at the zero, an
// empty value still not null.
TEST(MemDataSetValues, TextViewsAreCutAsTheCopies) {
  const String han = "\xC7\xD1";  // 한
  // The lengths are given by hand because a zero byte would end an ordinary literal. The second
  // text begins with its zero byte, so its value is empty although four bytes are stored. In the
  // third, the second han lies behind the zero and must not appear.
  const String stored[] = {String("ab\0cd", 5), String("\0abc", 4), han + String("\0", 1) + han};
  const String values[] = {"ab", "", han};
  auto ds = MakeDataSet({{"A", dtAnsiText, 10}, {"B", dtAnsiText, 10}, {"C", dtAnsiText, 10}},
                        {{Variant(stored[0]), Variant(stored[1]), Variant(stored[2])}});
  ds->Open();
  for (Integer i = 0; i < 3; ++i) {
    auto* field = static_cast<TStringField*>(ds->Fields()->Fields(i));
    SCOPED_TRACE(field->FieldName());
    EXPECT_EQ(field->AsString(), values[i]);
    std::string_view view;
    // It starts as true, so ViewValue has to clear it: a not-null answer cannot come from a flag
    // that was never written.
    bool isNull = true;
    ASSERT_TRUE(field->ViewValue(view, isNull));
    EXPECT_FALSE(isNull);
    EXPECT_EQ(String(view), values[i]);
  }
}

// The cut road keeps what the whole read gives: NULL and empty apart, a NULL's buffer untouched,
// a fixed text trimmed before it is cut, and the old value of an edit cut alike.
TEST(MemDataSetValues, CutTextsKeepNullEmptyAndOldValues) {
  auto* store = Create<TTestRecordSet>();
  // Trimming is what makes the first WFIX value come out as "ab". The stored text is eight
  // characters long, and a cut to three without the trim would give "ab" and one blank.
  store->SetTrimFixedChar(true);
  auto ds = MakeDataSet({{"W", dtWideText, 10}, {"WFIX", dtWideText, 10, 0, true}},
                        {{Variant(), Variant(WideString(u"ab      "))},
                         {Variant(WideString()), Variant(WideString(u"abcdefgh"))}},
                        store);
  // Both fields are three characters wide over columns of ten, so their reads go through the cut.
  // The second WFIX text, "abcdefgh", becomes "abc".
  auto* w = AddField<TWideStringField>(ds.get(), "W", fkData, 3);
  auto* fix = AddField<TWideStringField>(ds.get(), "WFIX", fkData, 3);
  ds->Open();
  EXPECT_TRUE(w->IsNull());
  // Room for the field's three characters and the closing zero. The letters let the test see
  // whether a read that returns false wrote into the buffer all the same.
  WideChar buffer[4] = {u'q', u'q', u'q', u'q'};
  EXPECT_FALSE(ds->GetFieldData(w, buffer));
  EXPECT_EQ(buffer[0], u'q');
  EXPECT_EQ(fix->AsWideString(), u"ab");
  ds->Next();
  // The second W is an empty text and not a missing one, so IsNull must be false although the
  // value has no characters.
  EXPECT_FALSE(w->IsNull());
  EXPECT_EQ(w->AsWideString(), u"");
  EXPECT_EQ(fix->AsWideString(), u"abc");
  // During the edit the field has two values: the new "xy" and the stored text, which OldValue
  // still reaches. That old value must be cut to "abc" like an ordinary read and not come back at
  // its stored eight characters.
  ds->Edit();
  fix->SetAsWideString(u"xy");
  EXPECT_EQ(fix->AsWideString(), u"xy");
  EXPECT_EQ(VarToWideStr(fix->OldValue()), u"abc");
  ds->Cancel();
  EXPECT_EQ(fix->AsWideString(), u"abc");
}

// One write per column: set stores a value in the field's natural form, and check reads it back
// from the same field. Each case brings its own comparison because the forms differ: floating
// values need a tolerance while the rest are compared exactly.
struct WriteCase {
  const char* field;
  std::function<void(TField*)> set;
  std::function<void(TField*)> check;
};

TEST(MemDataSetValues, WrittenAndReadBackInEveryForm) {
  const TDateTime day = EncodeDate(1999, 12, 31);
  // The values sit where a wrong width or sign shows: 40000 fits only an unsigned 16-bit field,
  // and -(1 << 50) needs 64 bits. The fractions added to day are parts of a day, so 0.25 is six
  // o'clock, the hour TS is asked for. The lambdas that use day capture it by reference, so the
  // table must not outlive this test.
  const WriteCase cases[] = {
      {"ID", [](TField* f) { f->SetAsInteger(-5); }, [](TField* f) { EXPECT_EQ(f->AsInteger(), -5); }},
      {"SMALL", [](TField* f) { f->SetAsInteger(-300); }, [](TField* f) { EXPECT_EQ(f->AsInteger(), -300); }},
      {"WORDV", [](TField* f) { f->SetAsInteger(40000); },
       [](TField* f) { EXPECT_EQ(f->AsInteger(), 40000); }},
      {"BIG", [](TField* f) { f->SetAsLargeInt(-(Int64{1} << 50)); },
       [](TField* f) { EXPECT_EQ(f->AsLargeInt(), -(Int64{1} << 50)); }},
      {"REAL", [](TField* f) { f->SetAsFloat(-0.125); },
       [](TField* f) { EXPECT_DOUBLE_EQ(f->AsFloat(), -0.125); }},
      {"MONEY", [](TField* f) { f->SetAsCurrency(Currency::FromScaled(-5)); },
       [](TField* f) { EXPECT_EQ(f->AsCurrency().Scaled(), -5); }},
      {"NUM", [](TField* f) { f->SetAsString("12.5"); }, [](TField* f) { EXPECT_EQ(f->AsString(), "12.5"); }},
      {"FMT", [](TField* f) { f->SetAsString("-0.0001"); },
       [](TField* f) { EXPECT_EQ(f->AsString(), "-0.0001"); }},
      {"FLAG", [](TField* f) { f->SetAsBoolean(false); }, [](TField* f) { EXPECT_FALSE(f->AsBoolean()); }},
      {"DAY", [&](TField* f) { f->SetAsDateTime(day); }, [&](TField* f) { EXPECT_EQ(f->AsDateTime(), day); }},
      {"TIMEV", [](TField* f) { f->SetAsDateTime(EncodeTime(1, 2, 3, 4)); },
       [](TField* f) { EXPECT_NEAR(f->AsDateTime(), EncodeTime(1, 2, 3, 4), 1e-9); }},
      {"STAMP", [&](TField* f) { f->SetAsDateTime(day + 0.5); },
       [&](TField* f) { EXPECT_NEAR(f->AsDateTime(), day + 0.5, 1e-9); }},
      {"TS", [&](TField* f) { f->SetAsDateTime(day + 0.25); },
       [](TField* f) { EXPECT_EQ(f->AsSQLTimeStamp().Hour, 6); }},
      {"NAME", [](TField* f) { f->SetAsString("가나다"); },
       [](TField* f) { EXPECT_EQ(f->AsString(), "가나다"); }},
      {"WNAME", [](TField* f) { f->SetAsWideString(u"한국어"); },
       [](TField* f) { EXPECT_EQ(f->AsWideString(), WideString(u"한국어")); }},
      {"FIX",
       [](TField* f) {
         f->SetAsBytes({1, 2, 3, 4});
       },
       [](TField* f) {
         EXPECT_EQ(f->AsBytes(), (TBytes{1, 2, 3, 4}));
       }},
      {"VAR",
       [](TField* f) {
         // The zero in the middle must survive: bytes are carried by length and not up to the
         // first zero, unlike the texts.
         f->SetAsBytes({9, 0, 8});
       },
       [](TField* f) {
         EXPECT_EQ(f->AsBytes(), (TBytes{9, 0, 8}));
       }},
      {"GUIDV", [](TField* f) { f->SetAsString("{00000000-0000-0000-0000-0000000000AB}"); },
       [](TField* f) { EXPECT_EQ(f->AsString(), "{00000000-0000-0000-0000-0000000000AB}"); }},
  };
  auto ds = EveryFormDataSet();
  ds->Open();
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.field);
    TField* field = ds->FieldByName(c.field);
    // Each case opens an edit of its own and cancels it at the end, so nothing is posted and the
    // next case starts from the original record.
    ds->Edit();
    c.set(field);
    c.check(field);
    EXPECT_FALSE(field->IsNull());
    // The value sits in the store's layout of the record.
    EXPECT_FALSE(VarIsNull(ds->Data()->GetFieldAsVariant(ds->GetFieldDesc(field), ds->ActiveBuffer())));
    // Clear comes in the same edit, after the value was proved present. The null seen next is
    // therefore the work of Clear and not of a write that never arrived.
    field->Clear();
    EXPECT_TRUE(field->IsNull());
    ds->Cancel();
  }
}

TEST(MemDataSetValues, FixedBytesTakeEveryElementOfTheArray) {
  auto ds = EveryFormDataSet();
  ds->Open();
  ds->Edit();
  // The array's bounds run from 1 to 4 instead of from 0. Code that counts from zero would miss an
  // element or shift them, while the right road gives 10, 20, 30, 40.
  Variant oneBased = VarArrayCreate({1, 4}, varByte);
  for (Integer i = 1; i <= 4; ++i) VarArrayPut(oneBased, Variant(static_cast<unsigned char>(10 * i)), {i});
  ds->FieldByName("FIX")->SetValue(oneBased);
  EXPECT_EQ(ds->FieldByName("FIX")->AsBytes(), (TBytes{10, 20, 30, 40}));
  // The store is asked directly, past the field, for the bytes and their length. The buffer is
  // larger than the column's four bytes, and length starts at 0, so the 4 must come from GetField.
  Word length = 0;
  bool blank = true;
  Byte raw[8] = {};
  ds->Data()->GetField(ds->GetFieldDesc(ds->FieldByName("FIX")), ds->ActiveBuffer(), raw, length, false,
                       blank);
  EXPECT_EQ(length, 4);
  ds->Cancel();
}

TEST(MemDataSetValues, RefusedValuesLeaveTheRecordAlone) {
  auto ds = EveryFormDataSet();
  ds->Open();
  TField* name = ds->FieldByName("NAME");
  TField* fix = ds->FieldByName("FIX");
  // Outside edit and insert nothing is written.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { name->SetAsString("x"); }),
            "Dataset not in edit or insert mode");
  ds->Edit();
  // The dataset is in edit by now, so the refusal comes from the field's own read-only flag and
  // not from the state. After the flag is taken off, the stored text must still be there.
  name->SetReadOnly(true);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { name->SetAsString("x"); }),
            "Field 'NAME' cannot be modified");
  name->SetReadOnly(false);
  EXPECT_EQ(name->AsString(), "\xED\x95\x9C\xEA\xB8\x80 text");
  // Four bytes fill FIX, then five are refused. The first four must stay, so the length has to be
  // checked before anything is copied. The test asks only that an exception is raised, not for its
  // wording.
  fix->SetAsBytes({1, 2, 3, 4});
  EXPECT_NE(RaisedMessage<Exception>([&] { fix->SetAsBytes({5, 6, 7, 8, 9}); }), "<none>");
  EXPECT_EQ(fix->AsBytes(), (TBytes{1, 2, 3, 4}));
  ds->Cancel();
  // A new edit on the unchanged record, so the -12 read after the refusal is the stored value.
  // 70000 is well above 32767; if it were merely narrowed to 16 bits it would come out as 4464.
  ds->Edit();
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->FieldByName("SMALL")->SetAsInteger(70000); }),
            "70000 is not a valid value for field 'SMALL'. The allowed range is -32768 to 32767");
  EXPECT_EQ(ds->FieldByName("SMALL")->AsInteger(), -12);
  ds->Cancel();
}

TEST(MemDataSetValues, LocalConstraintsGuardTheStore) {
  auto ds = MakeDataSet({{"ID", dtInt32}, {"NAME", dtAnsiText, 10}}, {{Variant(1), Variant(String("one"))}});
  // The fields are added before Open because the constraint below belongs to the field object. It
  // must exist, with its constraint set, when Open hands the constraints to the store.
  AddField<TIntegerField>(ds.get(), "ID");
  TField* name = AddField<TStringField>(ds.get(), "NAME", fkData, 10);
  name->SetCustomConstraint("NAME <> 'bad'");
  name->SetConstraintErrorMessage("no bad names");
  // This constraint belongs to the dataset and not to one field. In the store it is counted under
  // Constraints, while the one on NAME goes to FieldConstraints and to NAME's field description.
  TCheckConstraint* check = ds->Constraints()->Add();
  check->SetCustomConstraint("ID > 0");
  check->SetErrorMessage("ids are positive");
  ds->Open();
  EXPECT_EQ(ds->Data()->Constraints().Count(), 1);
  EXPECT_EQ(ds->Data()->FieldConstraints().Count(), 1);
  EXPECT_NE(ds->GetFieldDesc(name)->FieldConstraint(), nullptr);
  EXPECT_EQ(ds->GetFieldDesc(ds->FieldByName("ID"))->FieldConstraint(), nullptr);
  ds->Edit();
  // A field constraint is tested at the assignment: "bad" raises at once with the field's own
  // message, and "one" stays in the record.
  EXPECT_EQ(RaisedMessage<Exception>([&] { name->SetAsString("bad"); }), "no bad names");
  EXPECT_EQ(name->AsString(), "one");
  name->SetAsString("good");
  EXPECT_EQ(name->AsString(), "good");
  // A record constraint is not tested at the assignment, so -1 is accepted here. The message comes
  // only when CheckConstraints is run over the active buffer.
  ds->FieldByName("ID")->SetAsInteger(-1);
  EXPECT_EQ(RaisedMessage<Exception>(
                [&] { ds->Data()->CheckConstraints(ds->ActiveBuffer(), &ds->Data()->Constraints()); }),
            "ids are positive");
  ds->Cancel();
  // Constraints taken away before the next open go from the store too.
  ds->Close();
  // The pointer is still good after Close, because the field was added to the dataset by hand and
  // not made by Open. The same object is used again after the next Open.
  name->SetCustomConstraint("");
  ds->Constraints()->Clear();
  ds->Open();
  EXPECT_EQ(ds->Data()->Constraints().Count(), 0);
  EXPECT_EQ(ds->GetFieldDesc(name)->FieldConstraint(), nullptr);
}

// ---- the buffer of each state

class ChangeCounter {
 public:
  // A running total that nothing resets: it must still be 0 after the write in the filter state
  // and 1 after the single write in the edit.
  Integer changes = 0;
  void OnChange(TField*) { ++changes; }
};

TEST(MemDataSetStates, EachStateReadsAndWritesItsOwnBuffer) {
  auto ds = MakeDataSet({{"ID", dtInt32}, {"NAME", dtAnsiText, 10}}, {{Variant(1), Variant(String("one"))}});
  ds->Open();
  TField* id = ds->FieldByName("ID");
  TField* name = ds->FieldByName("NAME");
  ChangeCounter counter;
  name->SetOnChange(MakeMethod<&ChangeCounter::OnChange>(&counter));
  EXPECT_EQ(ds->GetActiveRecBuf(), ds->ActiveBuffer());

  // The filter state reads and writes the filter buffer, read-only fields too, without change events.
  Byte* other = ds->Data()->AllocRecBuf();
  // InitRecord prepares the fresh buffer, and then only ID is put into it. NAME is therefore null
  // in this buffer, while the real record holds "one".
  ds->Data()->InitRecord(other);
  const Integer nine = 9;
  ds->Data()->PutField(ds->Data()->Fields()[0], other, &nine, 0, false);
  // The buffer is set before the state is entered, because from the state change on each field
  // access goes to it. SetTempState returns the state it replaced, which RestoreState needs later.
  ds->SetFilterBuffer(other);
  const TDataSetState saved = ds->SetTempState(dsFilter);
  EXPECT_EQ(ds->GetActiveRecBuf(), other);
  EXPECT_EQ(id->AsInteger(), 9);
  EXPECT_TRUE(name->IsNull());
  name->SetReadOnly(true);
  name->SetAsString("two");
  EXPECT_EQ(name->AsString(), "two");
  EXPECT_EQ(counter.changes, 0);
  ds->RestoreState(saved);
  // The dataset lets go of the buffer before it is freed, so it is not left pointing at released
  // memory. The "one" read afterwards shows that writing "two" went to the filter buffer alone.
  ds->SetFilterBuffer(nullptr);
  TData::FreeRecBuf(other);
  EXPECT_EQ(name->AsString(), "one");

  // Default values reach read-only fields in edit; an ordinary edit sends the change event.
  ds->Edit();
  // NAME is still read-only from the filter part above, so this write passes only because default
  // values are being set. The flag is taken back at once, or later writes would get round
  // read-only as well.
  ds->SetSettingDefaultValues(true);
  name->SetAsString("dflt");
  ds->SetSettingDefaultValues(false);
  EXPECT_EQ(name->AsString(), "dflt");
  EXPECT_EQ(counter.changes, 1);
  name->SetReadOnly(false);
  ds->Cancel();

  // The key state has no buffer in this system; the inactive state neither.
  const TDataSetState key = ds->SetTempState(dsSetKey);
  EXPECT_EQ(ds->GetActiveRecBuf(), nullptr);
  EXPECT_TRUE(id->IsNull());
  ds->RestoreState(key);
  const TDataSetState calc = ds->SetTempState(dsCalcFields);
  EXPECT_EQ(ds->GetActiveRecBuf(), ds->CalcBuffer());
  ds->RestoreState(calc);
  // The old value of an unedited record is the record itself.
  EXPECT_EQ(VarToStr(name->OldValue()), "one");
}

// The value of a field in the buffer of the dataset's state, read from the store directly.
String StoreText(TTestDataSet& ds, TField* field) {
  TRecordBuffer record = ds.GetActiveRecBuf();
  if (record == nullptr) return "<none>";
  char text[64] = {};
  Word length = 0;
  bool blank = true;
  ds.Data()->GetField(ds.GetFieldDescByNo(field->FieldNo()), record, text, length, false, blank);
  return blank ? String("<null>") : String(text);
}

// The same "<null>" mark as StoreText, so both roads can be compared with one expected text, and a
// null is not mistaken for an empty string.
String FieldText(TField* field) { return field->IsNull() ? String("<null>") : field->AsString(); }

TEST(MemDataSetStates, FieldsReadTheBufferOfEveryState) {
  auto ds = MakeDataSet({{"ID", dtInt32}, {"NAME", dtAnsiText, 10}},
                        {{Variant(1), Variant(String("one"))}, {Variant(2), Variant(String("two"))}});
  ds->Open();
  // The work is done on the second record, so that the walked-back cases have a record before it
  // to move to.
  ds->Next();
  TField* id = ds->FieldByName("ID");
  TField* name = ds->FieldByName("NAME");
  Byte* filter = ds->Data()->AllocRecBuf();
  ds->Data()->InitRecord(filter);
  const Integer nine = 9;
  ds->Data()->PutField(ds->Data()->Fields()[0], filter, &nine, 0, false);

  struct StateCase {
    const char* name;
    std::function<void()> enter;
    std::function<void()> leave;
    const char* id;
    const char* text;
  };
  // One variable serves each temporary state: temp writes the replaced state into it when a case
  // is entered and restore reads it on leaving. Two such states therefore cannot be nested.
  TDataSetState saved = dsInactive;
  // The returned lambda copies state, because the parameter is gone by the time a case runs, but
  // it refers to ds and saved, which live until the end of the test.
  const auto temp = [&](TDataSetState state) { return [&, state] { saved = ds->SetTempState(state); }; };
  const auto restore = [&] { ds->RestoreState(saved); };
  const auto none = [] {};
  // The cases run in order and build on each other. "edit" has no way out of its own, so the old
  // and new value cases read that same open edit, "two" against "edited", and the calculation case
  // cancels it. Cases that step back with Prior step forward again on leaving, so the next one
  // finds the second record.
  const StateCase cases[] = {
      {"browse", none, none, "2", "two"},
      {"edit", [&] { ds->Edit(), name->SetAsString("edited"); }, none, "2", "edited"},
      {"old value", temp(dsOldValue), restore, "2", "two"},
      {"new value", temp(dsNewValue), restore, "2", "edited"},
      {"calculation", temp(dsCalcFields), [&] { restore(), ds->Cancel(); }, "<null>", "<null>"},
      {"insert", [&] { ds->Insert(), id->SetAsInteger(7); }, [&] { ds->Cancel(); }, "7", "<null>"},
      {"filter", [&] { ds->SetFilterBuffer(filter), temp(dsFilter)(); },
       [&] { restore(), ds->SetFilterBuffer(nullptr); }, "9", "<null>"},
      {"applying with no record", [&] { ds->Data()->SetInCacheProcessing(true); },
       [&] { ds->Data()->SetInCacheProcessing(false); }, "<null>", "<null>"},
      {"browse again", none, none, "2", "two"},
      // A grid's walk reads in block reading, the record it moves to, by the open list or without
      // it alike (the list is forgotten from "browse without the open list" on).
      {"block read", [&] { ds->SetBlockReadSize(2); }, [&] { ds->SetBlockReadSize(0); }, "2", "two"},
      {"block read walked back", [&] { ds->SetBlockReadSize(2), ds->Prior(); },
       [&] { ds->Next(), ds->SetBlockReadSize(0); }, "1", "one"},
      {"block read applying", [&] { ds->SetBlockReadSize(2), ds->Data()->SetInCacheProcessing(true); },
       [&] { ds->Data()->SetInCacheProcessing(false), ds->SetBlockReadSize(0); }, "2", "two"},
      {"browse without the open list", [&] { ds->ForgetOpenDescs(); }, none, "2", "two"},
      {"block read without the open list", [&] { ds->SetBlockReadSize(2); }, [&] { ds->SetBlockReadSize(0); },
       "2", "two"},
      {"block read walked back without the open list", [&] { ds->SetBlockReadSize(2), ds->Prior(); },
       [&] { ds->Next(), ds->SetBlockReadSize(0); }, "1", "one"},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.enter();
    EXPECT_EQ(FieldText(id), c.id);
    EXPECT_EQ(FieldText(name), c.text);
    if (ds->GetActiveRecBuf() != nullptr) {
      EXPECT_EQ(StoreText(*ds, name), c.text);
    }
    c.leave();
  }
  TData::FreeRecBuf(filter);
  // Past the records, and in an empty dataset, nothing is read.
  auto empty = MakeDataSet({{"ID", dtInt32}});
  empty->Open();
  EXPECT_TRUE(empty->FieldByName("ID")->IsNull());
  // With no record GetData returns false and must leave the caller's variable alone, which the -1
  // shows.
  Integer value = -1;
  EXPECT_FALSE(empty->FieldByName("ID")->GetData(&value));
  EXPECT_EQ(value, -1);
}

class CalcWriter {
 public:
  Integer changes = 0;
  String error;
  // The handler first writes the calculated LABEL, which must succeed, and then the data field
  // NAME, which must be refused. The exception is caught here and its message kept for the test,
  // so the calculation itself ends normally.
  void OnCalc(TDataSet* ds) {
    ds->FieldByName("LABEL")->SetAsString(ds->FieldByName("NAME")->AsString() + "?");
    error = RaisedMessage<EDatabaseError>([&] { ds->FieldByName("NAME")->SetAsString("no"); });
  }
  void OnChange(TField*) { ++changes; }
};

// The dataset is only browsed, so LABEL can be written because the calculation is running, and not
// because of an edit. The change handler sits on LABEL, the field that is written, and its count
// must stay 0.
TEST(MemDataSetStates, CalculationWritesOnlyCalculatedFieldsAndQuietly) {
  auto ds = MakeDataSet({{"ID", dtInt32}, {"NAME", dtAnsiText, 10}}, {{Variant(1), Variant(String("one"))}});
  AddField<TIntegerField>(ds.get(), "ID");
  AddField<TStringField>(ds.get(), "NAME", fkData, 10);
  TField* label = AddField<TStringField>(ds.get(), "LABEL", fkCalculated, 12);
  CalcWriter writer;
  label->SetOnChange(MakeMethod<&CalcWriter::OnChange>(&writer));
  ds->OnCalcFields = MakeMethod<&CalcWriter::OnCalc>(&writer);
  ds->Open();
  EXPECT_EQ(label->AsString(), "one?");
  EXPECT_EQ(writer.error, "Dataset not in edit or insert mode");
  EXPECT_EQ(writer.changes, 0);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "one");
}

TEST(MemDataSetStates, FieldDescriptionsAndBlobsOfFields) {
  auto ds = MakeDataSet({{"ID", dtInt32}, {"MEMO", dtMemo}}, {{Variant(1), Variant(String("long text"))}});
  auto other = MakeDataSet({{"ID", dtInt32}});
  ds->Open();
  other->Open();
  EXPECT_EQ(ds->GetFieldDesc(ds->FieldByName("MEMO")), ds->Data()->Fields()[1]);
  // Field numbers run from 1 to 2 here, while the store's own list counts from 0, so MEMO is
  // number 2 and entry 1. The numbers just outside the range, 0 and 3, give a null pointer and no
  // exception.
  EXPECT_EQ(ds->GetFieldDescByNo(0), nullptr);
  EXPECT_EQ(ds->GetFieldDescByNo(3), nullptr);
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { ds->GetFieldDesc(nullptr); })),
            "Field cannot be nil");
  // Both datasets have a field called ID. The refusal therefore rests on which dataset the field
  // belongs to and not on its name.
  EXPECT_EQ(
      AssertionText(RaisedMessage<EAssertionFailed>([&] { ds->GetFieldDesc(other->FieldByName("ID")); })),
      "Wrong DataSet");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->GetBlob(ds->FieldByName("ID")); }), "Field is not BLOB");
  TBlob* blob = ds->GetBlob("MEMO");
  ASSERT_NE(blob, nullptr);
  // "long text" is nine bytes, so the size counts the text without a closing zero.
  EXPECT_EQ(TData::GetBlobSize(blob, false), 9);
  // This dataset has no store and the field belongs to no dataset. The message is the one about
  // the store, so that condition is tested before the field's dataset is compared.
  auto bare = MakeOwned<TTestDataSet>(nullptr);
  TOwned<TIntegerField> loose(Create<TIntegerField>(nullptr));
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { bare->GetFieldDesc(loose.get()); })),
            "FIRecordSet must be setted to this time");
}

TEST(MemDataSetStates, OldValueOfAnInsertIsNull) {
  auto ds = MakeDataSet({{"ID", dtInt32}}, {{Variant(4)}});
  ds->Open();
  // The insert starts while the record with 4 is current. OldValue must not give that 4, as a new
  // record has no earlier value; the 4 returns only when Cancel goes back to that record.
  ds->Insert();
  EXPECT_TRUE(VarIsNull(ds->FieldByName("ID")->OldValue()));
  ds->FieldByName("ID")->SetAsInteger(5);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 5);
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
}

// ---- display texts planned for a walk

struct TDisplayHandlers {
  void Nick(TField*, String& text, bool) { text += "<nick>"; }
  // The label is NAME with a mark behind it, so a record whose NAME is empty still gets the label
  // "!". That gives the planned reads a calculated text to show on each of the rows below.
  void Calc(TDataSet* ds) {
    ds->FieldByName("LABEL")->SetAsString(ds->FieldByName("NAME")->AsString() + "!");
  }
};

// Every kind of field a grid shows, over rows of ordinary, edge and null values.
TOwned<TTestDataSet> DisplayDataSet(TDisplayHandlers& handlers) {
  // The leap day and the first day of year 1 mark edges of the calendar work; further rows add the
  // zero date and nulls. SMALL, BIG and REAL also pass through zero or a negative value.
  const TDateTime leapDay = EncodeDate(2024, 2, 29);
  const TDateTime early = EncodeDate(1, 1, 1);
  const TDateTime time = EncodeTime(13, 45, 30, 250);
  TRows rows = {{Variant(String("abc")), Variant(String("\xB0\xA1\xB3\xAA\xB4\xD9")), Variant(String("ab")),
                 VarFromDateTime(leapDay), VarFromDateTime(time), VarFromDateTime(leapDay + time), Variant(7),
                 Variant(static_cast<Integer>(-12)), Variant(static_cast<long long>(1) << 40), Variant(3.25),
                 Variant(true), VarFromDateTime(leapDay), Variant(1234567), Variant(String("x"))},
                // Korean text, a cut double-byte pair, blanks to trim, the zero date and the first day.
                {Variant(String("\xC7\xD1\xB1\xDB \xC0\xCC\xB8\xA7")), Variant(String("a\xB0\xA1\xB3\xAA")),
                 Variant(String("  ")), VarFromDateTime(0), VarFromDateTime(0), VarFromDateTime(0),
                 Variant(static_cast<Integer>(-2147483647 - 1)), Variant(static_cast<Integer>(0)),
                 Variant(0LL), Variant(-0.5), Variant(false), VarFromDateTime(early),
                 Variant(static_cast<Integer>(-5)), Variant(String(""))},
                // Nulls, and an empty text.
                {Variant(String("")), Variant(), Variant(), Variant(), Variant(), Variant(), Variant(),
                 Variant(), Variant(), Variant(), Variant(), Variant(), Variant(), Variant()},
                {Variant(String("last")), Variant(String("z")), Variant(String("trail  ")),
                 VarFromDateTime(early), Variant(), Variant(), Variant(2147483647), Variant(), Variant(),
                 Variant(), Variant(), Variant(), Variant(), Variant()}};
  auto ds = MakeDataSet({{"NAME", dtAnsiText, 20},
                         {"CUT", dtAnsiText, 20},
                         {"FIX", dtAnsiText, 10, 0, true},
                         {"DAY", dtDate},
                         {"TM", dtTime},
                         {"STAMP", dtDateTime},
                         {"ID", dtInt32},
                         {"SMALL", dtInt16},
                         {"BIG", dtInt64},
                         {"REAL", dtDouble},
                         {"FLAG", dtBoolean},
                         {"SHOWN", dtDate},
                         {"COUNT", dtInt32},
                         {"NICK", dtAnsiText, 10}},
                        rows);
  // Trimming is switched on while the dataset is still closed, so the blanks in FIX are gone from
  // the first read on, whichever road reads them.
  ds->Store()->SetTrimFixedChar(true);
  // The fields are added by hand, before the caller's Open, so that their classes, sizes and
  // formats are settled. CUT gets 4 bytes over a column of 20: its second value is five bytes, one
  // letter and two double-byte characters, so the fourth byte is the first half of the last
  // character.
  AddField<TStringField>(ds.get(), "NAME", fkData, 20);
  // Narrower than the stored text: the read stops at the field's size, in a double-byte pair.
  AddField<TStringField>(ds.get(), "CUT", fkData, 4);
  AddField<TStringField>(ds.get(), "FIX", fkData, 10)->SetFixedChar(true);
  AddField<TDateField>(ds.get(), "DAY");
  AddField<TTimeField>(ds.get(), "TM");
  AddField<TDateTimeField>(ds.get(), "STAMP");
  AddField<TIntegerField>(ds.get(), "ID");
  AddField<TSmallintField>(ds.get(), "SMALL");
  AddField<TLargeintField>(ds.get(), "BIG");
  AddField<TFloatField>(ds.get(), "REAL");
  AddField<TBooleanField>(ds.get(), "FLAG");
  AddField<TDateField>(ds.get(), "SHOWN")->SetDisplayFormat("yyyy.mm.dd");
  AddField<TIntegerField>(ds.get(), "COUNT")->SetDisplayFormat("#,##0");
  AddField<TStringField>(ds.get(), "NICK", fkData, 10)
      ->SetOnGetText(MakeMethod<&TDisplayHandlers::Nick>(&handlers));
  AddField<TStringField>(ds.get(), "LABEL", fkCalculated, 24);
  // The dataset keeps pointers to handlers for NICK and for the calculation, so handlers must
  // outlive it. The tests see to that by declaring handlers before the dataset, which is then
  // destroyed first.
  ds->OnCalcFields = MakeMethod<&TDisplayHandlers::Calc>(&handlers);
  return ds;
}

// A planned read gives the field's own display text, or leaves the field to its own road; the
// fields of the plain kinds, data or calculated, take the plan, the rest (other classes, OnGetText,
// display formats) never do.
TEST(MemDataSetDisplayText, PlannedTextsAreTheFieldsOwnDisplayTexts) {
  TDisplayHandlers handlers;
  auto ds = DisplayDataSet(handlers);
  ds->Open();
  // SHOWN and COUNT are of the same classes as DAY and ID but have a display format, and NICK
  // differs from NAME by its OnGetText, so they are missing here. LABEL is present although it is
  // calculated.
  const std::vector<std::string> planned = {"NAME", "CUT", "FIX", "DAY", "ID", "LABEL"};
  std::vector<TField*> fields(ds->Fields()->List());
  fields.push_back(nullptr);  // a column without its field
  // Numeric year, month and day with a separator can be planned, in any of the three orders tried.
  // The weekday name and the format with bytes outside ASCII cannot, and for those no reader is
  // made at all, not even for the text fields.
  const struct {
    const char* shortDate;
    AnsiChar separator;
    bool prepared;
  } formats[] = {{"yyyy-mm-dd", '-', true},
                 {"yy/m/d", '.', true},
                 {"d/mm/yyyy", '/', true},
                 {"dddd yyyy", '-', false},
                 {"yyyy\xB3\xE2 m\xBF\xF9", '-', false}};
  for (const auto& format : formats) {
    SCOPED_TRACE(format.shortDate);
    // The format settings are shared by the whole program and are set before the plan is made, as
    // the plan is built for the format in force at that moment. They are put back at the end of
    // the test so that other tests do not inherit them.
    FormatSettings().ShortDateFormat = format.shortDate;
    FormatSettings().DateSeparator = format.separator;
    const std::unique_ptr<TDisplayTextReader> reader = ds->PlanDisplayText(fields);
    // A date format the plan cannot write leaves every field to its own road.
    ASSERT_EQ(reader != nullptr, format.prepared);
    if (!reader) continue;
    ds->First();
    for (Integer row = 1; !ds->Eof(); ++row, ds->Next()) {
      // The bound stops before the last entry, the null pointer pushed above, which has no name or
      // text to compare. That entry is asked separately after the loop and must answer false.
      for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
        const TField* field = fields[i];
        SCOPED_TRACE("row " + std::to_string(row) + ", " + field->FieldName());
        // A read that returns false must not touch the caller's string, so the text is seeded and
        // looked at in both outcomes.
        String text = "earlier text";
        const bool read = reader->Read(i, text);
        EXPECT_EQ(read, std::find(planned.begin(), planned.end(), field->FieldName()) != planned.end());
        if (read)
          EXPECT_EQ(text, field->DisplayText());
        else
          EXPECT_EQ(text, "earlier text");
      }
      String text;
      EXPECT_FALSE(reader->Read(fields.size() - 1, text));
    }
  }
  ResetFormatSettings();
}

// A plan reads the active record of the browse state only: in an edit, or after a close, the
// fields read their own values; a plan made now follows what changed.
TEST(MemDataSetDisplayText, APlanLeavesOtherStatesAndLaterLayoutsToTheFields) {
  TDisplayHandlers handlers;
  auto ds = DisplayDataSet(handlers);
  ds->Open();
  TField* name = ds->FieldByName("NAME");
  // The index passed to Read is the place in this list and not the field's number: 0 is NAME and 1
  // is DAY.
  const std::vector<TField*> fields = {name, ds->FieldByName("DAY")};
  std::unique_ptr<TDisplayTextReader> reader = ds->PlanDisplayText(fields);
  ASSERT_NE(reader, nullptr);
  String text;
  ASSERT_TRUE(reader->Read(0, text));
  EXPECT_EQ(text, "abc");
  // During the edit the plan steps aside, since the new text is not in the record it was made for.
  // After Cancel the same plan reads again, so an edit suspends it but does not end it.
  ds->Edit();
  name->SetAsString("edited");
  EXPECT_FALSE(reader->Read(0, text));
  EXPECT_EQ(name->DisplayText(), "edited");
  ds->Cancel();
  ASSERT_TRUE(reader->Read(0, text));
  EXPECT_EQ(text, "abc");
  ds->Close();
  EXPECT_FALSE(reader->Read(0, text));
  EXPECT_FALSE(reader->Read(1, text));
  // On a closed dataset no plan can be made; the answer is a null pointer and not a reader that
  // refuses each field.
  EXPECT_EQ(ds->PlanDisplayText(fields), nullptr);
  // Another open has descriptions of its own; a plan made now sees DAY's new handler.
  ds->Open();
  EXPECT_FALSE(reader->Read(0, text)) << "the descriptions of the earlier open are gone";
  // DAY was planned before and now has a handler of its own. The new plan must leave it to the
  // field, while NAME in the same plan is still read.
  ds->FieldByName("DAY")->SetOnGetText(MakeMethod<&TDisplayHandlers::Nick>(&handlers));
  reader = ds->PlanDisplayText(fields);
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->Read(0, text));
  EXPECT_EQ(text, "abc");
  text = "kept";
  EXPECT_FALSE(reader->Read(1, text));
  EXPECT_EQ(text, "kept");
}

// Plans made under other date formats, alive together and freed in any order: each writes a date
// only while its format is the settings' of now, and that date is the field's own text.
TEST(MemDataSetDisplayText, PlansOfOtherDateFormatsEachWriteTheirOwn) {
  TDisplayHandlers handlers;
  auto ds = DisplayDataSet(handlers);
  ds->Open();
  const std::vector<TField*> fields(ds->Fields()->List());
  // The reader is asked by position, so DAY's place in the field list is looked up once and used
  // for each of the plans.
  const auto day = static_cast<std::size_t>(std::find(fields.begin(), fields.end(), ds->FieldByName("DAY")) -
                                            fields.begin());
  const auto useFormat = [](const char* shortDate, AnsiChar separator) {
    FormatSettings().ShortDateFormat = shortDate;
    FormatSettings().DateSeparator = separator;
  };
  // Whether reader wrote the day of each record, and as the field shows it.
  const auto expectDays = [&](TDisplayTextReader& reader, bool written) {
    // The whole dataset is walked from its first record each time, so the null DAY in the third
    // record is covered too. A plan under its own format writes that one as well, giving the
    // field's empty text.
    for (ds->First(); !ds->Eof(); ds->Next()) {
      String text = "earlier text";
      EXPECT_EQ(reader.Read(day, text), written);
      EXPECT_EQ(text, written ? ds->FieldByName("DAY")->DisplayText() : String("earlier text"));
    }
  };
  useFormat("yyyy-mm-dd", '-');
  std::unique_ptr<TDisplayTextReader> dashes = ds->PlanDisplayText(fields);
  // The second plan is made while the first is still alive. A plan must therefore keep its own
  // format and not share one that the later plan overwrites.
  useFormat("d/mm/yyyy", '/');
  const std::unique_ptr<TDisplayTextReader> slashes = ds->PlanDisplayText(fields);
  ASSERT_NE(dashes, nullptr);
  ASSERT_NE(slashes, nullptr);
  {
    SCOPED_TRACE("slashes now");
    expectDays(*dashes, false);
    expectDays(*slashes, true);
  }
  useFormat("yyyy-mm-dd", '-');
  {
    SCOPED_TRACE("dashes again");
    expectDays(*dashes, true);
    expectDays(*slashes, false);
    // A second plan of a format whose first plan still exists. It is freed at the end of this
    // block, before the first one, so freeing them is tried in both orders.
    const std::unique_ptr<TDisplayTextReader> again = ds->PlanDisplayText(fields);
    ASSERT_NE(again, nullptr);
    expectDays(*again, true);
  }
  dashes.reset();
  // The pattern is that of the plan with slashes and only the separator differs. The older plan
  // must refuse all the same, because the separator is part of what it was made for.
  useFormat("d/mm/yyyy", '.');
  {
    SCOPED_TRACE("another separator");
    expectDays(*slashes, false);
    const std::unique_ptr<TDisplayTextReader> dots = ds->PlanDisplayText(fields);
    ASSERT_NE(dots, nullptr);
    expectDays(*dots, true);
  }
  // By now the other plans are freed and the remaining one must still write its dates, so
  // releasing a plan must not take away anything another one uses.
  useFormat("d/mm/yyyy", '/');
  {
    SCOPED_TRACE("slashes last");
    expectDays(*slashes, true);
  }
  ResetFormatSettings();
}

// A date field's text is its date-time written in its format, whichever road the read takes (the
// store's day number, or the field's date-time): in every format kind, state and record, null and
// edge dates, calculated, and while validating.
struct TDateCalc {
  TDisplayHandlers handlers;
  // The dataset has a single OnCalcFields event, so assigning this handler replaces the one
  // DisplayDataSet set. It calls that one first to keep LABEL filled and then takes STAMP_DAY from
  // STAMP. A null STAMP is skipped, which leaves STAMP_DAY null.
  void Calc(TDataSet* ds) {
    handlers.Calc(ds);
    TField* stamp = ds->FieldByName("STAMP");
    if (!stamp->IsNull()) ds->FieldByName("STAMP_DAY")->SetAsDateTime(stamp->AsDateTime());
  }
};

struct TDateValidator {
  TDateField* field = nullptr;
  String seen;
  void Validate(TField*) {
    // Both roads are recorded while the value is being validated: the text in the current short
    // date format, and the date-time written in a fixed one. If either read came from the record,
    // its half would show the old day.
    seen = field->AsString() + "|" + FormatDateTime("yyyy-mm-dd", field->AsDateTime());
  }
};

TEST(MemDataSetValues, DateTextsAreTheirDateTimesWritten) {
  TDateCalc calc;
  auto ds = DisplayDataSet(calc.handlers);
  AddField<TDateField>(ds.get(), "STAMP_DAY", fkCalculated);
  ds->OnCalcFields = MakeMethod<&TDateCalc::Calc>(&calc);
  ds->Open();
  const auto expectWritten = [](TField* field, const char* where) {
    SCOPED_TRACE(String(where) + " " + field->FieldName());
    const String format = FormatSettings().ShortDateFormat;
    // The expected text is made from the field's date-time, so a text produced from the stored day
    // number is held against another road. SHOWN is checked the same way, which means its display
    // format must not affect AsString or Text. A null date must give an empty text.
    const String expected = field->IsNull() ? String() : FormatDateTime(format, field->AsDateTime());
    EXPECT_EQ(field->AsString(), expected);
    EXPECT_EQ(field->Text(), expected);
  };
  const char* const formats[][2] = {
      {"yyyy-mm-dd", "-"}, {"d/m/yy", "/"}, {"dddd d mmmm yyyy", "."}, {"yyyy\"년\" m\"월\" d\"일\"", "-"}};
  for (const auto& format : formats) {
    SCOPED_TRACE(format[0]);
    FormatSettings().ShortDateFormat = format[0];
    // The separator is kept as a string in the table and only its first character is used.
    FormatSettings().DateSeparator = format[1][0];
    for (ds->First(); !ds->Eof(); ds->Next()) {
      expectWritten(ds->FieldByName("DAY"), "browse");
      expectWritten(ds->FieldByName("SHOWN"), "browse");
      expectWritten(ds->FieldByName("STAMP_DAY"), "calculated");
    }
    // The walk above ended past the last record, so the dataset goes back to the first one, whose
    // DAY is the leap day. The edit below then has a new and an old value that differ.
    ds->First();
    ds->Edit();
    ds->FieldByName("DAY")->SetAsDateTime(EncodeDate(1999, 12, 31));
    expectWritten(ds->FieldByName("DAY"), "edit");
    const TDataSetState saved = ds->SetTempState(dsOldValue);
    expectWritten(ds->FieldByName("DAY"), "old value");
    // The edit state is restored before Cancel, because Cancel has to end the edit and not the
    // temporary old value state.
    ds->RestoreState(saved);
    ds->Cancel();
    ds->Insert();
    expectWritten(ds->FieldByName("DAY"), "insert");
    ds->Cancel();
  }
  ResetFormatSettings();
  // The value being validated is read from the validating buffer, not from the record.
  TDateValidator validator;
  validator.field = static_cast<TDateField*>(ds->FieldByName("DAY"));
  validator.field->SetOnValidate(MakeMethod<&TDateValidator::Validate>(&validator));
  ds->First();
  ds->Edit();
  validator.field->SetAsDateTime(EncodeDate(2001, 3, 4));
  // The settings are back to their defaults here, so the first half is computed from the current
  // format and not written out. The second half has a fixed format and can be given as plain text.
  EXPECT_EQ(validator.seen,
            FormatDateTime(FormatSettings().ShortDateFormat, EncodeDate(2001, 3, 4)) + "|2001-03-04");
  ds->Cancel();
}

// Every planned read of the walk's current record gives what the field's own text gives, or
// leaves the cell to the field: over records edited in the cache, sorted, filtered, in a block
// read, after a refresh, and with the date settings changed by something the walk runs.
TEST(MemDataSetDisplayText, PlannedReadsFollowTheRecordsAndSettingsOfTheWalk) {
  TDisplayHandlers handlers;
  auto ds = DisplayDataSet(handlers);
  // Cached updates are switched on before Open, so the post further down stays in the cache and
  // the walks read a record changed there.
  ds->SetCachedUpdates(true);
  ds->Open();
  const std::vector<TField*> fields(ds->Fields()->List());
  // The one plan serves the whole test and is not renewed after the edit, the sort, the filter or
  // the refresh. It may answer false for a cell at any time, but a text it does give must be
  // right.
  const std::unique_ptr<TDisplayTextReader> reader = ds->PlanDisplayText(fields);
  ASSERT_NE(reader, nullptr);
  // Counts the cells the plan really read. Without it the test would also pass if the plan refused
  // everything, since a refusal with the text untouched is allowed; the last check asks for at
  // least one.
  Integer planned = 0;
  const auto expectFieldsTexts = [&](const char* where) {
    SCOPED_TRACE(where);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      String text = "earlier text";
      if (reader->Read(i, text)) {
        ++planned;
        EXPECT_EQ(text, fields[i]->DisplayText()) << fields[i]->FieldName();
      } else {
        EXPECT_EQ(text, "earlier text") << fields[i]->FieldName();
      }
    }
  };
  const auto walk = [&](const char* where) {
    for (ds->First(); !ds->Eof(); ds->Next()) expectFieldsTexts(where);
  };
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("\xC6\xED\xC1\xFD");
  ds->FieldByName("CUT")->SetAsString("\xB0\xA1\xB3\xAA\xB4\xD9");
  ds->FieldByName("DAY")->SetAsDateTime(EncodeDate(1850, 3, 4));
  ds->FieldByName("ID")->SetAsInteger(-99);
  ds->Post();
  walk("edited in the cache");
  ds->SetIndexFieldNames("NAME DESC");
  walk("sorted");
  // Of the four records, those with -99, written above, and -2147483648 pass the filter, while
  // 2147483647 does not. The walk therefore covers both an edited and an unedited record.
  ds->SetFilter("ID < 0");
  ds->SetFiltered(true);
  walk("filtered");
  ds->SetFiltered(false);
  ds->SetBlockReadSize(3);
  walk("block read");
  // The walk ended past the last record. The checks of the changed settings need a current record,
  // and the first one in sort order serves for all three.
  ds->First();
  // The settings change under a living plan. Its date cells must now be refused or written in the
  // new format; a date still in the old one would differ from DisplayText.
  FormatSettings().ShortDateFormat = "d/m/yyyy";
  expectFieldsTexts("short date format changed");
  FormatSettings().DateSeparator = '.';
  expectFieldsTexts("date separator changed");
  ResetFormatSettings();
  expectFieldsTexts("settings back");
  // Block reading is ended before the refresh, so the last walk is an ordinary browse over the
  // records read again.
  ds->SetBlockReadSize(0);
  ds->Refresh();
  walk("refreshed");
  EXPECT_GT(planned, 0);
}

}  // namespace
}  // namespace halvoy::test
