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
#include "platform/rtl/SqlTimeStampVariant.h"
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

TBytes BytesOf(const String& text) { return TBytes(text.begin(), text.end()); }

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
                          {"E", dtAnsiText, 10, kDbText}, {"F", dtInt32, 0, kDbInt},
                          {"G", dtInt32, 0, kDbInt}};
    recordSet->Rows = {{42, 7, "abc", EncodeDate(2024, 3, 5), "hello", 5, 8}};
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
    theirs.AddRule("G", 0, -1, -1, -1, -1, dtInt64, -1, -1, false, "");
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
      // A field rule of the connection wins over a type rule of the record set.
      {"G", theirs.GetRule(3), dtInt64, 0, false},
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
  // Bytes kept in the heap are of the kind of bytes kept in place, as texts are: a rule naming
  // that kind without a length restates the field and converts nothing.
  own.AddRule("H", 0, -1, -1, -1, -1, dtVarBytes, -1, -1, false, "");
  own.AddRule("T", 0, -1, -1, -1, -1, dtAnsiText, -1, -1, false, "");
  EXPECT_EQ(recordSet.FindMapRuleConverter("H", dtVarBytesRef, rule, 0, 8, kDbText), nullptr);
  EXPECT_EQ(rule, nullptr);
  EXPECT_EQ(recordSet.FindMapRuleConverter("T", dtAnsiTextRef, rule, 0, 8, kDbText), nullptr);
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

