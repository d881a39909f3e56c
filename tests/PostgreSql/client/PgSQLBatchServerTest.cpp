// Batches against the test bed's server: array parameters run as multi-row statements or
// repeated ones, their large objects stored first, and the rows they return read into the array
// rows of the output parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/store/Blob.h"
#include "PostgreSql/client/PgLargeObject.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLRecordSet.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "platform/rtl/StrUtils.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

// A session of the test bed's superuser under the given protocol choice.
auto ConnectedWith(TProtocolVersion version) {
  auto connection = test::NewSuperConnection();
  connection->SetProp(prProtocolVersion, Integer{version});
  connection->Connect(String());
  return connection;
}

using test::Connected;

// The command's parameters as arrays of rows values (value(r, c) for parameter c of row r); the
// arrays live in arrays, as a caller keeps them.
template <class Values>
void SetArrays(TDalCommand& command, std::vector<Variant>& arrays, Integer rows, Values&& value) {
  arrays.resize(static_cast<std::size_t>(command.Params()->Count()));
  for (Integer c = 0; c < command.Params()->Count(); ++c) {
    std::vector<Variant> items;
    for (Integer r = 0; r < rows; ++r) items.push_back(value(r, c));
    Variant& array = arrays[static_cast<std::size_t>(c)];
    array = VarArrayCreate({0, rows - 1}, varVariant);
    for (Integer r = 0; r < rows; ++r) VarArrayPut(array, items[static_cast<std::size_t>(r)], {r});
    TParamDesc* param = command.Params()->GetItem(c);
    param->SetDataType(VarIsStr(items[0]) || VarIsNull(items[0]) ? dtAnsiText : dtInt32);
    param->SetValue(VarArrayRef(array));
  }
}

TEST(PgSQLCommand, BatchesRunAsMultiRowStatements) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple("CREATE TEMP TABLE b (id int, s text, n int)");
  TOwned<TPgSQLCommand> insert(Create<TPgSQLCommand>());
  insert->SetConnection(connection.get());
  insert->SetSQL("INSERT INTO b VALUES (:id, :s, :n)");
  std::vector<Variant> inserted;
  SetArrays(*insert, inserted, 10, [](Integer r, Integer c) {
    return c == 1 ? (r == 3 ? Variant(Null()) : Variant(String("it's ") + IntToStr(r)))
                  : Variant(r * (c + 1));
  });
  insert->ExecuteBatch(10, 0);
  // One statement with ten tuples and thirty markers.
  const String batchSql = insert->GetBatchCommand()->SQL();
  EXPECT_EQ(batchSql.rfind("INSERT INTO b VALUES ($1, $2, $3),($4, $5, $6)", 0), 0u) << batchSql;
  EXPECT_NE(batchSql.find("($28, $29, $30)"), String::npos) << batchSql;
  EXPECT_EQ(insert->RowsAffected(), 10);
  EXPECT_EQ(connection->SelectValue("SELECT count(*) || ' ' || sum(n) || ' ' || count(s) FROM b"),
            "10 135 9");
  EXPECT_EQ(connection->SelectValue("SELECT s FROM b WHERE id = 7"), "it's 7");

  // Other statements are repeated with their values written in, as one simple query.
  TOwned<TPgSQLCommand> update(Create<TPgSQLCommand>());
  update->SetConnection(connection.get());
  update->SetSQL("UPDATE b SET n = :n WHERE id = :id");
  std::vector<Variant> updated;
  SetArrays(*update, updated, 10, [](Integer r, Integer c) { return Variant(c == 0 ? -1 : r); });
  update->ExecuteBatch(4, 2);
  EXPECT_EQ(update->RowsAffected(), 4);
  EXPECT_EQ(connection->SelectValue("SELECT string_agg(id::text, ',' ORDER BY id) FROM b WHERE n = -1"),
            "2,3,4,5");
}

