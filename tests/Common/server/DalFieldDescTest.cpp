// The server layer's field description: the shown type and length under a converter, copying,
// marking against the updating table, and the quoted actual name.
#include <gtest/gtest.h>

#include <vector>

#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalSqlInfo.h"
#include "Common/store/MemData.h"
#include "Common/types/DalDataTypeMap.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

TOwned<TDalFieldDesc> NewField() { return MakeOwned<TDalFieldDesc>(AsDataClass(TMemData::StaticClass())); }

// A converter that shows an integer column as text.
TOwned<TOnDemandConverter> IntToText() {
  // Only the source and destination types matter to these tests. The four null arguments are never
  // needed, because no value is converted here.
  return MakeOwned<TOnDemandConverter>(dtInt32, dtAnsiText, nullptr, nullptr, nullptr, nullptr);
}

// Descriptions of classes of their own, derived from the server layer's and not, with and
// without a metaclass of their own.
class TDerivedFieldDesc : public TDalFieldDesc {
 public:
  using TDalFieldDesc::TDalFieldDesc;
};

// Registers a class of its own although its direct C++ base does not. Together with that base it
// covers descendants that the cast must accept whether or not they have their own metaclass.
class TClassedDerivedFieldDesc : public TDerivedFieldDesc {
  HALVOY_CLASS(TClassedDerivedFieldDesc, TDerivedFieldDesc)
 public:
  using TDerivedFieldDesc::TDerivedFieldDesc;
};
HALVOY_CLASS_IMPL(TClassedDerivedFieldDesc, TDerivedFieldDesc)

class TOtherFieldDesc : public TFieldDesc {
  // Branches off TFieldDesc beside TDalFieldDesc, so the cast must answer null for it and for the
  // class derived from it below.
  HALVOY_CLASS(TOtherFieldDesc, TFieldDesc)
 public:
  using TFieldDesc::TFieldDesc;
};
HALVOY_CLASS_IMPL(TOtherFieldDesc, TFieldDesc)

class TUnclassedOtherFieldDesc : public TOtherFieldDesc {
 public:
  using TOtherFieldDesc::TOtherFieldDesc;
};

TEST(DalFieldDesc, CastKeepsNoAnswerOfAnotherClass) {
  const TDataClass data = AsDataClass(TMemData::StaticClass());
  TOwned<TFieldDesc> plain = MakeOwned<TFieldDesc>(data);
  TOwned<TDalFieldDesc> server = NewField();
  TOwned<TDerivedFieldDesc> derived = MakeOwned<TDerivedFieldDesc>(data);
  TOwned<TClassedDerivedFieldDesc> classed = MakeOwned<TClassedDerivedFieldDesc>(data);
  TOwned<TOtherFieldDesc> other = MakeOwned<TOtherFieldDesc>(data);
  TOwned<TUnclassedOtherFieldDesc> unclassed = MakeOwned<TUnclassedOtherFieldDesc>(data);
  // The order is the test. Repeats such as server after server use a kept answer, changes such as
  // server to plain must drop it, and the closing null must give null.
  TFieldDesc* const descs[] = {plain.get(),     server.get(),  server.get(),    plain.get(),  plain.get(),
                               derived.get(),   plain.get(),   derived.get(),   server.get(), classed.get(),
                               other.get(),     classed.get(), unclassed.get(), other.get(),  server.get(),
                               unclassed.get(), nullptr};
  // Each class after each other: the answer kept for the class before never answers for this one.
  for (TFieldDesc* desc : descs) {
    // dynamic_cast serves as the independent reference. Each description is asked for twice,
    // through the plain and the const form, so both must agree with it.
    EXPECT_EQ(AsDalFieldDesc(desc), dynamic_cast<TDalFieldDesc*>(desc));
    const TFieldDesc* constant = desc;
    EXPECT_EQ(AsDalFieldDesc(constant), dynamic_cast<const TDalFieldDesc*>(constant));
  }
}

