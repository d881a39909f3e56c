// Smart fetch of a universal query over the provider "PostgreSQL": the keys of every row first,
// the rest of each row read by key when it is used. A user sees what a plain fetch shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Common/components/DADataSetOptions.h"
#include "Common/server/DalRecordSet.h"
#include "Common/store/Blob.h"
#include "Common/store/LargeBlocks.h"
#include "Common/store/MemDataTypes.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "Common/universal/OmniParams.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgOmniConnection.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// "가나" and "다라" in the program's code page.
constexpr const char* kKorean1 = "\xB0\xA1\xB3\xAA";
constexpr const char* kKorean2 = "\xB4\xD9\xB6\xF3";

// Counts the record set's reads by key.
struct TByKeyReads {
  Integer count = 0;
  void Read() { ++count; }
};

class PgSmartFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    Conn = test::ConnectOmni();
    Other = test::ConnectOmni();
    table_ = "smart_" + std::to_string(getpid());
    Run("DROP TABLE IF EXISTS " + table_);
    Run("DROP TABLE IF EXISTS " + table_ + "_pair");
    Run("DROP TABLE IF EXISTS " + table_ + "_long");
    Run("CREATE TABLE " + table_ + " (id serial PRIMARY KEY, name varchar(20), memo text, val int)");
    Run("INSERT INTO " + table_ +
        " (name, memo, val) SELECT 'n' || g, 'memo ' || g, g % 7 FROM generate_series(1, 60) g");
    Run("UPDATE " + table_ + " SET name = '" + kKorean1 + "', memo = NULL WHERE id = 20");
    Run("UPDATE " + table_ + " SET name = '" + kKorean2 + "' WHERE id = 21");
    // A key of two columns, one of them null in some rows: only a unique index names it.
    Run("CREATE TABLE " + table_ + "_pair (a int, b int, t text, UNIQUE (a, b))");
    Run("INSERT INTO " + table_ +
        "_pair VALUES (1, NULL, 'x'), (1, 2, 'y'), (2, NULL, 'z'), (3, 4, NULL), (3, 5, 'w')");
  }
  void TearDown() override {
    if (Conn == nullptr) return;
    Run("DROP TABLE IF EXISTS " + table_);
    Run("DROP TABLE IF EXISTS " + table_ + "_pair");
    Run("DROP TABLE IF EXISTS " + table_ + "_long");
  }

  void Run(const std::string& sql, TOmniConnection* on = nullptr) {
    auto statement = MakeOwned<TOmniQuery>(nullptr);
    statement->SetConnection(on != nullptr ? on : Conn.get());
    statement->SQL()->SetText(sql);
    statement->Execute();
  }
  // A query over the table in blocks of fetchRows; smart fetch on unless plain.
  TOwned<TOmniQuery> MakeQuery(const std::string& sql, bool smart, bool liveBlock, Integer fetchRows = 10) {
    auto query = MakeOwned<TOmniQuery>(nullptr);
    query->SetName("SmartQuery");
    query->SetConnection(Conn.get());
    query->SQL()->SetText(sql);
    query->SetFetchRows(fetchRows);
    query->SmartFetch()->SetLiveBlock(liveBlock);
    query->SmartFetch()->SetEnabled(smart);
    return query;
  }
  std::string Sql(const std::string& text) const {
    std::string sql = text;
    for (std::size_t at; (at = sql.find("T_")) != std::string::npos;) sql.replace(at, 2, table_);
    return sql;
  }
  // A grid's window of buffers over the query, as the grid links to it.
  struct TGridWindow {
    TOwned<TDataSource> Source = MakeOwned<TDataSource>(nullptr);
    TOwned<TDataLink> Link = MakeOwned<TDataLink>();
  };
  static TGridWindow GridWindow(TDataSet* query, Integer buffers) {
    TGridWindow window;
    window.Source->SetDataSet(query);
    window.Link->SetBufferCount(buffers);
    window.Link->SetDataSource(window.Source.get());
    return window;
  }
  static std::string Row(TDataSet* query) { return test::RowText(query); }
  static std::vector<std::string> Forward(TDataSet* query) {
    std::vector<std::string> rows;
    for (query->First(); !query->Eof(); query->Next()) rows.push_back(Row(query));
    return rows;
  }
  static std::vector<std::string> Backward(TDataSet* query) {
    std::vector<std::string> rows;
    for (query->Last(); !query->Bof(); query->Prior()) rows.push_back(Row(query));
    std::reverse(rows.begin(), rows.end());
    return rows;
  }
  // The rows of the record set whose full data is held, and those held only for a buffer.
  static std::pair<Integer, Integer> HeldRows(TDalRecordSet* rs) {
    Integer full = 0;
    Integer inUse = 0;
    for (TItemHeader* item = rs->FirstItem(); item != nullptr; item = item->Next) {
      const Byte state = rs->GetFetchState(ItemRecord(item));
      if (state == rfFullData) ++full;
      if (state == rfReleasedInUse) ++inUse;
    }
    return {full, inUse};
  }

  TOwned<TOmniConnection> Conn;
  TOwned<TOmniConnection> Other;
  std::string table_;
};

