// The finders' and the doctor list's tests: the demo database through the program's query class,
// the statements it sent, the suite's crypto module for the registration numbers, and the grid's
// cells as the user sees them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTableView>
#include <memory>
#include <string>
#include <vector>

#include "app/certificate/startup/ProgramState.h"
#include "app/foundation/db/ColumnCrypto.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/os/IniFile.h"
#include "platform/os/Program.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/DataGridModel.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/platform/suite/SuiteBed.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/EventWait.h"
#include "tests/support/ui/ModalScript.h"

namespace halvoy::test {

// A key pressed on a widget, through its event filters as the user's key goes.
inline void PressKey(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  Settle();
}

// A cell's text in UTF-8.
inline std::string CellText(const TDataGridModel& model, int row, int section) {
  return model.data(model.index(row, section)).toString().toStdString();
}

// Every row's cells of one column, in UTF-8.
inline std::vector<std::string> ColumnTexts(TDataGridModel& model, int section) {
  while (model.canFetchMore({})) model.fetchMore({});
  std::vector<std::string> texts;
  for (int row = 0; row < model.rowCount(); ++row) texts.push_back(CellText(model, row, section));
  return texts;
}

// The test bed's provider with the session's search path set to schemas: the demo as a clinic
// whose tables are those of the first schema that has them.
class TSchemaProvider : public TTestBedProvider {
 public:
  explicit TSchemaProvider(std::string schemas) : schemas_(std::move(schemas)) {}
  void ApplySlot(const TDBConnection_Info& slot, bool useHostName) override {
    TTestBedProvider::ApplySlot(slot, useHostName);
    connection_->SpecificOptions().SetValue("Schema", schemas_);
  }

 private:
  std::string schemas_;
};

// The program's queries made from now on connect with that search path.
inline void UseSchemas(const std::string& schemas) {
  SetDbProviderFactory([schemas](Integer) { return std::make_unique<TSchemaProvider>(schemas); });
}

// A demo-database case: the program's queries on the demo database, statements recorded, the
// suite's modules in a drives root of the case's own (its INI files there too), a base-data user.
class DemoFinderCase : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(EnsureDemoLoaded());
    FreeCryptoModule();
    bed_ = std::make_unique<TSuiteBed>();
    scope_ = std::make_unique<TQueryScope>();
    HospitalInfo().BaseDataUserID = "user01";
    script_ = std::make_unique<TModalScript>();
  }
  void TearDown() override {
    script_.reset();
    scope_.reset();
    bed_.reset();
    FreeCryptoModule();
    HospitalInfo() = THospitalInfo{};
    ResetProgramState();
  }
  // The statements sent since the last call, in UTF-8.
  std::vector<std::string> TakeSent() {
    std::vector<std::string> texts;
    for (const TSentStatement& sent : scope_->Sent()) texts.push_back(AnsiToUtf8(sent.Text));
    scope_->ClearSent();
    return texts;
  }
  // A value of the program's INI file.
  static std::string IniValue(const char* section, const char* key) {
    return AnsiToUtf8(TIniFile(IniFileName()).ReadString(section, key, ""));
  }
  static void WriteIni(const char* section, const char* key, const std::string& value) {
    TIniFile(IniFileName()).WriteString(section, key, Utf8ToAnsi(value));
  }

  std::unique_ptr<TSuiteBed> bed_;
  std::unique_ptr<TQueryScope> scope_;
  std::unique_ptr<TModalScript> script_;
};

}  // namespace halvoy::test
