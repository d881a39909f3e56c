/*
 * Checks the service object that a query dataset makes for itself: how it ties the SQL generator
 * to the record set and the dataset, what it writes into the fields at an open, and when it lets
 * the data be modified. The fixture leaves the query closed, because options, column descriptions
 * and the updating table take effect on the fields when it opens. The tests that run through a
 * table of cases close, change and reopen the same query, so whatever one case leaves behind would
 * show in the next. Columns and rows come from the fake record set, so no real server is needed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/components/DADataSet.h"
#include "Common/components/DADataSetService.h"
#include "Common/components/DAOptions.h"
#include "Common/server/DalRecordSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::TFakeDAConnection;
using test::TFakeRecordSet;

// A query over "EMP e, DEPT d" whose fake record set reads its tables: ID and NAME of EMP (NAME
// with a server default), DNAME of DEPT.
class DataSetService : public ::testing::Test {
 protected:
  TOwned<TFakeDAConnection> Conn = MakeOwned<TFakeDAConnection>(nullptr);
  TOwned<TCustomDADataSet> Query = MakeOwned<TCustomDADataSet>(nullptr);

  // Connects before touching the record set and stops short of opening, so that each test can
  // still change options and columns first.
  void SetUp() override {
    Conn->Connect();
    Query->SetConnection(Conn.get());
    Query->CheckConnected();
    TFakeRecordSet* rs = RecordSet();
    rs->DescribeTables = true;
    // The columns carry the aliases e and d, not table names. EMP and DEPT have to be found
    // through the FROM clause of the query's text.
    rs->Columns = {{"ID", dtInt32, 0, 0, 0, "e"},
                   {"NAME", dtAnsiText, 10, 0, 0, "e", "'nobody'"},
                   {"DNAME", dtAnsiText, 10, 0, 0, "d"}};
    rs->Rows = {{1, "a", "x"}, {2, "b", "y"}};
    Query->SQL()->SetText("SELECT * FROM EMP e, DEPT d");
    Query->SetUpdatingTable("EMP");
  }
  TFakeRecordSet* RecordSet() const { return static_cast<TFakeRecordSet*>(Query->RecordSet()); }

 public:
  // Public because a TEST_F body belongs to a derived class, and C++ does not let it form a
  // pointer to a protected member through the base's name. The tests post no update; only whether
  // the handler is assigned matters.
  void OnUpdate(TDataSet*, TUpdateKind, TUpdateAction& action) { action = uaApplied; }

 protected:
  // Gives null when the dataset has no service or one of another type, which is why the first test
  // asserts it before use.
  TDADataSetService* Service() const { return dynamic_cast<TDADataSetService*>(Query->DataSetService()); }
};

TEST_F(DataSetService, TheQueryMakesItAndItBindsItsGeneratorToTheRecordSet) {
  Query->SetDMLRefresh(true);
  Query->Open();
  ASSERT_NE(Service(), nullptr);
  TDASQLGenerator* generator = Service()->SQLGenerator();
  ASSERT_NE(generator, nullptr);
  // The link has to hold in both directions: the generator knows the query's record set, and that
  // record set knows the generator.
  EXPECT_EQ(generator->RecordSet(), Query->RecordSet());
  EXPECT_EQ(Query->RecordSet()->SQLGenerator(), generator);
  EXPECT_TRUE(generator->DMLRefresh());
  auto* view = dynamic_cast<TDASQLGeneratorService*>(generator->Service());
  ASSERT_NE(view, nullptr);
  // Through this service the generator reaches the dataset's final SQL and raises errors, whose
  // text must arrive unchanged.
  EXPECT_EQ(view->DataSet(), Query.get());
  EXPECT_EQ(view->GetFinalSQL(), "SELECT * FROM EMP e, DEPT d");
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { view->RaiseError("Key fields not found"); }),
            "Key fields not found");
  // Smart fetch works on a clone, which still answers for the dataset.
  std::unique_ptr<TSQLGenerator> clone(generator->Clone());
  auto* cloned = dynamic_cast<TDASQLGenerator*>(clone.get());
  ASSERT_NE(cloned, nullptr);
  EXPECT_TRUE(cloned->DMLRefresh());
  // The count statement wraps the dataset's own query, so the right text shows that the clone
  // still reaches the dataset. DMLRefresh, set before the open, has to be copied as well.
  EXPECT_EQ(cloned->GenerateRecCountSQL(false), "SELECT COUNT(*) FROM (SELECT * FROM EMP e, DEPT d) t");
}

TEST_F(DataSetService, FieldOriginsFollowTheOption) {
  struct Case {
    TFieldOrigins origins;
    const char* name;
    const char* dname;
  };
  // For the NAME column, which is described with alias e, the four settings give an empty origin,
  // "NAME", "EMP.NAME" and "e.NAME".
  const Case cases[] = {
      {foNone, "", ""},
      {foField, "NAME", "DNAME"},
      {foTableAndField, "EMP.NAME", "DEPT.DNAME"},
      {foTableAliasAndField, "e.NAME", "d.DNAME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.origins));
    Query->Close();
    Query->Options()->SetFieldOrigins(c.origins);
    Query->Open();
    EXPECT_EQ(Query->FieldByName("NAME")->Origin(), c.name);
    EXPECT_EQ(Query->FieldByName("DNAME")->Origin(), c.dname);
  }
}

TEST_F(DataSetService, OnlyTheUpdatingTablesColumnsStayWritableAndDefaultsComeFromTheServer) {
  Query->Options()->SetDefaultValues(true);
  Query->Open();
  EXPECT_FALSE(Query->FieldByName("ID")->ReadOnly());
  EXPECT_FALSE(Query->FieldByName("NAME")->ReadOnly());
  // DNAME belongs to DEPT while the updating table is EMP, so it alone is read-only.
  EXPECT_TRUE(Query->FieldByName("DNAME")->ReadOnly());
  EXPECT_TRUE(Service()->AnyFieldCanBeModified());
  // The default is kept as the server's expression, quotes included, and not as the value it
  // stands for. A column without one gives an empty text.
  EXPECT_EQ(Query->FieldByName("NAME")->DefaultExpression(), "'nobody'");
  EXPECT_EQ(Query->FieldByName("ID")->DefaultExpression(), "");

  Query->Close();
  // With the option off, DNAME stays writable although it is not a column of the updating table.
  Query->Options()->SetSetFieldsReadOnly(false);
  Query->Open();
  EXPECT_FALSE(Query->FieldByName("DNAME")->ReadOnly());
}

TEST_F(DataSetService, ModifyingNeedsAWritableFieldLocalUpdateOrAHandlerOfCachedUpdatesAndNeverWhenReadOnly) {
  struct Case {
    const char* name;
    bool writableField, readOnly, uniDirectional, localUpdate, cached, handler;
    bool canModify;
  };
  // A writable field, local update, or cached updates with a handler is each enough alone; cached
  // updates without a handler are not. The last two rows show what overrides them: read-only wins
  // even with local update and a handler, and uni-directional wins over a writable field with
  // local update.
  const Case cases[] = {
      {"no writable field", false, false, false, false, false, false, false},
      {"a writable field", true, false, false, false, false, false, true},
      {"local update", false, false, false, true, false, false, true},
      {"cached with handler", false, false, false, false, true, true, true},
      {"cached without handler", false, false, false, false, true, false, false},
      {"read only", true, true, false, true, true, true, false},
      {"uni-directional", true, false, true, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Query->Close();
    // Every column is of EMP; with DEPT as the updating table none of them can be written.
    Query->SetUpdatingTable(c.writableField ? "EMP" : "DEPT");
    for (auto& column : RecordSet()->Columns) column.Table = "e";
    Query->SetReadOnly(c.readOnly);
    Query->SetUniDirectional(c.uniDirectional);
    Query->SetLocalUpdate(c.localUpdate);
    Query->SetCachedUpdates(c.cached);
    // The empty event is needed to drop the handler of an earlier case; otherwise "cached without
    // handler" would run with one.
    Query->OnUpdateRecord = c.handler ? MakeMethod<&DataSetService::OnUpdate>(this) : TUpdateRecordEvent();
    Query->Open();
    // The service's two answers and the dataset's own must agree in each case.
    EXPECT_EQ(Service()->GetCanModify(), c.canModify);
    EXPECT_EQ(Service()->GetUpdatesAllowed(), c.canModify);
    EXPECT_EQ(Query->CanModify(), c.canModify);
  }
  Query->Close();
  Query->SetReadOnly(true);
  Query->Open();
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { Query->Edit(); }), "Cannot modify a read-only dataset");
}

TEST_F(DataSetService, TheKeySequenceIsItsOnlyPropertyAndOpenNextIsRefused) {
  Query->Open();
  EXPECT_TRUE(Service()->SetProp(prKeySequence, "emp_id_seq"));
  Variant value;
  EXPECT_TRUE(Service()->GetProp(prKeySequence, value));
  EXPECT_EQ(VarToStr(value), "emp_id_seq");
  EXPECT_EQ(Service()->SQLGenerator()->KeySequence(), "emp_id_seq");
  // The next property number is refused by an assertion. Only the fact that it is raised is
  // checked, not its wording.
  EXPECT_NE(RaisedMessage<EAssertionFailed>([&] { Service()->SetProp(prKeySequence + 1, 1); }), "<none>");
  EXPECT_EQ(RaisedMessage<Exception>([&] { Service()->OpenNext(); }),
            "Operation is not supported by the database");
}

// The key sequence names the field the server numbers: it is no longer required, and a blank
// sequence leaves no key-generator field behind from an earlier open.
TEST_F(DataSetService, TheKeySequenceMarksTheKeyGeneratorFieldAndABlankOneClearsIt) {
  Query->SetKeyFields("ID");
  Query->Prepare();
  Service()->SetProp(prKeySequence, "emp_id_seq");
  Query->Open();
  // ID becomes the generator field because it is the key field set above. The assertion stops the
  // test here on null, as the next line dereferences the result.
  ASSERT_NE(Service()->GetKeyGeneratorField(), nullptr);
  EXPECT_EQ(Service()->GetKeyGeneratorField()->Name(), "ID");
  Query->Close();
  // Two spaces and not an empty text: a sequence of blanks has to count as none.
  Service()->SetProp(prKeySequence, "  ");
  Query->Open();
  EXPECT_EQ(Service()->GetKeyGeneratorField(), nullptr);
  // The record set holds the field too, so clearing it in the service alone would not be enough.
  EXPECT_EQ(Query->RecordSet()->KeyGeneratorField(), nullptr);
}

// A field is marked filled by the server exactly when its column is, whichever columns are (none,
// the first, one no field shows, the last) and whether the fields are made at the open or the
// caller's own (fewer, in another order, with a calculated one).
TEST_F(DataSetService, FieldsOfServerFilledColumnsAreMarkedAutoIncrementAtEveryOpen) {
  struct Case {
    const char* filled;  // the columns' marks: ID, NAME, DNAME
    bool persistent;
  };
  // With "x-x" and default fields, ID and DNAME are marked and NAME is not. With "-x-" and
  // persistent fields no field shows NAME, so none is marked.
  const Case cases[] = {{"---", false}, {"x--", false}, {"-x-", false}, {"--x", false}, {"x-x", false},
                        {"---", true},  {"x--", true},  {"-x-", true},  {"--x", true},  {"xxx", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filled) + (c.persistent ? " persistent fields" : " default fields"));
    Query->Close();
    // Removes the fields of the case before. Persistent ones would otherwise stay, and the open
    // would not make default fields for the columns.
    Query->Fields()->Clear();
    if (c.persistent) {
      // The caller's fields come as DNAME, ID, CALC while the columns are ID, NAME, DNAME.
      // Matching by position would go wrong: for "x--" it would mark DNAME instead of ID.
      auto* dname = Create<TStringField>(Query.get());
      dname->SetFieldName("DNAME");
      dname->SetSize(10);
      dname->SetDataSet(Query.get());
      auto* id = Create<TIntegerField>(Query.get());
      id->SetFieldName("ID");
      id->SetDataSet(Query.get());
      auto* calc = Create<TStringField>(Query.get());
      calc->SetFieldName("CALC");
      calc->SetFieldKind(fkCalculated);
      calc->SetDataSet(Query.get());
    }
    // Set on the columns before the open, since the fields take their marks from them there.
    for (std::size_t i = 0; i < 3; ++i) RecordSet()->Columns[i].AutoIncrement = c.filled[i] == 'x';
    Query->Open();
    for (TField* field : Query->Fields()->List()) {
      const char* names[] = {"ID", "NAME", "DNAME"};
      // Stays false for a field that matches no column name, so CALC must be unmarked even for
      // "xxx".
      bool filled = false;
      for (std::size_t i = 0; i < 3; ++i)
        if (field->FieldName() == names[i]) filled = c.filled[i] == 'x';
      EXPECT_EQ(field->AutoGenerateValue(), filled ? arAutoInc : arNone) << field->FieldName();
    }
  }
}

}  // namespace
}  // namespace halvoy
