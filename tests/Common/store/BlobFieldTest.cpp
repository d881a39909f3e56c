// Blob fields of a record store: their objects, null flags, variants, width conversions and the
// commit and cancel of an edit.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Common/store/Blob.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

class BlobFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = test::OpenStore({{"ID", dtInt32}, {"BIN", dtBlob}, {"MEMO", dtMemo}, {"WMEMO", dtWideMemo}});
    rec_ = data_->AllocRecBuf();
    data_->InitRecord(rec_);
    data_->CreateComplexFields(rec_, true);
  }
  void TearDown() override {
    data_->FreeComplexFields(rec_, true);
    TData::FreeRecBuf(rec_);
  }
  const TFieldDesc* Field(Integer i) { return data_->Fields()[i]; }

  TOwned<test::TTestRecordSet> data_;
  Byte* rec_ = nullptr;
};

TEST_F(BlobFieldTest, EachBlobFieldGetsACompressedBlobInCachedMode) {
  for (Integer i = 1; i <= 3; ++i) {
    TBlob* blob = data_->GetBlob(Field(i), rec_);
    EXPECT_TRUE(Is<TCompressedBlob>(blob));
    EXPECT_TRUE(blob->Cached());
    EXPECT_EQ(blob->IsUnicode(), i == 3);
    EXPECT_TRUE(data_->GetNull(Field(i), rec_));
  }
  EXPECT_EQ(RaisedMessage<Exception>([&] { data_->GetBlob(Field(0), rec_); }), "Field is not BLOB");
}

TEST_F(BlobFieldTest, NullFlagsFollowTheContent) {
  const TFieldDesc* memo = Field(2);
  data_->WriteBlob(memo, rec_, 0, 5, "hello", false);
  EXPECT_FALSE(data_->GetNull(memo, rec_));
  EXPECT_EQ(data_->GetBlobSize(memo, rec_, false), 5);
  // A null byte set behind the blob's back is cleared while the blob holds data.
  *(rec_ + data_->DataSize() + memo->FieldNo() - 1) = 1;
  EXPECT_FALSE(data_->GetNull(memo, rec_));
  data_->TruncateBlob(memo, rec_, 0, false);
  EXPECT_TRUE(data_->GetNull(memo, rec_));
  EXPECT_EQ(data_->GetBlobSize(memo, rec_, false), 0);
  data_->WriteBlob(memo, rec_, 0, 3, "abc", false);
  data_->SetNull(memo, rec_, true);  // empties the blob
  EXPECT_TRUE(data_->GetBlob(memo, rec_)->IsNull());
  data_->SetBlobSize(memo, rec_, 4, false);
  EXPECT_FALSE(data_->GetNull(memo, rec_));
  EXPECT_EQ(data_->GetBlob(memo, rec_)->GetAsString(), std::string(4, '\0'));
}

TEST_F(BlobFieldTest, VariantsOfTheThreeKinds) {
  EXPECT_TRUE(VarIsNull(data_->GetFieldAsVariant(Field(1), rec_)));
  data_->SetFieldAsVariant(Field(2), rec_, Variant(String("\xC7\xD1\xB1\xDB memo")));  // 한글
  data_->SetFieldAsVariant(Field(3), rec_, Variant(WideString(u"\uD55C\uAE00 wide")));
  Variant bytes = VarArrayCreate({0, 2}, varByte);
  auto* p = static_cast<Byte*>(VarArrayLock(bytes));
  p[0] = 0;
  p[1] = 0xFF;
  p[2] = 7;
  VarArrayUnlock(bytes);
  data_->SetFieldAsVariant(Field(1), rec_, bytes);
  EXPECT_EQ(VarToStr(data_->GetFieldAsVariant(Field(2), rec_)), "\xC7\xD1\xB1\xDB memo");
  EXPECT_EQ(VarToWideStr(data_->GetFieldAsVariant(Field(3), rec_)), u"\uD55C\uAE00 wide");
  Variant back = data_->GetFieldAsVariant(Field(1), rec_);
  ASSERT_EQ(VarType(back), varArray | varByte);
  ASSERT_EQ(VarArrayHighBound(back, 1), 2);
  auto* q = static_cast<Byte*>(VarArrayLock(back));
  EXPECT_EQ(q[1], 0xFF);
  VarArrayUnlock(back);
  // The old value is the content before the edit.
  TBlob* memo = data_->GetBlob(Field(2), rec_);
  memo->Commit();
  data_->SetFieldAsVariant(Field(2), rec_, Variant(String("new")));
  EXPECT_EQ(VarToStr(data_->GetFieldAsVariant(Field(2), rec_, false, true)), "\xC7\xD1\xB1\xDB memo");
  EXPECT_EQ(VarToStr(data_->GetFieldAsVariant(Field(2), rec_)), "new");
}