// Array rows of a large-object parameter are stored before their batch names them, each row its
// own object, in both batch forms (one multi-row insert, or statements with values written in);
// a row without content goes as null.
TEST(PgSQLCommand, BatchesStoreTheirLargeObjects) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->GetInternalTransaction()->StartTransaction();
  connection->ExecuteSimple("CREATE TEMP TABLE blo (id int, lo oid)");
  std::vector<TPgSQLLargeObject*> objects;
  for (Integer r = 0; r < 4; ++r) {
    objects.push_back(Create<TPgSQLLargeObject>());
    if (r != 2) objects.back()->SetAsAnsiString("row " + IntToStr(r));
  }
  for (const char* sql : {"INSERT INTO blo VALUES (:id, :lo)", "UPDATE blo SET lo = :lo WHERE id = :id"}) {
    SCOPED_TRACE(sql);
    const bool insert = sql[0] == 'I';
    connection->ExecuteSimple(
        insert ? "DELETE FROM blo"
               : "DELETE FROM blo; INSERT INTO blo SELECT g, NULL FROM generate_series(10, 13) g");
    TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
    command->SetConnection(connection.get());
    command->SetSQL(sql);
    std::vector<Variant> arrays;
    SetArrays(*command, arrays, 4, [&](Integer r, Integer c) {
      const bool lo = (c == 1) == insert;
      return lo ? (r == 2 ? Variant(Null()) : TSharedObject::ToVariant(objects[static_cast<std::size_t>(r)]))
                : Variant(10 + r);
    });
    TParamDesc* lo = command->Params()->GetItem(insert ? 1 : 0);
    lo->SetDataType(dtPgLargeObject);
    lo->SetValue(VarArrayRef(arrays[insert ? 1 : 0]));
    command->ExecuteBatch(4, 0);
    EXPECT_EQ(
        connection->SelectValue("SELECT string_agg(id || '=' || coalesce(encode(lo_get(lo), 'escape'), "
                                "'null'), ',' ORDER BY id, lo) FROM blo WHERE lo IS NOT NULL OR id = 12"),
        "10=row 0,11=row 1,12=null,13=row 3");
    EXPECT_EQ(connection->SelectValue("SELECT count(DISTINCT lo) FROM blo"), "3");
  }
  connection->GetInternalTransaction()->Rollback();
  for (TPgSQLLargeObject* object : objects) object->Release();
}

