// Blob streams over the blobs of the dataset's buffers in both widths, and the timestamp fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Common/base/DalFunctions.h"
#include "Common/base/DalTimeStamp.h"
#include "Common/base/DalTypes.h"
#include "Common/dataset/MemDataSetBlob.h"
#include "Common/store/Blob.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SqlTimeStampVariant.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/support/DateOracle.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {
namespace {

// Checks that blob streams give the bytes of the stored values across piece sizes, and that
// timestamp fields convert between stored form, text, date-times and variants. Blob tests build
// one row with BlobDataSet, open streams with Stream, drain them with ReadAll and compare against
// plain byte strings. A write stream on a record needs the edit state or a field already marked
// modified, and its change event, counted here, comes when the stream is destroyed, so the tests
// scope their streams closely. Timestamp tests set the store's fill before Open, or write fields
// after Edit or Insert.
class ChangeCounter {
 public:
  Integer changes = 0;
  void OnChange(TField*) { ++changes; }
};

// A byte pattern with every byte value, so a misplaced piece shows.
std::string Pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  // 37 is odd, so 256 consecutive indexes give 256 different bytes. The i / 256 term moves each
  // further run up by one: with seed 1, byte 0 is 1 and byte 256 is 2, so a piece misplaced by
  // exactly 256 bytes shows as well.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 37 + seed + i / 256);
  return bytes;
}

// 28 UTF-16 units, hence 56 bytes in a stream. Hangul and ASCII are mixed so that some units have
// a zero high byte and others do not, which makes swapped or lost halves visible.
const WideString kWideText = u"한글 메모: 넓은 글자 blob, 조각을 넘어 읽기";

struct BlobCase {
  const char* field;
  std::string bytes;  // as the stream sees them
};

// One row of a byte blob, a memo and a wide memo; their blobs cut into pieces of pieceSize bytes.
TOwned<TTestDataSet> BlobDataSet(Integer pieceSize) {
  // The values must stay equal to those of StartCases, which states the same row as stream bytes.
  auto ds = MakeDataSet({{"ID", dtInt32}, {"B", dtBlob}, {"M", dtMemo}, {"W", dtWideMemo}},
                        {{Variant(1), Variant(Pattern(300, 1)),
                          Variant(String("memo text over pieces, plain")), Variant(kWideText)}});
  ds->Open();
  // Defrag works on the blobs of the current record, so it has to follow Open. 7 is odd and does
  // not line up with the two-byte units of W; 4096 is larger than any of the three values.
  for (const char* name : {"B", "M", "W"}) ds->GetBlob(name)->Defrag(pieceSize);
  return ds;
}

// The wide memo is listed as UTF-16 little-endian bytes because a stream hands out the blob's raw
// bytes, not characters: its 28 units make a size of 56.
std::vector<BlobCase> StartCases() {
  return {{"B", Pattern(300, 1)}, {"M", "memo text over pieces, plain"}, {"W", Utf16LeBytes(kWideText)}};
}

// The caller owns the stream. When it dies matters for write modes, since the field's change event
// is sent at that point.
TOwned<TStream> Stream(TDataSet* ds, const char* field, TBlobStreamMode mode) {
  return TOwned<TStream>(ds->CreateBlobStream(ds->FieldByName(field), mode));
}

// Reads to the end in chunks of the given sizes, cycling.
std::string ReadAll(TStream* stream, const std::vector<Integer>& chunks) {
  std::string out;
  for (std::size_t i = 0;; ++i) {
    const Integer count = chunks[i % chunks.size()];
    std::string part(static_cast<std::size_t>(count), '\0');
    const Integer read = stream->Read(part.data(), count);
    EXPECT_GE(read, 0);
    // EXPECT_GE does not stop the test, so a negative count must also leave the loop here, before
    // it is cast to an unsigned length.
    if (read <= 0) break;
    out.append(part, 0, static_cast<std::size_t>(read));
  }
  return out;
}