TEST(DalFieldDesc, ConverterDecidesTheShownTypeAndLength) {
  TOwned<TDalFieldDesc> field = NewField();
  // In a new description -1 stands for no mapped length, no mapped scale and no encryption state,
  // while a database type starts at 0.
  EXPECT_EQ(field->MapLength(), -1);
  EXPECT_EQ(field->MapScale(), -1);
  EXPECT_EQ(field->EncryptState(), -1);
  EXPECT_EQ(field->DBType(), 0);
  EXPECT_EQ(field->MapRule(), nullptr);
  field->SetDataType(dtInt32);
  field->SetLength(4);
  EXPECT_EQ(field->GetDataType(), dtInt32);
  EXPECT_EQ(field->GetLength(), 4);

  TOwned<TOnDemandConverter> converter = IntToText();
  field->SetOnDemandConverter(converter.get());
  field->SetMapLength(11);
  EXPECT_EQ(field->GetDataType(), dtAnsiText);
  EXPECT_EQ(field->GetLength(), 11);
  // The Get forms answer what is shown and the plain forms what is stored. Here a 4-byte integer
  // is shown as text of length 11, enough for -2147483648, while its storage stays as it was.
  EXPECT_EQ(field->DataType(), dtInt32);
  EXPECT_EQ(field->Length(), 4);
}

TEST(DalFieldDesc, AssignTakesTheShownLength) {
  TOwned<TOnDemandConverter> converter = IntToText();
  for (const bool converted : {false, true}) {
    TOwned<TDalFieldDesc> source = NewField();
    source->SetName("n");
    source->SetDataType(dtInt32);
    source->SetLength(4);
    source->SetDBType(23);
    source->SetDBLength(4);
    source->SetDBScale(2);
    source->SetMapScale(1);
    // Set in both passes, also without a converter, to show that it then plays no part: the shown
    // length is still the stored 4.
    source->SetMapLength(11);
    source->SetMapHasValueLen(true);
    source->SetEncryptState(3);
    if (converted) source->SetOnDemandConverter(converter.get());

    TOwned<TDalFieldDesc> dest = NewField();
    dest->Assign(*source);
    EXPECT_EQ(dest->Name(), "n");
    EXPECT_EQ(dest->DBType(), 23);
    EXPECT_EQ(dest->DBLength(), 4);
    EXPECT_EQ(dest->DBScale(), 2);
    EXPECT_EQ(dest->MapScale(), 1);
    EXPECT_TRUE(dest->MapHasValueLen());
    // The copy takes what the source's GetLength answers: 11 with the converter, 4 without it,
    // even though the source's own mapped length is 11 both times.
    EXPECT_EQ(dest->MapLength(), converted ? 11 : 4);
    EXPECT_EQ(dest->OnDemandConverter(), source->OnDemandConverter());
    EXPECT_EQ(dest->GetLength(), converted ? 11 : 4);
    // The source had 3. The encryption state is not carried over, so the copy is back at -1.
    EXPECT_EQ(dest->EncryptState(), -1);
  }
  TOwned<TFieldDesc> plain = MakeOwned<TFieldDesc>(AsDataClass(TMemData::StaticClass()));
  TOwned<TDalFieldDesc> dest = NewField();
  // A plain description lacks the server layer's members, so assigning one fails an assertion. The
  // text is left open; the check only asks that something was raised.
  EXPECT_NE(test::RaisedMessage<EAssertionFailed>([&] { dest->Assign(*plain); }), "<none>");
}