// A batch's returned rows go one by one into the rows of its output parameters, across chunks
// (70,000 rows of two markers need four statements), with nulls, texts and bytes; repeated
// statements with their values written in do the same.
TEST(PgSQLCommand, BatchOutputsFillTheirOwnParameterRows) {
  HALVOY_REQUIRE_PG();
  // As the program runs it, and with every statement through the extended protocol.
  for (const TProtocolVersion version : {pvAuto, pv30}) {
    SCOPED_TRACE(int{version});
    auto connection = ConnectedWith(version);
    connection->ExecuteSimple("CREATE TEMP TABLE bret (id serial primary key, a int unique, t text)");
    for (const Integer rows : {3, 25, 70000}) {
      SCOPED_TRACE(rows);
      connection->ExecuteSimple("TRUNCATE bret RESTART IDENTITY; SELECT setval('bret_id_seq', 500)");
      const auto text = [](Integer r) {
        return r % 7 == 3 ? Variant(Null()) : Variant("it's " + IntToStr(r));
      };
      for (const char* sql :
           {"INSERT INTO bret(a, t) VALUES (:a, :t) RETURNING id, upper(t), convert_to(t, 'UTF8')",
            "UPDATE bret SET a = -a WHERE a = :a AND t IS NOT DISTINCT FROM :t RETURNING id, lower(t), "
            "convert_to(t || '?', 'UTF8')"}) {
        SCOPED_TRACE(sql);
        const bool insert = sql[0] == 'I';
        // Repeated statements are one simple query each; a few rows show the form.
        if (!insert && rows > 25) continue;
        TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
        command->SetConnection(connection.get());
        command->SetSQL(sql);
        std::vector<Variant> arrays;
        SetArrays(*command, arrays, rows,
                  [&](Integer r, Integer c) { return c == 0 ? Variant(r) : text(r); });
        command->Params()->GetItem(1)->SetDataType(dtAnsiText);
        command->Params()->GetItem(1)->SetValue(VarArrayRef(arrays[1]));
        // Outputs: an integer, a text, and bytes into blobs the rows lend.
        std::vector<Variant> outputs(3, VarArrayCreate({0, rows - 1}, varVariant));
        std::vector<TOwned<TBlob>> blobs;
        for (Integer r = 0; r < rows; ++r) {
          VarArrayPut(outputs[0], Variant(-1), {r});
          VarArrayPut(outputs[1], Variant(String("stale")), {r});
          blobs.push_back(MakeOwned<TBlob>());
          blobs.back()->SetAsAnsiString("stale");
          VarArrayPut(outputs[2], TSharedObject::ToVariant(blobs.back().get()), {r});
        }
        const Word types[] = {dtInt32, dtAnsiText, dtBlob};
        for (std::size_t i = 0; i < 3; ++i) {
          TParamDesc* param = command->AddParam();
          param->SetName("out" + IntToStr(static_cast<Integer>(i)));
          param->SetParamType(ptOutput);
          param->SetDataType(types[i]);
          param->SetValue(VarArrayRef(outputs[i]));
        }
        command->ExecuteBatch(rows, 0);
        EXPECT_EQ(command->RowsAffected(), rows);
        // Row r was given a = r: its own id comes back, whatever order the server took.
        const String ids =
            connection->SelectValue("SELECT string_agg(id::text, ',' ORDER BY abs(a)) FROM bret");
        String got;
        Integer mismatches = 0;
        for (Integer r = 0; r < rows; ++r) {
          if (r > 0) got += ",";
          got += VarToStr(command->Params()->GetItem(2)->GetItemValue(r));
          const Variant t = text(r);
          const String expected = VarIsNull(t) ? String("null")
                                  : insert     ? UpperCase(VarToStr(t))
                                               : LowerCase(VarToStr(t));
          const Variant gotText = command->Params()->GetItem(3)->GetItemValue(r);
          const String bytes = VarIsNull(t) ? String() : VarToStr(t) + (insert ? "" : "?");
          if ((VarIsNull(gotText) ? String("null") : VarToStr(gotText)) != expected ||
              blobs[static_cast<std::size_t>(r)]->GetAsAnsiString() != bytes ||
              command->Params()->GetItem(4)->GetItemNull(r) != VarIsNull(t)) {
            if (++mismatches <= 3)
              ADD_FAILURE() << "row " << r << ": " << VarToStr(gotText) << " / "
                            << blobs[static_cast<std::size_t>(r)]->GetAsAnsiString();
          }
        }
        EXPECT_EQ(got, ids);
        EXPECT_EQ(mismatches, 0);
      }
    }
    EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
  }
}

// A row the server refuses in the middle of a batch stops it: the batch's rows are undone, the
// error is the server's, and the session runs the next batch.
TEST(PgSQLCommand, BatchErrorLeavesTheSessionUsable) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple("CREATE TEMP TABLE berr (id serial, a int unique)");
  for (const char* sql :
       {"INSERT INTO berr(a) VALUES (:a) RETURNING id", "INSERT INTO berr(a) VALUES (:a)"}) {
    SCOPED_TRACE(sql);
    connection->ExecuteSimple("TRUNCATE berr");
    TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
    command->SetConnection(connection.get());
    command->SetSQL(sql);
    std::vector<Variant> arrays;
    SetArrays(*command, arrays, 70000, [](Integer r, Integer) { return Variant(r == 50000 ? 5 : r); });
    std::vector<Variant> ids(1, VarArrayCreate({0, 69999}, varVariant));
    TParamDesc* id = command->AddParam();
    id->SetName("id");
    id->SetParamType(ptOutput);
    id->SetDataType(dtInt32);
    id->SetValue(VarArrayRef(ids[0]));
    EXPECT_NE(test::RaisedMessage<Exception>([&] { command->ExecuteBatch(70000, 0); }).find("berr_a_key"),
              std::string::npos);
    EXPECT_EQ(connection->SelectValue("SELECT count(*) FROM berr"), "0");
    command->ExecuteBatch(10, 0);
    EXPECT_EQ(connection->SelectValue("SELECT count(*) FROM berr"), "10");
  }
  EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
}

