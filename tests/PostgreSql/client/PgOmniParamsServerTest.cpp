// Object values of the universal SQL component's parameters against the test bed's server: arrays
// of blobs and memos sent row by row, and a cursor a function returned, kept by whoever holds it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/components/DAParams.h"
#include "Common/server/DalParamDesc.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "Common/universal/OmniParams.h"
#include "Common/universal/OmniSQL.h"
#include "PostgreSql/client/PgLargeObject.h"
#include "platform/db/Fields.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::ConnectOmni;

TOwned<TOmniSQL> NewSQL(TOmniConnection* connection, const String& sql) {
  auto command = MakeOwned<TOmniSQL>(nullptr);
  command->SetConnection(connection);
  command->SQL()->SetText(sql);
  return command;
}

TOwned<TOmniQuery> NewQuery(TOmniConnection* connection, const String& sql) {
  auto query = MakeOwned<TOmniQuery>(nullptr);
  query->SetConnection(connection);
  query->SQL()->SetText(sql);
  return query;
}

// Each test runs as the program's connection runs it, and again with every statement through the
// extended protocol (values read back into parameters then come in binary).
class PgOmniParamsServer : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (test::TestPgServer() == nullptr) return;
    connection_ = test::NewOmniConnection(test::TestPgServer()->super, false);
    if (*GetParam() != '\0') connection_->SpecificOptions().Add(GetParam());
    connection_->Connect();
    // Every statement on the one session, and nothing left behind.
    connection_->StartTransaction();
  }
  void TearDown() override {
    if (connection_ != nullptr && connection_->InTransaction()) connection_->Rollback();
  }
  TOwned<TOmniConnection> connection_;
};

INSTANTIATE_TEST_SUITE_P(Protocols, PgOmniParamsServer, ::testing::Values("", "ProtocolVersion=pv30"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return *info.param == '\0' ? std::string("Auto") : std::string("Extended");
                         });

TEST_P(PgOmniParamsServer, ArraysOfBlobsAndMemosInsertEveryRow) {
  HALVOY_REQUIRE_PG();
  NewSQL(connection_.get(), "CREATE TABLE halvoy_omni_rows (n int, b bytea, m text)")->Execute();
  auto insert = NewSQL(connection_.get(), "INSERT INTO halvoy_omni_rows VALUES (:n, :b, :m)");
  TDAParam* n = insert->ParamByName("n");
  TDAParam* b = insert->ParamByName("b");
  TDAParam* m = insert->ParamByName("m");
  n->SetDataType(ftInteger);
  b->SetDataType(ftBlob);
  m->SetDataType(ftMemo);
  for (TDAParam* param : {n, b, m}) param->SetValueCount(3);
  for (Integer row = 0; row < 3; ++row) n->Values(row)->SetAsInteger(row + 1);
  b->Values(0)->SetAsBytes({0x00, 0xFF, 0x10});
  b->Values(2)->SetAsBytes({0x41});
  m->Values(0)->SetAsString("first memo");
  m->Values(1)->SetAsString(std::string(10000, 'x'));
  // Row 1's blob and row 2's memo stay null.
  insert->ExecuteIterations(3, 0);

  auto query =
      NewQuery(connection_.get(),
               "SELECT n, coalesce(encode(b, 'hex'), 'null') AS b, coalesce(length(m)::text, 'null') "
               "|| ':' || coalesce(left(m, 10), '') AS m FROM halvoy_omni_rows ORDER BY n");
  query->Open();
  std::string rows;
  for (; !query->Eof(); query->Next()) {
    rows += query->FieldByName("N")->AsString() + " " + query->FieldByName("B")->AsString() + " " +
            query->FieldByName("M")->AsString() + ";";
  }
  EXPECT_EQ(rows, "1 00ff10 10:first memo;2 null 10000:xxxxxxxxxx;3 41 null:;");
}

