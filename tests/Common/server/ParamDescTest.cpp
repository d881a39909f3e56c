// Parameter descriptions: single values and arrays of values, object values held by reference,
// encryption on the way in, and the lists that hold descriptions and marker positions.
#include <gtest/gtest.h>

#include <vector>

#include "Common/base/CLRClasses.h"
#include "Common/server/DalParamDesc.h"
#include "Common/store/Blob.h"
#include "Common/store/FieldDesc.h"
#include "Common/store/MemData.h"
#include "Common/store/MemDataTypes.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

// An array of variants owned by the test, as a command's caller owns a batch's values.
Variant VariantArray(std::initializer_list<Variant> values) {
  // Bounds are inclusive, so three values give 0 to 2. Items count from 0, which is the numbering
  // the item methods of a description are tested with.
  Variant array = VarArrayCreate({0, static_cast<Integer>(values.size()) - 1}, varVariant);
  Integer i = 0;
  for (const Variant& v : values) VarArrayPut(array, v, {i++});
  return array;
}

// The owning pointer releases the description at the end of the test's scope; tests that need the
// release earlier call reset() and then look at the reference counts left behind.
TOwned<TParamDesc> NewParam() { return MakeOwned<TParamDesc>(); }

// A fresh description is null although its value is Empty rather than Null, and its array size of
// 1 stands for a single value, not for an array of one item.
TEST(ParamDesc, StartsNullAndBoundWithOneValue) {
  TOwned<TParamDesc> p = NewParam();
  EXPECT_TRUE(p->GetNull());
  EXPECT_TRUE(p->GetIsBound());
  EXPECT_EQ(p->GetDataType(), 0);
  EXPECT_EQ(p->GetArraySize(), 1);
  EXPECT_EQ(p->GetParamType(), ptUnknown);
  EXPECT_TRUE(VarIsEmpty(p->GetValue()));
  EXPECT_EQ(p->GetObject(), nullptr);
  EXPECT_EQ(p->GetMinStringSize(), 0);
}

