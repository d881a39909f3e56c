/*
 * Tests field descriptions and the list that holds them. A description is made for a record set
 * class, which SetDataType asks how to classify a code; the answers are kept as flags that Assign
 * copies. Freed descriptions leave their storage to later ones of the same size on the same
 * thread, so several tests count spare blocks and must clear them first. The small classes at the
 * top vary one thing each: the class rules, the description class, its size, or a log written on
 * destruction.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Common/store/MemData.h"
#include "Common/store/ObjectTypes.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/SanitizerChecks.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// A record set that holds structured values: 35 to 38 are objects.
class TObjectRecordSetMeta : public TDataMetaClass {
 public:
  using TDataMetaClass::TDataMetaClass;
  // The range takes in dtReference and dtArray as well and relies on the four codes being
  // consecutive. dtCursor lies outside it, which SetDataTypeCachesTheRecordSetClassAnswers checks.
  bool IsObjectDataType(Word dataType) const override { return dataType >= dtObject && dataType <= dtTable; }
};

class TObjectRecordSet : public TMemData {
  HALVOY_CLASS(TObjectRecordSet, TMemData)
};

// The macro's third argument ties the metaclass above to the class. It is the only thing that sets
// this store apart from TMemData.
HALVOY_CLASS_IMPL_META(TObjectRecordSet, TMemData, TObjectRecordSetMeta)

// A provider's descriptor class, created through the store's virtual constructor.
class TProviderFieldDesc : public TFieldDesc {
  HALVOY_CLASS(TProviderFieldDesc, TFieldDesc)
 public:
  using TFieldDesc::TFieldDesc;
  // The answer does not depend on the stored type: it stays dtInt64 while DataType() is still
  // dtUnknown, which shows the two are separate.
  Word GetDataType() const override { return dtInt64; }
};

HALVOY_FIELD_DESC_IMPL(TProviderFieldDesc, TFieldDesc)

class TProviderRecordSet : public TObjectRecordSet {
  HALVOY_CLASS(TProviderRecordSet, TObjectRecordSet)
 public:
  // CreateFieldDesc picks the class of a new description through this, so a store changes the kind
  // it makes without overriding the creation itself.
  TFieldDescClass GetFieldDescClass() override { return AsFieldDescClass(TProviderFieldDesc::StaticClass()); }
};

HALVOY_CLASS_IMPL_META(TProviderRecordSet, TObjectRecordSet, TObjectRecordSetMeta)

// A description larger than the others: its freed storage is kept apart from theirs.
class TWideFieldDesc : public TFieldDesc {
  HALVOY_CLASS(TWideFieldDesc, TFieldDesc)
 public:
  using TFieldDesc::TFieldDesc;
  char extra[64] = {};
};

HALVOY_FIELD_DESC_IMPL(TWideFieldDesc, TFieldDesc)

// Writes its name into a log as it goes, with what its list counts then.
class TLoggedFieldDesc : public TFieldDesc {
  HALVOY_CLASS(TLoggedFieldDesc, TFieldDesc)
 public:
  using TFieldDesc::TFieldDesc;
  // Without a log nothing is written, and without a list the count is given as -1. Both pointers
  // are borrowed, so the log and the list must still exist when the description is destroyed.
  ~TLoggedFieldDesc() override {
    if (log != nullptr) log->push_back(Name() + ":" + std::to_string(list != nullptr ? list->Count() : -1));
  }
  std::vector<String>* log = nullptr;
  const TFieldDescs* list = nullptr;
};

HALVOY_FIELD_DESC_IMPL(TLoggedFieldDesc, TFieldDesc)

struct FlagCase {
  TClass cls;
  Word code;
  bool object;
  bool shared;
  bool complex;
  bool blob;
};

TEST(FieldDescTest, SetDataTypeCachesTheRecordSetClassAnswers) {
  const FlagCase cases[] = {
      {TMemData::StaticClass(), dtObject, false, false, false, false},
      {TObjectRecordSet::StaticClass(), dtObject, true, true, true, false},
      {TObjectRecordSet::StaticClass(), dtTable, true, true, true, false},
      {TObjectRecordSet::StaticClass(), dtCursor, false, false, false, false},
      {TObjectRecordSet::StaticClass(), dtBlob, false, true, true, true},
      {TProviderRecordSet::StaticClass(), dtArray, true, true, true, false},
      // The answers are kept per class: a class asked again after another answers as its own.
      {TMemData::StaticClass(), dtObject, false, false, false, false},
      {TObjectRecordSet::StaticClass(), dtObject, true, true, true, false},
      {TMemData::StaticClass(), dtBlob, false, true, true, true},
      {TMemData::StaticClass(), dtObject, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.cls->ClassName()) + " " + std::to_string(c.code));
    // The class handed in decides the flags: the same dtObject is an object for TObjectRecordSet
    // and not for TMemData.
    auto field = MakeOwned<TFieldDesc>(AsDataClass(c.cls));
    field->SetDataType(c.code);
    EXPECT_EQ(field->IsObject(), c.object);
    EXPECT_EQ(field->IsSharedObject(), c.shared);
    EXPECT_EQ(field->IsComplex(), c.complex);
    EXPECT_EQ(field->IsBlob(), c.blob);
  }
}

TEST(FieldDescTest, ANewDescriptorIsUpdatableWithoutCalculatedIndex) {
  auto field = MakeOwned<TFieldDesc>(AsDataClass(TMemData::StaticClass()));
  EXPECT_TRUE(field->Updateable());
  EXPECT_EQ(field->CalcIndex(), -1);
  EXPECT_EQ(field->DataType(), dtUnknown);
  EXPECT_EQ(field->FieldNo(), 0);
  EXPECT_FALSE(field->HasParent());
  EXPECT_EQ(field->FieldDescKind(), fdkData);
}

TEST(FieldDescTest, StoresCreateDescriptorsOfTheirOwnClass) {
  auto data = MakeOwned<TProviderRecordSet>();
  // CreateFieldDesc only makes the description and does not add it to the store's list, so the
  // caller has to own it.
  TOwned<TFieldDesc> field(data->CreateFieldDesc());
  EXPECT_TRUE(Is<TProviderFieldDesc>(field.get()));
  EXPECT_EQ(field->RecordSetClass(), TProviderRecordSet::StaticClass());
  EXPECT_EQ(field->GetDataType(), dtInt64);  // the descriptor's own mapping
  // The flag follows the class recorded at creation, TProviderRecordSet, whose metaclass knows
  // objects. The plain store below gives false for the same code.
  field->SetDataType(dtObject);
  EXPECT_TRUE(field->IsObject());

  auto plain = MakeOwned<TMemData>();
  TOwned<TFieldDesc> other(plain->CreateFieldDesc());
  EXPECT_EQ(other->ClassType(), TFieldDesc::StaticClass());
  other->SetDataType(dtObject);
  EXPECT_FALSE(other->IsObject());
}

TEST(FieldDescTest, AssignCopiesTheDescriptionButNotTheLinksAndSettings) {
  TDataClass cls = AsDataClass(TMemData::StaticClass());
  auto source = MakeOwned<TFieldDesc>(cls);
  source->SetName("NAME");
  source->SetActualName("T.NAME");
  source->SetDataType(dtAnsiTextRef);
  source->SetSubDataType(7);
  source->SetLength(30);
  source->SetScale(2);
  source->SetSize(10);
  source->SetOffset(4);
  source->SetDataOffset(6);
  source->SetRequired(true);
  source->SetFieldNo(3);
  source->SetReadOnly(true);
  source->SetFixed(true);
  source->SetFieldDescKind(fdkCalculated);
  source->SetCalcIndex(2);
  source->SetUpdateable(false);

  auto parent = MakeOwned<TFieldDesc>(cls);
  auto target = MakeOwned<TFieldDesc>(cls);
  // The target gets a parent, and further down its own settings, that differ from the source's. If
  // Assign copied one of them, the checks on the kept values would show it.
  target->SetParentField(parent.get());
  target->SetReadOnly(false);
  target->SetFieldDescKind(fdkData);
  target->Assign(*source);

  EXPECT_EQ(target->Name(), "NAME");
  EXPECT_EQ(target->ActualName(), "T.NAME");
  EXPECT_EQ(target->DataType(), dtAnsiTextRef);
  EXPECT_TRUE(target->IsComplex());
  EXPECT_TRUE(target->HasValueLen());
  EXPECT_EQ(target->SubDataType(), 7);
  EXPECT_EQ(target->Length(), 30);
  EXPECT_EQ(target->Scale(), 2);
  EXPECT_EQ(target->Size(), 10);
  EXPECT_EQ(target->Offset(), 4);
  EXPECT_EQ(target->DataOffset(), 6);
  EXPECT_TRUE(target->Required());
  EXPECT_EQ(target->FieldNo(), 3);
  // kept
  EXPECT_EQ(target->ParentField(), parent.get());
  EXPECT_TRUE(target->HasParent());
  EXPECT_FALSE(target->ReadOnly());
  EXPECT_FALSE(target->Fixed());
  EXPECT_EQ(target->FieldDescKind(), fdkData);
  EXPECT_EQ(target->CalcIndex(), -1);
  EXPECT_TRUE(target->Updateable());
}

TEST(FieldDescTest, TheFlagsAreCopiedAsTheSourceHasThem) {
  // A source classified by another record-set class passes its flags on.
  auto source = MakeOwned<TFieldDesc>(AsDataClass(TObjectRecordSet::StaticClass()));
  source->SetDataType(dtObject);
  auto target = MakeOwned<TFieldDesc>(AsDataClass(TMemData::StaticClass()));
  // TMemData would not class dtObject as an object, so the flags can be true only if Assign copies
  // them and does not work them out again for the target's class.
  target->Assign(*source);
  EXPECT_TRUE(target->IsObject());
  EXPECT_TRUE(target->IsComplex());
}

// Create gives each object one reference, held by the test, and the field adds its own. Setting
// the same object again must leave the count at 2, setting another releases the first, and the end
// of the inner block releases the second. The Free calls then drop the test's references.
TEST(FieldDescTest, ObjectTypeHoldsOneReference) {
  auto* a = Create<TObjectType>();
  auto* b = Create<TObjectType>();
  {
    auto field = MakeOwned<TFieldDesc>(AsDataClass(TMemData::StaticClass()));
    field->SetObjectType(a);
    EXPECT_EQ(a->RefCount(), 2);
    field->SetObjectType(a);
    EXPECT_EQ(a->RefCount(), 2);
    field->SetObjectType(b);
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(b->RefCount(), 2);
  }
  EXPECT_EQ(b->RefCount(), 1);
  a->Free();
  b->Free();
}

// Every attribute an open or the catalogue gives a description, as the next one made in its storage
// must not have them.
void DescribeEverything(TFieldDesc& field, TFieldDesc* parent, TObjectType* objectType,
                        TDalTableInfo* table) {
  // Each value set here must differ from the one ExpectNothingDescribed looks for, or a leftover
  // would go unnoticed. An attribute added to the description needs a line in both functions.
  field.SetName("FIRST");
  field.SetActualName("T.FIRST");
  field.SetDataType(dtObject);
  field.SetSubDataType(7);
  field.SetObjectType(objectType);
  field.SetParentField(parent);
  field.SetHasField(false);
  field.SetUpdateable(false);
  field.SetLength(30);
  field.SetScale(2);
  field.SetFieldNo(3);
  field.SetActualFieldNo(5);
  field.SetCalcIndex(4);
  field.SetSize(40);
  field.SetOffset(8);
  field.SetDataOffset(12);
  field.SetPlainForm(pfAnsiText, 9);
  field.SetRequired(true);
  field.SetReadOnly(true);
  field.SetFixed(true);
  field.SetDuplicateNameMark(true);
  field.SetFieldDescKind(fdkCalculated);
  field.SetHidden(true);
  field.SetIsAutoIncrement(true);
  field.SetDefaultExpr("nextval('first_seq')");
  field.SetIsKey(true);
  field.SetTableInfo(table);
}

// cls is the class the new description was made for, not the one its storage served before.
void ExpectNothingDescribed(const TFieldDesc& field, TDataClass cls) {
  EXPECT_EQ(field.RecordSetClass(), cls);
  EXPECT_EQ(field.Name(), "");
  EXPECT_EQ(field.ActualName(), "");
  EXPECT_EQ(field.DataType(), dtUnknown);
  EXPECT_EQ(field.SubDataType(), 0);
  EXPECT_EQ(field.ObjectType(), nullptr);
  EXPECT_EQ(field.ParentField(), nullptr);
  EXPECT_FALSE(field.HasParent());
  EXPECT_TRUE(field.HasField());
  EXPECT_TRUE(field.Updateable());
  EXPECT_EQ(field.FieldConstraint(), nullptr);
  EXPECT_EQ(field.Length(), 0);
  EXPECT_EQ(field.Scale(), 0);
  EXPECT_EQ(field.FieldNo(), 0);
  EXPECT_EQ(field.ActualFieldNo(), 0);
  EXPECT_EQ(field.CalcIndex(), -1);
  EXPECT_EQ(field.Size(), 0);
  EXPECT_EQ(field.Offset(), 0);
  EXPECT_EQ(field.DataOffset(), 0);
  EXPECT_EQ(field.PlainForm(), pfNone);
  EXPECT_EQ(field.PlainNullOffset(), 0);
  EXPECT_FALSE(field.Required());
  EXPECT_FALSE(field.ReadOnly());
  EXPECT_FALSE(field.Fixed());
  EXPECT_FALSE(field.DuplicateNameMark());
  EXPECT_EQ(field.FieldDescKind(), fdkData);
  EXPECT_FALSE(field.IsBlob());
  EXPECT_FALSE(field.IsObject());
  EXPECT_FALSE(field.IsSharedObject());
  EXPECT_FALSE(field.IsComplex());
  EXPECT_FALSE(field.HasValueLen());
  EXPECT_FALSE(field.Hidden());
  EXPECT_FALSE(field.IsAutoIncrement());
  EXPECT_EQ(field.DefaultExpr(), "");
  EXPECT_FALSE(field.IsKey());
  EXPECT_EQ(field.TableInfo(), nullptr);
}

TEST(FieldDescTest, AFreedDescriptionsStorageServesTheNextOneBuiltAnew) {
  // Earlier tests on this thread may have left spare blocks, which would upset the exact counts
  // below.
  TFieldDesc::ReleaseSpareBlocks();
  const TDataClass objects = AsDataClass(TObjectRecordSet::StaticClass());
  const TDataClass plain = AsDataClass(TMemData::StaticClass());
  auto* objectType = Create<TObjectType>();
  auto parent = MakeOwned<TFieldDesc>(objects);
  // The test needs just a non-null table pointer to set and never reads through it.
  int table = 0;
  for (const TClass cls : {TFieldDesc::StaticClass(), TWideFieldDesc::StaticClass()}) {
    SCOPED_TRACE(cls->ClassName());
    const TFieldDescClass descClass = AsFieldDescClass(cls);
    TFieldDesc* used = descClass->Create(objects);
    // Blocks are kept by size, so the count has to be asked with the size of the class really
    // created, not that of the base class.
    const std::size_t size = cls == TFieldDesc::StaticClass() ? sizeof(TFieldDesc) : sizeof(TWideFieldDesc);
    DescribeEverything(*used, parent.get(), objectType, reinterpret_cast<TDalTableInfo*>(&table));
    EXPECT_EQ(objectType->RefCount(), 2);
    void* block = used;
    used->Free();
    // The description let its object type go; its storage waits for the next one of its size.
    EXPECT_EQ(objectType->RefCount(), 1);
    EXPECT_EQ(TFieldDesc::SpareBlocks(size), 1u);
#ifdef HALVOY_TEST_ASAN
    // While the block waits it is poisoned, so a read through a stale pointer is reported although
    // the memory has not gone back to the heap.
    EXPECT_TRUE(__asan_address_is_poisoned(block));
#endif
#ifdef HALVOY_TEST_MEMCHECK
    // Under memcheck a kept block is not to be read either (3: not addressable).
    std::vector<unsigned char> bits(size);
    if (RUNNING_ON_VALGRIND) EXPECT_EQ(VALGRIND_GET_VBITS(block, bits.data(), size), 3);
#endif
    // The old description was made for objects and this one for plain, so a record set class left
    // over in the block would show as well.
    TOwned<TFieldDesc> next(descClass->Create(plain));
    EXPECT_EQ(static_cast<void*>(next.get()), block);
#ifdef HALVOY_TEST_MEMCHECK
    // 1 means the bits could be read: the block is addressable again now that a description lives
    // in it. Outside Valgrind the request returns 0, hence the guard.
    if (RUNNING_ON_VALGRIND) EXPECT_EQ(VALGRIND_GET_VBITS(block, bits.data(), size), 1);
#endif
    EXPECT_EQ(TFieldDesc::SpareBlocks(size), 0u);
    EXPECT_EQ(next->ClassType(), cls);
    ExpectNothingDescribed(*next, plain);
  }
  objectType->Free();
}

TEST(FieldDescTest, SpareStorageIsKeptBySizeBoundedAndPerThread) {
  TFieldDesc::ReleaseSpareBlocks();
  const TDataClass cls = AsDataClass(TMemData::StaticClass());
  constexpr std::size_t narrow = sizeof(TFieldDesc);
  constexpr std::size_t wide = sizeof(TWideFieldDesc);
  // With equal sizes both classes would share one set of spare blocks, and the checks below could
  // not tell them apart.
  static_assert(narrow != wide);
  TFieldDesc* wideDesc = Create<TWideFieldDesc>(cls);
  void* wideBlock = wideDesc;
  wideDesc->Free();
  // A description never takes storage of another size.
  auto narrowDesc = MakeOwned<TFieldDesc>(cls);
  EXPECT_NE(static_cast<void*>(narrowDesc.get()), wideBlock);
  EXPECT_EQ(TFieldDesc::SpareBlocks(wide), 1u);
  narrowDesc.reset();
  EXPECT_EQ(TFieldDesc::SpareBlocks(narrow), 1u);

  // Past the bound the storage goes back to the heap (the leak check sees every block freed).
  std::vector<TFieldDesc*> many;
  // The first of these takes the one narrow block that was waiting, so the count falls to 0.
  // Freeing twice the bound afterwards keeps just kSpareBlocksPerSize blocks.
  for (std::size_t i = 0; i < TFieldDesc::kSpareBlocksPerSize * 2; ++i)
    many.push_back(Create<TFieldDesc>(cls));
  EXPECT_EQ(TFieldDesc::SpareBlocks(narrow), 0u);
  for (TFieldDesc* desc : many) desc->Free();
  EXPECT_EQ(TFieldDesc::SpareBlocks(narrow), TFieldDesc::kSpareBlocksPerSize);

  // A description made on one thread may be freed on another; a thread's spare storage goes back
  // to the heap as it ends.
  TFieldDesc* madeHere = Create<TFieldDesc>(cls);
  madeHere->SetName("here");
  TFieldDesc* madeThere = nullptr;
  std::size_t spareThere = 0;
  // Freeing madeHere on this thread puts its block among this thread's spares, so the count is 1
  // however many the main thread keeps. The ten wide ones reuse a single block, which is left for
  // the end of the thread to release. join comes before the results are read, so no lock is
  // needed.
  std::thread([&] {
    madeHere->Free();
    spareThere = TFieldDesc::SpareBlocks(narrow);
    madeThere = Create<TFieldDesc>(cls);
    for (int i = 0; i < 10; ++i) Create<TWideFieldDesc>(cls)->Free();
  }).join();
  EXPECT_EQ(spareThere, 1u);
  ASSERT_NE(madeThere, nullptr);
  ExpectNothingDescribed(*madeThere, cls);
  madeThere->Free();
  TFieldDesc::ReleaseSpareBlocks();
  EXPECT_EQ(TFieldDesc::SpareBlocks(narrow), 0u);
  EXPECT_EQ(TFieldDesc::SpareBlocks(wide), 0u);
}

class FieldDescsTest : public ::testing::Test {
 protected:
  // Once added, the description belongs to the list and the returned pointer is only borrowed. The
  // parent is just linked, so it must be in the list too or outlive the child.
  TFieldDesc* Add(const char* name, const char* fullName, TFieldDesc* parent = nullptr) {
    TFieldDesc* field = data_->CreateFieldDesc();
    field->SetName(name);
    field->SetActualName(fullName);
    field->SetParentField(parent);
    data_->Fields().Add(field);
    return field;
  }

  TOwned<TMemData> data_ = MakeOwned<TMemData>();
};

TEST_F(FieldDescsTest, TopLevelFieldsWinAndChildrenAreFoundByFullName) {
  TFieldDesc* addr = Add("ADDR", "ADDR");
  // The nested STREET is added before the top-level one, so a search that took the first match by
  // short name would return the wrong field.
  TFieldDesc* street = Add("STREET", "ADDR.STREET", addr);
  TFieldDesc* city = Add("CITY", "ADDR.CITY", addr);
  TFieldDesc* topStreet = Add("STREET", "STREET");
  TFieldDesc* lines = Add("LINES", "LINES");
  TFieldDesc* line2 = Add("[2]", "LINES[2]", lines);
  TFieldDesc* korean = Add("\xC0\xCC\xB8\xA7", "\xC0\xCC\xB8\xA7");  // 이름

  struct {
    const char* name;
    TFieldDesc* expected;
  } cases[] = {
      {"STREET", topStreet},        {"street", topStreet}, {"ADDR.STREET", street},
      {"addr.street", street},      {"CITY", city},        {"LINES[2]", line2},
      {"\xC0\xCC\xB8\xA7", korean}, {"NOPE", nullptr},     {"", nullptr},
  };
  // CITY has no top-level field, so the child is found by its short name, and ADDR.STREET finds
  // the child that STREET alone does not. Case is ignored. An unknown or empty name gives null
  // here, while FieldByName raises for an unknown one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(data_->Fields().FindField(c.name), c.expected);
    EXPECT_EQ(data_->FindField(c.name), c.expected);
  }
  EXPECT_EQ(data_->FieldByName("ADDR"), addr);
  EXPECT_EQ(RaisedMessage<Exception>([&] { data_->FieldByName("NOPE"); }), "Field NOPE not found");
  EXPECT_EQ(RaisedMessage<Exception>([&] { data_->Fields().FieldByName("A.B"); }), "Field A.B not found");
}

TEST_F(FieldDescsTest, TheListOwnsItsDescriptors) {
  for (int i = 0; i < 3; ++i) Add("F", "F");
  EXPECT_EQ(data_->Fields().Count(), 3);
  data_->ClearFields();
  EXPECT_EQ(data_->Fields().Count(), 0);  // freed: the sanitizer would report a leak otherwise
}

// Clearing frees the descriptions from the last, each out of the list as it goes, and keeps the
// room; a list that does not own them leaves them be.
TEST(FieldDescsClear, FreesFromTheLastAndKeepsTheRoom) {
  const TDataClass cls = AsDataClass(TMemData::StaticClass());
  std::vector<String> log;
  TFieldDescs descs;
  descs.SetCapacity(8);
  for (const char* name : {"A", "B", "C"}) {
    auto* desc = Create<TLoggedFieldDesc>(cls);
    desc->SetName(name);
    desc->log = &log;
    desc->list = &descs;
    descs.Add(desc);
  }
  // A gap the list holds is passed over.
  descs.Insert(1, nullptr);
  descs.Clear();
  EXPECT_EQ(log, (std::vector<String>{"C:3", "B:2", "A:0"}));
  EXPECT_EQ(descs.Count(), 0);
  EXPECT_EQ(descs.Capacity(), 8);
  // Clearing an empty list is allowed and frees nothing a second time, so the log stays at three.
  descs.Clear();
  EXPECT_EQ(log.size(), 3u);

  auto kept = MakeOwned<TLoggedFieldDesc>(cls);
  TFieldDescs borrowed;
  borrowed.SetOwnsObjects(false);
  borrowed.Add(kept.get());
  borrowed.Clear();
  EXPECT_EQ(borrowed.Count(), 0);
  // The description is used after Clear to show it was left alive. It has no list pointer, so its
  // own destruction logs -1.
  kept->SetName("K");
  kept->log = &log;
  kept.reset();
  EXPECT_EQ(log.back(), "K:-1");
}

struct SameTypeCase {
  Word type1;
  Word length1;
  Word type2;
  Word length2;
  bool same;
};

TEST(FieldDescTest, SameFieldType) {
  // Length does not matter for text, 10 against 20 being the same type, but it does for fixed
  // bytes, where 4 and 8 differ. Two dtBlob fields do not count as the same type even with equal
  // lengths.
  const SameTypeCase cases[] = {
      {dtInt32, 0, dtInt32, 0, true},
      {dtInt32, 0, dtInt64, 0, false},
      {dtAnsiText, 10, dtAnsiText, 20, true},
      {dtFixedBytes, 4, dtFixedBytes, 4, true},
      {dtFixedBytes, 4, dtFixedBytes, 8, false},
      {dtBlob, 0, dtBlob, 0, false},
  };
  auto data = MakeOwned<TMemData>();
  for (const auto& c : cases) {
    TOwned<TFieldDesc> a(data->CreateFieldDesc());
    TOwned<TFieldDesc> b(data->CreateFieldDesc());
    a->SetDataType(c.type1);
    a->SetLength(c.length1);
    b->SetDataType(c.type2);
    b->SetLength(c.length2);
    EXPECT_EQ(data->SameFieldType(a.get(), b.get()), c.same) << c.type1 << " " << c.type2;
  }
}

}  // namespace
}  // namespace halvoy