// The server's cursor a function returned: a query shows its rows after the SQL component that
// received it is gone, and it goes with the query.
TEST_P(PgOmniParamsServer, AReturnedCursorLivesAsLongAsItsHolders) {
  HALVOY_REQUIRE_PG();
  NewSQL(connection_.get(),
         "CREATE FUNCTION halvoy_omni_rc(n int, OUT c refcursor) AS $$BEGIN "
         "OPEN c FOR SELECT g AS id FROM generate_series(1, n) g; END$$ LANGUAGE plpgsql")
      ->Execute();
  auto call = NewSQL(connection_.get(), "");
  call->CreateProcCall("halvoy_omni_rc", true, false);
  call->ParamByName("n")->SetAsInteger(4);
  call->Execute();
  TDAParam* result = call->ParamByName("c");
  ASSERT_EQ(result->DataType(), ftCursor);
  auto* wrapper = dynamic_cast<TOmniCursor*>(result->GetObject());
  ASSERT_NE(wrapper, nullptr);
  auto* cursor = dynamic_cast<TPgRefCursor*>(wrapper->NativeCursor());
  ASSERT_NE(cursor, nullptr);
  EXPECT_TRUE(wrapper->CanFetch());

  auto query = MakeOwned<TOmniQuery>(nullptr);
  query->SetConnection(connection_.get());
  query->SetCursor(wrapper);
  const Integer wrapperHolders = wrapper->RefCount();
  const Integer cursorHolders = cursor->RefCount();
  // The parameter lets go of the wrapper, and its description of the server's cursor it was bound
  // to; the query keeps the wrapper, and the wrapper the server's cursor.
  call.reset();
  EXPECT_EQ(wrapper->RefCount(), wrapperHolders - 1);
  EXPECT_EQ(cursor->RefCount(), cursorHolders - 1);
  query->Open();
  Integer sum = 0;
  for (; !query->Eof(); query->Next()) sum += query->FieldByName("ID")->AsInteger();
  EXPECT_EQ(sum, 1 + 2 + 3 + 4);
  query->Close();
}

// The description of a call's result made the cursor itself (no parameter held one when the
// server answered): a parameter made for the description afterwards takes the cursor over, and a
// query reads the server's rows through it.
TEST_P(PgOmniParamsServer, AParameterMadeAfterTheRunTakesTheReturnedCursorOver) {
  HALVOY_REQUIRE_PG();
  NewSQL(connection_.get(),
         "CREATE FUNCTION halvoy_omni_rc2() RETURNS refcursor AS $$DECLARE c refcursor; BEGIN "
         "OPEN c FOR SELECT 'a'::text AS s UNION ALL SELECT 'b'; RETURN c; END$$ LANGUAGE plpgsql")
      ->Execute();
  auto call = NewSQL(connection_.get(), "");
  call->CreateProcCall("halvoy_omni_rc2", true, false);
  call->Prepare();
  TDalCommand* command = call->ServerCommand();
  TParamDesc* desc = command->Params()->FindParam("result");
  ASSERT_NE(desc, nullptr);
  // The server command runs without the component's parameters bound: its description makes the
  // cursor of the answer.
  call->Params()->Clear();
  desc->SetValue(Null());
  command->Execute();
  TSharedObject* returned = desc->GetParamObject();
  ASSERT_NE(dynamic_cast<TPgRefCursor*>(returned), nullptr);
  returned->AddRef();

  // Parameters rebuilt from the descriptions: the new one holds the cursor, the description not.
  call->Execute();
  TDAParam* result = call->ParamByName("result");
  auto* wrapper = dynamic_cast<TOmniCursor*>(result->GetObject());
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->NativeCursor(), returned);
  EXPECT_EQ(desc->GetParamObject(), nullptr);

  auto query = MakeOwned<TOmniQuery>(nullptr);
  query->SetConnection(connection_.get());
  query->SetCursor(wrapper);
  const Integer holders = returned->RefCount();
  // Beyond the parameter's wrapper, which the query keeps, only the description the second run
  // bound it to held the cursor, and it went with the component.
  call.reset();
  EXPECT_EQ(returned->RefCount(), holders - 1);
  ReleaseShared(returned);
  query->Open();
  std::string texts;
  for (; !query->Eof(); query->Next()) texts += query->FieldByName("S")->AsString();
  EXPECT_EQ(texts, "ab");
}