TEST_F(PgSmartFetch, WhatAUserSeesEqualsAPlainFetch) {
  struct Case {
    const char* what;
    const char* sql;
    const char* keyFields;
    const char* prefetched = "";
    // The user's key statement, and the plain query that shows the rows it selects.
    const char* keySql = "";
    const char* plainSql = nullptr;
    Integer fetchRows = 10;
    const char* locateField = "memo";
    const char* locateValue = "memo 33";
  };
  const Case cases[] = {
      {"order and parameters",
       "SELECT id, name, memo, val FROM T_ WHERE val <> :v AND id > :lo ORDER BY val, id DESC", "id"},
      {"prefetched field", "SELECT id, name, memo, val FROM T_ ORDER BY name", "id", "name"},
      {"the user's key statement", "SELECT id, name, memo, val FROM T_", "id", "",
       "SELECT id FROM T_ WHERE id BETWEEN 15 AND 40 ORDER BY memo DESC",
       "SELECT id, name, memo, val FROM T_ WHERE id BETWEEN 15 AND 40 ORDER BY memo DESC"},
      {"a key of the unique index with nulls", "SELECT a, b, t FROM T__pair ORDER BY a, b DESC", "", "", "",
       nullptr, 2, "t", "w"},
  };
  for (bool liveBlock : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (liveBlock ? ", live block" : ""));
      auto prepare = [&](TOmniQuery* query) {
        query->SetKeyFields(c.keyFields);
        if (query->Params()->FindParam("v") != nullptr) {
          query->Params()->ParamByName("v")->SetAsInteger(3);
          query->Params()->ParamByName("lo")->SetAsInteger(5);
        }
      };
      auto plain = MakeQuery(Sql(c.plainSql != nullptr ? c.plainSql : c.sql), false, false, c.fetchRows);
      prepare(plain.get());
      plain->SetFetchAll(true);
      plain->Open();
      const std::vector<std::string> expected = Forward(plain.get());
      ASSERT_GT(expected.size(), 3u);

      auto smart = MakeQuery(Sql(c.sql), true, liveBlock, c.fetchRows);
      prepare(smart.get());
      smart->SmartFetch()->SetPrefetchedFields(c.prefetched);
      smart->SmartFetch()->SQLGetKeyValues()->SetText(Sql(c.keySql));
      smart->Open();
      ASSERT_EQ(smart->RecordSet()->SmartFetchStage(), sfDataByKey);
      EXPECT_EQ(smart->RecordCount(), static_cast<Integer>(expected.size()));
      EXPECT_EQ(Forward(smart.get()), expected);
      EXPECT_EQ(Backward(smart.get()), expected);
      // A search by a field that is not read with the keys finds the row it shows.
      ASSERT_TRUE(smart->Locate(c.locateField, String(c.locateValue), {}));
      const std::string found = Row(smart.get());
      ASSERT_TRUE(plain->Locate(c.locateField, String(c.locateValue), {}));
      EXPECT_EQ(found, Row(plain.get()));
      EXPECT_EQ(smart->RecNo(), plain->RecNo());
    }
  }
}

