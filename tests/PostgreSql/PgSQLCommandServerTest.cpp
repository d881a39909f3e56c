// The command against the test bed's server: values a statement returns read back into its
// output parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PostgreSql/PgProps.h"
#include "PostgreSql/PgSQLCommand.h"
#include "PostgreSql/PgSQLConnection.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"
#include "tests/PostgreSql/PgTestConnection.h"

namespace halvoy {
namespace {

TOwned<test::TTapConnection> Connected() {
  auto connection = test::NewSuperConnection();
  connection->Connect(String());
  return connection;
}

// An output parameter added to a command, as the updater adds them for returned columns.
TParamDesc* AddOutput(TPgSQLCommand& command, const String& name, Word dataType, TParamType type = ptOutput) {
  TParamDesc* param = command.AddParam();
  param->SetName(name);
  param->SetDataType(dataType);
  param->SetParamType(type);
  return param;
}

// INSERT, UPDATE and DELETE ... RETURNING fill the output parameters in order with the returned
// row, whichever protocol the statement takes.
TEST(PgSQLCommandServer, ReturnedValuesFillTheOutputParameters) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple(
      "drop table if exists ret_t; create temp table ret_t (id serial primary key, a text, "
      "b int default 7, c timestamp default timestamp '2024-01-02 03:04:05')");
  struct Case {
    const char* sql;
    std::vector<std::string> expected;
  };
  for (const Byte mode : {kPgExecuteAuto, kPgExecuteSimple, kPgExecuteExtended}) {
    SCOPED_TRACE(int{mode});
    connection->ExecuteSimple("truncate ret_t restart identity");
    const Case cases[] = {
        {"INSERT INTO ret_t(a) VALUES (:a) RETURNING id, b, a", {"1", "7", "it's"}},
        {"UPDATE ret_t SET b = b + 1, a = :a || '!' WHERE id = 1 RETURNING id, b, a", {"1", "8", "it's!"}},
        {"DELETE FROM ret_t WHERE a = :a || '!' RETURNING id, b, a", {"1", "8", "it's!"}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.sql);
      TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
      command->SetConnection(connection.get());
      command->SetProp(prExecuteMode, mode);
      command->SetSQL(c.sql);
      command->Params()->GetItem(0)->SetDataType(dtAnsiText);
      command->Params()->GetItem(0)->SetValue(Variant(String("it's")));
      AddOutput(*command, "id", dtInt32);
      AddOutput(*command, "b", dtInt32);
      AddOutput(*command, "a_out", dtAnsiText);
      command->Execute();
      std::vector<std::string> values;
      for (Integer i = 1; i < command->Params()->Count(); ++i)
        values.push_back(VarToStr(command->Params()->GetItem(i)->GetValue()));
      EXPECT_EQ(values, c.expected);
      EXPECT_EQ(command->RowsAffected(), 1);
    }
  }
  EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
}

}  // namespace
}  // namespace halvoy