// Described calls: the server gets a marker for each input only, numbered from $1, whatever
// result or output descriptions come before; a procedure goes through CALL.
TEST_P(PgOmniParamsServer, DescribedCallsBindTheirInputsInOrder) {
  HALVOY_REQUIRE_PG();
  struct Case {
    const char* create;
    const char* name;
    std::vector<Integer> inputs;
    const char* out;       // the parameter that holds the answer
    const char* expected;  // its value as text
  };
  const Case cases[] = {
      {"CREATE FUNCTION halvoy_omni_f0() RETURNS int AS 'SELECT 7' LANGUAGE sql",
       "halvoy_omni_f0",
       {},
       "result",
       "7"},
      {"CREATE FUNCTION halvoy_omni_f1(n int) RETURNS int AS 'SELECT n * 10' LANGUAGE sql",
       "halvoy_omni_f1",
       {4},
       "result",
       "40"},
      {"CREATE FUNCTION halvoy_omni_f2(a int, b int) RETURNS int AS 'SELECT a * 100 + b' LANGUAGE sql",
       "halvoy_omni_f2",
       {3, 5},
       "result",
       "305"},
      {"CREATE FUNCTION halvoy_omni_fo(a int, OUT twice int, b int) AS 'SELECT (a + b) * 2' LANGUAGE sql",
       "halvoy_omni_fo",
       {1, 2},
       "twice",
       "6"},
      {"CREATE PROCEDURE halvoy_omni_p(a int, INOUT total int) AS $$BEGIN total := total + a; END$$ "
       "LANGUAGE plpgsql",
       "halvoy_omni_p",
       {10, 32},
       "total",
       "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSQL(connection_.get(), c.create)->Execute();
    auto call = NewSQL(connection_.get(), "");
    call->CreateProcCall(c.name, true, false);
    // Twice: a second run binds the same way.
    for (int run = 0; run < 2; ++run) {
      std::size_t next = 0;
      for (Integer i = 0; i < call->Params()->Count(); ++i) {
        TDAParam* param = call->Params()->Items(i);
        if (param->ParamType() == ptInput || param->ParamType() == ptInputOutput)
          param->SetAsInteger(c.inputs.at(next++));
      }
      EXPECT_EQ(next, c.inputs.size());
      call->Execute();
      EXPECT_EQ(call->ParamByName(c.out)->AsString(), c.expected);
    }
  }
}

// A function's refcursor result with an input before it: the cursor reads the rows the input chose.
TEST_P(PgOmniParamsServer, ADescribedRefcursorResultWithAnInputReadsItsRows) {
  HALVOY_REQUIRE_PG();
  NewSQL(connection_.get(),
         "CREATE FUNCTION halvoy_omni_rcn(n int) RETURNS refcursor AS $$DECLARE c refcursor; BEGIN "
         "OPEN c FOR SELECT g AS id FROM generate_series(1, n) g; RETURN c; END$$ LANGUAGE plpgsql")
      ->Execute();
  auto call = NewSQL(connection_.get(), "");
  call->CreateProcCall("halvoy_omni_rcn", true, false);
  call->ParamByName("n")->SetAsInteger(3);
  call->Execute();
  auto* wrapper = dynamic_cast<TOmniCursor*>(call->ParamByName("result")->GetObject());
  ASSERT_NE(wrapper, nullptr);
  auto query = MakeOwned<TOmniQuery>(nullptr);
  query->SetConnection(connection_.get());
  query->SetCursor(wrapper);
  query->Open();
  Integer sum = 0;
  for (; !query->Eof(); query->Next()) sum += query->FieldByName("ID")->AsInteger();
  EXPECT_EQ(sum, 1 + 2 + 3);
}

}  // namespace
}  // namespace halvoy

