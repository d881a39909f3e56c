/*
 * Checks field definitions, the fields made from them, and the lookup of fields by name.
 * Definitions are added to a dataset's list by hand or built from its columns by Update, and
 * CreateField then turns a definition, with its children, into fields of the dataset. The lookup
 * tests build their fields directly, so that they can nest them, put dots in their names and move
 * one between parent and dataset. The datasets stay closed throughout: neither definitions nor
 * name lookup need open data here.
 */
#include <gtest/gtest.h>

#include "platform/db/FieldDefs.h"
#include "platform/rtl/AnsiStrings.h"
#include "tests/platform/db/DbTestSupport.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test {
namespace {

// The stored codes of the field types cross formats; these are fixed.
static_assert(ftUnknown == 0 && ftString == 1 && ftSmallint == 2 && ftInteger == 3 && ftWord == 4);
static_assert(ftBoolean == 5 && ftFloat == 6 && ftCurrency == 7 && ftBCD == 8 && ftDate == 9);
static_assert(ftTime == 10 && ftDateTime == 11 && ftBytes == 12 && ftVarBytes == 13 && ftAutoInc == 14);
static_assert(ftBlob == 15 && ftMemo == 16 && ftGraphic == 17 && ftFmtMemo == 18 && ftCursor == 22);
static_assert(ftFixedChar == 23 && ftWideString == 24 && ftLargeint == 25 && ftOraBlob == 30 &&
              ftOraClob == 31);
static_assert(ftTimeStamp == 36 && ftFMTBcd == 37 && ftFixedWideChar == 38 && ftWideMemo == 39);
// The last code is also the upper bound of the loop in ObjectFieldMarkAgreesWithTheClass, so a
// type added after it has to move this mark to be covered there.
static_assert(ftOraInterval == 41 && kLastStandardFieldType == ftOraInterval);

TEST(FieldDef, TypeNames) {
  const struct {
    TFieldType type;
    const char* name;
  } cases[] = {{ftUnknown, "Unknown"},
               {ftString, "String"},
               {ftSmallint, "SmallInt"},
               {ftBCD, "BCD"},
               {ftAutoInc, "AutoInc"},
               {ftADT, "ADT"},
               {ftVariant, "Variant"},
               {ftGuid, "Guid"},
               {ftTimeStamp, "TimeStamp"},
               {ftFMTBcd, "FMTBcd"},
               {ftWideMemo, "WideMemo"},
               {ftOraInterval, "OraInterval"},
               {static_cast<TFieldType>(99), "Unknown"}};
  // Code 99 lies past the last standard type and must give the same name as ftUnknown instead of
  // reading beyond the known names. The code is streamed into the message because a failing row
  // would otherwise not show which type it was.
  for (const auto& c : cases) EXPECT_EQ(FieldTypeName(c.type), c.name) << c.type;
}

TEST(FieldDefs, AddFindAndErrors) {
  auto ds = MakeOwned<TVectorDataSet>(nullptr);
  // The dataset's name becomes the "Q: " prefix of the error messages expected below.
  ds->SetName("Q");
  TFieldDefs* defs = ds->FieldDefs();
  defs->Add("ID", ftInteger, 0, true);
  defs->Add("NAME", ftString, 30);
  EXPECT_EQ(defs->Count(), 2);
  // Lookup ignores case and IndexOf counts from 0, so "name" is 1, while FieldNo counts from 1 and
  // gives 2 for the same definition.
  EXPECT_EQ(defs->IndexOf("name"), 1);
  EXPECT_EQ(defs->Find("Name")->Size(), 30);
  EXPECT_TRUE(defs->Find("ID")->Required());
  // The required flag given to Add and the faRequired attribute are two views of one setting, so
  // both must report it.
  EXPECT_TRUE(defs->Find("ID")->Attributes().Contains(faRequired));
  EXPECT_EQ(defs->Find("NAME")->FieldNo(), 2);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { defs->Find("X"); }), "Q: Field 'X' not found");
  // The duplicate check ignores case as the lookup does; otherwise "id" could be added beside "ID"
  // and Find could reach just one of them.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { defs->Add("id", ftInteger); }),
            "Q: Duplicate field name 'id'");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { defs->Add("", ftInteger); }), "Q: Field name missing");
  // Marks the list as up to date by hand, so that the change on the next line is what drops the
  // mark.
  defs->SetUpdated(true);
  defs->AddFieldDef()->SetName("MORE");
  EXPECT_FALSE(defs->Updated());
  defs->Clear();
  EXPECT_EQ(defs->Count(), 0);
}

