// Blobs held in pieces, their rollback data, width conversions and the compressed form.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Common/base/MemUtils.h"
#include "Common/store/Blob.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy {
namespace {

using test::AssertionText;
using test::RaisedMessage;

// A blob freed with the holder (one reference).
template <class T = TBlob>
struct TBlobHolder {
  // Create hands over the blob with the one reference that the destructor gives up. The width flag
  // goes straight to the blob: true makes it hold UTF-16, the default single-byte text.
  explicit TBlobHolder(bool isUnicode = false) : blob(Create<T>(isUnicode)) {}
  ~TBlobHolder() { ReleaseShared(blob); }
  // A copied holder would release the same reference a second time.
  TBlobHolder(const TBlobHolder&) = delete;
  TBlobHolder& operator=(const TBlobHolder&) = delete;
  T* operator->() const { return blob; }
  T* blob;
};

// Built from the byte range, not from a C string, so embedded zeros and the full length survive.
// For a compressed blob this is the inflated value; FirstPiece gives the stored one.
std::string Content(TBlob* blob) {
  const TBytes bytes = blob->GetAsBytes();
  return std::string(bytes.begin(), bytes.end());
}

// Position and length count bytes, in UTF-16 blobs too, and no terminating zero is written. A
// position past the end leaves no gap: the bytes are appended.
void Put(TBlob* blob, Integer position, const std::string& bytes) {
  blob->Write(position, static_cast<Integer>(bytes.size()), bytes.data());
}

// Lists what the pieces can hold (Size), not what they do hold (Used), so emptied pieces still
// count. Asking for the first piece moves a short value into a piece, so a call here may change
// how the blob stores its value, though not its bytes.
std::vector<Integer> Capacities(TBlob* blob) {
  std::vector<Integer> sizes;
  for (PPieceHeader p = blob->GetFirstPiece(); p != nullptr; p = p->Next) sizes.push_back(p->Size);
  return sizes;
}

TEST(Blob, PieceSizesFollowTheWrites) {
  EXPECT_EQ(DefaultPieceSize(), 65514);
  EXPECT_EQ(DefaultLargePieceSize(), 1114090);
  struct Case {
    Integer size;
    std::vector<Integer> pieces;
  };
  // A single write takes pieces of up to the larger size: 2000000 bytes fill one of 1114090, and
  // the second is cut to the 885910 that remain. Exactly 1114090 bytes must not leave an empty
  // piece behind them.
  const Case cases[] = {{100, {100}}, {2000000, {1114090, 885910}}, {1114090, {1114090}}, {1, {1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TBlobHolder<> blob;
    std::string data(static_cast<std::size_t>(c.size), '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes, so data read from the
    // wrong offset shows.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    Put(blob.blob, 0, data);
    EXPECT_EQ(Capacities(blob.blob), c.pieces);
    EXPECT_EQ(blob->GetSize(), c.size);
    // Compared inside EXPECT_TRUE so that a failure does not print two million bytes.
    EXPECT_TRUE(Content(blob.blob) == data);
  }
}

// A value written in steps past the piece size takes pieces that double, up to the larger piece
// size, and its steps fill their spare room: a few heap blocks instead of one per step, the same bytes.
TEST(Blob, AValueWrittenInStepsTakesGrowingPieces) {
  TBlobHolder<> blob;
  const Integer step = 65536;
  const Integer steps = 40;
  std::string data(static_cast<std::size_t>(step * steps), '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 4093);
  for (Integer k = 0; k < steps; ++k) blob->Write(k * step, step, data.data() + k * step);
  // From the second on, a new piece is as large as everything held before it: 65536 for 65536,
  // 131072 for 131072, up to 1048576. The seventh would be 2097152 and is held down to the larger
  // piece size, 1114090.
  EXPECT_EQ(Capacities(blob.blob),
            (std::vector<Integer>{65536, 65536, 131072, 262144, 524288, 1048576, 1114090}));
  // The seven pieces have room for 3211242 bytes; the size counts the 2621440 written.
  EXPECT_EQ(blob->GetSize(), step * steps);
  EXPECT_TRUE(Content(blob.blob) == data);
  std::string back(data.size(), '\0');
  for (Integer k = 0; k < steps; ++k) EXPECT_EQ(blob->Read(k * step, step, back.data() + k * step), step);
  EXPECT_TRUE(back == data);
}

TEST(Blob, WritesOverwriteAcrossPiecesAndAppendPastTheEnd) {
  TBlobHolder<> blob;
  Put(blob.blob, 0, "0123456789");
  Put(blob.blob, 10, "abcdefghij");
  Put(blob.blob, 500, "KLM");  // beyond the end: appended
  EXPECT_EQ(Capacities(blob.blob), (std::vector<Integer>{10, 10, 3}));
  // Seventeen bytes at 8: two end the first piece, ten cover the second, three the third, and the
  // last two need a fourth piece. The value now ends at 25.
  Put(blob.blob, 8, "xxxxxxxxxxxxxxxxx");  // over the three pieces and on past the end
  EXPECT_EQ(Content(blob.blob), "01234567xxxxxxxxxxxxxxxxx");
  char out[8] = {};
  EXPECT_EQ(blob->Read(22, 0, out), 3);  // 0: up to the end
  EXPECT_EQ(std::string(out, 3), "xxx");
  // Position 25 is the end itself, which reads as nothing instead of raising.
  EXPECT_EQ(blob->Read(25, 5, out), 0);
  blob->Truncate(4);
  EXPECT_EQ(Content(blob.blob), "0123");
  EXPECT_EQ(Capacities(blob.blob).size(), 4u);  // emptied pieces stay in the chain
  Put(blob.blob, 4, "45678901234567");          // fills the pieces up to their capacity before a new one
  // Six bytes complete the first piece and eight go to the second, so the later pieces stay empty.
  EXPECT_EQ(Content(blob.blob), "012345678901234567");
  EXPECT_EQ(Capacities(blob.blob).size(), 4u);
  blob->SetSize(20);
  // SetSize fills the growth with zero bytes. The expected string needs its explicit length, since
  // a plain literal would end at the first zero.
  EXPECT_EQ(Content(blob.blob), std::string("012345678901234567\0\0", 20));
  // Defrag rebuilds the chain with pieces of the given size, 20 = 7 + 7 + 6; without an argument
  // it makes one piece of exactly the value's size.
  blob->Defrag(7);
  EXPECT_EQ(Capacities(blob.blob), (std::vector<Integer>{7, 7, 6}));
  blob->Defrag();
  EXPECT_EQ(Capacities(blob.blob), (std::vector<Integer>{20}));
  EXPECT_EQ(Content(blob.blob), std::string("012345678901234567\0\0", 20));
}

// Short values take another form than pieces: every change around that size (writes inside and
// past the end, truncation, growth, defrag, a walk over the pieces) keeps the same bytes as a
// plain string does.
template <class T>
void CheckShortValuesAgainstAString() {
  // The seed is fixed and the generator's sequence is set by the C++ standard, so the round and
  // step in a failure message lead back to the same operations.
  std::mt19937 random(26);
  for (int round = 0; round < 300; ++round) {
    TBlobHolder<T> blob;
    std::string model;
    for (int step = 0; step < 12; ++step) {
      const auto size = static_cast<Integer>(model.size());
      switch (random() % 7) {
        case 0:
        case 1: {
          // The position runs from 0 to size + 2, so some writes start past the end, where the
          // blob appends. The model gets the same by clamping: with 5 bytes held and a position of
          // 7, from is 5.
          const Integer at = static_cast<Integer>(random() % (size + 3));
          // The letter tells which step wrote a byte, from a for step 0 to l for step 11.
          const std::string bytes(1 + random() % 14, static_cast<char>('a' + step));
          Put(blob.blob, at, bytes);
          const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(at), model.size());
          // Room first, then an overwrite of equal length: 4 bytes at 3 in a value of 5 grow the
          // model to 7 and replace bytes 3 to 6.
          if (model.size() < from + bytes.size()) model.resize(from + bytes.size());
          model.replace(from, bytes.size(), bytes);
          break;
        }
        case 2: {
          // The target may equal the size or lie one past it. Truncate must then change nothing,
          // so the model shrinks only for a smaller target.
          const Integer to = static_cast<Integer>(random() % (size + 2));
          blob->Truncate(to);
          if (to < size) model.resize(static_cast<std::size_t>(std::max<Integer>(to, 0)));
          break;
        }
        case 3: {
          const Integer to = size + static_cast<Integer>(random() % 4);
          blob->SetSize(to);
          model.resize(static_cast<std::size_t>(to), '\0');
          break;
        }
        // The model has no step for this: rearranging the storage must not touch the bytes.
        case 4: blob->Defrag(static_cast<Integer>(random() % 4)); break;
        case 5: {
          Integer used = 0;
          // Besides adding up Used, the walk leaves a short value in a piece, so the steps after
          // it in this round start from that form.
          for (PPieceHeader p = blob->GetFirstPiece(); p != nullptr; p = p->Next) used += p->Used;
          EXPECT_EQ(used, size);
          break;
        }
        default: {
          const Integer at = static_cast<Integer>(random() % (size + 2));
          const Integer count = static_cast<Integer>(random() % 5);
          char out[32] = {};
          const Integer n = blob->Read(at, count, out);
          const std::string expected =
              at < size ? model.substr(static_cast<std::size_t>(at), count == 0 ? std::string::npos : count)
                        : std::string();
          EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), expected);
        }
      }
      // A failed ASSERT leaves only this function, so trouble with one blob class does not keep
      // the caller from checking the other.
      ASSERT_EQ(blob->GetSize(), static_cast<Integer>(model.size())) << "round " << round << " step " << step;
      ASSERT_EQ(Content(blob.blob), model) << "round " << round << " step " << step;
    }
    blob->Clear();
    EXPECT_TRUE(blob->IsNull());
    EXPECT_EQ(blob->GetSize(), 0);
  }
}

TEST(Blob, ShortValuesKeepTheirBytesThroughEveryChange) {
  CheckShortValuesAgainstAString<TBlob>();
  // Nothing here asks for compression: until then the compressed class has to behave just as the
  // plain one.
  CheckShortValuesAgainstAString<TCompressedBlob>();
}

// Code that fills a piece by hand (a driver's output buffer) finds a short value in a piece it
// may grow; taking that piece allocates, so it must be allowed to throw rather than terminate.
TEST(Blob, ShortValuesServeCodeThatFillsPiecesByHand) {
  // Checked at compile time on a const blob; the call itself is never made.
  static_assert(!noexcept(std::declval<const TBlob&>().GetFirstPiece()));
  TBlobHolder<> blob;
  Put(blob.blob, 0, "abc");
  char first = 0;
  EXPECT_EQ(blob->Read(1, 1, &first), 1);  // a read before the piece appears leaves no stale position
  EXPECT_EQ(first, 'b');
  PPieceHeader piece = blob->GetFirstPiece();
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(TDalBlobData::PieceData(piece)), 3), "abc");
  // The block may have to move to grow, and the chain must follow it: further down GetFirstPiece
  // has to return the very pointer held here.
  blob->ReallocPiece(piece, 40);
  std::memcpy(TDalBlobData::PieceData(piece), "a driver's thirty-byte answer!", 30);
  // Used is what makes the copied bytes the value. Nothing sets it for code that writes through
  // the piece pointer; left at 3, the blob would still end after three bytes.
  piece->Used = 30;
  // A position remembered from an earlier access belongs to the piece as it was, so it is dropped
  // after a change made behind the blob's back.
  blob->Data()->ForgetPosition();
  EXPECT_EQ(blob->GetFirstPiece(), piece);
  EXPECT_EQ(Content(blob.blob), "a driver's thirty-byte answer!");
  char tail[8] = {};
  EXPECT_EQ(blob->Read(25, 0, tail), 5);
  EXPECT_EQ(std::string(tail, 5), "swer!");
}