TEST(ParamDesc, NullFollowsTheValue) {
  struct Case {
    Variant value;
    bool null;
  };
  // Null and Empty both count as null, while 0, an empty string and false are real values. A check
  // written as "is the value falsy" would fail on the last three.
  const std::vector<Case> cases = {
      {Null(), true}, {Variant(), true}, {0, false}, {"", false}, {false, false}, {String("x"), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TOwned<TParamDesc> p = NewParam();
    p->SetValue(cases[i].value);
    EXPECT_EQ(p->GetNull(), cases[i].null) << i;
    // Without an array, item 0 is the value itself, so writing it must update the same null flag
    // that SetValue does.
    p->SetItemValue(0, cases[i].value);
    EXPECT_EQ(p->GetNull(), cases[i].null) << i;
    EXPECT_EQ(p->GetItemNull(0), cases[i].null) << i;
    EXPECT_TRUE(VarSameValue(p->GetItemValue(0), cases[i].value)) << i;
  }

  // Setting the flag makes a plain value null, or clears it.
  TOwned<TParamDesc> p = NewParam();
  p->SetValue(5);
  p->SetNull(true);
  EXPECT_TRUE(VarIsNull(p->GetValue()));
  p->SetValue(5);
  // Clearing the flag also discards the 5. The result is a description that is not null yet holds
  // Empty, a state SetValue(Variant()) does not give, since that one reports null.
  p->SetNull(false);
  EXPECT_FALSE(p->GetNull());
  EXPECT_TRUE(VarIsEmpty(p->GetValue()));
  // SetItemNull only ever makes a value null.
  p->SetValue(7);
  p->SetItemNull(0, false);
  EXPECT_EQ(VarToInteger(p->GetValue()), 7);
  EXPECT_FALSE(p->GetNull());
  p->SetItemNull(0, true);
  EXPECT_TRUE(p->GetNull());
  EXPECT_TRUE(VarIsNull(p->GetValue()));
}

TEST(ParamDesc, ArrayValuesStayWithTheirOwner) {
  // Declared before the description, so it is destroyed after it: the description only refers to
  // this array and must not outlive it.
  Variant values = VariantArray({1, Null(), 3, Variant(), 5});
  TOwned<TParamDesc> p = NewParam();
  p->SetDataType(dtInt32);
  p->SetValue(VarArrayRef(values));
  EXPECT_EQ(p->GetArraySize(), 5);
  EXPECT_FALSE(p->GetNull());
  EXPECT_EQ(VarToInteger(p->GetItemValue(4)), 5);
  // The by-reference bit shows that the description kept a reference to the caller's array and
  // made no copy; the writes further down depend on this.
  EXPECT_EQ(VarType(p->GetValue()), varByRef | varArray | varVariant);

  // Items 1 and 3 hold Null and Empty, and both read as null, by the same rule as for single
  // values.
  const std::vector<bool> nulls = {false, true, false, true, false};
  for (Integer i = 0; i < 5; ++i) EXPECT_EQ(p->GetItemNull(i), nulls[static_cast<std::size_t>(i)]) << i;

  // Items are written into the owner's array.
  p->SetItemValue(1, 20);
  EXPECT_EQ(VarToInteger(VarArrayGet(values, {1})), 20);
  p->SetItemNull(2, false);
  EXPECT_EQ(VarToInteger(VarArrayGet(values, {2})), 3);
  p->SetItemNull(2, true);
  EXPECT_TRUE(VarIsNull(VarArrayGet(values, {2})));
  // The flag of the whole parameter does not follow its items: item 2 has just become null, yet
  // the parameter as a whole is still not null.
  EXPECT_FALSE(p->GetNull());
  // Locking yields the address of the first item, so item 3 must lie three variants further on.
  // The pointer leads into the owner's memory, and the lock has to be paired with the unlock
  // below.
  EXPECT_EQ(p->GetItemPtr(3), static_cast<Variant*>(VarArrayLock(values)) + 3);
  VarArrayUnlock(values);

  // The same type or size keeps the array; a new one drops it, never freeing the owner's.
  p->SetDataType(dtInt32);
  p->SetSize(0);
  EXPECT_EQ(VarType(p->GetValue()), varByRef | varArray | varVariant);
  p->SetDataType(dtInt64);
  EXPECT_TRUE(VarIsEmpty(p->GetValue()));
  // The description has let go of the array, but the last item still reads 5, so the owner's data
  // survived.
  EXPECT_EQ(VarToInteger(VarArrayGet(values, {4})), 5);

  p->AssignValueArray(VarArrayRef(values));
  // The size goes from 0 to 10, and that change alone drops the array just assigned.
  p->SetSize(10);
  EXPECT_TRUE(VarIsEmpty(p->GetValue()));

  p->SetValueArray(VarArrayRef(values));
  // This clears only the value: the array size stays 5. ClearValue, tested below, also puts the
  // size back to 1.
  p->ClearArrayValue();
  EXPECT_TRUE(VarIsEmpty(p->GetValue()));
  EXPECT_EQ(p->GetArraySize(), 5);

  p->SetValueArray(VarArrayRef(values));
  // Going from 5 items to 1 changes the array size, so the reference to the five-item array cannot
  // stay.
  p->SetArraySize(1);
  EXPECT_TRUE(VarIsEmpty(p->GetValue()));

  p->SetValueArray(VarArrayRef(values));
  p->ClearValue();
  EXPECT_EQ(p->GetArraySize(), 1);
  EXPECT_TRUE(VarIsEmpty(p->GetValue()));
  EXPECT_EQ(VarToInteger(VarArrayGet(values, {0})), 1);
}

TEST(ParamDesc, ItemAccessOutsideTheArrayRaises) {
  Variant values = VariantArray({1, 2, 3});
  struct Case {
    bool array;
    Integer index;
    bool raises;
  };
  // A single value accepts index 0 only; an array of three accepts 0 to 2. The cases sit on both
  // sides of each limit: -1 and 1 for the single value, -1 and 3 for the array.
  const std::vector<Case> cases = {
      {false, 0, false}, {false, 1, true}, {false, -1, true}, {true, 0, false},
      {true, 2, false},  {true, 3, true},  {true, -1, true},
  };
  for (const Case& c : cases) {
    TOwned<TParamDesc> p = NewParam();
    if (c.array) p->SetValueArray(VarArrayRef(values));
    const std::string message = test::RaisedMessage<ERangeError>([&] { p->GetItemPtr(c.index); });
    EXPECT_EQ(message, c.raises ? "Array index out of range" : "<none>") << c.array << " " << c.index;
    if (!c.raises && !c.array) {
      EXPECT_EQ(p->GetItemPtr(c.index), p->GetItemPtr(0));
    }
  }
  TOwned<TParamDesc> p = NewParam();
  // The writing methods check the index as GetItemPtr does, and SetItemObject does so even when
  // the object is nullptr.
  EXPECT_EQ(test::RaisedMessage<ERangeError>([&] { p->SetItemValue(1, 1); }), "Array index out of range");
  EXPECT_EQ(test::RaisedMessage<ERangeError>([&] { p->SetItemObject(-1, nullptr); }),
            "Array index out of range");
}

TEST(ParamDesc, ObjectItemsHoldOneReferenceEach) {
  Variant values = VariantArray({Variant(), Variant()});
  TOwned<TParamDesc> p = NewParam();
  p->SetDataType(dtBlob);
  p->SetValueArray(VarArrayRef(values));

  // The test holds one reference of its own to each blob and gives it up with Free at the end.
  // Every count below is therefore that one plus the items that refer to the blob.
  TBlob* first = Create<TBlob>();
  TBlob* second = Create<TBlob>();
  second->SetAsString("data");
  p->SetItemObject(0, first);
  p->SetItemObject(1, second);
  EXPECT_EQ(first->RefCount(), 2);
  EXPECT_EQ(p->GetItemObject(0), first);
  // An empty blob counts as null, one with data does not.
  EXPECT_TRUE(p->GetItemNull(0));
  EXPECT_FALSE(p->GetItemNull(1));
  // Making an object item null empties its blob.
  p->SetItemNull(1, true);
  EXPECT_TRUE(second->IsEmpty());
  EXPECT_TRUE(p->GetItemNull(1));

  // Setting the object an item already holds must leave the count at 2. Adding a reference without
  // releasing the old one would give 3 and leak the blob.
  p->SetItemObject(0, first);
  EXPECT_EQ(first->RefCount(), 2);
  // Item 0 moves from the first blob to the second: the first falls back to the test's own
  // reference, and the second now has the test, item 0 and item 1, which makes 3.
  p->SetItemObject(0, second);
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_EQ(second->RefCount(), 3);
  // An item without an object is stored as Null in the owner's array, and its reference is
  // released, taking the second blob from 3 to 2.
  p->SetItemObject(1, nullptr);
  EXPECT_TRUE(VarIsNull(VarArrayGet(values, {1})));
  EXPECT_TRUE(p->GetItemNull(1));
  EXPECT_EQ(second->RefCount(), 2);
  p->SetItemObject(0, nullptr);
  EXPECT_EQ(second->RefCount(), 1);
  first->Free();
  second->Free();
}

TEST(ParamDesc, SingleObjectValueIsHeldWhileTheValueRefersToIt) {
  TOwned<TParamDesc> p = NewParam();
  p->SetDataType(dtMemo);
  TBlob* blob = Create<TBlob>();
  p->SetObject(blob);
  EXPECT_EQ(p->GetObject(), blob);
  EXPECT_EQ(blob->RefCount(), 2);
  // The null flag leaves an object value in place.
  p->SetNull(true);
  EXPECT_EQ(p->GetObject(), blob);
  // A plain value in place of the object must release the reference, bringing the count from 2
  // back to 1.
  p->SetValue(1);
  EXPECT_EQ(p->GetObject(), nullptr);
  EXPECT_EQ(blob->RefCount(), 1);
  p->SetObject(blob);
  p->SetObject(nullptr);
  EXPECT_EQ(blob->RefCount(), 1);
  blob->Free();

  // The same holding rule applies to shared objects that are not blobs: ClearValue and the
  // destruction of the description each have to release exactly one reference.
  TSharedObject* own = Create<TSharedObject>();
  p->SetParamObject(own);
  EXPECT_EQ(own->RefCount(), 2);
  p->ClearValue();
  EXPECT_EQ(p->GetParamObject(), nullptr);
  EXPECT_EQ(own->RefCount(), 1);
  p->SetParamObject(own);
  p.reset();
  EXPECT_EQ(own->RefCount(), 1);
  own->Free();

  TOwned<TParamDesc> q = NewParam();
  for (const Word type : {dtBlob, dtMemo, dtWideMemo, dtObject})
    EXPECT_TRUE(q->IsObjectDataType(type)) << type;
  // Arrays, cursors and variants are not object types here, even though their values are not
  // simple scalars.
  for (const Word type : {dtAnsiText, dtVarBytes, dtArray, dtCursor, dtVariant})
    EXPECT_FALSE(q->IsObjectDataType(type));
}

// The parameter that lent its object is gone before the description is bound again (binding by
// name skips a description without a parameter): the description still reads a live object.
TEST(ParamDesc, AnObjectValueOutlivesItsLender) {
  TOwned<TParamDesc> p = NewParam();
  p->SetDataType(dtBlob);
  TBlob* blob = Create<TBlob>();
  blob->SetAsBytes({1, 2, 3});
  p->SetObject(blob);
  // This gives up the lender's reference. The one taken by SetObject is now the last and keeps the
  // blob alive for the reads below.
  blob->Free();
  auto* held = dynamic_cast<TBlob*>(p->GetObject());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->GetAsBytes(), (TBytes{1, 2, 3}));
  EXPECT_FALSE(p->GetNull());
  // One value in place of another, and the description's end, let go of it.
  TBlob* other = Create<TBlob>();
  // Replacing the value drops the last reference to the first blob, so neither blob nor held may
  // be used from here on; only the counts of the new object can be checked.
  p->SetObject(other);
  EXPECT_EQ(other->RefCount(), 2);
  p.reset();
  EXPECT_EQ(other->RefCount(), 1);
  other->Free();
}

