#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "reports/pages/RpCompress.h"
#include "reports/pages/RpPagesConsts.h"

namespace halvoy {
namespace {

std::string Compress(const std::string& plain) {
  TStringStream coded;
  TRpCompress compressor(&coded, true);
  for (char c : plain) compressor.Encode(static_cast<Byte>(c));
  compressor.Flush();
  return coded.DataString();
}

std::string Decompress(const std::string& coded, std::size_t length) {
  TStringStream in(coded);
  TRpCompress decoder(&in, false);
  std::string plain;
  for (std::size_t i = 0; i < length; ++i) plain += static_cast<char>(decoder.Decode());
  return plain;
}

TEST(RpCompressTest, ThreeLettersGiveThePublishedBytesAndComeBack) {
  EXPECT_EQ(Compress("abc"), std::string("\x46\x3D\x01", 3));
  EXPECT_EQ(Decompress(std::string("\x46\x3D\x01", 3), 3), "abc");
}

// The destructor writes the pending bits as Flush does.
TEST(RpCompressTest, DestroyingTheCoderFlushesTheLastByte) {
  TStringStream coded;
  {
    TRpCompress compressor(&coded, true);
    for (char c : std::string("abc")) compressor.Encode(static_cast<Byte>(c));
  }
  EXPECT_EQ(coded.DataString(), std::string("\x46\x3D\x01", 3));
}

TEST(RpCompressTest, RandomDataRoundTrips) {
  std::mt19937 random(64);
  struct TCase {
    const char* what;
    std::string plain;
  };
  std::string uniform(7268, '\0');
  for (char& c : uniform) c = static_cast<char>(random() & 0xFF);
  std::string skewed(20000, '\0');
  for (char& c : skewed) c = static_cast<char>(random() % 7 == 0 ? random() & 0xFF : 'x' + random() % 3);
  const TCase cases[] = {
      {"empty", ""},
      {"byte 255 alone", std::string(1, '\xFF')},
      {"only byte 255", std::string(3000, '\xFF')},
      {"every byte value",
       [] {
         std::string s;
         for (int i = 255; i >= 0; --i) s += static_cast<char>(i);
         return s;
       }()},
      {"uniform random", uniform},
      {"skewed random", skewed},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string coded = Compress(c.plain);
    EXPECT_EQ(Decompress(coded, c.plain.size()), c.plain);
    if (c.plain == skewed) {
      EXPECT_LT(coded.size(), c.plain.size() / 2);
    }
  }
}

// A second coder written apart from the first: the tree as child pairs, a step up the tree as
// swapping the node with its parent's sibling, and the code as a list of bits packed at the end.
// Any tree update round-trips through itself, so only a coder of different make shows that the
// codes and the tree moves are the right ones.
class TModelCoder {
 public:
  TModelCoder() {
    for (int node = 0; node < 256; ++node) {
      child_[node][0] = 2 * node + 1;
      child_[node][1] = 2 * node + 2;
    }
    for (int node = 1; node <= 512; ++node) parent_[node] = (node - 1) / 2;
  }