// Output parameters made arrays of rows values, each row starting as stale (a caller's array
// lives in arrays).
void AddOutputArrays(TPgSQLCommand& command, std::vector<Variant>& arrays, Integer rows,
                     const std::vector<std::pair<String, Word>>& outputs, const Variant& stale) {
  for (const auto& [name, type] : outputs) {
    arrays.push_back(VarArrayCreate({0, rows - 1}, varVariant));
    for (Integer r = 0; r < rows; ++r) VarArrayPut(arrays.back(), stale, {r});
    TParamDesc* param = command.AddParam();
    param->SetName(name);
    param->SetParamType(ptOutput);
    param->SetDataType(type);
  }
  // Only now: the vector no longer moves its arrays.
  const Integer first = command.Params()->Count() - static_cast<Integer>(outputs.size());
  for (std::size_t i = 0; i < outputs.size(); ++i)
    command.Params()
        ->GetItem(first + static_cast<Integer>(i))
        ->SetValue(VarArrayRef(arrays[arrays.size() - outputs.size() + i]));
}

// Statements a batch repeats (every kind but an insert of several rows) return their rows copy
// by copy: a copy's first row goes to its own parameter row, a copy that returns none leaves its
// row as it was, and a copy's further rows are dropped.
TEST(PgSQLCommand, RepeatedStatementsReturnIntoTheirOwnParameterRows) {
  HALVOY_REQUIRE_PG();
  // As the program runs it, and with every statement through the extended protocol.
  for (const TProtocolVersion version : {pvAuto, pv30}) {
    SCOPED_TRACE(int{version});
    auto connection = ConnectedWith(version);
    connection->ExecuteSimple("CREATE TEMP TABLE brep (id int primary key, k int, t text)");
    struct Case {
      std::string sql;
      std::vector<std::string> expected;  // per parameter row: "k t", or "stale"
      const char* first;                  // the k of the first row returned
    };
    // k = 1 has no row; k = 3 has two. The last column goes to an output without an array, which
    // takes the first row returned.
    // So many markers that a chunk holds three copies: each chunk's copies count from its own first.
    std::string chunked = "UPDATE brep SET t = t || '&' WHERE k = :k AND k IN (:k";
    for (Integer i = 1; i < 16383; ++i) chunked += ", :k";
    chunked += ") RETURNING k, t, k";
    const Case cases[] = {
        // (A parameter without an array is left out here: each chunk's first row is taken.)
        {chunked, {"0 a&", "stale", "2 c&", "3 d&", "4 e&"}, ""},
        {"UPDATE brep SET t = t || '!' WHERE k = :k RETURNING k, t, k",
         {"0 a!", "stale", "2 c!", "3 d!", "4 e!"},
         "0"},
        {"DELETE FROM brep WHERE k = :k RETURNING k, t, k", {"0 a", "stale", "2 c", "3 d", "4 e"}, "0"},
        {"INSERT INTO brep VALUES (:k * 2 + 10, :k, 'new') ON CONFLICT (id) DO NOTHING RETURNING k, t, k",
         {"stale", "stale", "stale", "3 new", "4 new"},
         "3"},
        // Without a VALUES tuple to repeat, an insert is repeated whole.
        {"INSERT INTO brep SELECT :k + 20, :k, 'plain' WHERE :k <> 1 RETURNING k, t, k",
         {"0 plain", "stale", "2 plain", "3 plain", "4 plain"},
         "0"},
        {"INSERT INTO brep SELECT :k * 2 + 10, :k, 'sel' WHERE :k > 2 ON CONFLICT (id) DO NOTHING RETURNING "
         "k, "
         "t, k",
         {"stale", "stale", "stale", "3 sel", "4 sel"},
         "3"},
        // Two statements a copy, two command tags.
        {"UPDATE brep SET t = t WHERE k = -1; UPDATE brep SET t = t || '?' WHERE k = :k RETURNING k, t, k",
         {"0 a?", "stale", "2 c?", "3 d?", "4 e?"},
         "0"},
        // A line comment at the end stays with its own copy.
        {"UPDATE brep SET t = t || '-' WHERE k = :k RETURNING k, t, k -- each row's own",
         {"0 a-", "stale", "2 c-", "3 d-", "4 e-"},
         "0"},
        {"UPDATE brep SET t = t || '+' WHERE k = :k RETURNING k, t, k; -- each row's own",
         {"0 a+", "stale", "2 c+", "3 d+", "4 e+"},
         "0"},
        // Texts whose semicolons, quotes and comments must not change the count of statements a copy.
        {"UPDATE brep SET t = t || $$;$$ WHERE k = :k RETURNING k, t, k",
         {"0 a;", "stale", "2 c;", "3 d;", "4 e;"},
         "0"},
        {"UPDATE brep SET t = t || $q$;$$;$q$ WHERE k = :k RETURNING k, t, k",
         {"0 a;$$;", "stale", "2 c;$$;", "3 d;$$;", "4 e;$$;"},
         "0"},
        {"UPDATE brep SET t = t || E'\\';' WHERE k = :k RETURNING k, t, k",
         {"0 a';", "stale", "2 c';", "3 d';", "4 e';"},
         "0"},
        {"UPDATE brep AS \";\" SET t = \";\".t || '%' WHERE \";\".k = :k RETURNING \";\".k, \";\".t, \";\".k",
         {"0 a%", "stale", "2 c%", "3 d%", "4 e%"},
         "0"},
        {"UPDATE brep SET t = t || '~' -- ; no statement here\nWHERE k = :k RETURNING k, t, k",
         {"0 a~", "stale", "2 c~", "3 d~", "4 e~"},
         "0"},
        // A block comment or a string ending in "--" is no line comment.
        {"UPDATE brep SET t = t || '#' WHERE k = :k RETURNING k, t, k /* ; --*/",
         {"0 a#", "stale", "2 c#", "3 d#", "4 e#"},
         "0"},
        {"UPDATE brep SET t = t || '=' WHERE k = :k RETURNING k, t, k, 'x--'",
         {"0 a=", "stale", "2 c=", "3 d=", "4 e="},
         "0"},
        {"UPDATE brep SET t = t || '^' WHERE k = :k RETURNING k, t, k /* outer /* ; */ ; */",
         {"0 a^", "stale", "2 c^", "3 d^", "4 e^"},
         "0"},
        // Empty statements answer with no tag.
        {"UPDATE brep SET t = t WHERE k = -1;; UPDATE brep SET t = t || '*' WHERE k = :k RETURNING k, t, k;;",
         {"0 a*", "stale", "2 c*", "3 d*", "4 e*"},
         "0"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.sql.substr(0, 120));
      connection->ExecuteSimple(
          "TRUNCATE brep; INSERT INTO brep VALUES (10, 0, 'a'), (12, 2, 'c'), (13, 3, 'd'), (14, 3, 'd'), "
          "(15, 4, 'e')");
      TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
      command->SetConnection(connection.get());
      command->SetSQL(c.sql);
      std::vector<Variant> arrays;
      arrays.reserve(8);
      SetArrays(*command, arrays, 5, [](Integer r, Integer) { return Variant(r); });
      AddOutputArrays(*command, arrays, 5, {{"out_k", dtInt32}, {"out_t", dtAnsiText}},
                      Variant(String("stale")));
      TParamDesc* firstK = command->AddParam();
      firstK->SetName("first_k");
      firstK->SetParamType(ptOutput);
      firstK->SetDataType(dtInt32);
      command->ExecuteBatch(5, 0);
      if (&c == &cases[0]) {
        // The last chunk held the last two copies.
        const String last = command->GetBatchCommand()->SQL();
        std::size_t copies = 0;
        for (std::size_t at = last.find("RETURNING"); at != String::npos; at = last.find("RETURNING", at + 1))
          ++copies;
        EXPECT_EQ(copies, 2u);
      }
      if (*c.first != 0) {
        EXPECT_EQ(VarToStr(firstK->GetValue()), c.first);
      }
      std::vector<std::string> got;
      const Integer first = command->Params()->Count() - 3;
      for (Integer r = 0; r < 5; ++r) {
        const String k = VarToStr(command->Params()->GetItem(first)->GetItemValue(r));
        const String t = VarToStr(command->Params()->GetItem(first + 1)->GetItemValue(r));
        got.push_back(k == "stale" && t == "stale" ? std::string("stale") : k + " " + t);
      }
      EXPECT_EQ(got, c.expected);
    }
    EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
  }
}

