// The layout text of a certificate template read into the page model: the demo's samples field by
// field, the tags' edge cases, damaged and hostile texts.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "app/certificate/CertificateConsts.h"
#include "app/certificate/template/LayoutText.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/StringList.h"
#include "tests/app/certificate/CertificateTestSupport.h"

namespace halvoy::test {
namespace {

// Counts of the kinds present, as kind -> count.
std::map<int, int> CountsOf(const TPageLayout& layout) {
  std::map<int, int> counts;
  for (int kind = 0; kind < FieldKindCount; ++kind) {
    if (layout.Counts[kind] != 0) counts[kind] = layout.Counts[kind];
  }
  return counts;
}

// The used entries of the tab-order table, as position -> {kind, index, focusable}.
std::map<int, TTabOrderEntry> TabEntriesOf(const TPageLayout& layout) {
  std::map<int, TTabOrderEntry> entries;
  for (int i = 0; i < TabPositionCount; ++i) {
    if (layout.TabOrder[i].ListIndex != -1) entries[i] = layout.TabOrder[i];
  }
  return entries;
}

const TLayoutField& FieldOf(const TPageLayout& layout, int kind, int index) {
  const TLayoutField* field = layout.Find(kind, index);
  if (field == nullptr) {
    ADD_FAILURE() << "no field of kind " << kind << " at " << index;
    static const TLayoutField none;
    return none;
  }
  return *field;
}

TDIDOSAttribute Attribute(Byte kind, int tab, int left, int top, int width, int height) {
  TDIDOSAttribute a;
  a.Kind = kind;
  a.TabPosition = tab;
  a.Left = left;
  a.Top = top;
  a.Width = width;
  a.Height = height;
  return a;
}

const std::string kGulim = Utf8ToAnsi("굴림");

// The diagnosis certificate: one page, one patient in group 1, two diagnosis memos, the option
// controls.
TEST(LayoutTextTest, ReadsSampleB1FieldByField) {
  const TPageLayout layout = ReadLayoutText(SampleLayout("jindan.did"));
  EXPECT_EQ(layout.Outcome, TLayoutOutcome::Built);
  EXPECT_TRUE(layout.Skipped.empty());
  EXPECT_EQ(Utf8(layout.Title), "진단서");
  EXPECT_EQ(CountsOf(layout),
            (std::map<int, int>{{0, 1},  {1, 1},  {2, 1},  {3, 1},  {4, 1},  {5, 1},  {6, 1},
                                {8, 1},  {11, 2}, {12, 1}, {16, 1}, {17, 1}, {19, 1}, {20, 1},
                                {26, 1}, {27, 1}, {28, 2}, {29, 1}, {30, 1}, {32, 1}, {33, 1}}));
  EXPECT_FALSE(layout.TwoPage);
  EXPECT_TRUE(layout.DiagnosisSeen);
  EXPECT_TRUE(layout.SymptomSeen);
  EXPECT_TRUE(layout.PatientLookupSeen);

  EXPECT_EQ(TabEntriesOf(layout), (std::map<int, TTabOrderEntry>{{1, {2, 1, false}},
                                                                 {2, {1, 1, true}},
                                                                 {3, {3, 1, true}},
                                                                 {4, {5, 1, true}},
                                                                 {5, {4, 1, true}},
                                                                 {6, {16, 1, true}},
                                                                 {7, {6, 1, true}},
                                                                 {8, {11, 1, true}},
                                                                 {9, {11, 2, true}},
                                                                 {10, {12, 1, true}},
                                                                 {11, {8, 1, true}},
                                                                 {12, {27, 1, true}},
                                                                 {13, {29, 1, true}},
                                                                 {14, {28, 1, true}},
                                                                 {15, {28, 2, true}},
                                                                 {16, {0, 1, true}}}));
  EXPECT_EQ(layout.LastTabEntry, 16);

  // The patient's fields, positions 1 to 5 and 12; the doctor and licence fields join no group.
  EXPECT_EQ(layout.LinkGroups.Text(1), "1111100000010");
  for (int group = 2; group <= LinkGroupCount; ++group)
    EXPECT_EQ(layout.LinkGroups.Text(group), std::string(16, '0'));

  TDIDOSAttribute chart = Attribute(1, 2, 100, 66, 90, 18);
  chart.FontName = kGulim;
  chart.LinkGroup = 1;
  chart.PatientLookup = true;
  EXPECT_EQ(FieldOf(layout, 1, 1).Attribute, chart);
  TDIDOSAttribute issue = Attribute(2, 1, 440, 66, 80, 18);
  issue.Border = false;
  EXPECT_EQ(FieldOf(layout, 2, 1).Attribute, issue);
  EXPECT_EQ(FieldOf(layout, 11, 2).Attribute, Attribute(11, 9, 410, 200, 110, 80));
  EXPECT_EQ(FieldOf(layout, 17, 1).Attribute, Attribute(17, 0, 250, 650, 200, 18));

  TDIDOSAttribute title = Attribute(30, 0, 200, 20, 160, 30);
  title.FontSize = 18;
  EXPECT_EQ(FieldOf(layout, 30, 1).Attribute, title);
  EXPECT_EQ(FieldOf(layout, 30, 1).Items, std::vector<String>{Utf8ToAnsi("진   단   서")});
  EXPECT_EQ(FieldOf(layout, 27, 1).Items,
            (std::vector<String>{Utf8ToAnsi("최종진단"), Utf8ToAnsi("임상적추정"), Utf8ToAnsi("기타")}));
  EXPECT_EQ(FieldOf(layout, 28, 2).Items, std::vector<String>{Utf8ToAnsi("입원")});
  EXPECT_EQ(FieldOf(layout, 33, 1).Attribute, Attribute(33, 0, 20, 60, 524, 700));

  // Fields come in the order of the text, each with the line of its "004".
  ASSERT_EQ(layout.Fields.size(), 23u);
  EXPECT_EQ(layout.Fields.front().Attribute.Kind, 30);
  EXPECT_EQ(layout.Fields.front().Line, 18);
  EXPECT_EQ(layout.Fields.back().Attribute.Kind, 20);
}

// The opinion certificate: two pages, the patient in group 1 and a guardian in group 2.
TEST(LayoutTextTest, ReadsSampleB2WithTwoPagesAndTwoGroups) {
  const TPageLayout layout = ReadLayoutText(SampleLayout("sogyeon.did"));
  EXPECT_EQ(layout.Outcome, TLayoutOutcome::Built);
  EXPECT_TRUE(layout.TwoPage);
  EXPECT_EQ(CountsOf(layout),
            (std::map<int, int>{{0, 1}, {1, 1}, {3, 2}, {9, 1}, {10, 1}, {16, 2}, {31, 1}}));
  EXPECT_EQ(layout.LinkGroups.Text(1), "1100001100010");
  EXPECT_EQ(layout.LinkGroups.Text(2), "0200000000020");
  EXPECT_FALSE(layout.DiagnosisSeen);
  EXPECT_FALSE(layout.SymptomSeen);
  EXPECT_TRUE(layout.PatientLookupSeen);
  // A narrow insurer code prints in 7 points; the insurer name keeps the template's size.
  EXPECT_EQ(FieldOf(layout, 9, 1).Attribute.FontSize, 7);
  EXPECT_EQ(FieldOf(layout, 10, 1).Attribute.FontSize, 10);
  EXPECT_FALSE(FieldOf(layout, 0, 1).Attribute.CodeLookup);
  EXPECT_EQ(FieldOf(layout, 0, 1).Attribute.Top, 880);
  EXPECT_EQ(FieldOf(layout, 31, 1).Attribute, Attribute(31, 0, 30, 820, 1, 100));
  EXPECT_EQ(layout.LastTabEntry, 8);
}

// The stay certificate: the mobile field has a link position of its own, and the visit, stay,
// doctor and specialist fields leave the patient's birth date and telephone digits alone.
TEST(LayoutTextTest, ReadsTheStayAndEyeCertificates) {
  const TPageLayout stay = ReadLayoutText(SampleLayout("admcert.did"));
  EXPECT_EQ(stay.Outcome, TLayoutOutcome::Built);
  EXPECT_TRUE(stay.Skipped.empty());
  EXPECT_EQ(stay.LinkGroups.Text(1), "11110100000101");
  EXPECT_EQ(stay.LinkGroups.Index(1, TLinkGroups::MobilePosition), 1);
  for (int kind : {35, 36, 37}) EXPECT_EQ(stay.Counts[kind], 0) << kind;
  for (int kind : {38, 39, 40, 41, 42, 43, 44, 19, 20, 26}) EXPECT_EQ(stay.Counts[kind], 1) << kind;
  EXPECT_EQ(TabEntriesOf(stay).size(), 9u);
  EXPECT_EQ(stay.LastTabEntry, 9);

  const TPageLayout eye = ReadLayoutText(SampleLayout("eysc.did"));
  EXPECT_EQ(eye.Outcome, TLayoutOutcome::Built);
  EXPECT_TRUE(eye.Skipped.empty());
  EXPECT_EQ(eye.LinkGroups.Text(1), "1111111111111");
  for (int kind = 17; kind <= 26; ++kind) EXPECT_EQ(eye.Counts[kind], 1) << kind;
  EXPECT_TRUE(FieldOf(eye, 0, 1).Attribute.Border);
  EXPECT_FALSE(FieldOf(eye, 2, 1).Attribute.Border);
  EXPECT_EQ(eye.LastTabEntry, 16);
}

// The record's tags, one case each.
TEST(LayoutTextTest, TagsSetTheRecord) {
  struct Case {
    const char* name;
    std::vector<std::string> tags;
    TDIDOSAttribute expected;
  };
  const auto with = [](auto change) {
    TDIDOSAttribute a = Attribute(0, 1, 10, 20, 30, 40);
    change(a);
    return a;
  };
  const Case cases[] = {
      {"defaults", {}, with([](TDIDOSAttribute&) {})},
      {"font", {"0031", "바탕", "12"}, with([](TDIDOSAttribute& a) {
         a.FontName = Utf8ToAnsi("바탕");
         a.FontSize = 12;
       })},
      {"values", {"0032", "7", "0039", "-9"}, with([](TDIDOSAttribute& a) {
         a.Value32 = 7;
         a.Value39 = -9;
       })},
      {"lookup and enabled", {"0035", "0036"}, with([](TDIDOSAttribute& a) { a.PatientLookup = true; })},
      {"0037 alone clears the border", {"0037"}, with([](TDIDOSAttribute& a) { a.Border = false; })},
      {"0037F clears it", {"0037F"}, with([](TDIDOSAttribute& a) { a.Border = false; })},
      {"0037T sets it again", {"0037", "0037T"}, with([](TDIDOSAttribute&) {})},
      {"another 0037 line changes nothing", {"0037X"}, with([](TDIDOSAttribute&) {})},
      {"0037FT is no tag", {"0037FT"}, with([](TDIDOSAttribute&) {})},
      {"code lookup off", {"0038"}, with([](TDIDOSAttribute& a) { a.CodeLookup = false; })},
      {"unknown lines pass", {"0030", "abc", "", "00311"}, with([](TDIDOSAttribute&) {})},
      {"numbers read as the library reads them", {"0032", " 15", "0039", "$10"}, with([](TDIDOSAttribute& a) {
         a.Value32 = 15;
         a.Value39 = 16;
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> record = {"002", "0", "1", "10", "20", "30", "40"};
    record.insert(record.end(), c.tags.begin(), c.tags.end());
    record.push_back("004");
    const TPageLayout layout = ReadLayoutText(LayoutOf({record}));
    EXPECT_EQ(layout.Outcome, TLayoutOutcome::Built);
    ASSERT_EQ(layout.Fields.size(), 1u);
    EXPECT_EQ(layout.Fields[0].Attribute, c.expected);
  }
}

TEST(LayoutTextTest, RecordsMakeFieldsAsTheTextSays) {
  // Two "004" lines make two identical fields; "002" starts the next record from the defaults.
  const TPageLayout twice =
      ReadLayoutText(LayoutOf({{"002", "3", "1", "10", "20", "90", "18", "0033", "2", "0035", "004", "004"},
                               Record(3, 2, 10, 50, 90, 18)}));
  ASSERT_EQ(twice.Fields.size(), 3u);
  EXPECT_EQ(twice.Fields[0].Attribute, twice.Fields[1].Attribute);
  EXPECT_EQ(twice.Fields[0].Index, 1);
  EXPECT_EQ(twice.Fields[1].Index, 2);
  EXPECT_EQ(twice.Fields[2].Attribute.LinkGroup, 0);
  EXPECT_FALSE(twice.Fields[2].Attribute.PatientLookup);
  EXPECT_EQ(twice.LinkGroups.Text(2), "0200000000000");
  // The same tab position twice: the later field's entry stands.
  EXPECT_EQ(twice.TabOrder[1], (TTabOrderEntry{3, 2, true}));

  // A combo box takes every item, a radio button, check box and text only the first; an item
  // list of zero or fewer lines reads none.
  const TPageLayout items = ReadLayoutText(LayoutOf({
      Record(27, 1, 10, 10, 90, 18, {"0034", "3", "가", "001", "다"}),
      Record(28, 2, 10, 30, 90, 18, {"0034", "2", "예", "아니오"}),
      Record(29, 3, 10, 50, 90, 18, {"0034", "2", "있음", "없음"}),
      Record(30, 0, 10, 70, 90, 18, {"0034", "2", "제목", "부제"}),
      Record(28, 4, 10, 90, 90, 18, {"0034", "0"}),
      Record(29, 5, 10, 110, 90, 18, {"0034", "-4"}),
  }));
  EXPECT_EQ(items.Outcome, TLayoutOutcome::Built);
  EXPECT_EQ(FieldOf(items, 27, 1).Items, (std::vector<String>{Utf8ToAnsi("가"), "001", Utf8ToAnsi("다")}));
  EXPECT_EQ(FieldOf(items, 28, 1).Items, std::vector<String>{Utf8ToAnsi("예")});
  EXPECT_EQ(FieldOf(items, 29, 1).Items, std::vector<String>{Utf8ToAnsi("있음")});
  EXPECT_EQ(FieldOf(items, 30, 1).Items, std::vector<String>{Utf8ToAnsi("제목")});
  EXPECT_TRUE(FieldOf(items, 28, 2).Items.empty());
  EXPECT_TRUE(FieldOf(items, 29, 2).Items.empty());
  EXPECT_EQ(items.Fields.size(), 6u);
}

// The page becomes two pages when a record reaches below 829; kinds that make nothing still
// count, and still give the patient button.
TEST(LayoutTextTest, TwoPagesAndKindsThatMakeNothing) {
  struct Case {
    int kind, top, height;
    bool twoPage;
  };
  for (const Case& c : {Case{0, 800, 29, false}, Case{0, 800, 30, true}, Case{32, 829, 1, true},
                        Case{32, 828, 1, false}, Case{35, 900, 10, true}, Case{17, 829, 0, false},
                        Case{32, 830, -5, true}, Case{31, 830, -5, false}, Case{32, 820, -5, false}}) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " top " << c.top << " height " << c.height);
    EXPECT_EQ(ReadLayoutText(LayoutOf({Record(c.kind, 0, 10, c.top, 100, c.height)})).TwoPage, c.twoPage);
  }

  const TPageLayout nothing = ReadLayoutText(
      LayoutOf({Record(35, 0, 1, 1, 1, 1, {"0035"}), Record(36, 0, 1, 1, 1, 1), Record(37, 0, 1, 1, 1, 1),
                Record(45, 0, 1, 1, 1, 1), Record(255, 0, 1, 1, 1, 1), Record(300, 0, 1, 1, 1, 1),
                Record(-1, 0, 1, 1, 1, 1)}));
  EXPECT_EQ(nothing.Outcome, TLayoutOutcome::Built);
  EXPECT_TRUE(nothing.Fields.empty());
  EXPECT_TRUE(nothing.Skipped.empty());
  EXPECT_TRUE(nothing.PatientLookupSeen);
  EXPECT_EQ(nothing.LastTabEntry, -1);
}

// Texts the program cannot lay out: the wrong header gives the message and an empty page; a
// fourth line other than "001" an empty page; a line that cannot be read ends the field list
// quietly, keeping the fields made before it.
TEST(LayoutTextTest, DamagedTextsGiveTheirOutcome) {
  struct Case {
    const char* name;
    std::string text;
    TLayoutOutcome outcome;
    std::size_t fields;
    bool message;
  };
  const std::string good = "002\r\n3\r\n1\r\n10\r\n10\r\n90\r\n18\r\n0035\r\n004\r\n";
  const Case cases[] = {
      {"older header", LinesOf({"RUVOV Ver 1.80 For HLV95", "x", "진단서", "001"}) + good,
       TLayoutOutcome::WrongHeader, 0, true},
      {"header with a trailing blank", LinesOf({"RUVOV Ver 1.90 For HLV95 ", "x", "t", "001"}) + good,
       TLayoutOutcome::WrongHeader, 0, true},
      {"empty text", "", TLayoutOutcome::WrongHeader, 0, true},
      {"header alone", "RUVOV Ver 1.90 For HLV95", TLayoutOutcome::NoFieldList, 0, false},
      {"fourth line 000", LinesOf({"RUVOV Ver 1.90 For HLV95", "x", "t", "000"}) + good,
       TLayoutOutcome::NoFieldList, 0, false},
      {"letters for a left",
       LayoutOf({Record(3, 1, 10, 10, 90, 18),
                 Record(4, 2, 10, 40, 40, 18),
                 {"002", "5", "3", "abc", "60", "30", "18", "004"},
                 Record(7, 4, 1, 1, 1, 1)}),
       TLayoutOutcome::Stopped, 2, false},
      {"Korean for a size",
       LayoutOf({Record(3, 1, 10, 10, 90, 18), Record(8, 2, 10, 40, 90, 18, {"0031", "굴림", "열"})}),
       TLayoutOutcome::Stopped, 1, false},
      {"a number too large", LayoutOf({Record(3, 1, 10, 10, 90, 18), {"002", "4", "99999999999"}}),
       TLayoutOutcome::Stopped, 1, false},
      {"text ends inside a record", Utf8ToAnsi("RUVOV Ver 1.90 For HLV95\nx\nt\n001\n002\n3\n1\n10"),
       TLayoutOutcome::Stopped, 0, false},
      {"more item lines than the text",
       LayoutOf({Record(27, 1, 10, 10, 90, 18, {"0034", "2147483647", "a"})}), TLayoutOutcome::Stopped, 0,
       false},
      {"a font tag without its size",
       LinesOf({"RUVOV Ver 1.90 For HLV95", "x", "t", "001", "002", "3", "1", "1", "1", "1", "1", "0031",
                "굴림"}),
       TLayoutOutcome::Stopped, 0, false},
      {"no closing 001", LinesOf({"RUVOV Ver 1.90 For HLV95", "x", "t", "001"}) + good, TLayoutOutcome::Built,
       1, false},
      {"lone CR line ends",
       Utf8ToAnsi("RUVOV Ver 1.90 For HLV95\rx\rt\r001\r002\r3\r1\r10\r10\r90\r18\r004\r001"),
       TLayoutOutcome::Built, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TPageLayout layout = ReadLayoutText(c.text);
    EXPECT_EQ(layout.Outcome, c.outcome);
    EXPECT_EQ(layout.Fields.size(), c.fields);
    EXPECT_EQ(LayoutNotice(layout), c.message ? String(MsgLayoutUnreadable) : String());
    if (c.outcome != TLayoutOutcome::Built && c.outcome != TLayoutOutcome::Stopped) {
      EXPECT_FALSE(layout.DiagnosisSeen || layout.SymptomSeen || layout.PatientLookupSeen);
      EXPECT_EQ(layout.LastTabEntry, -1);
    }
  }
  EXPECT_EQ(Utf8(MsgLayoutUnreadable), "선택된 내용을 서식으로 구성할수 없습니다.");
}

// The peak of the process's resident memory, in kilobytes.
long PeakMemoryKb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A stored text is read line by line where it stands: split into a list first, each line break
// of a hostile text cost a list entry forty times its size. Its breaks end lines as a list's text
// does (CR LF, CR or LF, "LF CR" being two).
TEST(LayoutTextTest, TheTextIsReadWhereItStands) {
  const std::string breaks[] = {"\r\n", "\r", "\n", "\n\r"};
  for (const std::string& lineBreak : breaks) {
    std::string text = "RUVOV Ver 1.90 For HLV95" + lineBreak + "x" + lineBreak + "t" + lineBreak + "001";
    for (const char* line : {"002", "27", "1", "10", "10", "90", "18", "0034", "2", "", "b", "004", "001"})
      text += lineBreak + line;
    TStringList lines;
    lines.SetText(text);
    const TPageLayout fromText = ReadLayoutText(text), fromLines = ReadLayoutText(lines);
    SCOPED_TRACE(lines.Count());
    EXPECT_EQ(fromText.Outcome, fromLines.Outcome);
    ASSERT_EQ(fromText.Fields.size(), fromLines.Fields.size());
    for (std::size_t i = 0; i < fromText.Fields.size(); ++i) {
      EXPECT_EQ(fromText.Fields[i].Line, fromLines.Fields[i].Line);
      EXPECT_EQ(fromText.Fields[i].Items, fromLines.Fields[i].Items);
    }
  }

  std::string empty = "RUVOV Ver 1.90 For HLV95\nx\nt\n001\n";
  empty.append(std::size_t{1} << 20, '\n');
  const long before = PeakMemoryKb();
  const TPageLayout layout = ReadLayoutText(empty);
  EXPECT_EQ(layout.Outcome, TLayoutOutcome::Built);
  EXPECT_LT(PeakMemoryKb() - before, 16 * 1024) << "kilobytes more at the peak";
}

// The diagnosis certificate damaged in each of the ways a stored template can be.
TEST(LayoutTextTest, SampleB3) {
  const std::string b1 = SampleLayout("jindan.did");
  std::string older = b1;
  older.replace(older.find("1.90"), 4, "1.80");
  EXPECT_EQ(ReadLayoutText(older).Outcome, TLayoutOutcome::WrongHeader);
  EXPECT_TRUE(ReadLayoutText(older).Fields.empty());

  std::string noList = b1;
  noList.replace(noList.find("\n001\n"), 5, "\n000\n");
  const TPageLayout empty = ReadLayoutText(noList);
  EXPECT_EQ(empty.Outcome, TLayoutOutcome::NoFieldList);
  EXPECT_TRUE(empty.Fields.empty());
  EXPECT_FALSE(empty.DiagnosisSeen || empty.SymptomSeen || empty.PatientLookupSeen);

  // "abc" for the left of the third record (the horizontal line).
  std::string letters = b1;
  const std::size_t third = letters.find("002\n32\n0\n");
  ASSERT_NE(third, std::string::npos);
  letters.replace(third, 12, "002\n32\n0\nabc");
  const TPageLayout stopped = ReadLayoutText(letters);
  EXPECT_EQ(stopped.Outcome, TLayoutOutcome::Stopped);
  ASSERT_EQ(stopped.Fields.size(), 2u);
  EXPECT_EQ(stopped.Fields[0].Attribute.Kind, 30);
  EXPECT_EQ(stopped.Fields[1].Attribute.Kind, 33);
  EXPECT_EQ(stopped.StoppedAtLine, 30);
}

// Template data is never trusted: a field that would land outside the page model's tables is left
// out and named in the notice, never written out of bounds.
TEST(LayoutTextTest, FieldsOutsideTheTablesAreLeftOut) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> records;
    std::vector<TSkipReason> skipped;
    std::map<int, int> counts;
  };
  const auto many = [](int n, std::vector<std::string> record) {
    std::vector<std::vector<std::string>> records(static_cast<std::size_t>(n), record);
    return records;
  };
  std::vector<std::vector<std::string>> seventeenCharts;
  for (int i = 1; i <= 17; ++i) seventeenCharts.push_back(Record(1, i, 10, 10 * i, 90, 18));
  std::vector<std::vector<std::string>> tenPatients;
  for (int i = 1; i <= 10; ++i) tenPatients.push_back(Record(3, i, 10, 10 * i, 90, 18, {"0033", "1"}));
  std::vector<std::vector<std::string>> tenUnlinked;
  for (int i = 1; i <= 10; ++i) tenUnlinked.push_back(Record(3, i, 10, 10 * i, 90, 18));
  const Case cases[] = {
      {"tab position 241", {Record(3, 241, 1, 1, 1, 1)}, {TSkipReason::TabPosition}, {}},
      {"tab position -1", {Record(27, -1, 1, 1, 1, 1)}, {TSkipReason::TabPosition}, {}},
      {"tab position 240", {Record(3, 240, 1, 1, 1, 1)}, {}, {{3, 1}}},
      {"a visit date has no tab entry", {Record(39, 5000, 1, 1, 1, 1)}, {}, {{39, 1}}},
      {"link group 17", {Record(1, 1, 1, 1, 1, 1, {"0033", "17"})}, {TSkipReason::LinkGroup}, {}},
      {"negative group kept by the kind",
       {Record(14, 1, 1, 1, 1, 1, {"0033", "-2"})},
       {TSkipReason::LinkGroup},
       {}},
      {"negative group counted as 1", {Record(3, 1, 1, 1, 1, 1, {"0033", "-3"})}, {}, {{3, 1}}},
      {"a diagnosis keeps any group", {Record(11, 1, 1, 1, 1, 1, {"0033", "99"})}, {}, {{11, 1}}},
      {"seventeen chart numbers", seventeenCharts, {TSkipReason::Capacity}, {{1, 16}}},
      {"a tenth linked patient", tenPatients, {TSkipReason::LinkIndex}, {{3, 9}}},
      {"ten unlinked patients", tenUnlinked, {}, {{3, 10}}},
      {"six clinic names", many(6, Record(17, 0, 1, 1, 1, 1)), {TSkipReason::Capacity}, {{17, 5}}},
      {"two issue numbers",
       {Record(2, 1, 1, 1, 1, 1), Record(2, 2, 1, 1, 1, 1)},
       {TSkipReason::Capacity},
       {{2, 1}}},
      {"four diagnoses", many(4, Record(11, 1, 1, 1, 1, 1)), {TSkipReason::Capacity}, {{11, 3}}},
      {"004 before any record", {{"004"}, Record(3, 1, 1, 1, 1, 1)}, {TSkipReason::NoRecord}, {{3, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = Utf8ToAnsi("RUVOV Ver 1.90 For HLV95\r\nx\r\nt\r\n001\r\n");
    for (const auto& record : c.records) {
      for (const std::string& line : record) text += line + "\r\n";
    }
    const TPageLayout layout = ReadLayoutText(text);
    EXPECT_EQ(layout.Outcome, TLayoutOutcome::Built);
    std::vector<TSkipReason> reasons;
    for (const TSkippedField& s : layout.Skipped) reasons.push_back(s.Reason);
    EXPECT_EQ(reasons, c.skipped);
    EXPECT_EQ(CountsOf(layout), c.counts);
    EXPECT_EQ(LayoutNotice(layout).empty(), c.skipped.empty());
  }

  // The notice names the line of each field left out and why.
  const TPageLayout two =
      ReadLayoutText(LayoutOf({Record(3, 241, 1, 1, 1, 1), Record(1, 1, 1, 1, 1, 1, {"0033", "17"})}));
  EXPECT_EQ(Utf8(LayoutNotice(two)),
            "서식의 항목 가운데 만들 수 없는 것을 빼고 서식을 구성했습니다.\r\n"
            "12행 환자이름: 탭 순서가 0~240 밖입니다\r\n"
            "22행 차트번호: 연결 그룹이 0~16 밖입니다");
}

// A record whose list ("0034") holds count items named by their number.
std::vector<std::string> ListRecord(int kind, int tab, int count) {
  std::vector<std::string> record = Record(kind, tab, 10, 10, 90, 18);
  record.pop_back();
  record.push_back("0034");
  record.push_back(std::to_string(count));
  for (int i = 0; i < count; ++i) record.push_back("i" + std::to_string(i));
  record.push_back("004");
  return record;
}

std::size_t PageItems(const TPageLayout& layout) {
  std::size_t items = 0;
  for (const TLayoutField& field : layout.Fields) items += field.Items.size();
  return items;
}

// One stored list is copied into every combo box made after it: a hostile one took gigabytes.
// A list keeps its first MaxItemsPerField items, the page MaxItemsPerPage in all, and what passes
// is named in the notice with its count.
TEST(LayoutTextTest, ListsAreHeldToTheirBounds) {
  // One list past the bound of a field.
  const TPageLayout one = ReadLayoutText(LayoutOf({ListRecord(27, 1, MaxItemsPerField + 100)}));
  ASSERT_EQ(one.Fields.size(), 1u);
  ASSERT_EQ(one.Fields[0].Items.size(), static_cast<std::size_t>(MaxItemsPerField));
  EXPECT_EQ(one.Fields[0].Items.back(), "i" + std::to_string(MaxItemsPerField - 1));
  ASSERT_EQ(one.Skipped.size(), 1u);
  EXPECT_EQ(one.Skipped[0].Reason, TSkipReason::Items);
  EXPECT_EQ(one.Skipped[0].Count, 100);
  EXPECT_EQ(Utf8(LayoutNotice(one)), "서식의 항목 가운데 만들 수 없는 것을 빼고 서식을 구성했습니다.\r\n" +
                                         std::to_string(one.Fields[0].Line) +
                                         "행 콤보박스: 목록 항목이 너무 많아 100개를 뺐습니다");

  // A long list, then every combo box the page holds made from it, and captions after them: the
  // page's bound stops them all, each field naming what it lost.
  std::vector<std::string> combos = ListRecord(27, 1, 100000);
  for (int i = 1; i < FieldKindInfo(27).Capacity; ++i) combos.push_back("004");
  std::vector<std::string> radios = ListRecord(28, 2, 2);
  radios.push_back("004");
  const TPageLayout page = ReadLayoutText(LayoutOf({combos, radios}));
  EXPECT_EQ(page.Outcome, TLayoutOutcome::Built);
  EXPECT_EQ(page.Counts[27], FieldKindInfo(27).Capacity);
  EXPECT_EQ(page.Counts[28], 2);
  EXPECT_EQ(PageItems(page), static_cast<std::size_t>(MaxItemsPerPage));
  const int full = MaxItemsPerPage / MaxItemsPerField;
  std::vector<std::pair<int, int>> lost;  // kind, items lost
  for (const TSkippedField& s : page.Skipped) {
    ASSERT_EQ(s.Reason, TSkipReason::Items);
    lost.emplace_back(s.Kind, s.Count);
  }
  ASSERT_EQ(lost.size(), static_cast<std::size_t>(FieldKindInfo(27).Capacity + 2));
  EXPECT_EQ(lost.front(), std::make_pair(27, 100000 - MaxItemsPerField));
  EXPECT_EQ(lost[full], std::make_pair(27, 100000));
  EXPECT_EQ(lost.back(), std::make_pair(28, 1));
  EXPECT_TRUE(page.Find(27, full + 1)->Items.empty());
  EXPECT_TRUE(page.Find(28, 2)->Items.empty());
}

// Items, captions, the title and font names longer than their bounds keep their start, a Korean
// letter never split; a cut item is named in the notice.
TEST(LayoutTextTest, LongTextsKeepTheirStart) {
  std::string korean = "a";  // an odd byte, then letters of two bytes each in the code page
  for (int i = 0; i < MaxItemBytes; ++i) korean += "가";
  const std::string ansi = Utf8ToAnsi(korean);
  const std::string fontName(100, 'f');
  const TPageLayout layout = ReadLayoutText(
      LayoutOf({{"002", "30", "0", "1", "1", "1", "1", "0031", fontName, "12", "0034", "1", korean, "004"},
                {"002", "27", "1", "1", "1", "1", "1", "0034", "3", "short", korean, korean, "004"}},
               korean));
  ASSERT_EQ(layout.Fields.size(), 2u);
  const std::string kept = ansi.substr(0, static_cast<std::size_t>(MaxItemBytes) - 1);
  EXPECT_EQ(kept.size() % 2, 1u);  // "a" and whole letters of two bytes
  EXPECT_EQ(layout.Title, kept);
  EXPECT_EQ(layout.Fields[0].Items, std::vector<String>{kept});
  EXPECT_EQ(layout.Fields[0].Attribute.FontName, fontName.substr(0, MaxFontNameBytes));
  EXPECT_EQ(layout.Fields[1].Items, (std::vector<String>{"short", kept, kept}));
  std::vector<std::pair<TSkipReason, int>> reasons;
  for (const TSkippedField& s : layout.Skipped) reasons.emplace_back(s.Reason, s.Count);
  EXPECT_EQ(reasons, (std::vector<std::pair<TSkipReason, int>>{{TSkipReason::LongText, 1},
                                                               {TSkipReason::LongText, 2}}));
  EXPECT_NE(Utf8(LayoutNotice(layout)).find("콤보박스: 글이 너무 길어 2개를 잘랐습니다"), std::string::npos);
}

// Places, sizes and font sizes near int's limits overflowed every sum the page makes of them; they
// are held to what a page can hold, and ordinary ones stand as written.
TEST(LayoutTextTest, PlacesAndSizesAreHeldToWhatAPageHolds) {
  const std::string max = "2147483647", min = "-2147483648";
  const struct {
    std::vector<std::string> numbers;  // left, top, width, height, font size
    std::vector<Integer> held;
  } cases[] = {
      {{"564", "1660", "564", "1660", "72"}, {564, 1660, 564, 1660, 72}},
      {{max, max, max, max, max},
       {MaxLayoutUnits, MaxLayoutUnits, MaxLayoutUnits, MaxLayoutUnits, MaxFontSize}},
      {{min, min, min, min, min},
       {-MaxLayoutUnits, -MaxLayoutUnits, -MaxLayoutUnits, -MaxLayoutUnits, -MaxFontSize}},
      {{"10001", "-10001", "-3", "0", "1001"}, {MaxLayoutUnits, -MaxLayoutUnits, -3, 0, MaxFontSize}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.numbers[0]);
    const auto& n = c.numbers;
    const TPageLayout layout =
        ReadLayoutText(LayoutOf({{"002", "33", "0", n[0], n[1], n[2], n[3], "0031", "Arial", n[4], "004"}}));
    ASSERT_EQ(layout.Fields.size(), 1u);
    const TDIDOSAttribute& a = layout.Fields[0].Attribute;
    EXPECT_EQ((std::vector<Integer>{a.Left, a.Top, a.Width, a.Height, a.FontSize}), c.held);
  }
}

// Fields left out past the first few are counted, not listed: ten megabytes of "004" lines made a
// notice of 161 MB.
TEST(LayoutTextTest, TheNoticeNamesTheFirstFieldsAndCountsTheRest) {
  const auto named = static_cast<std::size_t>(NoticeFieldLines);
  const struct {
    int lines;
    std::size_t kept;
    Integer more;
    std::size_t noticeLines;
    std::string last;
  } cases[] = {
      {NoticeFieldLines, named, 0, 1 + named, "24행 Normal: 항목 정의(002) 없이 만들기(004)가 있습니다"},
      {NoticeFieldLines + 1, named + 1, 0, 2 + named, "... 외 1건"},
      {200000, static_cast<std::size_t>(MaxSkippedKept), 200000 - MaxSkippedKept, 2 + named,
       "... 외 " + std::to_string(200000 - NoticeFieldLines) + "건"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    std::string text = "RUVOV Ver 1.90 For HLV95\r\nx\r\nt\r\n001\r\n";
    for (int i = 0; i < c.lines; ++i) text += "004\r\n";
    const TPageLayout layout = ReadLayoutText(text);
    EXPECT_EQ(layout.Skipped.size(), c.kept);
    EXPECT_EQ(layout.MoreSkipped, c.more);
    const std::string notice = Utf8(LayoutNotice(layout));
    std::vector<std::string> lines;
    std::istringstream in(notice);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines.size(), c.noticeLines);
    EXPECT_EQ(notice.substr(notice.rfind('\n') + 1), c.last);
  }
}

// Each linked kind writes its index at its own position; the kinds with no position of their own
// (doctor, licence, visit and stay dates, specialist) write none, so the patient's digits stand.
TEST(LayoutTextTest, LinkedFieldsWriteTheirOwnPosition) {
  struct Case {
    int kind;
    int position;  // 0: writes nothing
  };
  const Case cases[] = {{1, 1},   {3, 2},   {4, 3},   {5, 4},   {6, 5},   {7, 6},  {9, 7},  {10, 8}, {13, 9},
                        {14, 10}, {15, 11}, {16, 12}, {34, 13}, {38, 14}, {39, 0}, {40, 0}, {41, 0}, {42, 0},
                        {43, 0},  {44, 0},  {19, 0},  {20, 0},  {11, 0},  {12, 0}, {0, 0},  {8, 0},  {27, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    // A birth date and a telephone in group 1 first, then two fields of the kind: the first in
    // group 3, the second (index 2) in group 1.
    const TPageLayout layout = ReadLayoutText(LayoutOf(
        {Record(7, 1, 1, 1, 1, 1, {"0033", "1"}), Record(15, 2, 1, 1, 1, 1, {"0033", "1"}),
         Record(c.kind, 3, 1, 1, 1, 1, {"0033", "3"}), Record(c.kind, 4, 1, 1, 1, 1, {"0033", "1"})}));
    ASSERT_TRUE(layout.Skipped.empty());
    const int second = c.kind == 7 ? 3 : c.kind == 15 ? 3 : 2;
    for (int position = 1; position <= TLinkGroups::MobilePosition; ++position) {
      int expected = position == 6 ? 1 : position == 11 ? 1 : 0;
      if (position == c.position) expected = second;
      EXPECT_EQ(layout.LinkGroups.Index(1, position), expected) << "position " << position;
    }
    EXPECT_EQ(layout.LinkGroups.Index(3, c.position == 0 ? 1 : c.position), c.position == 0 ? 0 : second - 1);
  }
  // A doctor field of group 0 joins no group either.
  const TPageLayout doctor = ReadLayoutText(LayoutOf({Record(19, 0, 1, 1, 1, 1), Record(20, 0, 1, 1, 1, 1)}));
  EXPECT_EQ(doctor.LinkGroups.Text(1), std::string(16, '0'));
}

// Korean text on every line that holds text, and Korean where numbers and tags belong.
TEST(LayoutTextTest, KoreanTextEverywhere) {
  const TPageLayout layout = ReadLayoutText(LinesOf({"RUVOV Ver 1.90 For HLV95",
                                                     "한글 설명 줄",
                                                     "건강 진단서 (갑)",
                                                     "001",
                                                     "한글 줄은 건너뜀",
                                                     "002",
                                                     "27",
                                                     "1",
                                                     "10",
                                                     "10",
                                                     "200",
                                                     "20",
                                                     "0031",
                                                     "맑은 고딕",
                                                     "11",
                                                     "0034",
                                                     "2",
                                                     "가나다라마바사아자차카타파하",
                                                     "똠방각하",
                                                     "004",
                                                     "002",
                                                     "30",
                                                     "0",
                                                     "10",
                                                     "40",
                                                     "300",
                                                     "20",
                                                     "0034",
                                                     "1",
                                                     "진   단   서",
                                                     "004",
                                                     "002",
                                                     "0",
                                                     "2",
                                                     "10",
                                                     "70",
                                                     "400",
                                                     "60",
                                                     "0031",
                                                     "궁서",
                                                     "9",
                                                     "0037가",
                                                     "004",
                                                     "001"}));
  EXPECT_EQ(layout.Outcome, TLayoutOutcome::Built);
  EXPECT_EQ(Utf8(layout.Title), "건강 진단서 (갑)");
  ASSERT_EQ(layout.Fields.size(), 3u);
  EXPECT_EQ(Utf8(layout.Fields[0].Attribute.FontName), "맑은 고딕");
  EXPECT_EQ(Utf8(layout.Fields[0].Items[1]), "똠방각하");
  EXPECT_EQ(Utf8(layout.Fields[1].Items[0]), "진   단   서");
  EXPECT_EQ(Utf8(layout.Fields[2].Attribute.FontName), "궁서");
  EXPECT_TRUE(layout.Fields[2].Attribute.Border);

  EXPECT_EQ(ReadLayoutText(LinesOf({"RUVOV Ver 1.90 For HLV95", "", "", "001", "002", "삼"})).Outcome,
            TLayoutOutcome::Stopped);
}

TEST(LayoutTextTest, KindTable) {
  EXPECT_EQ(Utf8(FieldKindInfo(1).Name), "차트번호");
  EXPECT_EQ(Utf8(FieldKindInfo(34).Hint), "피보험자 주등록번호 입력란 만들기");
  EXPECT_EQ(Utf8(FieldKindInfo(44).Hint), "수진자 입원기간 입력란 만들기");
  EXPECT_EQ(FieldKindInfo(30).Capacity, 640);
  EXPECT_EQ(FieldKindInfo(0).Capacity, 72);
  EXPECT_EQ(FieldKindInfo(36).Maker, TFieldMaker::Nothing);
  EXPECT_EQ(FieldKindInfo(45).Maker, TFieldMaker::Nothing);
  EXPECT_EQ(FieldKindInfo(-1).Maker, TFieldMaker::Nothing);
  int tabKinds = 0;
  for (int kind = 0; kind < FieldKindCount; ++kind) {
    const TFieldKindInfo& info = FieldKindInfo(kind);
    tabKinds += info.HasTabEntry ? 1 : 0;
    EXPECT_EQ(info.Maker == TFieldMaker::Clinic, kind >= 17 && kind <= 26) << kind;
    EXPECT_EQ(info.Maker == TFieldMaker::Inline, kind >= 27 && kind <= 33) << kind;
  }
  EXPECT_EQ(tabKinds, 21);
}

}  // namespace
}  // namespace halvoy::test
