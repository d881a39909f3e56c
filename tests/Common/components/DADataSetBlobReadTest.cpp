// A blob field's value is read without a stream: in every state of a query dataset it must give
// what a read stream over the field gives, line ends converted or not, encrypted or not.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Common/components/DADataSet.h"
#include "Common/components/DADataSetOptions.h"
#include "Common/components/DADataSetService.h"
#include "Common/components/DADataSetUpdater.h"
#include "Common/crypto/DalEncryptor.h"
#include "platform/db/DbConsts.h"
#include "platform/db/Fields.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy {
namespace {

using test::TFakeDAConnection;
using test::TFakeRecordSet;

// Checks blob reads by pairing two results for the same field and record: the field's own bytes
// and what a stream over it yields. The fixture fills a fake record set with three rows and
// switches line-end conversion, cached updates and encryption by the test parameter. Each test
// moves the query into some state, collects the pairs with ReadBoth and hands them to ExpectSame.
// Reads made inside events are stored by EventReader and compared after the event has returned.
// The order of these names matters, since tests address the pairs by index: 0 is MEMO, 1 is WIDE,
// 2 is BIN.
const char* const kBlobFields[] = {"MEMO", "WIDE", "BIN"};

// What a read stream over the field gives, read in uneven small chunks.
std::string StreamRead(TDataSet* dataSet, TField* field) {
  TOwned<TStream> stream(dataSet->CreateBlobStream(field, bmRead));
  // A missing stream gives a marker text, so it cannot pass for an empty value when compared with
  // an empty field.
  if (!stream) return "<no stream>";
  std::string out;
  // Chunk sizes run 1, 2, up to 7, then 1 again (7 % 7 + 1), so they stay within the 8-byte buffer
  // while CR LF pairs and two-byte characters get split at varying places.
  for (Integer chunk = 1;; chunk = chunk % 7 + 1) {
    char part[8];
    const Integer read = stream->Read(part, chunk);
    if (read <= 0) break;
    out.append(part, static_cast<std::size_t>(read));
  }
  return out;
}

std::string FieldRead(TField* field) {
  const TBytes bytes = field->AsBytes();
  return std::string(bytes.begin(), bytes.end());
}

// The whole value of every blob field, read as a field first (a line-end conversion the field
// read missed would show in the stream read after it), then through a stream.
using Reads = std::vector<std::pair<std::string, std::string>>;
Reads ReadBoth(TDataSet* dataSet) {
  Reads reads;
  for (const char* name : kBlobFields) {
    TField* field = dataSet->FieldByName(name);
    // Kept in a local because the evaluation order of function arguments is unspecified; with both
    // reads inside emplace_back the stream could be read first.
    std::string value = FieldRead(field);
    reads.emplace_back(std::move(value), StreamRead(dataSet, field));
  }
  return reads;
}

void ExpectSame(const Reads& reads, const std::string& stage) {
  for (std::size_t i = 0; i < reads.size(); ++i)
    EXPECT_EQ(reads[i].first, reads[i].second) << stage << " " << kBlobFields[i];
}

// Reads both ways from inside the filter and calculation events, in their own states.
struct EventReader {
  std::vector<Reads> filtered;
  std::vector<Reads> calculated;
  void Filter(TDataSet* dataSet, bool& accept) {
    EXPECT_EQ(dataSet->State(), dsFilter);
    filtered.push_back(ReadBoth(dataSet));
    // Accepting the record keeps the filter from hiding rows, so the event only observes.
    accept = true;
  }
  void Calc(TDataSet* dataSet) {
    EXPECT_EQ(dataSet->State(), dsCalcFields);
    calculated.push_back(ReadBoth(dataSet));
  }
};

struct Case {
  bool convertEOL;
  bool cached;
  bool encrypted;
};

class DataSetBlobRead : public ::testing::TestWithParam<Case> {
 protected:
  // Members are destroyed in reverse order: the encryptor goes before the query, and the query
  // before the connection it uses.
  TOwned<TFakeDAConnection> Conn = MakeOwned<TFakeDAConnection>(nullptr);
  TOwned<TCustomDADataSet> Query = MakeOwned<TCustomDADataSet>(nullptr);
  TOwned<TDalEncryptor> Encryptor{Create<TDalEncryptor>(nullptr)};
  EventReader Events;
  String LongMemo;
  WideString LongWide;