// A stored value the rule's type cannot hold stops the read with the field's name and the value,
// a SQL timestamp written in the rule's format; a rule that ignores errors lets it through.
TEST(FieldMapping, AValueThatDoesNotConvertOnReadNamesTheField) {
  RegisterTestTypes();
  TOwned<TFakeRecordSet> recordSet = MakeOwned<TFakeRecordSet>();
  TSQLTimeStamp stamp{};
  stamp.Year = 2024;
  stamp.Month = 3;
  stamp.Day = 5;
  stamp.Hour = 13;
  stamp.Minute = 14;
  recordSet->Columns = {{"T", dtAnsiText, 12, kDbText}, {"S", dtSqlTimeStamp}, {"Q", dtAnsiText, 12}};
  recordSet->Rows = {{"12x", VarSQLTimeStampCreate(stamp), "12x"}};
  recordSet->SetProp(prFetchRows, 10);
  recordSet->DataTypeMap()->AddRule("T", 0, -1, -1, -1, -1, dtInt32, -1, -1, false, "");
  recordSet->DataTypeMap()->AddRule("S", 0, -1, -1, -1, -1, dtAnsiText, 4, -1, false, "hh:nn, yyyy");
  recordSet->DataTypeMap()->AddRule("Q", 0, -1, -1, -1, -1, dtInt32, -1, -1, true, "");
  recordSet->Open();
  Byte* row = ItemRecord(recordSet->FirstItem());
  char value[64] = {};
  Word len = 0;
  bool blank = true;
  EXPECT_EQ(RaisedMessage<EDataMappingError>(
                [&] { recordSet->GetField(FieldOf(*recordSet, "T"), row, value, len, true, blank); }),
            "Field: T\r\n12x is an invalid integer value");
  EXPECT_EQ(RaisedMessage<EDataMappingError>(
                [&] { recordSet->GetField(FieldOf(*recordSet, "S"), row, value, len, true, blank); }),
            "Field: S\r\nValue is too long: 13:14, 2024");
  EXPECT_NO_THROW(recordSet->GetField(FieldOf(*recordSet, "Q"), row, value, len, true, blank));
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

// Sorting and filtering read a mapped field's value in the rule's type, as the dataset shows it.
TEST(FieldMapping, SortsAndFiltersSeeTheMappedValue) {
  RegisterTestTypes();
  TOwned<TFakeRecordSet> recordSet = MakeOwned<TFakeRecordSet>();
  recordSet->Columns = {{"N", dtInt32, 0, kDbInt}, {"T", dtAnsiText, 12, kDbText}};
  recordSet->Rows = {{9, "7"}, {10, "123456789012"}, {100, "80"}};
  recordSet->SetProp(prFetchRows, 10);
  recordSet->DataTypeMap()->AddRule("N", 0, -1, -1, -1, -1, dtAnsiText, -1, -1, false, "");
  recordSet->DataTypeMap()->AddRule("T", 0, -1, -1, -1, -1, dtInt64, -1, -1, false, "");
  recordSet->DataTypeMap()->AddRule("", kDbDate, -1, -1, -1, -1, dtAnsiTextRef, 40, -1, false, "");
  recordSet->DataTypeMap()->AddRule("R", 0, -1, -1, -1, -1, dtVarBytesRef, 20, -1, false, "");
  recordSet->Columns.push_back({"D", dtDate, 0, kDbDate});
  recordSet->Columns.push_back({"R", dtAnsiText, 12, kDbText});
  for (std::vector<Variant>& row : recordSet->Rows) {
    row.push_back(EncodeDate(2020, 1, 2));
    row.push_back("bytes");
  }
  recordSet->Open();
  // Mapped to heap types, the values are read as their characters and bytes.
  Byte* first = ItemRecord(recordSet->FirstItem());
  EXPECT_EQ(VarToStr(recordSet->GetFieldAsVariant(FieldOf(*recordSet, "D"), first)), "2020-01-02");
  EXPECT_EQ(VarArrayToBytes(recordSet->GetFieldAsVariant(FieldOf(*recordSet, "R"), first)),
            BytesOf(String("bytes")));
  auto visible = [&] {
    std::string ids;
    TRecBuf buf(*recordSet);
    recordSet->SetToBegin();
    for (recordSet->GetNextRecord(buf); !recordSet->GetEOF(); recordSet->GetNextRecord(buf))
      ids += VarToStr(recordSet->GetStoredFieldAsVariant(FieldOf(*recordSet, "N"), buf)) + " ";
    return ids;
  };
  // As text "10" < "100" < "9"; as numbers 7 < 80 < 123456789012.
  recordSet->SetProp(prIndexFieldNames, "N");
  EXPECT_EQ(visible(), "10 100 9 ");
  recordSet->SetProp(prIndexFieldNames, "T");
  EXPECT_EQ(visible(), "9 100 10 ");
  recordSet->SetFilterText("T > 50");
  recordSet->FilterUpdated();
  EXPECT_EQ(visible(), "100 10 ");
  recordSet->SetFilterText("N = '9'");
  recordSet->FilterUpdated();
  EXPECT_EQ(visible(), "9 ");
}

// ---- Encryption ------------------------------------------------------------------------------------

TOwned<TDalEncryptor> MakeEncryptor(TDalEncryptionAlgorithm algorithm = eaAES256,
                                    TDalEncDataHeader header = ehTagAndHash, const String& password = "key") {
  TOwned<TDalEncryptor> e(Create<TDalEncryptor>(nullptr));
  e->SetEncryptionAlgorithm(algorithm);
  e->SetDataHeader(header);
  e->SetPassword(password);
  return e;
}

TBytes BytesOf(const WideString& text) {
  TBytes bytes;
  for (const WideChar c : text) {
    bytes.push_back(static_cast<Byte>(c));
    bytes.push_back(static_cast<Byte>(c >> 8));
  }
  return bytes;
}

TBytes HexToBytes(const std::string& hex) {
  TBytes bytes(hex.size() / 2);
  bytes.resize(
      static_cast<std::size_t>(HexToBinA(hex.c_str(), bytes.data(), static_cast<Integer>(bytes.size()))));
  return bytes;
}

Integer RowsHeld(TFakeRecordSet& recordSet) {
  Integer count = 0;
  for (TItemHeader* item = recordSet.FirstItem(); item != nullptr; item = item->Next) ++count;
  return count;
}

TBytes BlobBytes(TFakeRecordSet& recordSet, const TFieldDesc* field, Byte* recBuf) {
  return recordSet.GetBlob(field, recBuf)->GetAsBytes();
}

// Encrypted-field columns of every kind the record set decrypts, with a plain value each.
struct EncryptedKind {
  TFakeColumn column;
  Word encryptKind;  // what the stored value was encrypted as
  bool wide;         // the stored value is UTF-16 text
};

const EncryptedKind kEncryptedKinds[] = {
    {{"T", dtAnsiText, 400}, dtAnsiText, false},
    {{"TR", dtAnsiTextRef, 400}, dtAnsiText, false},
    {{"W", dtWideText, 400}, dtWideText, true},
    {{"WR", dtWideTextRef, 400}, dtWideText, true},
    {{"VB", dtVarBytes, 400}, dtFixedBytes, false},
    {{"VR", dtVarBytesRef, 400}, dtFixedBytes, false},
    {{"BL", dtBlob}, dtBlob, false},
    {{"M", dtMemo}, dtMemo, false},
    {{"WM", dtWideMemo}, dtWideMemo, true},
};

// The plain value of a kind: Korean text for the text kinds, bytes with zeros for the others.
TBytes PlainOf(const EncryptedKind& kind) {
  if (kind.wide) return BytesOf(WideString(u"주민번호 800101-1234567"));
  if (kind.encryptKind == dtAnsiText || kind.encryptKind == dtMemo)
    return BytesOf(WideToAnsi(u"홍길동 hong"));
  return {0, 1, 2, 0xFF, 0, 0x80, 7};
}

// The plain value as the server would hand it over unencrypted.
Variant PlainVariant(const EncryptedKind& kind) {
  const TBytes plain = PlainOf(kind);
  if (kind.wide) return WideString(u"주민번호 800101-1234567");
  if (kind.encryptKind == dtAnsiText || kind.encryptKind == dtMemo) return String(plain.begin(), plain.end());
  return BytesToVarArray(plain.data(), plain.size());
}

// The stored form as the field's encrypt procedure writes it, and its enciphered bytes.
Variant StoredVariant(const TDalFieldDesc& field, const EncryptedKind& kind, TBytes& sealed) {
  const TBytes plain = PlainOf(kind);
  Variant stored;
  Integer length = static_cast<Integer>(plain.size());
  if (kind.encryptKind == dtBlob) {
    // A blob is sealed whole, as a parameter's blob is.
    field.EncryptProc()(plain.data(), dtFixedBytes, stored, length);
    sealed = VarArrayToBytes(stored);
    return stored;
  }
  field.EncryptProc()(plain.data(), kind.encryptKind, stored, length);
  switch (kind.encryptKind) {
    case dtAnsiText: sealed = HexToBytes(VarToStr(stored)); break;
    case dtWideText: sealed = HexToBytes(WideToAnsi(VarToWideStr(stored))); break;
    case dtMemo: {
      const TBytes hex = VarArrayToBytes(stored);
      sealed = HexToBytes(std::string(hex.begin(), hex.end()));
      return String(hex.begin(), hex.end());
    }
    case dtWideMemo: {
      const TBytes utf16 = VarArrayToBytes(stored);
      WideString text(utf16.size() / 2, u'\0');
      std::memcpy(text.data(), utf16.data(), utf16.size());
      sealed = HexToBytes(WideToAnsi(text));
      return text;
    }
    default: sealed = VarArrayToBytes(stored); break;
  }
  return stored;
}

// The value a field holds, as bytes.
TBytes HeldBytes(TFakeRecordSet& recordSet, const TDalFieldDesc* field, Byte* recBuf) {
  if (field->IsBlob()) return BlobBytes(recordSet, field, recBuf);
  const Variant value = recordSet.GetFieldAsVariant(field, recBuf);
  switch (field->DataType()) {
    case dtAnsiText:
    case dtAnsiTextRef: return BytesOf(VarToStr(value));
    case dtWideText:
    case dtWideTextRef: return BytesOf(VarToWideStr(value));
    default: return VarArrayToBytes(value);
  }
}

// A record set with a column of every kind, all encrypted; rows are added by the test.
TOwned<TFakeRecordSet> EncryptedRecordSet(TDalEncryptor* encryptor) {
  TOwned<TFakeRecordSet> recordSet = MakeOwned<TFakeRecordSet>();
  String names;
  for (const EncryptedKind& kind : kEncryptedKinds) {
    recordSet->Columns.push_back(kind.column);
    names += String(kind.column.Name) + ";";
  }
  recordSet->SetProp(prEncryptedFields, names);
  recordSet->SetProp(prFetchRows, 10);
  recordSet->SetEncryptor(encryptor);
  return recordSet;
}

// The stored values of every kind, as the fields' encrypt procedures write them; opens the set.
std::vector<Variant> SealedRow(TFakeRecordSet& recordSet, std::vector<TBytes>& sealed) {
  recordSet.Open();
  std::vector<Variant> row;
  sealed.clear();
  for (const EncryptedKind& kind : kEncryptedKinds) {
    sealed.emplace_back();
    row.push_back(StoredVariant(*FieldOf(recordSet, kind.column.Name), kind, sealed.back()));
  }
  recordSet.Close();
  return row;
}

// Every kind round trips: what the field's encrypt procedure stores, an independent reader
// decrypts, and a fetch gives back the plain value with the field's state set; plain values pass
// unchanged with the state clear, and nulls stay null.
TEST(FieldEncryption, FetchedValuesOfEveryKindAreDecrypted) {
  for (const test::TAlgorithmInfo& algorithm : test::kAlgorithms) {
    for (const TDalEncDataHeader header : {ehTagAndHash, ehTag}) {
      SCOPED_TRACE(testing::Message() << int{algorithm.algorithm} << " " << int{header});
      TOwned<TDalEncryptor> encryptor = MakeEncryptor(algorithm.algorithm, header, "열쇠 key");
      TOwned<TFakeRecordSet> recordSet = EncryptedRecordSet(encryptor.get());
      std::vector<TBytes> sealed;
      const std::vector<Variant> encrypted = SealedRow(*recordSet, sealed);
      std::vector<Variant> plain;
      for (const EncryptedKind& kind : kEncryptedKinds) plain.push_back(PlainVariant(kind));
      recordSet->Rows = {encrypted, plain, std::vector<Variant>(encrypted.size(), Null())};
      recordSet->Open();
      TItemHeader* item = recordSet->FirstItem();
      ASSERT_NE(item, nullptr);
      for (std::size_t row = 0; row < 3; ++row, item = item->Next) {
        Byte* recBuf = ItemRecord(item);
        for (std::size_t k = 0; k < std::size(kEncryptedKinds); ++k) {
          const EncryptedKind& kind = kEncryptedKinds[k];
          SCOPED_TRACE(testing::Message() << kind.column.Name << " row " << row);
          const TDalFieldDesc* field = FieldOf(*recordSet, kind.column.Name);
          if (row == 0) {
            TBytes oracle;
            ASSERT_EQ(test::OracleDecrypt(algorithm, "열쇠 key", header, "SHA1", sealed[k], oracle), "ok");
            EXPECT_EQ(oracle, PlainOf(kind));
          }
          if (row == 2) {
            EXPECT_TRUE(recordSet->GetNull(field, recBuf));
          } else {
            EXPECT_EQ(HeldBytes(*recordSet, field, recBuf), PlainOf(kind));
          }
          EXPECT_EQ(recordSet->GetFieldEncryptState(field, recBuf), row == 0);
        }
      }
    }
  }
}

TEST(FieldEncryption, SetUpGivesEachListedFieldItsBitAndRefusesFixedSizeTypes) {
  RegisterTestTypes();
  TOwned<TDalEncryptor> encryptor = MakeEncryptor();
  TOwned<TFakeRecordSet> recordSet = MakeOwned<TFakeRecordSet>();
  recordSet->Columns = {{"N1", dtAnsiText, 100}, {"N2", dtAnsiText, 100}, {"N3", dtAnsiText, 100},
                        {"N4", dtAnsiText, 100}, {"N5", dtAnsiText, 100}, {"N6", dtAnsiText, 100},
                        {"N7", dtAnsiText, 100}, {"N8", dtAnsiText, 100}, {"ID", dtInt32, 0, kDbInt},
                        {"N9", dtAnsiText, 100}, {"N10", dtAnsiText, 100}};
  recordSet->Open();
  const Integer plainSize = recordSet->RecordSize();
  recordSet->Close();
  recordSet->SetEncryptor(encryptor.get());
  recordSet->SetProp(prEncryptedFields, " n1, N2; \"N3\",N4;N5, N6 ,N7,N8,N9");
  recordSet->Open();
  EXPECT_EQ(recordSet->EncryptedFieldCount(), 9);
  // Nine bits take two bytes after the null indicators.
  EXPECT_EQ(recordSet->RecordSize(), plainSize + 2);
  const Integer states[] = {0x001, 0x002, 0x004, 0x008, 0x010, 0x020, 0x040, 0x080, 0x101};
  for (Integer i = 0; i < 9; ++i) {
    const TDalFieldDesc* field = FieldOf(*recordSet, ("N" + std::to_string(i + 1)).c_str());
    EXPECT_EQ(field->EncryptState(), states[i]) << i;
    EXPECT_TRUE(field->DecryptProc());
    EXPECT_TRUE(field->EncryptProc());
  }
  for (const char* name : {"ID", "N10"}) {
    EXPECT_EQ(FieldOf(*recordSet, name)->EncryptState(), -1);
    EXPECT_FALSE(FieldOf(*recordSet, name)->DecryptProc());
  }
  recordSet->Close();

  // A fixed-size type is named by its database type, or by its number without one.
  recordSet->SetProp(prEncryptedFields, "N1, ID");
  EXPECT_EQ(RaisedMessage<Exception>([&] { recordSet->Open(); }), "Data type can't be encrypted: TESTINT");
  recordSet->Columns[8].DBType = 0;
  EXPECT_EQ(RaisedMessage<Exception>([&] { recordSet->Open(); }), "Data type can't be encrypted: 9");
  // Without an encryptor the list binds nothing.
  recordSet->SetEncryptor(nullptr);
  recordSet->Open();
  EXPECT_EQ(recordSet->EncryptedFieldCount(), 0);
  EXPECT_EQ(recordSet->RecordSize(), plainSize);
}

// A written value is plain text to encrypt on write; a null one is not; a fresh record has none.
TEST(FieldEncryption, WritingAValueSetsTheFieldsStateAndNullClearsIt) {
  TOwned<TDalEncryptor> encryptor = MakeEncryptor();
  TOwned<TFakeRecordSet> recordSet = MakeOwned<TFakeRecordSet>();
  recordSet->Columns = {{"SECRET", dtAnsiText, 50}, {"PLAIN", dtAnsiText, 50}};
  recordSet->SetProp(prEncryptedFields, "SECRET");
  recordSet->SetEncryptor(encryptor.get());
  recordSet->Open();
  const TDalFieldDesc* secret = FieldOf(*recordSet, "SECRET");
  const TDalFieldDesc* plain = FieldOf(*recordSet, "PLAIN");
  TRecBuf buf(*recordSet);
  EXPECT_FALSE(recordSet->GetFieldEncryptState(secret, buf));
  recordSet->PutField(secret, buf, "800101", 6, true);
  recordSet->PutField(plain, buf, "x", 1, true);
  EXPECT_TRUE(recordSet->GetFieldEncryptState(secret, buf));
  EXPECT_FALSE(recordSet->GetFieldEncryptState(plain, buf));
  recordSet->SetNull(secret, buf, true);
  EXPECT_FALSE(recordSet->GetFieldEncryptState(secret, buf));
  recordSet->SetFieldEncryptState(secret, buf, true);
  recordSet->InitRecord(buf);
  EXPECT_FALSE(recordSet->GetFieldEncryptState(secret, buf));
}

// Stored values that do not decrypt: the encryptor's errors stop the fetch and leave the rows read
// before as they were; a digest mismatch follows the encryptor's action.
TEST(FieldEncryption, DamagedValuesRaiseOrFollowTheHashAction) {
  TOwned<TDalEncryptor> encryptor = MakeEncryptor(eaAES128);
  TOwned<TFakeRecordSet> recordSet = MakeOwned<TFakeRecordSet>();
  recordSet->Columns = {{"ID", dtInt32}, {"S", dtAnsiText, 200}};
  recordSet->SetProp(prEncryptedFields, "S");
  recordSet->SetProp(prFetchRows, 1);
  recordSet->SetEncryptor(encryptor.get());
  recordSet->Open();
  Variant sealed;
  Integer length = 5;
  FieldOf(*recordSet, "S")->EncryptProc()("hello", dtAnsiText, sealed, length);
  recordSet->Close();
  const String good = VarToStr(sealed);
  // The last digest byte changed: the cipher text decrypts, the digest differs.
  String badDigest = good;
  badDigest.back() = badDigest.back() == '0' ? '1' : '0';
  TOwned<TDalEncryptor> other = MakeEncryptor(eaAES128, ehTagAndHash, "other key");
  Variant foreign;
  length = 5;
  TDalEncryptorUtils::GetEncryptProc(other.get())("hello", dtAnsiText, foreign, length);
  // The tag and the vector alone, and a value cut inside its blocks.
  const String cut = good.substr(0, 48 + 16);
  const String blocksOff = good.substr(0, good.size() - 2);

  struct Case {
    String stored;
    TDalInvalidHashAction action;
    const char* error;  // nullptr: the fetch goes through
    bool null;
    bool state;
  };
  const Case cases[] = {
      {good, ihFail, nullptr, false, true},
      {badDigest, ihFail, SInvalidHash, false, false},
      {badDigest, ihSkipData, nullptr, true, false},
      {badDigest, ihIgnoreError, nullptr, false, true},
      {VarToStr(foreign), ihFail, "*", false, false},
      {cut, ihFail, SInvalidEncDataSize, false, false},
      {blocksOff, ihFail, SInvalidEncDataSize, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    encryptor->SetInvalidHashAction(c.action);
    recordSet->Rows = {{1, "plain"}, {2, c.stored}};
    recordSet->Open();
    ASSERT_EQ(RowsHeld(*recordSet), 1);
    if (c.error != nullptr) {
      const std::string raised = RaisedMessage<Exception>([&] { recordSet->Fetch(); });
      if (std::strcmp(c.error, "*") != 0) {
        EXPECT_EQ(raised, c.error);
      } else {
        EXPECT_TRUE(raised == SInvalidHash || raised == SEncryptedDataCorrupt ||
                    raised == SInvalidEncDataSize)
            << raised;
      }
      // The row read before stays, the damaged one is not added.
      EXPECT_EQ(RowsHeld(*recordSet), 1);
      recordSet->Close();
      continue;
    }
    ASSERT_TRUE(recordSet->Fetch());
    Byte* recBuf = ItemRecord(recordSet->LastItem());
    const TDalFieldDesc* field = FieldOf(*recordSet, "S");
    EXPECT_EQ(recordSet->GetNull(field, recBuf), c.null);
    if (!c.null) {
      EXPECT_EQ(VarToStr(recordSet->GetFieldAsVariant(field, recBuf)), "hello");
    }
    EXPECT_EQ(recordSet->GetFieldEncryptState(field, recBuf), c.state);
    recordSet->Close();
  }
}

// A decrypt procedure claims a plain value of a given length without writing anything.
class TClaimingDecryptor : public TObject {
 public:
  void Decrypt(void*, Word, Integer& status, Integer& length) {
    status = kDecrypted;
    length = claimed;
  }
  TDecryptProc Proc() { return MakeMethod<&TClaimingDecryptor::Decrypt>(this); }
  Integer claimed = 0;
};

// A plain value longer than the room the stored one has is refused before anything is written
// past it: the field's length inline, the stored value's own bytes on the heap and in a memo.
TEST(FieldEncryption, APlainValueLongerThanItsFieldIsRefused) {
  struct Case {
    TFakeColumn column;
    Variant stored;
    Integer room;  // in the decrypted length's units: bytes
  };
  const Case cases[] = {
      {{"S", dtAnsiText, 20}, String("abcdef"), 20},
      {{"S", dtAnsiTextRef, 20}, String("abcdef"), 6},
      {{"S", dtWideText, 20}, WideString(u"abcdef"), 40},
      {{"S", dtWideTextRef, 20}, WideString(u"abcdef"), 12},
      {{"S", dtVarBytes, 20}, BytesToVarArray(reinterpret_cast<const Byte*>("abcdef"), 6), 20},
      {{"S", dtVarBytesRef, 20}, BytesToVarArray(reinterpret_cast<const Byte*>("abcdef"), 6), 6},
      {{"S", dtMemo}, String("abcdef"), 6},
  };
  TOwned<TDalEncryptor> encryptor = MakeEncryptor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column.DataType);
    for (const bool over : {false, true}) {
      TOwned<TFakeRecordSet> recordSet = MakeOwned<TFakeRecordSet>();
      recordSet->Columns = {c.column};
      recordSet->Rows = {{c.stored}, {c.stored}};
      recordSet->SetProp(prEncryptedFields, "S");
      recordSet->SetProp(prFetchRows, 1);
      recordSet->SetEncryptor(encryptor.get());
      recordSet->Open();
      TClaimingDecryptor claiming;
      claiming.claimed =
          over ? c.room + (c.column.DataType == dtWideText || c.column.DataType == dtWideTextRef ? 2 : 1)
               : c.room;
      TDalFieldDesc* field = FieldOf(*recordSet, "S");
      field->SetDecryptProc(claiming.Proc());
      if (over) {
        EXPECT_EQ(RaisedMessage<EInvalidEncData>([&] { recordSet->Fetch(); }), SInvalidEncDataSize);
        EXPECT_EQ(RowsHeld(*recordSet), 1);
      } else {
        ASSERT_TRUE(recordSet->Fetch());
        EXPECT_TRUE(recordSet->GetFieldEncryptState(field, ItemRecord(recordSet->LastItem())));
      }
    }
  }
}

