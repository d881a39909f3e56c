/*
 * Checks parameters that hold several values (DML arrays) and the element accessors that write and
 * read them. A test adds a parameter, gives it a value count or an array as its value, works on
 * elements through Values(i) and compares value, type, count and null state. The elements share
 * the parameter's one type, so an accepted setter on one element can change it for the whole
 * array. Where elements hold blobs or other objects, reference counts show who still holds them.
 * The last tests put parameters on a connection, whose field type map and server command class
 * decide which types may form an array.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Common/CommonConsts.h"
#include "Common/base/SharedObject.h"
#include "Common/components/DAParams.h"
#include "Common/components/DBAccess.h"
#include "Common/dataset/FieldTypeMap.h"
#include "Common/store/Blob.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SqlTimeStampVariant.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::AssertionText;
using test::RaisedMessage;

// A collection of parameters; each test adds what it needs.
class ParamValues : public ::testing::Test {
 protected:
  // Names follow the count (P0, P1, ...), so they do not repeat within a test. The collection
  // keeps the parameter, and tests do not free it.
  TDAParam* Add(TFieldType type = ftUnknown) {
    return params_.CreateParam(type, "P" + std::to_string(params_.Count()), ptInput);
  }
  // A parameter of the type holding count values.
  TDAParam* AddArray(TFieldType type, Integer count) {
    TDAParam* param = Add(type);
    // The type is given before the count, because growing is the moment at which the type is
    // checked for use in an array. A count of 1 leaves a single value.
    param->SetValueCount(count);
    return param;
  }

  // Has no connection, so growing is not held back by the type; the tests about allowed types
  // build collections of their own further down.
  TDAParams params_;
};

std::string Raised(const std::function<void()>& call) { return RaisedMessage<Exception>(call); }

using TSetter = std::function<void(TDAParamValue*)>;

// The element check: what an element setter does to the type of an array parameter.
TEST_F(ParamValues, ElementSettersCheckTheParameterType) {
  struct Case {
    TFieldType type;
    const char* what;
    TSetter set;
    bool accepted;
    TFieldType typeAfter = ftUnknown;  // when accepted
    Variant value = Variant();         // what the element then reads
  };
  const TDateTime day = EncodeDate(2024, 3, 5);
  // A setter keeps the type of a parameter it goes with, gives an untyped one its own type and
  // refuses the rest. The direction matters: AsSmallInt is taken by ftInteger, but AsInteger is
  // refused by ftSmallint. AsAnsiString also changes types already set: ftWideString,
  // ftFixedWideChar and ftBlob become ftString, while ftFixedChar stays.
  const Case cases[] = {
      {ftWord, "AsSmallInt on ftWord", [](TDAParamValue* v) { v->SetAsSmallInt(5); }, true, ftWord, 5},
      {ftInteger, "AsSmallInt on ftInteger", [](TDAParamValue* v) { v->SetAsSmallInt(-5); }, true, ftInteger,
       -5},
      {ftBoolean, "AsSmallInt on ftBoolean", [](TDAParamValue* v) { v->SetAsSmallInt(1); }, false},
      {ftSmallint, "AsWord on ftSmallint", [](TDAParamValue* v) { v->SetAsWord(7); }, true, ftSmallint, 7},
      {ftLargeint, "AsInteger on ftLargeint", [](TDAParamValue* v) { v->SetAsInteger(8); }, true, ftLargeint,
       8},
      {ftSmallint, "AsInteger on ftSmallint", [](TDAParamValue* v) { v->SetAsInteger(8); }, false},
      {ftInteger, "AsLargeInt on ftInteger", [](TDAParamValue* v) { v->SetAsLargeInt(9); }, false},
      {ftCurrency, "AsFloat on ftCurrency", [](TDAParamValue* v) { v->SetAsFloat(1.5); }, false},
      {ftUnknown, "AsFloat on ftUnknown", [](TDAParamValue* v) { v->SetAsFloat(1.5); }, true, ftFloat, 1.5},
      {ftBCD, "AsCurrency on ftBCD", [](TDAParamValue* v) { v->SetAsCurrency(Currency::FromInteger(2)); },
       false},
      {ftCurrency, "AsBCD on ftCurrency", [](TDAParamValue* v) { v->SetAsBCD(Currency::FromInteger(2)); },
       false},
      {ftTime, "AsDate on ftTime", [day](TDAParamValue* v) { v->SetAsDate(day); }, true, ftTime,
       VarFromDateTime(day)},
      {ftDate, "AsDateTime on ftDate", [day](TDAParamValue* v) { v->SetAsDateTime(day); }, true, ftDate,
       VarFromDateTime(day)},
      {ftDateTime, "AsTime on ftDateTime", [](TDAParamValue* v) { v->SetAsTime(0.5); }, true, ftDateTime,
       VarFromDateTime(0.5)},
      {ftTimeStamp, "AsDate on ftTimeStamp", [day](TDAParamValue* v) { v->SetAsDate(day); }, false},
      {ftUnknown, "AsBoolean on ftUnknown", [](TDAParamValue* v) { v->SetAsBoolean(true); }, true, ftBoolean,
       true},
      {ftWideString, "AsAnsiString on ftWideString", [](TDAParamValue* v) { v->SetAsAnsiString("abc"); },
       true, ftString, "abc"},
      {ftFixedWideChar, "AsAnsiString on ftFixedWideChar",
       [](TDAParamValue* v) { v->SetAsAnsiString("abc"); }, true, ftString, "abc"},
      {ftFixedChar, "AsAnsiString on ftFixedChar", [](TDAParamValue* v) { v->SetAsAnsiString("abc"); }, true,
       ftFixedChar, "abc"},
      {ftInteger, "AsAnsiString on ftInteger", [](TDAParamValue* v) { v->SetAsAnsiString("abc"); }, false},
      {ftInteger, "AsString on ftInteger", [](TDAParamValue* v) { v->SetAsString("abc"); }, false},
      {ftUnknown, "AsString on ftUnknown", [](TDAParamValue* v) { v->SetAsString("abc"); }, true, ftString,
       "abc"},
      {ftWideString, "AsString on ftWideString", [](TDAParamValue* v) { v->SetAsString("abc"); }, false},
      {ftString, "AsWideString on ftString", [](TDAParamValue* v) { v->SetAsWideString(u"abc"); }, false},
      {ftFixedWideChar, "AsWideString on ftFixedWideChar",
       [](TDAParamValue* v) { v->SetAsWideString(u"가"); }, true, ftFixedWideChar, WideString(u"가")},
      {ftString, "AsBytes on ftString",
       [](TDAParamValue* v) {
         v->SetAsBytes({1, 2});
       },
       false},
      {ftBlob, "AsString on ftBlob", [](TDAParamValue* v) { v->SetAsString("abc"); }, true, ftBlob, "abc"},
      {ftBlob, "AsAnsiString on ftBlob", [](TDAParamValue* v) { v->SetAsAnsiString("abc"); }, true, ftString,
       "abc"},
      {ftMemo, "AsBlob on ftMemo", [](TDAParamValue* v) { v->SetAsBlob("abc"); }, true, ftMemo, "abc"},
      {ftUnknown, "AsMemo on ftUnknown", [](TDAParamValue* v) { v->SetAsMemo("abc"); }, true, ftMemo, "abc"},
      {ftString, "AsMemo on ftString", [](TDAParamValue* v) { v->SetAsMemo("abc"); }, false},
      {ftInteger, "AsBlob on ftInteger", [](TDAParamValue* v) { v->SetAsBlob("abc"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Three values, with the setter used on the middle one, so the checks also show that element 0
    // and the count are left alone.
    TDAParam* param = AddArray(c.type, 3);
    const std::string raised = Raised([&] { c.set(param->Values(1)); });
    if (!c.accepted) {
      // A refused setter leaves no trace: the type stands and the element is still null, so the
      // check has to come before anything is stored.
      EXPECT_EQ(raised, SParamDifferentDataType);
      EXPECT_EQ(param->DataType(), c.type);
      EXPECT_TRUE(param->Values(1)->IsNull());
      continue;
    }
    EXPECT_EQ(raised, "<none>");
    EXPECT_EQ(param->DataType(), c.typeAfter);
    EXPECT_EQ(param->ValueCount(), 3);
    // Compared by value, since the element may hold the number in another variant kind than the
    // literal in the table.
    EXPECT_TRUE(VarSameValue(param->Values(1)->Value(), c.value));
    EXPECT_FALSE(param->Values(1)->IsNull());
    EXPECT_TRUE(param->Values(0)->IsNull());
  }
}

TEST_F(ParamValues, ByteSettersAndGettersCheckTheType) {
  TDAParam* bytes = AddArray(ftBytes, 2);
  bytes->Values(1)->SetAsBytes({1, 2, 3});
  EXPECT_EQ(bytes->Values(1)->AsBytes(), (TBytes{1, 2, 3}));
  // An element that was never set reads as no bytes; it does not raise.
  EXPECT_EQ(bytes->Values(0)->AsBytes(), TBytes());

  TDAParam* text = AddArray(ftString, 2);
  text->Values(1)->SetAsString("ab");
  // The getter checks the type as well, so text is not handed out as its bytes.
  EXPECT_EQ(Raised([&] { text->Values(1)->AsBytes(); }), SParamDifferentDataType);

  // A blob element gives its blob's bytes, whatever the byte check would say.
  TDAParam* blob = AddArray(ftBlob, 2);
  blob->Values(0)->SetAsBytes({0, 255});
  EXPECT_EQ(blob->Values(0)->AsBytes(), (TBytes{0, 255}));
  // The length is given because the text begins with a zero byte, at which a plain literal would
  // end.
  EXPECT_EQ(blob->Values(0)->AsString(), String("\0\xff", 2));
}

// The element check holds for a single value too, where the parameter's own setter does not check.
TEST_F(ParamValues, SingleValueThroughTheAccessorIsChecked) {
  TDAParam* param = Add(ftInteger);
  param->SetAsInteger(4);
  // The refused text leaves both the type and the 4 in place.
  EXPECT_EQ(Raised([&] { param->Values(0)->SetAsString("x"); }), SParamDifferentDataType);
  EXPECT_EQ(param->AsInteger(), 4);
  // The parameter's own setter takes the text and turns ftInteger into ftString, where the
  // accessor refused the same call.
  param->SetAsString("x");
  EXPECT_EQ(param->AsString(), "x");
  EXPECT_EQ(param->DataType(), ftString);

  // Accepted, it is the parameter's own value.
  TDAParam* other = Add(ftInteger);
  other->Values(0)->SetAsInteger(12);
  EXPECT_EQ(other->ValueCount(), 1);
  EXPECT_EQ(other->AsInteger(), 12);
  EXPECT_EQ(other->Values(0)->AsInteger(), 12);
}

TEST_F(ParamValues, IndexOutsideTheCountRaisesRangeError) {
  struct Case {
    Integer count;
    Integer index;
    bool inRange;
  };
  // Valid indexes run from 0 to the count less one, for a single value too: with a count of 1,
  // index 0 is the value itself and index 1 raises.
  const Case cases[] = {{3, 3, false}, {3, -1, false}, {3, 2, true},
                        {3, 0, true},  {1, 1, false},  {1, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " values, index " << c.index);
    TDAParam* param = AddArray(ftInteger, c.count);
    const std::string raised = RaisedMessage<ERangeError>([&] { param->Values(c.index); });
    EXPECT_EQ(raised, c.inRange ? "<none>" : SArrayIndexOutOfRange);
  }
}

// Growing from one value keeps it in element 0; shrinking back gives element 0's value.
TEST_F(ParamValues, CountChangesKeepElementZero) {
  struct Case {
    const char* what;
    TFieldType type;
    std::function<void(TDAParam*)> set;
    Variant value;
  };
  const Case cases[] = {
      {"integer", ftInteger, [](TDAParam* p) { p->SetAsInteger(7); }, 7},
      {"text", ftString, [](TDAParam* p) { p->SetAsString("seven"); }, "seven"},
      {"wide text", ftWideString, [](TDAParam* p) { p->SetAsWideString(u"일곱"); }, WideString(u"일곱")},
      {"float", ftFloat, [](TDAParam* p) { p->SetAsFloat(7.25); }, 7.25},
      {"blob", ftBlob, [](TDAParam* p) { p->SetAsBlob("seven"); }, "seven"},
      {"memo", ftMemo, [](TDAParam* p) { p->SetAsMemo("seven"); }, "seven"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDAParam* param = Add(c.type);
    c.set(param);
    param->SetValueCount(2);
    EXPECT_EQ(param->ValueCount(), 2);
    EXPECT_TRUE(VarSameValue(param->Values(0)->Value(), c.value));
    EXPECT_TRUE(param->Values(1)->IsNull());
    // Empty, not Null: an element nobody has set counts as null but reads as an empty variant.
    // Code that tells the two apart relies on this.
    EXPECT_TRUE(VarIsEmpty(param->Values(1)->Value()));
    EXPECT_EQ(param->DataType(), c.type);

    // Element 0 becomes the single value again; the null element 1 is dropped without making the
    // parameter null.
    param->SetValueCount(1);
    EXPECT_EQ(param->ValueCount(), 1);
    EXPECT_FALSE(param->IsNull());
    EXPECT_TRUE(VarSameValue(param->Value(), c.value));
    EXPECT_EQ(param->DataType(), c.type);
  }
}

TEST_F(ParamValues, ShrinkingTakesTheArraysElementZero) {
  TDAParam* param = AddArray(ftInteger, 3);
  param->Values(0)->SetAsInteger(10);
  param->Values(2)->SetAsInteger(30);
  param->SetValueCount(0);  // counts as 1
  EXPECT_EQ(param->ValueCount(), 1);
  // The 10 comes from element 0; the 30 in element 2 is dropped with the array.
  EXPECT_EQ(param->AsInteger(), 10);

  TDAParam* empty = AddArray(ftInteger, 3);
  // Element 0 was never set, so the single value made from it is null as well.
  empty->SetValueCount(1);
  EXPECT_TRUE(empty->IsNull());
}

TEST_F(ParamValues, ResizingAnArrayKeepsTheElementsThatStay) {
  TDAParam* param = AddArray(ftInteger, 3);
  for (Integer i = 0; i < 3; ++i) param->Values(i)->SetAsInteger(i + 1);
  // From 3 to 5 values the elements 1, 2, 3 stay and two null ones are added behind them.
  // Shrinking to 2 afterwards drops the 3 and makes index 2 invalid.
  param->SetValueCount(5);
  EXPECT_EQ(param->Values(2)->AsInteger(), 3);
  EXPECT_TRUE(param->Values(3)->IsNull());
  EXPECT_TRUE(param->Values(4)->IsNull());
  param->SetValueCount(2);
  EXPECT_EQ(param->Values(0)->AsInteger(), 1);
  EXPECT_EQ(param->Values(1)->AsInteger(), 2);
  EXPECT_EQ(Raised([&] { param->Values(2); }), SArrayIndexOutOfRange);
}

// Shrinking an array of blobs lets go of the blobs cut off; the rest keep theirs.
TEST_F(ParamValues, ShrinkingReleasesTheElementObjectsCutOff) {
  // The test holds one reference of its own to each blob, so a count of 2 below means that one
  // element holds it too.
  TBlob* kept = Create<TBlob>();
  TBlob* dropped = Create<TBlob>();
  kept->SetAsAnsiString("kept");
  dropped->SetAsAnsiString("dropped");
  TDAParam* param = AddArray(ftBlob, 3);
  param->Values(1)->SetAsBlobRef(kept);
  param->Values(2)->SetAsBlobRef(dropped);
  EXPECT_EQ(kept->RefCount(), 2);
  EXPECT_EQ(dropped->RefCount(), 2);
  EXPECT_EQ(param->Values(2)->AsBlobRef(), dropped);

  param->SetValueCount(2);
  EXPECT_EQ(dropped->RefCount(), 1);
  EXPECT_EQ(kept->RefCount(), 2);
  EXPECT_EQ(param->Values(1)->AsString(), "kept");

  // Element 0, which was never set, becomes the single value, and element 1 gives up its blob on
  // the way.
  param->SetValueCount(1);
  EXPECT_EQ(kept->RefCount(), 1);
  // Both counts are back at 1, so these calls give up the test's own references, the last ones.
  kept->Free();
  dropped->Free();
}

TEST_F(ParamValues, BlobArraysHoldOneBlobPerElement) {
  for (TFieldType type : {ftBlob, ftMemo, ftWideMemo}) {
    SCOPED_TRACE(static_cast<int>(type));
    TDAParam* param = AddArray(type, 3);
    // The two elements are filled in different ways, through SetValue and through a typed setter;
    // either way the element gets a blob of its own.
    param->Values(0)->SetValue("first");
    param->Values(1)->SetAsString("second");
    TBlob* first = param->Values(0)->AsBlobRef();
    TBlob* second = param->Values(1)->AsBlobRef();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // If the elements shared one blob, the second text would overwrite the first.
    EXPECT_NE(first, second);
    EXPECT_EQ(param->Values(0)->AsString(), "first");
    EXPECT_EQ(param->Values(1)->AsString(), "second");
    EXPECT_TRUE(VarIsEmpty(param->Values(2)->Value()));
    EXPECT_TRUE(param->Values(2)->IsNull());
    // The value of the whole parameter is a variant array in which a blob element appears as its
    // text and an unset one as empty.
    const Variant all = param->Value();
    EXPECT_EQ(VarArrayGet(all, {0}), Variant("first"));
    EXPECT_TRUE(VarIsEmpty(VarArrayGet(all, {2})));

    // Null given as a value is kept as Null, so this element reads as Null where the untouched
    // element 2 read as empty. The neighbour keeps its text.
    param->Values(1)->SetValue(Null());
    EXPECT_TRUE(param->Values(1)->IsNull());
    EXPECT_TRUE(VarIsNull(param->Values(1)->Value()));
    EXPECT_EQ(param->Values(1)->AsString(), "");
    EXPECT_EQ(param->Values(0)->AsString(), "first");
    EXPECT_FALSE(param->Values(0)->IsNull());
  }
}

TEST_F(ParamValues, ElementObjectsAreSharedByReference) {
  TBlob* blob = Create<TBlob>();
  blob->SetAsAnsiString("shared");
  TDAParam* param = AddArray(ftBlob, 2);
  param->Values(0)->SetAsBlobRef(blob);
  param->Values(0)->SetAsBlobRef(blob);  // the same object again: no second reference
  param->Values(1)->SetValue(TSharedObject::ToVariant(blob));
  // One reference is the test's, one is element 0's, counted once although it was set twice, and
  // one is element 1's, which got the same blob wrapped in a variant.
  EXPECT_EQ(blob->RefCount(), 3);
  EXPECT_EQ(param->Values(1)->AsString(), "shared");

  // Gives up this element's reference only; the blob lives on in element 1 and in the test.
  param->Values(0)->FreeObject();
  EXPECT_EQ(blob->RefCount(), 2);
  EXPECT_TRUE(param->Values(0)->IsNull());
  EXPECT_EQ(param->Values(0)->GetAsObject(), nullptr);

  // Setting no object lets go of the old one just as FreeObject does, which brings the count down
  // to the test's own reference.
  param->Values(1)->SetAsObject(nullptr);
  EXPECT_EQ(blob->RefCount(), 1);
  blob->Free();
}

// A variant array makes a DML array: one value per element of dimension 1, the type from the
// first element that holds a value.
TEST_F(ParamValues, VariantArrayMakesADmlArray) {
  TDAParam* ints = Add();
  // Bounds 0 to 2 make three elements, filled with 10, 20 and 30.
  Variant values = VarArrayCreate({0, 2}, varInteger);
  for (Integer i = 0; i < 3; ++i) VarArrayPut(values, 10 * (i + 1), {i});
  ints->SetValue(values);
  EXPECT_EQ(ints->ValueCount(), 3);
  EXPECT_EQ(ints->DataType(), ftInteger);
  EXPECT_EQ(ints->Values(1)->AsInteger(), 20);
  // Setting the value also marks the parameter as bound, and one element with a value is enough
  // for it not to be null.
  EXPECT_TRUE(ints->Bound());
  EXPECT_FALSE(ints->IsNull());
  const Variant all = ints->Value();
  ASSERT_TRUE(VarIsArray(all));
  EXPECT_EQ(VarArrayHighBound(all, 1), 2);
  EXPECT_EQ(VarArrayGet(all, {2}), Variant(30));

  // Of variants: the first element that is not null names the type; the low bound is element 0.
  TDAParam* mixed = Add(ftInteger);
  Variant texts = VarArrayCreate({1, 3}, varVariant);
  VarArrayPut(texts, Null(), {1});
  VarArrayPut(texts, "b", {2});
  VarArrayPut(texts, "c", {3});
  mixed->SetValue(texts);
  EXPECT_EQ(mixed->ValueCount(), 3);
  // The type comes from "b", past the leading null, and replaces the ftInteger the parameter was
  // made with.
  EXPECT_EQ(mixed->DataType(), ftString);
  // Index 1 of the variant goes to element 0, so the null lands here, "b" in element 1 and "c" in
  // element 2.
  EXPECT_TRUE(mixed->Values(0)->IsNull());
  EXPECT_EQ(mixed->Values(1)->AsString(), "b");
  EXPECT_EQ(mixed->Values(2)->AsString(), "c");

  TDAParam* nulls = Add(ftFloat);
  nulls->SetValue(VarArrayOf({Null(), Null()}));
  EXPECT_EQ(nulls->ValueCount(), 2);
  // With nothing but nulls there is no value to take a type from, so the earlier ftFloat gives way
  // to ftUnknown.
  EXPECT_EQ(nulls->DataType(), ftUnknown);
  EXPECT_TRUE(nulls->Values(1)->IsNull());

  // An array of another length replaces the elements.
  ints->SetValue(VarArrayOf({"x", "y"}));
  // Count and type both follow the new array: three integers become two texts, and nothing of the
  // old elements remains.
  EXPECT_EQ(ints->ValueCount(), 2);
  EXPECT_EQ(ints->DataType(), ftString);
  EXPECT_EQ(ints->Values(1)->AsString(), "y");
}

TEST_F(ParamValues, ElementValueGoesThroughTheSetterOfTheType) {
  const TDateTime day = EncodeDate(2024, 3, 5);
  struct Case {
    TFieldType type;
    Variant value;
    Variant stored;
  };
  // Each row holds what is put in and what is stored once the setter of the parameter's type has
  // converted it: the text "12" becomes the number 12 for ftSmallint, and 42 becomes the text "42"
  // for ftString. 9000000000 does not fit into 32 bits, so ftLargeint must not pass through an
  // Integer.
  const Case cases[] = {
      {ftSmallint, "12", 12},
      {ftWord, 65535, 65535},
      {ftInteger, 2.0, 2},
      {ftLargeint, "9000000000", static_cast<long long>(9000000000LL)},
      {ftBoolean, 1, true},
      {ftFloat, "2.5", 2.5},
      {ftCurrency, 3, Currency::FromInteger(3)},
      {ftDate, VarFromDateTime(day), VarFromDateTime(day)},
      {ftString, 42, "42"},
      {ftWideString, "abc", WideString(u"abc")},
      {ftBlob, BytesToVarArray(reinterpret_cast<const Byte*>("\x01\x02"), 2), "\x01\x02"},
      {ftMemo, 7, "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    TDAParam* param = AddArray(c.type, 2);
    param->Values(1)->SetValue(c.value);
    EXPECT_TRUE(VarSameValue(param->Values(1)->Value(), c.stored)) << VarToStr(param->Values(1)->Value());
  }
  // A wide text names no type: it is stored as 8-bit text.
  TDAParam* unknown = AddArray(ftUnknown, 2);
  unknown->Values(0)->SetValue(WideString(u"wide"));
  EXPECT_EQ(unknown->DataType(), ftString);
  EXPECT_TRUE(VarSameValue(unknown->Values(0)->Value(), "wide"));
  // Bytes take a byte array as it is and a text as its bytes.
  TDAParam* bytes = AddArray(ftVarBytes, 2);
  bytes->Values(0)->SetValue("ab");
  bytes->Values(1)->SetValue(BytesToVarArray(reinterpret_cast<const Byte*>("\x00\x01"), 2));
  EXPECT_EQ(bytes->Values(0)->AsBytes(), (TBytes{'a', 'b'}));
  EXPECT_EQ(bytes->Values(1)->AsBytes(), (TBytes{0, 1}));
}

TEST_F(ParamValues, ElementGettersOfNullAndDates) {
  TDAParam* param = AddArray(ftDate, 2);
  param->Values(0)->SetAsDate(EncodeDate(2024, 3, 5));
  EXPECT_EQ(param->Values(0)->AsString(), "2024-03-05");
  EXPECT_EQ(param->Values(0)->AsWideString(), u"2024-03-05");
  // A null element reads as an empty text and, through the typed getters, as zero or false. None
  // of them raises, so a caller who must tell null from a real zero has to ask IsNull.
  EXPECT_EQ(param->Values(1)->AsString(), "");
  EXPECT_EQ(param->Values(1)->AsDateTime(), 0);

  TDAParam* numbers = AddArray(ftFMTBcd, 2);
  EXPECT_EQ(numbers->Values(1)->AsInteger(), 0);
  EXPECT_EQ(numbers->Values(1)->AsFloat(), 0);
  EXPECT_FALSE(numbers->Values(1)->AsBoolean());
  EXPECT_EQ(numbers->Values(1)->AsLargeInt(), 0);
}

// Each typed getter reads an element in its own kind, and a single value through the parameter.
TEST_F(ParamValues, ElementGettersReadTheElement) {
  const TSQLTimeStamp stamp{2024, 3, 5, 10, 20, 30, 400};
  struct Case {
    const char* what;
    TFieldType type;
    TSetter set;
    std::function<void(TDAParamValue*)> check;
  };
  const Case cases[] = {
      {"float", ftFloat, [](TDAParamValue* v) { v->SetAsFloat(2.5); },
       [](TDAParamValue* v) {
         EXPECT_EQ(v->AsFloat(), 2.5);
         EXPECT_EQ(v->AsString(), "2.5");
       }},
      {"large integer", ftLargeint, [](TDAParamValue* v) { v->SetAsLargeInt(1LL << 40); },
       [](TDAParamValue* v) {
         // 1 << 40 needs more than 32 bits but is exact as a double, so both getters must give the
         // same number.
         EXPECT_EQ(v->AsLargeInt(), 1LL << 40);
         EXPECT_EQ(v->AsFloat(), static_cast<double>(1LL << 40));
       }},
      {"word", ftWord, [](TDAParamValue* v) { v->SetAsWord(65535); },
       [](TDAParamValue* v) { EXPECT_EQ(v->AsInteger(), 65535); }},
      {"currency", ftCurrency, [](TDAParamValue* v) { v->SetAsCurrency(Currency::FromScaled(12345)); },
       [](TDAParamValue* v) {
         // Currency counts in ten-thousandths, so 12345 stands for 1.2345 and uses all four
         // decimals; a getter that rounded would show.
         EXPECT_EQ(v->AsCurrency(), Currency::FromScaled(12345));
         EXPECT_EQ(v->AsBCD(), Currency::FromScaled(12345));
       }},
      {"FMTBcd", ftFMTBcd, [](TDAParamValue* v) { v->SetAsFMTBCD(StrToBcd("12345678901234567.89")); },
       [](TDAParamValue* v) { EXPECT_EQ(BcdToStr(v->AsFMTBCD()), "12345678901234567.89"); }},
      {"timestamp", ftTimeStamp, [stamp](TDAParamValue* v) { v->SetAsSQLTimeStamp(stamp); },
       [stamp](TDAParamValue* v) { EXPECT_EQ(v->AsSQLTimeStamp(), stamp); }},
      {"boolean", ftBoolean, [](TDAParamValue* v) { v->SetAsBoolean(true); },
       [](TDAParamValue* v) { EXPECT_TRUE(v->AsBoolean()); }},
      {"date and time", ftDateTime, [](TDAParamValue* v) { v->SetAsDateTime(45356.75); },
       [](TDAParamValue* v) {
         // Day 45356 is 2024-03-05 and .75 of a day is 18:00, which the text gives as 6:00:00 in
         // the afternoon.
         EXPECT_EQ(v->AsDateTime(), 45356.75);
         EXPECT_EQ(v->AsString(), "2024-03-05 \xBF\xC0\xC8\xC4 6:00:00");  // 오후
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same setter and check run on an array element and then on a parameter with one value, so
    // the two ways of storing cannot drift apart unnoticed.
    TDAParam* array = AddArray(c.type, 2);
    c.set(array->Values(1));
    c.check(array->Values(1));
    TDAParam* single = Add(c.type);
    c.set(single->Values(0));
    c.check(single->Values(0));
  }
}

// IsNull := True on a DML array leaves one value, and that value is null (Null itself; Clear
// empties it).
TEST_F(ParamValues, SetIsNullOnAnArrayLeavesOneNullValue) {
  struct Case {
    const char* what;
    TFieldType type;
    std::function<void(TDAParam*)> reset;
    bool valueIsNull;
  };
  // The last column is where the two calls differ: SetIsNull leaves Null for both types, while
  // Clear leaves an integer empty but a blob still reads as Null.
  const Case cases[] = {
      {"IsNull integer", ftInteger, [](TDAParam* p) { p->SetIsNull(true); }, true},
      {"IsNull blob", ftBlob, [](TDAParam* p) { p->SetIsNull(true); }, true},
      {"Clear integer", ftInteger, [](TDAParam* p) { p->Clear(); }, false},
      {"Clear blob", ftBlob, [](TDAParam* p) { p->Clear(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDAParam* param = AddArray(c.type, 2);
    // The numbers go through the setter of the type, so the blob rows hold the texts "5" and "6".
    param->Values(0)->SetValue(5);
    param->Values(1)->SetValue(6);
    EXPECT_FALSE(param->IsNull());
    c.reset(param);
    EXPECT_EQ(param->ValueCount(), 1);
    EXPECT_TRUE(param->IsNull());
    if (c.valueIsNull)
      EXPECT_TRUE(VarIsNull(param->Value()));
    else
      EXPECT_TRUE(VarIsEmpty(param->Value()));
    // The accessor still works after the fall to one value: index 0 is now that value.
    EXPECT_EQ(param->Values(0)->AsString(), "");
  }
}

// IsNull := False leaves a DML array as it is.
TEST_F(ParamValues, SetIsNullFalseKeepsAnArray) {
  for (TFieldType type : {ftInteger, ftString, ftBlob}) {
    SCOPED_TRACE(static_cast<int>(type));
    TDAParam* param = AddArray(type, 2);
    param->Values(0)->SetValue(5);
    // Only True acts. False neither clears a value nor folds the array into one, and element 1,
    // never set, does not gain a value by it.
    param->SetIsNull(false);
    EXPECT_EQ(param->ValueCount(), 2);
    EXPECT_EQ(param->Values(0)->AsString(), "5");
    EXPECT_TRUE(param->Values(1)->IsNull());
  }
}

// Wide text of a wide memo stays whole as the value count changes and through element values.
TEST_F(ParamValues, WideMemoTextSurvivesCountChanges) {
  // The last character lies outside the 16-bit range and takes two units, so a step through a
  // legacy 8-bit code page or a cut between the units would show.
  const WideString text = u"가나다 \U0001F600";
  TDAParam* param = Add(ftWideMemo);
  param->SetAsWideString(text);
  param->SetValueCount(2);
  EXPECT_EQ(param->Values(0)->AsWideString(), text);
  // On an ftWideMemo parameter a wide variant stays wide, whereas an untyped parameter stores it
  // as 8-bit text.
  param->Values(1)->SetValue(Variant(text));
  EXPECT_EQ(param->Values(1)->AsWideString(), text);
  param->SetValueCount(1);
  EXPECT_EQ(param->AsWideString(), text);
  EXPECT_EQ(param->DataType(), ftWideMemo);
}

// Growing moves the single blob into element 0; an array set as the value starts afresh.
TEST_F(ParamValues, GrowingMovesTheBlobAndAnArrayValueReplacesIt) {
  TOwned<TBlob> blob(Create<TBlob>(false));
  blob->SetAsAnsiString("held");
  TDAParam* param = Add(ftBlob);
  param->SetAsBlobRef(blob.get());
  param->SetValueCount(2);
  EXPECT_EQ(param->Values(0)->AsBlobRef(), blob.get());
  // Two references, the test's and element 0's: the single value handed its reference over and did
  // not keep one beside the element.
  EXPECT_EQ(blob->RefCount(), 2);
  param->SetValueCount(1);
  EXPECT_EQ(param->AsBlobRef(), blob.get());
  EXPECT_EQ(blob->RefCount(), 2);

  param->SetValue(VarArrayOf({"first", "second"}));
  // The array's texts go into blobs of their own. Had "first" been written into the blob held so
  // far, its other holder would see the text change, which the next line rules out.
  EXPECT_EQ(blob->RefCount(), 1);
  EXPECT_EQ(blob->GetAsAnsiString(), "held");
  EXPECT_EQ(param->Values(0)->AsString(), "first");
}

TEST_F(ParamValues, ElementIsNullAndClear) {
  TDAParam* param = AddArray(ftInteger, 2);
  param->Values(0)->SetAsInteger(1);
  // As on the whole parameter, False changes nothing.
  param->Values(0)->SetIsNull(false);
  EXPECT_EQ(param->Values(0)->AsInteger(), 1);
  // Empties this element only; the array keeps its two places.
  param->Values(0)->Clear();
  EXPECT_TRUE(param->Values(0)->IsNull());
  EXPECT_TRUE(VarIsEmpty(param->Values(0)->Value()));
  EXPECT_EQ(param->ValueCount(), 2);
}

TEST(ParamValuesOutsideACollection, GrowingIsAnAssertion) {
  // A parameter without a collection keeps to one value. The failed growth has to leave the count
  // and the value 1 as they were, so the assertion must come before any change.
  TOwned<TDAParam> param(Create<TDAParam>(nullptr));
  param->SetAsInteger(1);
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { param->SetValueCount(2); })),
            "Assertion failure");
  EXPECT_EQ(param->ValueCount(), 1);
  EXPECT_EQ(param->AsInteger(), 1);
}

// Without a connection any type may form an array.
TEST_F(ParamValues, WithoutAConnectionEveryTypeFormsAnArray) {
  // ftGuid, ftVariant and ftADT are types that a connection refuses as arrays, as a later test
  // shows; here there is no connection to ask.
  for (TFieldType type : {ftGuid, ftVariant, ftADT, ftInteger}) {
    TDAParam* param = AddArray(type, 2);
    EXPECT_EQ(param->ValueCount(), 2) << static_cast<int>(type);
  }
}

// A parameter whose cursors are objects, as a provider's parameter has them.
class TCursorParam : public TDAParam {
  HALVOY_CLASS(TCursorParam, TDAParam)
 public:
  using TDAParam::TDAParam;
  // Adds ftCursor to the types whose values are objects and leaves the rest to the base class. The
  // tests below need this to put counted objects into cursor parameters.
  bool IsObjectDataType(TFieldType dataType) const override {
    return dataType == ftCursor || TDAParam::IsObjectDataType(dataType);
  }
};
HALVOY_COLLECTION_ITEM_IMPL(TCursorParam, TDAParam)

// Shrinking to one value hands element 0's object to the single value; the elements cut off
// let go of theirs.
TEST(ParamValuesOfObjects, ShrinkingKeepsElementZerosObject) {
  // Made outside the block and held by the test, so the counts can still be read after the
  // collection is gone.
  TVariantObject* first = Create<TVariantObject>();
  TVariantObject* second = Create<TVariantObject>();
  {
    // The item class makes CreateParam produce a TCursorParam in place of the plain parameter.
    TDAParams params(nullptr, CollectionItemClass<TCursorParam>());
    TDAParam* param = params.CreateParam(ftCursor, "C", ptInput);
    param->SetValueCount(2);
    param->Values(0)->SetAsObject(first);
    param->Values(1)->SetAsObject(second);
    EXPECT_EQ(first->RefCount(), 2);
    EXPECT_EQ(param->Values(1)->GetAsObject(), second);

    param->SetValueCount(1);
    EXPECT_EQ(param->GetObject(), first);
    // Still 2: the object moved from the element to the single value without gaining or losing a
    // reference, while the second one is back to the test's own.
    EXPECT_EQ(first->RefCount(), 2);
    EXPECT_EQ(second->RefCount(), 1);
    EXPECT_FALSE(param->IsNull());

    // Growing again moves the single object back into element 0.
    param->SetValueCount(2);
    EXPECT_EQ(param->Values(0)->GetAsObject(), first);
    EXPECT_EQ(first->RefCount(), 2);
    // Leaves a single value, so the collection here frees a parameter that holds its object
    // directly; freeing one that is still an array is the next test's case.
    param->SetValueCount(1);
  }
  EXPECT_EQ(first->RefCount(), 1);
  first->Free();
  second->Free();
}

// A parameter freed while an array lets go of every element's object, whatever its type.
TEST(ParamValuesOfObjects, FreeingAnArrayReleasesTheElementObjects) {
  TVariantObject* first = Create<TVariantObject>();
  TVariantObject* second = Create<TVariantObject>();
  {
    TDAParams params(nullptr, CollectionItemClass<TCursorParam>());
    TDAParam* param = params.CreateParam(ftCursor, "C", ptInput);
    param->SetValueCount(3);
    param->Values(0)->SetAsObject(first);
    // Element 1 stays without an object, so the release also has to cope with a gap.
    param->Values(2)->SetAsObject(second);
    EXPECT_EQ(first->RefCount(), 2);
    EXPECT_EQ(second->RefCount(), 2);
  }
  // The collection went out of scope with its parameter still an array; only the test's own
  // references are left.
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_EQ(second->RefCount(), 1);
  first->Free();
  second->Free();
}

// Parameters of a command on a connection.
class TConnectedParams : public TDAParams {
 public:
  explicit TConnectedParams(TCustomDAConnection* connection) : connection_(connection) {}
  // This is how a parameter finds the connection whose map and command class judge its type.
  TCustomDAConnection* GetConnection() const override { return connection_; }

 private:
  // Not owned. The tests declare the connection before the collection, so it is destroyed after
  // it.
  TCustomDAConnection* connection_;
};

// A provider's map that sends integers as variants.
class TVariantIntegerMap : public TFieldTypeMap {
  HALVOY_CLASS(TVariantIntegerMap, TFieldTypeMap)
 public:
  // Static, so it hides the base routine and does not override it; it is reached through the class
  // value that the connection below returns. Types other than ftInteger keep the base mapping.
  static Word GetDataType(TFieldType fieldType, Word subDataType) {
    return fieldType == ftInteger ? dtVariant : TFieldTypeMap::GetDataType(fieldType, subDataType);
  }
};
HALVOY_FIELD_TYPE_MAP_IMPL(TVariantIntegerMap, TFieldTypeMap)

class TVariantIntegerConnection : public TCustomDAConnection {
 public:
  using TCustomDAConnection::TCustomDAConnection;
  // Returning another map class is the only difference from the plain connection, so a changed
  // result in the test comes from the map.
  TFieldTypeMapClass GetFieldTypeMapClass() const override {
    return FieldTypeMapClassOf<TVariantIntegerMap>();
  }
};

// The connection's map turns the field type into an internal type, which the server command must
// be able to send as an array.
TEST(ParamValuesOnAConnection, ArrayTypesAreCheckedWithTheConnection) {
  struct Case {
    TFieldType type;
    bool allowed;
  };
  // ftUnknown is allowed, so a parameter can become an array before its type is settled; the type
  // is checked again when it changes, as the end of this test shows.
  const Case cases[] = {
      {ftInteger, true}, {ftString, true},   {ftWideMemo, true}, {ftBlob, true},    {ftUnknown, true},
      {ftGuid, false},   {ftVariant, false}, {ftADT, false},     {ftCursor, false}, {ftDataSet, false},
  };
  TOwned<TCustomDAConnection> connection(Create<TCustomDAConnection>(nullptr));
  TConnectedParams params(connection.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    TDAParam* param = params.CreateParam(c.type, "P", ptInput);
    const std::string raised = Raised([&] { param->SetValueCount(3); });
    // A refused count leaves the parameter with its one value and its type.
    EXPECT_EQ(raised, c.allowed ? "<none>" : SDataTypeNotAllowedForArray);
    EXPECT_EQ(param->ValueCount(), c.allowed ? 3 : 1);
    EXPECT_EQ(param->DataType(), c.type);
  }

  // An array refuses a type change to a type the command cannot send, and keeps its elements.
  TDAParam* param = params.CreateParam(ftInteger, "Q", ptInput);
  param->SetValue(VarArrayOf({1, 2}));
  EXPECT_EQ(Raised([&] { param->SetDataType(ftGuid); }), SDataTypeNotAllowedForArray);
  EXPECT_EQ(param->DataType(), ftInteger);
  EXPECT_EQ(param->Values(1)->AsInteger(), 2);
  // Two empty values name no type, and an array without a type is allowed, so this replacement
  // passes where the change to ftGuid did not.
  EXPECT_EQ(Raised([&] { param->SetValue(VarArrayOf({Variant(), Variant()})); }), "<none>");
}

TEST(ParamValuesOnAConnection, TheConnectionsOwnMapDecides) {
  TOwned<TCustomDAConnection> connection(Create<TVariantIntegerConnection>(nullptr));
  TConnectedParams params(connection.get());
  TDAParam* integers = params.CreateParam(ftInteger, "P", ptInput);
  // The map turns ftInteger into dtVariant, which cannot be sent as an array, although the plain
  // connection in the test above takes integers. Words keep the base mapping and pass, so the
  // refusal comes from the map alone.
  EXPECT_EQ(Raised([&] { integers->SetValueCount(2); }), SDataTypeNotAllowedForArray);
  TDAParam* words = params.CreateParam(ftWord, "Q", ptInput);
  EXPECT_EQ(Raised([&] { words->SetValueCount(2); }), "<none>");
}

// A provider whose command sends arrays of 32-bit integers only.
class TIntegerArrayCommand : public test::TFakeCommand {
  HALVOY_CLASS(TIntegerArrayCommand, test::TFakeCommand)
 public:
  // Static, so the question can be put to the class without a command object; TDalCommandMetaOf in
  // the macro below takes it up from there.
  static bool IsAllowedArrayType(Word dataType) { return dataType == dtInt32; }
};
HALVOY_CLASS_IMPL_META(TIntegerArrayCommand, test::TFakeCommand, TDalCommandMetaOf<TIntegerArrayCommand>)

class TIntegerArrayServer : public test::TFakeConnection {
  HALVOY_CLASS(TIntegerArrayServer, test::TFakeConnection)
 public:
  // Names the command class that judges array types once this server connection is in place.
  TClass GetCommandClass() override { return TIntegerArrayCommand::StaticClass(); }
};
HALVOY_CLASS_IMPL(TIntegerArrayServer, test::TFakeConnection)

TEST(ParamValuesOnAConnection, TheServerCommandClassDecides) {
  TOwned<test::TFakeDAConnection> connection(Create<test::TFakeDAConnection>(nullptr));
  TConnectedParams params(connection.get());
  TDAParam* words = params.CreateParam(ftWord, "P", ptInput);
  // No server connection exists yet, and words, which are not dtInt32, are still let through.
  EXPECT_EQ(Raised([&] { words->SetValueCount(2); }), "<none>");

  // Set before the server connection is made, because the connection creates it from this class
  // and then keeps it. From then on integers still pass, while strings, which the plain connection
  // takes, are refused.
  connection->ServerClass = TIntegerArrayServer::StaticClass();
  connection->EnsureServerConnection();
  TDAParam* integers = params.CreateParam(ftInteger, "Q", ptInput);
  EXPECT_EQ(Raised([&] { integers->SetValueCount(2); }), "<none>");
  TDAParam* strings = params.CreateParam(ftString, "R", ptInput);
  EXPECT_EQ(Raised([&] { strings->SetValueCount(2); }), SDataTypeNotAllowedForArray);
}

}  // namespace
}  // namespace halvoy