// A memo bound from a field arrives as a blob: its null flag is the blob's, not a flag left from
// before (a posted text went to the server as NULL).
TEST(ParamDesc, SingleObjectValueIsNullAsItsObjectIs) {
  TBlob* filled = Create<TBlob>();
  filled->SetAsString("text");
  TBlob* empty = Create<TBlob>();
  // Each case leaves the flag in a known state first, then sets the object. The first case is the
  // one that catches a stale flag: null before, but a filled blob must read as not null.
  struct Case {
    const char* name;
    bool nullBefore;
    TBlob* object;
    bool null;
  } cases[] = {
      {"filled after a null", true, filled, false},
      {"filled after a value", false, filled, false},
      {"empty", false, empty, true},
      {"none", false, nullptr, true},
  };
  for (const Case& c : cases) {
    TOwned<TParamDesc> p = NewParam();
    p->SetDataType(dtMemo);
    if (c.nullBefore)
      p->SetNull(true);
    else
      p->SetValue("before");
    // The flag has to be taken from the object at this point: "none" ends null even though a plain
    // value was set just before.
    p->SetObject(c.object);
    EXPECT_EQ(p->GetNull(), c.null) << c.name;
    EXPECT_EQ(p->GetItemNull(0), c.null) << c.name;
    p->SetObject(nullptr);
  }
  filled->Free();
  empty->Free();
}