TEST(FieldDefs, ChildDefinitionsAndFlatList) {
  auto ds = MakeOwned<TVectorDataSet>(nullptr);
  TFieldDefs* defs = ds->FieldDefs();
  defs->Add("ID", ftInteger);
  TFieldDef* address = defs->AddFieldDef();
  address->SetName("ADDR");
  address->SetDataType(ftADT);
  // A child made by AddChild takes its dataset from the parent definition, and the flat name list
  // puts it after the parent with a dotted name: ADDR, then ADDR.CITY.
  TFieldDef* city = address->AddChild();
  city->SetName("CITY");
  city->SetDataType(ftString);
  city->SetSize(10);
  EXPECT_TRUE(address->HasChildDefs());
  EXPECT_EQ(city->ParentDef(), address);
  EXPECT_EQ(city->DataSet(), ds.get());
  EXPECT_EQ(ds->FieldDefNames(), (std::vector<String>{"ID", "ADDR", "ADDR.CITY"}));

  // Object view: an ADT field with its child field.
  TField* adt = address->CreateField(ds.get());
  ASSERT_TRUE(Is<TADTField>(adt));
  auto* object = static_cast<TObjectField*>(adt);
  // This must stop the test on failure, since the next line reads child 0.
  ASSERT_EQ(object->FieldCount(), 1);
  TField* child = object->Fields()->Fields(0);
  EXPECT_EQ(child->FullName(), "ADDR.CITY");
  EXPECT_EQ(child->ParentField(), object);
  EXPECT_EQ(child->DataSet(), ds.get());
  EXPECT_EQ(ds->FindField("ADDR.CITY"), child);
  EXPECT_EQ(ds->FindField("addr.City"), child) << "names are found ignoring case";
  EXPECT_EQ(ds->FindField("addr"), adt);
  EXPECT_EQ(ds->FindField("CITY"), nullptr) << "a child is found by its full name";
  // FieldList goes into object fields and holds ADDR and ADDR.CITY, while FieldCount counts the
  // top level, which is ADDR alone.
  EXPECT_EQ(ds->FieldList().size(), 2u);
  EXPECT_EQ(ds->FieldCount(), 1);
  // Freeing the parent field must take it out of the dataset, or the count would stay at 1.
  adt->Free();
  EXPECT_EQ(ds->FieldCount(), 0);
}

// A field tells whether it holds fields of its own without the class walk: the mark agrees with
// the class for the field class of every type, so the lists of a dataset's fields (FieldList, the
// name index, a search by full name) go into the same fields.
TEST(DataSetFields, ObjectFieldMarkAgreesWithTheClass) {
  auto ds = MakeOwned<TVectorDataSet>(nullptr);
  int objects = 0;
  for (Integer type = ftUnknown; type <= kLastStandardFieldType; ++type) {
    const TFieldClass cls = DefaultFieldClass(static_cast<TFieldType>(type));
    // Some types, such as ftCursor, have no default field class, so there is nothing to create for
    // them.
    if (cls == nullptr) continue;
    TField* field = cls->Create(ds.get());
    EXPECT_EQ(field->IsObjectField(), Is<TObjectField>(field)) << field->ClassName();
    objects += field->IsObjectField() ? 1 : 0;
    // The field is freed within its round, so the dataset does not gather one owned field per
    // type.
    field->Free();
  }
  // The comparison above would also pass if both sides said false for every type; the fixed count
  // rules that out.
  EXPECT_EQ(objects, 4) << "ADT, array, reference and nested dataset fields";
}