TEST(Blob, ShortValuesMoveToRollbackAndShareData) {
  TBlobHolder<> blob;
  blob->EnableRollback();
  Put(blob.blob, 0, "short");
  // Makes "short" the value to go back to. Without it, Cancel would return to the null value from
  // before the first write.
  blob->Commit();
  Put(blob.blob, 2, "ORTER");
  EXPECT_EQ(Content(blob.blob), "shORTER");
  // This switches which value reads see; the edit is still there when the view is switched back.
  blob->SetViewRollback(true);
  EXPECT_EQ(Content(blob.blob), "short");
  blob->SetViewRollback(false);
  blob->Cancel();
  EXPECT_EQ(Content(blob.blob), "short");
  TBlobHolder<> other;
  other->ShareData(blob.blob);
  // Written through one blob and read through the other: ShareData joins them on the same data
  // instead of copying it.
  Put(other.blob, 5, "!");
  EXPECT_EQ(Content(blob.blob), "short!");
}

TEST(Blob, RollbackKeepsTheValueBeforeTheEdit) {
  TBlobHolder<> blob;
  EXPECT_EQ(RaisedMessage<Exception>([&] { blob->SaveToRollback(); }), "Blob must be in cached mode");
  blob->EnableRollback();
  EXPECT_TRUE(blob->IsNull());
  Put(blob.blob, 0, "abc");
  // Going from null to a value is a change too, so there is something to roll back before the
  // first Commit.
  EXPECT_TRUE(blob->CanRollback());
  blob->Commit();
  EXPECT_FALSE(blob->CanRollback());
  Put(blob.blob, 3, "de");
  EXPECT_EQ(Content(blob.blob), "abcde");
  blob->SetViewRollback(true);
  EXPECT_EQ(Content(blob.blob), "abc");
  blob->SetViewRollback(false);
  EXPECT_EQ(Content(blob.blob), "abcde");
  blob->Cancel();
  EXPECT_EQ(Content(blob.blob), "abc");
  // A conversion with rollback switched off leaves no rollback data; switched on again, the
  // next change keeps the converted value.
  Put(blob.blob, 0, "a\r\nb");
  // Settles the value before rollback goes off, so that the CanRollback check below speaks for
  // RemoveCR alone.
  blob->Commit();
  blob->DisableRollback();
  blob->RemoveCR();
  EXPECT_FALSE(blob->CanRollback());
  EXPECT_EQ(Content(blob.blob), "a\nb");
  EXPECT_EQ(RaisedMessage<Exception>([&] { blob->CheckCached(); }), "Blob must be in cached mode");
  blob->EnableRollback();
  // Replaces just the first byte; Cancel then has to bring back the converted three bytes, not the
  // four from before RemoveCR.
  Put(blob.blob, 0, "x");
  EXPECT_TRUE(blob->CanRollback());
  blob->Cancel();
  EXPECT_EQ(Content(blob.blob), "a\nb");
  // Clearing a null, empty blob keeps nothing to roll back to.
  TBlobHolder<> empty;
  empty->EnableRollback();
  empty->Clear();
  EXPECT_FALSE(empty->CanRollback());
  // A setter clears first: an empty text is a value, not null.
  empty->SetAsString("");
  EXPECT_FALSE(empty->IsNull());
  EXPECT_TRUE(empty->IsEmpty());
}