namespace halvoy {
namespace {

// A described call's result and output parameters of texts and bytes take the whole value in
// their own kind, through the client encoding of the session: the server's own, UHC, and
// UTF-16 parameters under UseUnicode.
TEST(PgOmniDescribedCallValues, TextsAndBytesComeBackWhole) {
  HALVOY_REQUIRE_PG();
  const WideString korean = u"증명서 발급 '가나다'";
  const WideString other = u"두 번째";
  struct Session {
    const char* name;
    const char* options;
    bool unicode;
  };
  const Session sessions[] = {
      {"server encoding", "", false}, {"UHC", "Charset=UHC", false}, {"unicode", "UseUnicode=True", true}};
  for (const Session& s : sessions) {
    SCOPED_TRACE(s.name);
    auto connection = test::NewOmniConnection(test::TestPgServer()->super, false);
    if (*s.options != '\0') connection->SpecificOptions().Add(s.options);
    connection->Connect();
    connection->StartTransaction();
    for (const char* create :
         {"CREATE FUNCTION halvoy_ret_text(s text) RETURNS text AS $$SELECT s || '!'$$ LANGUAGE sql",
          "CREATE FUNCTION halvoy_ret_varchar(s varchar) RETURNS varchar AS 'SELECT s' LANGUAGE sql",
          "CREATE FUNCTION halvoy_ret_bytea(s text) RETURNS bytea AS "
          "$$SELECT '\\x00ff27'::bytea || convert_to(s, 'UTF8')$$ LANGUAGE sql",
          "CREATE FUNCTION halvoy_ret_long(s text) RETURNS text AS $$SELECT repeat(s, 100000)$$ "
          "LANGUAGE sql",
          "CREATE FUNCTION halvoy_ret_null(s text) RETURNS text AS 'SELECT NULL::text' LANGUAGE sql",
          "CREATE FUNCTION halvoy_out_all(s text, OUT t text, OUT b bytea, OUT v varchar, OUT n text) AS "
          "$$SELECT s || '?', convert_to(s, 'UTF8'), s, NULL::text$$ LANGUAGE sql"})
      NewSQL(connection.get(), create)->Execute();

    // What the call with input s gives each of its outputs: a text, or bytes, or null.
    struct Expected {
      const char* param;
      std::function<WideString(const WideString&)> text;
      std::function<TBytes(const WideString&)> bytes;
    };
    const auto utf8 = [](const WideString& w) {
      const std::string u = WideToUtf8(w);
      return TBytes(u.begin(), u.end());
    };
    const auto none = std::function<WideString(const WideString&)>();
    struct Call {
      const char* name;
      std::vector<Expected> outputs;
    };
    const Call calls[] = {
        {"halvoy_ret_text", {{"result", [](const WideString& w) { return w + u"!"; }, {}}}},
        {"halvoy_ret_varchar", {{"result", [](const WideString& w) { return w; }, {}}}},
        {"halvoy_ret_bytea",
         {{"result", none,
           [&](const WideString& w) {
             TBytes b{0x00, 0xFF, 0x27};
             const TBytes tail = utf8(w);
             b.insert(b.end(), tail.begin(), tail.end());
             return b;
           }}}},
        {"halvoy_ret_long",
         {{"result",
           [](const WideString& w) {
             WideString all;
             for (int i = 0; i < 100000; ++i) all += w;
             return all;
           },
           {}}}},
        {"halvoy_ret_null", {{"result", none, {}}}},
        {"halvoy_out_all",
         {{"t", [](const WideString& w) { return w + u"?"; }, {}},
          {"b", none, utf8},
          {"v", [](const WideString& w) { return w; }, {}},
          {"n", none, {}}}},
    };
    for (const Call& c : calls) {
      SCOPED_TRACE(c.name);
      auto call = NewSQL(connection.get(), "");
      call->CreateProcCall(c.name, true, false);
      // Twice: a second run's values replace the first's.
      for (const WideString& input : {korean, other}) {
        // One character repeated makes the long text.
        const WideString in = std::string_view(c.name) == "halvoy_ret_long" ? input.substr(0, 1) : input;
        call->ParamByName("s")->SetAsWideString(in);
        call->Execute();
        for (const Expected& e : c.outputs) {
          SCOPED_TRACE(e.param);
          TDAParam* param = call->ParamByName(e.param);
          if (e.text) {
            EXPECT_FALSE(param->IsNull());
            const WideString got = param->AsWideString();
            const WideString want = e.text(in);
            EXPECT_EQ(got.size(), want.size());
            EXPECT_TRUE(got == want) << WideToUtf8(got.substr(0, 40));
            if (!s.unicode) {
              EXPECT_EQ(param->AsString(), WideToAnsi(want));
            }
          } else if (e.bytes) {
            EXPECT_FALSE(param->IsNull());
            EXPECT_EQ(param->AsBytes(), e.bytes(in));
          } else {
            EXPECT_TRUE(param->IsNull());
            EXPECT_EQ(param->AsString(), "");
          }
        }
      }
    }
    connection->Rollback();
  }
}

}  // namespace
}  // namespace halvoy

namespace halvoy {
namespace {

// An output column that does not fit its parameter's type, or a value that does not convert to
// it, raises once the reply is read: the next statement on the session reads its own answer.
TEST_P(PgOmniParamsServer, OutputsThatDoNotFitTheirParametersRaiseAndLeaveTheSessionInStep) {
  HALVOY_REQUIRE_PG();
  NewSQL(
      connection_.get(),
      "CREATE FUNCTION halvoy_omni_bad(OUT a text, OUT b int) AS $$SELECT 'not a number', 5$$ LANGUAGE sql")
      ->Execute();
  auto call = NewSQL(connection_.get(), "");
  call->CreateProcCall("halvoy_omni_bad", true, false);
  call->ParamByName("a")->SetDataType(ftInteger);
  EXPECT_THROW(call->Execute(), EConvertError);
  // A blob cannot take a number at all: refused before any value is read.
  call->ParamByName("a")->SetDataType(ftString);
  call->ParamByName("b")->SetDataType(ftBlob);
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { call->Execute(); }),
            "DataType of b output parameter does not correspond to the type returned by query");
  call->ParamByName("b")->SetDataType(ftInteger);
  call->Execute();
  EXPECT_EQ(call->ParamByName("a")->AsString(), "not a number");
  EXPECT_EQ(call->ParamByName("b")->AsInteger(), 5);
}

}  // namespace
}  // namespace halvoy

