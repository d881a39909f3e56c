/*
 * Checks what a data link and a data source pass on when their dataset moves, changes state, is
 * swapped or is freed. A dataset tells its sources, each source tells its own handlers and its
 * links, and the logging helpers turn what arrives into text that is compared word for word, so
 * the order of events is tested as well as their presence. Logs are usually cleared just before
 * the action of interest, because attaching already produces events. Master links are covered too,
 * with their lookup of key fields and their refusal of circular links.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "tests/platform/db/DbTestSupport.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test {
namespace {

// Shared by the data source tests and the master link tests: the first three handlers suit a
// source, the last two a master link. All append to one log, so the order between different kinds
// of event shows.
class SourceEvents : public TObject {
 public:
  std::vector<std::string> log;
  void StateChange(TObject* sender) {
    // The cast is unchecked, so this handler may be hooked only to a data source. The state is
    // logged as its number: 0 is inactive, 1 browse and 2 edit.
    log.push_back("state " + std::to_string(static_cast<TDataSource*>(sender)->State()));
  }
  void DataChange(TObject*, TField* field) {
    // A null field means the change is not tied to one field, as after opening, starting an edit
    // or posting; it is logged as "nil".
    log.push_back("data " + (field ? field->FieldName() : std::string("nil")));
  }
  void UpdateData(TObject*) { log.push_back("update"); }
  void MasterChange(TObject*) { log.push_back("master"); }
  void MasterDisable(TObject*) { log.push_back("disable"); }
};

// The link is joined to a source that has no dataset yet, so a test sees everything that attaching
// one sets off.
struct LinkFixture : public ::testing::Test {
  void SetUp() override {
    ds = MakePeople(3);
    source.reset(Create<TDataSource>(nullptr));
    link.SetDataSource(source.get());
  }
  // Also runs after a test that has freed the source; the link has by then dropped its pointer and
  // this clears an empty one.
  void TearDown() override { link.SetDataSource(nullptr); }
  TOwned<TVectorDataSet> ds;
  TOwned<TDataSource> source;
  TLogDataLink link;
};

using DataLink = LinkFixture;

TEST_F(DataLink, NotificationsFollowTheDataSet) {
  struct Step {
    const char* name;
    std::function<void(TDataSet*)> action;
    const char* events;
  };
  // The steps form one sequence: each starts from the state the previous one left, so they can't
  // be reordered or run alone. For example "post" needs the edit begun two steps earlier, and
  // "cancel" needs the insert.
  const Step steps[] = {
      {"attach", [&](TDataSet* d) { source->SetDataSet(d); }, "Active"},
      {"scroll", [](TDataSet* d) { d->Next(); }, "CheckBrowseMode Scrolled(1)"},
      {"edit", [](TDataSet* d) { d->Edit(); }, "CheckBrowseMode Editing RecordChanged"},
      {"set field", [](TDataSet* d) { d->FieldByName("NAME")->SetAsString("x"); }, "RecordChanged(NAME)"},
      {"post", [](TDataSet* d) { d->Post(); }, "UpdateData CheckBrowseMode NotEditing DataSetChanged"},
      {"insert", [](TDataSet* d) { d->Insert(); }, "CheckBrowseMode Editing DataSetChanged"},
      {"cancel", [](TDataSet* d) { d->Cancel(); }, "CheckBrowseMode NotEditing DataSetChanged"},
      {"close", [](TDataSet* d) { d->Close(); }, "Inactive"},
      {"open", [](TDataSet* d) { d->Open(); }, "Active"},
      {"disable source", [&](TDataSet*) { source->SetEnabled(false); }, "Inactive"},
      {"scroll while disabled", [](TDataSet* d) { d->Next(); }, ""},
      {"enable source", [&](TDataSet*) { source->SetEnabled(true); }, "Active"},
      {"detach", [&](TDataSet*) { source->SetDataSet(nullptr); }, "Inactive"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Without this, each step would be compared with the events of all steps before it.
    link.Clear();
    step.action(ds.get());
    EXPECT_EQ(link.Joined(), step.events);
  }
}

TEST_F(DataLink, DataSourceEventsAndAutoEdit) {
  SourceEvents events;
  source->OnStateChange = MakeMethod<&SourceEvents::StateChange>(&events);
  source->OnDataChange = MakeMethod<&SourceEvents::DataChange>(&events);
  source->OnUpdateData = MakeMethod<&SourceEvents::UpdateData>(&events);
  source->SetDataSet(ds.get());
  EXPECT_EQ(source->State(), dsBrowse);
  EXPECT_TRUE(link.Active());
  EXPECT_TRUE(link.Edit()) << "the link's Edit puts the dataset in edit mode through the source";
  EXPECT_EQ(ds->State(), dsEdit);
  EXPECT_TRUE(link.Editing());
  ds->FieldByName("ID")->SetAsInteger(9);
  ds->Post();
  // Attaching gives the first two entries, Edit the next two, setting the field "data ID", and
  // Post the last three, with "update" ahead of the state change so that pending input can still
  // reach the record.
  EXPECT_EQ(events.log, (std::vector<std::string>{"state 1", "data nil", "state 2", "data nil", "data ID",
                                                  "update", "state 1", "data nil"}));
  source->SetAutoEdit(false);
  source->Edit();
  EXPECT_EQ(ds->State(), dsBrowse);
  link.SetReadOnly(true);
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(ds->State(), dsBrowse);
}

TEST_F(DataLink, FreeingTheDataSetDetachesTheSource) {
  source->SetDataSet(ds.get());
  ds.reset();
  EXPECT_EQ(source->DataSet(), nullptr);
  EXPECT_EQ(source->State(), dsInactive);
  EXPECT_FALSE(link.Active());
}

TEST_F(DataLink, FreeingTheSourceDetachesItsLinks) {
  source->SetDataSet(ds.get());
  source.reset();
  EXPECT_EQ(link.DataSource(), nullptr);
  EXPECT_FALSE(link.Active());
  // With no link left asking for more, the open dataset is back to a single record buffer.
  EXPECT_EQ(ds->BufferCount(), 1);
}

// A link that, at its first scroll, runs what it was given: links and sources come and go while
// an event goes out, with fewer and more of them than an event's copy keeps on the stack.
class TMeddlingLink : public TLogDataLink {
 public:
  std::function<void()> onScroll;

 protected:
  void DataSetScrolled(Integer distance) override {
    TLogDataLink::DataSetScrolled(distance);
    // The callback is taken out of the member before it runs, so it runs once, and later scrolls
    // reaching this link only log.
    if (onScroll) std::exchange(onScroll, nullptr)();
  }
};

TEST(DataSource, AScrollReachesTheLinksThatStayAndNoneThatCameOrWent) {
  // Each count gives that many sources with that many links each, so 12 means 144 links.
  for (const std::size_t count : {2u, 8u, 9u, 12u}) {
    SCOPED_TRACE(count);
    auto ds = MakePeople(3);
    std::vector<TOwned<TDataSource>> sources;
    std::vector<std::vector<std::unique_ptr<TMeddlingLink>>> links(count);
    for (std::size_t s = 0; s < count; ++s) {
      sources.push_back(MakeOwned<TDataSource>(nullptr));
      sources[s]->SetDataSet(ds.get());
      for (std::size_t l = 0; l < count; ++l) {
        links[s].push_back(std::make_unique<TMeddlingLink>());
        links[s][l]->SetDataSource(sources[s].get());
      }
    }
    TMeddlingLink added;
    // The first link to hear (the last of the first source) drops a link of its own source, one
    // of the last source, a whole source in the middle, and adds a link to its source.
    links[0][count - 1]->onScroll = [&] {
      links[0][0]->SetDataSource(nullptr);
      links[count - 1][0]->SetDataSource(nullptr);
      sources[count / 2]->SetDataSet(nullptr);
      added.SetDataSource(sources[0].get());
    };
    // Drops the "Active" each link logged while being attached.
    for (auto& row : links)
      for (auto& link : row) link->Clear();
    ds->Next();
    for (std::size_t s = 0; s < count; ++s) {
      for (std::size_t l = 0; l < count; ++l) {
        SCOPED_TRACE(testing::Message() << "source " << s << " link " << l);
        // With a count of 8, sources[4] loses all 8 links' dataset and two single links are
        // dropped, so 54 of 64 hear the scroll. With a count of 2 the middle source is also the
        // last, and only links[0][1] hears it.
        const bool dropped = l == 0 && (s == 0 || s == count - 1);
        const bool gone = dropped || s == count / 2;
        // The browse check goes out to every link before the scroll does, so even links removed
        // during the scroll have logged it; their detaching then adds "Inactive" in place of the
        // scroll.
        EXPECT_EQ(links[s][l]->Joined(), gone ? "CheckBrowseMode Inactive" : "CheckBrowseMode Scrolled(1)");
      }
    }
    // A link that joins during the event learns that the dataset is open, but gets neither the
    // browse check nor the scroll already under way.
    EXPECT_EQ(added.Joined(), "Active");
    added.SetDataSource(nullptr);
    for (auto& row : links)
      for (auto& link : row) link->SetDataSource(nullptr);
  }
}

TEST(DataSource, CircularLinksAreRefused) {
  auto master = MakePeople(2);
  auto masterSource = MakeOwned<TDataSource>(nullptr);
  masterSource->SetName("MasterSource");
  masterSource->SetDataSet(master.get());
  TMasterDataLink detailLink(master.get());  // a link owned by the master itself
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { detailLink.SetDataSource(masterSource.get()); }),
            "MasterSource: Circular datalinks are not allowed");
  // The refusal leaves the link without a source, not half attached.
  EXPECT_EQ(detailLink.DataSource(), nullptr);
  detailLink.SetDataSourceFixed(true);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { detailLink.SetDataSource(nullptr); }), "<none>");
}

// A detail's master link on ID over a source of the master, telling events what it hears.
struct TMasterOnId {
  // Handlers and field names are set before the source, so the link finds its fields on attaching
  // and the events of attaching are logged as well. The handlers point at this object's own log,
  // which is declared before the link and so outlives it.
  TMasterOnId(TDataSet* master, TDataSet* detail) : link(detail) {
    source->SetDataSet(master);
    link.OnMasterChange = MakeMethod<&SourceEvents::MasterChange>(&events);
    link.OnMasterDisable = MakeMethod<&SourceEvents::MasterDisable>(&events);
    link.SetFieldNames("ID");
    link.SetDataSource(source.get());
  }
  ~TMasterOnId() { link.SetDataSource(nullptr); }
  TOwned<TDataSource> source = MakeOwned<TDataSource>(nullptr);
  SourceEvents events;
  TMasterDataLink link;
};

TEST(DataSource, MasterLinkReportsMasterChanges) {
  auto master = MakePeople(3);
  auto detail = MakePeople(1);
  TMasterOnId masterOnId(master.get(), detail.get());
  TMasterDataLink& link = masterOnId.link;
  SourceEvents& events = masterOnId.events;
  EXPECT_EQ(link.DetailDataSet(), detail.get());
  ASSERT_EQ(link.Fields().size(), 1u);
  events.log.clear();
  master->Next();
  EXPECT_EQ(events.log, (std::vector<std::string>{"master"}));
  master->Edit();
  events.log.clear();
  master->FieldByName("NAME")->SetAsString("other field");
  // Only a change to a field the link is keyed on counts as a master change; NAME is not one.
  EXPECT_TRUE(events.log.empty());
  master->FieldByName("ID")->SetAsInteger(77);
  EXPECT_EQ(events.log, (std::vector<std::string>{"master"}));
  master->Cancel();
  events.log.clear();
  master->Close();
  EXPECT_EQ(events.log, (std::vector<std::string>{"disable"}));
  // The master is closed here, so the unknown name is accepted for now and raises only when
  // opening looks the field up.
  link.SetFieldNames("NOPE");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { master->Open(); }), "Field 'NOPE' not found");
  link.SetDataSource(nullptr);
}

// A source given another dataset: its links let go of the old one as if it closed and meet the
// new one as if it opened, whatever the state of either, and read the new one's records.
TEST(DataSource, AnotherDataSetIsMetAsOneThatOpens) {
  // Both logs are expected in full. When the new dataset is already being edited, the link hears
  // "Active" and then "Editing", while the source goes from state 0 straight to 2 without
  // reporting 1.
  struct Case {
    const char* what;
    bool fromOpen;
    bool toOpen;
    bool toEditing;
    const char* linkEvents;
    std::vector<std::string> sourceEvents;
  } const cases[] = {
      {"open to open", true, true, false, "Inactive Active", {"state 0", "state 1", "data nil"}},
      {"open to closed", true, false, false, "Inactive", {"state 0"}},
      {"closed to open", false, true, false, "Active", {"state 1", "data nil"}},
      {"closed to closed", false, false, false, "", {}},
      {"open to one being edited",
       true,
       true,
       true,
       "Inactive Active Editing",
       {"state 0", "state 2", "data nil"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto from = MakePeople(12);
    auto to = MakePeople(3);
    from->Last();
    auto source = MakeOwned<TDataSource>(nullptr);
    SourceEvents events;
    source->OnStateChange = MakeMethod<&SourceEvents::StateChange>(&events);
    source->OnDataChange = MakeMethod<&SourceEvents::DataChange>(&events);
    source->SetDataSet(from.get());
    // A grid's link whose window sits at the end of the old dataset's ring, which a wider grid's
    // link makes twice as long.
    TLogDataLink wide;
    wide.SetBufferCount(10);
    wide.SetDataSource(source.get());
    TLogDataLink link;
    link.SetBufferCount(5);
    link.SetDataSource(source.get());
    // Last puts the current record in the final slot, index 9, of the ten-slot ring; a window of
    // five ending there covers slots 5 to 9.
    ASSERT_EQ(link.FirstRecord(), 5);
    if (!c.fromOpen) from->Close();
    if (!c.toOpen) to->Close();
    if (c.toEditing) to->Edit();
    link.Clear();
    events.log.clear();
    source->SetDataSet(to.get());
    EXPECT_EQ(link.Joined(), c.linkEvents);
    EXPECT_EQ(events.log, c.sourceEvents);
    EXPECT_EQ(link.DataSet(), to.get());
    EXPECT_EQ(link.Active(), c.toOpen);
    EXPECT_EQ(link.Editing(), c.toEditing);
    // The window holds five records but the new dataset has three, so the count is limited by the
    // data. A start of 5 kept from the old ring would lie beyond them.
    EXPECT_EQ(link.RecordCount(), c.toOpen ? 3 : 0);
    EXPECT_EQ(link.ActiveRecord(), 0);
    EXPECT_LE(from->BufferCount(), 1) << "the old dataset keeps no ring for the link";
    // What the link hears from now on is the new dataset's.
    from.reset();
    link.Clear();
    // The edited case is left out because moving would first end the edit and add its own events.
    if (c.toOpen && !c.toEditing) {
      to->Next();
      // All three records fit in the window, so the active record moves from 0 to 1 and the window
      // shifts by 0. A link with a one-record window reports 1 for the same move.
      EXPECT_EQ(link.Joined(), "CheckBrowseMode Scrolled(0)");
      EXPECT_EQ(link.ActiveRecord(), 1);
    }
    link.SetDataSource(nullptr);
    wide.SetDataSource(nullptr);
  }
}

// A master link given another master reads its fields from the new master and follows it.
TEST(DataSource, AMasterLinkFollowsTheFieldsOfAnotherMaster) {
  auto first = MakePeople(3);
  auto second = MakePeople(5);
  auto detail = MakePeople(1);
  TMasterOnId masterOnId(first.get(), detail.get());
  TMasterDataLink& link = masterOnId.link;
  SourceEvents& events = masterOnId.events;
  events.log.clear();
  masterOnId.source->SetDataSet(second.get());
  EXPECT_EQ(events.log, (std::vector<std::string>{"disable", "master"}));
  ASSERT_EQ(link.Fields().size(), 1u);
  // Compares field objects, not names: both masters have an ID field, so a link still holding the
  // old one would pass a check by name.
  EXPECT_EQ(link.Fields()[0], second->FieldByName("ID"));
  first.reset();
  second->Edit();
  events.log.clear();
  second->FieldByName("ID")->SetAsInteger(9);
  EXPECT_EQ(events.log, (std::vector<std::string>{"master"})) << "a change of the new master's key field";
  second->Cancel();
}

}  // namespace
}  // namespace halvoy::test