TEST(BlobStream, ReadsTheBytesWrittenAcrossPieces) {
  for (Integer pieceSize : {7, 64, 4096}) {
    auto ds = BlobDataSet(pieceSize);
    for (const BlobCase& c : StartCases()) {
      SCOPED_TRACE(std::string(c.field) + " pieces of " + std::to_string(pieceSize));
      const auto size = static_cast<Integer>(c.bytes.size());
      auto stream = Stream(ds.get(), c.field, bmRead);
      EXPECT_EQ(stream->Size(), size);
      EXPECT_EQ(stream->Position(), 0);
      EXPECT_EQ(ReadAll(stream.get(), {1, 3, 8, 5, 13}), c.bytes);
      EXPECT_EQ(stream->Position(), size);
      // Past the end: nothing read and never a negative count.
      char out[16] = {};
      // Seeking past the end is allowed and the position stays there, even after the empty read.
      EXPECT_EQ(stream->Seek(5, soEnd), size + 5);
      EXPECT_EQ(stream->Read(out, 10), 0);
      EXPECT_EQ(stream->Position(), size + 5);
      EXPECT_EQ(stream->Seek(-3, soEnd), size - 3);
      // Ten bytes are asked for with three left, so the read is short and returns 3. It leaves the
      // position at the end, which is why the next seek of -10 from the current position gives
      // size - 10.
      EXPECT_EQ(stream->Read(out, 10), 3);
      EXPECT_EQ(std::string(out, 3), c.bytes.substr(c.bytes.size() - 3));
      EXPECT_EQ(stream->Seek(-10, soCurrent), size - 10);
      EXPECT_EQ(stream->Read(out, 4), 4);
      EXPECT_EQ(std::string(out, 4), c.bytes.substr(c.bytes.size() - 10, 4));
      EXPECT_EQ(stream->Read(out, 0), 0);
      // Runs only where the value reaches two bytes past the first piece: for 7 with all three
      // fields, for 64 with the 300-byte B alone, for 4096 with none. With 7, the read covers
      // bytes 5 to 8 and the boundary lies between 6 and 7.
      if (pieceSize + 2 <= size) {
        EXPECT_EQ(stream->Seek(pieceSize - 2, soBeginning), pieceSize - 2);
        EXPECT_EQ(stream->Read(out, 4), 4);  // across the first piece boundary
        EXPECT_EQ(std::string(out, 4), c.bytes.substr(static_cast<std::size_t>(pieceSize - 2), 4));
      }
    }
    EXPECT_EQ(ds->FieldByName("M")->AsString(), "memo text over pieces, plain");
    EXPECT_EQ(ds->FieldByName("W")->AsWideString(), kWideText);
    EXPECT_EQ(ds->FieldByName("B")->AsString(), Pattern(300, 1));
  }
}

TEST(BlobStream, SeekOfTenByteBlob) {
  auto ds = MakeDataSet({{"M", dtMemo}}, {{Variant(String("0123456789"))}});
  ds->Open();
  auto stream = Stream(ds.get(), "M", bmRead);
  // The three origins in turn on ten bytes: 10 - 3 = 7, then 7 + 2 = 9, then 4 from the start
  // whatever came before.
  EXPECT_EQ(stream->Seek(-3, soEnd), 7);
  EXPECT_EQ(stream->Seek(2, soCurrent), 9);
  EXPECT_EQ(stream->Seek(4, soBeginning), 4);
  EXPECT_EQ(stream->Size(), 10);
  EXPECT_EQ(stream->Position(), 4);  // the size query comes back to the position
}