namespace halvoy {
namespace {

// A cursor a function returned outlives the connection it is open on: it then has no connection,
// and a query given it on another connection refuses it instead of reaching the one that is gone.
TEST(PgOmniCursorLife, ACursorWhoseConnectionIsGoneIsRefused) {
  HALVOY_REQUIRE_PG();
  auto first = test::ConnectOmni();
  first->StartTransaction();
  NewSQL(first.get(),
         "CREATE FUNCTION halvoy_omni_gone() RETURNS refcursor AS $$DECLARE c refcursor; BEGIN "
         "OPEN c FOR SELECT 1 AS id; RETURN c; END$$ LANGUAGE plpgsql")
      ->Execute();
  auto call = NewSQL(first.get(), "");
  call->CreateProcCall("halvoy_omni_gone", true, false);
  call->Execute();
  auto* wrapper = dynamic_cast<TOmniCursor*>(call->ParamByName("result")->GetObject());
  ASSERT_NE(wrapper, nullptr);
  auto* cursor = dynamic_cast<TPgRefCursor*>(wrapper->NativeCursor());
  ASSERT_NE(cursor, nullptr);
  EXPECT_NE(cursor->Connection(), nullptr);
  wrapper->AddRef();
  call.reset();
  first.reset();
  EXPECT_EQ(cursor->Connection(), nullptr);
  EXPECT_TRUE(cursor->CanFetch());

  auto second = test::ConnectOmni();
  second->StartTransaction();
  auto query = NewQuery(second.get(), "");
  query->SetCursor(wrapper);
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { query->Open(); }), "Connection is not defined");
  EXPECT_FALSE(query->Active());
  // The connection is as it was.
  auto check = NewQuery(second.get(), "SELECT 2 AS n");
  check->Open();
  EXPECT_EQ(check->FieldByName("N")->AsInteger(), 2);
  query.reset();
  second->Rollback();
  wrapper->Release();
}

}  // namespace
}  // namespace halvoy