TEST(Blob, SharedDataAndClones) {
  TBlobHolder<> blob;
  blob->EnableRollback();
  Put(blob.blob, 0, "old");
  blob->Commit();
  Put(blob.blob, 0, "new");
  // The plain clone shares the current data. With true it starts from the rollback value instead,
  // and with a second argument of false it carries no value at all.
  TBlob* current = blob->Clone();
  TBlob* before = blob->Clone(true);
  TBlob* empty = blob->Clone(true, false);
  EXPECT_EQ(Content(current), "new");
  EXPECT_EQ(Content(before), "old");
  EXPECT_TRUE(empty->IsNull());
  Put(current, 3, "er");  // shared data: the change shows in both
  EXPECT_EQ(Content(blob.blob), "newer");
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { blob->SetData(nullptr); })),
            "Assertion failure");
  // The clones are held by bare pointers, so their references are given up by hand. The checks
  // above are EXPECTs, which go on after a failure and still reach this line.
  for (TBlob* b : {current, before, empty}) ReleaseShared(b);
}

TEST(Blob, StreamsAndAssign) {
  TBlobHolder<> blob;
  std::string data(200000, 'q');
  data[12345] = '!';
  TMemoryStream stream;
  stream.WriteBuffer(data.data(), static_cast<Integer>(data.size()));
  // Nothing rewinds the stream after the write, so the load has to take it from its start by
  // itself.
  blob->LoadFromStream(stream);
  EXPECT_TRUE(Content(blob.blob) == data);
  TMemoryStream out;
  // Four bytes already in the target show that saving replaces the contents: the size must be
  // 200000, not 200004.
  out.WriteBuffer("junk", 4);
  blob->SaveToStream(out);
  // An ASSERT, because the comparison after it reads data.size() bytes from the stream's memory.
  ASSERT_EQ(out.Size(), static_cast<Int64>(data.size()));
  EXPECT_EQ(std::memcmp(out.Memory(), data.data(), data.size()), 0);
  // Starts with the other width to show that Assign takes over the flag along with the bytes.
  TBlobHolder<> copy(true);
  copy->Assign(blob.blob);
  EXPECT_FALSE(copy->IsUnicode());
  EXPECT_TRUE(Content(copy.blob) == data);
}