  void SetUp() override {
    const Case c = GetParam();
    // 700 lines make 6190 characters (10 of 7, 90 of 8, 600 of 9), or 6890 once each LF gains a
    // CR. The wide text below has 300 lines of 7 units, 4200 bytes unconverted.
    for (int i = 0; i < 700; ++i) LongMemo += "line " + std::to_string(i) + "\n";
    for (int i = 0; i < 300; ++i) LongWide += u"긴 메모 줄\n";
    Conn->Connect();
    Conn->SetConvertEOL(c.convertEOL);
    Query->SetConnection(Conn.get());
    Query->CheckConnected();
    // The cast is unchecked and holds only because the query is attached to the fake connection.
    auto* rs = static_cast<TFakeRecordSet*>(Query->RecordSet());
    rs->DescribeTables = true;
    rs->Columns = {{"ID", dtInt32}, {"MEMO", dtMemo}, {"WIDE", dtWideMemo}, {"BIN", dtBlob}};
    // Row 1 mixes a bare LF with a CR LF in its memo, row 2 holds nulls and an empty wide text,
    // and row 3 holds long values. WIDE is stored plain in each row, which matches the encrypted
    // field list below.
    rs->Rows = {{1, Stored("x\ny\r\nz", dtMemo), WideString(u"한글\n메모"), Stored("a\nb", dtBlob)},
                {2, Variant(Null()), WideString(), Variant(Null())},
                {3, Stored(LongMemo, dtMemo), LongWide, Stored(String(2000, '\n'), dtBlob)}};
    if (c.encrypted) {
      Encryptor->SetPassword("clinic key");
      Query->Encryption()->SetEncryptor(Encryptor.get());
      Query->Encryption()->SetFields("MEMO;BIN");
    }
    Query->SQL()->SetText("SELECT * FROM EMP");
    Query->SetKeyFields("ID");
    Query->SetCachedUpdates(c.cached);
    Query->BeforeUpdateExecute = MakeMethod<&DataSetBlobRead::Updating>(this);
  }
  // Sets the affected row count to 1 on the fake command before an update statement runs, as if it
  // had hit its one record.
  void Updating(TDataSet*, TStatementTypes, TDAParams*) {
    auto* updater = dynamic_cast<TDADataSetService*>(Query->DataSetService())->Updater();
    static_cast<test::TFakeCommand*>(updater->CurrentQuery()->ServerCommand())->RowsAffected = 1;
  }
  // The query outlives the encryptor during member destruction, so its pointer is cleared first.
  void TearDown() override { Query->Encryption()->SetEncryptor(nullptr); }

  // A value as the server holds it: its stored form when the fields are encrypted (a memo's as
  // hexadecimal text, a blob's as bytes).
  Variant Stored(const String& plain, Word dataType) {
    if (!GetParam().encrypted) return plain;
    // SetUp builds the rows before it sets the password itself, so it is needed here as well. Both
    // places must use the same one, or the dataset could not decrypt the rows.
    Encryptor->SetPassword("clinic key");
    Variant stored;
    Integer length = static_cast<Integer>(plain.size());
    Encryptor->EncryptValue(plain.data(), dataType == dtBlob ? dtFixedBytes : dtMemo, stored, length);
    if (dataType == dtBlob) return stored;
    // The encrypted memo arrives as an array of bytes that are already the hexadecimal characters,
    // so they are copied one for one into a string.
    const TBytes hex = VarArrayToBytes(stored);
    return String(hex.begin(), hex.end());
  }
  // A memo's text as the dataset reads it.
  String Shown(const String& text) const {
    if (!GetParam().convertEOL) return text;
    String out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Only an LF without a CR before it gains one: "x\ny\r\nz" becomes "x\r\ny\r\nz", 6
      // characters to 7. The test for i == 0 keeps a leading LF from looking before the text.
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
      out += text[i];
    }
    return out;
  }
  // The text passes through its narrow form and back, so it must consist of characters the code
  // page can hold.
  WideString ShownWide(const WideString& text) const { return AnsiToWide(Shown(WideToAnsi(text))); }
  std::string Stage(const char* name) const {
    const Case c = GetParam();
    return std::string(name) + (c.convertEOL ? " eol" : "") + (c.cached ? " cached" : "") +
           (c.encrypted ? " encrypted" : "");
  }
};