// A copy the server refuses stops a repeated batch: the error is the server's, every copy is
// undone, and the command's next batch reads its own rows into its own parameter rows.
TEST(PgSQLCommand, RepeatedStatementErrorLeavesTheSessionInStep) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple(
      "CREATE TEMP TABLE brerr (k int, t text); INSERT INTO brerr SELECT g, 'r' FROM "
      "generate_series(0, 4) g");
  TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
  command->SetConnection(connection.get());
  command->SetSQL("UPDATE brerr SET t = t || '!' WHERE k = :k RETURNING k, 10 / (3 - k)");
  std::vector<Variant> arrays;
  arrays.reserve(4);
  SetArrays(*command, arrays, 5, [](Integer r, Integer) { return Variant(r); });
  AddOutputArrays(*command, arrays, 5, {{"out_k", dtInt32}, {"out_q", dtInt32}}, Variant(-1));
  EXPECT_NE(test::RaisedMessage<Exception>([&] { command->ExecuteBatch(5, 0); }).find("division by zero"),
            std::string::npos);
  EXPECT_EQ(connection->SelectValue("SELECT string_agg(t, ',' ORDER BY k) FROM brerr"), "r,r,r,r,r");
  command->ExecuteBatch(3, 0);
  std::vector<std::string> got;
  for (Integer r = 0; r < 3; ++r)
    got.push_back(VarToStr(command->Params()->GetItem(1)->GetItemValue(r)) + " " +
                  VarToStr(command->Params()->GetItem(2)->GetItemValue(r)));
  EXPECT_EQ(got, (std::vector<std::string>{"0 3", "1 5", "2 10"}));
  EXPECT_EQ(connection->SelectValue("SELECT string_agg(t, ',' ORDER BY k) FROM brerr"), "r!,r!,r!,r,r");
}