struct LineBreakCase {
  std::vector<std::string> pieces;  // written one after another, each a piece of its own
  std::string added;                // AddCR
  std::string removed;              // RemoveCR
};

TEST(Blob, LineBreaksAcrossPieces) {
  // AddCR puts a CR before an LF that has none and leaves existing pairs alone. RemoveCR drops
  // just the one CR right before an LF, so x CR CR LF keeps its first CR. A CR without an LF after
  // it stays in both directions, also at the very end of the value.
  const LineBreakCase cases[] = {
      {{"a\nb"}, "a\r\nb", "a\nb"},
      {{"a\r\nb"}, "a\r\nb", "a\nb"},
      {{"\r"}, "\r", "\r"},
      {{"a\r"}, "a\r", "a\r"},
      {{"a\r", "\nb"}, "a\r\nb", "a\nb"},  // the pair spans two pieces
      {{"\n\n", "\r", "\n", "x\r\r\n"}, "\r\n\r\n\r\nx\r\r\n", "\n\n\nx\r\n"},
      {{""}, "", ""},
  };
  for (const LineBreakCase& c : cases) {
    for (bool unicode : {false, true}) {
      SCOPED_TRACE(c.added + (unicode ? " (UTF-16)" : ""));
      // Both conversions work in place, so each direction starts from a freshly written blob.
      for (int removing = 0; removing < 2; ++removing) {
        TBlobHolder<> blob(unicode);
        Integer at = 0;
        for (const std::string& piece : c.pieces) {
          // Widening char by char is enough because the cases hold nothing but ASCII.
          std::u16string wide(piece.begin(), piece.end());
          if (unicode) {
            // Positions count bytes, so a piece of n UTF-16 units moves the position on by 2n.
            blob->Write(at, static_cast<Integer>(wide.size() * 2), wide.data());
            at += static_cast<Integer>(wide.size() * 2);
          } else {
            Put(blob.blob, at, piece);
            at += static_cast<Integer>(piece.size());
          }
        }
        if (removing != 0) {
          blob->RemoveCR();
        } else {
          blob->AddCR();
        }
        const std::string& expected = removing != 0 ? c.removed : c.added;
        if (unicode) {
          EXPECT_EQ(blob->GetAsWideString(), std::u16string(expected.begin(), expected.end()));
        } else {
          EXPECT_EQ(Content(blob.blob), expected);
        }
      }
    }
  }
}