// The owner takes the encryptor away before freeing it: the fields let go of it, and later rows
// are kept as stored.
TEST(FieldEncryption, AnEncryptorTakenAwayIsNoLongerCalled) {
  TOwned<TDalEncryptor> encryptor = MakeEncryptor();
  TOwned<TFakeRecordSet> recordSet = MakeOwned<TFakeRecordSet>();
  recordSet->Columns = {{"S", dtAnsiText, 200}};
  recordSet->SetProp(prEncryptedFields, "S");
  recordSet->SetProp(prFetchRows, 1);
  recordSet->SetEncryptor(encryptor.get());
  recordSet->Open();
  Variant sealed;
  Integer length = 3;
  FieldOf(*recordSet, "S")->EncryptProc()("abc", dtAnsiText, sealed, length);
  recordSet->Close();
  recordSet->Rows = {{sealed}, {sealed}};
  recordSet->Open();
  const TDalFieldDesc* field = FieldOf(*recordSet, "S");
  EXPECT_EQ(VarToStr(recordSet->GetFieldAsVariant(field, ItemRecord(recordSet->FirstItem()))), "abc");
  recordSet->SetEncryptor(nullptr);
  encryptor.reset();
  EXPECT_FALSE(field->DecryptProc());
  ASSERT_TRUE(recordSet->Fetch());
  EXPECT_EQ(recordSet->GetFieldAsVariant(field, ItemRecord(recordSet->LastItem())), sealed);
}

