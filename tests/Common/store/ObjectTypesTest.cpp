// Structured types: attribute paths, the expansion of a structured field into child fields, and
// child field values read and written through the value object.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Common/base/CLRClasses.h"
#include "Common/store/ObjectTypes.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// Builds a detached attribute, which Types hands straight to AddAttribute. The size is in bytes
// and the length in characters; the text attributes below pass a size two above their length, such
// as 32 for 30. A type is given just for objects, arrays and tables.
TAttribute* NewAttribute(const char* name, Word dataType, Integer size = 4, TObjectType* type = nullptr,
                         Word length = 0) {
  TAttribute* a = Create<TAttribute>();
  a->SetName(name);
  a->SetDataType(dataType);
  a->SetSize(size);
  a->SetLength(length);
  a->SetObjectType(type);
  return a;
}

// PERSON (object): NAME text(20), ADDR (object: STREET, CITY), LINES (array of 5 LINE
// objects: QTY, ITEM), TAGS (array of 250 integers), HIST (table of DAY, NOTE).
struct Types {
  // The member initializers further down have already created all six types when this body runs,
  // so the types can refer to one another in whatever order they are filled in.
  Types() {
    addr->SetDataType(dtObject);
    addr->AddAttribute(NewAttribute("street", dtAnsiText, 32, nullptr, 30));
    addr->AddAttribute(NewAttribute("CITY", dtAnsiText, 22, nullptr, 20));
    line->SetDataType(dtObject);
    line->AddAttribute(NewAttribute("QTY", dtInt32));
    line->AddAttribute(NewAttribute("ITEM", dtAnsiText, 12, nullptr, 10));
    lines->SetDataType(dtArray);
    // For an array type the size is the number of elements, not bytes: 5 here, 250 for TAGS.
    lines->SetSize(5);
    // An array type has a single attribute that describes each of its elements. A path such as
    // LINES[2] leads to this ELEMENT, with the index kept in the chain link.
    lines->AddAttribute(NewAttribute("ELEMENT", dtObject, 8, line));
    tags->SetDataType(dtArray);
    tags->SetSize(250);
    tags->AddAttribute(NewAttribute("ELEMENT", dtInt32));
    hist->SetDataType(dtTable);
    hist->AddAttribute(NewAttribute("DAY", dtInt32));
    // Shares addr with PERSON's ADDR, so one type is reached by two routes, and gives the table a
    // structured column that the expansion must leave alone.
    hist->AddAttribute(NewAttribute("NOTE", dtObject, 8, addr));
    person->SetDataType(dtObject);
    person->AddAttribute(NewAttribute("NAME", dtAnsiText, 22, nullptr, 20));
    person->AddAttribute(NewAttribute("ADDR", dtObject, 8, addr));
    person->AddAttribute(NewAttribute("LINES", dtArray, 8, lines));
    person->AddAttribute(NewAttribute("TAGS", dtArray, 8, tags));
    person->AddAttribute(NewAttribute("HIST", dtTable, 8, hist));
  }
  // Gives back only the references this struct got from Create. A type that attributes also refer
  // to, like addr, need not be gone after its turn in the loop.
  ~Types() {
    for (TObjectType* t : {person, addr, line, lines, tags, hist}) ReleaseShared(t);
  }
  // A copy would release the same six references a second time in its destructor.
  Types(const Types&) = delete;
  Types& operator=(const Types&) = delete;
  TObjectType* person = Create<TObjectType>();
  TObjectType* addr = Create<TObjectType>();
  TObjectType* line = Create<TObjectType>();
  TObjectType* lines = Create<TObjectType>();
  TObjectType* tags = Create<TObjectType>();
  TObjectType* hist = Create<TObjectType>();
};