// Korean text checked against python's cp949 codec: sizes in both widths and every character
// boundary in both directions.
TEST(Blob, WidthConversionsAgreeWithPython) {
  const std::u16string text = u"\uAC00a\uB098\r\n\uD55C\uAE00 12 \uC9C4\uB2E8\uC11C";  // 가a나 한글 진단서
  const std::string utf16 = test::Utf16LeBytes(text);
  // The first line printed is the cp949 text in hex, then comes one pair of byte positions for the
  // start of each character, then the pair for the end. The text has 14 characters, 7 of them two
  // bytes wide in cp949, so the pairs run from 0 0 and 2 2 to 21 28. Hex keeps line breaks and
  // encodings out of the pipe.
  const std::vector<std::string> lines = test::RunPython(
      "import sys\n"
      "t = bytes.fromhex(sys.stdin.readline().strip()).decode('utf-16-le')\n"
      "print(t.encode('cp949').hex())\n"
      "a = u = 0\n"
      "for ch in t:\n"
      "    print(a, u)\n"
      "    a += len(ch.encode('cp949')); u += 2\n"
      "print(a, u)\n",
      {test::ToHex(utf16)});
  // Without position lines the loop below would pass without checking anything.
  ASSERT_GT(lines.size(), 2u);
  const std::string ansi = test::FromHex(lines[0]);
  TBlobHolder<> wide(true);
  wide->SetAsWideString(text);
  TBlobHolder<> narrow;
  narrow->SetAsWideString(text);
  EXPECT_EQ(Content(narrow.blob), ansi);
  // Each blob works out the size it would have in the other width, 21 and 28 bytes, while its own
  // data stays as it is.
  EXPECT_EQ(wide->GetSizeAnsi(), static_cast<Integer>(ansi.size()));
  EXPECT_EQ(narrow->GetSizeUni(), static_cast<Integer>(utf16.size()));
  EXPECT_EQ(wide->GetAsString(), ansi);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    Integer a = 0, u = 0;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "%d %d", &a, &u), 2);
    EXPECT_EQ(wide->AnsiPosToUniPos(a), u);
    EXPECT_EQ(narrow->UniPosToAnsiPos(u), a);
  }
  // Inside 가 (two bytes) and past the end.
  EXPECT_EQ(RaisedMessage<Exception>([&] { wide->AnsiPosToUniPos(1); }), "Invalid BLOB position");
  // One past the end is refused, but the end itself, 21, is valid: it is the last pair in the loop
  // above.
  EXPECT_EQ(RaisedMessage<Exception>([&] { wide->AnsiPosToUniPos(static_cast<Integer>(ansi.size()) + 1); }),
            "Invalid BLOB position");
  // The size and position helpers work from one width only; called on a blob of the other width
  // they assert instead of returning the number unchanged.
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { narrow->GetSizeAnsi(); })),
            "Assertion failure");
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { wide->UniPosToAnsiPos(0); })),
            "Assertion failure");
  // Switching the width keeps the text.
  narrow->SetIsUnicode(true);
  EXPECT_EQ(narrow->GetAsWideString(), text);
  TBlobHolder<> abc;
  abc->SetAsString("abc");
  abc->SetIsUnicode(true);
  // Three single-byte characters become three UTF-16 units: the stored bytes are converted, not
  // just relabelled.
  EXPECT_EQ(abc->GetSize(), 6);
}