TEST(BlobStream, WritesInEditStateReadBackInBothWidths) {
  struct WriteCase {
    const char* field;
    std::string bytes;
    std::vector<Integer> chunks;
  };
  // B grows from 300 to 1000 bytes and M from 28 to 47, while W shrinks from 56 to 32, so a tail
  // of the old value left behind would show. The chunks of W are even, so each write carries whole
  // UTF-16 units.
  const std::vector<WriteCase> cases = {
      {"B", Pattern(1000, 5), {7, 1, 100, 3}},
      {"M", "written again, a longer memo than it was before", {5, 11}},
      {"W", Utf16LeBytes(u"새 글: 조각마다 두 바이트씩"), {6, 2, 10}},
  };
  auto ds = BlobDataSet(7);
  ds->Edit();
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.field);
    auto* field = static_cast<TBlobField*>(ds->FieldByName(c.field));
    ChangeCounter counter;
    field->SetOnChange(MakeMethod<&ChangeCounter::OnChange>(&counter));
    {
      // The inner block ends the stream's life before the counter is checked again: no event may
      // come during the writes, and exactly one when the stream is destroyed.
      auto stream = Stream(ds.get(), c.field, bmWrite);
      EXPECT_EQ(stream->Size(), 0);  // a write stream starts empty
      std::size_t at = 0;
      for (std::size_t i = 0; at < c.bytes.size(); ++i) {
        const auto count =
            static_cast<Integer>(std::min<std::size_t>(c.bytes.size() - at, c.chunks[i % c.chunks.size()]));
        EXPECT_EQ(stream->Write(c.bytes.data() + at, count), count);
        at += static_cast<std::size_t>(count);
      }
      EXPECT_EQ(stream->Write(c.bytes.data(), 0), 0);
      EXPECT_EQ(stream->Position(), static_cast<Int64>(c.bytes.size()));
      EXPECT_EQ(counter.changes, 0);
    }
    EXPECT_EQ(counter.changes, 1);  // sent when the stream goes
    EXPECT_TRUE(field->Modified());
    // Stays open while the read-write stream below changes the same blob; the later rewind and
    // read through it must show the new content, not a copy taken at opening.
    auto stream = Stream(ds.get(), c.field, bmRead);
    EXPECT_EQ(ReadAll(stream.get(), {4, 9}), c.bytes);
    // Read-write: overwrite in the middle, then cut.
    {
      auto rw = Stream(ds.get(), c.field, bmReadWrite);
      EXPECT_EQ(rw->Size(), static_cast<Int64>(c.bytes.size()));
      rw->Seek(2, soBeginning);
      EXPECT_EQ(rw->Write("XYZW", 4), 4);
      rw->SetSize(12);
    }
    // For M the first 12 bytes are "written agai", and replacing four bytes from offset 2 gives
    // "wrXYZWn agai". Offset, length and cut are even, so W keeps whole units too.
    std::string expected = c.bytes.substr(0, 12);
    expected.replace(2, 4, "XYZW");
    stream->Seek(0, soBeginning);
    EXPECT_EQ(ReadAll(stream.get(), {5}), expected);
    // The counter is local to this pass of the loop while the field lives on, so the handler must
    // be removed before the counter goes out of scope.
    field->SetOnChange({});
  }
  EXPECT_TRUE(ds->Modified());
  ds->Cancel();
}

TEST(BlobStream, WriteStreamRefusals) {
  auto ds = BlobDataSet(64);
  // Browse state: reading is fine, writing is refused.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Stream(ds.get(), "M", bmWrite); }),
            "Dataset not in edit or insert mode");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Stream(ds.get(), "M", bmReadWrite); }),
            "Dataset not in edit or insert mode");
  EXPECT_EQ(Stream(ds.get(), "M", bmRead)->Size(), 28);
  // Not a blob field: the class cast fails.
  EXPECT_EQ(RaisedMessage<EInvalidCast>([&] { Stream(ds.get(), "ID", bmRead); }), "Invalid class typecast");
  // A read-only field in the edit state.
  ds->FieldByName("W")->SetReadOnly(true);
  ds->Edit();
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Stream(ds.get(), "W", bmWrite); }),
            "Field 'W' cannot be modified");
  // Read-only blocks the write modes alone; a read stream on the same field still opens, in the
  // edit state too.
  EXPECT_EQ(Stream(ds.get(), "W", bmRead)->Size(), static_cast<Int64>(Utf16LeBytes(kWideText).size()));
  ds->Cancel();
  // A field already modified is not checked again.
  auto* memo = static_cast<TBlobField*>(ds->FieldByName("M"));
  // Cancel has put the dataset back in the browse state, where the same read-write request raised
  // above. With the flag set it opens, so the flag alone decides here.
  memo->SetModified(true);
  auto stream = Stream(ds.get(), "M", bmReadWrite);
  EXPECT_EQ(stream->Size(), 28);
}