  std::string Encode(const std::string& plain) {
    std::vector<bool> bits;
    for (char c : plain) {
      std::vector<bool> path;
      for (int node = static_cast<Byte>(c) + 256; node != 0; node = parent_[node]) {
        path.insert(path.begin(), child_[parent_[node]][1] == node);
      }
      bits.insert(bits.end(), path.begin(), path.end());
      Step(static_cast<Byte>(c) + 256);
    }
    std::string coded((bits.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < bits.size(); ++i) {
      if (bits[i]) coded[i / 8] = static_cast<char>(coded[i / 8] | 1 << (i % 8));
    }
    return coded;
  }

  std::string Decode(const std::string& coded, std::size_t length) {
    std::string plain;
    std::size_t bit = 0;
    while (plain.size() < length) {
      int node = 0;
      while (node < 256) {
        node = child_[node][(static_cast<Byte>(coded.at(bit / 8)) >> (bit % 8)) & 1];
        ++bit;
      }
      plain += static_cast<char>(node - 256);
      Step(node);
    }
    return plain;
  }

 private:
  int Side(int node) const { return child_[parent_[node]][1] == node ? 1 : 0; }

  // Below the root's children, the node trades places with its parent's sibling; the walk goes on
  // from the grandparent.
  void Step(int node) {
    while (node != 0 && parent_[node] != 0) {
      const int parent = parent_[node];
      const int grand = parent_[parent];
      const int uncle = child_[grand][1 - Side(parent)];
      child_[grand][Side(uncle)] = node;
      child_[parent][Side(node)] = uncle;
      parent_[node] = grand;
      parent_[uncle] = parent;
      node = grand;
    }
  }

  int child_[256][2];
  int parent_[513] = {};
};

TEST(RpCompressTest, CodesAgreeWithASecondCoder) {
  std::mt19937 random(112);
  std::vector<std::string> plains = {"abc", std::string(1, '\xFF'), "\xFF\xFE\xFF\x00\x00\xFF"};
  for (int run = 0; run < 40; ++run) {
    std::string plain(1 + random() % 3000, '\0');
    const int alphabet = 1 + static_cast<int>(random() % 256);
    for (char& c : plain) c = static_cast<char>(255 - random() % alphabet);
    plains.push_back(plain);
  }
  for (const std::string& plain : plains) {
    SCOPED_TRACE(plain.size());
    const std::string coded = TModelCoder().Encode(plain);
    EXPECT_EQ(Compress(plain), coded);
    EXPECT_EQ(Decompress(coded, plain.size()), plain);
    EXPECT_EQ(TModelCoder().Decode(coded, plain.size()), plain);
  }
}

std::uint64_t Digest(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : bytes) hash = (hash ^ static_cast<Byte>(c)) * 1099511628211ull;
  return hash;
}

// Pages stored before the coder was made faster still read: the code of these inputs is the one
// the coder wrote then (its length and digest as then recorded), and decodes back.
TEST(RpCompressTest, TheCodeIsTheOneWrittenBefore) {
  std::mt19937 random(2026);
  std::string skewed(65536, '\0');
  for (char& c : skewed) c = static_cast<char>(random() % 5 == 0 ? random() & 0xFF : 'a' + random() % 8);
  std::string runs;
  for (int round = 0; round < 2; ++round) {
    for (int i = 255; i >= 0; --i) runs += static_cast<char>(i);
  }
  runs += std::string(100000, '\0');
  for (int i = 0; i < 256; ++i) runs += static_cast<char>(i);
  struct TCase {
    const char* what;
    const std::string& plain;
    std::size_t codedSize;
    std::uint64_t digest;
  };
  const TCase cases[] = {
      {"eight letters and some noise", skewed, 45993, 0x78e4fe47a220ea2cull},
      {"every byte twice, a long run, every byte", runs, 13107, 0x33ac3b85030d8825ull},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string coded = Compress(c.plain);
    EXPECT_EQ(coded.size(), c.codedSize);
    EXPECT_EQ(Digest(coded), c.digest);
    EXPECT_EQ(Decompress(coded, c.plain.size()), c.plain);
  }
}

TEST(RpCompressTest, DecodingPastTheDataIsAnError) {
  const std::string coded = Compress("abc");
  try {
    Decompress(coded, 20);
    FAIL() << "decoded past the data";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), SRpCompressedDataEnds);
  }
}

// Leaf 512 of the first tree lies eight steps left of the root and then right: no byte has it.
TEST(RpCompressTest, TheCodeOfNoByteIsDamage) {
  try {
    Decompress(std::string("\x00\x01", 2), 1);
    FAIL() << "decoded a byte from the code of no byte";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), SRpCompressedDataDamaged);
  }
}

}  // namespace
}  // namespace halvoy