TEST(ParamDesc, AssignCopiesTheDescriptionNotTheValue) {
  TOwned<TParamDesc> source = NewParam();
  source->SetName("p1");
  source->SetDataType(dtWideText);
  source->SetSubDataType(4);
  source->SetParamType(ptInputOutput);
  source->SetSize(40);
  source->SetPrecision(12);
  source->SetScale(3);
  source->SetValue("text");
  source->SetIsBound(false);
  source->SetConvertEOL(true);
  source->SetNational(true);

  TOwned<TParamDesc> dest = NewParam();
  dest->Assign(source.get());
  EXPECT_EQ(dest->GetName(), "p1");
  EXPECT_EQ(dest->GetDataType(), dtWideText);
  EXPECT_EQ(dest->GetSubDataType(), 4);
  EXPECT_EQ(dest->GetParamType(), ptInputOutput);
  EXPECT_EQ(dest->GetSize(), 40);
  // The null flag is copied although the value is not: a new description starts null, and this one
  // is not null while its value is still Empty.
  EXPECT_FALSE(dest->GetNull());
  EXPECT_FALSE(dest->GetIsBound());
  EXPECT_TRUE(dest->GetConvertEOL());
  EXPECT_TRUE(dest->GetNational());
  EXPECT_TRUE(VarIsEmpty(dest->GetValue()));
  // Precision and scale stay behind too: the source has 12 and 3, the copy keeps its initial 0.
  EXPECT_EQ(dest->GetPrecision(), 0);
  EXPECT_EQ(dest->GetScale(), 0);
}

