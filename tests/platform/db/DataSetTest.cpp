/*
 * Tests how a dataset behaves as seen by its callers: moving between rows, buffering, bookmarks,
 * editing, field binding, calculated and lookup fields, filters, searches and nested datasets.
 * Most tests take a small dataset whose IDs run from 1, act on it, and compare rows, state and
 * error text with fixed expectations. Order matters as much as outcome, so event logs and data
 * links record notifications as text, which is compared as one joined string. Logs are attached or
 * cleared after the setup, so that they hold just the notifications of the step under test.
 * Several tables run their steps on one shared dataset, where a step starts from what the previous
 * one left.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/db/FieldDefs.h"
#include "tests/platform/db/DbTestSupport.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test {
namespace {

// Looks the field up by name at each call instead of keeping a pointer, because default fields are
// destroyed on close and made anew on open.
Integer Id(TDataSet* ds) { return ds->FieldByName("ID")->AsInteger(); }

// --- Navigation ---

struct NavStep {
  // Name of the operation, matched as text by RunStep.
  const char* op;
  // Distance for "MoveBy" or target row for "RecNo"; the other operations ignore it.
  Integer arg;
  // Also serves as the expected RecNo, since the rows of MakePeople carry IDs equal to their
  // one-based position.
  Integer expectId;
  // The flags tell more than the position: a cursor can stand on the last row with Eof either set
  // or not, depending on how it got there.
  bool bof;
  bool eof;
  Integer moved;  // MoveBy's result, for "MoveBy" steps
};

// Translates a step's name into the dataset call, for the navigation and the ring tests alike. A
// name that matches nothing does nothing, so a misspelt step shows up only as a failed
// expectation.
void RunStep(TDataSet* ds, const NavStep& step, Integer& moved) {
  const std::string op = step.op;
  // Reset first, so that steps other than MoveBy report 0 and can be compared with the table
  // without a special case.
  moved = 0;
  if (op == "First")
    ds->First();
  else if (op == "Last")
    ds->Last();
  else if (op == "Next")
    ds->Next();
  else if (op == "Prior")
    ds->Prior();
  else if (op == "MoveBy")
    moved = ds->MoveBy(step.arg);
  else if (op == "RecNo")
    ds->SetRecNo(step.arg);
}

TEST(DataSetNavigation, StepsFollowTheRows) {
  auto ds = MakePeople(5);
  // The steps build on each other. From row 4, MoveBy(-10) gets no further than row 1: it returns
  // -3, the distance really covered, and sets Bof. Likewise MoveBy(10) from row 3 stops at row 5
  // and returns 2. Last sets Eof at once, and a further Next stays on row 5. Prior from there
  // clears Eof and lands on row 4.
  const NavStep steps[] = {
      {"First", 0, 1, true, false, 0},   {"Next", 0, 2, false, false, 0},
      {"Next", 0, 3, false, false, 0},   {"Prior", 0, 2, false, false, 0},
      {"Last", 0, 5, false, true, 0},    {"Next", 0, 5, false, true, 0},
      {"Prior", 0, 4, false, false, 0},  {"MoveBy", -10, 1, true, false, -3},
      {"Prior", 0, 1, true, false, 0},   {"MoveBy", 2, 3, false, false, 2},
      {"MoveBy", 10, 5, false, true, 2}, {"RecNo", 2, 2, false, false, 0},
      {"MoveBy", 0, 2, false, false, 0},
  };
  for (const NavStep& step : steps) {
    Integer moved = 0;
    RunStep(ds.get(), step, moved);
    SCOPED_TRACE(std::string(step.op) + " " + std::to_string(step.arg));
    EXPECT_EQ(Id(ds.get()), step.expectId);
    EXPECT_EQ(ds->Bof(), step.bof);
    EXPECT_EQ(ds->Eof(), step.eof);
    EXPECT_EQ(ds->RecNo(), step.expectId);
    EXPECT_EQ(moved, step.moved);
  }
  // Asked at the end, to show that no amount of moving changes the count.
  EXPECT_EQ(ds->RecordCount(), 5);
}

TEST(DataSetNavigation, EmptyDataSetIsBofAndEof) {
  auto ds = MakePeople(0);
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  // Moving in an empty dataset is allowed: neither call raises, and both flags remain a true
  // description.
  ds->Next();
  ds->Last();
  EXPECT_TRUE(ds->Eof());
  // The fields exist even without a row; their value is null rather than an error.
  EXPECT_TRUE(ds->FieldByName("ID")->IsNull());
  // Record numbers start at 1, so 0 stands for having no current record.
  EXPECT_EQ(ds->RecNo(), 0);
}

TEST(DataSetNavigation, ScrollEventsOnlyWhenMoving) {
  auto ds = MakePeople(3);
  TEventLog log;
  // Attached after the dataset was opened, so the events of that first open are not in the log.
  log.Attach(ds.get());
  ds->Next();
  EXPECT_EQ(log.Joined(), "BeforeScroll AfterScroll");
  log.Clear();
  // Goes from row 2 to row 3 and so logs a full pair; the Next after it has nowhere to go, which
  // leaves its BeforeScroll without an AfterScroll.
  ds->Last();
  ds->Next();  // at the end: BeforeScroll only
  EXPECT_EQ(log.Joined(), "BeforeScroll AfterScroll BeforeScroll");
}

TEST(DataSetNavigation, OpenAndCloseEvents) {
  auto ds = MakePeople(2);
  TEventLog log;
  log.Attach(ds.get());
  ds->Close();
  ds->Open();
  // Opening ends with an AfterScroll that has no BeforeScroll, because arriving on the first row
  // is reported but there was no row to leave.
  EXPECT_EQ(log.Joined(), "BeforeClose AfterClose BeforeOpen AfterOpen AfterScroll");
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(Id(ds.get()), 1);
}

// Fails after the descendant's open has made its fields.
class TFailingOpenDataSet : public TVectorDataSet {
 public:
  using TVectorDataSet::TVectorDataSet;

 protected:
  void InternalOpen() override {
    // The base runs first so that the default fields exist when the error comes. The failed open
    // then has something to undo, which the "open fails" case checks by expecting no fields.
    TVectorDataSet::InternalOpen();
    // The dataset in this test has no name, so the message arrives without a prefix; a named one
    // puts its name in front, as the tests on wrong states show.
    DatabaseError("no cursor", this);
  }
};

TEST(DataSetNavigation, DefaultFieldsOnlyWhileOpenWithoutPersistentFields) {
  const struct {
    const char* name;
    // Makes a field for ID before opening. One such field is enough to stop default fields from
    // being made, so NAME gets none and the count is 1 instead of 2.
    bool persistent;
    bool failOpen;
    bool defaultFields;
    // Field count after the attempt to open, which is 0 when the open failed.
    Integer openFieldCount;
  } cases[] = {
      {"no persistent fields", false, false, true, 2},
      {"a persistent field", true, false, false, 1},
      {"open fails", false, true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TOwned<TVectorDataSet> ds(c.failOpen ? Create<TFailingOpenDataSet>(nullptr)
                                         : Create<TVectorDataSet>(nullptr));
    ds->AddColumn("ID", ftInteger);
    ds->AddColumn("NAME", ftString, 10);
    if (c.persistent) {
      // The definitions are brought up to date from the columns first, because Items(0), the
      // definition of ID, is what makes the field.
      ds->FieldDefs()->Update();
      ds->FieldDefs()->Items(0)->CreateField(ds.get());
    }
    if (c.failOpen)
      EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->Open(); }), "no cursor");
    else
      ds->Open();
    EXPECT_EQ(ds->DefaultFields(), c.defaultFields);
    EXPECT_EQ(ds->FieldCount(), c.openFieldCount);
    if (c.openFieldCount > 0) {
      // Field numbers are one-based positions among the definitions, so the first column has
      // number 1.
      EXPECT_EQ(ds->FieldByName("ID")->FieldNo(), 1);
    }
    // Also called after the failed open, where closing a dataset that never became active must
    // pass without an error.
    ds->Close();
    EXPECT_FALSE(ds->DefaultFields());
    // Closing destroys default fields but keeps the persistent one, which is ready for the next
    // open.
    EXPECT_EQ(ds->FieldCount(), c.persistent ? 1 : 0);
  }
}

// --- Buffer ring ---

struct RingStep {
  // Same operation names as in NavStep, since RunStep carries out both.
  const char* op;
  Integer arg;
  // Rows count from 0 here, whereas IDs count from 1.
  std::vector<Integer> ring;  // row of each buffer
  // Index into the ring, not a row number: with ring {3, 4, 5, 6} and active 2 the current row is
  // 5, whose ID is 6.
  Integer active;
  Integer linkActive;
  // What the link heard during this step alone, in order.
  const char* linkEvents;
};

TEST(DataSetBufferRing, RingScrollsWithBufferCountAboveOne) {
  auto ds = MakePeople(10);
  auto source = MakeOwned<TDataSource>(nullptr);
  source->SetDataSet(ds.get());
  TLogDataLink link;
  // Set before the link is connected, so it is the connecting that brings the dataset to four
  // buffers.
  link.SetBufferCount(4);
  link.SetDataSource(source.get());
  ASSERT_EQ(ds->BufferCount(), 4);
  // The window moves no further than it must. MoveBy(3) stays inside {0, 1, 2, 3}, so the link
  // hears Scrolled(0). MoveBy(-4) from row 5 goes to row 1, two rows above the window {3, 4, 5,
  // 6}, which gives {1, 2, 3, 4} and Scrolled(-2). First, Last and RecNo fill the ring anew and
  // report DataSetChanged instead of a distance. RecNo 5 is row 4 and comes to lie at index 1, not
  // at an edge.
  const RingStep steps[] = {
      {"First", 0, {0, 1, 2, 3}, 0, 0, "CheckBrowseMode DataSetChanged"},
      {"MoveBy", 3, {0, 1, 2, 3}, 3, 3, "CheckBrowseMode Scrolled(0)"},
      {"Next", 0, {1, 2, 3, 4}, 3, 3, "CheckBrowseMode Scrolled(1)"},
      {"MoveBy", 2, {3, 4, 5, 6}, 3, 3, "CheckBrowseMode Scrolled(2)"},
      {"Prior", 0, {3, 4, 5, 6}, 2, 2, "CheckBrowseMode Scrolled(0)"},
      {"MoveBy", -4, {1, 2, 3, 4}, 0, 0, "CheckBrowseMode Scrolled(-2)"},
      {"Last", 0, {6, 7, 8, 9}, 3, 3, "CheckBrowseMode DataSetChanged"},
      {"RecNo", 5, {3, 4, 5, 6}, 1, 1, "CheckBrowseMode DataSetChanged"},
  };
  for (const RingStep& step : steps) {
    SCOPED_TRACE(std::string(step.op) + " " + std::to_string(step.arg));
    // Drops what connecting or the previous step logged, so that linkEvents covers one step.
    link.Clear();
    Integer moved = 0;
    // RunStep reads just the name and the argument; the expectations of the NavStep are filled
    // with unused values.
    RunStep(ds.get(), {step.op, step.arg, 0, false, false, 0}, moved);
    std::vector<Integer> ring;
    // Goes up to the number of filled buffers, since buffers beyond it hold no row.
    for (Integer i = 0; i < ds->BufferedRecordCount(); ++i) ring.push_back(ds->RowOfBuffer(i));
    EXPECT_EQ(ring, step.ring);
    EXPECT_EQ(ds->ActiveRecord(), step.active);
    EXPECT_EQ(link.ActiveRecord(), step.linkActive);
    EXPECT_EQ(link.RecordCount(), 4);
    EXPECT_EQ(link.Joined(), step.linkEvents);
    // Ties the two views together: the field values must come from the buffer the ring calls
    // active. The added 1 turns a row into its ID.
    EXPECT_EQ(Id(ds.get()), step.ring[static_cast<std::size_t>(step.active)] + 1);
  }
  link.SetDataSource(nullptr);
}

TEST(DataSetBufferRing, GrowingAndShrinkingKeepsTheActiveRecord) {
  auto ds = MakePeople(10);
  auto source = MakeOwned<TDataSource>(nullptr);
  source->SetDataSet(ds.get());
  TLogDataLink link;
  link.SetDataSource(source.get());
  // Six rows on from ID 1 is ID 7, far enough from the start that a ring of five cannot simply be
  // filled from the first row.
  ds->MoveBy(6);
  // The link is already connected, so the new count reaches the dataset at once and the ring is
  // refilled around the current record.
  link.SetBufferCount(5);
  EXPECT_EQ(ds->BufferCount(), 5);
  EXPECT_EQ(ds->BufferedRecordCount(), 5);
  EXPECT_EQ(Id(ds.get()), 7);
  // Shrinking has to keep the buffer of the current record, whichever index it had among the five.
  link.SetBufferCount(2);
  EXPECT_EQ(ds->BufferCount(), 2);
  EXPECT_EQ(Id(ds.get()), 7);
  // The moves check that the underlying cursor still agrees with the ring after resizing: one
  // forward to 8, then two back to 6. Had resizing left the cursor on another row, a wrong record
  // would be read here.
  ds->Next();
  EXPECT_EQ(Id(ds.get()), 8);
  ds->Prior();
  ds->Prior();
  EXPECT_EQ(Id(ds.get()), 6);
  link.SetDataSource(nullptr);
  // Without a link asking for more, the dataset falls back to one buffer and still keeps its
  // current record.
  EXPECT_EQ(ds->BufferCount(), 1);
  EXPECT_EQ(Id(ds.get()), 6);
}

TEST(DataSetBufferRing, ShortDataSetFillsPartOfTheRing) {
  auto ds = MakePeople(2);
  auto source = MakeOwned<TDataSource>(nullptr);
  source->SetDataSet(ds.get());
  TLogDataLink link;
  link.SetBufferCount(5);
  link.SetDataSource(source.get());
  // The buffer count is what was asked for; this is how many of the buffers hold a row. With two
  // rows and five buffers, the link sees two records.
  EXPECT_EQ(ds->BufferedRecordCount(), 2);
  EXPECT_EQ(link.RecordCount(), 2);
  ds->Last();
  // A zero-based index, so the second of two rows is 1.
  EXPECT_EQ(link.ActiveRecord(), 1);
  link.SetDataSource(nullptr);
}

// The ring's protected steps, to move buffers directly.
class TRingDataSet : public TVectorDataSet {
 public:
  using TDataSet::Buffers;
  using TDataSet::MoveBuffer;
  using TDataSet::SetBufferCount;
  using TVectorDataSet::TVectorDataSet;
};

TEST(DataSetBufferRing, MoveBufferCarriesOneBufferAndShiftsTheRest) {
  // Every move over rings of one to four buffers (and the spare), each way, by one place and more.
  for (Integer count = 1; count <= 4; ++count) {
    // A fresh dataset for each ring size. It has no rows, as the test follows the buffer pointers
    // and not their contents.
    auto ds = MakeOwned<TRingDataSet>(nullptr);
    ds->AddColumn("ID", ftInteger);
    ds->Open();
    ds->SetBufferCount(count);
    // One slot more than the count, because the spare buffer takes part in moves too.
    const Integer slots = count + 1;
    for (Integer from = 0; from < slots; ++from) {
      for (Integer to = 0; to < slots; ++to) {
        SCOPED_TRACE(std::to_string(count) + ": " + std::to_string(from) + " -> " + std::to_string(to));
        // Read from the ring as it stands, not from its first layout: the moves pile up within one
        // ring size, and each is judged against the order just before it.
        std::vector<TRecordBuffer> expected;
        for (Integer i = 0; i < slots; ++i) expected.push_back(ds->Buffers(i));
        const TRecordBuffer moved = expected[static_cast<std::size_t>(from)];
        // Taking the buffer out and putting it back at the target is the plain model of the move.
        // For {a, b, c} and 0 -> 2, erasing gives {b, c} and inserting at 2 gives {b, c, a}. When
        // both places are equal, the order comes back unchanged.
        expected.erase(expected.begin() + from);
        expected.insert(expected.begin() + to, moved);
        ds->MoveBuffer(from, to);
        std::vector<TRecordBuffer> ring;
        for (Integer i = 0; i < slots; ++i) ring.push_back(ds->Buffers(i));
        // Pointers are compared, so a lost or doubled buffer fails the test as surely as a wrong
        // order.
        EXPECT_EQ(ring, expected);
      }
    }
  }
}

// --- Bookmarks ---

TEST(DataSetBookmark, GotoReturnsToTheRecord) {
  auto ds = MakePeople(8);
  ds->MoveBy(4);
  const TBookmark mark = ds->GetBookmark();
  // An assertion rather than an expectation, since everything below depends on having a bookmark.
  ASSERT_FALSE(mark.empty());
  EXPECT_TRUE(ds->BookmarkValid(mark));
  ds->First();
  const TBookmark first = ds->GetBookmark();
  // Bookmarks compare by the order of their records: the first row comes before the fifth, which
  // gives -1, and swapping the two gives 1.
  EXPECT_EQ(ds->CompareBookmarks(first, mark), -1);
  EXPECT_EQ(ds->CompareBookmarks(mark, first), 1);
  EXPECT_EQ(ds->CompareBookmarks(mark, mark), 0);
  ds->GotoBookmark(mark);
  EXPECT_EQ(Id(ds.get()), 5);
  // Moving on from the bookmark proves that the cursor went there too, and not just the values
  // shown.
  ds->Next();
  EXPECT_EQ(Id(ds.get()), 6);
}

TEST(DataSetBookmark, DeletedRecordBookmarkIsInvalid) {
  auto ds = MakePeople(3);
  ds->Next();
  const TBookmark mark = ds->GetBookmark();
  ds->Delete();
  // After a delete the following record becomes current, here ID 3 in place of ID 2.
  EXPECT_EQ(Id(ds.get()), 3);
  EXPECT_FALSE(ds->BookmarkValid(mark));
  // The bookmark still has its content but its record is gone. Going to it raises, and the current
  // record is left where it was.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->GotoBookmark(mark); }), "Record not found");
  EXPECT_EQ(Id(ds.get()), 3);
}

TEST(DataSetBookmark, NoBookmarkWhileInsertingOrEmpty) {
  auto ds = MakePeople(0);
  EXPECT_TRUE(ds->GetBookmark().empty());
  ds->Insert();
  // A record being inserted has no place among the rows yet, so there is nothing to mark.
  EXPECT_TRUE(ds->GetBookmark().empty());
  ds->Cancel();
  ds->GotoBookmark({});  // nothing happens
}

// --- Editing ---

struct EditCase {
  const char* name;
  // Runs on a newly made dataset of three rows whose current record is the first.
  std::function<void(TDataSet*)> action;
  const char* events;
  // Rows left afterwards; 3 means that nothing was added or removed for good.
  Integer rows;
};

TEST(DataSetEditing, EventOrder) {
  // An insert moves to a new record, so it scrolls on the way in, and cancelling it scrolls again
  // on the way back. An edit stays on its record, so cancelling that logs no scroll. Pending
  // changes are settled before a move: a modified record is posted, an unmodified one cancelled.
  const EditCase cases[] = {
      {"edit+post",
       [](TDataSet* ds) {
         ds->Edit();
         ds->FieldByName("NAME")->SetAsString("x");
         ds->Post();
       },
       "BeforeEdit AfterEdit BeforePost AfterPost", 3},
      {"insert+post",
       [](TDataSet* ds) {
         ds->Insert();
         ds->FieldByName("ID")->SetAsInteger(9);
         ds->Post();
       },
       "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll BeforePost AfterPost", 4},
      {"append+cancel",
       [](TDataSet* ds) {
         ds->Append();
         ds->Cancel();
       },
       "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll BeforeCancel BeforeScroll AfterCancel "
       "AfterScroll",
       3},
      {"edit+cancel",
       [](TDataSet* ds) {
         ds->Edit();
         ds->Cancel();
       },
       "BeforeEdit AfterEdit BeforeCancel AfterCancel", 3},
      {"delete", [](TDataSet* ds) { ds->Delete(); }, "BeforeDelete BeforeScroll AfterDelete AfterScroll", 2},
      {"edit, modify, then scroll posts",
       [](TDataSet* ds) {
         ds->Edit();
         ds->FieldByName("NAME")->SetAsString("y");
         // The record was modified, so moving on posts it first; the post events come before
         // BeforeScroll.
         ds->Next();
       },
       "BeforeEdit AfterEdit BeforePost AfterPost BeforeScroll AfterScroll", 3},
      {"edit unmodified then scroll cancels",
       [](TDataSet* ds) {
         ds->Edit();
         // Nothing was changed, so moving on cancels the edit and no post events appear.
         ds->Next();
       },
       "BeforeEdit AfterEdit BeforeCancel AfterCancel BeforeScroll AfterScroll", 3},
      {"delete while inserting cancels",
       [](TDataSet* ds) {
         ds->Insert();
         // The new record was never posted, so deleting it amounts to a cancel: no delete events
         // are logged and all three rows remain.
         ds->Delete();
       },
       "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll BeforeCancel BeforeScroll AfterCancel "
       "AfterScroll",
       3},
      {"insert unmodified then scroll cancels",
       [](TDataSet* ds) {
         ds->Insert();
         // Two scroll pairs follow: one from the cancelled insert returning to its old record, and
         // one from Next itself.
         ds->Next();
       },
       "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll BeforeCancel BeforeScroll AfterCancel "
       "AfterScroll BeforeScroll AfterScroll",
       3},
      {"refresh", [](TDataSet* ds) { ds->Refresh(); }, "BeforeRefresh AfterRefresh", 3},
      {"refresh while editing posts after the before-refresh event",
       [](TDataSet* ds) {
         ds->Edit();
         ds->FieldByName("NAME")->SetAsString("z");
         // BeforeRefresh comes first and the pending edit is posted after it, so a handler of that
         // event still sees the dataset in edit state.
         ds->Refresh();
       },
       "BeforeEdit AfterEdit BeforeRefresh BeforePost AfterPost AfterRefresh", 3},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto ds = MakePeople(3);
    TEventLog log;
    log.Attach(ds.get());
    c.action(ds.get());
    EXPECT_EQ(log.Joined(), c.events);
    // Every case has to finish its own edit, whether by posting, cancelling or moving on.
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->RowCount(), c.rows);
  }
}

TEST(DataSetEditing, InsertGoesBeforeTheCurrentRecordAndAppendAtTheEnd) {
  auto ds = MakePeople(3);
  ds->Next();
  // The current record is ID 2 on row 2. The new one takes that row and pushes ID 2 to row 3.
  ds->InsertRecord({20, "twenty", 1.0});
  EXPECT_EQ(Id(ds.get()), 20);
  EXPECT_EQ(ds->RecNo(), 2);
  ds->AppendRecord({30, "thirty", 2.0});
  // Four rows existed after the insert, so the appended one is the fifth, wherever the cursor
  // stood.
  EXPECT_EQ(ds->RecNo(), 5);
  std::vector<Integer> ids;
  for (ds->First(); !ds->Eof(); ds->Next()) ids.push_back(Id(ds.get()));
  EXPECT_EQ(ids, (std::vector<Integer>{1, 20, 2, 3, 30}));
}

TEST(DataSetEditing, EditedValuesArePostedAndCancelledValuesDropped) {
  auto ds = MakePeople(2);
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("changed");
  EXPECT_TRUE(ds->Modified());
  // During an edit both values can be read: the old one from before the edit and the new one as
  // written.
  EXPECT_EQ(ds->FieldByName("NAME")->OldValue(), Variant("N1"));
  EXPECT_EQ(ds->FieldByName("NAME")->NewValue(), Variant("changed"));
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "N1");
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("posted");
  ds->Post();
  EXPECT_FALSE(ds->Modified());
  // Leaves the record and comes back, so that the value is read from the stored row and not from
  // the buffer it was edited in.
  ds->Last();
  ds->First();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "posted");
  EXPECT_EQ(ds->FieldByName("NAME")->CurValue(), Variant("posted"));
}

TEST(DataSetEditing, OldValueOfInsertedRecordIsNull) {
  auto ds = MakePeople(1);
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(5);
  // An inserted record has no earlier version, so its old value is null even after the field was
  // set.
  EXPECT_TRUE(VarIsNull(ds->FieldByName("ID")->OldValue()));
  ds->Cancel();
}

// Answers a failed post with a preset action and keeps the message, so that one class serves fail,
// abort and retry.
class ErrorHandlers : public TObject {
 public:
  TDataAction action = daFail;
  int calls = 0;
  std::string message;
  void OnError(TDataSet* ds, EDatabaseError& e, TDataAction& act) {
    ++calls;
    message = e.Message();
    // The dataset reads its instruction from this reference once the handler returns.
    act = action;
    if (action == daRetry) {
      // Mends the cause before the retry. Without it the second attempt would meet the same
      // missing value and come back here.
      ds->FieldByName("NAME")->SetAsString("filled");
    }
  }
};

TEST(DataSetEditing, PostErrorEventActions) {
  struct Case {
    TDataAction action;
    const char* raised;
    int rows;
  };
  const Case cases[] = {
      {daFail, "Field 'NAME' must have a value", 1},
      {daAbort, "<other: Operation aborted>", 1},
      {daRetry, "<none>", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    auto ds = MakePeople(1);
    // Makes Post fail on purpose: the test fills in ID alone and leaves the required NAME null.
    ds->FieldByName("NAME")->SetRequired(true);
    ErrorHandlers handlers;
    handlers.action = c.action;
    ds->OnPostError = MakeMethod<&ErrorHandlers::OnError>(&handlers);
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(7);
    EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->Post(); }), c.raised);
    // One call even for the retry, since the second attempt finds NAME filled and succeeds.
    EXPECT_EQ(handlers.calls, 1);
    EXPECT_EQ(handlers.message, "Field 'NAME' must have a value");
    // After fail or abort the record is still being inserted. Cancelling drops it, which leaves 1
    // row, while the retry has already posted and has 2.
    if (ds->State() == dsInsert) ds->Cancel();
    EXPECT_EQ(ds->RowCount(), c.rows);
  }
}

TEST(DataSetEditing, EditOnEmptyDataSetInserts) {
  auto ds = MakePeople(0);
  ds->Edit();
  // With no record to edit, Edit starts a new one instead of raising.
  EXPECT_EQ(ds->State(), dsInsert);
  ds->Cancel();
}

// --- Bad input ---

TEST(DataSetErrors, WrongStateAndUnknownNames) {
  auto ds = MakePeople(2);
  // Errors raised for the dataset carry this name as a prefix. Errors about a field's value or
  // type name the field and have no prefix.
  ds->SetName("People");
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  // The order of the cases counts. "bad integer text" starts an edit and leaves it open, and "bad
  // float text" needs that: in browse state it would raise the message about edit mode before
  // looking at the text.
  const Case cases[] = {
      {"write in browse", [&] { ds->FieldByName("ID")->SetAsInteger(3); },
       "People: Dataset not in edit or insert mode"},
      {"unknown field", [&] { ds->FieldByName("NOPE"); }, "People: Field 'NOPE' not found"},
      {"post in browse", [&] { ds->Post(); }, "People: Dataset not in edit or insert mode"},
      {"bad integer text",
       [&] {
         ds->Edit();
         ds->FieldByName("ID")->SetAsString("12x");
       },
       "'12x' is not a valid integer value for field 'ID'"},
      {"bad float text", [&] { ds->FieldByName("AMOUNT")->SetAsString("1,5"); },
       "'1,5' is not a valid floating point value for field 'AMOUNT'"},
      {"access as boolean", [&] { ds->FieldByName("AMOUNT")->AsBoolean(); },
       "Cannot access field 'AMOUNT' as type Boolean"},
      {"change defs while open",
       [&] {
         ds->FieldDefs()->Update();
         ds->FieldByName("ID")->SetDataSet(nullptr);
       },
       "People: Cannot perform this operation on an open dataset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RaisedMessage<EDatabaseError>(c.call), c.message);
  }
  // Ends the edit that the cases above left open.
  ds->Cancel();
  ds->Close();
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->Edit(); }),
            "People: Cannot perform this operation on a closed dataset");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->Next(); }),
            "People: Cannot perform this operation on a closed dataset");
  // Default fields are gone once the dataset is closed, so even a valid column is reported as not
  // found, not as a use of a closed dataset.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->FieldByName("ID"); }), "People: Field 'ID' not found");
}

TEST(DataSetErrors, ReadOnlyDataSetAndEmptyDelete) {
  auto ds = MakePeople(1);
  ds->SetReadOnlyDataSet(true);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->Edit(); }), "Cannot modify a read-only dataset");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->Append(); }), "Cannot modify a read-only dataset");
  // Lifted again so that the last record can be deleted, which leaves the empty dataset the next
  // check needs.
  ds->SetReadOnlyDataSet(false);
  ds->Delete();
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->Delete(); }),
            "Cannot perform this operation on an empty dataset");
}

TEST(DataSetErrors, ReadOnlyFieldRefusesWrites) {
  auto ds = MakePeople(1);
  ds->FieldByName("NAME")->SetReadOnly(true);
  // A read-only field does not prevent editing the record; the refusal comes when that field is
  // written.
  ds->Edit();
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->FieldByName("NAME")->SetAsString("z"); }),
            "Field 'NAME' cannot be modified");
  ds->Cancel();
}

TEST(DataSetErrors, PersistentFieldOfWrongTypeFailsAtOpen) {
  auto ds = MakeOwned<TVectorDataSet>(nullptr);
  ds->AddColumn("ID", ftInteger);
  // A string field for an integer column. Nothing objects when it is attached, because types are
  // compared with the definitions at open.
  auto* field = Create<TStringField>(ds.get());
  field->SetFieldName("ID");
  field->SetDataSet(ds.get());
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->Open(); }),
            "Type mismatch for field 'ID', expecting: String actual: Integer");
  // The failed open must leave the dataset closed, or the second attempt below would not really
  // open anything.
  EXPECT_FALSE(ds->Active());
  auto* missing = Create<TIntegerField>(ds.get());
  missing->SetFieldName("GONE");
  // Removes the field of the wrong type, so that the next open can fail only because of the
  // missing column.
  field->Free();
  missing->SetDataSet(ds.get());
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->Open(); }), "Field 'GONE' not found");
}

TEST(DataSetErrors, DuplicateFieldName) {
  auto ds = MakeOwned<TVectorDataSet>(nullptr);
  auto* a = Create<TIntegerField>(ds.get());
  a->SetFieldName("A");
  a->SetDataSet(ds.get());
  auto* b = Create<TIntegerField>(ds.get());
  // Differs from "A" in case alone and is refused all the same, since field names are compared
  // without regard to case.
  b->SetFieldName("a");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { b->SetDataSet(ds.get()); }), "Duplicate field name 'a'");
  // Has no name yet; a field must be named before it can join a dataset.
  auto* c = Create<TIntegerField>(ds.get());
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { c->SetDataSet(ds.get()); }), "Field name missing");
}

// A closed dataset with an integer definition of each name.
TOwned<TVectorDataSet> IntegerDefinitions(const std::vector<String>& names) {
  // Adds definitions but no columns, which is enough for the tests that look at how fields and
  // definitions are matched.
  auto ds = MakeOwned<TVectorDataSet>(nullptr);
  for (const String& name : names) {
    TFieldDef* def = ds->FieldDefs()->AddFieldDef();
    def->SetName(name);
    def->SetDataType(ftInteger);
  }
  return ds;
}

// Persistent fields find their definitions by name whatever the order of either: a definition no
// field has, names in another case, a calculated field named as a definition, names that are no
// ASCII words, more names out of turn than a look-up walks the list for, and definitions that
// repeat a name, where the first is the one a field binds to.
TEST(DataSetFields, PersistentFieldsBindToTheFirstDefinitionOfTheirName) {
  struct TFieldSpec {
    String name;
    TFieldKind kind;
    // One-based position of the definition the field binds to, or -1 for a calculated field, which
    // binds to none even if a definition has its name.
    Integer fieldNo;  // expected once open
  };
  struct Case {
    const char* name;
    std::vector<String> defs;
    std::vector<TFieldSpec> fields;
  };
  std::vector<String> many;
  std::vector<TFieldSpec> manyBackwards;
  for (Integer i = 0; i < 40; ++i) many.push_back("COL" + std::to_string(i));
  // Takes every third column from the last to the first, in lower case, to combine reversed order,
  // gaps and another case. Column COL39 is the 40th definition, hence i + 1.
  for (Integer i = 39; i >= 0; i -= 3) manyBackwards.push_back({"col" + std::to_string(i), fkData, i + 1});
  // In "repeated definitions" the names A, a, B, b count as two names given twice. The field "b"
  // binds to number 3, the "B" that comes first, although number 4 matches it exactly.
  const Case cases[] = {
      {"in turn", {"A", "B", "C"}, {{"A", fkData, 1}, {"B", fkData, 2}, {"C", fkData, 3}}},
      {"out of turn, in another case",
       {"A", "B", "C", "D"},
       {{"d", fkData, 4}, {"b", fkData, 2}, {"a", fkData, 1}}},
      {"calculated", {"A", "B"}, {{"B", fkData, 2}, {"A", fkCalculated, -1}}},
      {"no ASCII words",
       {"\xC7\xD1", "X", "\x81\x41"},
       {{"x", fkData, 2}, {"\x81\x41", fkData, 3}, {"\xC7\xD1", fkData, 1}}},
      {"repeated definitions", {"A", "a", "B", "b"}, {{"b", fkData, 3}, {"A", fkData, 1}}},
      {"many backwards", many, manyBackwards},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ds = IntegerDefinitions(c.defs);
    // Kept in the order of the specifications, so that index i pairs a field with its expected
    // number.
    std::vector<TField*> fields;
    for (const TFieldSpec& spec : c.fields) {
      auto* field = Create<TIntegerField>(ds.get());
      field->SetFieldName(spec.name);
      field->SetFieldKind(spec.kind);
      field->SetDataSet(ds.get());
      fields.push_back(field);
    }
    ds->Open();
    for (std::size_t i = 0; i < fields.size(); ++i)
      EXPECT_EQ(fields[i]->FieldNo(), c.fields[i].fieldNo) << c.fields[i].name;
    ds->Close();
    // Field numbers hold while the dataset is open; closing sets them back to 0, for the
    // calculated field as well.
    for (TField* field : fields) EXPECT_EQ(field->FieldNo(), 0) << field->FieldName();
  }
}

// Fields made one for each definition, in turn and of its name to the byte, are that definition's
// by place; any other shape is left to binding by name.
TEST(DataSetFields, FieldsMadeOneForEachDefinitionAreTheirsByPlace) {
  struct Case {
    const char* name;
    std::vector<String> defs;
    std::vector<String> fields;
    // Whether the fields match the definitions in count, order and exact spelling. No fields for
    // no definitions counts as a match.
    bool byPlace;
  };
  const Case cases[] = {
      {"one for each", {"A", "B", "\xC7\xD1"}, {"A", "B", "\xC7\xD1"}, true},
      {"none", {}, {}, true},
      {"one fewer", {"A", "B", "C"}, {"A", "B"}, false},
      {"one more", {"A"}, {"A", "B"}, false},
      {"out of turn", {"A", "B"}, {"B", "A"}, false},
      {"another case", {"A", "B"}, {"A", "b"}, false},
      {"a definition with children", {"A", "ADDR"}, {"A", "ADDR"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ds = IntegerDefinitions(c.defs);
    // Gives the ADDR definition a child. Names and order match in that case, so the child is the
    // one reason for the refusal.
    if (const Integer addr = ds->FieldDefs()->IndexOf("ADDR"); addr >= 0)
      ds->FieldDefs()->Items(addr)->AddChild()->SetName("CITY");
    for (const String& name : c.fields) {
      auto* field = Create<TIntegerField>(ds.get());
      field->SetFieldName(name);
      field->SetDataSet(ds.get());
    }
    std::vector<TFieldDef*> defs;
    // An assertion, because the list of definitions is looked at only when the match succeeded.
    ASSERT_EQ(ds->FieldsMadeOfDefinitions(defs), c.byPlace);
    if (!c.byPlace) continue;
    ASSERT_EQ(defs.size(), c.defs.size());
    for (std::size_t i = 0; i < defs.size(); ++i)
      EXPECT_EQ(defs[i], ds->FieldDefs()->Items(static_cast<Integer>(i)));
  }
}

// --- Calculated and lookup fields ---

class CalcHandler : public TObject {
 public:
  int calls = 0;
  void OnCalc(TDataSet* ds) {
    // Counted to show that the handler ran at all; how often it runs is left open.
    ++calls;
    // Reads stored fields and writes calculated ones. These writes work while a record is being
    // calculated, though the field is not modifiable otherwise.
    ds->FieldByName("DOUBLE")->SetAsInteger(ds->FieldByName("ID")->AsInteger() * 2);
    ds->FieldByName("LABEL")->SetAsString(ds->FieldByName("NAME")->AsString() + "!");
  }
};

// Builds a closed dataset with two stored and two calculated fields. The handler's address goes
// into the event, so the handler must stay alive for as long as the dataset calculates records.
TOwned<TVectorDataSet> MakeCalcDataSet(CalcHandler& handler) {
  auto ds = MakeOwned<TVectorDataSet>(nullptr);
  ds->AddColumn("ID", ftInteger);
  ds->AddColumn("NAME", ftString, 10);
  ds->FieldDefs()->Update();
  // The stored columns need fields of their own: once the calculated ones are added, the dataset
  // has persistent fields and makes no default ones at open.
  for (Integer i = 0; i < ds->FieldDefs()->Count(); ++i) ds->FieldDefs()->Items(i)->CreateField(ds.get());
  auto* twice = Create<TIntegerField>(ds.get());
  twice->SetFieldName("DOUBLE");
  twice->SetFieldKind(fkCalculated);
  twice->SetDataSet(ds.get());
  auto* label = Create<TStringField>(ds.get());
  label->SetFieldName("LABEL");
  // NAME holds up to 10 characters and the handler adds one, so 12 is enough.
  label->SetSize(12);
  label->SetFieldKind(fkCalculated);
  label->SetDataSet(ds.get());
  ds->OnCalcFields = MakeMethod<&CalcHandler::OnCalc>(&handler);
  return ds;
}

TEST(DataSetCalcFields, ComputedForEveryRecordAndOnChange) {
  CalcHandler handler;
  auto ds = MakeCalcDataSet(handler);
  ds->Open();
  EXPECT_FALSE(ds->DefaultFields());
  // The integer takes 4 bytes and the string its size of 12 plus one; each field has one further
  // byte. That makes 5 + 14 = 19.
  EXPECT_EQ(ds->CalcFieldsSize(), (4 + 1) + (13 + 1));
  // Gives values for ID and NAME alone; the calculated fields come from the handler.
  ds->AppendRecord({3, "c"});
  ds->AppendRecord({4, "d"});
  ds->First();
  EXPECT_EQ(ds->FieldByName("DOUBLE")->AsInteger(), 6);
  EXPECT_EQ(ds->FieldByName("LABEL")->AsString(), "c!");
  ds->Next();
  EXPECT_EQ(ds->FieldByName("DOUBLE")->AsInteger(), 8);
  ds->Edit();
  ds->FieldByName("ID")->SetAsInteger(50);
  // Recalculated as soon as ID is written, before any post: 50 * 2.
  EXPECT_EQ(ds->FieldByName("DOUBLE")->AsInteger(), 100);
  ds->SetAutoCalcFields(false);
  ds->FieldByName("ID")->SetAsInteger(60);
  // With automatic calculation off, ID is already 60 but DOUBLE still shows the result for 50.
  EXPECT_EQ(ds->FieldByName("DOUBLE")->AsInteger(), 100);
  ds->Cancel();
  // Cancelling brings back ID 4 and calculates again, although automatic calculation is still off.
  EXPECT_EQ(ds->FieldByName("DOUBLE")->AsInteger(), 8);
  EXPECT_FALSE(ds->FieldByName("DOUBLE")->CanModify());
  EXPECT_TRUE(VarIsNull(ds->FieldByName("DOUBLE")->OldValue()));
  EXPECT_GT(handler.calls, 0);
}

// Writes calculation and change events into a list owned by someone else. Given the list of a data
// link, the order among all three kinds of notification can be read from one log.
class ChangeLog : public TObject {
 public:
  explicit ChangeLog(std::vector<std::string>& events) : events_(events) {}
  void OnCalc(TDataSet* ds) {
    events_.push_back("Calc");
    ds->FieldByName("DOUBLE")->SetAsInteger(ds->FieldByName("ID")->AsInteger() * 2);
  }
  void OnChange(TField* field) {
    // The number logged is the value of DOUBLE, not of the changed field. It shows whether the
    // calculation was already done when the change was reported.
    events_.push_back("Change(" + field->FieldName() + "=" +
                      field->DataSet()->FieldByName("DOUBLE")->AsString() + ")");
  }

 private:
  std::vector<std::string>& events_;
};

TEST(DataSetCalcFields, FieldChangeCalculatesThenTellsSourcesThenTheField) {
  CalcHandler unused;
  auto ds = MakeCalcDataSet(unused);
  auto source = MakeOwned<TDataSource>(nullptr);
  source->SetDataSet(ds.get());
  TLogDataLink link;
  link.SetDataSource(source.get());
  // Shares the link's own list, so clearing or joining the link's log covers these events too.
  ChangeLog log(link.events);
  // Replaces the handler set by MakeCalcDataSet before the dataset is opened, so that one is never
  // called.
  ds->OnCalcFields = MakeMethod<&ChangeLog::OnCalc>(&log);
  ds->FieldByName("ID")->SetOnChange(MakeMethod<&ChangeLog::OnChange>(&log));
  ds->Open();
  ds->AppendRecord({3, "c"});
  ds->Edit();
  // Leaves out the events of opening, appending and starting the edit.
  link.Clear();
  ds->FieldByName("ID")->SetAsInteger(5);
  // ID became 5, and the change handler already sees 10, so the calculation came first. The link
  // is told next, and the field's own event is last.
  EXPECT_EQ(link.Joined(), "Calc RecordChanged(ID) Change(ID=10)");
  EXPECT_TRUE(ds->Modified());
  ds->Cancel();

  // With the controls disabled, the sources hear nothing, but the field still does.
  ds->DisableControls();
  ds->Edit();
  link.Clear();
  ds->FieldByName("ID")->SetAsInteger(7);
  // The change to 7 still calculates 14 and reaches the field's handler; RecordChanged is the one
  // entry missing.
  EXPECT_EQ(link.Joined(), "Calc Change(ID=14)");
  EXPECT_TRUE(ds->Modified());
  ds->Cancel();
  ds->EnableControls();
  link.SetDataSource(nullptr);
}

// CODE and TEXT: 1 "one", 2 "two".
auto MakeCodes() {
  auto codes = MakeOwned<TVectorDataSet>(nullptr);
  codes->AddColumn("CODE", ftInteger);
  codes->AddColumn("TEXT", ftString, 10);
  // Opened before the rows are added, since records can be appended to an open dataset only.
  codes->Open();
  codes->AppendRecord({1, "one"});
  codes->AppendRecord({2, "two"});
  return codes;
}

// ID and CODE, with fields of their own.
auto MakeCodedDataSet() {
  auto ds = MakeOwned<TVectorDataSet>(nullptr);
  ds->AddColumn("ID", ftInteger);
  ds->AddColumn("CODE", ftInteger);
  ds->FieldDefs()->Update();
  // Own fields from the start, because the tests add a lookup field, and then no default fields
  // would be made for ID and CODE.
  for (Integer i = 0; i < ds->FieldDefs()->Count(); ++i) ds->FieldDefs()->Items(i)->CreateField(ds.get());
  return ds;
}

// A lookup field of ds's CODE in codes' TEXT, not yet a field of ds.
TStringField* MakeCodeLookup(TDataSet* ds, TDataSet* codes, const String& name) {
  auto* lookup = Create<TStringField>(ds);
  lookup->SetFieldName(name);
  lookup->SetSize(10);
  lookup->SetFieldKind(fkLookup);
  lookup->SetLookupDataSet(codes);
  // Names the field in ds that holds the key. The next line names the one searched in the other
  // dataset, and the last is the field whose value is taken from the row found.
  lookup->SetKeyFields("CODE");
  lookup->SetLookupKeyFields("CODE");
  lookup->SetLookupResultField("TEXT");
  return lookup;
}

TEST(DataSetCalcFields, LookupFieldReadsTheOtherDataSet) {
  auto codes = MakeCodes();
  auto ds = MakeCodedDataSet();
  auto* text = MakeCodeLookup(ds.get(), codes.get(), "CODETEXT");
  text->SetDataSet(ds.get());
  ds->Open();
  ds->AppendRecord({10, 2});
  // No row in codes has CODE 3, so this record's lookup finds nothing and yields null instead of
  // an error.
  ds->AppendRecord({11, 3});
  ds->First();
  EXPECT_EQ(text->AsString(), "two");
  ds->Next();
  EXPECT_TRUE(text->IsNull());
  // The search can return a lookup field along with a stored one. Just the fact that something was
  // found is checked.
  EXPECT_EQ(ds->Lookup("ID", 10, "CODE;CODETEXT") == Null(), false);
  codes->Free();
  // The object is already freed, so the owner has to give up its pointer or it would destroy it a
  // second time.
  codes.release();
  // The field lets go of the freed dataset by itself and keeps no dangling pointer.
  EXPECT_EQ(text->LookupDataSet(), nullptr);
}

class CalcMark : public TObject {
 public:
  // Writes a constant and touches no other field, so reading "c" proves that the calculation ran,
  // with or without lookups.
  void OnCalc(TDataSet* ds) { ds->FieldByName("CALC")->SetAsString("c"); }
};

// Whether a record's calculation looks anything up is settled at each open by the fields it has
// then: a lookup field added between opens reads the other dataset, one taken away or turned into a
// plain calculated field leaves the others as they were, and no field is added to an open dataset.
TEST(DataSetCalcFields, LookupFieldsAreTheOnesEachOpenHas) {
  auto codes = MakeCodes();
  auto ds = MakeCodedDataSet();
  auto* calc = Create<TStringField>(ds.get());
  calc->SetFieldName("CALC");
  calc->SetSize(10);
  calc->SetFieldKind(fkCalculated);
  calc->SetDataSet(ds.get());
  CalcMark mark;
  ds->OnCalcFields = MakeMethod<&CalcMark::OnCalc>(&mark);
  ds->Open();
  // This row outlives the closing, so each step below can open the dataset and read it.
  ds->AppendRecord({10, 2});
  ds->Close();

  // Makes the field without attaching it, so a step decides when it joins the dataset.
  const auto makeLookup = [&](const String& name) { return MakeCodeLookup(ds.get(), codes.get(), name); };
  // Each step changes the fields of the closed dataset, opens it and reads the first record.
  struct Step {
    const char* what;
    // Runs while the dataset is closed, as fields cannot be added to an open one.
    std::function<void()> change;
    const char* lookupName;  // the lookup field read, or nullptr
    const char* lookupText;
  };
  // Shared by the steps: one step frees or changes the field that the step before it made, so
  // their order cannot be changed.
  TField* added = nullptr;
  const std::vector<Step> steps = {
      {"a lookup field added", [&] { (added = makeLookup("CODETEXT"))->SetDataSet(ds.get()); }, "CODETEXT",
       "two"},
      {"the lookup field freed",
       [&] {
         added->Free();
         // Cleared because the loop looks at this pointer after every step.
         added = nullptr;
       },
       nullptr, nullptr},
      {"a lookup field added again", [&] { (added = makeLookup("TEXT2"))->SetDataSet(ds.get()); }, "TEXT2",
       "two"},
      {"the lookup field made a calculated one",
       [&] {
         // The field stays in the dataset under its name but is no longer filled by a lookup. The
         // handler does not write it either, so it reads as null.
         added->SetFieldKind(fkCalculated);
         added->SetLookupDataSet(nullptr);
       },
       nullptr, nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    ds->Open();
    ds->First();
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 10);
    // Checked at every step: the plain calculated field must work whatever happens to the lookup
    // fields.
    EXPECT_EQ(calc->AsString(), "c");
    if (step.lookupName != nullptr) EXPECT_EQ(ds->FieldByName(step.lookupName)->AsString(), step.lookupText);
    if (added != nullptr && added->FieldKind() == fkCalculated) EXPECT_TRUE(added->IsNull());
    ds->Close();
  }
  ds->Open();
  auto* late = makeLookup("LATE");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { late->SetDataSet(ds.get()); }),
            "Cannot perform this operation on an open dataset");
  // Was refused by the dataset and so never became one of its fields, which the search by name
  // then confirms.
  late->Free();
  EXPECT_EQ(ds->FindField("LATE"), nullptr);
}

TEST(DataSetCalcFields, IncompleteLookupRaisesAtOpen) {
  auto ds = MakeOwned<TVectorDataSet>(nullptr);
  ds->AddColumn("ID", ftInteger);
  auto* text = Create<TStringField>(ds.get());
  text->SetFieldName("L");
  // Declared a lookup field but given no other dataset and no keys. That can be set in any order
  // while closed, so it is checked at open.
  text->SetFieldKind(fkLookup);
  text->SetDataSet(ds.get());
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->Open(); }),
            "Lookup information for field 'L' is incomplete");
}

// --- Filters, search, controls, block read ---

class EvenFilter : public TObject {
 public:
  // Judges the row by the dataset's current field values, so during filtering the fields must show
  // the row being tested.
  void Accept(TDataSet* ds, bool& accept) { accept = ds->FieldByName("ID")->AsInteger() % 2 == 0; }
};

TEST(DataSetFilter, OnFilterRecordHidesRows) {
  auto ds = MakePeople(7);
  EvenFilter filter;
  ds->SetOnFilterRecord(MakeMethod<&EvenFilter::Accept>(&filter));
  ds->SetFiltered(true);
  // Starts over after the filter was switched on, so that the loop begins at the first accepted
  // row.
  ds->First();
  std::vector<Integer> ids;
  for (; !ds->Eof(); ds->Next()) ids.push_back(Id(ds.get()));
  EXPECT_EQ(ids, (std::vector<Integer>{2, 4, 6}));
  // Count and record numbers refer to the accepted rows: ID 6 is row 6 of the data, but record 3
  // of 3.
  EXPECT_EQ(ds->RecordCount(), 3);
  ds->Last();
  EXPECT_EQ(ds->RecNo(), 3);
  // Returns false although three rows are visible, and Found agrees with it.
  EXPECT_FALSE(ds->FindFirst());
  EXPECT_FALSE(ds->Found());
}

TEST(DataSetLocate, FindsByOneOrSeveralFields) {
  auto ds = MakePeople(5);
  EXPECT_TRUE(ds->Locate("NAME", "n4", {loCaseInsensitive}));
  EXPECT_EQ(Id(ds.get()), 4);
  // The same text without the case option matches nothing, and a failed search leaves the current
  // record where it was.
  EXPECT_FALSE(ds->Locate("NAME", "n4", {}));
  EXPECT_EQ(Id(ds.get()), 4);
  // The values are matched to the field names by position, and all of them have to agree.
  EXPECT_TRUE(ds->Locate("ID;NAME", VarArrayOf({2, "N2"}), {}));
  EXPECT_EQ(Id(ds.get()), 2);
  // The partial key "N" fits every row. The result is row 1 although row 2 was current, so the
  // search starts from the beginning.
  EXPECT_TRUE(ds->Locate("NAME", "N", {loPartialKey}));
  EXPECT_EQ(Id(ds.get()), 1);
  EXPECT_EQ(ds->Lookup("ID", 3, "NAME"), Variant("N3"));
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->Locate("NOPE", 1, {}); }), "Field 'NOPE' not found");
}

TEST(DataSetControls, DisabledControlsHearOneChangeAtTheEnd) {
  auto ds = MakePeople(5);
  auto source = MakeOwned<TDataSource>(nullptr);
  source->SetDataSet(ds.get());
  TLogDataLink link;
  link.SetDataSource(source.get());
  // Drops what the link heard when it was connected.
  link.Clear();
  ds->DisableControls();
  EXPECT_TRUE(ds->ControlsDisabled());
  ds->Next();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("q");
  ds->Post();
  EXPECT_EQ(link.Joined(), "");
  // Scrolling, editing and posting were all held back and are made good by a single general
  // change, after which a link has to read everything again.
  ds->EnableControls();
  EXPECT_EQ(link.Joined(), "DataSetChanged");
  link.Clear();
  ds->DisableControls();
  ds->Close();
  ds->Open();
  ds->EnableControls();
  // The links never saw the dataset closed: they are told its layout may have changed.
  EXPECT_EQ(link.Joined(), "LayoutChanged");
  link.SetDataSource(nullptr);
}

TEST(DataSetBlockRead, LinksHearNothingWhileReading) {
  auto ds = MakePeople(5);
  auto source = MakeOwned<TDataSource>(nullptr);
  source->SetDataSet(ds.get());
  TLogDataLink link;
  link.SetDataSource(source.get());
  link.Clear();
  // A size above 0 switches the dataset to the block read state, in which it moves without telling
  // its links.
  ds->SetBlockReadSize(3);
  EXPECT_EQ(ds->State(), dsBlockRead);
  Integer sum = 0;
  // Starts on the first row, where the dataset stood already; 1 + 2 + 3 + 4 + 5 gives 15, so no
  // row was skipped or read twice.
  for (; !ds->Eof(); ds->Next()) sum += Id(ds.get());
  EXPECT_EQ(sum, 15);
  EXPECT_EQ(link.Joined(), "");
  // A size of 0 ends block reading and returns to browse state.
  ds->SetBlockReadSize(0);
  EXPECT_EQ(ds->State(), dsBrowse);
  link.SetDataSource(nullptr);
  ds->Close();
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->SetBlockReadSize(2); }),
            "Cannot perform this operation on a closed dataset");
}

TEST(DataSetStates, TempStateAndFieldValues) {
  auto ds = MakePeople(2);
  // Several names give an array in the order of the names, while a single name gives the bare
  // value.
  const Variant values = ds->FieldValues("ID;NAME");
  EXPECT_EQ(VarArrayGet(values, {0}), Variant(1));
  EXPECT_EQ(VarArrayGet(values, {1}), Variant("N1"));
  EXPECT_EQ(ds->FieldValues("NAME"), Variant("N1"));
  // Returns the state it replaces. The caller has to keep that and hand it to RestoreState, or the
  // dataset would stay in the temporary state.
  const TDataSetState old = ds->SetTempState(dsCalcFields);
  EXPECT_EQ(ds->State(), dsCalcFields);
  ds->RestoreState(old);
  EXPECT_EQ(ds->State(), dsBrowse);
  ds->Edit();
  // Takes the same shape as reading gives: a list of names and an array of values matched by
  // position.
  ds->SetFieldValues("ID;NAME", VarArrayOf({7, "seven"}));
  ds->Post();
  EXPECT_EQ(Id(ds.get()), 7);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "seven");
}

}  // namespace
}  // namespace halvoy::test

namespace halvoy::test {
namespace {

TEST(DataSetNested, DataSetFieldLinksAndUnlinks) {
  auto parent = MakeOwned<TVectorDataSet>(nullptr);
  parent->AddColumn("ID", ftInteger);
  auto* field = Create<TDataSetField>(parent.get());
  field->SetFieldName("DETAILS");
  field->SetDataSet(parent.get());
  auto nested = MakeOwned<TVectorDataSet>(nullptr);
  // Set on one side, the link appears on three: the nested dataset knows its field, the field its
  // dataset, and the parent lists the nested one.
  nested->SetDataSetField(field);
  EXPECT_EQ(field->NestedDataSet(), nested.get());
  ASSERT_EQ(parent->NestedDataSets().size(), 1u);
  EXPECT_TRUE(nested->IsLinkedTo(nullptr) == false);
  // The field belongs to parent itself, so accepting it would make the parent its own detail.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { parent->SetDataSetField(field); }),
            "Circular datalinks are not allowed");
  // Freeing the field has to undo the link at the nested dataset and in the parent's list, which
  // would otherwise point to a field that is gone.
  field->Free();
  EXPECT_EQ(nested->DataSetField(), nullptr);
  EXPECT_TRUE(parent->NestedDataSets().empty());

  auto* second = Create<TDataSetField>(parent.get());
  second->SetFieldName("MORE");
  second->SetDataSet(parent.get());
  nested->SetDataSetField(second);
  // The opposite direction: now the nested dataset goes first, and the field and the parent must
  // forget it.
  nested.reset();
  EXPECT_EQ(second->NestedDataSet(), nullptr);
  EXPECT_TRUE(parent->NestedDataSets().empty());
}

}  // namespace
}  // namespace halvoy::test

namespace halvoy::test {
namespace {

// Deletes and edits fail while `failures` is positive.
class TFlakyDataSet : public TVectorDataSet {
 public:
  using TVectorDataSet::TVectorDataSet;
  // Counted down by every attempt, including successful ones, so it ends below 0 and must be set
  // anew before each use.
  int failures = 0;

 protected:
  void InternalDelete() override {
    // Raises before the base is called, so a failed attempt leaves the row in place and can be
    // repeated.
    if (failures-- > 0) DatabaseError("locked", this);
    TVectorDataSet::InternalDelete();
  }
  void InternalEdit() override {
    if (failures-- > 0) DatabaseError("locked", this);
    TVectorDataSet::InternalEdit();
  }
};

class RetryHandler : public TObject {
 public:
  // May be changed between calls, which lets one handler serve all the actions.
  TDataAction action = daRetry;
  int calls = 0;
  void OnError(TDataSet*, EDatabaseError& e, TDataAction& act) {
    ++calls;
    EXPECT_EQ(e.Message(), "locked");
    act = action;
  }
};

TEST(DataSetEditing, DeleteAndEditErrorEvents) {
  TOwned<TFlakyDataSet> ds(Create<TFlakyDataSet>(nullptr));
  ds->AddColumn("ID", ftInteger);
  ds->Open();
  ds->AppendRecord({1});
  ds->AppendRecord({2});
  RetryHandler handler;
  ds->OnDeleteError = MakeMethod<&RetryHandler::OnError>(&handler);
  ds->OnEditError = MakeMethod<&RetryHandler::OnError>(&handler);
  // The attempts see 2, 1 and 0: two fail and are retried, and the third deletes the row. Hence
  // two calls of the handler and one row left.
  ds->failures = 2;
  ds->Delete();
  EXPECT_EQ(handler.calls, 2);
  EXPECT_EQ(ds->RowCount(), 1);

  handler.action = daAbort;
  ds->failures = 1;
  // An abort replaces the original error with an EAbort. The dataset never entered edit state, so
  // there is nothing to cancel.
  EXPECT_EQ(RaisedMessage<EAbort>([&] { ds->Edit(); }), "Operation aborted");
  EXPECT_EQ(ds->State(), dsBrowse);
  handler.action = daFail;
  ds->failures = 1;
  // With daFail the original error reaches the caller unchanged.
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { ds->Edit(); }), "locked");
  // The counter stands at 0 after the failure before, so this attempt succeeds without calling the
  // handler.
  ds->Edit();
  EXPECT_EQ(ds->State(), dsEdit);
  ds->Cancel();
}

}  // namespace
}  // namespace halvoy::test