// CreateBlobStream is called on one dataset with a field of the other. The texts are 13 and 23
// bytes long, so the size already tells whose record was read.
TEST(BlobStream, AFieldOfAnotherDataSetReadsItsOwnRecord) {
  auto asked = MakeDataSet({{"M", dtMemo}}, {{Variant(String("asked dataset"))}});
  auto owner = MakeDataSet({{"M", dtMemo}}, {{Variant(String("the field's own dataset"))}});
  asked->Open();
  owner->Open();
  TOwned<TStream> stream(asked->CreateBlobStream(owner->FieldByName("M"), bmRead));
  EXPECT_EQ(stream->Size(), 23);
  EXPECT_EQ(ReadAll(stream.get(), {7}), "the field's own dataset");
}

TEST(BlobStream, ClosedWithoutARecord) {
  auto ds = MakeDataSet({{"ID", dtInt32}, {"M", dtMemo}});
  ds->Open();
  ASSERT_EQ(ds->State(), dsBrowse);
  ChangeCounter counter;
  ds->FieldByName("M")->SetOnChange(MakeMethod<&ChangeCounter::OnChange>(&counter));
  {
    // Unlike a write stream on a record in the browse state, this one does not raise. It comes
    // back unopened, and its reads and writes return 0 instead of failing.
    auto stream = Stream(ds.get(), "M", bmWrite);
    auto* blob = static_cast<TBlobStream*>(stream.get());
    EXPECT_FALSE(blob->Opened());
    EXPECT_EQ(stream->Write("abc", 3), 0);
    char out[4] = {};
    EXPECT_EQ(stream->Read(out, 3), 0);
    // Offsets from the end count from a size of 0, and the result is not clamped, so -3 comes back
    // as it is.
    EXPECT_EQ(stream->Seek(-3, soEnd), -3);
    EXPECT_EQ(stream->Seek(0, soEnd), 0);
    stream->SetSize(10);
    EXPECT_EQ(stream->Size(), 0);
  }
  // Destroying an unopened write stream sends no change event, although the handler is set.
  EXPECT_EQ(counter.changes, 0);
  EXPECT_EQ(ds->FieldByName("M")->AsString(), "");
}

// A field's whole value is read without a stream: it must give what a read stream gives, for every
// width and piece layout, after a write in the edit state, and for an empty value.
TEST(BlobStream, FieldValueReadsAsItsStream) {
  for (Integer pieceSize : {7, 64, 4096}) {
    auto ds = BlobDataSet(pieceSize);
    const auto expectSame = [&](const char* stage) {
      for (const char* name : {"B", "M", "W"}) {
        SCOPED_TRACE(std::string(stage) + " " + name + " pieces " + std::to_string(pieceSize));
        const TBytes value = ds->FieldByName(name)->AsBytes();
        // The temporary stream lives until the end of the whole expression, so ReadAll may use the
        // bare pointer.
        EXPECT_EQ(std::string(value.begin(), value.end()),
                  ReadAll(Stream(ds.get(), name, bmRead).get(), {5}));
      }
    };
    expectSame("browse");
    ds->Edit();
    // The value starts with a zero byte, so code that took it for a terminated string would return
    // nothing.
    ds->FieldByName("B")->SetAsBytes(TBytes{0, 1, 2});
    ds->FieldByName("M")->SetAsString("");
    ds->FieldByName("W")->SetAsWideString(u"편집 중");
    expectSame("edit");
    ds->Post();
    expectSame("posted");
    EXPECT_TRUE(ds->FieldByName("M")->AsBytes().empty());
  }
}