TEST_P(DataSetBlobRead, EveryRecordReadsAsItsStream) {
  Query->Open();
  // Only the first half of each pair is compared; the empty second halves are fillers. Nulls are
  // expected to read as empty bytes, and BIN keeps its bare LFs even with conversion on.
  const std::vector<Reads> expected = {
      {{Shown("x\ny\r\nz"), ""}, {test::Utf16LeBytes(ShownWide(u"한글\n메모")), ""}, {"a\nb", ""}},
      {{"", ""}, {"", ""}, {"", ""}},
      {{Shown(LongMemo), ""}, {test::Utf16LeBytes(ShownWide(LongWide)), ""}, {String(2000, '\n'), ""}},
  };
  std::size_t row = 0;
  for (Query->First(); !Query->Eof(); Query->Next(), ++row) {
    const Reads reads = ReadBoth(Query.get());
    ExpectSame(reads, Stage("browse") + " row " + std::to_string(row));
    // Stops before indexing past the expected rows if too many come; the count after the loop
    // catches too few.
    ASSERT_LT(row, expected.size());
    for (std::size_t i = 0; i < reads.size(); ++i)
      EXPECT_EQ(reads[i].first, expected[row][i].first) << "row " << row << " " << kBlobFields[i];
  }
  EXPECT_EQ(row, expected.size());

  // The same records seen from the filter and the calculation events, in their own buffers.
  Query->SetOnFilterRecord(MakeMethod<&EventReader::Filter>(&Events));
  Query->SetFiltered(true);
  // Without this the loop below would pass with nothing compared if the filter event had not run.
  ASSERT_FALSE(Events.filtered.empty());
  for (const Reads& reads : Events.filtered) ExpectSame(reads, Stage("filter"));
}

TEST_P(DataSetBlobRead, CalculatedFieldsReadTheRecordsBlobsAsStreams) {
  // A calculated field makes the dataset run its calculation event for every record.
  const auto add = [&](TField* field, const char* name, TFieldKind kind) {
    field->SetFieldName(name);
    field->SetFieldKind(kind);
    field->SetDataSet(Query.get());
  };
  add(Create<TIntegerField>(Query.get()), "ID", fkData);
  add(Create<TMemoField>(Query.get()), "MEMO", fkData);
  add(Create<TWideMemoField>(Query.get()), "WIDE", fkData);
  add(Create<TBlobField>(Query.get()), "BIN", fkData);
  add(Create<TIntegerField>(Query.get()), "CALC", fkCalculated);
  Query->OnCalcFields = MakeMethod<&EventReader::Calc>(&Events);
  Query->Open();
  for (Query->First(); !Query->Eof(); Query->Next()) {
  }
  // A lower bound, since the event may run more than once for a record.
  ASSERT_GE(Events.calculated.size(), 3u);
  for (const Reads& reads : Events.calculated) ExpectSame(reads, Stage("calc"));
  EXPECT_EQ(Events.calculated.front()[0].first, Shown("x\ny\r\nz"));
}

