/*
 * Checks a collection of &name macros for SQL text: Scan builds it from the references in a text,
 * values and active flags are set on its items, and Expand puts those values into a text. Changes
 * reach the owner through MacrosChanged, which a recorder turns into a list of names. Scan
 * normally comes first, because Expand, lookup and the stored binary form work on macros that are
 * already there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/components/DAMacros.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/Streams.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// Records what the collection tells its owner: the item's name, or "*" for the whole collection.
class TMacroRecorder : public TPersistent, public IDAMacrosOwner {
 public:
  void MacrosChanged(TMacros*, TMacro* item) override {
    // A null item means the whole collection changed; one list then keeps both kinds of notice in
    // the order they came.
    heard.push_back(item != nullptr ? item->Name() : "*");
  }
  std::vector<std::string> heard;
};

std::vector<std::string> Names(const TMacros& macros) {
  std::vector<std::string> names;
  for (Integer i = 0; i < macros.Count(); ++i) names.push_back(macros.Items(i)->Name());
  return names;
}

// Expand rewrites its argument in place, so the text is taken by value and the caller's constant
// can be expanded again.
std::string Expanded(const TMacros& macros, std::string text) {
  macros.Expand(text);
  return text;
}

const char* const kExample = "SELECT * FROM &tab WHERE x = '&y' /* &z */";

TEST(Macros, ScanFindsReferencesOutsideLiteralsAndComments) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {kExample, {"tab"}},
      {"SELECT &TAB, &tab, &Other FROM t", {"TAB", "Other"}},  // one macro per name, as first written
      {"SELECT & tab FROM t", {}},                             // a blank ends the reference
      {"SELECT &1x FROM t", {}},                               // names do not begin with a digit
      {"SELECT a FROM t -- &c\nWHERE &where AND b = \"&q\"", {"where"}},
      {"SELECT &select, &&x FROM t", {"select"}},  // a keyword is a name; "&&" is no reference
      {"SELECT a FROM t", {}},
  };
  for (const Case& c : cases) {
    // A new collection for each case, because a rescan keeps macros whose names survive.
    TMacros macros(nullptr);
    macros.Scan(c.text);
    EXPECT_EQ(Names(macros), c.names) << c.text;
  }
}

TEST(Macros, ExpandReplacesReferencesAndKeepsTheRestByteForByte) {
  TMacros macros(nullptr);
  macros.Scan(kExample);
  macros.MacroByName("TAB")->SetValue("emp");
  EXPECT_EQ(Expanded(macros, kExample), "SELECT * FROM emp WHERE x = '&y' /* &z */");
  // An inactive macro expands to nothing but keeps its value; the blanks on both sides of &tab
  // remain, hence the two before WHERE.
  macros.Items(0)->SetActive(false);
  EXPECT_EQ(Expanded(macros, kExample), "SELECT * FROM  WHERE x = '&y' /* &z */");
  macros.Items(0)->SetActive(true);

  // The collection still holds only tab, active and set to emp. A well-formed reference without a
  // macro, such as &unknown, is removed, while an & that begins no name stays as it is.
  const struct {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"SELECT & tab FROM t", "SELECT & tab FROM t"},
      {"SELECT &1x FROM t", "SELECT &1x FROM t"},
      {"SELECT &unknown FROM &TAB\r\n  WHERE  a=1", "SELECT  FROM emp\r\n  WHERE  a=1"},
      {"&tab", "emp"},
      {"a &", "a &"},
      {"SELECT a FROM t", "SELECT a FROM t"},
  };
  for (const auto& c : cases) EXPECT_EQ(Expanded(macros, c.text), c.expanded) << c.text;
}