// Reads and writes in the other width go through code page 949, checked against python.
TEST_F(BlobFieldTest, OtherWidthReadsAndWritesAgreeWithPython) {
  const std::u16string text = u"\uC9C4\uB2E8\uC11C No.12 \uD55C\uAE00";  // 진단서 No.12 한글
  const std::string utf16 = test::Utf16LeBytes(text);
  const std::vector<std::string> out = test::RunPython(
      "import "
      "sys\nprint(bytes.fromhex(sys.stdin.readline().strip()).decode('utf-16-le').encode('cp949').hex())\n",
      {test::ToHex(utf16)});
  ASSERT_EQ(out.size(), 1u);
  const std::string ansi = test::FromHex(out[0]);
  ASSERT_EQ(ansi.size(), 17u);
  const TFieldDesc* memo = Field(2);
  const TFieldDesc* wide = Field(3);
  // UTF-16 into the 8-bit memo, 8-bit into the UTF-16 memo.
  data_->WriteBlob(memo, rec_, 0, static_cast<Integer>(utf16.size()), text.data(), true);
  data_->WriteBlob(wide, rec_, 0, static_cast<Integer>(ansi.size()), ansi.data(), false);
  EXPECT_EQ(data_->GetBlob(memo, rec_)->GetAsString(), ansi);
  EXPECT_EQ(data_->GetBlob(wide, rec_)->GetAsWideString(), text);
  EXPECT_EQ(data_->GetBlobSize(memo, rec_, true), static_cast<Integer>(utf16.size()));
  EXPECT_EQ(data_->GetBlobSize(wide, rec_, false), static_cast<Integer>(ansi.size()));
  // 단서 No: UTF-16 bytes 2..12 of the memo, and the 8-bit bytes 2..9 of the wide memo.
  char16_t units[8] = {};
  EXPECT_EQ(data_->ReadBlob(memo, rec_, 2, 10, units, true), 10);
  EXPECT_EQ(std::u16string(units, 5), text.substr(1, 5));
  char bytes[16] = {};
  EXPECT_EQ(data_->ReadBlob(wide, rec_, 2, 7, bytes, false), 7);
  EXPECT_EQ(std::string(bytes, 7), ansi.substr(2, 7));
  EXPECT_EQ(data_->ReadBlob(wide, rec_, 2, 0, bytes, false), 15);  // 0: up to the end
  EXPECT_EQ(std::string(bytes, 15), ansi.substr(2));
  EXPECT_EQ(RaisedMessage<Exception>([&] { data_->ReadBlob(wide, rec_, 1, 2, bytes, false); }),
            "Invalid BLOB position");
  // Cutting and growing in the caller's width.
  data_->TruncateBlob(memo, rec_, 6, true);
  EXPECT_EQ(data_->GetBlob(memo, rec_)->GetAsString(), ansi.substr(0, 6));
  data_->SetBlobSize(wide, rec_, 17 + 6, false);  // 6 more 8-bit bytes are 12 UTF-16 bytes
  EXPECT_EQ(data_->GetBlob(wide, rec_)->GetSize(), static_cast<Integer>(utf16.size()) + 12);
}