// Each batch row's call opens a cursor of its own: the parameter row holds it, and it reads that
// call's rows.
TEST(PgSQLCommand, BatchRowsKeepTheirOwnCursors) {
  HALVOY_REQUIRE_PG();
  // As the program runs it, and with every statement through the extended protocol.
  for (const TProtocolVersion version : {pvAuto, pv30}) {
    SCOPED_TRACE(int{version});
    auto connection = ConnectedWith(version);
    connection->GetInternalTransaction()->StartTransaction();
    connection->ExecuteSimple(
        "CREATE FUNCTION halvoy_bcur(n int) RETURNS refcursor AS $$DECLARE c refcursor; BEGIN "
        "OPEN c FOR SELECT g FROM generate_series(1, n) g; RETURN c; END$$ LANGUAGE plpgsql");
    TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
    command->SetConnection(connection.get());
    command->SetSQL("SELECT halvoy_bcur(:n)");
    std::vector<Variant> arrays;
    arrays.reserve(4);
    SetArrays(*command, arrays, 4, [](Integer r, Integer) { return Variant(r * 10 + 5); });
    AddOutputArrays(*command, arrays, 4, {{"c", dtCursor}}, Variant(Null()));
    command->ExecuteBatch(4, 0);
    TParamDesc* cursors = command->Params()->GetItem(1);
    for (Integer r = 0; r < 4; ++r) {
      SCOPED_TRACE(r);
      auto* cursor = dynamic_cast<TPgCursor*>(cursors->GetItemObject(r));
      ASSERT_NE(cursor, nullptr);
      TOwned<TPgSQLRecordSet> rows(Create<TPgSQLRecordSet>());
      rows->SetConnection(connection.get());
      rows->SetProp(prFetchAll, true);
      rows->Command()->SetCursor(cursor);
      rows->Open();
      EXPECT_EQ(rows->GetRecordCount(), r * 10 + 5);
      rows->Close();
    }
    command.reset();
    // The cursors the run made went into the caller's rows, each holding one reference.
    for (Integer r = 0; r < 4; ++r) ReleaseShared(TSharedObject::FromVariant(VarArrayGet(arrays[1], {r})));
    connection->GetInternalTransaction()->Rollback();
  }
}