TEST(DalFieldDesc, UpdatingTableMarksFieldsOfOtherTables) {
  TOwned<TDalTablesInfo> tables = MakeOwned<TDalTablesInfo>(TableInfoClassOf<TDalTableInfo>());
  TDalTableInfo* updating = tables->Add();
  TDalTableInfo* other = tables->Add();
  enum From { kNone, kUpdating, kOther };
  struct Case {
    Byte kind;
    // Which table the field is said to come from; kNone leaves it without a table, which the cases
    // treat like another table.
    From from;
    bool setReadOnly;
    bool readOnly, required;  // after
  };
  // Every field starts read only and required.
  const std::vector<Case> cases = {
      {fdkData, kUpdating, true, true, true},     {fdkData, kOther, true, true, true},
      {fdkData, kNone, true, true, true},         {fdkData, kUpdating, false, false, true},
      {fdkData, kOther, false, false, false},     {fdkData, kNone, false, false, false},
      {fdkCalculated, kOther, false, true, true}, {fdkCalculated, kNone, false, true, true},
  };
  for (const Case& c : cases) {
    TOwned<TDalFieldDesc> field = NewField();
    field->SetFieldDescKind(c.kind);
    field->SetReadOnly(true);
    field->SetRequired(true);
    field->SetTableInfo(c.from == kUpdating ? updating : c.from == kOther ? other : nullptr);
    // With false, a data field becomes writable whatever its table, and it also stops being
    // required unless it comes from the updating table. Calculated fields keep both flags.
    field->ApplyUpdatingTable(c.setReadOnly, updating);
    // The kind is cast to int for the message, as a Byte would be printed as a character.
    EXPECT_EQ(field->ReadOnly(), c.readOnly) << int(c.kind) << " " << c.from << " " << c.setReadOnly;
    EXPECT_EQ(field->Required(), c.required) << int(c.kind) << " " << c.from << " " << c.setReadOnly;
  }
  // A writable field of another table becomes read only.
  TOwned<TDalFieldDesc> field = NewField();
  field->SetTableInfo(other);
  field->ApplyUpdatingTable(true, updating);
  EXPECT_TRUE(field->ReadOnly());
  field->SetReadOnly(false);
  field->SetTableInfo(updating);
  // Passing true does not make fields of the updating table read only; it marks only those from
  // elsewhere, so this writable field stays writable.
  field->ApplyUpdatingTable(true, updating);
  EXPECT_FALSE(field->ReadOnly());
}

// Folds unquoted names to lower case, as the servers that fold do.
class TLowerSQLInfo : public TSQLInfo {
 public:
  TLowerSQLInfo() : TSQLInfo(nullptr) {}
  // Decides which names need quotes: one that is not already in lower case would be folded to a
  // different name if left bare.
  Integer IdentCase() const override { return icLower; }
};

TEST(DalFieldDesc, QuotedActualNameIsMadeOncePerForm) {
  const TLowerSQLInfo info;
  struct Case {
    String actual, whereNeeded, always;
  };
  // Under lower-case folding id can stay bare, Id would turn into id and needs quotes, and a b
  // needs them for its space. A name that already has quotes is returned as it is, not quoted
  // twice.
  const std::vector<Case> cases = {{"id", "id", "\"id\""},
                                   {"Id", "\"Id\"", "\"Id\""},
                                   {"a b", "\"a b\"", "\"a b\""},
                                   {"\"q\"", "\"q\"", "\"q\""}};
  for (const Case& c : cases) {
    TOwned<TDalFieldDesc> field = NewField();
    field->SetActualName(c.actual);
    // Both forms are asked for before the rename, since each is kept from its first request. The
    // actual name therefore has to be final before anyone asks for a quoted one.
    EXPECT_EQ(field->GetActualNameQuoted(info, false), c.whereNeeded) << c.actual;
    EXPECT_EQ(field->GetActualNameQuoted(info, true), c.always) << c.actual;
    // Kept: a later rename does not change what was made.
    field->SetActualName("other");
    EXPECT_EQ(field->GetActualNameQuoted(info, false), c.whereNeeded) << c.actual;
    EXPECT_EQ(field->GetActualNameQuoted(info, true), c.always) << c.actual;
  }
}

}  // namespace
}  // namespace halvoy