TEST_F(PgSmartFetch, TheKeyStatementSelectsTheKeyOverTheQuery) {
  struct Case {
    const char* sql;
    const char* keyFields;
    const char* prefetched;
    const char* keySql;
  };
  const Case cases[] = {
      {"SELECT id, name, memo, val FROM T_ WHERE val > 1 ORDER BY id", "id", "",
       "SELECT id FROM T_ WHERE val > 1 ORDER BY id"},
      {"SELECT\r\n  memo, name, id\r\nFROM T_ WHERE val > 1", "id", "name; memo",
       "SELECT id, name, memo FROM T_ WHERE val > 1"},
      {"SELECT a, b, t FROM T__pair ORDER BY a", "", "", "SELECT a, b FROM T__pair ORDER BY a"},
      // A column under another name is selected by its own name, as the name the dataset knows.
      {"SELECT id AS k, name AS nm, memo FROM T_ ORDER BY id", "k", "nm",
       "SELECT id AS k, name AS nm FROM T_ ORDER BY id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto query = MakeQuery(Sql(c.sql), true, true);
    query->SetKeyFields(c.keyFields);
    query->SmartFetch()->SetPrefetchedFields(c.prefetched);
    query->Open();
    EXPECT_EQ(query->RecordSet()->GetCommand()->SQL(), Sql(c.keySql));
    query->Close();
    // Closed, the query is the user's again.
    EXPECT_EQ(query->RecordSet()->GetCommand()->SQL(), Sql(c.sql));
  }
}

TEST_F(PgSmartFetch, EditsGoToTheServerAndARefreshComesBackToTheRow) {
  for (bool liveBlock : {false, true}) {
    SCOPED_TRACE(liveBlock);
    Run("TRUNCATE " + table_ + " RESTART IDENTITY");
    Run("INSERT INTO " + table_ +
        " (name, memo, val) SELECT 'n' || g, 'memo ' || g, g FROM generate_series(1, 40) g");
    auto query = MakeQuery(Sql("SELECT id, name, memo, val FROM T_ ORDER BY id"), true, liveBlock);
    query->SetKeyFields("id");
    query->SpecificOptions().Add("KeySequence=" + table_ + "_id_seq");
    query->Open();
    query->MoveBy(24);
    query->Edit();
    query->FieldByName("memo")->SetAsString("edited");
    query->Post();
    query->Append();
    query->FieldByName("name")->SetAsString(kKorean1);
    query->FieldByName("val")->SetAsInteger(99);
    query->Post();
    EXPECT_EQ(query->FieldByName("id")->AsInteger(), 41);
    ASSERT_TRUE(query->Locate("id", 3, {}));
    query->Delete();
    EXPECT_EQ(query->FieldByName("id")->AsInteger(), 4);
    EXPECT_EQ(query->RecordCount(), 40);
    EXPECT_EQ(test::QueryRows(Other.get(), Sql("SELECT count(*), min(id), max(id) FROM T_")),
              std::vector<std::string>{"40|1|41"});
    EXPECT_EQ(test::QueryRows(Other.get(), Sql("SELECT memo FROM T_ WHERE id = 25")),
              std::vector<std::string>{"edited"});
    EXPECT_EQ(test::QueryRows(Other.get(), Sql("SELECT name FROM T_ WHERE id = 41")),
              std::vector<std::string>{kKorean1});

    // The refresh reads the keys again and finds the row among them, not by reading the rows
    // before it.
    Run(Sql("UPDATE T_ SET memo = 'changed' WHERE id = 30"), Other.get());
    ASSERT_TRUE(query->Locate("id", 30, {}));
    TByKeyReads reads;
    query->RecordSet()->OnBeforeFetchByKey = MakeMethod<&TByKeyReads::Read>(&reads);
    query->Refresh();
    EXPECT_EQ(reads.count, 0);
    EXPECT_EQ(query->FieldByName("id")->AsInteger(), 30);
    EXPECT_EQ(query->FieldByName("memo")->AsString(), "changed");
    EXPECT_EQ(reads.count, 1);
    EXPECT_EQ(query->RecNo(), 29);
    auto plain = MakeQuery(Sql("SELECT id, name, memo, val FROM T_ ORDER BY id"), false, false);
    plain->Open();
    EXPECT_EQ(Forward(query.get()), Forward(plain.get()));
  }
}

TEST_F(PgSmartFetch, RowsChangedOnTheServerShowAsTheyAreWhenRead) {
  for (bool liveBlock : {false, true}) {
    SCOPED_TRACE(liveBlock);
    auto query = MakeQuery(Sql("SELECT id, name, memo FROM T_ ORDER BY id"), true, liveBlock);
    query->SetKeyFields("id");
    query->Open();
    Run(Sql("DELETE FROM T_ WHERE id IN (12, 13)"), Other.get());
    Run(Sql("UPDATE T_ SET name = 'later' WHERE id = 14"), Other.get());
    query->MoveBy(10);  // the eleventh row, the first of the second block
    EXPECT_EQ(Row(query.get()), "11|n11|memo 11");
    query->Next();
    EXPECT_EQ(Row(query.get()), "14|later|memo 14");
    EXPECT_EQ(query->RecordCount(), 58);
    Run(Sql("INSERT INTO T_ (id, name, memo, val) VALUES (12, 'n12', 'memo 12', 5), (13, 'n13', 'memo 13', "
            "6)"),
        Other.get());
    Run(Sql("UPDATE T_ SET name = 'n14' WHERE id = 14"), Other.get());
  }
}

// A grid's window of eight buffers over blocks of five rows: every buffer shows its own row while
// the live block lets rows go, an edit after scrolling back reaches the server, and a refresh
// comes back to the row. Uni-directional (a report walking forward) shows the same rows.
TEST_F(PgSmartFetch, AGridWindowShowsItsRowsThroughEditsAndRefresh) {
  enum TMode { smartFetch, liveBlock, uniDirectional };
  for (TMode mode : {smartFetch, liveBlock, uniDirectional}) {
    SCOPED_TRACE(mode);
    auto query = MakeQuery(Sql("SELECT id, name, memo FROM T_ ORDER BY id"), mode != uniDirectional,
                           mode == liveBlock, 5);
    query->SetKeyFields("id");
    query->SetUniDirectional(mode == uniDirectional);
    const TGridWindow view = GridWindow(query.get(), 8);
    TDataLink* grid = view.Link.get();
    query->Open();
    bool edited = false;
    // Each buffer of the window that does not show its row, as the grid paints it.
    auto window = [&] {
      std::string shown;
      const Integer active = grid->ActiveRecord();
      for (Integer i = 0; i < grid->RecordCount(); ++i) {
        grid->SetActiveRecord(i);
        const std::string memo = query->FieldByName("memo")->AsString();
        const Integer id = query->FieldByName("id")->AsInteger();
        if (memo != (id == 20 ? "" : id == 25 && edited ? "edited" : "memo " + std::to_string(id)))
          shown += std::to_string(id) + ":" + memo + " ";
      }
      grid->SetActiveRecord(active);
      return shown;
    };
    for (Integer id = 1; id <= 40; ++id, query->Next()) {
      ASSERT_EQ(query->FieldByName("id")->AsInteger(), id);
      EXPECT_EQ(window(), "") << id;
    }
    if (mode == uniDirectional) continue;
    for (Integer id = 41; id > 25; --id) query->Prior();
    ASSERT_EQ(query->FieldByName("id")->AsInteger(), 25);
    query->Edit();
    query->FieldByName("memo")->SetAsString("edited");
    query->Post();
    edited = true;
    EXPECT_EQ(test::QueryRows(Other.get(), Sql("SELECT memo FROM T_ WHERE id = 25")),
              std::vector<std::string>{"edited"});
    query->MoveBy(20);
    EXPECT_EQ(window(), "");
    ASSERT_TRUE(query->Locate("id", 25, {}));
    query->Refresh();
    EXPECT_EQ(query->FieldByName("id")->AsInteger(), 25);
    EXPECT_EQ(window(), "");
    query->Last();
    EXPECT_EQ(query->FieldByName("id")->AsInteger(), 60);
    EXPECT_EQ(window(), "");
    Run(Sql("UPDATE T_ SET memo = 'memo 25' WHERE id = 25"));
  }
}

// The live block holds the full rows of one block, and a buffer that scrolls out of the window
// lets its row go at once: a row is held for a buffer only while the window shows it. Without the
// live block every row read stays.
TEST_F(PgSmartFetch, TheLiveBlockLetsTheRowsBehindGo) {
  // Rows held only for a buffer, outside the window [low, high] of record numbers.
  auto heldOutside = [](TDalRecordSet* rs, Integer low, Integer high) {
    Integer outside = 0;
    for (TItemHeader* item = rs->FirstItem(); item != nullptr; item = item->Next) {
      if (rs->GetFetchState(ItemRecord(item)) == rfReleasedInUse && (item->Order < low || item->Order > high))
        ++outside;
    }
    return outside;
  };
  for (Integer window : {1, 8}) {
    for (bool liveBlock : {false, true}) {
      SCOPED_TRACE(testing::Message() << "window " << window << (liveBlock ? ", live block" : ""));
      auto query = MakeQuery(Sql("SELECT id, name, memo FROM T_ ORDER BY id"), true, liveBlock, 5);
      query->SetKeyFields("id");
      const TGridWindow grid = GridWindow(query.get(), window);
      query->Open();
      TDalRecordSet* rs = query->RecordSet();
      Integer recNo = 0;
      for (query->First(); !query->Eof(); query->Next()) {
        ++recNo;
        ASSERT_EQ(query->FieldByName("memo")->AsString(), recNo == 20 ? "" : "memo " + std::to_string(recNo));
        const auto [full, inUse] = HeldRows(rs);
        if (liveBlock) {
          EXPECT_LE(full, 5) << recNo;
          EXPECT_EQ(heldOutside(rs, recNo - window + 1, recNo), 0) << recNo;
        } else {
          EXPECT_EQ(full, (recNo + 4) / 5 * 5) << recNo;
          EXPECT_EQ(inUse, 0) << recNo;
        }
      }
      EXPECT_EQ(recNo, 60);
      for (query->Last(); !query->Bof(); query->Prior(), --recNo) {
        ASSERT_EQ(query->FieldByName("id")->AsInteger(), recNo);
        if (liveBlock) {
          EXPECT_LE(HeldRows(rs).first, 5) << recNo;
          EXPECT_EQ(heldOutside(rs, recNo, recNo + window - 1), 0) << recNo;
        }
      }
      EXPECT_EQ(recNo, 0);
      query->Close();
    }
  }
}

// Blocks of so many rows that each fills a large page are mappings of their own: rows read into
// them, walked both ways, read by key and read again read back whole, and every mapping goes back
// when the query closes.
TEST_F(PgSmartFetch, RowsReadIntoLargePageBlocksReadBack) {
  const std::size_t mappedBefore = MappedBlockBytes();
  // Three blocks of 50,000 rows (the last one short); one way the first is read into again.
  constexpr Integer kRows = 120000;
  for (bool uni : {false, true}) {
    SCOPED_TRACE(uni ? "one way" : "both ways");
    auto query = MakeQuery(
        "SELECT g AS id, ('name ' || g)::varchar(200) AS name FROM generate_series(1, 120000) g ORDER BY g",
        false, false, 50000);
    query->SetUniDirectional(uni);
    query->Open();
    EXPECT_GT(MappedBlockBytes(), mappedBefore);
    Integer n = 0;
    for (; !query->Eof(); query->Next()) {
      ++n;
      ASSERT_EQ(query->FieldByName("id")->AsInteger(), n);
      ASSERT_EQ(query->FieldByName("name")->AsString(), "name " + std::to_string(n));
    }
    EXPECT_EQ(n, kRows);
    if (!uni) {
      for (query->Last(); !query->Bof() && n > kRows - 80000; query->Prior(), --n)
        ASSERT_EQ(query->FieldByName("id")->AsInteger(), n);
    }
    query->Close();
    EXPECT_EQ(MappedBlockBytes(), mappedBefore);
  }
  auto plain = MakeQuery(Sql("SELECT id, name, memo, val FROM T_ ORDER BY id"), false, false);
  plain->SetFetchAll(true);
  plain->Open();
  const std::vector<std::string> expected = Forward(plain.get());
  ASSERT_EQ(expected.size(), 60u);
  for (bool liveBlock : {false, true}) {
    SCOPED_TRACE(liveBlock ? "live block" : "smart fetch");
    auto smart = MakeQuery(Sql("SELECT id, name, memo, val FROM T_ ORDER BY id"), true, liveBlock, 60000);
    smart->SetKeyFields("id");
    smart->Open();
    ASSERT_EQ(smart->RecordSet()->SmartFetchStage(), sfDataByKey);
    EXPECT_GT(MappedBlockBytes(), mappedBefore);
    EXPECT_EQ(Forward(smart.get()), expected);
    EXPECT_EQ(Backward(smart.get()), expected);
    smart->Refresh();
    EXPECT_EQ(Forward(smart.get()), expected);
    smart->Close();
    EXPECT_EQ(MappedBlockBytes(), mappedBefore);
  }
}

// Texts longer than the fields that read them read cut at the field's size: one held to no column
// length (a varchar without one, read as a string with UnknownAsString) through its column's field,
// or a bounded one through a wide field of a smaller size. A row read by key when first used holds
// its values only then: a field's read and a grid's planned read of a row not read yet give what a
// plain fetch gives, never writing past the field's buffer; a null, an empty and a short value read
// as they are.
TEST_F(PgSmartFetch, TextsLongerThanTheirFieldsReadCutOnARowsFirstRead) {
  Run("CREATE TABLE " + table_ + "_long (id int PRIMARY KEY, note varchar, tag varchar(40))");
  Run("INSERT INTO " + table_ +
      "_long VALUES (1, repeat('a', 9000) || 'end', 'first tag'), (2, NULL, NULL), (3, 'short', "
      "repeat('t', 39) || 'z'), (4, repeat('b', 8191), ''), (5, '', 'x')");
  auto unicode = test::NewOmniConnection(test::TestPgServer()->super, false);
  unicode->SpecificOptions().Add("UseUnicode=True");
  unicode->Connect();
  struct Case {
    const char* what;
    TOmniConnection* connection;
    bool wide;
    // The field sizes, 0 for the column's.
    Integer noteSize, tagSize;
    // The plain fetch's rows: each text's length, head and tail.
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"ansi",
       Conn.get(),
       false,
       0,
       0,
       {"8191:aaa~aaa|9:fir~tag|1", "null|null|2", "5:sho~ort|40:ttt~ttz|3", "8191:bbb~bbb|0:~|4",
        "0:~|1:x~x|5"}},
      {"wide",
       unicode.get(),
       true,
       20,
       4,
       {"20:aaa~aaa|4:fir~irs|1", "null|null|2", "5:sho~ort|4:ttt~ttt|3", "20:bbb~bbb|0:~|4", "0:~|1:x~x|5"}},
  };
  enum TRoad { fieldRead, gridRead };
  enum TMode { plain, smartFetch, liveBlock };
  // Each row as the road reads it, its texts first: nothing else has read the row then.
  auto rows = [&](const Case& c, TMode mode, TRoad road) {
    auto query =
        MakeQuery(Sql("SELECT id, note, tag FROM T__long ORDER BY id"), mode != plain, mode == liveBlock, 1);
    query->SetConnection(c.connection);
    query->SetKeyFields("id");
    query->SpecificOptions().Add("UnknownAsString=True");
    const auto add = [&](TField* field, const char* name, Integer size) {
      field->SetFieldName(name);
      if (size > 0) field->SetSize(size);
      field->SetDataSet(query.get());
      return field;
    };
    const auto text = [&](const char* name, Integer size) {
      return add(c.wide ? Create<TWideStringField>(query.get()) : Create<TStringField>(query.get()), name,
                 size);
    };
    const std::vector<TField*> fields = {text("note", c.noteSize), text("tag", c.tagSize),
                                         add(Create<TIntegerField>(query.get()), "id", 0)};
    query->Open();
    EXPECT_EQ(query->RecordSet()->SmartFetchStage(), mode == plain ? sfNone : sfDataByKey);
    std::vector<std::string> read;
    for (; !query->Eof(); query->Next()) {
      const std::unique_ptr<TDisplayTextReader> reader =
          road == gridRead ? query->PlanDisplayText(fields) : nullptr;
      std::string row;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        String value;
        // The grid model's road: the plan's read, or the field's display text.
        if (reader == nullptr || !reader->Read(i, value))
          value = road == gridRead ? fields[i]->DisplayText() : fields[i]->AsString();
        if (i > 0) row += "|";
        if (fields[i]->IsNull())
          row += "null";
        else if (i + 1 == fields.size())
          row += value;
        else
          row += std::to_string(value.size()) + ":" + value.substr(0, 3) + "~" +
                 value.substr(value.size() - std::min<std::size_t>(value.size(), 3));
      }
      read.push_back(row);
    }
    return read;
  };
  for (const Case& c : cases) {
    for (TRoad road : {fieldRead, gridRead}) {
      SCOPED_TRACE(std::string(c.what) + (road == gridRead ? ", grid" : ", field"));
      EXPECT_EQ(rows(c, plain, road), c.rows);
      for (TMode mode : {smartFetch, liveBlock}) {
        SCOPED_TRACE(mode == liveBlock ? "live block" : "smart fetch");
        EXPECT_EQ(rows(c, mode, road), c.rows);
      }
    }
  }
}