// Edits, the value before them, inserts, cancels and the cache's undo read as their streams.
TEST_P(DataSetBlobRead, EditedAndRestoredValuesReadAsTheirStreams) {
  Query->Open();
  ExpectSame(ReadBoth(Query.get()), Stage("before edit"));
  Query->Edit();
  ExpectSame(ReadBoth(Query.get()), Stage("edit unchanged"));
  Query->FieldByName("MEMO")->SetAsString("p\nq");
  Query->FieldByName("WIDE")->SetAsWideString(u"바뀐\n값");
  // An emptied blob must read as empty and not fall back to the stored "a\nb".
  Query->FieldByName("BIN")->SetAsString("");
  const Reads edited = ReadBoth(Query.get());
  ExpectSame(edited, Stage("edit changed"));
  EXPECT_EQ(edited[0].first, Shown("p\nq"));
  EXPECT_EQ(edited[1].first, test::Utf16LeBytes(ShownWide(u"바뀐\n값")));
  EXPECT_EQ(edited[2].first, "");

  // The value before the edit, through the field and through a stream in the old-value state.
  const Variant oldMemo = Query->FieldByName("MEMO")->OldValue();
  const Variant oldWide = Query->FieldByName("WIDE")->OldValue();
  // The old-value state is temporary: the state returned here has to be restored before Post,
  // which needs the dataset back in its edit.
  const TDataSetState saved = Query->SetTempState(dsOldValue);
  const Reads old = ReadBoth(Query.get());
  Query->RestoreState(saved);
  ExpectSame(old, Stage("old value"));
  EXPECT_EQ(VarToStr(oldMemo), old[0].first);
  EXPECT_EQ(test::Utf16LeBytes(VarToWideStr(oldWide)), old[1].first);
  EXPECT_EQ(old[0].first, Shown("x\ny\r\nz"));
  EXPECT_EQ(old[2].first, "a\nb");
  EXPECT_EQ(test::Utf16LeBytes(VarToWideStr(oldWide)), test::Utf16LeBytes(ShownWide(u"한글\n메모")));

  Query->Post();
  const Reads posted = ReadBoth(Query.get());
  ExpectSame(posted, Stage("posted"));
  // Posting must not alter the values; this compares the stream halves too.
  EXPECT_EQ(posted, edited);

  // Reverting relies on the update cache, so without it the posted values simply stay.
  if (GetParam().cached) {
    Query->RevertRecord();
    const Reads reverted = ReadBoth(Query.get());
    ExpectSame(reverted, Stage("reverted"));
    EXPECT_EQ(reverted[0].first, Shown("x\ny\r\nz"));
    EXPECT_EQ(reverted[2].first, "a\nb");
  }

  Query->Append();
  // Nothing has been assigned to the new record yet, so this covers blobs without a value. BIN
  // stays unassigned in the next read as well.
  ExpectSame(ReadBoth(Query.get()), Stage("insert empty"));
  Query->FieldByName("ID")->SetAsInteger(4);
  Query->FieldByName("MEMO")->SetAsString("n\ne\nw");
  Query->FieldByName("WIDE")->SetAsWideString(u"새\n줄");
  const Reads inserted = ReadBoth(Query.get());
  ExpectSame(inserted, Stage("insert"));
  EXPECT_EQ(inserted[0].first, Shown("n\ne\nw"));
  Query->Cancel();
  ExpectSame(ReadBoth(Query.get()), Stage("cancelled"));

  // A deleted record that comes back reads as before.
  if (GetParam().cached) {
    Query->First();
    const Reads first = ReadBoth(Query.get());
    Query->Delete();
    ExpectSame(ReadBoth(Query.get()), Stage("after delete"));
    Query->CancelUpdates();
    // Deleting moved the dataset off the record, so it returns to the first one before comparing
    // with the values saved earlier.
    Query->First();
    const Reads back = ReadBoth(Query.get());
    ExpectSame(back, Stage("undeleted"));
    EXPECT_EQ(back, first);
  }
}

// Test names may hold only letters, digits and underscores and must be unique; Case{true, false,
// false} gives "EolDirectPlain".
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const Case c = info.param;
  return std::string(c.convertEOL ? "Eol" : "Raw") + (c.cached ? "Cached" : "Direct") +
         (c.encrypted ? "Encrypted" : "Plain");
}

// Six of the eight combinations run: encryption is tried with the other two switches both off and
// both on.
INSTANTIATE_TEST_SUITE_P(States, DataSetBlobRead,
                         ::testing::Values(Case{false, false, false}, Case{true, false, false},
                                           Case{false, true, false}, Case{true, true, false},
                                           Case{false, false, true}, Case{true, true, true}),
                         CaseName);

}  // namespace
}  // namespace halvoy