TEST_F(BlobFieldTest, PostCommitsAndCancelRestores) {
  const TFieldDesc* memo = Field(2);
  data_->WriteBlob(memo, rec_, 0, 3, "abc", false);
  data_->AppendRecord(rec_);  // the store owns the values now, their edit committed
  TBlob* stored = data_->GetBlob(memo, rec_);
  EXPECT_FALSE(stored->CanRollback());
  data_->CreateComplexFields(rec_, true);  // a fresh buffer for the fixture's teardown

  Byte* edit = data_->AllocRecBuf();
  data_->GetRecord(edit);
  data_->AddRefComplexFields(edit);
  data_->WriteBlob(memo, edit, 3, 2, "de", false);
  data_->CancelRecord(edit);
  EXPECT_EQ(stored->GetAsString(), "abc");
  data_->WriteBlob(memo, edit, 3, 2, "de", false);
  data_->PostRecord(edit);
  EXPECT_EQ(stored->GetAsString(), "abcde");
  EXPECT_FALSE(stored->CanRollback());
  data_->FreeComplexFields(edit, true);
  TData::FreeRecBuf(edit);
}

// Blobs their records let go come back in later records as new ones (empty, null, cached, of the
// field's width, whichever field they were); a blob still held elsewhere keeps its content and
// goes to no other record.
TEST_F(BlobFieldTest, BlobsLetGoComeBackNewAndHeldOnesStayWithTheirHolder) {
  const char16_t wide[] = u"ab";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    data_->WriteBlob(Field(1), rec_, 0, 3, "bin", false);
    data_->WriteBlob(Field(2), rec_, 0, 5, "hello", false);
    data_->WriteBlob(Field(3), rec_, 0, 4, wide, true);
    for (Integer i = 1; i <= 3; ++i) {
      TBlob* blob = data_->GetBlob(Field(i), rec_);
      blob->Commit();
      blob->Data()->SetPieceSize(100);
      blob->Data()->SetLargePieceSize(200);
    }
    TBlob* held = data_->GetBlob(Field(2), rec_);
    held->AddRef();
    data_->FreeComplexFields(rec_, true);
    data_->InitRecord(rec_);
    data_->CreateComplexFields(rec_, true);
    for (Integer i = 1; i <= 3; ++i) {
      SCOPED_TRACE(i);
      TBlob* blob = data_->GetBlob(Field(i), rec_);
      EXPECT_NE(blob, held);
      EXPECT_TRUE(Is<TCompressedBlob>(blob));
      EXPECT_EQ(blob->RefCount(), 1);
      EXPECT_TRUE(blob->Cached());
      EXPECT_FALSE(blob->CanRollback());
      EXPECT_EQ(blob->IsUnicode(), i == 3);
      EXPECT_TRUE(data_->GetNull(Field(i), rec_));
      EXPECT_EQ(data_->GetBlobSize(Field(i), rec_, false), 0);
      EXPECT_EQ(blob->Data()->PieceSize(), DefaultPieceSize());
      EXPECT_EQ(blob->Data()->LargePieceSize(), DefaultLargePieceSize());
    }
    EXPECT_EQ(held->GetAsString(), "hello");
    EXPECT_EQ(held->RefCount(), 1);
    held->Free();
  }
}

// A record freed while its thread ends, by an object destroyed after the thread's kept blobs (a
// dataset held thread-locally or statically), frees its blobs as before: the kept ones are gone.
TEST_F(BlobFieldTest, RecordsFreedAfterTheThreadsKeptBlobsAreGoneFreeTheirBlobs) {
  struct TLateRecord {
    TData* data = nullptr;
    Byte* rec = nullptr;
    ~TLateRecord() {
      if (rec == nullptr) return;
      data->FreeComplexFields(rec, true);
      TData::FreeRecBuf(rec);
    }
  };
  TData* data = data_.get();
  std::thread thread([data] {
    // Made before any blob of this thread, so destroyed after the kept blobs.
    thread_local TLateRecord late;
    Byte* spare = data->AllocRecBuf();
    data->InitRecord(spare);
    data->CreateComplexFields(spare, true);
    data->FreeComplexFields(spare, true);
    TData::FreeRecBuf(spare);
    late.data = data;
    late.rec = data->AllocRecBuf();
    data->InitRecord(late.rec);
    data->CreateComplexFields(late.rec, true);
    data->FreeComplexFields(late.rec, true);
    data->CreateComplexFields(late.rec, true);
    data->WriteBlob(data->Fields()[2], late.rec, 0, 5, "hello", false);
  });
  thread.join();
}

}  // namespace
}  // namespace halvoy