// The names of the chain's links from the outermost, with the index of [n] components.
std::string ChainText(TAttributeChain* chain) {
  // A path that does not resolve becomes the text "nil", so the table of cases can compare both
  // outcomes as strings. Otherwise the chain arrives by its innermost link and is first wound back
  // to the outermost.
  if (chain == nullptr) return "nil";
  while (chain->Prev() != nullptr) chain = chain->Prev();
  std::string text;
  for (; chain != nullptr; chain = chain->Next()) {
    if (!text.empty()) text += " ";
    text += chain->Attribute()->GetName();
    // An index of -1 marks a link that was reached by name. LINES[2].QTY therefore reads "LINES
    // ELEMENT#2 QTY", with a number on the element alone.
    if (chain->Index() != -1) text += "#" + std::to_string(chain->Index());
  }
  return text;
}

TEST(ObjectType, AttributePathsResolveOrAnswerNil) {
  Types types;
  struct Case {
    const char* path;
    const char* chain;
  };
  // Names match in any case, and the chain shows the attribute's own spelling, so addr.street
  // gives "ADDR street". Blanks before a name are skipped, but a blank after one counts as part of
  // it, which is why "ADDR .STREET" finds nothing. An array needs a closed numeric index before a
  // further name can follow.
  const Case cases[] = {
      {"NAME", "NAME"},
      {"ADDR.STREET", "ADDR street"},
      {"addr.street", "ADDR street"},
      {"ADDR. STREET", "ADDR street"},
      {"  ADDR.CITY", "ADDR CITY"},
      {"ADDR .STREET", "nil"},
      {"LINES[2]", "LINES ELEMENT#2"},
      {"LINES[2].QTY", "LINES ELEMENT#2 QTY"},
      {"lines[0].item", "LINES ELEMENT#0 ITEM"},
      {"TAGS[7]", "TAGS ELEMENT#7"},
      {"TAGS[7].X", "nil"},  // the element is not structured
      {"LINES[x]", "nil"},
      {"LINES[2", "nil"},
      {"LINES.X", "nil"},
      {"NAME.X", "nil"},
      {"NOPE", "nil"},
      {"ADDR.NOPE", "nil"},
      {"", "nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TAttributeChain* chain = types.person->GetAttributeChain(c.path);
    EXPECT_EQ(ChainText(chain), c.chain);
    // The search by path must agree with the chain: it gives the attribute of the innermost link,
    // or null exactly when there is no chain.
    TAttribute* found = types.person->FindAttribute(c.path);
    if (chain == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      EXPECT_EQ(found, chain->Attribute());
      chain->Free();  // from the innermost link: the whole chain goes
    }
  }
  // AttributeByName finds the same attribute, but raises for a path that does not resolve and
  // quotes that path in the message.
  EXPECT_EQ(types.person->AttributeByName("addr.street"), types.person->FindAttribute("ADDR.STREET"));
  EXPECT_EQ(RaisedMessage<Exception>([&] { types.person->AttributeByName("ADDR.ZIP"); }),
            "Attribute ADDR.ZIP not found");
  // Positions count from 0 and attribute numbers from 1, so LINES at position 2 is number 3, and
  // position 5 is already past the end.
  EXPECT_EQ(types.person->GetAttributeCount(), 5);
  EXPECT_EQ(types.person->GetAttribute(2)->AttributeNo(), 3);
  EXPECT_EQ(types.person->GetAttribute(2)->Owner(), types.person);
  EXPECT_ANY_THROW(types.person->GetAttribute(5));
  // A chain freed from its outermost link goes whole too.
  TAttributeChain* inner = types.person->GetAttributeChain("LINES[1].QTY");
  // The next line steps back twice, from QTY over ELEMENT to LINES, so a null chain has to stop
  // the test here.
  ASSERT_NE(inner, nullptr);
  inner->Prev()->Prev()->Free();
  // Types are shared: attributes hold references.
  EXPECT_EQ(types.addr->RefCount(), 3);  // ours, ADDR's, NOTE's
}

// A record set whose structured field PERSON is described by the types above.
class TObjectRecordSet : public test::TTestRecordSet {
  HALVOY_CLASS(TObjectRecordSet, test::TTestRecordSet)
 public:
  // Must be set before Open, which builds the field descriptions from it. This class never
  // releases it, so the type has to stay alive as long as the open record set uses it.
  TObjectType* personType = nullptr;

 protected:
  // The base class adds the plain fields first, so P and its children come after them in the list.
  void CreateFieldDescs() override {
    test::TTestRecordSet::CreateFieldDescs();
    TFieldDesc* person = CreateFieldDesc();
    person->SetName("P");
    person->SetActualName("P");
    person->SetDataType(dtObject);
    person->SetSize(GetBufferSize(dtObject, 0));
    // The number is taken before the field is added, hence the + 1: with ID already in the list, P
    // becomes field 2.
    person->SetFieldNo(static_cast<Word>(Fields().Count() + 1));
    person->SetObjectType(personType);
    // Set before CreateObjectFields below, since the children copy this flag when they are made. P
    // is also added to the list first, so that it stands ahead of its children.
    person->SetReadOnly(true);
    Fields().Add(person);
    CreateObjectFields(personType, person);
  }
};

HALVOY_DATA_IMPL(TObjectRecordSet, test::TTestRecordSet)

std::vector<std::string> FullNames(TData& data) {
  std::vector<std::string> names;
  for (Integer i = 0; i < data.Fields().Count(); ++i) names.push_back(data.Fields()[i]->ActualName());
  return names;
}

TEST(StructuredValue, ExpansionIsDepthFirstWithCappedArrays) {
  Types types;
  for (bool sparse : {false, true}) {
    SCOPED_TRACE(sparse);
    auto data = MakeOwned<TObjectRecordSet>();
    data->specs = {{"ID", dtInt32}};
    data->personType = types.person;
    // The expansion happens inside Open, so the choice between sparse and full arrays has to be
    // made before it.
    data->SetSparseArrays(sparse);
    data->Open();
    std::vector<std::string> expected = {"ID",          "P",      "P.NAME", "P.ADDR", "P.ADDR.street",
                                         "P.ADDR.CITY", "P.LINES"};
    // Five elements are below the limit of 100 and all appear; a sparse array shows element 0
    // alone.
    const int lineCount = sparse ? 1 : 5;
    for (int i = 0; i < lineCount; ++i) {
      const std::string element = "P.LINES[" + std::to_string(i) + "]";
      // The empty leaf is the element itself, which comes before its own attributes. Each line
      // thus adds three names, 15 for the full array and 3 for the sparse one.
      for (const char* leaf : {"", ".QTY", ".ITEM"}) expected.push_back(element + leaf);
    }
    expected.push_back("P.TAGS");
    // TAGS declares 250 elements, of which the full expansion makes fields for the first 100.
    const int tagCount = sparse ? 1 : 100;
    for (int i = 0; i < tagCount; ++i) expected.push_back("P.TAGS[" + std::to_string(i) + "]");
    expected.push_back("P.HIST");
    EXPECT_EQ(FullNames(*data), expected);
    // Field numbers are positions; children take the parent's read-only flag and the
    // attribute's description; a table's children are not expanded further.
    for (Integer i = 0; i < data->Fields().Count(); ++i) EXPECT_EQ(data->Fields()[i]->FieldNo(), i + 1);
    TFieldDesc* street = data->FindField("P.ADDR.street");
    ASSERT_NE(street, nullptr);
    EXPECT_EQ(street->Name(), "street");
    EXPECT_EQ(street->Length(), 30);
    EXPECT_EQ(street->Size(), 32);
    EXPECT_TRUE(street->ReadOnly());
    EXPECT_EQ(street->ParentField()->ActualName(), "P.ADDR");
    TFieldDesc* element = data->FindField("P.LINES[0]");
    ASSERT_NE(element, nullptr);
    // The short name of an element is its index alone; the array's name appears only in the full
    // name that FindField looks up.
    EXPECT_EQ(element->Name(), "[0]");
    EXPECT_EQ(element->ObjectType(), types.line);
    EXPECT_EQ(data->FindField("P.HIST")->ObjectType(), types.hist);
    // The record keeps no room for children.
    EXPECT_EQ(data->DataSize(), 4 + static_cast<Integer>(kRefSize));
  }
}

TEST(StructuredValue, ChildPathsNameTheAttributeInsideTheTopLevelObject) {
  Types types;
  auto data = MakeOwned<TObjectRecordSet>();
  data->specs = {{"ID", dtInt32}};
  data->personType = types.person;
  data->Open();
  struct Case {
    const char* field;
    const char* path;
  };
  const Case cases[] = {{"P.NAME", "NAME"},         {"P.ADDR.CITY", "ADDR.CITY"},
                        {"P.LINES[3]", "LINES[3]"}, {"P.LINES[3].QTY", "LINES[3].QTY"},
                        {"P.TAGS[99]", "TAGS[99]"}, {"P.HIST", "HIST"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TFieldDesc* root = nullptr;
    // Returns the path below the top-level field and sets root to that field, so P.LINES[3].QTY
    // splits into P and LINES[3].QTY. The rest must be a path the object's type can resolve, which
    // the last check of the loop confirms.
    const String path = data->GetChildFieldPath(data->FindField(c.field), root);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(root, data->FindField("P"));
    EXPECT_NE(types.person->FindAttribute(path), nullptr);
  }
  EXPECT_EQ(data->GetArrayFieldName(types.tags, 0), "[0]");
}

// A value object holding its attributes by path in their stored forms.
class TTestObject : public TDBObject {
  HALVOY_CLASS(TTestObject, TDBObject)
 public:
  ~TTestObject() override { ReleaseShared(object_type_); }
  std::map<std::string, std::string> values;
  bool copies = false;  // answer with buffers of its own making

  bool GetIsNull() override { return values.empty(); }
  // Hands out a value in one of two ways, told apart by inPlace: a pointer into the map's own
  // string, good until that entry is changed or erased, or a new Marshal block. A missing path is
  // null and leaves len untouched.
  void GetAttributeValue(const String& path, void*& value, Word& len, bool& isNull, bool& inPlace) override {
    auto it = values.find(path);
    isNull = it == values.end();
    inPlace = !copies;
    value = nullptr;
    if (isNull) return;
    TAttribute* attribute = object_type_->AttributeByName(path);
    // Only text reports a length; for other types it is 0, as their size follows from the type.
    len = attribute->DataType() == dtAnsiText ? static_cast<Word>(it->second.size()) : 0;
    if (copies) {
      value = Marshal::AllocMemory(static_cast<NativeInt>(it->second.size() + 1));
      std::memcpy(value, it->second.data(), it->second.size());
    } else {
      value = it->second.data();
    }
  }
  void SetAttributeValue(const String& path, const void* value, Word len) override {
    // A null pointer stores a null by removing the entry. Once the last entry is gone, the whole
    // object counts as null.
    if (value == nullptr) {
      values.erase(path);
      return;
    }
    TAttribute* attribute = object_type_->AttributeByName(path);
    // Text takes its size from len, and a decimal is always a whole TBcd whatever size was
    // declared. Anything else uses the declared size, so QTY copies 4 bytes even though its caller
    // passes a length of 0.
    const std::size_t bytes = attribute->DataType() == dtAnsiText ? len
                              : attribute->DataType() == dtFmtBcd
                                  ? sizeof(TBcd)
                                  : static_cast<std::size_t>(attribute->Size());
    values[path].assign(static_cast<const char*>(value), bytes);
  }
  bool GetAttrIsNull(const String& path) override { return values.count(path) == 0; }
};

HALVOY_CLASS_IMPL(TTestObject, TDBObject)

TEST(StructuredValue, ChildFieldsReadAndWriteThroughTheObject) {
  Types types;
  auto data = MakeOwned<TObjectRecordSet>();
  data->specs = {{"ID", dtInt32}};
  data->personType = types.person;
  data->Open();
  test::TRecBuf rec(*data);
  const TFieldDesc* p = data->FindField("P");
  const TFieldDesc* city = data->FindField("P.ADDR.CITY");
  const TFieldDesc* qty = data->FindField("P.LINES[2].QTY");
  // Without an object: null, length 0, and writes change nothing.
  char text[32] = "x";
  // The length and the blank flag start with wrong values, so the checks below show that GetField
  // really sets both.
  Word len = 9;
  bool blank = false;
  data->GetField(city, rec, text, len, false, blank);
  EXPECT_TRUE(blank);
  EXPECT_EQ(len, 0);
  data->PutField(city, rec, "Seoul", 5, false);
  EXPECT_TRUE(data->GetNull(city, rec));
  EXPECT_TRUE(VarIsNull(data->GetFieldAsVariant(city, rec)));

  // Both ways of handing out a value, in place and as a copy, must give the same results.
  for (bool copies : {false, true}) {
    SCOPED_TRACE(copies);
    TTestObject* obj = Create<TTestObject>();
    obj->SetObjectType(types.person);
    obj->copies = copies;
    // Children have no room of their own in the record: they reach their values through the object
    // stored at P's offset.
    TData::WriteObjectRef(rec.get() + p->DataOffset(), obj);
    data->PutField(city, rec, "Seoul", 5, false);
    Integer q = 42;
    data->PutField(qty, rec, &q, 0, false);
    // The object sees the path without the leading P, since it is itself the value of P.
    EXPECT_EQ(obj->values.at("ADDR.CITY"), "Seoul");
    data->GetField(city, rec, text, len, false, blank);
    EXPECT_FALSE(blank);
    EXPECT_EQ(std::string(text, len), "Seoul");
    Integer back = 0;
    data->GetField(qty, rec, &back, len, false, blank);
    EXPECT_EQ(back, 42);
    EXPECT_EQ(VarToStr(data->GetFieldAsVariant(city, rec)), "Seoul");
    EXPECT_EQ(VarToInteger(data->GetFieldAsVariant(qty, rec)), 42);
    data->SetFieldAsVariant(city, rec, Variant(String("Busan")));
    data->SetFieldAsVariant(qty, rec, Variant(7));
    EXPECT_EQ(obj->values.at("ADDR.CITY"), "Busan");
    EXPECT_EQ(VarToInteger(data->GetFieldAsVariant(qty, rec)), 7);
    // Only CITY becomes null. QTY keeps its value, which shows that the object and its other
    // attributes are untouched.
    data->SetNull(city, rec, true);
    EXPECT_TRUE(data->GetNull(city, rec));
    EXPECT_FALSE(data->GetNull(qty, rec));
    // The record lets go of the object before the test gives up its reference, so neither the next
    // round nor the record's end finds the old one there.
    TData::WriteObjectRef(rec.get() + p->DataOffset(), nullptr);
    ReleaseShared(obj);
  }
}

// A decimal attribute declared smaller than the 34 bytes its value takes.
TEST(StructuredValue, AChildValueIsBuiltInRoomForItsType) {
  TObjectType* type = Create<TObjectType>();
  type->SetDataType(dtObject);
  type->AddAttribute(NewAttribute("AMOUNT", dtFmtBcd, 8));
  auto data = MakeOwned<TObjectRecordSet>();
  data->specs = {{"ID", dtInt32}};
  data->personType = type;
  data->Open();
  test::TRecBuf rec(*data);
  TTestObject* obj = Create<TTestObject>();
  obj->SetObjectType(type);
  TData::WriteObjectRef(rec.get() + data->FindField("P")->DataOffset(), obj);
  const TFieldDesc* amount = data->FindField("P.AMOUNT");
  // The text is converted to a TBcd on the way in. A buffer of the declared 8 bytes would be
  // overrun, both when the value is built and when the object copies a whole TBcd from it.
  data->SetFieldAsVariant(amount, rec, Variant("12.345"));
  EXPECT_EQ(VarToStr(data->GetFieldAsVariant(amount, rec)), "12.345");
  TData::WriteObjectRef(rec.get() + data->FindField("P")->DataOffset(), nullptr);
  ReleaseShared(obj);
  // Closing drops the field descriptions made from the type, so the type can be released while the
  // record set itself still exists.
  data->Close();
  ReleaseShared(type);
}

}  // namespace
}  // namespace halvoy
