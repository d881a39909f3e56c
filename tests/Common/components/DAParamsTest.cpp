/*
 * Tests parameters that can hold one value, an array of values for repeated execution, or a
 * reference-counted blob. Most tests create a parameter in a collection, write through one
 * accessor and read type, null state and value count through others, since a write can change all
 * three. Blob tests follow the reference count: the test holds one reference, each parameter value
 * holding the blob another, and retyping, replacing or freeing must give it back. The collection
 * tests cover assignment to and from plain parameters, lookup by name, change tracking and
 * releasing server resources.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Common/CommonConsts.h"
#include "Common/components/DAParams.h"
#include "Common/store/Blob.h"
#include "platform/db/Fields.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/SqlTimeStampVariant.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::AssertionText;
using test::RaisedMessage;

// Builds a zero-based one-dimensional array: {10, 20, 30} gets the bounds 0 to 2, and i moves on
// by one with each element stored.
Variant IntArray(std::initializer_list<int> values) {
  Variant result = VarArrayCreate({0, static_cast<Integer>(values.size()) - 1}, varInteger);
  Integer i = 0;
  for (int value : values) VarArrayPut(result, Variant(value), {i++});
  return result;
}

// Bytes in an array variant are treated as one binary value, unlike the integer array above, which
// means several values.
Variant ByteArray(const TBytes& bytes) { return BytesToVarArray(bytes.data(), bytes.size()); }

// A blob that counts the requests to let go of its server resources.
class TCountingBlob : public TBlob {
  HALVOY_CLASS(TCountingBlob, TBlob)
 public:
  Integer disconnects = 0;
  // Only counts and does not call the base, so the blob stays usable and the count can be read
  // afterwards.
  void Disconnect() override { ++disconnects; }
};
HALVOY_CLASS_IMPL(TCountingBlob, TBlob)

TEST(DAParam, NewParameterIsBoundSingleAndNull) {
  TDAParams params;
  TDAParam* p = params.CreateParam(ftUnknown, "P", ptInput);
  EXPECT_TRUE(p->Bound());
  EXPECT_EQ(p->ValueCount(), 1);
  EXPECT_TRUE(p->IsNull());
  // With an unknown type there is no object yet; one appears only when a blob type is set or a
  // blob is asked for.
  EXPECT_EQ(p->GetObject(), nullptr);
  EXPECT_EQ(p->DataType(), ftUnknown);
}

TEST(DAParam, TypeFollowsTheVariantWhenUnknown) {
  // Each row pairs a variant with the type an untyped parameter takes from it. The 8-bit integers
  // widen to ftSmallint, signed or not, and a currency value becomes ftBCD, not ftFloat. Wide text
  // and a byte array leave the type unknown, but the value is stored all the same.
  const struct {
    Variant value;
    TFieldType type;
  } cases[] = {
      {Variant(static_cast<short>(-2)), ftSmallint},
      {Variant(static_cast<signed char>(-2)), ftSmallint},
      {Variant(static_cast<unsigned char>(2)), ftSmallint},
      {Variant(2), ftInteger},
      {Variant(2u), ftInteger},
      {Variant(2.5f), ftFloat},
      {Variant(2.5), ftFloat},
      {Variant(Currency::FromScaled(25000)), ftBCD},
      {VarFromDateTime(2.0), ftDateTime},
      {Variant(true), ftBoolean},
      {Variant(static_cast<unsigned short>(2)), ftWord},
      {Variant(2LL), ftLargeint},
      {Variant(2ULL), ftLargeint},
      {Variant("text"), ftString},
      {VarSQLTimeStampCreate(TSQLTimeStamp{2021, 5, 6, 7, 8, 9, 10}), ftTimeStamp},
      {VarFMTBcdCreate(String("2.25")), ftFMTBcd},
      {Variant(u"wide"), ftUnknown},
      {ByteArray({1, 2}), ftUnknown},
  };
  for (const auto& c : cases) {
    // Each row needs an untyped parameter of its own, since the type taken from one value would
    // otherwise influence the next.
    TDAParams params;
    TDAParam* p = params.CreateParam(ftUnknown, "P", ptInput);
    p->SetValue(c.value);
    EXPECT_EQ(p->DataType(), c.type) << VarTypeAsText(VarType(c.value));
    EXPECT_EQ(p->ValueCount(), 1) << VarTypeAsText(VarType(c.value));
    EXPECT_FALSE(p->IsNull()) << VarTypeAsText(VarType(c.value));
  }
}

TEST(DAParam, DMLArrayAndSingleValue) {
  TDAParams params;
  TDAParam* p = params.CreateParam(ftUnknown, "P", ptInput);
  p->SetValue(IntArray({10, 20, 30}));
  EXPECT_EQ(p->ValueCount(), 3);
  // The type comes from the array's elements, so an array of integers types the parameter like one
  // integer would.
  EXPECT_EQ(p->DataType(), ftInteger);
  EXPECT_FALSE(p->IsNull());
  // The collection reports the number of values of its array parameter, which is the number of
  // executions to run.
  EXPECT_EQ(params.GetValueCount(), 3);
  const Variant all = p->Value();
  ASSERT_TRUE(VarIsArray(all));
  // Compares the distance between the bounds, and the next line starts from the low bound, so the
  // test does not depend on where the returned array begins.
  EXPECT_EQ(VarArrayHighBound(all, 1) - VarArrayLowBound(all, 1), 2);
  EXPECT_EQ(VarArrayGet(all, {VarArrayLowBound(all, 1) + 1}), Variant(20));

  // Readers for one value cannot choose among three, so each is expected to raise and not to
  // return the first element.
  const std::pair<const char*, std::function<void()>> getters[] = {
      {"AsInteger", [&] { p->AsInteger(); }},
      {"AsSmallInt", [&] { p->AsSmallInt(); }},
      {"AsString", [&] { p->AsString(); }},
      {"AsAnsiString", [&] { p->AsAnsiString(); }},
      {"AsWideString", [&] { p->AsWideString(); }},
      {"AsBytes", [&] { p->AsBytes(); }},
      {"AsFloat", [&] { p->AsFloat(); }},
      {"AsLargeInt", [&] { p->AsLargeInt(); }},
      {"AsSQLTimeStamp", [&] { p->AsSQLTimeStamp(); }},
      {"AsBlobRef", [&] { p->AsBlobRef(); }},
      {"AsMemoRef", [&] { p->AsMemoRef(); }},
  };
  for (const auto& [name, get] : getters) {
    EXPECT_EQ(RaisedMessage<EDatabaseError>(get), SInvalidSingleValueAccess) << name;
    // A refused read must not have reduced the array.
    EXPECT_EQ(p->ValueCount(), 3) << name;
  }

  // Text written as text keeps the array; every other writer makes the parameter single.
  p->SetText("5");
  EXPECT_EQ(p->ValueCount(), 3);

  struct Reducer {
    const char* name;
    std::function<void()> set;
    std::function<void()> check;
  };
  // The lambdas capture the variable p by reference. The loop points it at a new parameter for
  // each row, and the setters and checks then act on that one.
  const Reducer reducers[] = {
      {"AsInteger", [&] { p->SetAsInteger(5); }, [&] { EXPECT_EQ(p->AsInteger(), 5); }},
      {"AsSmallInt", [&] { p->SetAsSmallInt(-5); }, [&] { EXPECT_EQ(p->AsInteger(), -5); }},
      {"AsWord", [&] { p->SetAsWord(5); }, [&] { EXPECT_EQ(p->DataType(), ftWord); }},
      {"AsLargeInt", [&] { p->SetAsLargeInt(1LL << 40); }, [&] { EXPECT_EQ(p->AsLargeInt(), 1LL << 40); }},
      {"AsFloat", [&] { p->SetAsFloat(0.5); }, [&] { EXPECT_EQ(p->AsFloat(), 0.5); }},
      {"AsString", [&] { p->SetAsString("s"); }, [&] { EXPECT_EQ(p->AsString(), "s"); }},
      {"AsWideString", [&] { p->SetAsWideString(u"w"); }, [&] { EXPECT_EQ(p->AsWideString(), u"w"); }},
      {"AsBytes",
       [&] {
         p->SetAsBytes({1, 2});
       },
       [&] {
         EXPECT_EQ(p->AsBytes(), (TBytes{1, 2}));
       }},
      {"Value", [&] { p->SetValue(7); }, [&] { EXPECT_EQ(p->AsInteger(), 7); }},
      {"IsNull", [&] { p->SetIsNull(true); }, [&] { EXPECT_TRUE(p->IsNull()); }},
      {"Clear", [&] { p->Clear(); }, [&] { EXPECT_TRUE(p->IsNull()); }},
      {"AsBlob", [&] { p->SetAsBlob("b"); }, [&] { EXPECT_EQ(p->AsString(), "b"); }},
      {"AsMemo", [&] { p->SetAsMemo("m"); }, [&] { EXPECT_EQ(p->AsString(), "m"); }},
  };
  for (const Reducer& r : reducers) {
    SCOPED_TRACE(r.name);
    // A new parameter for each row, so the type starts unknown again; it is named after the row
    // and stays in the same collection.
    p = params.CreateParam(ftUnknown, r.name, ptInput);
    p->SetValue(IntArray({1, 2, 3}));
    // Without three values beforehand, the count of one after the write would prove nothing.
    ASSERT_EQ(p->ValueCount(), 3) << r.name;
    r.set();
    EXPECT_EQ(p->ValueCount(), 1) << r.name;
    r.check();
  }

  // A byte array is one value, not three.
  TDAParam* bytes = params.CreateParam(ftVarBytes, "B", ptInput);
  bytes->SetValue(ByteArray({7, 8, 9}));
  EXPECT_EQ(bytes->ValueCount(), 1);
  EXPECT_EQ(bytes->AsBytes(), (TBytes{7, 8, 9}));
}

TEST(DAParam, BlobValue) {
  // These are the types whose value lives in an object. The same steps run over all of them, and
  // only ftWideMemo gets a Unicode blob.
  for (TFieldType type : {ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftWideMemo}) {
    TDAParams params;
    TDAParam* p = params.CreateParam(type, "B", ptInput);
    // The blob exists as soon as the type is set, yet the parameter is still null because nothing
    // has been written.
    ASSERT_NE(p->AsBlobRef(), nullptr) << type;
    EXPECT_EQ(p->AsBlobRef()->IsUnicode(), type == ftWideMemo) << type;
    EXPECT_TRUE(p->IsNull()) << type;
    EXPECT_TRUE(VarIsNull(p->Value())) << type;

    p->SetValue("text");
    EXPECT_FALSE(p->IsNull()) << type;
    EXPECT_EQ(p->Value(), Variant("text")) << type;
    EXPECT_EQ(p->AsString(), "text") << type;
    EXPECT_EQ(p->AsBlobRef()->GetAsAnsiString(), "text") << type;

    p->SetValue(Null());
    EXPECT_TRUE(p->IsNull()) << type;
    EXPECT_TRUE(VarIsNull(p->Value())) << type;

    // Zero bytes at both the start and the end show that the content is handled by length and not
    // as terminated text.
    const TBytes bytes = {0, 1, 0xFF, 0};
    p->SetValue(ByteArray(bytes));
    EXPECT_EQ(p->ValueCount(), 1) << type;
    EXPECT_EQ(p->AsBytes(), bytes) << type;
    if (type != ftWideMemo) {
      // The explicit length 4 is needed: built from the bare literal, the string would end at the
      // first zero byte and be empty.
      EXPECT_EQ(p->Value(), Variant(String("\0\1\xFF\0", 4))) << type;
    }

    // Unassigned has the same effect as Null on a blob parameter.
    p->SetValue(Unassigned());
    EXPECT_TRUE(p->IsNull()) << type;
    p->SetValue("again");
    p->Clear();
    EXPECT_TRUE(p->IsNull()) << type;
    // Clearing the null flag after Clear gives an empty value that is not null, so "no value" and
    // "empty text" remain distinct.
    p->SetIsNull(false);
    EXPECT_FALSE(p->IsNull()) << type;
    EXPECT_EQ(p->AsString(), "") << type;
  }

  TDAParams params;
  TDAParam* wide = params.CreateParam(ftWideMemo, "W", ptInput);
  // Mixes Hangul with a character outside the basic plane, which takes two UTF-16 units; both have
  // to survive the round trip.
  wide->SetAsWideString(u"가나다 \U0001F600");
  EXPECT_EQ(wide->AsWideString(), u"가나다 \U0001F600");
}

TEST(DAParam, BlobReferencesAreShared) {
  TDAParams params;
  TDAParam* p = params.CreateParam(ftUnknown, "B", ptInput);
  // The count starts at 1 for the reference held here. It reaches 2 when the parameter takes the
  // blob and must be back at 1 by the end.
  TOwned<TBlob> blob(Create<TBlob>(false));
  blob->SetAsAnsiString("shared");
  p->SetAsBlobRef(blob.get());
  EXPECT_EQ(p->DataType(), ftBlob);
  EXPECT_EQ(blob->RefCount(), 2);
  EXPECT_EQ(p->AsBlobRef(), blob.get());
  EXPECT_EQ(p->Value(), Variant("shared"));
  // Changed through the blob, not the parameter; the parameter shows the new text because it holds
  // the same object.
  blob->SetAsAnsiString("changed");
  EXPECT_EQ(p->AsString(), "changed");

  TOwned<TBlob> uni(Create<TBlob>(true));
  // The type follows the blob given: a Unicode blob passed as a memo makes the parameter
  // ftWideMemo.
  p->SetAsMemoRef(uni.get());
  EXPECT_EQ(p->DataType(), ftWideMemo);
  EXPECT_EQ(blob->RefCount(), 1) << "the previous blob is released";
  EXPECT_EQ(uni->RefCount(), 2);

  // A type without objects lets the blob go.
  p->SetDataType(ftInteger);
  EXPECT_EQ(uni->RefCount(), 1);
  EXPECT_EQ(p->GetObject(), nullptr);

  // An unknown parameter asked for its blob becomes a blob or memo parameter.
  TDAParam* q = params.CreateParam(ftUnknown, "Q", ptInput);
  EXPECT_NE(q->AsMemoRef(), nullptr);
  EXPECT_EQ(q->DataType(), ftMemo);
  TDAParam* i = params.CreateParam(ftInteger, "I", ptInput);
  // The conversion on demand is for unknown parameters only. One already typed as integer answers
  // null and stays as it is.
  EXPECT_EQ(i->AsBlobRef(), nullptr);

  // The reference is taken again so that clearing the collection has something to release.
  p->SetAsBlobRef(blob.get());
  params.Clear();
  EXPECT_EQ(blob->RefCount(), 1) << "a freed parameter releases its blob";
}

// An object dropped, or a type without objects, leaves no value behind.
TEST(DAParam, AnObjectLetGoOfLeavesNoValue) {
  // Lists the ways to let go of an object with the type left afterwards. Passing nil keeps or
  // selects a blob type, while a plain type replaces it.
  const struct {
    const char* what;
    std::function<void(TDAParam*)> drop;
    TFieldType type;
  } cases[] = {
      {"blob reference nil", [](TDAParam* p) { p->SetAsBlobRef(nullptr); }, ftBlob},
      {"memo reference nil", [](TDAParam* p) { p->SetAsMemoRef(nullptr); }, ftMemo},
      {"object nil", [](TDAParam* p) { p->SetObject(nullptr); }, ftBlob},
      {"to text", [](TDAParam* p) { p->SetDataType(ftString); }, ftString},
      {"to wide text", [](TDAParam* p) { p->SetDataType(ftWideString); }, ftWideString},
      {"to integer", [](TDAParam* p) { p->SetDataType(ftInteger); }, ftInteger},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TDAParams params;
    TDAParam* p = params.CreateParam(ftUnknown, "B", ptInput);
    TOwned<TBlob> blob(Create<TBlob>(false));
    blob->SetAsAnsiString("held");
    p->SetAsBlobRef(blob.get());
    // Confirms that there is a value to lose before it is dropped.
    EXPECT_FALSE(p->IsNull());
    c.drop(p);
    EXPECT_EQ(blob->RefCount(), 1);
    EXPECT_EQ(p->DataType(), c.type);
    EXPECT_TRUE(p->IsNull());
    EXPECT_EQ(p->AsString(), "");
    // Both null and empty variants are accepted here; what matters is that no trace of the object
    // is left to read.
    EXPECT_TRUE(VarIsNull(p->Value()) || VarIsEmpty(p->Value()));
  }
  // Text that happens to read like the placeholder is a value like any other.
  TDAParams params;
  TDAParam* text = params.CreateParam(ftString, "T", ptInput);
  text->SetAsString("Object");
  text->SetDataType(ftWideString);
  EXPECT_EQ(text->AsString(), "Object");
}

TEST(DAParam, TypeChangeRules) {
  // Each row sets a value under one type and changes to another. Moving to a different object type
  // discards even the content of a blob: ftBlob with "content" becomes a null ftGraphic. Text "12"
  // changed to ftInteger keeps a value.
  const struct {
    TFieldType from;
    Variant value;
    TFieldType to;
    bool hasObject;
    bool isNull;
  } cases[] = {
      // A new object type starts with an empty object of its own.
      {ftString, Variant("text"), ftMemo, true, true},
      {ftString, Variant("text"), ftWideMemo, true, true},
      {ftInteger, Variant(5), ftBlob, true, true},
      {ftBlob, Variant("content"), ftGraphic, true, true},
      // Leaving the object types drops the object; plain values convert.
      {ftMemo, Variant("content"), ftInteger, false, true},
      {ftString, Variant("12"), ftInteger, false, false},
      {ftInteger, Variant(12), ftString, false, false},
  };
  for (const auto& c : cases) {
    TDAParams params;
    TDAParam* p = params.CreateParam(c.from, "P", ptInput);
    p->SetValue(c.value);
    // Any value other than zero will do; it makes the reset of the sub type by the type change
    // visible.
    p->SetSubDataType(7);
    p->SetDataType(c.to);
    EXPECT_EQ(p->DataType(), c.to) << c.from << " -> " << c.to;
    EXPECT_EQ(p->SubDataType(), 0) << c.from << " -> " << c.to;
    EXPECT_EQ(p->GetObject() != nullptr, c.hasObject) << c.from << " -> " << c.to;
    EXPECT_EQ(p->IsNull(), c.isNull) << c.from << " -> " << c.to;
  }
}

TEST(DAParam, TextOfDatesAndUnicodeTargets) {
  TDAParams params;
  TDAParam* p = params.CreateParam(ftUnknown, "P", ptInput);
  // A date-time counts days with the time as a fraction, so date and time can simply be added: 29
  // February 2024, 13:05:06.
  const TDateTime when = EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 6, 0);
  // A pure date reads back in year-month-day form, whereas a date with a time uses the general
  // date-time text.
  p->SetAsDate(EncodeDate(2024, 2, 29));
  EXPECT_EQ(p->AsString(), "2024-02-29");
  p->SetAsDateTime(when);
  EXPECT_EQ(p->AsString(), DateTimeToStr(when));
  EXPECT_EQ(p->AsWideString(), AnsiToWide(DateTimeToStr(when)));

  // An 8-bit text given to a wide parameter arrives as UTF-16.
  p->SetDataType(ftFixedWideChar);
  // Two bytes go in and one UTF-16 character comes out, so the conversion happens when the value
  // is written; the declared wide type is kept.
  p->SetAsString("\xC7\xD1");  // 한 in code page 949
  EXPECT_EQ(p->DataType(), ftFixedWideChar);
  EXPECT_EQ(VarType(p->Value()), varOleStr);
  EXPECT_EQ(p->AsWideString(), u"한");

  p->SetDataType(ftInteger);
  // Bytes written to an integer parameter retype it to ftVarBytes. A parameter already declared
  // ftBytes keeps its type.
  p->SetAsBytes({1});
  EXPECT_EQ(p->DataType(), ftVarBytes);
  p->SetDataType(ftBytes);
  p->SetAsBytes({2});
  EXPECT_EQ(p->DataType(), ftBytes);
}

TEST(DAParam, FieldValueTyping) {
  struct Case {
    const char* name;
    std::function<TField*(TComponent*)> make;
    TFieldType type;
  };
  // Returns a field maker for the given flags. They are captured by copy because the maker is
  // called after this function has returned.
  const auto text = [](bool fixed, bool wide) {
    return [fixed, wide](TComponent* owner) -> TField* {
      TStringField* field = wide ? Create<TWideStringField>(owner) : Create<TStringField>(owner);
      field->SetSize(10);
      field->SetFixedChar(fixed);
      return field;
    };
  };
  // The memo's size is the deciding input: the makers are used with 255 and 256, on either side of
  // the limit between memo and text.
  const auto memo = [](bool wide, Integer size) {
    return [wide, size](TComponent* owner) -> TField* {
      // The casts give both branches of the conditional the same pointer type.
      TBlobField* field = wide ? static_cast<TBlobField*>(Create<TWideMemoField>(owner))
                               : static_cast<TBlobField*>(Create<TMemoField>(owner));
      field->SetSize(size);
      return field;
    };
  };
  // Fixed-width fields map to the fixed types and the others to the variable ones. A memo field
  // with size 255 stays a memo, while 256 makes the parameter a string type, wide or not as the
  // field is.
  const Case cases[] = {
      {"fixed string", text(true, false), ftFixedChar},
      {"string", text(false, false), ftString},
      {"fixed wide string", text(true, true), ftFixedWideChar},
      {"wide string", text(false, true), ftWideString},
      {"long memo", memo(false, 256), ftString},
      {"short memo", memo(false, 255), ftMemo},
      {"long wide memo", memo(true, 256), ftWideString},
      {"short wide memo", memo(true, 255), ftWideMemo},
      {"integer", [](TComponent* owner) -> TField* { return Create<TIntegerField>(owner); }, ftInteger},
  };
  for (const Case& c : cases) {
    // Owns the field made for this row and frees it when the row ends.
    auto owner = MakeOwned<TComponent>(nullptr);
    TField* field = c.make(owner.get());
    TDAParams params;
    // Starts as a blob parameter, so each row also shows that the field's type replaces one
    // already set.
    TDAParam* p = params.CreateParam(ftBlob, "P", ptInput);
    p->AssignFieldValue(field, Variant("12"));
    EXPECT_EQ(p->DataType(), c.type) << c.name;
    EXPECT_EQ(p->AsString(), "12") << c.name;
    // Null goes through the same field typing and must leave no rest of "12" behind.
    p->AssignFieldValue(field, Null());
    EXPECT_TRUE(p->IsNull()) << c.name;
  }
}

TEST(DAParam, AssignFromFieldsListsAndStreams) {
  auto ds = test::MakeDataSet({{"CODE", dtAnsiText, 4}, {"NOTE", dtMemo}},
                              {{Variant("AB"), Variant(String("long note"))}});
  ds->Open();
  TDAParams params;
  // Name, type and direction are all unset, which leaves them open to be filled from the field.
  TDAParam* p = params.CreateParam(ftUnknown, "", ptUnknown);
  p->Assign(ds->FieldByName("CODE"));
  EXPECT_EQ(p->Name(), "CODE");
  EXPECT_EQ(p->DataType(), ftString);
  EXPECT_EQ(p->AsString(), "AB");
  p->Assign(ds->FieldByName("NOTE"));
  EXPECT_EQ(p->DataType(), ftMemo);
  EXPECT_EQ(p->AsString(), "long note");

  // A field can be written only while its record is being edited, and Post stores the change
  // before it is read back.
  ds->Edit();
  p->SetAsMemo("from the parameter");
  // The opposite direction: here the field pulls its value out of the parameter.
  ds->FieldByName("NOTE")->Assign(p);
  ds->Post();
  EXPECT_EQ(ds->FieldByName("NOTE")->AsString(), "from the parameter");

  TStringList lines;
  lines.Add("one");
  lines.Add("two");
  // A string list is taken as its whole text, line breaks included, and makes the parameter a
  // memo.
  p->Assign(&lines);
  EXPECT_EQ(p->DataType(), ftMemo);
  EXPECT_EQ(p->AsString(), lines.Text());

  // The stream is read from its start whatever its position.
  TMemoryStream stream;
  // Writing leaves the position at 3, the end of the stream, so reading from there would give
  // nothing.
  stream.Write("xyz", 3);
  p->LoadFromStream(&stream, ftBlob);
  EXPECT_EQ(p->DataType(), ftBlob);
  EXPECT_EQ(p->AsString(), "xyz");
  // Two different refusals with the same text follow. After an integer was written, loading a
  // stream raises a database error. A memo parameter asked to load as ftString fails as an
  // assertion instead.
  p->SetAsInteger(1);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { p->LoadFromStream(&stream, ftBlob); }),
            SDataTypeNotSupported);
  p->SetDataType(ftMemo);
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { p->LoadFromStream(&stream, ftString); })),
            SDataTypeNotSupported);
}

TEST(DAParams, AssignBetweenCollections) {
  TParams plainSingles;
  plainSingles.CreateParam(ftInteger, "PLAIN", ptInput)->SetAsInteger(-9);
  // Fetches the plain parameter again on each call instead of keeping a pointer.
  const auto plainId = [&] { return plainSingles[0]; };
  TDAParams source;
  // The source covers the cases copying must tell apart: a value with size and national flag, a
  // filled blob, an untouched memo, an explicit null with output direction and an array.
  TDAParam* id = source.CreateParam(ftInteger, "ID", ptInput);
  id->SetAsInteger(42);
  id->SetSize(4);
  id->SetNational(true);
  TDAParam* blob = source.CreateParam(ftBlob, "DATA", ptInput);
  blob->SetAsBlob("payload");
  TDAParam* memo = source.CreateParam(ftMemo, "NOTE", ptInput);
  source.CreateParam(ftString, "EMPTY", ptOutput)->Clear();
  TDAParam* rows = source.CreateParam(ftUnknown, "ROWS", ptInput);
  rows->SetValue(IntArray({1, 2, 3}));

  TDAParams copy;
  copy.Assign(&source);
  ASSERT_EQ(copy.Count(), 5);
  EXPECT_EQ(copy.ParamByName("ID")->AsInteger(), 42);
  EXPECT_EQ(copy.ParamByName("ID")->Size(), 4);
  EXPECT_TRUE(copy.ParamByName("ID")->National());
  EXPECT_EQ(copy.ParamByName("DATA")->AsBlobRef(), blob->AsBlobRef()) << "a blob is shared, not copied";
  // One reference belongs to the source parameter and one to the copy; no third copy of the
  // content exists.
  EXPECT_EQ(blob->AsBlobRef()->RefCount(), 2);
  EXPECT_EQ(copy.ParamByName("NOTE")->AsBlobRef(), memo->AsBlobRef());
  EXPECT_TRUE(copy.ParamByName("EMPTY")->IsNull());
  EXPECT_EQ(copy.ParamByName("EMPTY")->ParamType(), ptOutput);
  EXPECT_EQ(copy.ParamByName("ROWS")->ValueCount(), 3);
  // The source row was created untyped, so the type found here was inferred from the array and
  // then carried over.
  EXPECT_EQ(copy.ParamByName("ROWS")->DataType(), ftInteger);
  EXPECT_EQ(VarArrayGet(copy.ParamByName("ROWS")->Value(), {2}), Variant(3));

  // An array takes over a single value whole, and a single value an array.
  TDAParams arrays;
  TDAParam* array = arrays.CreateParam(ftUnknown, "A", ptInput);
  // Runs once with a parameter of the extended class and once with a plain one, 42 and -9. The
  // casts give both the common base type the list needs.
  for (const TParam* single : {static_cast<const TParam*>(id), static_cast<const TParam*>(plainId())}) {
    // Filled again on each pass, because the previous assignment has already reduced it to one
    // value.
    array->SetValue(IntArray({1, 2, 3}));
    array->Assign(single);
    EXPECT_EQ(array->ValueCount(), 1);
    EXPECT_EQ(array->AsInteger(), single->AsInteger());
  }
  array->Assign(rows);
  EXPECT_EQ(array->ValueCount(), 3);
  EXPECT_EQ(VarArrayGet(array->Value(), {0}), Variant(1));

  // Each element of a blob array shares its object with the source element.
  TDAParam* blobs = source.CreateParam(ftBlob, "BLOBS", ptInput);
  // The count is set explicitly, then each element is given its own object or null.
  blobs->SetValueCount(2);
  // Created with one reference held by this test. The source element makes it 2 and the copied
  // element 3.
  auto* first = Create<TBlob>(false);
  blobs->Values(0)->SetAsObject(first);
  blobs->Values(1)->SetValue(Null());
  {
    TDAParams blobCopy;
    // The target starts untyped, so type, count and elements all come from the source.
    blobCopy.CreateParam(ftUnknown, "X", ptInput)->Assign(blobs);
    EXPECT_EQ(blobCopy[0]->ValueCount(), 2);
    EXPECT_EQ(blobCopy[0]->Values(0)->GetAsObject(), first);
    EXPECT_EQ(first->RefCount(), 3);
    EXPECT_TRUE(blobCopy[0]->Values(1)->IsNull());
  }
  // Leaving the block destroyed the copy and gave back its reference.
  EXPECT_EQ(first->RefCount(), 2);
  // Gives up the test's own reference; the source collection holds the last one and frees the blob
  // with itself.
  first->Release();

  // A set direction stays; an unknown one is taken over.
  TDAParams target;
  target.CreateParam(ftUnknown, "ID", ptOutput);
  target.CreateParam(ftUnknown, "NOTE", ptUnknown);
  // Values are matched by name. The target has only ID and NOTE, and the source's other parameters
  // are not added.
  target.AssignValues(&source);
  EXPECT_EQ(target.ParamByName("ID")->ParamType(), ptOutput);
  EXPECT_EQ(target.ParamByName("NOTE")->ParamType(), ptInput);

  // From a plain parameter the text goes into this parameter's own blob.
  TParams plain;
  plain.CreateParam(ftBlob, "DATA", ptInput)->SetAsBlob("plain bytes");
  plain.CreateParam(ftInteger, "ID", ptInput)->SetAsInteger(7);
  TDAParams fromPlain;
  // A plain parameter has no blob object to share, so the content has to be copied as text.
  fromPlain.Assign(&plain);
  EXPECT_EQ(fromPlain.ParamByName("DATA")->AsBlobRef()->GetAsAnsiString(), "plain bytes");
  EXPECT_EQ(fromPlain.ParamByName("ID")->AsInteger(), 7);

  // And back: a plain parameter reads the blob's content.
  TParams back;
  back.Assign(&source);
  EXPECT_EQ(back.ParamByName("DATA")->AsString(), "payload");
  EXPECT_EQ(back.ParamByName("ID")->AsInteger(), 42);
}

TEST(DAParams, LookupCreationAndChangeTracking) {
  TDAParams params;
  // An empty collection reports 1, not 0: a statement without parameters still runs once.
  EXPECT_EQ(params.GetValueCount(), 1);
  EXPECT_EQ(params.GetConnection(), nullptr);
  TDAParam* name = params.CreateParam(ftString, "Name", ptInput);
  // The lookup ignores case, as the lower-case name below also shows. FindParam answers a missing
  // name with null, while ParamByName raises.
  EXPECT_EQ(params.FindParam("NAME"), name);
  EXPECT_EQ(params.FindParam("none"), nullptr);
  EXPECT_EQ(params.ParamByName("name"), name);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { params.ParamByName("none"); }), "Parameter 'none' not found");

  // The type is set through the parameter's own rules, so a blob type comes with its blob.
  TDAParam* data = params.CreateParam(ftBlob, "Data", ptInput);
  EXPECT_NE(data->GetObject(), nullptr);

  EXPECT_EQ(params.ParamsChangeType(), ctUnchanged);
  // Changes are noted only once tracking has been switched on, so this rename leaves the state
  // alone.
  name->SetName("Name2");
  EXPECT_EQ(params.ParamsChangeType(), ctUnchanged);
  params.SetParamsChangeType(ctTracking);
  name->SetName("Name3");
  EXPECT_EQ(params.ParamsChangeType(), ctChanged);
  // Switching this off does not hide a later rename: the state still becomes ctChanged.
  params.SetNeedsUpdateItem(false);
  params.SetParamsChangeType(ctTracking);
  name->SetName("Name4");
  EXPECT_EQ(params.ParamsChangeType(), ctChanged);

  // An owner of an unsuitable class. Unlike no owner, which gives a null connection, it fails an
  // assertion naming the class.
  TStringList owner;
  TDAParams owned(&owner);
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { owned.GetConnection(); })), "TStringList");
}

// Parameters found by a rule of their own: a leading colon is no part of the name.
class TColonParams : public TDAParams {
 public:
  // The emptiness test comes first so that the first character is not read from an empty name.
  // Exactly one colon is removed: ":ID" looks for "ID", and a name without a colon passes
  // unchanged.
  TDAParam* FindParam(const String& value) const override {
    return TDAParams::FindParam(!value.empty() && value[0] == ':' ? value.substr(1) : value);
  }
};

TEST(DAParams, ParamByNameFindsThroughTheCollectionsOwnLookup) {
  TColonParams params;
  TDAParam* id = params.CreateParam(ftInteger, "ID", ptInput);
  // Succeeds only if ParamByName calls the overridden lookup; the base lookup would search for a
  // parameter literally named ":ID".
  EXPECT_EQ(params.ParamByName(":ID"), id);
  // The message repeats the name as the caller gave it, colon included, not the stripped form.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { params.ParamByName(":NONE"); }),
            "Parameter ':NONE' not found");
}

TEST(DAParams, DisconnectObjectsReachesEveryBlob) {
  // The test keeps this first reference, so the counter can still be read after the collection is
  // gone.
  auto* blob = Create<TCountingBlob>();
  {
    TDAParams params;
    params.CreateParam(ftUnknown, "B", ptInput)->SetAsBlobRef(blob);
    // Has no object, and the memo below has an ordinary blob of its own; the pass over the
    // collection has to cope with both.
    params.CreateParam(ftInteger, "I", ptInput)->SetAsInteger(1);
    params.CreateParam(ftMemo, "M", ptInput);
    params.DisconnectObjects();
  }
  // Exactly one: freeing the collection must not ask the blob to disconnect a second time.
  EXPECT_EQ(blob->disconnects, 1);
  // The parameter's reference went with the collection, so the release below is the last one.
  EXPECT_EQ(blob->RefCount(), 1);
  blob->Release();
}

TEST(DAParams, NormalizeParamNames) {
  // Valid two-byte characters stay whole, and a byte that does not form a character becomes one
  // question mark. "A\xFF" turns into "A?", and a lead byte with nothing after it into "?".
  const struct {
    String name;
    String normalized;
  } cases[] = {
      {"PLAIN_1", "PLAIN_1"},
      {"\xC0\xCC\xB8\xA7", "\xC0\xCC\xB8\xA7"},  // 이름
      {"A\xFF", "A?"},
      {"\xB0", "?"},
  };
  TDAParams params;
  // Created in table order, so index i in the check below refers to the same row in both.
  for (const auto& c : cases) params.CreateParam(ftInteger, c.name, ptInput);
  // Rewrites the names in place, which is why they are read back by index and not looked up by
  // name.
  NormalizeParamNames(&params);
  for (Integer i = 0; i < params.Count(); ++i) EXPECT_EQ(params[i]->Name(), cases[i].normalized) << i;
}

}  // namespace
}  // namespace halvoy