// During the edit the field gives the new value while OldValue still gives the one from before
// Edit, for both narrow and wide text. The check must come before Cancel, which ends the edit.
TEST(BlobStream, OldValueReadsTheRollbackCopy) {
  auto ds = BlobDataSet(7);
  ds->Edit();
  ds->FieldByName("M")->SetAsString("changed");
  ds->FieldByName("W")->SetAsWideString(u"바뀐 값");
  EXPECT_EQ(ds->FieldByName("M")->AsString(), "changed");
  EXPECT_EQ(VarToStr(ds->FieldByName("M")->OldValue()), "memo text over pieces, plain");
  EXPECT_EQ(VarToWideStr(ds->FieldByName("W")->OldValue()), kWideText);
  ds->Cancel();
}

// ---- timestamp fields

// Every write from a date-time, a number or a non-timestamp variant reads back with its
// milliseconds, kept as seven fraction digits.
template <class Fractions>
void ExpectMillisecondsKept(TField* field, Fractions fractions) {
  struct Case {
    Word ms;
    LongWord stored;
  };
  // The stored number is the milliseconds times 10000: 1 gives 10000 and 999 gives 9990000. A
  // date-time is a double counting days, so most milliseconds are not exact in it, and a plain cut
  // to digits could land just below these values.
  for (const Case c : {Case{500, 5000000}, Case{1, 10000}, Case{999, 9990000}, Case{0, 0}}) {
    const TDateTime value = EncodeDate(2024, 1, 1) + EncodeTime(12, 0, 0, c.ms);
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"date-time", [&] { field->SetAsDateTime(value); }},
        {"number", [&] { field->SetAsFloat(value); }},
        {"date-time variant", [&] { field->SetAsVariant(VarFromDateTime(value)); }},
    };
    for (const auto& [name, write] : writes) {
      SCOPED_TRACE(testing::Message() << name << " ." << c.ms);
      write();
      EXPECT_EQ(fractions(), c.stored);
      // The tolerance is in days: 1e-9 is about 0.09 ms, so an error of one millisecond still
      // fails.
      EXPECT_NEAR(field->AsDateTime(), value, 1e-9);
    }
  }
}

// The sign of the offset sits in tzHour and tzMinute is a magnitude in the same direction: -5 and
// 30 mean -05:30, or -330 minutes. Fractions count ten-millionths of a second. Second is not set
// here.
TSQLTimeStampOffset OffsetStamp(SmallInt year, Word month, Word day, Word hour, Word minute, SmallInt tzHour,
                                SmallInt tzMinute, LongWord fractions = 0) {
  TSQLTimeStampOffset v;
  v.Year = year;
  v.Month = month;
  v.Day = day;
  v.Hour = hour;
  v.Minute = minute;
  v.Fractions = fractions;
  v.TimeZoneHour = tzHour;
  v.TimeZoneMinute = tzMinute;
  return v;
}

// The store takes the 20-byte values as they are.
TOwned<TTestDataSet> OffsetDataSet() {
  auto ds = MakeDataSet({{"ID", dtInt32}, {"TSO", dtSqlTimeStampOffset}});
  ds->Store()->fill = [](TTestRecordSet& data) {
    const TSQLTimeStampOffset values[] = {OffsetStamp(2024, 1, 1, 23, 30, 1, 30),
                                          OffsetStamp(2024, 1, 1, 23, 30, -5, 30, 1234567)};
    Byte* rec = data.AllocRecBuf();
    for (Integer id = 1; id <= 3; ++id) {
      data.InitRecord(rec);
      data.PutField(data.Fields()[0], rec, &id, 0, false);
      // The third record gets no value, which leaves its field null for the null checks, and the
      // condition also keeps the index inside the two-element array.
      if (id <= 2) data.PutField(data.Fields()[1], rec, &values[id - 1], 0, false);
      data.AppendRecord(rec);
    }
    TData::FreeRecBuf(rec);
    data.SetToBegin();
  };
  return ds;
}

