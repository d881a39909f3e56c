/*
 * Drives TStringList and its base TStrings from GoogleTest, covering name=value lookup, line and
 * delimited text, sorting, errors, change events and overriding. The larger tests are tables: each
 * row starts from a new list built by ListOf, runs one lambda on it and compares the result with a
 * plain vector read back by LinesOf. A row therefore can't disturb the next one, and SCOPED_TRACE
 * names the row that failed. Two small subclasses near the end check that the base class works on
 * foreign storage and that overridden storage hooks are honoured by the public calls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using Lines = std::vector<std::string>;

// Reads through the public Count and Strings calls of the base class, so it serves any TStrings
// descendant. The result is a copy and stays as it was when the list changes later.
Lines LinesOf(const TStrings& s) {
  Lines lines;
  for (Integer i = 0; i < s.Count(); ++i) lines.push_back(s.Strings(i));
  return lines;
}

// Fills a default, unsorted list one Add at a time, so order and repeated lines survive; tests
// that need sorting switch it on afterwards. The capacity reached this way is also the yardstick
// in the SetText test.
TOwned<TStringList> ListOf(const Lines& lines) {
  TOwned<TStringList> list = MakeOwned<TStringList>();
  for (const auto& line : lines) list->Add(line);
  return list;
}

// ---- name=value

struct NameValueCase {
  const char* name;
  Lines before;
  // Takes the base type, so the edits are made through the TStrings interface although the object
  // is a TStringList.
  std::function<void(TStrings&)> step;
  Lines after;
};

// A line splits at its first separator: "opt==x" has the name "opt" and the value "=x", and
// "=nameless" has an empty name. Setting a value rewrites the whole line under the spelling passed
// in, so "Host" becomes "HOST", whereas setting by index keeps the stored spelling.
TEST(StringListNameValue, LookupIsCaseInsensitiveAndSettingEditsInPlace) {
  const Lines start = {"Host=db1", "port=5432", "plain", "=nameless", "opt==x"};
  const std::vector<NameValueCase> cases = {
      {"set existing in place",
       start,
       [](TStrings& s) { s.SetValues("HOST", "db2"); },
       {"HOST=db2", "port=5432", "plain", "=nameless", "opt==x"}},
      {"set new goes last",
       start,
       [](TStrings& s) { s.SetValues("user", "me"); },
       {"Host=db1", "port=5432", "plain", "=nameless", "opt==x", "user=me"}},
      {"empty value deletes",
       start,
       [](TStrings& s) { s.SetValues("Port", ""); },
       {"Host=db1", "plain", "=nameless", "opt==x"}},
      {"empty value for a missing name does nothing", start, [](TStrings& s) { s.SetValues("x", ""); },
       start},
      {"value from index keeps the name",
       start,
       [](TStrings& s) { s.SetValueFromIndex(1, "1"); },
       {"Host=db1", "port=1", "plain", "=nameless", "opt==x"}},
      {"value from index -1 adds", {"a=1"}, [](TStrings& s) { s.SetValueFromIndex(-1, "2"); }, {"a=1", "=2"}},
      {"empty value from index deletes",
       start,
       [](TStrings& s) { s.SetValueFromIndex(0, ""); },
       {"port=5432", "plain", "=nameless", "opt==x"}},
      {"another separator",
       {"a:1", "b=2"},
       [](TStrings& s) {
         s.SetNameValueSeparator(':');
         // With ':' as separator the line "b=2" has no name, so this finds no match and appends
         // "b=2:3". The next call does match "a:1" and rewrites it as "A:9".
         s.SetValues("b=2", "3");
         s.SetValues("A", "9");
       },
       {"A:9", "b=2", "b=2:3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = ListOf(c.before);
    c.step(*list);
    EXPECT_EQ(LinesOf(*list), c.after);
  }

  auto list = ListOf(start);
  const struct {
    const char* name;
    const char* value;
    Integer index;
  } lookups[] = {{"host", "db1", 0},  {"PORT", "5432", 1}, {"plain", "", -1},
                 {"", "nameless", 3}, {"opt", "=x", 4},    {"missing", "", -1}};
  // Index -1 means no such name. "plain" counts as missing because it has no separator, while the
  // empty name does find "=nameless" at 3.
  for (const auto& l : lookups) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(list->Values(l.name), l.value);
    EXPECT_EQ(list->IndexOfName(l.name), l.index);
  }
  // Names returns the stored spelling, however the lookup was written.
  EXPECT_EQ(list->Names(0), "Host");
  EXPECT_EQ(list->Names(2), "");
  EXPECT_EQ(list->ValueFromIndex(2), "");  // no separator: no value
  EXPECT_EQ(list->ValueFromIndex(4), "=x");
  // An index of -1 yields an empty value here instead of raising, unlike Strings(-1) in the error
  // tests.
  EXPECT_EQ(list->ValueFromIndex(-1), "");
  // Korean names, code page 949: 이름 = 홍길동
  list->SetValues("\xC0\xCC\xB8\xA7", "\xC8\xAB\xB1\xE6\xB5\xBF");
  EXPECT_EQ(list->Values("\xC0\xCC\xB8\xA7"), "\xC8\xAB\xB1\xE6\xB5\xBF");
}

// ---- Text

TEST(StringListText, EveryLineEndsInCrLfAndAnyLineBreakSplits) {
  const std::vector<std::pair<Lines, std::string>> joined = {
      {{}, ""}, {{""}, "\r\n"}, {{"a", "b"}, "a\r\nb\r\n"}, {{"\xB0\xA1", ""}, "\xB0\xA1\r\n\r\n"},  // 가
  };
  // Runs each pair both ways. Since every line carries its own break, an empty list (no text) and
  // a list of one empty line (a single CR LF) stay distinct on the way back.
  for (const auto& [lines, text] : joined) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ListOf(lines)->Text(), text);
    auto back = MakeOwned<TStringList>();
    back->SetText(text);
    EXPECT_EQ(LinesOf(*back), lines);
  }
  // CR LF is the only pair that counts as one break. In "a\n\rb" the LF and the CR each end a
  // line, giving an empty one between, and in "a\r\r\nb" the first CR stands alone before the
  // pair. A break at the very end starts no further line, so "a\nb\n" gives two lines.
  const std::vector<std::pair<std::string, Lines>> split = {
      {"a", {"a"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {std::string("a\0b", 3), {std::string("a\0b", 3)}},  // NUL is kept, not an end
  };
  for (const auto& [text, lines] : split) {
    SCOPED_TRACE(text);
    // Starts with a line already present, so a SetText that appended instead of replacing would
    // fail.
    auto list = ListOf({"old"});
    list->SetText(text);
    EXPECT_EQ(LinesOf(*list), lines);
  }
}

// Text written over a list keeps nothing of the old lines: not their objects, not more capacity
// than the new lines added to an empty list would take; a sorted list still places each line.
TEST(StringListText, SetTextLeavesNothingOfTheOldLinesBehind) {
  TObject owner;
  const std::vector<Lines> befores = {
      {}, {"x"}, {"a", "b", "c", "d", "e"}, Lines(20, "long line of old text")};
  const std::string q(40, 'q');
  const std::vector<std::pair<std::string, Lines>> texts = {
      {"", {}},
      {"one", {"one"}},
      {"one\r\ntwo", {"one", "two"}},
      {"1\n2\n3\n4\n5", {"1", "2", "3", "4", "5"}},
      {"\r\n", {""}},
      {q + "\r\n" + q, {q, q}},
  };
  for (const Lines& before : befores) {
    for (const auto& [text, lines] : texts) {
      SCOPED_TRACE(std::to_string(before.size()) + " / " + text);
      auto list = ListOf(before);
      // Marks each old line with the same object, so that a pointer surviving in a reused slot
      // shows up in the null check below.
      for (Integer i = 0; i < list->Count(); ++i) list->SetObjects(i, &owner);
      list->SetText(text);
      EXPECT_EQ(LinesOf(*list), lines);
      // Compares with a list built afresh from the same lines, so no growth formula is fixed here:
      // after twenty old lines are replaced by "one", the capacity must be that of a new one-line
      // list.
      EXPECT_EQ(list->Capacity(), ListOf(lines)->Capacity());
      for (Integer i = 0; i < list->Count(); ++i) EXPECT_EQ(list->Objects(i), nullptr);
    }
  }
  auto sorted = ListOf({"m"});
  sorted->SetSorted(true);
  sorted->SetText("c\r\na\r\nb\r\na");
  // The second "a" is gone because a sorted list ignores duplicates unless told otherwise.
  EXPECT_EQ(LinesOf(*sorted), (Lines{"a", "b", "c"}));
}

// The revision moves on at every change of the lines or their objects, also inside an update, so
// that what was kept of them before is known stale.
TEST(StringListText, RevisionMovesOnWithEveryChangeOfTheList) {
  const std::vector<std::pair<const char*, std::function<void(TStringList&)>>> edits = {
      {"Add", [](TStringList& s) { s.Add("x"); }},
      {"Insert", [](TStringList& s) { s.Insert(0, "x"); }},
      {"Put", [](TStringList& s) { s.SetStrings(0, "x"); }},
      {"Delete", [](TStringList& s) { s.Delete(0); }},
      {"Exchange", [](TStringList& s) { s.Exchange(0, 1); }},
      {"Move", [](TStringList& s) { s.Move(0, 1); }},
      {"Clear", [](TStringList& s) { s.Clear(); }},
      {"Sort", [](TStringList& s) { s.Sort(); }},
      {"SetText", [](TStringList& s) { s.SetText("b\r\na\r\n"); }},
      {"SetCommaText", [](TStringList& s) { s.SetCommaText("a,b"); }},
      {"SetValues", [](TStringList& s) { s.SetValues("b", "1"); }},
      {"Assign",
       [](TStringList& s) {
         // Held in a local so that the raw pointer handed to Assign stays valid for the whole
         // call.
         const auto other = ListOf({"c"});
         s.Assign(other.get());
       }},
      {"AddStrings", [](TStringList& s) { s.AddStrings(*ListOf({"c"})); }},
      {"SetSorted", [](TStringList& s) { s.SetSorted(true); }},
      {"CustomSort",
       [](TStringList& s) {
         s.CustomSort([](TStringList* l, Integer a, Integer b) {
           return AnsiCompareStr(l->Strings(a), l->Strings(b));
         });
       }},
      {"SetObjects", [](TStringList& s) { s.SetObjects(0, &s); }},
      {"AddObject", [](TStringList& s) { s.AddObject("c", &s); }},
      {"inside an update",
       [](TStringList& s) {
         // The update is deliberately left open: the revision is read before any EndUpdate, so it
         // must have moved at the edit itself and not when the update closes.
         s.BeginUpdate();
         s.SetStrings(1, "c");
       }},
  };
  for (const auto& [name, edit] : edits) {
    SCOPED_TRACE(name);
    // The lines start out of order, so Sort and SetSorted have something to move. The SetText row
    // writes back exactly these two lines and must still advance the revision.
    auto list = ListOf({"b", "a"});
    const UInt64 before = list->Revision();
    edit(*list);
    // Asks only for a different number; callers may not rely on the size of the step.
    EXPECT_NE(list->Revision(), before);
  }
}

// ---- CommaText and DelimitedText

TEST(StringListDelimited, QuotesWhatNeedsItAndReadsItBack) {
  // A blank, a control character, the delimiter or a double quote in a line forces quoting, and an
  // inner quote is doubled. A lone empty line is written as a quoted empty string, since bare
  // empty text already means an empty list; two empty lines need only the comma between them.
  const std::vector<std::pair<Lines, std::string>> cases = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a"}, "a"},
      {{"a", "b"}, "a,b"},
      {{"a b"}, "\"a b\""},
      {{"a,b"}, "\"a,b\""},
      {{"a\"b"}, "\"a\"\"b\""},
      {{"\tx"}, "\"\tx\""},
      {{"a", "", "b"}, "a,,b"},
      {{"", ""}, ","},
      {{"'q'"}, "'q'"},
      {{"\xB0\xA1\xB3\xAA", "x y"}, "\xB0\xA1\xB3\xAA,\"x y\""},  // 가나
  };
  for (const auto& [lines, text] : cases) {
    SCOPED_TRACE(text);
    auto list = ListOf(lines);
    EXPECT_EQ(list->CommaText(), text);
    EXPECT_EQ(list->DelimitedText(), text);
    auto back = ListOf({"old"});
    back->SetCommaText(text);
    EXPECT_EQ(LinesOf(*back), lines);
  }
}

TEST(StringListDelimited, ReadsLooseTextTheRtlWay) {
  // Unquoted blanks separate entries, and those around a comma are skipped. A comma at the very
  // end leaves one more empty entry, but "a, " does not, because a blank follows the comma. A
  // closing quote ends its entry, so the "cd" after "ab" becomes an entry of its own.
  const std::vector<std::pair<std::string, Lines>> cases = {
      {"a, b ,c", {"a", "b", "c"}},
      {"  a", {"a"}},
      {"a b", {"a", "b"}},
      {"\"a b\",c", {"a b", "c"}},
      {"a,", {"a", ""}},
      {"a, ", {"a"}},
      {",a", {"", "a"}},
      {",,", {"", "", ""}},
      {"\"ab\"cd,e", {"ab", "cd", "e"}},
      {"\"abc", {"abc"}},  // unterminated: nothing is dropped
      {"\"a\"\"", {"a\""}},
  };
  for (const auto& [text, lines] : cases) {
    SCOPED_TRACE(text);
    auto list = MakeOwned<TStringList>();
    list->SetCommaText(text);
    EXPECT_EQ(LinesOf(*list), lines);
  }
}

TEST(StringListDelimited, OwnDelimiterAndQuoteLeaveCommaTextAlone) {
  auto list = ListOf({"a;b", "c d", "it's", "e,f"});
  list->SetDelimiter(';');
  list->SetQuoteChar('\'');
  // What needs quoting depends on the current settings: "e,f" stays bare here but is quoted in the
  // comma text, while "a;b" and "it's" go the other way.
  EXPECT_EQ(list->DelimitedText(), "'a;b';'c d';'it''s';e,f");
  EXPECT_EQ(list->CommaText(), "a;b,\"c d\",it's,\"e,f\"");
  // Reading CommaText must not leave the comma and the double quote behind as the list's own
  // settings.
  EXPECT_EQ(list->Delimiter(), ';');
  EXPECT_EQ(list->QuoteChar(), '\'');
  auto back = MakeOwned<TStringList>();
  // The text doesn't record its delimiter or quote, so the reader must be given the same two
  // before parsing.
  back->SetDelimiter(';');
  back->SetQuoteChar('\'');
  back->SetDelimitedText(list->DelimitedText());
  EXPECT_EQ(LinesOf(*back), LinesOf(*list));

  // A trail byte equal to the delimiter or separator belongs to its character:
  // 갂 is "\x81\x41", its trail byte an "A".
  auto korean = ListOf({"\x81\x41", "x"});
  korean->SetDelimiter('A');
  // The bytes are 81 41 41 78: the first 41 is the trail byte and the second the delimiter, so a
  // bytewise search would cut the character in half. The literal is split because 'A' is a hex
  // digit and would otherwise be read as part of the \x41 escape.
  EXPECT_EQ(korean->DelimitedText(),
            "\x81\x41"
            "Ax");
  korean->SetDelimitedText(
      "\x81\x41"
      "Ax");
  EXPECT_EQ(LinesOf(*korean), (Lines{"\x81\x41", "x"}));
  korean->SetNameValueSeparator('A');
  korean->SetText(
      "\x81\x41"
      "Av");
  EXPECT_EQ(korean->Names(0), "\x81\x41");
  EXPECT_EQ(korean->Values("\x81\x41"), "v");
}

// ---- sorting

struct DuplicatesCase {
  TDuplicates mode;
  Lines lines;
  const char* raised;
};

TEST(StringListSorted, AddFollowsTheDuplicatesMode) {
  const std::vector<DuplicatesCase> cases = {
      {dupIgnore, {"a", "b", "c"}, "<none>"},
      {dupAccept, {"a", "a", "B", "b", "c"}, "<none>"},
      {dupError, {"a", "b", "c"}, "String list does not allow duplicates"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto list = MakeOwned<TStringList>();
    list->SetSorted(true);
    list->SetDuplicates(c.mode);
    std::string raised = "<none>";
    // "B" equals "b" under the default comparison, so both "B" and the second "a" are duplicates.
    // When accepted, an equal line goes in front of the one present, hence "B" before "b". In the
    // error mode the loop carries on after a refusal, which shows that "c" can still be added.
    for (const char* s : {"b", "a", "B", "c", "a"}) {
      const std::string r = RaisedMessage<EStringListError>([&] { list->Add(s); });
      if (r != "<none>") raised = r;
    }
    EXPECT_EQ(raised, c.raised);
    EXPECT_EQ(LinesOf(*list), c.lines);
  }
  auto list = ListOf({"b"});
  list->SetSorted(true);
  EXPECT_EQ(list->Add("B"), 0);  // ignored: the index of the line already there
}

TEST(StringListSorted, FindGivesTheMatchOrTheInsertPlace) {
  auto list = ListOf({"cherry", "apple", "Banana"});
  list->SetSorted(true);
  EXPECT_EQ(LinesOf(*list), (Lines{"apple", "Banana", "cherry"}));
  // For a missing line the index is where it would be inserted: "blue" falls between "Banana" and
  // "cherry", giving 2, and "zz" follows everything, giving 3, the count.
  const struct {
    const char* s;
    bool found;
    Integer index;
  } cases[] = {{"banana", true, 1}, {"APPLE", true, 0}, {"cherry", true, 2},
               {"", false, 0},      {"blue", false, 2}, {"zz", false, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    // No row expects -7, so a Find that leaves the index unset is caught even when it returns
    // false.
    Integer index = -7;
    EXPECT_EQ(list->Find(c.s, index), c.found);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(list->IndexOf(c.s), c.found ? c.index : -1);
  }
  // With duplicates accepted the search goes on to the first equal line.
  auto dups = ListOf({"a", "b", "b", "b", "b", "c"});
  dups->SetDuplicates(dupAccept);
  dups->SetSorted(true);
  Integer index = -1;
  EXPECT_TRUE(dups->Find("B", index));
  // The four equal lines sit at 1 to 4, and a binary search may meet any of them first.
  EXPECT_EQ(index, 1);
}

TEST(StringListSorted, CaseSensitivityDecidesEqualityAndResortsTheList) {
  auto list = ListOf({"apple", "APPLE", "Banana", "cherry", "Cherry"});
  list->SetCaseSensitive(true);
  list->SetSorted(true);
  EXPECT_EQ(list->Count(), 5);
  for (const char* s : {"apple", "APPLE", "Banana", "cherry", "Cherry"}) {
    SCOPED_TRACE(s);
    // Checks the spelling at the returned index and not a fixed position, so the test doesn't
    // depend on how the comparison orders "apple" and "APPLE".
    EXPECT_EQ(list->Strings(list->IndexOf(s)), s);
  }
  EXPECT_EQ(list->IndexOf("banana"), -1);

  auto mixed = ListOf({"apple", "Banana", "cherry", "Apricot"});
  mixed->SetSorted(true);
  mixed->SetCaseSensitive(true);  // must re-sort under the new comparison
  for (Integer i = 0; i + 1 < mixed->Count(); ++i) {
    EXPECT_LE(AnsiCompareStr(mixed->Strings(i), mixed->Strings(i + 1)), 0) << i;
  }
  // Lookup in a sorted list trusts the order to match the comparison, so a list left in its old
  // order could miss lines it holds.
  for (Integer i = 0; i < mixed->Count(); ++i) EXPECT_EQ(mixed->IndexOf(mixed->Strings(i)), i);
}

// Negative puts a first, as with lengths 1 and 3 giving -2. The sizes are cast before subtracting
// because the unsigned difference would wrap round.
int ByLength(TStringList* list, Integer a, Integer b) {
  return static_cast<int>(list->Strings(a).size()) - static_cast<int>(list->Strings(b).size());
}

TEST(StringListSorted, CustomSortOrdersAnUnsortedListOnly) {
  auto list = ListOf({"ccc", "a", "bb", "dddd"});
  list->CustomSort(ByLength);
  EXPECT_EQ(LinesOf(*list), (Lines{"a", "bb", "ccc", "dddd"}));
  list->Sort();
  EXPECT_EQ(LinesOf(*list), (Lines{"a", "bb", "ccc", "dddd"}));
  list->SetSorted(true);
  list->CustomSort(ByLength);  // a sorted list keeps its order
  // "e" lands last, its alphabetical place, although by length it belongs near the front; the list
  // is still sorted by text.
  list->Add("e");
  EXPECT_EQ(LinesOf(*list), (Lines{"a", "bb", "ccc", "dddd", "e"}));
}

TEST(StringListSorted, EditsThatWouldBreakTheOrderAreRefusedWithoutLoss) {
  const std::vector<std::pair<const char*, std::function<void(TStringList&)>>> cases = {
      {"insert", [](TStringList& s) { s.Insert(0, "z"); }},
      {"put", [](TStringList& s) { s.SetStrings(0, "z"); }},
      {"move", [](TStringList& s) { s.Move(0, 1); }},
      {"value of a new name", [](TStringList& s) { s.SetValues("k", "v"); }},
      {"value of a present name", [](TStringList& s) { s.SetValues("a", "v"); }},
  };
  for (const auto& [name, step] : cases) {
    SCOPED_TRACE(name);
    auto list = ListOf({"b", "a=1"});
    list->SetSorted(true);
    // Captured by name: clang 14 cannot capture a structured binding.
    EXPECT_EQ(RaisedMessage<EStringListError>([&run = step, &list] { run(*list); }),
              "Operation not allowed on sorted list");
    // For a new name SetValues first adds a line and then puts its text, as the event test shows
    // with two bracket pairs. The refusal must therefore come early enough to leave no half-made
    // line behind.
    EXPECT_EQ(LinesOf(*list), (Lines{"a=1", "b"}));
  }
}

// ---- errors

TEST(StringListErrors, BadIndexesAndCapacityRaiseAndChangeNothing) {
  // Every row runs on two lines. Inserting at 2 would be an append, so 3 is the first bad insert
  // index, whereas Move accepts only existing positions and refuses 2 as a target. A capacity of 1
  // is refused because it is below the count.
  const std::vector<std::pair<std::function<void(TStringList&)>, const char*>> cases = {
      {[](TStringList& s) { s.Strings(-1); }, "List index out of bounds (-1)"},
      {[](TStringList& s) { s.Strings(2); }, "List index out of bounds (2)"},
      {[](TStringList& s) { s.SetStrings(2, "x"); }, "List index out of bounds (2)"},
      {[](TStringList& s) { s.Objects(5); }, "List index out of bounds (5)"},
      {[](TStringList& s) { s.SetObjects(-3, nullptr); }, "List index out of bounds (-3)"},
      {[](TStringList& s) { s.Delete(2); }, "List index out of bounds (2)"},
      {[](TStringList& s) { s.Insert(3, "x"); }, "List index out of bounds (3)"},
      {[](TStringList& s) { s.Exchange(0, 9); }, "List index out of bounds (9)"},
      {[](TStringList& s) { s.Move(0, 2); }, "List index out of bounds (2)"},
      {[](TStringList& s) { s.Move(5, 0); }, "List index out of bounds (5)"},
      {[](TStringList& s) { s.SetCapacity(1); }, "List capacity out of bounds (1)"},
  };
  for (const auto& [step, message] : cases) {
    SCOPED_TRACE(message);
    auto list = ListOf({"a", "b"});
    EXPECT_EQ(RaisedMessage<EStringListError>([&run = step, &list] { run(*list); }), message);
    EXPECT_EQ(LinesOf(*list), (Lines{"a", "b"}));
  }
}

// ---- change events

class TListener : public TObject {
  HALVOY_CLASS(TListener, TObject)
 public:
  // One character per event in order of arrival, so nesting and repetition can be compared as a
  // string.
  std::string log;
  void Changing(TObject*) { log += '<'; }
  void Change(TObject*) { log += '>'; }
};

HALVOY_CLASS_IMPL(TListener, TObject)

TEST(StringListEvents, ChangingAndChangeBracketEveryEditOnceOrOncePerUpdate) {
  const std::vector<std::pair<const char*, std::function<void(TStringList&)>>> cases = {
      {"<>", [](TStringList& s) { s.Add("x"); }},
      {"<>", [](TStringList& s) { s.SetStrings(0, "x"); }},
      {"<>", [](TStringList& s) { s.SetObjects(0, nullptr); }},
      {"<>", [](TStringList& s) { s.Delete(0); }},
      {"<>", [](TStringList& s) { s.Exchange(0, 1); }},
      {"<>", [](TStringList& s) { s.Clear(); }},
      {"<>", [](TStringList& s) { s.Sort(); }},
      {"<>", [](TStringList& s) { s.SetText("a\r\nb\r\nc"); }},
      {"<>", [](TStringList& s) { s.SetCommaText("a,b"); }},
      {"<>", [](TStringList& s) { s.Move(0, 1); }},
      {"<><>", [](TStringList& s) { s.SetValues("n", "v"); }},  // adds, then puts
      {"<>",
       [](TStringList& s) {
         // Of two nested updates with two edits inside, only one pair of events comes out.
         s.BeginUpdate();
         s.Add("x");
         s.BeginUpdate();
         s.Delete(0);
         s.EndUpdate();
         s.EndUpdate();
       }},
      {"", [](TStringList& s) { s.SetCapacity(10); }},
  };
  for (const auto& [log, step] : cases) {
    // Declared before the list so that it is destroyed after it, since the list's handlers point
    // at it. They are attached once the list is filled, which keeps the setup adds out of the log.
    TListener listener;
    auto list = ListOf({"b", "a"});
    list->SetOnChanging(MakeMethod<&TListener::Changing>(&listener));
    list->SetOnChange(MakeMethod<&TListener::Change>(&listener));
    step(*list);
    EXPECT_EQ(listener.log, log);
  }
  auto empty = MakeOwned<TStringList>();
  TListener listener;
  empty->SetOnChange(MakeMethod<&TListener::Change>(&listener));
  // Clearing a list that is already empty is no change and fires nothing.
  empty->Clear();
  EXPECT_EQ(listener.log, "");
}

// ---- assignment and the TStrings base

// Minimal storage: everything else comes from TStrings.
class TVectorStrings : public TStrings {
  HALVOY_CLASS(TVectorStrings, TStrings)
 public:
  void Clear() override { items_.clear(); }
  void Delete(Integer index) override { items_.erase(items_.begin() + index); }
  void Insert(Integer index, const String& s) override {
    // An index equal to the count is allowed and appends. The code after this line relies on Error
    // raising and not returning.
    if (index < 0 || index > GetCount()) Error(SListIndexError, index);
    // A new entry starts without an object; one given to AddObject or InsertObject has to arrive
    // through PutObject.
    items_.insert(items_.begin() + index, {s, nullptr});
  }

 protected:
  String Get(Integer index) const override { return At(index).first; }
  Integer GetCount() const override { return static_cast<Integer>(items_.size()); }
  TObject* GetObject(Integer index) const override { return At(index).second; }
  void PutObject(Integer index, TObject* object) override {
    items_.at(static_cast<std::size_t>(index)).second = object;
  }

 private:
  // The shared bounds check behind Get and GetObject, so a bad index raises the list error before
  // the vector is touched.
  const std::pair<String, TObject*>& At(Integer index) const {
    if (index < 0 || index >= GetCount()) Error(SListIndexError, index);
    return items_[static_cast<std::size_t>(index)];
  }
  // Each line with its object side by side, so both move together. The pointers are not owned:
  // removing an entry leaves the object alive.
  std::vector<std::pair<String, TObject*>> items_;
};

HALVOY_CLASS_IMPL(TVectorStrings, TStrings)

TEST(StringListBase, GenericOperationsWorkOnAnyStorage) {
  TObject one, two;
  TOwned<TVectorStrings> s = MakeOwned<TVectorStrings>();
  s->AddObject("a=1", &one);
  s->Append("b");
  s->InsertObject(1, "c", &two);
  EXPECT_EQ(LinesOf(*s), (Lines{"a=1", "c", "b"}));
  // This storage has no override that replaces text in place, and its Insert stores a null object,
  // so the base has to carry the object over itself.
  s->SetStrings(0, "a=2");  // base Put keeps the object
  EXPECT_EQ(s->Objects(0), &one);
  s->Exchange(0, 2);
  EXPECT_EQ(LinesOf(*s), (Lines{"b", "c", "a=2"}));
  EXPECT_EQ(s->Objects(2), &one);
  s->Move(2, 0);
  EXPECT_EQ(LinesOf(*s), (Lines{"a=2", "b", "c"}));
  EXPECT_EQ(s->IndexOfObject(&two), 2);
  EXPECT_EQ(s->IndexOf("B"), 1);
  s->SetValues("A", "3");
  EXPECT_EQ(s->Values("a"), "3");
  // The class defines no capacity of its own, and the base answers with the number of lines.
  EXPECT_EQ(s->Capacity(), 3);

  // Assign across storages takes lines, objects and the text settings.
  s->SetDelimiter(';');
  auto list = ListOf({"old"});
  list->Assign(s.get());
  EXPECT_TRUE(list->Equals(*s));
  EXPECT_EQ(list->Objects(2), &two);
  EXPECT_EQ(list->Delimiter(), ';');
  // Assigning a list to itself must not clear the lines before they have been read.
  list->Assign(list.get());
  EXPECT_EQ(list->Count(), 3);
  list->AddStrings(*list);  // a list added to itself doubles once
  EXPECT_EQ(list->Count(), 6);
  EXPECT_FALSE(list->Equals(*s));

  EXPECT_EQ(RaisedMessage<EConvertError>([&] { list->Assign(nullptr); }),
            "Cannot assign a nil to a TStringList");
  EXPECT_EQ(RaisedMessage<EStringListError>([&] { s->Move(0, 3); }), "List index out of bounds (3)");
  // Move has to refuse the target before taking the line out, otherwise one line would be lost
  // here.
  EXPECT_EQ(s->Count(), 3);
}

// Stores every entry as NAME=value, as option lists do, through the overridable storage.
class TUpperNames : public TStringList {
  HALVOY_CLASS(TUpperNames, TStringList)
 protected:
  // Replaced text comes through here and new lines through InsertItem, so normalising in these two
  // places covers Add, SetValues and SetText alike.
  void Put(Integer index, const String& s) override { TStringList::Put(index, Normal(s)); }
  void InsertItem(Integer index, const String& s, TObject* object) override {
    TStringList::InsertItem(index, Normal(s), object);
  }

 public:
  // Also finds "x" stored as "opt.X".
  Integer IndexOfName(const String& name) const override {
    // The exact name wins and the prefixed one is only a fallback. The qualified calls go straight
    // to the inherited search; an unqualified one would call this override again.
    const Integer index = TStringList::IndexOfName(name);
    return index >= 0 ? index : TStringList::IndexOfName("opt." + name);
  }

 private:
  String Normal(const String& s) const {
    const String name = ExtractName(s);
    // Only the name is changed: "host=a" becomes "HOST" followed by "=a". A line without a
    // separator has no name and is stored as it is, like "plain" in the test below.
    return name.empty() ? s : UpperCase(name) + s.substr(name.size());
  }
};

HALVOY_CLASS_IMPL(TUpperNames, TStringList)

TEST(StringListOverride, StorageAndLookupOverridesServeTheWholeInterface) {
  TOwned<TUpperNames> list = MakeOwned<TUpperNames>();
  list->Add("host=a");
  list->SetValues("port", "5432");
  const UInt64 revision = list->Revision();
  // The argument is built from the list's own text before SetText replaces it, so the old lines
  // pass through the storage override a second time and must come out unchanged.
  list->SetText(list->Text() + "opt.x=1\r\nplain\r\n");
  EXPECT_EQ(LinesOf(*list), (Lines{"HOST=a", "PORT=5432", "OPT.X=1", "plain"}));
  EXPECT_NE(list->Revision(), revision);
  EXPECT_EQ(list->Values("x"), "1");
  list->SetValues("x", "2");
  // SetValues finds "OPT.X=1" at index 2 through the overridden lookup, then writes "x=2" over it,
  // which the Put override turns into "X=2". The prefix is lost in the process.
  EXPECT_EQ(list->Strings(2), "X=2");  // rewritten under the name given
  list->SetValues("x", "");
  EXPECT_EQ(list->Count(), 3);
}

}  // namespace
}  // namespace halvoy