// A calculated text set from each row's name: a grid's planned read gives what the field's own
// display text gives, read in place or, while the connection converts line breaks, through the
// store's hooks. Korean, ASCII, empty, null and a line break among them.
class TCalcLabel {
 public:
  void Calc(TDataSet* ds) {
    const TField* name = ds->FieldByName("name");
    if (!name->IsNull()) ds->FieldByName("label")->SetAsString(name->AsString() + "\xB3\xB2");
  }
};

// The query's persistent fields, in the order named: the columns "id" and "name" and the
// calculated "label" that TCalcLabel sets.
std::vector<TField*> AddLabelledFields(TDataSet* query, const std::vector<std::string>& names) {
  std::vector<TField*> fields;
  for (const std::string& name : names) {
    TField* field =
        name == "id" ? static_cast<TField*>(Create<TIntegerField>(query)) : Create<TStringField>(query);
    field->SetFieldName(name);
    if (name != "id") field->SetSize(name == "label" ? 24 : 20);
    field->SetFieldKind(name == "label" ? fkCalculated : fkData);
    field->SetDataSet(query);
    fields.push_back(field);
  }
  return fields;
}

TEST_F(PgSmartFetch, ACalculatedTextReadsByThePlanAsByItsField) {
  Run("CREATE TABLE " + table_ + "_long (id int PRIMARY KEY, name varchar(20))");
  Run("INSERT INTO " + table_ + "_long VALUES (1, 'abc'), (2, '" + kKorean1 + "'), (3, ''), (4, NULL), " +
      "(5, E'line\\nnext'), (6, '" + std::string(kKorean2) + " z')");
  for (const bool convertEol : {false, true}) {
    SCOPED_TRACE(testing::Message() << "convert EOL " << convertEol);
    Conn->SetConvertEOL(convertEol);
    auto query = MakeQuery(Sql("SELECT id, name FROM T__long ORDER BY id"), false, false, 2);
    TCalcLabel handler;
    const std::vector<TField*> fields = AddLabelledFields(query.get(), {"label", "name", "id"});
    query->OnCalcFields = MakeMethod<&TCalcLabel::Calc>(&handler);
    query->Open();
    std::vector<std::string> read;
    for (; !query->Eof(); query->Next()) {
      const std::unique_ptr<TDisplayTextReader> reader = query->PlanDisplayText(fields);
      ASSERT_NE(reader, nullptr);
      std::string row;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        String planned = "earlier";
        EXPECT_TRUE(reader->Read(i, planned)) << fields[i]->FieldName();
        EXPECT_EQ(planned, fields[i]->DisplayText()) << fields[i]->FieldName();
        row += (i > 0 ? "|" : "") + (fields[i]->IsNull() ? std::string("null") : planned);
      }
      read.push_back(row);
    }
    Conn->SetConvertEOL(false);
    const std::string lineBreak = convertEol ? "\r\n" : "\n";
    const std::vector<std::string> expected = {
        "abc\xB3\xB2|abc|1",
        std::string(kKorean1) + "\xB3\xB2|" + kKorean1 + "|2",
        "\xB3\xB2||3",
        "null|null|4",
        "line" + lineBreak + "next\xB3\xB2|line" + lineBreak + "next|5",
        std::string(kKorean2) + " z\xB3\xB2|" + kKorean2 + " z|6"};
    EXPECT_EQ(read, expected);
  }
}