// A dataset finds a name among its fields as the collation says, first its top-level fields by
// name, then every field by full name in the order of FieldList; the walk is checked against that
// reading for names with dots, nested object fields, code page 949 and full-width letters.
TEST(DataSetFields, FindFieldAnswersAsTheCollationOverEveryFullName) {
  auto ds = MakeOwned<TVectorDataSet>(nullptr);
  ds->SetName("Q");
  // Names the field, then hangs it under its parent or, with no parent, directly on the dataset.
  // It returns the plain TField, which is why the object fields are cast back before they serve as
  // parents.
  const auto add = [&](TField* field, const String& name, TObjectField* parent) {
    field->SetFieldName(name);
    if (parent != nullptr)
      field->SetParentField(parent);
    else
      field->SetDataSet(ds.get());
    return field;
  };
  const String address = "\xC1\xD6\xBC\xD2", city = "\xBD\xC3";  // two Korean names
  TField* id = add(Create<TIntegerField>(ds.get()), "ID", nullptr);
  // This top-level name equals the full name of field B under A, added below, so the search for
  // "A.B" has two candidates and the order of the two passes decides.
  TField* dotted = add(Create<TStringField>(ds.get()), "A.B", nullptr);
  auto* a = static_cast<TObjectField*>(add(Create<TADTField>(ds.get()), "A", nullptr));
  TField* ab = add(Create<TStringField>(ds.get()), "B", a);
  auto* ac = static_cast<TObjectField*>(add(Create<TArrayField>(ds.get()), "C", a));
  TField* acd = add(Create<TIntegerField>(ds.get()), "D", ac);
  auto* korean = static_cast<TObjectField*>(add(Create<TADTField>(ds.get()), address, nullptr));
  TField* koreanCity = add(Create<TStringField>(ds.get()), city, korean);
  TField* wide = add(Create<TStringField>(ds.get()), "\xA3\xC1", nullptr);  // full-width A
  // A child given to the dataset keeps its parent, so its full name is not its name.
  TField* moved = add(Create<TStringField>(ds.get()), "E", a);
  // Detaching and attaching again puts E on the dataset's top level while its parent stays A. It
  // can then be found both as "E", by name, and as "A.E", by full name.
  moved->SetDataSet(nullptr);
  moved->SetDataSet(ds.get());
  ASSERT_EQ(moved->FullName(), "A.E");
  // The six are ID, A.B, A, the Korean ADT field, the full-width A and the moved E; B, C, D and
  // the Korean city stay below their parents.
  ASSERT_EQ(ds->FieldCount(), 6);

  // A plain reference search: one pass over the top-level names, then one over the full names,
  // both with AnsiSameText. FindField must give the same answer however it gets there.
  const auto byReading = [&](const String& name) -> TField* {
    for (Integer i = 0; i < ds->FieldCount(); ++i)
      if (AnsiSameText(ds->Fields()->Fields(i)->FieldName(), name)) return ds->Fields()->Fields(i);
    for (TField* field : ds->FieldList())
      if (AnsiSameText(field->FullName(), name)) return field;
    return nullptr;
  };
  // Besides plain hits the list holds near misses: an empty name, leading, trailing and doubled
  // dots, a trailing space, and child names without their parent.
  const String names[] = {"",         "ID",       "id",          "A.B",  "a.b",
                          "A",        "a",        "B",           "A.C",  "a.c",
                          "A.C.D",    "a.C.d",    "C.D",         "D",    "A.E",
                          "a.e",      "E",        "A.B.",        "A..B", ".B",
                          "X",        address,    address + ".", city,   address + "." + city,
                          "\xA3\xC1", "\xA3\xE1", "\xA3\xC1.B",  "ID "};
  for (const String& name : names) EXPECT_EQ(ds->FindField(name), byReading(name)) << '"' << name << '"';

  // These answers are written out, so a mistake shared by FindField and the reference search would
  // still show. B and C.D are null because a child needs its full path.
  const struct {
    String name;
    TField* field;
  } cases[] = {{"id", id},         {"a.b", dotted},   {"a", a},
               {"A.c", ac},        {"a.c.d", acd},    {"a.e", moved},
               {"E", moved},       {address, korean}, {address + "." + city, koreanCity},
               {"\xA3\xC1", wide}, {"B", nullptr},    {"C.D", nullptr},
               {city, nullptr}};
  for (const auto& c : cases) EXPECT_EQ(ds->FindField(c.name), c.field) << '"' << c.name << '"';
  EXPECT_EQ(ab->FullName(), "A.B") << "found as the top-level field of that name, which comes first";
  // FieldByName raises where FindField would return null.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->FieldByName("A.X"); }), "Q: Field 'A.X' not found");
  EXPECT_EQ(ds->FieldByName("A.C.D"), acd);
}