// Encrypted values kept by PostgreSQL as bytea and as hex text come back through psql and decrypt
// in the record set.
TEST(FieldEncryption, ValuesStoredByPostgreSqlDecrypt) {
  HALVOY_REQUIRE_PG();
  TOwned<TDalEncryptor> encryptor = MakeEncryptor(eaAES256, ehTagAndHash, "서버 key");
  TOwned<TFakeRecordSet> recordSet = MakeOwned<TFakeRecordSet>();
  recordSet->Columns = {
      {"N", dtInt32}, {"B", dtVarBytesRef, 300}, {"BL", dtBlob}, {"T", dtAnsiText, 400}, {"M", dtMemo}};
  recordSet->SetProp(prEncryptedFields, "B, BL, T, M");
  recordSet->SetProp(prFetchRows, 10);
  recordSet->SetEncryptor(encryptor.get());
  recordSet->Open();
  const std::vector<String> plains = {WideToAnsi(u"주민등록번호 800101-1234567"), "x", String(100, 'z')};
  std::string values;
  for (std::size_t i = 0; i < plains.size(); ++i) {
    const String& plain = plains[i];
    Variant bytes, text;
    Integer length = static_cast<Integer>(plain.size());
    FieldOf(*recordSet, "B")->EncryptProc()(plain.data(), dtFixedBytes, bytes, length);
    length = static_cast<Integer>(plain.size());
    FieldOf(*recordSet, "T")->EncryptProc()(plain.data(), dtAnsiText, text, length);
    const TBytes sealed = VarArrayToBytes(bytes);
    String hex(sealed.size() * 2, '\0');
    BinToHexA(sealed.data(), hex.data(), static_cast<Integer>(sealed.size()));
    values += (i > 0 ? ", (" : "(") + std::to_string(i) + ", decode('" + hex + "', 'hex'), '" +
              VarToStr(text) + "')";
  }
  recordSet->Close();
  const std::vector<test::PsqlRow> rows =
      test::PsqlRows("CREATE TEMP TABLE sealed (n int, b bytea, t text); INSERT INTO sealed VALUES " +
                     values + "; SELECT n, b, t FROM sealed ORDER BY n");
  ASSERT_EQ(rows.size(), plains.size());
  for (const test::PsqlRow& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    ASSERT_EQ(row[1].substr(0, 2), "\\x");
    const TBytes b = HexToBytes(row[1].substr(2));
    recordSet->Rows.push_back({std::stoi(row[0]), BytesToVarArray(b.data(), b.size()),
                               BytesToVarArray(b.data(), b.size()), String(row[2]), String(row[2])});
  }
  recordSet->Open();
  Integer i = 0;
  for (TItemHeader* item = recordSet->FirstItem(); item != nullptr; item = item->Next, ++i) {
    SCOPED_TRACE(i);
    Byte* recBuf = ItemRecord(item);
    const TBytes plain = BytesOf(plains[static_cast<std::size_t>(i)]);
    EXPECT_EQ(HeldBytes(*recordSet, FieldOf(*recordSet, "B"), recBuf), plain);
    EXPECT_EQ(HeldBytes(*recordSet, FieldOf(*recordSet, "BL"), recBuf), plain);
    EXPECT_EQ(HeldBytes(*recordSet, FieldOf(*recordSet, "T"), recBuf), plain);
    EXPECT_EQ(HeldBytes(*recordSet, FieldOf(*recordSet, "M"), recBuf), plain);
  }
  EXPECT_EQ(i, 3);
}

}  // namespace
}  // namespace halvoy
