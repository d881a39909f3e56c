/*
 * Checks TRpStream as a byte store that starts in memory and goes on in a temporary file, as the
 * finder of a header's length, and as a read-only view of a file. WriteAll puts bytes in at the
 * current position and Bytes takes the whole content out, so the tests compare plain strings. The
 * header tests fix the two halves of reading an older file: HeaderLength tells the length, and
 * ReadHeader takes such a length to rearrange the 128-byte record in place.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "reports/pages/RpStream.h"
#include "tests/support/EnvScope.h"

namespace halvoy {
namespace {

// Callers do not rewind first: the result is whole only because SaveToStream ignores the position.
std::string Bytes(TRpStream& stream) {
  TStringStream copy;
  stream.SaveToStream(&copy);
  return copy.DataString();
}

void WriteAll(TStream& stream, const std::string& bytes) {
  stream.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
}

TEST(RpStreamTest, MovesToATemporaryFileOnlyPastTheLimit) {
  char folder[] = "/tmp/rpstreamXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // Must be set before the stream is made and stay set until it has moved to its file.
  const test::TEnvScope tmpdir("TMPDIR", folder);
  TOwned<TRpStream> stream = TRpStream::CreateInMemory(TRpStream::kDefaultMemoryLimit);
  // Exactly the limit: 250000 bytes still stay in memory, and the one byte written next causes the
  // move.
  std::string content(250000, 'a');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  WriteAll(*stream, content);
  EXPECT_TRUE(stream->InMemory());
  EXPECT_EQ(stream->FileName(), "");
  WriteAll(*stream, "z");
  content += 'z';
  ASSERT_FALSE(stream->InMemory());
  // A copy, since the name is needed again after the stream is gone.
  const String name = stream->FileName();
  EXPECT_EQ(name.rfind(String(folder) + "/RPF", 0), 0u) << name;
  EXPECT_EQ(access(name.c_str(), F_OK), 0);
  EXPECT_EQ(stream->Position(), 250001);
  EXPECT_EQ(stream->Size(), 250001);
  // Writing and reading go on in the file.
  stream->Seek(10, soBeginning);
  WriteAll(*stream, "XY");
  content.replace(10, 2, "XY");
  EXPECT_EQ(Bytes(*stream), content);
  stream->Seek(250000, soBeginning);
  char last = 0;
  stream->ReadBuffer(&last, 1);
  EXPECT_EQ(last, 'z');
  // Must come before rmdir, which removes only an empty folder.
  stream.reset();
  EXPECT_NE(access(name.c_str(), F_OK), 0) << "the temporary file outlived its stream";
  rmdir(folder);
}

TEST(RpStreamTest, SavingCopiesTheWholeStreamWhateverThePosition) {
  // With a limit of 100, the 30000 bytes are saved from the temporary file, not from memory.
  const TOwned<TRpStream> stream = TRpStream::CreateInMemory(100);
  std::string content(30000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  WriteAll(*stream, content);
  stream->Seek(123, soBeginning);
  EXPECT_EQ(Bytes(*stream), content);
}

// A stream whose first page picture's signature ("EMF" and a zero byte) lies at offset.
std::string WithSignatureAt(std::size_t offset, std::size_t size) {
  std::string bytes(size, 'H');
  // Four bytes take in the literal's terminating zero. The offset must leave room for them, so
  // size - 4 is the last one possible.
  std::memcpy(bytes.data() + offset, "EMF", 4);
  return bytes;
}

TEST(RpStreamTest, HeaderLengthFollowsTheFirstPictureSignature) {
  struct TCase {
    std::size_t signature;
    std::size_t size;
    Integer length;
  } cases[] = {
      {173, 400, 124},  // known places first
      {169, 400, 120},     {145, 400, 96},
      {177, 400, 128},     {100, 400, 51},  // elsewhere: 49 bytes after the header's end
      {49, 400, 0},                         // the first place that leaves a header
      {400 - 4, 400, 128},                  // past every header that fits the record: none
      {20, 400, 128},                       // before any header could end: none
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.signature);
    const TOwned<TRpStream> stream = TRpStream::CreateInMemory(TRpStream::kDefaultMemoryLimit);
    WriteAll(*stream, WithSignatureAt(c.signature, c.size));
    stream->Seek(77, soBeginning);
    // The length is the signature's offset less 49: 173 gives 124, 100 gives 51. Offset 396 would
    // give 347 and offset 20 a negative length, so both fall back to 128.
    EXPECT_EQ(stream->HeaderLength(), c.length);
    EXPECT_EQ(stream->Position(), 77);
  }
}

// A stream too short for a probe holds no signature there: a file of the header alone, or with a
// first page smaller than the probes reach, is read with a 128-byte header.
TEST(RpStreamTest, ShortStreamsHaveTheFullHeader) {
  for (std::size_t size : {std::size_t{0}, std::size_t{128}, std::size_t{150}, std::size_t{180}}) {
    SCOPED_TRACE(size);
    const TOwned<TRpStream> stream = TRpStream::CreateInMemory(TRpStream::kDefaultMemoryLimit);
    WriteAll(*stream, std::string(size, 'H'));
    EXPECT_EQ(stream->HeaderLength(), 128);
  }
}

TEST(RpStreamTest, TheOlderHeaderIsMovedIntoTheCurrentLayout) {
  Byte header[128];
  // Each byte holds its own index, so a moved byte shows where it came from.
  for (int i = 0; i < 128; ++i) header[i] = static_cast<Byte>(i);
  Byte untouched[128];
  std::memcpy(untouched, header, sizeof header);
  TRpStream::ReadHeader(header, 128);
  EXPECT_EQ(std::memcmp(header, untouched, sizeof header), 0);
  TRpStream::ReadHeader(header, 124);
  for (int i : {0, 1, 2, 3, 4, 8, 9, 10, 11}) EXPECT_EQ(header[i], i) << i;
  // From byte 12 on, everything moves up by four, up to 122 going to 126. The ranges overlap: a
  // plain forward copy would put 12 again at byte 20, where 16 belongs.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(header[16 + i], 12 + i) << i;
  EXPECT_EQ(header[24], 20);
  EXPECT_EQ(header[25], 21);
  for (int i = 0; i < 101; ++i) EXPECT_EQ(header[26 + i], 22 + i) << i;
}

TEST(RpStreamTest, AFileIsOpenedForReading) {
  char name[] = "/tmp/rpfileXXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "page bytes", 10), 10);
  close(fd);
  {
    const TOwned<TRpStream> stream = TRpStream::CreateOnFile(name);
    EXPECT_FALSE(stream->InMemory());
    // FileName stays empty here although the stream is on a file: it names the stream's own
    // temporary file only.
    EXPECT_EQ(stream->FileName(), "");
    EXPECT_EQ(Bytes(*stream), "page bytes");
    EXPECT_THROW(WriteAll(*stream, "x"), EWriteError);
  }
  EXPECT_EQ(access(name, F_OK), 0) << "an opened file is not the stream's to delete";
  unlink(name);
  EXPECT_THROW(TRpStream::CreateOnFile(name), EFOpenError);
}

}  // namespace
}  // namespace halvoy