// A calculated field is the dataset's, not a column: the rows read by key match the set's columns
// without it, and the calculated text, set from a column those reads bring, reads both ways as a
// plain fetch shows it.
TEST_F(PgSmartFetch, ACalculatedFieldLeavesTheRowsReadByKeyAlone) {
  std::vector<std::string> plainRows;
  for (const bool smart : {false, true}) {
    SCOPED_TRACE(testing::Message() << "smart " << smart);
    auto query = MakeQuery(Sql("SELECT id, name FROM T_ ORDER BY id"), smart, false, 10);
    TCalcLabel handler;
    AddLabelledFields(query.get(), {"id", "label", "name"});
    query->OnCalcFields = MakeMethod<&TCalcLabel::Calc>(&handler);
    query->Open();
    if (smart) ASSERT_EQ(query->RecordSet()->SmartFetchStage(), sfDataByKey);
    EXPECT_EQ(Row(query.get()), "1|n1\xB3\xB2|n1");
    const std::vector<std::string> rows = Forward(query.get());
    ASSERT_EQ(rows.size(), 60u);
    EXPECT_EQ(rows[19], "20|" + std::string(kKorean1) + "\xB3\xB2|" + kKorean1);
    EXPECT_EQ(Backward(query.get()), rows);
    if (smart)
      EXPECT_EQ(rows, plainRows);
    else
      plainRows = rows;
  }
}