// Records what it is asked to encrypt and answers the bytes reversed, as a byte array; with
// keep set it answers length 0, leaving the value as it was.
class TRecordingEncryptor : public TObject {
 public:
  // The description must call this with an Empty result and with length already set to the size of
  // the data; both are checked on every call.
  void Encrypt(const TBytes& data, Integer kind, Variant& encrypted, Integer& length) {
    ++calls;
    last_kind = kind;
    last_data = data;
    EXPECT_TRUE(VarIsEmpty(encrypted));
    EXPECT_EQ(length, static_cast<Integer>(data.size()));
    if (keep) {
      length = 0;
      return;
    }
    const TBytes reversed(data.rbegin(), data.rend());
    encrypted = BytesToVarArray(reversed.data(), reversed.size());
    // The added one keeps the length above 0 even for empty data, so the answer cannot be mistaken
    // for the one that keeps the value.
    length = static_cast<Integer>(reversed.size()) + 1;
  }
  // The returned method refers to this object, so the encryptor has to live as long as the
  // description may call it. The tests declare it before the description for that reason.
  TParamEncryptProc Proc() { return MakeMethod<&TRecordingEncryptor::Encrypt>(this); }

  Integer calls = 0;
  // Starts at a value that no case expects, so a missing call shows up as a wrong kind.
  Integer last_kind = -1;
  TBytes last_data;
  bool keep = false;
};

TBytes Bytes(const std::string& text) { return TBytes(text.begin(), text.end()); }

TEST(ParamDesc, EncryptsValuesByDataType) {
  struct Case {
    Word dataType;
    Variant value;
    Integer kind;
    TBytes data;
  };
  const Byte raw[] = {1, 0, 255};
  // The kind passed on is reduced to three: narrow text, wide text and bytes. Numbers become text
  // first, so 12 arrives as "12". Wide text arrives as UTF-16 with the low byte first, so U+D55C
  // gives 5C D5. Memo values are passed as bytes, and a wide memo's text arrives with one byte per
  // character here.
  const std::vector<Case> cases = {
      {dtAnsiText, "abc", dtAnsiText, Bytes("abc")},
      {dtAnsiTextRef, 12, dtAnsiText, Bytes("12")},
      {dtWideText, u"a\uD55C", dtWideText, {'a', 0, 0x5C, 0xD5}},
      {dtWideTextRef, "ab", dtWideText, {'a', 0, 'b', 0}},
      {dtFixedBytes, BytesToVarArray(raw, 3), dtFixedBytes, {1, 0, 255}},
      {dtVarBytes, "xy", dtFixedBytes, Bytes("xy")},
      {dtVarBytesRef, BytesToVarArray(raw, 2), dtFixedBytes, {1, 0}},
      {dtBlob, "blob", dtFixedBytes, Bytes("blob")},
      {dtMemo, "memo", dtFixedBytes, Bytes("memo")},
      {dtWideMemo, u"wide", dtFixedBytes, Bytes("wide")},
  };
  for (const Case& c : cases) {
    TRecordingEncryptor encryptor;
    TOwned<TParamDesc> p = NewParam();
    p->SetEncryptor(encryptor.Proc());
    // The type is an argument and the description's own data type is not set yet, so the result
    // depends on the argument alone.
    const Variant encrypted = p->EncryptValue(c.dataType, c.value);
    EXPECT_EQ(encryptor.last_kind, c.kind) << c.dataType;
    EXPECT_EQ(encryptor.last_data, c.data) << c.dataType;
    EXPECT_EQ(VarArrayToBytes(encrypted), TBytes(c.data.rbegin(), c.data.rend())) << c.dataType;

    // The value is encrypted on its way in, also into an item.
    p->SetDataType(c.dataType);
    p->SetValue(c.value);
    EXPECT_EQ(VarArrayToBytes(p->GetValue()), TBytes(c.data.rbegin(), c.data.rend())) << c.dataType;
    p->SetItemValue(0, c.value);
    EXPECT_EQ(VarArrayToBytes(p->GetItemValue(0)), TBytes(c.data.rbegin(), c.data.rend())) << c.dataType;
    // One call each for EncryptValue, SetValue and SetItemValue. A higher count would mean that a
    // value was encrypted twice, and reading it back must not encrypt at all.
    EXPECT_EQ(encryptor.calls, 3);

    // An answer of length 0 keeps the value.
    encryptor.keep = true;
    const Variant kept = p->EncryptValue(c.dataType, c.value);
    // Byte arrays are compared by their contents, other values as variants.
    if (VarIsByteArray(c.value))
      EXPECT_EQ(VarArrayToBytes(kept), VarArrayToBytes(c.value));
    else
      EXPECT_TRUE(VarSameValue(kept, c.value)) << c.dataType;
  }
}

