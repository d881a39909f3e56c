// Test helpers: an event recorder for dataset events and a data link that logs what it hears.
#pragma once

#include <string>
#include <vector>

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "tests/platform/db/VectorDataSet.h"

namespace halvoy::test {

// Records the dataset events it is attached to, by name.
class TEventLog : public TObject {
 public:
  std::vector<std::string> events;

  void Attach(TDataSet* ds);
  std::string Joined() const;
  void Clear() { events.clear(); }

  void BeforeOpen(TDataSet*) { events.push_back("BeforeOpen"); }
  void AfterOpen(TDataSet*) { events.push_back("AfterOpen"); }
  void BeforeClose(TDataSet*) { events.push_back("BeforeClose"); }
  void AfterClose(TDataSet*) { events.push_back("AfterClose"); }
  void BeforeInsert(TDataSet*) { events.push_back("BeforeInsert"); }
  void AfterInsert(TDataSet*) { events.push_back("AfterInsert"); }
  void BeforeEdit(TDataSet*) { events.push_back("BeforeEdit"); }
  void AfterEdit(TDataSet*) { events.push_back("AfterEdit"); }
  void BeforePost(TDataSet*) { events.push_back("BeforePost"); }
  void AfterPost(TDataSet*) { events.push_back("AfterPost"); }
  void BeforeCancel(TDataSet*) { events.push_back("BeforeCancel"); }
  void AfterCancel(TDataSet*) { events.push_back("AfterCancel"); }
  void BeforeDelete(TDataSet*) { events.push_back("BeforeDelete"); }
  void AfterDelete(TDataSet*) { events.push_back("AfterDelete"); }
  void BeforeScroll(TDataSet*) { events.push_back("BeforeScroll"); }
  void AfterScroll(TDataSet*) { events.push_back("AfterScroll"); }
  void BeforeRefresh(TDataSet*) { events.push_back("BeforeRefresh"); }
  void AfterRefresh(TDataSet*) { events.push_back("AfterRefresh"); }
  void OnNewRecord(TDataSet*) { events.push_back("OnNewRecord"); }
};

// A data link that logs its notifications.
class TLogDataLink : public TDataLink {
 public:
  std::vector<std::string> events;
  std::string Joined() const;
  void Clear() { events.clear(); }
  using TDataLink::BufferCount;

 protected:
  void ActiveChanged() override { events.push_back(Active() ? "Active" : "Inactive"); }
  void CheckBrowseMode() override { events.push_back("CheckBrowseMode"); }
  void DataSetChanged() override { events.push_back("DataSetChanged"); }
  void DataSetScrolled(Integer distance) override {
    events.push_back("Scrolled(" + std::to_string(distance) + ")");
  }
  void EditingChanged() override { events.push_back(Editing() ? "Editing" : "NotEditing"); }
  void LayoutChanged() override { events.push_back("LayoutChanged"); }
  void RecordChanged(TField* field) override {
    events.push_back(field != nullptr ? "RecordChanged(" + field->FieldName() + ")" : "RecordChanged");
  }
  void UpdateData() override { events.push_back("UpdateData"); }
};

// A dataset of ID (integer), NAME (string 20) and AMOUNT (float) with rows 1..count
// named "N<i>" and amounts i * 1.5.
TOwned<TVectorDataSet> MakePeople(Integer count, TComponent* owner = nullptr);

}  // namespace halvoy::test