// ---- the compressed form

std::string Repeated(std::size_t n, char c) { return std::string(n, c); }

// Pseudo-random bytes leave deflate nothing to shorten, and a fixed seed gives the same bytes on
// each run.
std::string Noise(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// Returns the bytes as stored, without inflating, so for a compressed blob the head and the zlib
// stream. The blob must hold a value, as the piece pointer is used unchecked.
std::string FirstPiece(TBlob* blob) {
  PPieceHeader p = blob->GetFirstPiece();
  return std::string(reinterpret_cast<const char*>(TDalBlobData::PieceData(p)),
                     static_cast<std::size_t>(p->Used));
}

TEST(CompressedBlob, OnlyLargerCompressibleValuesAreCompressed) {
  struct Case {
    std::string value;
    bool compressed;
  };
  // The limit lies between 50 and 51 bytes, however well the value would shrink. Above it the
  // result must also be a gain, which noise does not give.
  const Case cases[] = {{Repeated(40, 'a'), false},
                        {Repeated(50, 'a'), false},
                        {Repeated(51, 'a'), true},
                        {Repeated(1000, 'a'), true},
                        {Noise(1000, 3), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.size());
    TBlobHolder<TCompressedBlob> blob;
    Put(blob.blob, 0, c.value);
    // Compression is a request: a value that is too short or does not shrink stays plain, and
    // nothing is raised.
    blob->SetCompressed(true);
    EXPECT_EQ(blob->IsCompressed(), c.compressed);
    // The size is that of the value in either form; the stored length shows only in the piece.
    EXPECT_EQ(blob->GetSize(), static_cast<Integer>(c.value.size()));
    if (c.compressed) {
      EXPECT_LT(blob->GetFirstPiece()->Used, static_cast<Integer>(c.value.size()));
      if (c.value.size() == 1000) {
        EXPECT_LT(blob->GetFirstPiece()->Used, 100);
      }
    }
    EXPECT_TRUE(Content(blob.blob) == c.value);  // a whole read inflates into the caller's buffer
    // Reading the whole value leaves the stored form alone, unlike the partial read tested further
    // down.
    EXPECT_EQ(blob->IsCompressed(), c.compressed);
  }
}

TEST(CompressedBlob, StoredFormInflatesWithPythonAndBack) {
  std::string text;
  while (text.size() < 5000) text += "\xC1\xF8\xB4\xDC\xBC\xAD 2026-12-12 ";  // 진단서
  text.resize(5000);
  TBlobHolder<TCompressedBlob> blob;
  Put(blob.blob, 0, text);
  blob->SetCompressed(true);
  ASSERT_TRUE(blob->IsCompressed());
  // The stored form is 16 fixed bytes, the value's size in 4 bytes, little-endian, and a zlib
  // stream from byte 20 on.
  const std::string stored = FirstPiece(blob.blob);
  EXPECT_EQ(test::ToHex(stored.substr(0, 16)), "398c9df158554938a65287cee0c6da7e");
  EXPECT_EQ(test::ToHex(stored.substr(16, 4)), "88130000");  // 5000, little-endian
  // The script inflates our stream and compares its length with the stored size. Then it builds a
  // stored form of its own: our first 16 bytes, the new length, and a stream compressed at level
  // 9.
  const std::vector<std::string> out = test::RunPython(
      "import sys, zlib\n"
      "s = bytes.fromhex(sys.stdin.readline().strip())\n"
      "v = zlib.decompress(s[20:])\n"
      "print(len(v) == int.from_bytes(s[16:20], 'little'), v.hex())\n"
      "t = bytes.fromhex(sys.stdin.readline().strip())\n"
      "print((s[:16] + len(t).to_bytes(4, 'little') + zlib.compress(t, 9)).hex())\n",
      {test::ToHex(stored), test::ToHex(text + "python")});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], "True " + test::ToHex(text));
  // A value python stored reads back through our inflate.
  TBlobHolder<TCompressedBlob> other;
  // No SetCompressed here: the blob recognises the compressed form from the written bytes and
  // takes its size, 5006, from the head.
  Put(other.blob, 0, test::FromHex(out[1]));
  ASSERT_TRUE(other->IsCompressed());
  EXPECT_EQ(other->GetSize(), static_cast<Integer>(text.size() + 6));
  EXPECT_TRUE(Content(other.blob) == text + "python");
}