namespace halvoy {
namespace {

// Outputs whose column is not of the parameter's own kind: the value converts as the column's
// value would (date infinities to the ends of the range, money without its sign, a number or the
// word as a boolean), or raises, never a silent wrong value.
TEST_P(PgOmniParamsServer, OutputsOfAnotherKindConvertOrRaise) {
  HALVOY_REQUIRE_PG();
  struct Case {
    const char* type;
    const char* value;
    TFieldType param;      // ftUnknown keeps the described type
    const char* expected;  // the parameter as text, or null when the call raises
  };
  const Case cases[] = {
      {"date", "'infinity'", ftUnknown, "9999-12-31"},
      {"date", "'-infinity'", ftUnknown, "0001-01-01"},
      {"date", "'infinity'", ftDateTime, "9999-12-31"},
      {"date", "'0050-06-15'", ftUnknown, "0050-06-15"},
      {"money", "12.34", ftFloat, "12.34"},
      {"money", "(-12.34)", ftFloat, "-12.34"},
      {"money", "(-12.34)", ftFMTBcd, "-12.34"},
      {"money", "0.05", ftFMTBcd, "0.05"},
      {"money", "12.34", ftBCD, "12.34"},
      {"numeric", "12.5", ftBoolean, "True"},
      {"int", "0", ftBoolean, "False"},
      {"text", "'true'", ftBoolean, "True"},
      {"boolean", "true", ftUnknown, "True"},
      {"boolean", "false", ftUnknown, "False"},
      // A uuid as a query's field shows it: in braces (UuidWithBraces, on by default).
      {"uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", ftUnknown, "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}"},
      {"uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", ftString, "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}"},
      {"text", "'abc'", ftBoolean, nullptr},
      {"date", "'2024-02-29'", ftBoolean, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    const String name = "halvoy_kind" + std::to_string(++n);
    SCOPED_TRACE(name + ": " + c.type + " " + c.value);
    NewSQL(connection_.get(), "CREATE FUNCTION " + name + "(OUT x " + c.type + ", OUT y int) AS $$SELECT " +
                                  c.value + "::" + c.type + ", 7$$ LANGUAGE sql")
        ->Execute();
    auto call = NewSQL(connection_.get(), "");
    call->CreateProcCall(name, true, false);
    TDAParam* x = call->ParamByName("x");
    if (c.param != ftUnknown) x->SetDataType(c.param);
    if (c.expected == nullptr) {
      EXPECT_THROW(call->Execute(), EConvertError);
    } else {
      call->Execute();
      const String text = x->DataType() == ftDate || x->DataType() == ftDateTime
                              ? FormatDateTime("yyyy-mm-dd", x->AsDateTime())
                              : x->AsString();
      EXPECT_EQ(text, c.expected);
      EXPECT_EQ(call->ParamByName("y")->AsInteger(), 7);
    }
  }
  // The session read every reply in step, and a query's uuid field reads as the outputs did.
  auto check =
      NewQuery(connection_.get(), "SELECT 2 AS n, 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid AS u");
  check->Open();
  EXPECT_EQ(check->FieldByName("N")->AsInteger(), 2);
  EXPECT_EQ(check->FieldByName("U")->AsString(), "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}");
}

// A call run for several rows at once: each row's output cursor is the one its own call opened.
TEST_P(PgOmniParamsServer, EachBatchRowKeepsTheCursorItsCallOpened) {
  HALVOY_REQUIRE_PG();
  NewSQL(connection_.get(),
         "CREATE FUNCTION halvoy_omni_rcb(n int, OUT c refcursor) AS $$BEGIN "
         "OPEN c FOR SELECT g AS id FROM generate_series(1, n) g; END$$ LANGUAGE plpgsql")
      ->Execute();
  auto call = NewSQL(connection_.get(), "");
  call->CreateProcCall("halvoy_omni_rcb", true, false);
  TDAParam* n = call->ParamByName("n");
  TDAParam* c = call->ParamByName("c");
  ASSERT_EQ(c->DataType(), ftCursor);
  for (TDAParam* param : {n, c}) param->SetValueCount(3);
  for (Integer row = 0; row < 3; ++row) n->Values(row)->SetAsInteger(row + 2);
  call->ExecuteIterations(3, 0);
  for (Integer row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    auto* wrapper = dynamic_cast<TOmniCursor*>(c->Values(row)->GetAsObject());
    ASSERT_NE(wrapper, nullptr);
    auto query = MakeOwned<TOmniQuery>(nullptr);
    query->SetConnection(connection_.get());
    query->SetCursor(wrapper);
    query->Open();
    Integer count = 0;
    for (; !query->Eof(); query->Next()) ++count;
    EXPECT_EQ(count, row + 2);
    query->Close();
  }
}

// Bytes an UPDATE returns (a simple query's text) reach output parameters of every bytes kind as
// the bytes themselves.
TEST_P(PgOmniParamsServer, ReturnedBytesComeBackAsBytes) {
  HALVOY_REQUIRE_PG();
  NewSQL(connection_.get(), "CREATE TABLE halvoy_omni_bytes (id int, n int, b bytea)")->Execute();
  NewSQL(connection_.get(), "INSERT INTO halvoy_omni_bytes VALUES (1, 0, '\\x00ff5c27'::bytea)")->Execute();
  // Parameters made by the caller, in order: the input, then one output for each returned column.
  auto update = MakeOwned<TOmniSQL>(nullptr);
  update->SetConnection(connection_.get());
  update->SetParamCheck(false);
  update->SQL()->SetText("UPDATE halvoy_omni_bytes SET n = n + 1 WHERE id = :id RETURNING b, b, b, n");
  update->Params()->CreateParam(ftInteger, "id", ptInput)->SetAsInteger(1);
  const TFieldType types[] = {ftBlob, ftBytes, ftVarBytes};
  for (std::size_t i = 0; i < 3; ++i)
    update->Params()->CreateParam(types[i], "b" + std::to_string(i), ptOutput);
  update->Params()->CreateParam(ftInteger, "n", ptOutput);
  update->Execute();
  EXPECT_EQ(update->ParamByName("n")->AsInteger(), 1);
  const TBytes expected{0x00, 0xFF, 0x5C, 0x27};
  for (std::size_t i = 0; i < 3; ++i) {
    TDAParam* param = update->ParamByName("b" + std::to_string(i));
    EXPECT_FALSE(param->IsNull()) << i;
    EXPECT_EQ(param->AsBytes(), expected) << i;
  }
}

}  // namespace
}  // namespace halvoy
