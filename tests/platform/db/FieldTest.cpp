/*
 * Checks how typed fields keep, convert and show values, and in what form these reach the record
 * buffer. The FieldTypes fixture builds a dataset with one column per type and leaves it on a new
 * row in insert mode, so a test can write through F at once; a fresh dataset is made for each test
 * that uses it. Values go in through typed setters, some past range checks or event handlers, and
 * come back as text, variants, native bytes or blob data. The blob tests also follow the dataset's
 * count of CloseBlob calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/db/FieldDefs.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SqlTimeStampVariant.h"
#include "platform/rtl/Streams.h"
#include "tests/platform/db/DbTestSupport.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test {
namespace {

// One column of every type the test dataset stores, in insert mode on an empty row.
class FieldTypes : public ::testing::Test {
 protected:
  // The order matters: columns first, then Open, which makes the fields from them, then Append,
  // without which the setters would fail for lack of edit or insert mode.
  void SetUp() override {
    ds_.reset(Create<TVectorDataSet>(nullptr));
    // The size means different things by type: bytes for S, UTF-16 units for W, decimal places for
    // BC and FB, and 0 where the type takes none.
    const struct {
      const char* name;
      TFieldType type;
      Integer size;
    } columns[] = {
        {"S", ftString, 6},     {"W", ftWideString, 4}, {"SI", ftSmallint, 0}, {"I", ftInteger, 0},
        {"WO", ftWord, 0},      {"B", ftBoolean, 0},    {"F", ftFloat, 0},     {"C", ftCurrency, 0},
        {"BC", ftBCD, 2},       {"D", ftDate, 0},       {"T", ftTime, 0},      {"DT", ftDateTime, 0},
        {"BY", ftBytes, 3},     {"VB", ftVarBytes, 4},  {"AI", ftAutoInc, 0},  {"M", ftMemo, 0},
        {"FC", ftFixedChar, 3}, {"L", ftLargeint, 0},   {"G", ftGuid, 38},     {"TS", ftTimeStamp, 0},
        {"FB", ftFMTBcd, 3},    {"WM", ftWideMemo, 0},  {"BL", ftBlob, 0},     {"GR", ftGraphic, 0},
    };
    for (const auto& c : columns) ds_->AddColumn(c.name, c.type, c.size);
    ds_->Open();
    ds_->Append();
  }
  // Some tests post or close the dataset themselves, so the new row is cancelled only if it is
  // still being inserted.
  void TearDown() override {
    if (ds_->State() == dsInsert) ds_->Cancel();
  }
  // FieldByName raises on an unknown name, so a misspelt column fails with its name in the message
  // instead of handing back null.
  TField* F(const char* name) { return ds_->FieldByName(name); }

  TOwned<TVectorDataSet> ds_;
};

TEST_F(FieldTypes, DefaultClassesSizesAndDataSizes) {
  // The data size is the room in the record, not the declared size. S needs 6 + 1 = 7 bytes with
  // its terminator, W (4 + 1) * 2 = 10, and VB a two-byte length plus 4 = 6. Blob types take 0
  // because their content is kept apart from the record.
  const struct {
    const char* name;
    const char* cls;
    Integer size;
    Integer dataSize;
  } cases[] = {
      {"S", "TStringField", 6, 7},    {"W", "TWideStringField", 4, 10},    {"SI", "TSmallintField", 0, 2},
      {"I", "TIntegerField", 0, 4},   {"WO", "TWordField", 0, 2},          {"B", "TBooleanField", 0, 2},
      {"F", "TFloatField", 0, 8},     {"C", "TCurrencyField", 0, 8},       {"BC", "TBCDField", 2, 34},
      {"D", "TDateField", 0, 4},      {"T", "TTimeField", 0, 4},           {"DT", "TDateTimeField", 0, 8},
      {"BY", "TBytesField", 3, 3},    {"VB", "TVarBytesField", 4, 6},      {"AI", "TAutoIncField", 0, 4},
      {"M", "TMemoField", 0, 0},      {"FC", "TStringField", 3, 4},        {"L", "TLargeintField", 0, 8},
      {"G", "TGuidField", 38, 39},    {"TS", "TSQLTimeStampField", 0, 16}, {"FB", "TFMTBCDField", 3, 34},
      {"WM", "TWideMemoField", 0, 0}, {"BL", "TBlobField", 0, 0},          {"GR", "TGraphicField", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TField* field = F(c.name);
    EXPECT_EQ(field->ClassName(), c.cls);
    EXPECT_EQ(field->Size(), c.size);
    EXPECT_EQ(field->DataSize(), c.dataSize);
    EXPECT_TRUE(field->IsNull());
    // Index counts from 0 and FieldNo from 1; the two match in this way because the fields were
    // made in column order.
    EXPECT_EQ(field->FieldNo(), field->Index() + 1);
  }
  // FC shares its class with S, so the data type and FixedChar are what mark it as fixed-length.
  EXPECT_EQ(F("FC")->DataType(), ftFixedChar);
  EXPECT_TRUE(static_cast<TStringField*>(F("FC"))->FixedChar());
  EXPECT_TRUE(F("M")->IsBlob());
  EXPECT_FALSE(F("S")->IsBlob());
}

// Text in, text and variant out, for each kind.
TEST_F(FieldTypes, TextRoundTrips) {
  // The third column differs from the input where a field normalises it: S cuts eight letters to
  // six, "t" becomes "True", FB drops the trailing zero, and 13:14:15 comes back on a 12-hour
  // clock behind a Korean day-half marker.
  const struct {
    const char* name;
    const char* in;
    const char* asString;
    TVarType varType;
  } cases[] = {
      {"S", "abc", "abc", varString},
      {"S", "abcdefgh", "abcdef", varString},
      {"W", "wxyz", "wxyz", varOleStr},
      {"SI", "-32768", "-32768", varInteger},
      {"I", "2147483647", "2147483647", varInteger},
      {"WO", "65535", "65535", varInteger},
      {"B", "t", "True", varBoolean},
      {"B", "FALSE", "False", varBoolean},
      {"F", "1.25", "1.25", varDouble},
      {"C", "3.5", "3.5", varDouble},
      {"BC", "12.34", "12.34", varCurrency},
      {"D", "2024-02-29", "2024-02-29", varDate},
      {"DT", "2024-02-29 13:14:15", "2024-02-29 \xBF\xC0\xC8\xC4 1:14:15", varDate},  // 오후
      {"L", "-9223372036854775807", "-9223372036854775807", varInt64},
      {"G", "{00112233-4455-6677-8899-AABBCCDDEEFF}", "{00112233-4455-6677-8899-AABBCCDDEEFF}", varString},
      {"FB", "-123.450", "-123.45", VarFMTBcd()},
      {"TS", "2024-01-02 03:04:05", "2024-01-02 \xBF\xC0\xC0\xFC 3:04:05", VarSQLTimeStamp()},  // 오전
      {"M", "long text", "long text", varString},
  };
  for (const auto& c : cases) {
    // Several rows use the same field, so the trace carries the input text as well as the name.
    SCOPED_TRACE(std::string(c.name) + " <- " + c.in);
    TField* field = F(c.name);
    field->SetAsString(c.in);
    EXPECT_FALSE(field->IsNull());
    EXPECT_EQ(field->AsString(), c.asString);
    EXPECT_EQ(VarType(field->AsVariant()), c.varType);
    field->SetAsString("");
    // Clearing by empty text splits the kinds: string fields store an empty value that is not
    // null, the others turn null. Code that tests IsNull to find blank input has to allow for
    // this.
    if (Is<TStringField>(field)) {
      EXPECT_FALSE(field->IsNull()) << "an empty string is a value";
      EXPECT_EQ(field->AsString(), "");
    } else {
      EXPECT_TRUE(field->IsNull()) << "empty text clears";
      EXPECT_TRUE(VarIsNull(field->AsVariant()));
    }
  }
}

TEST_F(FieldTypes, StringTruncationKeepsDoubleByteCharactersWhole) {
  // "가나다" is three two-byte characters; six bytes fit, seven do not split the fourth.
  F("S")->SetAsString("a\xB0\xA1\xB3\xAA\xB4\xD9");
  // The letter and two characters fill 5 of the 6 bytes. The third character would need bytes 6
  // and 7, so it is dropped whole and the last byte stays unused.
  EXPECT_EQ(F("S")->AsString(), "a\xB0\xA1\xB3\xAA");
}

TEST_F(FieldTypes, RangeErrorsNameTheField) {
  // 40000 and -1 do fit the Integer parameter, so the refusal has to come from the field's own
  // 16-bit range.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { F("SI")->SetAsInteger(40000); }),
            "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { F("WO")->SetAsInteger(-1); }),
            "-1 is not a valid value for field 'WO'. The allowed range is 0 to 65535");
  auto* i = static_cast<TIntegerField*>(F("I"));
  // Limits set on the field replace the type's range in both the check and the message; 11 is
  // refused, while 10, the limit itself, is accepted.
  i->SetMinValue(1);
  i->SetMaxValue(10);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { i->SetAsInteger(11); }),
            "11 is not a valid value for field 'I'. The allowed range is 1 to 10");
  i->SetAsInteger(10);
  // The text is one above the largest 64-bit value, so it already fails as a number and gives the
  // message for invalid text, not the one for a range.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { F("L")->SetAsString("9223372036854775808"); }),
            "'9223372036854775808' is not a valid integer value for field 'L'");
  auto* f = static_cast<TFloatField*>(F("F"));
  // With just the maximum set, the message shows the untouched minimum as 0.
  f->SetMaxValue(2.5);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { f->SetAsFloat(3); }),
            "3 is not a valid value for field 'F'. The allowed range is 0 to 2.5");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { F("B")->SetAsString("maybe"); }),
            "'maybe' is not a valid boolean value for field 'B'");
  // D is still null here, yet the access raises: a kind of access that the field lacks is an error
  // whatever the value.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { F("D")->AsBoolean(); }),
            "Cannot access field 'D' as type Boolean");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { F("B")->SetAsFloat(1); }),
            "Cannot access field 'B' as type Float");
}

TEST_F(FieldTypes, NativeFormsInTheRecord) {
  // ftDate: days since 0001-01-01 plus one; ftTime: milliseconds; ftDateTime: milliseconds.
  const TDateTime when = EncodeDate(2024, 2, 29) + EncodeTime(13, 14, 15, 16);
  F("D")->SetAsDateTime(when);
  F("T")->SetAsDateTime(when);
  F("DT")->SetAsDateTime(when);
  // One buffer serves three reads; each fills the member that belongs to its type, Date, Time or
  // DateTime.
  TDateTimeRec rec{};
  ASSERT_TRUE(F("D")->GetData(&rec));
  EXPECT_EQ(rec.Date, DateTimeToTimeStamp(when).Date);
  ASSERT_TRUE(F("T")->GetData(&rec));
  // 13:14:15.016 is 47655 seconds and 16 milliseconds, so the stored number is 47655016.
  EXPECT_EQ(rec.Time, ((13 * 60 + 14) * 60 + 15) * 1000 + 16);
  ASSERT_TRUE(F("DT")->GetData(&rec));
  EXPECT_EQ(rec.DateTime, TimeStampToMSecs(DateTimeToTimeStamp(when)));
  EXPECT_DOUBLE_EQ(F("D")->AsDateTime(), EncodeDate(2024, 2, 29));
  // The tolerance of 1e-9 days is about 0.09 milliseconds, so it allows for floating-point noise
  // but not for a wrong millisecond.
  EXPECT_NEAR(F("T")->AsDateTime(), EncodeTime(13, 14, 15, 16), 1e-9);
  EXPECT_NEAR(F("DT")->AsDateTime(), when, 1e-9);

  // ftBCD: TBcd in the record with the field's scale, currency in framework form.
  F("BC")->SetAsCurrency(StrToCurr("-7.25"));
  TBcd bcd{};
  ASSERT_TRUE(F("BC")->GetData(&bcd));
  EXPECT_EQ(BcdToStr(bcd), "-7.25");
  EXPECT_EQ(BcdScale(bcd), 2);
  Currency c;
  // Passing false asks for the framework form, so the same field fills a Currency here where the
  // call above filled a TBcd.
  ASSERT_TRUE(F("BC")->GetData(&c, false));
  EXPECT_EQ(c, StrToCurr("-7.25"));

  // ftWideString: zero-terminated UTF-16 natively, truncated to the size.
  F("W")->SetAsWideString(u"abcdef");
  // Four units for the column's size and one for the terminator, which matches the field's data
  // size of 10 bytes.
  char16_t chars[5] = {};
  ASSERT_TRUE(F("W")->GetData(chars));
  EXPECT_EQ(std::u16string(chars), u"abcd");

  // ftVarBytes: two-byte length prefix; ftBytes: fixed size, padded.
  F("VB")->SetAsBytes({1, 2});
  // The buffer is the two-byte length plus the column's 4 bytes. Two data bytes give 2, 0, 1 and
  // so on: the low byte of the length comes first.
  Byte raw[6] = {};
  ASSERT_TRUE(F("VB")->GetData(raw));
  EXPECT_EQ(raw[0], 2);
  EXPECT_EQ(raw[1], 0);
  EXPECT_EQ(raw[2], 1);
  EXPECT_EQ(F("VB")->AsBytes(), (TBytes{1, 2}));
  F("BY")->SetAsBytes({9, 8, 7, 6});
  // ftBytes has no stored length, so a value is cut or filled with zeros to exactly 3 bytes, and
  // reading it back gives the padding too.
  EXPECT_EQ(F("BY")->AsBytes(), (TBytes{9, 8, 7}));
  F("BY")->SetAsBytes({5});
  EXPECT_EQ(F("BY")->AsBytes(), (TBytes{5, 0, 0}));
  EXPECT_EQ(F("BY")->DisplayText(), "(BYTES)");

  // ftBoolean: a 16-bit boolean, -1 for true.
  F("B")->SetAsBoolean(true);
  // The buffer must be 16 bits wide, the data size of a boolean field.
  SmallInt b = 0;
  ASSERT_TRUE(F("B")->GetData(&b));
  EXPECT_EQ(b, -1);
}

TEST_F(FieldTypes, DisplayFormatsAndEvents) {
  auto* f = static_cast<TFloatField*>(F("F"));
  f->SetAsFloat(1234.5);
  EXPECT_EQ(f->DisplayText(), "1234.5");
  f->SetDisplayFormat("#,##0.00");
  EXPECT_EQ(f->DisplayText(), "1,234.50");
  // Without an edit format the editing text follows the display format; once "0.0" is set, Text
  // uses that and the display text keeps its own format.
  EXPECT_EQ(f->Text(), "1,234.50");
  f->SetEditFormat("0.0");
  EXPECT_EQ(f->Text(), "1234.5");
  auto* d = static_cast<TDateTimeField*>(F("D"));
  d->SetAsDateTime(EncodeDate(2023, 7, 1));
  d->SetDisplayFormat("dd.mm.yyyy");
  EXPECT_EQ(d->DisplayText(), "01.07.2023");
  // Unlike the float field, a date field does not let the display format reach its editing text.
  EXPECT_EQ(d->Text(), "2023-07-01");
  auto* b = static_cast<TBooleanField*>(F("B"));
  // The text for true comes before the semicolon. After this, input is matched against the new
  // words, with a first letter in either case being enough: "y" is true and "N" is false.
  b->SetDisplayValues("Yes;No");
  b->SetAsString("y");
  EXPECT_TRUE(b->AsBoolean());
  EXPECT_EQ(b->DisplayText(), "Yes");
  b->SetAsString("N");
  EXPECT_EQ(b->AsString(), "No");
  F("M")->SetAsString("m");
  // Capitals mean that there is content, small letters that the field is null, so a grid can show
  // the difference without loading the blob.
  EXPECT_EQ(F("M")->DisplayText(), "(MEMO)");
  F("M")->Clear();
  EXPECT_EQ(F("M")->DisplayText(), "(memo)");
  EXPECT_EQ(F("BL")->DisplayText(), "(blob)");
}

// Handlers for a field's text and value events. Validate and Change write to one log, so a test
// can check both that they ran and in which order.
class TextHandlers : public TObject {
 public:
  std::vector<std::string> log;
  void GetText(TField* field, String& text, bool display) {
    // The flag tells the two callers apart: DisplayText passes true and Text false.
    text = (display ? "display:" : "edit:") + field->AsString();
  }
  // The value is stored through SetAsString, which does not come back to this handler; the
  // brackets are therefore added once.
  void SetText(TField* field, const String& text) { field->SetAsString("<" + text + ">"); }
  void Validate(TField* field) {
    // During validation the field reads as the proposed value, so the log shows -1 although the
    // record still holds the old number. Throwing is how the handler refuses it.
    log.push_back("validate " + field->AsString());
    if (field->AsInteger() < 0) throw EDatabaseError("negative");
  }
  void Change(TField* field) { log.push_back("change " + field->AsString()); }
};

TEST_F(FieldTypes, GetSetTextValidateAndChangeHandlers) {
  TextHandlers handlers;
  TField* s = F("S");
  s->SetOnGetText(MakeMethod<&TextHandlers::GetText>(&handlers));
  s->SetOnSetText(MakeMethod<&TextHandlers::SetText>(&handlers));
  s->SetText("ab");
  EXPECT_EQ(s->AsString(), "<ab>");
  EXPECT_EQ(s->Text(), "edit:<ab>");
  EXPECT_EQ(s->DisplayText(), "display:<ab>");

  TField* i = F("I");
  // Set before the handlers are attached, so 4 does not appear in the log.
  i->SetAsInteger(4);
  i->SetOnValidate(MakeMethod<&TextHandlers::Validate>(&handlers));
  i->SetOnChange(MakeMethod<&TextHandlers::Change>(&handlers));
  i->SetAsInteger(5);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { i->SetAsInteger(-1); }), "negative");
  EXPECT_EQ(i->AsInteger(), 5) << "a refused value is not stored";
  // The refused -1 has a validate entry and no change entry: Change runs after the value has
  // passed and been stored.
  EXPECT_EQ(handlers.log, (std::vector<std::string>{"validate 5", "change 5", "validate -1"}));
}

TEST_F(FieldTypes, BlobFieldsGoThroughTheBlobStream) {
  F("M")->SetAsString("\xC7\xD1\xB1\xDB memo");  // 한글
  F("WM")->SetAsWideString(u"\uD55C\uAE00");
  F("BL")->SetAsBytes({0, 1, 2});
  ds_->FieldByName("I")->SetAsInteger(1);
  ds_->Post();
  EXPECT_EQ(F("M")->AsString(), "\xC7\xD1\xB1\xDB memo");
  EXPECT_EQ(F("WM")->AsWideString(), u"\uD55C\uAE00");
  // Wide text read as a plain string is converted to the ANSI code page, where each of the two
  // characters takes two bytes.
  EXPECT_EQ(F("WM")->AsString(), "\xC7\xD1\xB1\xDB");
  EXPECT_EQ(F("BL")->AsBytes(), (TBytes{0, 1, 2}));
  // The size counts bytes, not characters: 4 for the two Korean characters and 5 for " memo" make
  // 9.
  EXPECT_EQ(static_cast<TBlobField*>(F("M"))->BlobSize(), 9);
  TMemoryStream out;
  static_cast<TBlobField*>(F("BL"))->SaveToStream(&out);
  EXPECT_EQ(out.Size(), 3);
  // Post has left insert mode, so writing to a blob is refused until Edit is called, as for other
  // fields.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { F("M")->SetAsString("x"); }),
            "Dataset not in edit or insert mode");
  ds_->Edit();
  F("M")->Clear();
  ds_->Post();
  EXPECT_TRUE(F("M")->IsNull());
  EXPECT_EQ(F("M")->AsString(), "");
}

TEST_F(FieldTypes, BlobModifiedUntilTheRecordBuffersAreFreed) {
  auto* memo = static_cast<TBlobField*>(F("M"));
  // The steps build on each other and must stay in this order. The last column is a running total
  // of CloseBlob calls, not the number made by the step: post, cancel and ClearFields add one
  // each, while starting an edit or writing adds none.
  const struct {
    const char* name;
    std::function<void()> step;
    bool modified;
    Integer closeBlobCalls;
  } steps[] = {
      {"empty write", [&] { memo->SetAsString(""); }, false, 0},
      {"clear", [&] { memo->Clear(); }, false, 0},
      {"write", [&] { memo->SetAsString("a"); }, true, 0},
      {"post",
       [&] {
         F("I")->SetAsInteger(1);
         ds_->Post();
       },
       false, 1},
      {"edit", [&] { ds_->Edit(); }, false, 1},
      {"write while editing", [&] { memo->SetAsString("b"); }, true, 1},
      {"cancel", [&] { ds_->Cancel(); }, false, 2},
      {"write, then clear the fields",
       [&] {
         ds_->Edit();
         memo->SetAsString("c");
         ds_->ClearFields();
       },
       false, 3},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.step();
    EXPECT_EQ(memo->Modified(), s.modified);
    EXPECT_EQ(ds_->CloseBlobCalls(), s.closeBlobCalls);
  }
  // The last step left the dataset in edit mode, so this write needs no new Edit. Closing with the
  // write unposted must still release the blob, which brings the total to 4.
  memo->SetAsString("d");
  ds_->Close();
  EXPECT_EQ(ds_->CloseBlobCalls(), 4);
}

// A grid draws the other records of the ring by moving the active record during an edit.
TEST(BlobField, ModifiedOnlyWhileItsRecordIsActive) {
  auto ds = MakeOwned<TVectorDataSet>(nullptr);
  ds->AddColumn("ID", ftInteger);
  ds->AddColumn("M", ftMemo);
  ds->Open();
  ds->AppendRecord({1, "a"});
  ds->AppendRecord({2, Null()});
  ds->AppendRecord({3, Null()});
  auto source = MakeOwned<TDataSource>(nullptr);
  source->SetDataSet(ds.get());
  TLogDataLink link;
  // The link asks for three buffers so that all three rows are loaded at the same time; record
  // index 1 below depends on that.
  link.SetBufferCount(3);
  link.SetDataSource(source.get());
  ds->First();
  auto* memo = static_cast<TBlobField*>(ds->FieldByName("M"));
  // Filling the rows may already have added to the counter, so the final check is made against
  // this starting value.
  const Integer closed = ds->CloseBlobCalls();
  ds->Edit();
  memo->SetAsString("b");
  EXPECT_TRUE(memo->Modified());
  // Moves the field's view to the second row without ending the edit. The memo must then answer
  // for that row, null and unmodified, and not for the row being edited.
  ds->SetActiveRecordIndex(1);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
  EXPECT_FALSE(memo->Modified());
  EXPECT_TRUE(memo->IsNull());
  // Back on the edited row, the pending text and the mark must still be there, or drawing a grid
  // would lose the user's input.
  ds->SetActiveRecordIndex(0);
  EXPECT_TRUE(memo->Modified());
  EXPECT_EQ(memo->AsString(), "b");
  ds->Post();
  EXPECT_FALSE(memo->Modified());
  EXPECT_EQ(ds->CloseBlobCalls(), closed + 1);
  link.SetDataSource(nullptr);
}

TEST_F(FieldTypes, ConversionsBetweenKinds) {
  // 2.5 lies halfway and goes to the even neighbour 2; by the same rule 3.5 would give 4.
  F("I")->SetAsFloat(2.5);
  EXPECT_EQ(F("I")->AsInteger(), 2) << "half to even";
  F("I")->SetAsString("42");
  EXPECT_EQ(F("I")->AsFloat(), 42.0);
  EXPECT_TRUE(F("I")->AsBoolean());
  F("S")->SetAsInteger(17);
  EXPECT_EQ(F("S")->AsInteger(), 17);
  // In a string field a boolean is kept as the single letter "T", which AsBoolean reads back as
  // true.
  F("S")->SetAsBoolean(true);
  EXPECT_EQ(F("S")->AsString(), "T");
  EXPECT_TRUE(F("S")->AsBoolean());
  F("BC")->SetAsFloat(1.25);
  EXPECT_EQ(F("BC")->AsString(), "1.25");
  F("FB")->SetAsCurrency(StrToCurr("2.5"));
  EXPECT_EQ(F("FB")->AsFloat(), 2.5);
  EXPECT_EQ(F("FB")->AsInteger(), 2);
  F("TS")->SetAsDateTime(EncodeDate(2000, 1, 2));
  EXPECT_EQ(F("TS")->AsSQLTimeStamp().Year, 2000);
  EXPECT_EQ(F("TS")->AsSQLTimeStamp().Day, 2);
  F("DT")->SetAsSQLTimeStamp(F("TS")->AsSQLTimeStamp());
  EXPECT_DOUBLE_EQ(F("DT")->AsDateTime(), EncodeDate(2000, 1, 2));
  F("W")->SetAsVariant(Variant(u"xy"));
  EXPECT_EQ(F("W")->AsString(), "xy");
  F("G")->SetAsString("");
  EXPECT_EQ(static_cast<TGuidField*>(F("G"))->AsGuid(), TGUID{});
  F("L")->SetAsVariant(Variant(5));
  EXPECT_EQ(F("L")->AsLargeInt(), 5);
  F("F")->SetAsVariant(Null());
  EXPECT_TRUE(F("F")->IsNull());
  // Assign works across classes: the 5 goes from the 64-bit field to the 32-bit one by value, not
  // as raw record bytes.
  F("I")->Assign(F("L"));
  EXPECT_EQ(F("I")->AsInteger(), 5);
}

TEST(Field, WithoutDataSet) {
  auto field = MakeOwned<TIntegerField>(nullptr);
  field->SetFieldName("X");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { field->AsInteger(); }), "Field 'X' has no dataset");
  // An integer field has no size of its own, so a size other than 0 is refused, even with no
  // dataset attached.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { field->SetSize(4); }), "Invalid field size");
  // The display name falls back to the field name until a label is set; the full name ignores the
  // label.
  EXPECT_EQ(field->DisplayName(), "X");
  field->SetDisplayLabel("Label");
  EXPECT_EQ(field->DisplayName(), "Label");
  EXPECT_EQ(field->FullName(), "X");
  // The result is null for a type without a field class, so callers have to check it before
  // calling Create.
  EXPECT_EQ(DefaultFieldClass(ftCursor), nullptr);
  EXPECT_EQ(DefaultFieldClass(ftInteger)->ClassName(), std::string("TIntegerField"));
  // Made with no owner, so the test has to free it. The string class starts with a size of 20 when
  // no definition gives one.
  TField* made = DefaultFieldClass(ftString)->Create(nullptr);
  EXPECT_EQ(made->DataType(), ftString);
  EXPECT_EQ(made->Size(), 20);
  made->Free();
}

TEST(Field, FreeingAPersistentFieldLeavesTheDataSet) {
  auto ds = MakePeople(1);
  // Closing drops the fields that opening had made for ID, NAME and AMOUNT, which is why the count
  // below is 1 and not 4.
  ds->Close();
  auto* extra = Create<TIntegerField>(ds.get());
  extra->SetFieldName("EXTRA");
  extra->SetFieldKind(fkCalculated);
  extra->SetDataSet(ds.get());
  EXPECT_EQ(ds->FieldCount(), 1);
  // Freeing must also remove the field from the dataset's list, or the dataset would keep a
  // pointer to a dead object.
  extra->Free();
  EXPECT_EQ(ds->FieldCount(), 0);
}

}  // namespace
}  // namespace halvoy::test

namespace halvoy::test {
namespace {

// The last argument of DataConvert gives the direction: true goes from the framework form to the
// record's native form, false goes back. Both pointers are untyped, so the field's type alone
// decides what they must point to.
TEST_F(FieldTypes, DataConvertBothWaysAndFieldNumberForm) {
  F("I")->SetAsInteger(31);
  Integer value = 0;
  EXPECT_TRUE(ds_->GetFieldData(F("I")->FieldNo(), &value));
  EXPECT_EQ(value, 31);
  // A false result covers both a null value and an unknown field number, so a caller cannot tell
  // the two apart by it.
  EXPECT_FALSE(ds_->GetFieldData(F("F")->FieldNo(), &value)) << "null";
  EXPECT_FALSE(ds_->GetFieldData(999, &value)) << "no such field";

  // The last millisecond of a day: rounding up on the way would move D to the next date and T past
  // midnight.
  const TDateTime when = EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 999);
  for (const char* name : {"D", "T", "DT"}) {
    SCOPED_TRACE(name);
    TDateTimeRec native{};
    ds_->DataConvert(F(name), &when, &native, true);
    TDateTime back = 0;
    ds_->DataConvert(F(name), &native, &back, false);
    // D keeps just the day and T just the time of day, so the round trip returns the whole moment
    // for DT alone.
    const TDateTime expected = std::string(name) == "D"   ? EncodeDate(1999, 12, 31)
                               : std::string(name) == "T" ? EncodeTime(23, 59, 59, 999)
                                                          : when;
    EXPECT_NEAR(back, expected, 1e-9);
  }
  const Currency amount = StrToCurr("123.45");
  TBcd bcd{};
  ds_->DataConvert(F("BC"), &amount, &bcd, true);
  EXPECT_EQ(BcdToStr(bcd), "123.45");
  Currency back;
  ds_->DataConvert(F("BC"), &bcd, &back, false);
  EXPECT_EQ(back, amount);
  // A TBcd can hold this number, but Currency ends near 922 trillion, so the way back has to raise
  // instead of wrapping around.
  const TBcd tooBig = StrToBcd("1000000000000000000000");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds_->DataConvert(F("BC"), &tooBig, &back, false); }),
            "Value of field 'BC' is out of range");

  const Variant bytes = VarArrayOf({});
  // Filled with 0xFF so that a length byte of 0 or a short length has to have been written by the
  // conversion.
  Byte raw[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Holds six bytes, two more than the column's size. The length prefix must give the 4 bytes
  // kept, not the 6 offered.
  const Variant three = BytesToVarArray(reinterpret_cast<const Byte*>("abcdef"), 6);
  ds_->DataConvert(F("VB"), &three, raw, true);
  EXPECT_EQ(raw[0], 4) << "cut to the size";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw + 2), 4), "abcd");
  Variant out;
  ds_->DataConvert(F("VB"), raw, &out, false);
  EXPECT_EQ(VarArrayToBytes(out), (TBytes{'a', 'b', 'c', 'd'}));
  // The buffer still has length 4 from the conversion above, so reading 0 proves that it was
  // written anew.
  ds_->DataConvert(F("VB"), &bytes, raw, true);
  EXPECT_EQ(raw[0], 0) << "not a byte array: empty";
}

// A day kept in two bytes: reads of it take no more than the field's size.
class TShortDateField : public TDateField {
 public:
  using TDateField::TDateField;
  // Half the 4 bytes of an ordinary date field, so reading a full date would go past the stored
  // value.
  Integer GetDataSize() const override { return 2; }
};

TEST_F(FieldTypes, DateReadTakesNoMoreThanTheFieldSize) {
  TOwned<TShortDateField> field(Create<TShortDateField>(nullptr));
  // 40000 fits an unsigned 16-bit word but would come out as -25536 if taken as signed, so the
  // test also catches a wrong sign.
  const Word day = 40000;
  // The buffer is exactly two bytes long, with nothing behind it that a four-byte read could use.
  std::vector<Byte> stored(sizeof day);
  std::memcpy(stored.data(), &day, sizeof day);
  TDateTime back = 0;
  ds_->DataConvert(field.get(), stored.data(), &back, false);
  // In TTimeStamp the time comes first and the date second, so this is day 40000 at midnight.
  EXPECT_EQ(back, TimeStampToDateTime(TTimeStamp{0, day}));
}

}  // namespace
}  // namespace halvoy::test
