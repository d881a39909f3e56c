// PostgreSQL names and select lists, parameter nulls, field copies and cursor states.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Common/server/DalRecordSet.h"
#include "Common/server/DalSqlInfo.h"
#include "PostgreSql/client/PgSQLInfo.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"

namespace halvoy {
namespace {

std::vector<String> ColumnNames(const String& sql) {
  TDalColumnsInfo columns;
  PgSQLInfo()->ParseColumnsInfo(sql, &columns);
  std::vector<String> names;
  for (Integer i = 0; i < columns.Count(); ++i) {
    const TDalColumnInfo* c = columns.Items(i);
    names.push_back(c->Expr.empty() ? c->Name + (c->Alias.empty() ? "" : " as " + c->Alias)
                                    : "expr " + c->Expr);
  }
  return names;
}

TEST(PgSQLInfo, CastsAfterSelectListColumns) {
  using V = std::vector<String>;
  EXPECT_EQ(ColumnNames("SELECT a::int, b FROM t"), (V{"a", "b"}));
  EXPECT_EQ(ColumnNames("SELECT a::varchar AS x, t.b::int::text y FROM t"), (V{"a as x", "b as y"}));
  // Type names of several words, with modifiers, arrays or a schema are one type name.
  EXPECT_EQ(ColumnNames("SELECT a::numeric(10,2), b::character varying(20) c, d::double precision, "
                        "e::int[] AS f, g::timestamp(3) with time zone, h::pg_catalog.text, "
                        "i::bit varying, j::interval day to second k FROM t"),
            (V{"a", "b as c", "d", "e as f", "g", "h", "i", "j as k"}));
  // A cast cut short ends the list where the text ends.
  for (const char* cut :
       {"SELECT a::", "SELECT a::numeric(10, b FROM t", "SELECT a::int[", "SELECT a::x.", "SELECT a::double"})
    EXPECT_EQ(ColumnNames(cut).front(), "a") << cut;
  // A lone colon is no cast: the column is an expression.
  EXPECT_EQ(ColumnNames("SELECT a : b, c FROM t").back(), "c");
  EXPECT_EQ(ColumnNames("SELECT a : b, c FROM t").size(), 2u);
}

TEST(PgSQLInfo, NamesFoldToLowerCaseAndOnlyPrecedesATable) {
  const TPgSQLInfo* info = PgSQLInfo();
  EXPECT_FALSE(info->QuotesNeeded("abc_1"));
  EXPECT_TRUE(info->QuotesNeeded("Abc"));
  EXPECT_EQ(info->QuoteIfNeeded("Abc"), "\"Abc\"");

  TDalTablesInfo tables(TableInfoClassOf<TDalTableInfo>());
  info->ParseTablesInfo("SELECT * FROM ONLY parent p WHERE p.a = 1", &tables);
  ASSERT_EQ(tables.GetCount(), 1);
  EXPECT_EQ(tables.GetItem(0)->TableName(), "parent");
}

// Joined tables are each a table of the query, qualified names and bare ones alike.
TEST(PgSQLInfo, EveryTableOfAJoinIsFound) {
  const struct {
    String sql;
    std::vector<String> names;
  } cases[] = {
      {"SELECT * FROM a JOIN b ON a.id = b.id", {"a", "b"}},
      {"SELECT * FROM s.a JOIN s.b USING (id)", {"s.a", "s.b"}},
      {"SELECT 1 FROM a x LEFT JOIN b y ON x.id = y.id WHERE x.id > 0", {"a x", "b y"}},
      // Words that lead or follow a join are no aliases.
      {"SELECT 1 FROM a CROSS JOIN b", {"a", "b"}},
      {"SELECT 1 FROM a NATURAL JOIN b z", {"a", "b z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    TDalTablesInfo tables(TableInfoClassOf<TDalTableInfo>());
    PgSQLInfo()->ParseTablesInfo(c.sql, &tables);
    std::vector<String> names;
    for (Integer i = 0; i < tables.GetCount(); ++i) {
      const TDalTableInfo* table = tables.GetItem(i);
      names.push_back(table->TableName() + (table->TableAlias().empty() ? "" : " " + table->TableAlias()));
    }
    EXPECT_EQ(names, c.names);
  }
}

std::vector<String> TableNames(const TSQLInfo& info, const String& sql) {
  TDalTablesInfo tables(TableInfoClassOf<TDalTableInfo>());
  info.ParseTablesInfo(sql, &tables);
  std::vector<String> names;
  for (Integer i = 0; i < tables.GetCount(); ++i)
    names.push_back(tables.GetItem(i)->TableName() + " " + tables.GetItem(i)->TableAlias());
  return names;
}

// The dialect's own lexemes (dollar quotes, nested comments, escape strings, casts) before the
// keyword that ends a FROM list: any start of the text read just before, with any end, names
// what a fresh read of it names.
TEST(PgSQLInfo, EveryStartOfTheLastReadTextNamesWhatAFreshReadNames) {
  const TPgSQLInfo* kept = PgSQLInfo();
  const String texts[] = {
      "SELECT * FROM ONLY a x, b $q$ WHERE $q$ WHERE x.v = $$ WHERE $$",
      "SELECT * FROM a /* /* WHERE */ WHERE */ x, b E'\\' WHERE ' WHERE b.v::text = 'x'",
      "select * from a x join b on x.v = e'WHERE ' where x.id = 1 order by 1",
      "SELECT * FROM \xED\x99\x98 WHERE\xEC\x9E\x90, b WHERE 1 = 1 FOR UPDATE",
  };
  const String ends[] = {"", "x", ", c WHERE 1", "$$ WHERE", "*/ WHERE", "' WHERE"};
  for (const String& text : texts) {
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      for (const String& end : ends) {
        const String sql = text.substr(0, cut) + end;
        TableNames(*kept, text);
        const std::vector<String> fromKept = TableNames(*kept, sql);
        ASSERT_EQ(fromKept, TableNames(TPgSQLInfo(), sql)) << "after: " << text << "\nread: " << sql;
      }
    }
  }
}

struct SchemaCase {
  String text;
  String list;
  std::vector<String> names;
};

TEST(PgSQLInfo, SplitSchemaList) {
  const SchemaCase cases[] = {
      {"a, \"B c\"", "a,\"B c\"", {"a", "B c"}},
      {"Public", "\"Public\"", {"Public"}},
      {"\"a\"\"b\", c", "\"a\"\"b\",c", {"a\"b", "c"}},
      // A quote inside an unquoted entry is doubled, so it cannot end the name early.
      {"x\"y", "\"x\"\"y\"", {"x\"y"}},
      {" , a,", "a", {"a"}},
      {"\"$user\", public", "\"$user\",public", {"$user", "public"}},
      // The bare form of the server's default path: two names, the first needing quotes.
      {"$user, public", "\"$user\",public", {"$user", "public"}},
      {"$user,\"My \"\"S\"\"\", Public",
       "\"$user\",\"My \"\"S\"\"\",\"Public\"",
       {"$user", "My \"S\"", "Public"}},
      // A real dollar quote keeps its comma.
      {"$q$a,b$q$, c", "\"$q$a,b$q$\",c", {"$q$a,b$q$", "c"}},
      {"", "", {}},
  };
  for (const SchemaCase& c : cases) {
    std::vector<String> names{"stale"};
    EXPECT_EQ(PgSQLInfo()->SplitSchemaList(c.text, names), c.list) << c.text;
    EXPECT_EQ(names, c.names) << c.text;
  }
}

TEST(PgSQLParamDesc, NullClearsTheValueEitherWay) {
  TOwned<TPgSQLParamDesc> param(Create<TPgSQLParamDesc>());
  param->SetValue(Variant(5));
  param->SetNull(true);
  EXPECT_TRUE(param->GetNull());
  EXPECT_EQ(param->GetValue().VType(), varEmpty);
  param->SetValue(Variant(7));
  param->SetNull(false);
  EXPECT_FALSE(param->GetNull());
  EXPECT_EQ(param->GetValue().VType(), varEmpty);
}

TEST(PgSQLFieldDesc, CopyKeepsTableAndColumn) {
  const TDataClass cls = AsDataClass(TDalRecordSet::StaticClass());
  TOwned<TPgSQLFieldDesc> source(Create<TPgSQLFieldDesc>(cls));
  source->SetTableOID(16384);
  source->SetTableCol(-2);
  TOwned<TPgSQLFieldDesc> copy(Create<TPgSQLFieldDesc>(cls));
  copy->Assign(*source);
  EXPECT_EQ(copy->TableOID(), 16384u);
  EXPECT_EQ(copy->TableCol(), -2);
}

TEST(PgCursor, FetchesInStatesOneToNine) {
  TPgCursor* cursor = Create<TPgCursor>();
  for (Byte state = 0; state <= 11; ++state) {
    cursor->SetState(state);
    EXPECT_EQ(cursor->CanFetch(), state >= 1 && state <= 9) << int(state);
  }
  cursor->Release();
}

TEST(PgCursor, OwnsOnlyTheStatementsItMakes) {
  TOwned<TPgSQLStatement> borrowed(Create<TPgSQLStatement>());
  TPgCursor* cursor = Create<TPgCursor>();
  TPgSQLStatement* own = cursor->CreateStatement();
  EXPECT_EQ(cursor->Statement(), own);
  // The own statement goes when another is set (the sanitizer sees a leak otherwise).
  cursor->SetStatement(borrowed.get());
  EXPECT_EQ(cursor->Statement(), borrowed.get());
  cursor->FreeStatement();
  EXPECT_EQ(cursor->Statement(), nullptr);
  cursor->SetStatement(borrowed.get());
  cursor->Release();                     // leaves the borrowed statement alone
  EXPECT_EQ(borrowed->FieldCount(), 0);  // still alive: the sanitizer would see a freed read
  TPgCursor* second = Create<TPgCursor>();
  second->CreateStatement();
  second->Release();
}

// Every field of a statement as a new one has it.
void ExpectLikeNew(const TPgSQLStatement& s) {
  const TPgSQLStatement fresh;
  EXPECT_EQ(s.SimpleQueryExecuted, fresh.SimpleQueryExecuted);
  EXPECT_EQ(s.StatementID, fresh.StatementID);
  EXPECT_EQ(s.StatementName, fresh.StatementName);
  EXPECT_EQ(s.PortalName, fresh.PortalName);
  EXPECT_EQ(s.ParsedKind, fresh.ParsedKind);
  EXPECT_EQ(s.CommandTag, fresh.CommandTag);
  EXPECT_EQ(s.LastInsertOID, fresh.LastInsertOID);
  EXPECT_EQ(s.RowsAffected, fresh.RowsAffected);
  EXPECT_EQ(s.CommandCounts, fresh.CommandCounts);
  EXPECT_EQ(s.FetchAll, fresh.FetchAll);
  EXPECT_EQ(s.FetchSize, fresh.FetchSize);
  EXPECT_EQ(s.PrefetchSize, fresh.PrefetchSize);
  EXPECT_EQ(s.Prepared, fresh.Prepared);
  EXPECT_EQ(s.WithHold, fresh.WithHold);
  EXPECT_EQ(s.NoData, fresh.NoData);
  EXPECT_EQ(s.KeepsTransaction, fresh.KeepsTransaction);
  EXPECT_TRUE(s.Params.empty());
  // The columns' storage went as a freed statement's does: none is held.
  EXPECT_EQ(s.Fields.capacity(), 0u);
  EXPECT_EQ(s.Descriptions, fresh.Descriptions);
  EXPECT_EQ(s.FinalSQL, fresh.FinalSQL);
  EXPECT_EQ(s.ParamTypes, fresh.ParamTypes);
  // No rows read ahead are left over.
  EXPECT_FALSE(s.ReadStream->LastRow());
  ASSERT_NE(s.Life, nullptr);
  EXPECT_TRUE(*s.Life);
}

// A cursor keeps the statement it let go for its next execution: the statement comes back as a
// new one, and whoever watched it while it was let go has seen it gone.
TEST(PgCursor, AStatementLetGoComesBackAsANewOne) {
  TPgCursor* cursor = Create<TPgCursor>();
  TPgSQLStatement* s = cursor->CreateStatement();
  ExpectLikeNew(*s);
  s->SimpleQueryExecuted = true;
  s->StatementID = "ST1234567890123456789";
  s->StatementName = "PRSTMT" + s->StatementID;
  s->PortalName = "PORTAL" + s->StatementID;
  s->ParsedKind = 3;
  s->CommandTag = "SELECT 1000000000";
  s->LastInsertOID = 7;
  s->RowsAffected = 9;
  s->CommandCounts.emplace_back("SELECT", 9);
  s->FetchAll = false;
  s->FetchSize = 25;
  s->PrefetchSize = 5;
  s->Prepared = true;
  s->WithHold = true;
  s->NoData = false;
  s->KeepsTransaction = true;
  s->Params.resize(2);
  s->Fields.resize(40);
  s->Fields[0].Name = "a column name longer than a short string holds";
  s->Descriptions = 2;
  s->FinalSQL = "SELECT patient FROM patients WHERE cno = 1";
  s->ParamTypes = {23, 25};
  s->ReadStream->SetLastRow(true);
  auto protocol = MakeOwned<TPgSQLProtocol30>();
  protocol->SetProtocolState(psExecuting, s);
  EXPECT_EQ(protocol->LiveActiveStatement(), s);
  cursor->FreeStatement();
  EXPECT_EQ(cursor->Statement(), nullptr);
  EXPECT_EQ(protocol->LiveActiveStatement(), nullptr);
  TPgSQLStatement* next = cursor->CreateStatement();
  EXPECT_EQ(next, s);
  ExpectLikeNew(*next);
  // Taken again, it is still not the protocol's until the protocol takes it anew.
  EXPECT_EQ(protocol->LiveActiveStatement(), nullptr);
  protocol->SetProtocolState(psExecuting, next);
  EXPECT_EQ(protocol->LiveActiveStatement(), next);
  // Making one while one is in use lets that one go first, the same way; a long text's storage
  // is not kept with it.
  next->FinalSQL = "SELECT '" + String(100000, 'x') + "'";
  EXPECT_EQ(cursor->CreateStatement(), s);
  ExpectLikeNew(*s);
  EXPECT_LT(s->FinalSQL.capacity(), 100000u);
  // Set aside for a borrowed one, it is kept too; the cursor frees what it keeps (the sanitizer
  // sees a leak otherwise).
  TOwned<TPgSQLStatement> another(Create<TPgSQLStatement>());
  cursor->SetStatement(another.get());
  cursor->FreeStatement();
  EXPECT_EQ(cursor->CreateStatement(), s);
  // A borrowed statement is left as it is.
  TOwned<TPgSQLStatement> borrowed(Create<TPgSQLStatement>());
  borrowed->StatementID = "ST1";
  protocol->SetProtocolState(psExecuting, borrowed.get());
  cursor->SetStatement(borrowed.get());
  cursor->FreeStatement();
  EXPECT_EQ(borrowed->StatementID, "ST1");
  EXPECT_EQ(protocol->LiveActiveStatement(), borrowed.get());
  // One the cursor frees is gone for the protocol too.
  TPgCursor* other = Create<TPgCursor>();
  protocol->SetProtocolState(psExecuting, other->CreateStatement());
  other->Release();
  EXPECT_EQ(protocol->LiveActiveStatement(), nullptr);
  protocol->SetProtocolState(psReady);
  cursor->Release();
}

}  // namespace
}  // namespace halvoy