TEST(ParamDesc, EncryptionPassesEmptyValuesAndRefusesOtherTypes) {
  TRecordingEncryptor encryptor;
  TOwned<TParamDesc> p = NewParam();
  p->SetEncryptor(encryptor.Proc());
  EXPECT_TRUE(VarIsNull(p->EncryptValue(dtAnsiText, Null())));
  // An empty value is passed through before the type is looked at: dtInt32 is refused below when
  // it comes with a value, but not here.
  EXPECT_TRUE(VarIsEmpty(p->EncryptValue(dtInt32, Variant())));
  EXPECT_EQ(encryptor.calls, 0);
  for (const Word type : {dtInt32, dtDateTime, dtBoolean, dtGuid, dtObject}) {
    EXPECT_EQ(test::RaisedMessage<Exception>([&] { p->EncryptValue(type, 1); }),
              "Data type can't be encrypted: " + std::to_string(type));
  }
  TOwned<TParamDesc> plain = NewParam();
  // Without an encryptor both methods fail an assertion, and EncryptBlob does so even for a null
  // blob, which it accepts once an encryptor is set.
  EXPECT_NE(test::RaisedMessage<EAssertionFailed>([&] { plain->EncryptValue(dtAnsiText, "x"); }), "<none>");
  EXPECT_NE(test::RaisedMessage<EAssertionFailed>([&] { plain->EncryptBlob(dtBlob, nullptr); }), "<none>");
}

TEST(ParamDesc, EncryptsBlobsIntoAKeptCopy) {
  struct Case {
    Word dataType;
    bool unicode;
    Integer kind;
  };
  // Unlike EncryptValue, which passes memo values on as bytes, EncryptBlob keeps dtMemo and
  // dtWideMemo as kinds of their own; only dtBlob becomes dtFixedBytes.
  const std::vector<Case> cases = {
      {dtBlob, false, dtFixedBytes}, {dtMemo, false, dtMemo}, {dtWideMemo, true, dtWideMemo}};
  for (const Case& c : cases) {
    TRecordingEncryptor encryptor;
    TOwned<TParamDesc> p = NewParam();
    p->SetEncryptor(encryptor.Proc());
    p->SetDataType(c.dataType);
    TBlob* blob = Create<TBlob>(c.unicode);
    blob->SetAsBytes({1, 2, 3, 4});

    // The copy belongs to the description, so the test does not free it. The caller's blob must
    // keep its bytes in the original order.
    TBlob* copy = p->EncryptBlob(c.dataType, blob);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, blob);
    EXPECT_EQ(encryptor.last_kind, c.kind) << c.dataType;
    EXPECT_EQ(copy->GetAsBytes(), (TBytes{4, 3, 2, 1})) << c.dataType;
    EXPECT_EQ(blob->GetAsBytes(), (TBytes{1, 2, 3, 4})) << c.dataType;

    // An answer of length 0 leaves the copy as the original; the earlier copy is released.
    encryptor.keep = true;
    // The pointer from the first call must not be used after this one, since the description keeps
    // only its latest copy.
    TBlob* kept = p->EncryptBlob(c.dataType, blob);
    EXPECT_EQ(kept->GetAsBytes(), (TBytes{1, 2, 3, 4}));
    EXPECT_EQ(kept->IsUnicode(), c.unicode);

    // The object value refers to the encrypted copy.
    encryptor.keep = false;
    // The data type set above matters here: SetObject encrypts by the description's own type, so
    // the caller's blob is not what the value refers to.
    p->SetObject(blob);
    ASSERT_NE(p->GetObject(), blob);
    EXPECT_EQ(static_cast<TBlob*>(p->GetObject())->GetAsBytes(), (TBytes{4, 3, 2, 1}));
    EXPECT_EQ(p->EncryptBlob(c.dataType, nullptr), nullptr);
    blob->Free();
  }
  TRecordingEncryptor encryptor;
  TOwned<TParamDesc> p = NewParam();
  p->SetEncryptor(encryptor.Proc());
  TBlob* blob = Create<TBlob>();
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { p->EncryptBlob(dtAnsiText, blob); }),
            "Data type can't be encrypted: 1");
  blob->Free();
}

