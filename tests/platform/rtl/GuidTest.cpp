// GUIDs: text form, byte layout, parsing errors and random generation; PostgreSQL's uuid type
// is the oracle for the text form.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Guid.h"
#include "platform/rtl/StrUtils.h"
#include "tests/support/DateOracle.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

// The groups of the text form map to the fields in order, the last two groups together filling the
// eight-byte array.
const TGUID kSample{0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};

TEST(Guid, TextFormIsUpperCaseInBraces) {
  EXPECT_EQ(GUIDToString(kSample), "{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  EXPECT_EQ(GUIDToString(TGUID{}), "{00000000-0000-0000-0000-000000000000}");
  // Small letters are accepted when reading, though writing gives capitals.
  EXPECT_TRUE(IsEqualGUID(StringToGUID("{6b29fc40-ca47-1067-b31d-00dd010662da}"), kSample));
  EXPECT_TRUE(IsEqualGUID(StringToGUID(GUIDToString(kSample)), kSample));
  EXPECT_FALSE(IsEqualGUID(StringToGUID("{6B29FC40-CA47-1067-B31D-00DD010662DB}"), kSample));
}

TEST(Guid, BytesAreTheLittleEndianRecord) {
  const TGUID g = StringToGUID("{F19D8C39-5558-3849-A652-87CEE0C6DA7E}");
  // The first three fields are stored low byte first, so F19D8C39 begins with 39 8C 9D F1. The
  // last eight bytes stand as written.
  const unsigned char expected[16] = {0x39, 0x8C, 0x9D, 0xF1, 0x58, 0x55, 0x49, 0x38,
                                      0xA6, 0x52, 0x87, 0xCE, 0xE0, 0xC6, 0xDA, 0x7E};
  EXPECT_EQ(std::memcmp(&g, expected, 16), 0);
}

TEST(Guid, MalformedTextRaises) {
  const char* const cases[] = {
      "",
      "6B29FC40-CA47-1067-B31D-00DD010662DA",    // no braces
      "{6B29FC40-CA47-1067-B31D-00DD010662DA",   // one short
      "{6B29FC40-CA47-1067-B31D-00DD010662DA)",  // wrong closing character
      "{6B29FC40-CA47-1067-B31D-00DD010662DA}x",
      "{6B29FC4G-CA47-1067-B31D-00DD010662DA}",
      "{6B29FC40-CA4-71067-B31D-00DD010662DA}",
      "{6B29FC40-CA47-1067-B31D-00DD010662D }",
      "{6B29FC40+CA47-1067-B31D-00DD010662DA}",
  };
  // Each text must be refused with a message quoting it unchanged, the empty one included. A text
  // that is accepted is reported, and the loop goes on to the next.
  for (const char* text : cases) {
    try {
      StringToGUID(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(String(e.what()), "'" + String(text) + "' is not a valid GUID value");
    }
  }
}

TEST(Guid, CreatedGuidsAreRandomVersionFour) {
  std::set<String> seen;
  for (int i = 0; i < 64; ++i) {
    TGUID g;
    // CreateGUID returns 0 for success; after any other result g is not worth checking.
    ASSERT_EQ(CreateGUID(g), 0);
    // The version is in the top four bits of D3, and the variant in the top two bits of D4[0],
    // binary 10.
    EXPECT_EQ(g.D3 >> 12, 4);
    EXPECT_EQ(g.D4[0] >> 6, 2);
    const String text = GUIDToString(g);
    EXPECT_TRUE(IsEqualGUID(StringToGUID(text), g));
    seen.insert(text);
  }
  // The set drops duplicates, so a size of 64 means that no two texts were equal.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(GuidOracle, PostgresUuidsReadAndWriteTheSameText) {
  HALVOY_REQUIRE_PG();
  TGUID mine;
  CreateGUID(mine);
  const String text = GUIDToString(mine);
  // Each row holds the text made here as PostgreSQL writes it back, then a random UUID in braces
  // in capitals and in small letters.
  const auto rows = test::PsqlRows("SELECT '" + text +
                                   "'::uuid, upper('{' || u::text || '}'), '{' || u::text || '}' "
                                   "FROM (SELECT gen_random_uuid() AS u FROM generate_series(1, 20)) s");
  ASSERT_EQ(rows.size(), 20u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    // PostgreSQL writes a uuid in small letters without braces, so both are restored before
    // comparing.
    EXPECT_EQ("{" + UpperCase(row[0]) + "}", text);
    // The other direction: PostgreSQL's small-letter text is read and written here, and must match
    // its own capitals.
    EXPECT_EQ(GUIDToString(StringToGUID(row[2])), row[1]);
  }
}

}  // namespace
}  // namespace halvoy
