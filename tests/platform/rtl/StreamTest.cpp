/*
 * Checks memory, string, file and handle streams, which share one interface with a current
 * position. Read and Write start at that position, advance it and return how many bytes they
 * moved, while ReadBuffer and WriteBuffer raise when they can't move all that was asked. Seeking
 * is not limited to the contents, so many cases check what happens before the start and past the
 * end. The file tests reopen one file in several modes, and the pipe test shows who closes a
 * handle.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

namespace halvoy {
namespace {

// Reads up to count bytes and shortens the result to what Read returned, so a short read gives a
// short string. The count must not be negative, since it is cast to an unsigned size.
std::string Bytes(TStream& s, Integer count) {
  std::string out(static_cast<std::size_t>(count), '#');
  out.resize(static_cast<std::size_t>(s.Read(out.data(), count)));
  return out;
}

// Seven times the index alone would repeat after 256 bytes; the i / 251 term shifts later
// stretches. Byte 0 is 0 but byte 256 is 1, so a block copied to the wrong place shows up.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

struct SeekCase {
  Int64 offset;
  TSeekOrigin origin;
  Int64 position;    // after the seek, from position 2 of "abcdef"
  std::string read;  // Read of 4 bytes from there
};

TEST(StreamMemory, SeekAndReadAtTheBoundaries) {
  // Positions outside the contents are returned as computed, not clamped: from 2, an offset of -3
  // gives -1, and 2 past the end gives 8. Reading there yields nothing.
  const SeekCase cases[] = {
      {0, soBeginning, 0, "abcd"}, {4, soBeginning, 4, "ef"}, {6, soBeginning, 6, ""},
      {9, soBeginning, 9, ""},     {-1, soBeginning, -1, ""}, {1, soCurrent, 3, "def"},
      {-2, soCurrent, 0, "abcd"},  {-3, soCurrent, -1, ""},   {0, soEnd, 6, ""},
      {-1, soEnd, 5, "f"},         {-6, soEnd, 0, "abcd"},    {2, soEnd, 8, ""},
  };
  for (const SeekCase& c : cases) {
    // A fresh stream for each case, because the read at the end moves the position.
    TMemoryStream m;
    m.WriteBuffer("abcdef", 6);
    m.SetPosition(2);
    EXPECT_EQ(m.Seek(c.offset, c.origin), c.position) << c.offset << "/" << c.origin;
    EXPECT_EQ(m.Position(), c.position);
    EXPECT_EQ(Bytes(m, 4), c.read) << c.offset << "/" << c.origin;
    EXPECT_EQ(m.Size(), 6);
  }
}

TEST(StreamMemory, ReadPastTheEndLeavesTheBufferAlone) {
  TMemoryStream m;
  m.WriteBuffer("xyz", 3);
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  m.SetPosition(1);
  EXPECT_EQ(m.Read(buf, 8), 2);
  EXPECT_EQ(std::string(buf, 8), "yz######");
  EXPECT_EQ(m.Position(), 3);
  EXPECT_EQ(m.Read(buf, 8), 0);
  EXPECT_EQ(m.Read(buf, -1), 0);
  EXPECT_EQ(m.Read(buf, 0), 0);
  EXPECT_EQ(m.Position(), 3);

  m.SetPosition(2);
  // From position 2 one byte is left, so Read would return 1 where ReadBuffer raises.
  try {
    m.ReadBuffer(buf, 2);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
  m.ReadBuffer(buf, 0);  // nothing asked, nothing raised
}

TEST(StreamMemory, WritesGrowOverwriteAndFillGapsWithZeros) {
  TMemoryStream m;
  EXPECT_EQ(m.Write("abc", 0), 0);
  EXPECT_EQ(m.Write("abc", -1), 0);
  m.WriteBuffer("abcdef", 6);
  m.SetPosition(2);
  m.WriteBuffer("XY", 2);  // inside: no growth
  EXPECT_EQ(m.Size(), 6);
  m.SetPosition(5);
  m.WriteBuffer("123", 3);  // across the end
  EXPECT_EQ(m.Size(), 8);
  m.SetPosition(10);
  m.WriteBuffer("!", 1);  // past the end
  EXPECT_EQ(m.Size(), 11);
  // The contents went from "abcdef" to "abXYef", then to "abXYe123"; the write at 10 left zeros at
  // 8 and 9. The literal needs its length because of those zeros.
  EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), 11), std::string("abXYe123\0\0!", 11));
  // Seeking before the start is accepted; the write there stores nothing and returns 0.
  m.SetPosition(-1);
  EXPECT_EQ(m.Write("z", 1), 0);
  EXPECT_EQ(m.Size(), 11);
}

TEST(StreamMemory, ManySmallWritesKeepEveryByte) {
  const std::string data = Pattern(100000);
  TMemoryStream m;
  // The last of these writes has one byte, as 100000 is not a multiple of three. The block has to
  // grow several times, and each growth must carry the earlier bytes along.
  for (std::size_t i = 0; i < data.size(); i += 3) {
    m.WriteBuffer(data.data() + i, static_cast<Integer>(std::min<std::size_t>(3, data.size() - i)));
  }
  // Stops the test on a wrong size, since the comparison below reads data.size() bytes from the
  // stream's memory.
  ASSERT_EQ(m.Size(), static_cast<Int64>(data.size()));
  EXPECT_GE(m.Capacity(), m.Size());
  EXPECT_EQ(std::memcmp(m.Memory(), data.data(), data.size()), 0);
}

TEST(StreamMemory, SizeAndCapacity) {
  TMemoryStream m;
  m.WriteBuffer("abcdef", 6);
  m.SetSize(3);  // the position was 6: it moves to the new end
  EXPECT_EQ(m.Size(), 3);
  EXPECT_EQ(m.Position(), 3);
  m.SetPosition(1);
  m.SetSize(5);  // grows with zeros, position kept
  EXPECT_EQ(m.Position(), 1);
  EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), 5), std::string("abc\0\0", 5));
  EXPECT_EQ(m.Capacity() % 0x2000, 0);

  m.SetCapacity(2);  // rounded up to the block size
  EXPECT_EQ(m.Capacity(), 0x2000);
  EXPECT_EQ(m.Size(), 5);

  const std::string data = Pattern(20000);
  m.SetPosition(0);
  m.WriteBuffer(data.data(), 20000);
  m.SetCapacity(0x2000);  // below the size: the stream shortens with it
  EXPECT_EQ(m.Capacity(), 0x2000);
  EXPECT_EQ(m.Size(), 0x2000);
  // The position is still 20000 with the end at 8192, so Read returns 0 and the null buffer is not
  // written to.
  EXPECT_EQ(m.Read(nullptr, 1), 0);  // the position lies past the new end
  m.Seek(-2, soEnd);
  EXPECT_EQ(Bytes(m, 10), data.substr(0x2000 - 2, 2));

  // Clear gives the block back as well, unlike SetSize, which keeps the capacity in whole blocks
  // of 0x2000.
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
  EXPECT_EQ(m.Capacity(), 0);
  EXPECT_EQ(m.Memory(), nullptr);

  try {
    m.SetSize(-1);
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "Out of memory while expanding memory stream");
    // Compares the exact class, because the handler would also catch a descendant of EStreamError.
    EXPECT_EQ(e.ClassType(), EStreamError::StaticClass());
  }
  EXPECT_EQ(m.Size(), 0);
}

TEST(StreamMemory, CopyFromWholeOrPart) {
  const std::string data = Pattern(200000);  // more than one copy buffer
  TStringStream source(data);
  // A starting position other than 0 proves that a count of 0 rewinds the source before copying.
  source.SetPosition(5);

  TMemoryStream all;
  EXPECT_EQ(all.CopyFrom(&source, 0), static_cast<Int64>(data.size()));  // from the start
  ASSERT_EQ(all.Size(), static_cast<Int64>(data.size()));
  EXPECT_EQ(std::memcmp(all.Memory(), data.data(), data.size()), 0);
  EXPECT_EQ(source.Position(), static_cast<Int64>(data.size()));

  source.SetPosition(10);
  TMemoryStream part;
  part.WriteBuffer("<", 1);
  EXPECT_EQ(part.CopyFrom(&source, 70000), 70000);  // from the position, after what is there
  EXPECT_EQ(part.Size(), 70001);
  EXPECT_EQ(std::memcmp(static_cast<const char*>(part.Memory()) + 1, data.data() + 10, 70000), 0);

  // Three bytes are left and four are asked for, so the copy raises instead of returning a short
  // count.
  source.SetPosition(static_cast<Int64>(data.size()) - 3);
  EXPECT_THROW(part.CopyFrom(&source, 4), EReadError);

  TMemoryStream again;
  // A negative count behaves like 0: the result is the full 200000 bytes, not the 199993 after
  // position 7.
  source.SetPosition(7);
  EXPECT_EQ(again.CopyFrom(&source, -1), static_cast<Int64>(data.size()));

  TMemoryStream empty;
  TMemoryStream target;
  EXPECT_EQ(target.CopyFrom(&empty, 0), 0);
  EXPECT_EQ(target.Size(), 0);
}

TEST(StreamMemory, LoadFromStreamTakesTheWholeSource) {
  TStringStream source("hello");
  // With the source at its end, loading has to rewind it to find anything.
  source.Seek(0, soEnd);
  TMemoryStream m;
  m.WriteBuffer("old content", 11);
  m.LoadFromStream(&source);
  EXPECT_EQ(m.Size(), 5);
  EXPECT_EQ(m.Position(), 0);
  EXPECT_EQ(Bytes(m, 10), "hello");

  TStringStream out;
  // The read above left m at its end, yet the whole contents are saved.
  m.SaveToStream(&out);
  EXPECT_EQ(out.DataString(), "hello");
}

TEST(StreamString, ReadsAndWritesText) {
  // "\xC7\xD1\xB1\xDB" is 한글 in code page 949.
  TStringStream s("ab\xC7\xD1\xB1\xDB");
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.ReadString(2), "ab");
  EXPECT_EQ(s.ReadString(10), "\xC7\xD1\xB1\xDB");
  EXPECT_EQ(s.ReadString(10), "");
  EXPECT_EQ(s.ReadString(-1), "");
  s.SetPosition(1);
  // Positions count bytes, not characters: Y replaces the lead byte C7 and leaves its trail byte
  // D1 behind.
  s.WriteString("XY");  // overwrites, the rest stays
  EXPECT_EQ(s.DataString(), "aXY\xD1\xB1\xDB");
  s.Seek(0, soEnd);
  s.WriteString("!");
  EXPECT_EQ(s.DataString(), "aXY\xD1\xB1\xDB!");
  s.SetSize(2);
  EXPECT_EQ(s.DataString(), "aX");
  s.SetPosition(9);
  EXPECT_EQ(s.ReadString(3), "");

  TStringStream empty;
  EXPECT_EQ(empty.DataString(), "");
  EXPECT_EQ(empty.Size(), 0);
  EXPECT_TRUE(Is<TMemoryStream>(&empty));
}

// Gives each test a temporary directory of its own and removes it afterwards with everything in
// it.
class StreamFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char templ[] = "/tmp/halvoy-stream-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  String Path(const char* name) const { return dir_ + "/" + name; }

  String dir_;
};

TEST_F(StreamFile, CreateWriteReopenAndResize) {
  const String path = Path("data.bin");
  {
    // Each block closes its stream before the next one opens the file, so a later open sees the
    // finished result of the earlier one.
    TFileStream f(path, fmCreate);
    EXPECT_EQ(f.FileName(), path);
    f.WriteBuffer("0123456789", 10);
    EXPECT_EQ(f.Size(), 10);
    EXPECT_EQ(f.Position(), 10);  // Size leaves the position alone
    EXPECT_EQ(f.Seek(-4, soEnd), 6);
    EXPECT_EQ(Bytes(f, 10), "6789");
    f.SetSize(4);  // truncates and leaves the position at the new end
    EXPECT_EQ(f.Position(), 4);
    EXPECT_EQ(f.Size(), 4);
  }
  {
    TFileStream f(path, fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(f.Size(), 4);
    EXPECT_EQ(Bytes(f, 10), "0123");
    // Write reports the refusal through its count of 0; WriteBuffer turns the same refusal into an
    // exception.
    EXPECT_EQ(f.Write("x", 1), 0);  // opened for reading only
    try {
      f.WriteBuffer("x", 1);
      FAIL();
    } catch (const EWriteError& e) {
      EXPECT_EQ(e.Message(), "Stream write error");
    }
    EXPECT_EQ(f.Seek(-1, soBeginning), -1);
  }
  {
    TFileStream f(path, fmOpenReadWrite | fmShareExclusive);
    f.Seek(0, soEnd);
    f.WriteBuffer("45", 2);
  }
  {
    TFileStream f(path, fmOpenWrite);
    f.WriteBuffer("A", 1);  // overwrites in place, no truncation
  }
  // The file was cut to "0123", had "45" appended and its first byte replaced, which gives
  // "A12345".
  TMemoryStream m;
  m.LoadFromFile(path);
  EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), static_cast<std::size_t>(m.Size())), "A12345");
  {
    TFileStream f(path, fmCreate);  // truncates an existing file
    EXPECT_EQ(f.Size(), 0);
  }
}

TEST_F(StreamFile, SaveAndLoadRoundTrip) {
  const std::string data = Pattern(70000);
  TStringStream s(data);
  s.SaveToFile(Path("round.bin"));
  TMemoryStream m;
  m.LoadFromFile(Path("round.bin"));
  ASSERT_EQ(m.Size(), static_cast<Int64>(data.size()));
  EXPECT_EQ(std::memcmp(m.Memory(), data.data(), data.size()), 0);
}

TEST_F(StreamFile, ErrorsNameTheFileAndTheSystemReason) {
  const String missing = Path("missing.bin");
  const String no_dir = Path("no/such/dir.bin");
  struct Case {
    String name;
    Word mode;
    bool create;
    int error;
  };
  const Case cases[] = {
      {missing, fmOpenRead, false, ENOENT}, {missing, fmOpenReadWrite, false, ENOENT},
      {no_dir, fmCreate, true, ENOENT},     {dir_, fmOpenRead, false, EISDIR},
      {dir_, fmCreate, true, EISDIR},
  };
  for (const Case& c : cases) {
    // The reason comes from the system's own error text, so the expectation is built with strerror
    // instead of being spelled out.
    const String expected = (c.create ? "Cannot create file \"" : "Cannot open file \"") + c.name + "\". " +
                            std::strerror(c.error);
    try {
      TFileStream f(c.name, c.mode);
      ADD_FAILURE() << c.name << " opened";
    } catch (const EFCreateError& e) {
      EXPECT_TRUE(c.create);
      EXPECT_EQ(e.Message(), expected);
    } catch (const EFOpenError& e) {
      EXPECT_FALSE(c.create);
      EXPECT_EQ(e.Message(), expected);
    }
  }
  // Opening a missing file, even for reading and writing, must not create it.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(StreamHandle, ReadsUntilTheWriterCloses) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    THandleStream writer(fds[1]);
    EXPECT_EQ(writer.Handle(), fds[1]);
    // Both writes fit in the pipe's buffer, so they return although nobody is reading yet.
    writer.WriteBuffer("pipe", 4);
    writer.WriteBuffer("line", 4);
  }
  // The reader sees the end of the data once the write end is closed; without this the second Read
  // would wait forever.
  close(fds[1]);  // a handle stream does not close its handle
  THandleStream reader(fds[0]);
  char buf[16];
  EXPECT_EQ(reader.Read(buf, sizeof buf), 8);
  EXPECT_EQ(std::string(buf, 8), "pipeline");
  EXPECT_EQ(reader.Read(buf, sizeof buf), 0);
  // fcntl returns -1 for a closed descriptor; 0 means it is open with no close-on-exec flag, as
  // pipe creates it.
  EXPECT_EQ(fcntl(fds[0], F_GETFD), 0);
  close(fds[0]);
}

}  // namespace
}  // namespace halvoy