// Bytes a single statement returns reach its output parameters as bytes, through either
// protocol: into a blob the parameter lends, or as a byte array.
TEST(PgSQLCommand, ReturnedBytesReadAsBytesInEitherProtocol) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple("CREATE TEMP TABLE bby (id int, b bytea); INSERT INTO bby VALUES (1, NULL)");
  const std::string expected = std::string("\x00\xff'", 3) + "it's \\x";
  for (const Byte mode : {kPgExecuteAuto, kPgExecuteSimple, kPgExecuteExtended}) {
    SCOPED_TRACE(int{mode});
    // The blob outlives the command, which holds a reference of it.
    TOwned<TBlob> blob = MakeOwned<TBlob>();
    blob->SetAsAnsiString("stale");
    TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
    command->SetConnection(connection.get());
    command->SetProp(prExecuteMode, mode);
    command->SetSQL(
        "UPDATE bby SET b = '\\x00ff27'::bytea || convert_to(:s, 'UTF8') WHERE id = 1 RETURNING b, b, b");
    command->Params()->GetItem(0)->SetDataType(dtAnsiText);
    command->Params()->GetItem(0)->SetValue(Variant(String("it's \\x")));
    TParamDesc* intoBlob = command->AddParam();
    intoBlob->SetName("blob");
    intoBlob->SetParamType(ptOutput);
    intoBlob->SetDataType(dtBlob);
    intoBlob->SetObject(blob.get());
    for (const Word type : {dtVarBytes, dtFixedBytes}) {
      TParamDesc* param = command->AddParam();
      param->SetName("bytes" + IntToStr(Integer{type}));
      param->SetParamType(ptOutput);
      param->SetDataType(type);
    }
    command->Execute();
    EXPECT_EQ(blob->GetAsAnsiString(), expected);
    for (const Integer i : {2, 3}) {
      const TBytes bytes = PgByteArrayBytes(command->Params()->GetItem(i)->GetValue());
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected) << i;
    }
  }
}

// A parameter whose array is shorter than the batch's rows raises before anything reaches the
// server, in either batch form, and the session runs the next statement.
TEST(PgSQLCommand, ABatchLongerThanAParametersArrayRaisesAndLeavesTheSessionUsable) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple("CREATE TEMP TABLE bshort (a int, b int)");
  for (const char* sql : {"INSERT INTO bshort VALUES (:a, :b)", "UPDATE bshort SET b = :b WHERE a = :a"}) {
    SCOPED_TRACE(sql);
    TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
    command->SetConnection(connection.get());
    command->SetSQL(sql);
    std::vector<Variant> arrays;
    SetArrays(*command, arrays, 5, [](Integer r, Integer) { return Variant(r); });
    // The second parameter has three rows only.
    Variant shorter = VarArrayCreate({0, 2}, varVariant);
    for (Integer r = 0; r < 3; ++r) VarArrayPut(shorter, Variant(r), {r});
    command->Params()->GetItem(1)->SetValue(VarArrayRef(shorter));
    EXPECT_FALSE(test::RaisedMessage<Exception>([&] { command->ExecuteBatch(5, 0); }).empty());
    EXPECT_EQ(connection->SelectValue("SELECT count(*) FROM bshort"), "0");
    EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
  }
  // An output array too short for the returned rows raises once the reply is read.
  for (const char* sql : {"INSERT INTO bshort VALUES (:a, :b) RETURNING a",
                          "UPDATE bshort SET b = :b WHERE a = :a RETURNING a"}) {
    SCOPED_TRACE(sql);
    TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
    command->SetConnection(connection.get());
    command->SetSQL(sql);
    std::vector<Variant> arrays;
    arrays.reserve(4);
    SetArrays(*command, arrays, 5, [](Integer r, Integer) { return Variant(r); });
    AddOutputArrays(*command, arrays, 3, {{"out_a", dtInt32}}, Variant(-1));
    EXPECT_EQ(test::RaisedMessage<Exception>([&] { command->ExecuteBatch(5, 0); }),
              "Array index out of range");
    EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
  }
}