TEST(CompressedBlob, PartialReadsAndWritesDecompressInPlace) {
  const std::string value = Repeated(600, 'x') + Repeated(400, 'y');
  TBlobHolder<TCompressedBlob> blob;
  Put(blob.blob, 0, value);
  blob->SetCompressed(true);
  ASSERT_TRUE(blob->IsCompressed());
  char out[10];
  // The range crosses from x to y at 600, so five of each prove the offset. A partial read cannot
  // be served from the stream as it lies, so the blob inflates and stays that way.
  EXPECT_EQ(blob->Read(595, 10, out), 10);
  EXPECT_EQ(std::string(out, 10), "xxxxxyyyyy");
  EXPECT_FALSE(blob->IsCompressed());
  blob->SetCompressed(true);
  // A write of the whole value replaces it and stays compressed; another write decompresses.
  const std::string other = Repeated(1000, 'z');
  Put(blob.blob, 0, other);
  EXPECT_TRUE(blob->IsCompressed());
  EXPECT_TRUE(Content(blob.blob) == other);
  // Starts at the end of the value, so it adds to it instead of replacing it, and the old bytes
  // have to be inflated first.
  Put(blob.blob, 1000, "tail");
  EXPECT_FALSE(blob->IsCompressed());
  EXPECT_TRUE(Content(blob.blob) == other + "tail");
  blob->SetCompressed(true);
  // The length counts bytes of the value, not of the stored form: ten letters remain, not ten
  // bytes of the head.
  blob->Truncate(10);
  EXPECT_EQ(Content(blob.blob), Repeated(10, 'z'));
  blob->SetSize(0);
  EXPECT_EQ(blob->GetSize(), 0);
}