// With the connection's ConvertEOL a memo reads with CR LF, made so in the record's blob as it is
// read. On a row read by key when first used, every road a memo is read by reads the blob that
// row's read brings: the value, a stream over it, and the blob itself (stored with LF). A null memo
// reads empty.
TEST_F(PgSmartFetch, AMemoReadFirstOnARowIsTheRowsOwn) {
  Run(Sql("UPDATE T_ SET memo = E'line\\nnext ' || id WHERE id <= 3"));
  Run(Sql("UPDATE T_ SET memo = NULL WHERE id = 4"));
  Conn->SetConvertEOL(true);
  const struct {
    const char* road;
    std::function<std::string(TOmniQuery*, TField*)> read;
    const char* lineEnd;
  } roads[] = {
      {"value", [](TOmniQuery*, TField* memo) { return memo->AsString(); }, "\r\n"},
      {"stream",
       [](TOmniQuery* query, TField* memo) {
         TOwned<TStream> stream(query->CreateBlobStream(memo, bmRead));
         std::string out(64, '\0');
         out.resize(static_cast<std::size_t>(std::max<Integer>(stream->Read(out.data(), 64), 0)));
         return out;
       },
       "\r\n"},
      {"blob", [](TOmniQuery* query, TField* memo) { return query->GetBlob(memo)->GetAsString(); }, "\n"},
  };
  for (const auto& road : roads) {
    for (bool liveBlock : {false, true}) {
      SCOPED_TRACE(std::string(road.road) + (liveBlock ? ", live block" : ""));
      auto query = MakeQuery(Sql("SELECT id, memo FROM T_ ORDER BY id"), true, liveBlock, 1);
      query->SetKeyFields("id");
      query->Open();
      std::vector<std::string> memos;
      for (Integer n = 0; n < 4; ++n, query->Next())
        memos.push_back(road.read(query.get(), query->FieldByName("memo")));
      const std::string lines = std::string("line") + road.lineEnd + "next ";
      EXPECT_EQ(memos, (std::vector<std::string>{lines + "1", lines + "2", lines + "3", ""}));
    }
  }
  Conn->SetConvertEOL(false);
}

