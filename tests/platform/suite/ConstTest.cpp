/*
 * Drives the HLVSConst module through its GetALLDBConstData entry and checks what lands in two
 * credential slots. A test writes a credential file into the bed's Windows folder, calls the
 * entry, and then either decodes the slots with the test's own descrambler or checks that the call
 * wrote nothing. The slots are filled with a marker byte before use, so a byte the module wrote
 * can be told from one it left alone. Refusal is all or nothing: a file with one bad line, a wrong
 * mode or another owner must leave both slots as they were.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/rtl/CodePage.h"
#include "platform/suite/SuiteRecords.h"
#include "tests/platform/suite/SuiteBed.h"

namespace halvoy {
namespace {

using test::TModule;
using test::TSuiteBed;

constexpr const char* kCredentialFile = "HLVSConst.cred";

// The program's descrambler: three-digit groups, each byte XORed with the key's high byte, the key
// moving on with the scrambled byte.
std::string Descramble(const std::string& text, std::uint32_t key) {
  std::string clear;
  // Only 16 bits of the key count, which keeps k >> 8 within one byte. With k = 0x1234 the group
  // "122" gives 122 ^ 0x12 = 104, which is 'h'.
  std::uint32_t k = key & 0xFFFF;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    int value = 0;
    for (std::size_t j = i; j < i + 3 && j < text.size(); ++j) {
      // A non-digit turns the whole group into 0 but still yields a byte, so later groups keep
      // their positions.
      if (text[j] < '0' || text[j] > '9') {
        value = 0;
        break;
      }
      value = value * 10 + (text[j] - '0');
    }
    const Byte c = static_cast<Byte>(value % 256);
    clear += static_cast<char>(c ^ (k >> 8));
    // The scrambled byte c, not the clear one, moves the key on, so groups must be read in order.
    // From k = 4660 and c = 122 the next k is 43385. The largest product stays far below 32 bits,
    // so nothing wraps before the modulus.
    k = ((k + c) * 5196 + 34257) % 65536;
  }
  return clear;
}

// Members are built in this order: the bed first, then the module loaded while the bed exists,
// then the entry taken from that module. Moving them would break the later initialisers.
class ConstTest : public ::testing::Test {
 protected:
  TSuiteBed bed_;
  TModule module_{"HLVSConst.dll"};
  TGetALLDBConstData getData_ = module_.Entry<TGetALLDBConstData>("GetALLDBConstData");
  TDbCredentialSlot slots_[2];

  void SetUp() override {
    ASSERT_TRUE(module_.Loaded());
    ASSERT_NE(getData_, nullptr);
    std::memset(slots_, test::kUntouched, sizeof(slots_));
  }

  bool Untouched() const {
    const auto* bytes = reinterpret_cast<const Byte*>(slots_);
    return std::all_of(bytes, bytes + sizeof(slots_), [](Byte b) { return b == test::kUntouched; });
  }

  // Each text must be whole groups of three digits with its unused bytes zero.
  static std::string Clear(const TShortString255& text) {
    // The checks here are EXPECT because a function that returns a value cannot use ASSERT;
    // decoding goes on after a failure.
    const std::string value = text.Str();
    EXPECT_EQ(value.size() % 3, 0u) << value;
    EXPECT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << value;
    for (std::size_t i = text.Length; i < sizeof(text.Data); ++i) EXPECT_EQ(text.Data[i], 0) << i;
    return Descramble(value, kDescramblerKey);
  }
};

TEST_F(ConstTest, HandsOutBothSlotsScrambledForTheDescrambler) {
  // The file mixes what the module must put up with: a comment, CRLF, a blank line, a key in lower
  // case, and a value holding both '=' and blanks, so the key ends at the first '='.
  bed_.WriteWindowsFile(kCredentialFile,
                        "# the demo server\n"
                        "SLOT0.USER=hlv\n"
                        "SLOT0.PASSWORD=hlv2000\r\n"
                        "\n"
                        "slot1.user=관리자\n"
                        "SLOT1.PASSWORD=p=ss 비밀 word\n");
  // The second argument is the highest slot index, not a count: 1 fills both slots, 0 just the
  // first.
  getData_(slots_, 1);
  EXPECT_EQ(Clear(slots_[0].User), "hlv");
  EXPECT_EQ(Clear(slots_[0].Password), "hlv2000");
  EXPECT_EQ(Clear(slots_[1].User), Utf8ToAnsi("관리자"));
  EXPECT_EQ(Clear(slots_[1].Password), Utf8ToAnsi("p=ss 비밀 word"));
  // The first bytes as the descrambler's first step reads them: 104 ('h') XOR the key's high byte.
  const int first = std::stoi(slots_[0].User.Str().substr(0, 3));
  EXPECT_EQ(first, 'h' ^ ((kDescramblerKey & 0xFFFF) >> 8));
}

TEST_F(ConstTest, ASlotTheFileLeavesOutIsEmptyAndOnlyTheAskedSlotsAreFilled) {
  // Mode 0400 shows that the owner's write permission is not needed.
  bed_.WriteWindowsFile(kCredentialFile, "SLOT0.USER=hlv\n", 0400);
  getData_(slots_, 0);
  EXPECT_EQ(Clear(slots_[0].User), "hlv");
  EXPECT_EQ(slots_[0].Password.Length, 0);
  const auto* second = reinterpret_cast<const Byte*>(&slots_[1]);
  EXPECT_TRUE(std::all_of(second, second + sizeof(slots_[1]), [](Byte b) { return b == test::kUntouched; }));
}

TEST_F(ConstTest, TheLongestValueFitsAndALongerOneFillsNothing) {
  // Each byte becomes three digits, so 85 bytes give 255, the most a one-byte length can tell; 86
  // would need 258.
  bed_.WriteWindowsFile(kCredentialFile, "SLOT0.USER=" + std::string(85, 'u') + "\n");
  getData_(slots_, 1);
  EXPECT_EQ(slots_[0].User.Length, 255);
  EXPECT_EQ(Clear(slots_[0].User), std::string(85, 'u'));

  std::memset(slots_, test::kUntouched, sizeof(slots_));
  // The user here is valid and comes first, so an untouched slot shows that values are not handed
  // out until all of them fit.
  bed_.WriteWindowsFile(kCredentialFile, "SLOT0.USER=hlv\nSLOT0.PASSWORD=" + std::string(86, 'p') + "\n");
  getData_(slots_, 1);
  EXPECT_TRUE(Untouched());
}

TEST_F(ConstTest, AFileOthersMayReadOrDamagedFillsNothing) {
  const std::string good = "SLOT0.USER=hlv\nSLOT0.PASSWORD=hlv2000\n";
  // The first five cases keep good contents and vary the mode; the others keep mode 0600 and add
  // one bad line after good ones, so each case has a single cause for its refusal.
  const test::TFileCase cases[] = {
      {"readable by others", good, 0644},
      {"readable by the group", good, 0640},
      {"writable by the group", good, 0620},
      {"executable by its owner", good, 0700},
      {"set-user-ID", good, 04600},
      {"a line without '='", good + "SLOT1.USER\n", 0600},
      {"a line without a key", good + "=hlv\n", 0600},
      {"text that is not UTF-8", good + "SLOT1.USER=\xff\xfe\n", 0600},
      {"a character code page 949 lacks", good + "SLOT1.USER=\xf0\x9f\x98\x80\n", 0600},
      {"a misspelt key", good + "SLOT1.PASWORD=secret\n", 0600},
      {"a slot the program has not", good + "SLOT2.USER=hlv\n", 0600},
      {"a key without its slot", good + "USER=hlv\n", 0600},
      {"a slot without its field", good + "SLOT0=hlv\n", 0600},
  };
  for (const test::TFileCase& c : cases) {
    std::memset(slots_, test::kUntouched, sizeof(slots_));
    bed_.WriteWindowsFile(kCredentialFile, c.contents, c.mode);
    getData_(slots_, 1);
    EXPECT_TRUE(Untouched()) << c.what;
  }
}

TEST_F(ConstTest, AFileOfAnotherOwnerOrNoneFillsNothing) {
  getData_(slots_, 1);
  EXPECT_TRUE(Untouched()) << "no file";

  std::filesystem::create_directory(bed_.WindowsFile(kCredentialFile));
  getData_(slots_, 1);
  EXPECT_TRUE(Untouched()) << "a folder";
  // The folder has to go before a file of the same name can be written below.
  std::filesystem::remove(bed_.WindowsFile(kCredentialFile));

  // The skip ends the test here, after the two checks above have already counted.
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another user";
  bed_.WriteWindowsFile(kCredentialFile, "SLOT0.USER=hlv\n");
  ASSERT_EQ(::chown(bed_.WindowsFile(kCredentialFile).c_str(), 65534, 65534), 0);
  getData_(slots_, 1);
  EXPECT_TRUE(Untouched()) << "owned by another user";
}

TEST_F(ConstTest, NoSlotsOrANegativeIndexAreLeftAlone) {
  // With a valid file in place, the null pointer and the index of -1 are the only reasons left for
  // doing nothing.
  bed_.WriteWindowsFile(kCredentialFile, "SLOT0.USER=hlv\n");
  getData_(nullptr, 1);
  getData_(slots_, -1);
  EXPECT_TRUE(Untouched());
}

}  // namespace
}  // namespace halvoy