// A damaged stored value raises and stays as it was.
TEST(CompressedBlob, DamagedValuesRaiseAndStayAsTheyWere) {
  TBlobHolder<TCompressedBlob> good;
  Put(good.blob, 0, Repeated(1000, 'k'));
  good->SetCompressed(true);
  const std::string form = FirstPiece(good.blob);
  std::string corrupt = form;
  // Byte 30 lies inside the zlib stream, and XOR with a nonzero value is sure to change it.
  corrupt[30] = static_cast<char>(corrupt[30] ^ 0x55);
  std::string shorter = form;
  shorter[17] = static_cast<char>(0x07);  // announces 0x07E8 = 2024 bytes instead of 1000
  std::string longer = form;
  longer[16] = static_cast<char>(0xE7);  // announces 999
  longer[17] = static_cast<char>(0x03);
  struct Case {
    std::string stored;
    const char* message;
  };
  const Case cases[] = {{corrupt, "Invalid compressed blob data"},
                        {shorter, "Invalid uncompressed blob size"},
                        {longer, "Invalid uncompressed blob size"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TBlobHolder<TCompressedBlob> blob;
    Put(blob.blob, 0, c.stored);
    // The head is intact, so the value still counts as compressed; the damage comes out when it is
    // inflated.
    ASSERT_TRUE(blob->IsCompressed());
    EXPECT_EQ(RaisedMessage<Exception>([&] { blob->SetCompressed(false); }), c.message);
    EXPECT_TRUE(blob->IsCompressed());
    // Compares the stored bytes: a failed inflate must not leave a half-converted value.
    EXPECT_EQ(FirstPiece(blob.blob), c.stored);
  }
  // Forms DecompressTo refuses before inflating.
  TBlobHolder<TCompressedBlob> small;
  // Twenty bytes are the head alone, with no stream behind it.
  Put(small.blob, 0, form.substr(0, 20));
  Integer size = 1000;
  std::vector<Byte> out(1000);
  EXPECT_EQ(RaisedMessage<Exception>([&] { small->CompressedData()->DecompressTo(out.data(), size); }),
            "Invalid compressed blob size");
  TBlobHolder<TCompressedBlob> header;
  // The first byte no longer matches the fixed head. DecompressTo is called directly, so that its
  // own check of the head is what answers.
  Put(header.blob, 0, "X" + form.substr(1));
  EXPECT_EQ(RaisedMessage<Exception>([&] { header->CompressedData()->DecompressTo(out.data(), size); }),
            "Invalid compressed blob header");
}

TEST(CompressedBlob, MissingHooksFailWithTheirMessage) {
  // The hook is global, so it is saved here and put back right after the call, before the checks,
  // for the tests that follow.
  const TCompressProc compress = CompressProc;
  CompressProc = nullptr;
  TBlobHolder<TCompressedBlob> blob;
  Put(blob.blob, 0, Repeated(100, 'a'));
  EXPECT_EQ(RaisedMessage<Exception>([&] { blob->SetCompressed(true); }),
            "Compressor function is not linked");
  CompressProc = compress;
  // The failed request leaves the value plain and whole.
  EXPECT_FALSE(blob->IsCompressed());
  EXPECT_EQ(Content(blob.blob), Repeated(100, 'a'));
}

}  // namespace
}  // namespace halvoy