TEST(TimeStampOffsetField, ReadsShiftedTextDateTimeAndVariant) {
  auto ds = OffsetDataSet();
  ds->Open();
  auto* field = dynamic_cast<TDASQLTimeStampOffsetField*>(ds->FieldByName("TSO"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->DataType(), ftSQLTimeStampOffset);
  EXPECT_EQ(field->DataSize(), 20);
  field->SetDisplayFormat("yyyy-mm-dd hh:nn");
  struct Row {
    String display;
    TDateTime dateTime;
    TSQLTimeStamp shifted;
  };
  // The stored clock is UTC. Display text, variant and plain timestamp add the offset: 23:30 plus
  // 1:30 is 01:00 the next day, and 23:30 minus 5:30 is 18:00. The date-time stays at the
  // unshifted 23:30 and keeps milliseconds, so fractions of 1234567 become 123. The rows stand in
  // record order, since the loop steps the dataset along with them.
  const Row rows[] = {
      {"2024-01-02 01:00 +01:30",
       EncodeDate(2024, 1, 1) + EncodeTime(23, 30, 0, 0),
       {2024, 1, 2, 1, 0, 0, 0}},
      {"2024-01-01 18:00 -05:30",
       EncodeDate(2024, 1, 1) + EncodeTime(23, 30, 0, 123),
       {2024, 1, 1, 18, 0, 0, 1234567}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.display);
    EXPECT_EQ(field->DisplayText(), row.display);
    EXPECT_DOUBLE_EQ(field->AsDateTime(), row.dateTime);
    const Variant v = field->AsVariant();
    ASSERT_TRUE(VarIsSQLTimeStamp(v));
    EXPECT_EQ(VarToSQLTimeStamp(v), row.shifted);
    EXPECT_EQ(field->AsSQLTimeStamp(), row.shifted);
    ds->Next();
  }
  // The edit text has no display format.
  ds->First();
  String expected;
  FormatDateTimeStr(expected, "", TSQLTimeStamp{2024, 1, 2, 1, 0, 0, 0}, StartupFormatSettings());
  EXPECT_EQ(field->Text(), expected + " +01:30");
  ds->Last();
  EXPECT_TRUE(field->IsNull());
  EXPECT_EQ(field->DisplayText(), "");
  EXPECT_EQ(field->AsDateTime(), 0);
  EXPECT_TRUE(VarIsNull(field->AsVariant()));
  // Filled with ones beforehand, so the last check proves that GetValue overwrites its argument
  // with the null stamp even when it returns false.
  TSQLTimeStampOffset value = OffsetStamp(1, 1, 1, 1, 1, 1, 1);
  EXPECT_FALSE(field->GetValue(value));
  EXPECT_EQ(value, NullSQLTimeStampOffset);
}

// The shown time of stored values with offsets agrees with PostgreSQL's timestamptz at the same
// offset, across midnight, month and year ends.
TEST(TimeStampOffsetField, ShownTimeAgreesWithPostgresql) {
  HALVOY_REQUIRE_PG();
  // Chosen to cross boundaries both ways: 2024-02-28 20:45 at +09:30 shows leap day 06:15,
  // 2023-02-28 23:59 at +00:30 shows March 1, and 2000-01-01 00:00 at -03:30 falls back to
  // 1999-12-31 20:30.
  const TSQLTimeStampOffset values[] = {
      OffsetStamp(2024, 1, 1, 23, 30, 1, 30),  OffsetStamp(2024, 1, 1, 3, 15, -5, 30),
      OffsetStamp(2023, 12, 31, 22, 0, 14, 0), OffsetStamp(2024, 3, 1, 0, 10, -12, 0),
      OffsetStamp(2024, 2, 28, 20, 45, 9, 30), OffsetStamp(2023, 2, 28, 23, 59, 0, 30),
      OffsetStamp(2024, 12, 31, 23, 0, 5, 45), OffsetStamp(2000, 1, 1, 0, 0, -3, 30),
  };
  auto ds = MakeDataSet({{"TSO", dtSqlTimeStampOffset}});
  ds->Store()->fill = [&values](TTestRecordSet& data) {
    Byte* rec = data.AllocRecBuf();
    for (const TSQLTimeStampOffset& v : values) {
      data.InitRecord(rec);
      data.PutField(data.Fields()[0], rec, &v, 0, false);
      data.AppendRecord(rec);
    }
    TData::FreeRecBuf(rec);
    data.SetToBegin();
  };
  ds->Open();
  auto* field = static_cast<TDASQLTimeStampOffsetField*>(ds->FieldByName("TSO"));
  field->SetDisplayFormat("yyyy-mm-dd hh:nn");
  std::string sql;
  for (const TSQLTimeStampOffset& v : values) {
    char offset[16];
    std::snprintf(offset, sizeof offset, "%c%02d:%02d", v.TimeZoneHour < 0 ? '-' : '+',
                  v.TimeZoneHour < 0 ? -v.TimeZoneHour : v.TimeZoneHour, v.TimeZoneMinute);
    char row[200];
    // The offset is passed as an INTERVAL because PostgreSQL counts that positive to the east,
    // while a bare zone string such as '+01:30' follows the POSIX sign and would shift the other
    // way. UNION ALL also keeps equal rows, which UNION would merge, and the comparison below
    // pairs result rows with records by position.
    std::snprintf(row, sizeof row,
                  "%sSELECT to_char('%04d-%02d-%02d %02d:%02d+00'::timestamptz AT TIME ZONE INTERVAL '%s', "
                  "'YYYY-MM-DD HH24:MI') || ' %s'",
                  sql.empty() ? "" : " UNION ALL ", v.Year, v.Month, v.Day, v.Hour, v.Minute, offset, offset);
    sql += row;
  }
  const auto rows = PsqlRows(sql);
  ASSERT_EQ(rows.size(), std::size(values));
  for (const auto& row : rows) {
    EXPECT_EQ(field->DisplayText(), row[0]);
    ds->Next();
  }
}

TEST(TimeStampOffsetField, Writes) {
  auto ds = OffsetDataSet();
  ds->Open();
  auto* field = dynamic_cast<TDASQLTimeStampOffsetField*>(ds->FieldByName("TSO"));
  ASSERT_NE(field, nullptr);
  ds->Edit();
  TSQLTimeStampOffset value;

  // A timestamp variant keeps its clock and takes offset 00:00.
  field->SetAsVariant(VarSQLTimeStampCreate(TSQLTimeStamp{2023, 5, 6, 7, 8, 9, 0}));
  ASSERT_TRUE(field->GetValue(value));
  EXPECT_EQ(value.Second, 9);
  EXPECT_EQ(value.Hour, 7);
  EXPECT_EQ(value.TimeZoneHour, 0);
  EXPECT_EQ(value.TimeZoneMinute, 0);

  // Text with an offset.
  field->SetAsString("2024-03-10 14:05:30 +09:00");
  ASSERT_TRUE(field->GetValue(value));
  EXPECT_EQ(value.Day, 10);
  EXPECT_EQ(value.Second, 30);
  EXPECT_EQ(value.TimeZoneHour, 9);

  // Refused values leave the field as it was.
  EXPECT_EQ(RaisedMessage<EConvertError>([&] { field->SetAsString("not a timestamp"); }),
            "Could not parse SQL TimeStamp Offset string");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { field->SetVarValue(Variant()); }),
            "Unassigned variant value");
  // Read into a second variable, so it can be compared with the value parsed before the two
  // refused writes.
  TSQLTimeStampOffset after;
  ASSERT_TRUE(field->GetValue(after));
  EXPECT_EQ(after, value);

  // A date-time takes the local offset; its milliseconds become seven fraction digits.
  field->SetAsDateTime(EncodeDate(2022, 12, 31) + EncodeTime(8, 0, 0, 0));
  ASSERT_TRUE(field->GetValue(value));
  EXPECT_EQ(value.Year, 2022);
  EXPECT_EQ(value.Hour, 8);
  // The minutes count in the direction of the hours.
  EXPECT_EQ(value.TimeZoneHour * 60 + (value.TimeZoneHour < 0 ? -value.TimeZoneMinute : value.TimeZoneMinute),
            GetUtcOffsetMinutes());
  ExpectMillisecondsKept(field, [&] {
    field->GetValue(value);
    return value.Fractions;
  });

  // Empty text clears the field to null, whereas other text that cannot be parsed raises.
  field->SetAsString("");
  EXPECT_TRUE(field->IsNull());
  ds->Cancel();
}