TEST(ParamDescs, FindByNameIgnoringCase) {
  TOwned<TParamDescs> params = MakeOwned<TParamDescs>();
  // "Id" and "ID" are equal when case is ignored. Duplicates are accepted, and the search below
  // must return the one added first.
  for (const char* name : {"Id", "name", "ID"}) params->Add(Create<TParamDesc>())->SetName(name);
  EXPECT_EQ(params->Count(), 3);
  EXPECT_EQ(params->FindParam("id"), params->GetItem(0));
  EXPECT_EQ(params->FindParam("NAME"), params->GetItem(1));
  EXPECT_EQ(params->FindParam("x"), nullptr);
  EXPECT_EQ(params->ParamByName("Name"), params->GetItem(1));
  // ParamByName fails an assertion for an unknown name, where FindParam answers nullptr; callers
  // that expect a miss need FindParam.
  EXPECT_NE(test::RaisedMessage<EAssertionFailed>([&] { params->ParamByName("x"); }), "<none>");
}

TEST(DAParamsInfo, AssignCopiesEveryPart) {
  TOwned<TDAParamsInfo> infos = MakeOwned<TDAParamsInfo>();
  TOwned<TParamDesc> param = NewParam();
  TOwned<AnsiStringBuilder> builder = MakeOwned<AnsiStringBuilder>(16);
  TOwned<TFieldDesc> field = MakeOwned<TFieldDesc>(AsDataClass(TMemData::StaticClass()));
  TDAParamInfo* source = infos->Add();
  source->Field = field.get();
  source->Old = true;
  source->ParamName = "OLD_ID";
  source->ParamType = ptInput;
  source->ParamRef = param.get();
  source->SB = builder.get();
  source->StartPosition = 27;
  source->EndPosition = 34;

  TDAParamInfo* dest = infos->Add();
  // Field, ParamRef and SB are copied as pointers, so both items then refer to the same objects,
  // which the test still owns.
  dest->Assign(source);
  EXPECT_EQ(dest->Field, field.get());
  EXPECT_TRUE(dest->Old);
  EXPECT_EQ(dest->ParamName, "OLD_ID");
  EXPECT_EQ(dest->ParamType, ptInput);
  EXPECT_EQ(dest->ParamRef, param.get());
  EXPECT_EQ(dest->SB, builder.get());
  EXPECT_EQ(dest->StartPosition, 27);
  EXPECT_EQ(dest->EndPosition, 34);
  EXPECT_EQ(infos->Count(), 2);
  EXPECT_EQ(infos->Items(1), dest);

  // Anything else is refused as by any collection item.
  TOwned<TParams> other = MakeOwned<TParams>();
  TCollectionItem* foreign = other->Add();
  // The receiver decides what it can copy from: an item of another collection class does not know
  // this source and must raise instead of silently copying nothing.
  EXPECT_NE(test::RaisedMessage<Exception>([&] { foreign->Assign(source); }), "<none>");
}

}  // namespace
}  // namespace halvoy