// A text of several statements answers with a description for each result: a row is read as its
// own result describes it, whatever the first result was, in a single run with its values
// written in and in a batch of copies; a column that does not fit its parameter raises once the
// reply is read, and the session runs the next statement.
TEST(PgSQLCommand, EachResultOfSeveralStatementsIsReadAsItDescribesItself) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  struct Case {
    const char* sql;
    bool batch;
    std::vector<std::string> expected;  // per parameter row: "a b"
  };
  const Case cases[] = {
      {"SELECT 1::int4; SELECT 2::int4, 'x'::text", false, {"1 stale", "stale stale"}},
      {"SELECT 1::int4; SELECT 2::int4, 'x'::text", true, {"1 stale", "1 stale"}},
      {"SELECT 1::int4 WHERE false; SELECT 2::int4, 'x'::text", false, {"2 x", "stale stale"}},
      // The second copy's row comes from a result of two columns, the first copy's from one of one.
      {"SELECT :k::int4 WHERE :k = 0; SELECT 2::int4, 'x'::text WHERE :k = 1", true, {"0 stale", "2 x"}},
      // The same places, other types.
      {"SELECT 'a'::text, :k::int4 WHERE :k = 0; SELECT :k + 10, 'b'::text WHERE :k = 1",
       true,
       {"a 0", "11 b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sql) + (c.batch ? " (batch)" : ""));
    TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
    command->SetConnection(connection.get());
    command->SetProp(prExecuteMode, kPgExecuteSimple);
    command->SetSQL(c.sql);
    std::vector<Variant> arrays;
    arrays.reserve(4);
    if (command->Params()->Count() > 0)
      SetArrays(*command, arrays, 2, [](Integer r, Integer) { return Variant(r); });
    AddOutputArrays(*command, arrays, 2, {{"a", dtAnsiText}, {"b", dtAnsiText}}, Variant(String("stale")));
    if (c.batch) {
      command->ExecuteBatch(2, 0);
    } else {
      command->Execute();
    }
    const Integer first = command->Params()->Count() - 2;
    std::vector<std::string> got;
    for (Integer r = 0; r < 2; ++r)
      got.push_back(VarToStr(command->Params()->GetItem(first)->GetItemValue(r)) + " " +
                    VarToStr(command->Params()->GetItem(first + 1)->GetItemValue(r)));
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
  }
  // A memo takes text, not the number a later result returns.
  TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
  command->SetConnection(connection.get());
  command->SetSQL("SELECT 'abc'::text WHERE :k = 0; SELECT 5::int4 WHERE :k = 1");
  std::vector<Variant> arrays;
  arrays.reserve(2);
  SetArrays(*command, arrays, 2, [](Integer r, Integer) { return Variant(r); });
  AddOutputArrays(*command, arrays, 2, {{"m", dtMemo}}, Variant(String("stale")));
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { command->ExecuteBatch(2, 0); }),
            "DataType of m output parameter does not correspond to the type returned by query");
  EXPECT_EQ(connection->SelectValue("SELECT 'usable'"), "usable");
}

// An insert whose rows are not one VALUES tuple (a SELECT after a column list, a call, several
// tuples, a common table expression) is repeated whole: every batch row goes in, each its own.
TEST(PgSQLCommand, InsertsWithoutOneValuesTupleAreRepeatedWhole) {
  HALVOY_REQUIRE_PG();
  auto connection = Connected();
  connection->ExecuteSimple("CREATE TEMP TABLE bis (a int, b int)");
  const struct {
    const char* sql;
    const char* rows;  // the table afterwards, "a:b" ordered
  } cases[] = {
      {"INSERT INTO bis(a) SELECT :a", "0:null,1:null,2:null"},
      {"INSERT INTO bis SELECT :a, abs(:b)", "0:10,1:11,2:12"},
      {"INSERT INTO bis VALUES (:a, 0), (:b, 1)", "0:0,1:0,2:0,10:1,11:1,12:1"},
      {"WITH x AS (SELECT :a AS v) INSERT INTO bis(a, b) SELECT v, :b FROM x", "0:10,1:11,2:12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    connection->ExecuteSimple("TRUNCATE bis");
    TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
    command->SetConnection(connection.get());
    command->SetSQL(c.sql);
    std::vector<Variant> arrays;
    SetArrays(*command, arrays, 3, [](Integer r, Integer p) { return Variant(r + 10 * p); });
    command->ExecuteBatch(3, 0);
    EXPECT_EQ(connection->SelectValue(
                  "SELECT string_agg(a || ':' || coalesce(b::text, 'null'), ',' ORDER BY a, b) FROM bis"),
              c.rows);
  }
}

}  // namespace
}  // namespace halvoy
