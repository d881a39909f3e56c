#include <gtest/gtest.h>

#include "tests/platform/db/DbTestSupport.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test {
namespace {

class SourceEvents : public TObject {
 public:
  std::vector<std::string> log;
  void StateChange(TObject* sender) {
    log.push_back("state " + std::to_string(static_cast<TDataSource*>(sender)->State()));
  }
  void DataChange(TObject*, TField* field) {
    log.push_back("data " + (field ? field->FieldName() : std::string("nil")));
  }
  void UpdateData(TObject*) { log.push_back("update"); }
  void MasterChange(TObject*) { log.push_back("master"); }
  void MasterDisable(TObject*) { log.push_back("disable"); }
};

struct LinkFixture : public ::testing::Test {
  void SetUp() override {
    ds = MakePeople(3);
    source.reset(Create<TDataSource>(nullptr));
    link.SetDataSource(source.get());
  }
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
  EXPECT_EQ(ds->BufferCount(), 1);
}

TEST(DataSource, CircularLinksAreRefused) {
  auto master = MakePeople(2);
  auto masterSource = MakeOwned<TDataSource>(nullptr);
  masterSource->SetName("MasterSource");
  masterSource->SetDataSet(master.get());
  TMasterDataLink detailLink(master.get());  // a link owned by the master itself
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { detailLink.SetDataSource(masterSource.get()); }),
            "MasterSource: Circular datalinks are not allowed");
  EXPECT_EQ(detailLink.DataSource(), nullptr);
  detailLink.SetDataSourceFixed(true);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { detailLink.SetDataSource(nullptr); }), "<none>");
}

TEST(DataSource, MasterLinkReportsMasterChanges) {
  auto master = MakePeople(3);
  auto detail = MakePeople(1);
  auto source = MakeOwned<TDataSource>(nullptr);
  source->SetDataSet(master.get());
  SourceEvents events;
  TMasterDataLink link(detail.get());
  link.OnMasterChange = MakeMethod<&SourceEvents::MasterChange>(&events);
  link.OnMasterDisable = MakeMethod<&SourceEvents::MasterDisable>(&events);
  link.SetFieldNames("ID");
  link.SetDataSource(source.get());
  EXPECT_EQ(link.DetailDataSet(), detail.get());
  ASSERT_EQ(link.Fields().size(), 1u);
  events.log.clear();
  master->Next();
  EXPECT_EQ(events.log, (std::vector<std::string>{"master"}));
  master->Edit();
  events.log.clear();
  master->FieldByName("NAME")->SetAsString("other field");
  EXPECT_TRUE(events.log.empty());
  master->FieldByName("ID")->SetAsInteger(77);
  EXPECT_EQ(events.log, (std::vector<std::string>{"master"}));
  master->Cancel();
  events.log.clear();
  master->Close();
  EXPECT_EQ(events.log, (std::vector<std::string>{"disable"}));
  link.SetFieldNames("NOPE");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { master->Open(); }), "Field 'NOPE' not found");
  link.SetDataSource(nullptr);
}

}  // namespace
}  // namespace halvoy::test
