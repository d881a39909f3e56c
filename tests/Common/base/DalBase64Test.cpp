/*
 * Checks Base64 encoding and decoding with fixed vectors run in both directions, with malformed
 * text the decoder must tolerate, and with random bytes compared against the openssl command. Two
 * small helpers turn strings into byte arrays and back, so that results can be compared as text.
 * The random test writes each sample and our encoding of it to a temporary folder, lets one Python
 * process run openssl over the files, and then reads the answers back in the same order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "Common/base/DalBase64.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/SharedObjects.h"

namespace halvoy {
namespace {

TBytes Bytes(std::string_view s) { return TBytes(s.begin(), s.end()); }
std::string Text(const TBytes& b) { return std::string(b.begin(), b.end()); }

TEST(Base64Test, EncodesTheVectorsOfTheStandard) {
  // The rows are C strings, so none of these vectors can hold a zero byte; the random samples of
  // the last test can.
  struct Case {
    const char* data;
    const char* text;
  } const cases[] = {
      // RFC 4648, section 10
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"\xFB\xFF\xBF", "+/+/"},
      {"\xC7\xD1\xB1\xDB", "x9Gx2w=="},  // 한글 in code page 949
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(TBase64::Encode(Bytes(c.data))), c.text) << c.data;
    EXPECT_EQ(Text(TBase64::Decode(Bytes(c.text))), c.data) << c.text;
  }
}

TEST(Base64Test, DecodingSkipsWhatItDoesNotUnderstand) {
  // Padding decides the fate of a partial group: "YQ" alone yields nothing, but "YQ=" yields "a"
  // even though the second "=" is missing.
  struct Case {
    const char* text;
    const char* data;
  } const cases[] = {
      {"YWI=", "ab"},
      {"YW\r\nI=", "ab"},
      {"YWJjZA", "abc"},  // the bytes of an unpadded incomplete group are dropped
      {"YWJjZGU", "abc"},
      {"YQ", ""},
      {"Y", ""},
      {"====", ""},
      {"YW=Jj", "a"},  // "=" ends the data
      {"YQ=", "a"},
      {" Y W J j ", "abc"},
      {"*YW-Jj.", "abc"},
      {"\xC7\xD1YWJj\x80\xFF", "abc"},  // 한 before the data
      {"Zm9v\nYmFy\n", "foobar"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(TBase64::Decode(Bytes(c.text))), c.data) << c.text;
}

TEST(Base64Test, RangesAreCheckedAgainstTheArray) {
  const TBytes data = Bytes("xfooy");
  EXPECT_EQ(Text(TBase64::EncodeRange(data, 1, 3)), "Zm9v");
  // A start equal to the array length is allowed as long as the count is zero.
  EXPECT_EQ(Text(TBase64::EncodeRange(data, 5, 0)), "");
  EXPECT_EQ(Text(TBase64::DecodeRange(Bytes("..Zm9v.."), 2, 4)), "foo");
  // Six characters are one whole group and the unpadded "Ym", so only "foo" comes out.
  EXPECT_EQ(Text(TBase64::DecodeRange(Bytes("Zm9vYmFy"), 0, 6)), "foo");
  // 3 + 3 is 6, one past the five bytes.
  EXPECT_THROW(TBase64::EncodeRange(data, 3, 3), ArgumentException);
  EXPECT_THROW(TBase64::EncodeRange(data, -1, 1), ArgumentException);
  EXPECT_THROW(TBase64::DecodeRange(data, 0, 6), ArgumentException);
  EXPECT_THROW(TBase64::DecodeRange(data, 2, -1), ArgumentException);
}

// openssl as the second oracle, over random byte strings of every length up to 24 and a few
// longer ones.
TEST(Base64Test, AgreesWithOpenSslOnRandomBytes) {
  test::TempFolder folder;
  std::mt19937 random(20261212);
  std::vector<TBytes> samples;
  // Lengths 0 to 24 pass through each remainder of three several times, so no padding, "=" and
  // "==" all occur.
  for (int length = 0; length <= 24; ++length) samples.emplace_back(static_cast<std::size_t>(length));
  for (int length : {100, 1000, 4095, 65537}) samples.emplace_back(static_cast<std::size_t>(length));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    for (Byte& b : samples[i]) b = static_cast<Byte>(random());
    const std::string file = (folder.Path() / std::to_string(i)).string();
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before Python opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples[i].data()),
               static_cast<std::streamsize>(samples[i].size()));
    std::ofstream(file + ".b64") << Text(TBase64::Encode(samples[i]));
  }
  // Two lines per sample: openssl's encoding, then whether openssl decodes ours back to the bytes.
  std::istringstream lines(
      test::RunPython("import subprocess\n"
                      "def openssl(*args):\n"
                      "    return subprocess.run(['openssl', 'base64', '-A', *args],\n"
                      "                          capture_output=True, check=True).stdout\n"
                      "for i in range(" +
                      std::to_string(samples.size()) +
                      "):\n"
                      "    f = '" +
                      folder.Path().string() +
                      "/%d' % i\n"
                      "    print(openssl('-in', f).decode().strip())\n"
                      "    same = openssl('-d', '-in', f + '.b64') == open(f, 'rb').read()\n"
                      "    print('same' if same else 'differs')\n"));
  // The lines must be read in the order they are printed. The -A option keeps openssl's output on
  // one line, and an empty sample still prints an empty line, so the pairs stay in step.
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::string encoded, decoded;
    std::getline(lines, encoded);
    std::getline(lines, decoded);
    EXPECT_EQ(Text(TBase64::Encode(samples[i])), encoded) << "length " << samples[i].size();
    EXPECT_EQ(decoded, "same") << "length " << samples[i].size();
    EXPECT_EQ(TBase64::Decode(Bytes(encoded)), samples[i]) << "length " << samples[i].size();
  }
}

}  // namespace
}  // namespace halvoy
