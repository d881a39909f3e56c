/*
 * Connects a recorder to a dataset's events, joins recorded names into one text that a test can
 * compare, and builds small filled datasets. Attach has to come before the steps to be recorded;
 * Joined then gives the names in the order they arrived. MakePeople opens and fills its dataset
 * before returning it, so a recorder attached to the result hears nothing of that set-up.
 */
#include "tests/platform/db/DbTestSupport.h"

namespace halvoy::test {

namespace {

std::string Join(const std::vector<std::string>& items) {
  std::string result;
  for (const std::string& item : items) {
    // The space goes in once there is text before it: "A" and "B" give "A B", and an empty list
    // gives an empty string.
    if (!result.empty()) result += ' ';
    result += item;
  }
  return result;
}

}  // namespace

// The handlers are bound to this object, so it must live as long as the dataset may fire them.
void TEventLog::Attach(TDataSet* ds) {
  ds->BeforeOpen = MakeMethod<&TEventLog::BeforeOpen>(this);
  ds->AfterOpen = MakeMethod<&TEventLog::AfterOpen>(this);
  ds->BeforeClose = MakeMethod<&TEventLog::BeforeClose>(this);
  ds->AfterClose = MakeMethod<&TEventLog::AfterClose>(this);
  ds->BeforeInsert = MakeMethod<&TEventLog::BeforeInsert>(this);
  ds->AfterInsert = MakeMethod<&TEventLog::AfterInsert>(this);
  ds->BeforeEdit = MakeMethod<&TEventLog::BeforeEdit>(this);
  ds->AfterEdit = MakeMethod<&TEventLog::AfterEdit>(this);
  ds->BeforePost = MakeMethod<&TEventLog::BeforePost>(this);
  ds->AfterPost = MakeMethod<&TEventLog::AfterPost>(this);
  ds->BeforeCancel = MakeMethod<&TEventLog::BeforeCancel>(this);
  ds->AfterCancel = MakeMethod<&TEventLog::AfterCancel>(this);
  ds->BeforeDelete = MakeMethod<&TEventLog::BeforeDelete>(this);
  ds->AfterDelete = MakeMethod<&TEventLog::AfterDelete>(this);
  ds->BeforeScroll = MakeMethod<&TEventLog::BeforeScroll>(this);
  ds->AfterScroll = MakeMethod<&TEventLog::AfterScroll>(this);
  ds->BeforeRefresh = MakeMethod<&TEventLog::BeforeRefresh>(this);
  ds->AfterRefresh = MakeMethod<&TEventLog::AfterRefresh>(this);
  ds->OnNewRecord = MakeMethod<&TEventLog::OnNewRecord>(this);
}

std::string TEventLog::Joined() const { return Join(events); }
std::string TLogDataLink::Joined() const { return Join(events); }

TOwned<TVectorDataSet> MakePeople(Integer count, TComponent* owner) {
  TOwned<TVectorDataSet> ds(Create<TVectorDataSet>(owner));
  ds->AddColumn("ID", ftInteger);
  ds->AddColumn("NAME", ftString, 20);
  ds->AddColumn("AMOUNT", ftFloat);
  ds->Open();
  // Row 2 becomes 2, "N2", 3.0; a count of 0 leaves the dataset open and empty.
  for (Integer i = 1; i <= count; ++i) ds->AppendRecord({i, "N" + std::to_string(i), i * 1.5});
  // Appending leaves the cursor on the last row, so it is moved back for tests that start reading
  // at ID 1.
  ds->First();
  return ds;
}

}  // namespace halvoy::test
