/*
 * Checks three helpers of the report pages: text search in a recorded page, the collection of data
 * sets from a form and from data modules, and the table of report classes. The search cases run
 * against pages painted here with QPainter, so they need no stored report. The collection test
 * builds small owner trees and compares both the names and the objects listed, in order. The class
 * test compares the table with what GetClass returns for the same names.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>
#include <vector>

#include "Common/dataset/MemDataSet.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/DataModule.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/QtText.h"
#include "reports/pages/RpExtra.h"
#include "reports/pages/RpPagePicture.h"
#include "tests/reports/ReportsTestSupport.h"

namespace halvoy {
namespace {

using test::Ansi;

// Each text is a drawText call of its own, 20 units below the last, after a rectangle that puts a
// record without text into the picture.
std::unique_ptr<TRpPagePicture> Page(const std::vector<String>& texts) {
  auto page = std::make_unique<TRpPagePicture>();
  QPainter painter(&page->Picture());
  painter.setFont(QFont("NanumGothic", 10));
  painter.drawRect(10, 10, 100, 50);
  int y = 30;
  for (const String& text : texts) {
    painter.drawText(20, y, ToQString(text));
    y += 20;
  }
  // Recording has to be closed before the picture is read, and the painter must let go of it
  // before the page is handed to the caller.
  painter.end();
  return page;
}

// "갂" is 81 41 and "갵" 81 61: their trail bytes are the letters 'A' and 'a'.
const String kGak = "\x81\x41";
// Upper-casing byte by byte would turn 81 61 into 81 41, so this character would wrongly match
// kGak.
const String kGat = "\x81\x61";

TEST(RpExtraTest, TextIsFoundInsideAPage) {
  const auto totals = Page({"Sum", "TOTAL amount", Ansi("진단서 합계")});
  const auto trail = Page({kGat + "x"});
  const auto empty = Page({});
  struct TCase {
    const TRpPagePicture* page;
    String text;
    bool matchCase;
    bool found;
  } cases[] = {
      {totals.get(), "total", false, true},
      {totals.get(), "total", true, false},
      {totals.get(), "TOTAL", true, true},
      {totals.get(), "L AM", false, true},
      {totals.get(), "sum", false, true},
      {totals.get(), "nothing", false, false},
      {totals.get(), Ansi("진단서"), false, true},
      {totals.get(), Ansi("합계"), true, true},
      {totals.get(), Ansi("진단"), true, true},
      {totals.get(), Ansi("합격"), false, false},
      // Upper-casing leaves double-byte characters whole, and a match starts on a character.
      {trail.get(), kGak, false, false},
      {trail.get(), kGat, false, true},
      {trail.get(), kGat + "X", false, true},
      {trail.get(), kGat + "X", true, false},
      {trail.get(), "a", true, false},
      {trail.get(), "A", false, false},
      {empty.get(), "a", false, false},
      {empty.get(), "", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(ToQString(c.text).toStdString() + (c.matchCase ? " (match case)" : ""));
    EXPECT_EQ(FindTextInMetafile(c.text, *c.page, c.matchCase), c.found);
  }
}

// The expected order is depth first, in order of creation: qryB and qryC, nested under panel, come
// before qryD, which a walk level by level would list second. Form entries precede those of the
// modules.
TEST(RpExtraTest, DataSetsOfAFormAndOfTheDataModulesAreCollected) {
  const TOwned<TComponent> form(Create<TComponent>(nullptr));
  auto named = [](TComponent* component, const char* name) {
    component->SetName(name);
    return component;
  };
  TComponent* qryA = named(Create<TMemDataSet>(form.get()), "qryA");
  TComponent* panel = named(Create<TComponent>(form.get()), "panel");
  TComponent* qryB = named(Create<TMemDataSet>(panel), "qryB");
  TComponent* inner = named(Create<TComponent>(panel), "inner");
  TComponent* qryC = named(Create<TMemDataSet>(inner), "qryC");
  named(Create<TComponent>(form.get()), "label");
  TComponent* qryD = named(Create<TMemDataSet>(form.get()), "qryD");

  // The modules are never passed to CollectDataSets; it has to find them by itself. The second
  // qryA shows that equal names are both kept, and qryHidden, owned by holder and not by the
  // module itself, is expected to be left out.
  const TOwned<TDataModule> first(Create<TDataModule>(nullptr));
  TComponent* moduleA = named(Create<TMemDataSet>(first.get()), "qryA");
  TComponent* holder = named(Create<TComponent>(first.get()), "holder");
  named(Create<TMemDataSet>(holder), "qryHidden");
  const TOwned<TDataModule> second(Create<TDataModule>(nullptr));
  TComponent* qryE = named(Create<TMemDataSet>(second.get()), "qryE");

  struct TExpected {
    String name;
    TComponent* dataSet;
  };
  // ASSERT_EQ leaves only this lambda, but that is enough to keep the loop from indexing a list of
  // the wrong length.
  auto check = [](const TStringList& list, const std::vector<TExpected>& expected) {
    ASSERT_EQ(list.Count(), static_cast<Integer>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(list.Strings(static_cast<Integer>(i)), expected[i].name) << i;
      EXPECT_EQ(list.Objects(static_cast<Integer>(i)), expected[i].dataSet) << i;
    }
  };
  {
    SCOPED_TRACE("form and data modules");
    check(
        *CollectDataSets(form.get(), true),
        {{"qryA", qryA}, {"qryB", qryB}, {"qryC", qryC}, {"qryD", qryD}, {"qryA", moduleA}, {"qryE", qryE}});
  }
  {
    SCOPED_TRACE("form alone");
    check(*CollectDataSets(form.get(), false),
          {{"qryA", qryA}, {"qryB", qryB}, {"qryC", qryC}, {"qryD", qryD}});
  }
  {
    SCOPED_TRACE("data modules alone");
    check(*CollectDataSets(nullptr, true), {{"qryA", moduleA}, {"qryE", qryE}});
  }
  EXPECT_EQ(CollectDataSets(nullptr, false)->Count(), 0);
}

// Stored reports name these classes in this order; a class this engine has is found by its name.
TEST(RpExtraTest, TheStoredReportClassesAreRegisteredByName) {
  const char* names[] = {"TBandReport", "TRpBand", "TRpGroup", "TRpSubDetail", "TRpExpr",
                         "TRpShape",    "TTable",  "TQuery",   "TRpChildBand"};
  const auto& classes = ReportClasses();
  for (std::size_t i = 0; i < classes.size(); ++i) {
    EXPECT_STREQ(classes[i].Name, names[i]);
    // An entry may carry a null class; GetClass must then give null for that name too, and the
    // ClassName check below is skipped.
    EXPECT_EQ(GetClass(classes[i].Name), classes[i].Class) << classes[i].Name;
    if (classes[i].Class != nullptr) {
      EXPECT_STREQ(classes[i].Class->ClassName(), classes[i].Name);
    }
  }
  // The engine's controls are among them.
  EXPECT_NE(GetClass("TRpExpr"), nullptr);
  EXPECT_NE(GetClass("TRpShape"), nullptr);
}

}  // namespace
}  // namespace halvoy