TEST(TimeStampField, SevenFractionDigitsAndDisplayFormat) {
  auto ds = MakeDataSet({{"TS", dtSqlTimeStamp}});
  auto* field = AddField<TDASQLTimeStampField>(ds.get(), "TS");
  ds->Open();
  ds->Insert();
  // 2500000 ten-millionths are a quarter of a second, hence 250 ms in the date-time.
  field->SetAsSQLTimeStamp(TSQLTimeStamp{2024, 2, 29, 13, 45, 30, 2500000});
  EXPECT_DOUBLE_EQ(field->AsDateTime(), EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 250));
  field->SetDisplayFormat("yyyy-mm-dd hh:nn:ss");
  EXPECT_EQ(field->DisplayText(), "2024-02-29 13:45:30");
  String expected;
  FormatDateTimeStr(expected, "", TSQLTimeStamp{2024, 2, 29, 13, 45, 30, 2500000}, StartupFormatSettings());
  EXPECT_EQ(field->Text(), expected);
  ExpectMillisecondsKept(field, [&] { return field->AsSQLTimeStamp().Fractions; });
  // A timestamp variant keeps its fractions as they are.
  field->SetAsVariant(VarSQLTimeStampCreate(TSQLTimeStamp{2024, 1, 1, 12, 0, 0, 1234567}));
  // A date-time would have cut this to whole milliseconds; the variant carries the timestamp
  // itself, so the last four digits survive.
  EXPECT_EQ(field->AsSQLTimeStamp().Fractions, 1234567u);
  // A short fraction in text counts tenths, not ten-millionths.
  field->SetAsString(FormatDateTime("yyyy-mm-dd hh:nn:ss", EncodeDate(2024, 1, 1) + EncodeTime(12, 0, 0, 0),
                                    StartupFormatSettings()) +
                     String(1, StartupFormatSettings().DecimalSeparator) + "5");
  // The single digit 5 is filled up on the right to seven digits, 5000000, which is 500 ms. The
  // text is built with the startup format settings, so the test does not depend on the machine's
  // decimal separator.
  EXPECT_EQ(field->AsSQLTimeStamp().Fractions, 5000000u);
  EXPECT_DOUBLE_EQ(field->AsDateTime(), EncodeDate(2024, 1, 1) + EncodeTime(12, 0, 0, 500));
  EXPECT_THROW(field->SetAsString("no time"), EConvertError);
  field->Clear();
  EXPECT_EQ(field->DisplayText(), "");
  EXPECT_EQ(field->AsDateTime(), 0);
  ds->Cancel();
}

}  // namespace
}  // namespace halvoy::test