TEST(Macros, RescanKeepsValuesOfSurvivingNamesAndTellsTheOwnerOnlyOfChanges) {
  TMacroRecorder owner;
  TMacros macros(&owner);
  macros.Scan("SELECT * FROM &tab WHERE &cond");
  ASSERT_EQ(owner.heard, (std::vector<std::string>{"*"}));
  macros.MacroByName("tab")->SetValue("emp");
  macros.MacroByName("cond")->SetActive(false);
  EXPECT_EQ(owner.heard, (std::vector<std::string>{"*", "tab", "cond"}));
  macros.MacroByName("tab")->SetValue("emp");  // same value: nothing to tell
  EXPECT_EQ(owner.heard.size(), 3u);

  owner.heard.clear();
  macros.Scan("SELECT * FROM &tab WHERE &cond");
  EXPECT_TRUE(owner.heard.empty());
  EXPECT_EQ(macros.Count(), 2);

  // TAB matches tab without regard to case, so it keeps emp but takes the new spelling; cond is
  // dropped and more starts empty. All of this is one notice.
  macros.Scan("SELECT * FROM &TAB WHERE &more");
  EXPECT_EQ(owner.heard, (std::vector<std::string>{"*"}));
  EXPECT_EQ(Names(macros), (std::vector<std::string>{"TAB", "more"}));
  EXPECT_EQ(macros.Items(0)->Value(), "emp");
  EXPECT_EQ(macros.Items(1)->Value(), "");

  macros.Scan("SELECT 1");
  EXPECT_EQ(macros.Count(), 0);
}

TEST(Macros, LookupEqualityAndAssignment) {
  TMacroRecorder owner;
  TMacros a(&owner);
  a.Scan("&one &two");
  EXPECT_EQ(a.FindMacro("ONE"), a.Items(0));
  EXPECT_EQ(a.FindMacro("three"), nullptr);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { a.MacroByName("three"); }), "Macro three not found");

  TMacros b(nullptr);
  EXPECT_FALSE(a.IsEqual(&b));
  b.Assign(&a);
  EXPECT_TRUE(a.IsEqual(&b));
  b.Items(1)->SetValue("v");
  EXPECT_FALSE(a.IsEqual(&b));
  // With the value back to empty, the active flag is the only difference left to make the two
  // unequal.
  b.Items(1)->SetValue("");
  b.Items(1)->SetActive(false);
  EXPECT_FALSE(a.IsEqual(&b));
}

// Builds one entry: a length byte and the name, the value's length in two bytes with the low one
// first, the value, then the flag unless active is negative. A value of 1500 bytes gives the
// length bytes DC 05.
std::string LegacyEntry(const std::string& name, const std::string& value, int active) {
  std::string bytes(1, static_cast<char>(name.size()));
  bytes += name;
  bytes += static_cast<char>(value.size() & 0xFF);
  bytes += static_cast<char>(value.size() >> 8);
  bytes += value;
  if (active >= 0) bytes += static_cast<char>(active);
  return bytes;
}

void ReadLegacy(TMacros& macros, const std::string& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  // Writing leaves the position at the end, so it goes back to the start before the read.
  stream.SetPosition(0);
  macros.ReadBinaryData(&stream);
}

TEST(Macros, LegacyStoredFormReadsEveryEntryWhole) {
  TMacros macros(nullptr);
  macros.Scan("SELECT &a FROM &b");
  // Newer layout: a value longer than the kept limit is read whole, so its flag and the next
  // entry are read in step.
  const std::string longValue(1500, 'v');
  // The explicit length 2 keeps the zero byte, at which a plain C string would end.
  ReadLegacy(macros,
             std::string("\x64\x00", 2) + LegacyEntry("A", longValue, 0) + LegacyEntry("b", "emp", 1));
  EXPECT_EQ(macros.Items(0)->Value(), std::string(1000, 'v'));
  EXPECT_FALSE(macros.Items(0)->Active());
  EXPECT_EQ(macros.Items(1)->Value(), "emp");
  EXPECT_TRUE(macros.Items(1)->Active());

  // Older layout: no active flags; a cut never splits a double-byte character.
  TMacros older(nullptr);
  older.Scan("&a");
  // The text has 1001 bytes, and a cut at 1000 would fall between the two bytes of the last
  // character, so that character goes entirely and 999 remain.
  const std::string korean = std::string(999, 'x') + "\xB0\xA1";
  ReadLegacy(older, std::string(1, '\x01') + LegacyEntry("a", korean, -1));
  EXPECT_EQ(older.Items(0)->Value(), std::string(999, 'x'));

  // An entry naming a macro the text does not reference.
  TMacros other(nullptr);
  other.Scan("&a");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ReadLegacy(other, "\x01" + LegacyEntry("zz", "1", -1)); }),
            "Macro zz not found");
  // An empty collection reads no entry.
  TMacros none(nullptr);
  ReadLegacy(none, "\x01");
  EXPECT_EQ(none.Count(), 0);
}

}  // namespace
}  // namespace halvoy