// A detail whose parameter names the master's memo binds the blob of the master's row: on a row read
// by key when first used, the one that row's read brings, though nothing else read the row first.
TEST_F(PgSmartFetch, ADetailBindsTheMemoOfAMasterRowNotReadYet) {
  for (bool liveBlock : {false, true}) {
    SCOPED_TRACE(liveBlock ? "live block" : "smart fetch");
    auto master = MakeQuery(Sql("SELECT id, memo FROM T_ ORDER BY id"), true, liveBlock, 1);
    master->SetKeyFields("id");
    auto source = MakeOwned<TDataSource>(nullptr);
    source->SetDataSet(master.get());
    auto detail = MakeOwned<TOmniQuery>(nullptr);
    detail->SetConnection(Conn.get());
    detail->SQL()->SetText("SELECT CAST(:memo AS text) AS m");
    detail->SetMasterSource(source.get());
    master->Open();
    detail->Open();
    std::vector<std::string> bound;
    for (Integer n = 0; n < 3; ++n, master->Next()) bound.push_back(detail->FieldByName("m")->AsString());
    EXPECT_EQ(bound, (std::vector<std::string>{"memo 1", "memo 2", "memo 3"}));
    detail->Close();
    detail->SetMasterSource(nullptr);
  }
}

// A grid reading a buffer whose row is gone from the server: the dataset reads its buffers again,
// and the one being read may then show another row not read yet. A text longer than its field
// reads a row's own (none of the gone ones), cut at the field's size, never written past the field's
// buffer.
TEST_F(PgSmartFetch, ABufferShowingAnotherRowAfterOneWentReadsThatRowCut) {
  Run("CREATE TABLE " + table_ + "_long (id int PRIMARY KEY, note varchar)");
  Run("INSERT INTO " + table_ +
      "_long SELECT g, g || ':' || repeat('a', 9000) FROM generate_series(1, 30) g");
  // The note of the row of that id, cut at its column's 8191 characters.
  const auto noteOf = [](const std::string& id) { return id + ":" + std::string(8190 - id.size(), 'a'); };
  for (bool liveBlock : {false, true}) {
    SCOPED_TRACE(liveBlock ? "live block" : "smart fetch");
    auto query = MakeQuery(Sql("SELECT id, note FROM T__long ORDER BY id"), true, liveBlock, 1);
    query->SetKeyFields("id");
    query->SpecificOptions().Add("UnknownAsString=True");
    const TGridWindow view = GridWindow(query.get(), 8);
    TDataLink* grid = view.Link.get();
    query->Open();
    query->MoveBy(11);
    ASSERT_EQ(grid->ActiveRecord(), 7);
    Run(Sql("DELETE FROM T__long WHERE id IN (8, 9)"), Other.get());
    // Painted from the bottom up: the rows above the gone ones have not been read.
    std::string wrong;
    for (Integer i = 7; i >= 0; --i) {
      grid->SetActiveRecord(i);
      const std::string note = query->FieldByName("note")->AsString();
      const std::string id = note.substr(0, note.find(':'));
      if (note != noteOf(id) || id == "8" || id == "9") wrong += note.substr(0, 4) + " ";
    }
    EXPECT_EQ(wrong, "");
  }
}

}  // namespace
}  // namespace halvoy
