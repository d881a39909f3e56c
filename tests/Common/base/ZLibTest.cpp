// The compression hooks over zlib, against python's independent zlib module.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Common/base/MemUtils.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// A heap block of exactly size bytes, so the sanitizer sees any access outside it.
using Block = std::unique_ptr<Byte[]>;
// Size 0 gets one byte, so that the pointer handed to zlib refers to real memory.
Block MakeBlock(std::size_t size) { return Block(new Byte[size == 0 ? 1 : size]); }

// The length is passed along because packed data may hold zero bytes.
std::string Bytes(const Byte* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// Yields a noise and a text sample for each size, in that order, so the size at position k is
// found at 2k and 2k + 1. Other tests pick samples 8 and 9 by number, and a change to the list of
// sizes would shift them.
std::vector<std::string> Samples() {
  std::mt19937 random(1);
  std::vector<std::string> samples;
  for (const std::size_t size : {0, 1, 2, 37, 1000, 65536, 200000}) {
    std::string noise(size, '\0'), text;
    for (char& c : noise) c = static_cast<char>(random());
    while (text.size() < size) text += "\xC1\xF8\xB4\xDC\xBC\xAD certificate 12345 ";  // 진단서
    // The cut may fall inside a two-byte character, which does no harm, as the samples are treated
    // as plain bytes.
    text.resize(size);
    samples.push_back(noise);
    samples.push_back(text);
  }
  return samples;
}

// Compresses like the record store: into a buffer of n + n / 5 + 32 bytes.
std::string Compress(const std::string& data) {
  // Length goes in as the capacity and comes back as the packed size. For 1000 bytes the capacity
  // is 1000 + 200 + 32 = 1232, which leaves room for noise that grows a little when packed; the
  // fixed 32 serves the empty sample.
  Cardinal length = static_cast<Cardinal>(data.size() + data.size() / 5 + 32);
  const Block dest = MakeBlock(length);
  const Block source = MakeBlock(data.size());
  std::copy(data.begin(), data.end(), source.get());
  EXPECT_EQ(ZCompressBuffer(dest.get(), length, source.get(), static_cast<Cardinal>(data.size())), 1);
  return Bytes(dest.get(), length);
}

// Expands into a buffer of exactly size bytes.
std::string Decompress(const std::string& packed, std::size_t size) {
  // The caller must know the expanded size beforehand. The checks here record a failure and go on,
  // while damaged input leaves this function as an exception.
  const Block dest = MakeBlock(size);
  const Block source = MakeBlock(packed.size());
  std::copy(packed.begin(), packed.end(), source.get());
  Cardinal length = static_cast<Cardinal>(size);
  EXPECT_EQ(ZDecompressBuffer(dest.get(), length, source.get(), static_cast<Cardinal>(packed.size())), 1);
  EXPECT_EQ(length, size) << "the expanded length is not reported";
  return Bytes(dest.get(), size);
}

TEST(ZLib, OursInflatesWithPython) {
  const std::vector<std::string> samples = Samples();
  std::vector<std::string> input;
  // Hex keeps the binary data intact on a script input that is read line by line.
  for (const std::string& s : samples) input.push_back(test::ToHex(Compress(s)));
  const std::vector<std::string> out = test::RunPython(
      "import sys, zlib\n"
      "for line in sys.stdin:\n"
      "    print(zlib.decompress(bytes.fromhex(line.strip())).hex())\n",
      input);
  ASSERT_EQ(out.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    EXPECT_EQ(out[i], test::ToHex(samples[i])) << "sample " << i << " of " << samples[i].size() << " bytes";
}

TEST(ZLib, PythonsInflatesWithOurs) {
  const std::vector<std::string> samples = Samples();
  std::vector<std::string> input;
  for (const std::string& s : samples) input.push_back(test::ToHex(s));
  const std::vector<std::string> out = test::RunPython(
      "import sys, zlib\n"
      "for line in sys.stdin:\n"
      "    data = bytes.fromhex(line.strip())\n"
      "    print(' '.join(zlib.compress(data, level).hex() for level in (-1, 0, 1, 9)))\n",
      input);
  ASSERT_EQ(out.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::size_t start = 0;
    for (int level = 0; level < 4; ++level) {
      // After the last item find returns npos. Then substr takes the rest of the line, and start
      // wraps round to 0 just as the loop ends.
      const std::size_t end = out[i].find(' ', start);
      const std::string packed = test::FromHex(out[i].substr(start, end - start));
      EXPECT_EQ(Decompress(packed, samples[i].size()), samples[i]) << "sample " << i << ", level " << level;
      start = end + 1;
    }
  }
}

// Noise does not shrink, so 1000 bytes of it cannot go into 100.
TEST(ZLib, TooSmallTargetForCompression) {
  const std::string data = Samples()[8];  // 1000 random bytes
  Cardinal length = 100;
  const Block dest = MakeBlock(length);
  try {
    ZCompressBuffer(dest.get(), length, data.data(), static_cast<Cardinal>(data.size()));
    FAIL() << "no exception";
  } catch (const EZlibError& e) {
    EXPECT_EQ(e.Message(), "ZLib error: target buffer may be too small");
    // The handler would also catch derived classes; this checks that the exact class was raised.
    EXPECT_EQ(e.ClassType(), EZlibError::StaticClass());
  }
  // The raise leaves the caller's length as it was, not with a count of bytes written.
  EXPECT_EQ(length, 100u);
  // No room at all: zlib can make no progress and says so.
  Cardinal none = 0;
  EXPECT_EQ(RaisedMessage<ECompressionError>([&] { ZCompressBuffer(dest.get(), none, data.data(), 10); }),
            "Error");
}

TEST(ZLib, DamagedInputIsAnErrorNeverAnOverrun) {
  const std::string data = Samples()[9];  // 1000 bytes of text
  const std::string packed = Compress(data);
  std::mt19937 random(7);
  int errors = 0;
  // Counts the errors without demanding one. Input that raises nothing must still pass the checks
  // inside Decompress, that is, give result 1 and the full length.
  const auto expand = [&](const std::string& input, std::size_t size) {
    try {
      Decompress(input, size);
    } catch (const EZlibError&) {
      ++errors;
    }
  };
  // Every truncation, every single flipped byte, and a short destination.
  for (std::size_t n = 0; n < packed.size(); ++n) expand(packed.substr(0, n), data.size());
  // Each cut from 0 to size - 1 bytes must raise, the empty input included, so the count equals
  // the packed size.
  EXPECT_EQ(errors, static_cast<int>(packed.size()));
  for (std::size_t i = 0; i < packed.size(); ++i) {
    std::string bad = packed;
    // The mask runs from 1 to 255 and is never 0, so the byte really changes.
    bad[i] = static_cast<char>(bad[i] ^ (1 + random() % 255));
    expand(bad, data.size());
  }
  // One byte too few in the target is an error, not a silently shortened result.
  EXPECT_EQ(RaisedMessage<EDecompressionError>([&] { Decompress(packed, data.size() - 1); }), "Error");
  // A valid two-byte zlib header, then a block whose type bits are both set, a type that deflate
  // reserves.
  EXPECT_EQ(RaisedMessage<EDecompressionError>([&] { Decompress("\x78\x9C\xFF\xFF\xFF", 10); }), "Error");
  for (int i = 0; i < 200; ++i) {
    std::string noise(1 + random() % 64, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    expand(noise, 100);
  }
}

// The test sets no hook itself, so the pointers must have been filled before it runs. The round
// trip then goes through them: the length that the compressor writes back is the source length for
// the other call.
TEST(ZLib, HooksAreLinkedAtStartUp) {
  EXPECT_EQ(CompressProc, &ZCompressBuffer);
  EXPECT_EQ(UncompressProc, &ZDecompressBuffer);
  EXPECT_NO_THROW(CheckCompressorsLinked());

  const std::string data(500, 'x');
  Cardinal length = 600;
  const Block packed = MakeBlock(length);
  EXPECT_EQ(CallCompressor(packed.get(), length, data.data(), 500), 1);
  EXPECT_LT(length, 100u);
  Cardinal size = 500;
  const Block back = MakeBlock(size);
  EXPECT_EQ(CallUncompressor(back.get(), size, packed.get(), length), 1);
  EXPECT_EQ(Bytes(back.get(), size), data);
}

// The hooks are globals of the whole process, so both are saved and put back. The first is
// restored before the second is cleared; thus each message is tied to one missing hook.
TEST(ZLib, UnlinkedHooks) {
  const TCompressProc compress = CompressProc, uncompress = UncompressProc;
  CompressProc = nullptr;
  EXPECT_EQ(RaisedMessage<Exception>(CheckCompressorsLinked), "Compressor function is not linked");
  CompressProc = compress;
  UncompressProc = nullptr;
  EXPECT_EQ(RaisedMessage<Exception>(CheckCompressorsLinked), "Uncompressor function is not linked");
  UncompressProc = uncompress;
}

// Results from 0 upwards pass through unchanged. Negative ones raise, each check with its own
// exception class.
TEST(ZLib, CheckResults) {
  EXPECT_EQ(CheckCompressResult(1), 1);
  EXPECT_EQ(CheckCompressResult(0), 0);
  EXPECT_EQ(CheckDecompressResult(2), 2);
  EXPECT_EQ(RaisedMessage<ECompressionError>([] { CheckCompressResult(-3); }), "Error");
  EXPECT_EQ(RaisedMessage<EDecompressionError>([] { CheckDecompressResult(-5); }), "Error");
}

}  // namespace
}  // namespace halvoy