TEST(FieldDefs, CreateFieldCarriesSizeAndFlags) {
  auto ds = MakeOwned<TVectorDataSet>(nullptr);
  TFieldDefs* defs = ds->FieldDefs();
  defs->Add("CODE", ftFixedChar, 4, true);
  TFieldDef* amount = defs->AddFieldDef();
  amount->SetName("AMOUNT");
  amount->SetDataType(ftBCD);
  amount->SetSize(2);
  amount->SetPrecision(10);
  amount->SetAttributes({faReadonly});
  TFieldDef* unknown = defs->AddFieldDef();
  unknown->SetName("CUR");
  unknown->SetDataType(ftCursor);

  // A fixed-length type gets the ordinary string class, so it is the data type carried over from
  // the definition that still tells the two apart.
  TField* code = defs->Find("CODE")->CreateField(ds.get());
  EXPECT_EQ(code->ClassName(), "TStringField");
  EXPECT_EQ(code->Size(), 4);
  EXPECT_TRUE(code->Required());
  EXPECT_EQ(code->DataType(), ftFixedChar);
  // The last argument replaces the definition's own name, here AMOUNT, while scale, precision and
  // the read-only attribute still come from the definition.
  TField* bcd = amount->CreateField(ds.get(), nullptr, "AMOUNT_ALIAS");
  EXPECT_EQ(bcd->FieldName(), "AMOUNT_ALIAS");
  EXPECT_EQ(static_cast<TBCDField*>(bcd)->Precision(), 10);
  EXPECT_EQ(bcd->Size(), 2);
  EXPECT_TRUE(bcd->ReadOnly());
  EXPECT_EQ(ds->FieldCount(), 2);
  // ftCursor has no field class, so creation is refused and the field count has to stay at 2.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { unknown->CreateField(ds.get()); }),
            "Field 'CUR' is of an unknown type");
  EXPECT_EQ(ds->FieldCount(), 2);
  TFieldDef* big = defs->AddFieldDef();
  big->SetName("BIG");
  big->SetDataType(ftBCD);
  big->SetSize(6);
  // A BCD scale of 2 was accepted above, but 6 is refused. The count checked next shows that the
  // rejected field does not stay behind in the dataset.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { big->CreateField(ds.get()); }), "Invalid field size");
  EXPECT_EQ(ds->FieldCount(), 2);
}

TEST(FieldDefs, UpdateBuildsDefinitionsWithoutOpening) {
  auto ds = MakeOwned<TVectorDataSet>(nullptr);
  ds->AddColumn("A", ftInteger);
  ds->AddColumn("B", ftWideString, 8);
  // Update reads the columns into definitions while the dataset stays closed.
  ds->FieldDefs()->Update();
  EXPECT_FALSE(ds->Active());
  ASSERT_EQ(ds->FieldDefs()->Count(), 2);
  EXPECT_EQ(ds->FieldDefs()->Items(1)->DataType(), ftWideString);
  // The copy belongs to no dataset, so Assign has to carry the types and sizes over by itself.
  TOwned<TFieldDefs> copy(Create<TFieldDefs>(nullptr));
  copy->Assign(ds->FieldDefs());
  EXPECT_EQ(copy->Count(), 2);
  EXPECT_EQ(copy->Items(1)->Size(), 8);
}

}  // namespace
}  // namespace halvoy::test
