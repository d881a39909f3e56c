/*
 * Checks how a record set opens with nothing but its keys and reads full rows by key once a value
 * is asked for. A typical test fills a fake record set with in-memory rows, opens it, reads values
 * and compares the fetch states, the logged statements and the row list. Changing Rows after Open
 * plays the part of a change on the server, because the keys are already held by then. Reading is
 * not passive here: one value can fetch a block, let another go and remove rows, so the order of
 * the expectations matters. Later tests cover the reference counts of shared rows, the matching of
 * result fields and encrypted fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/crypto/DalEncryptor.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalSmartFetch.h"
#include "Common/store/Blob.h"
#include "platform/rtl/StrUtils.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::TFakeRecordSet;
using test::TFakeSQLGenerator;
using test::TRecBuf;

// Rows 1..count of ID, CODE (null for every third row), NAME "row <ID>" and a memo NOTE, read by
// smart fetch with fetchRows rows to a block of full rows.
struct SmartRows {
  // The set is made before the constructor body runs, so the body can fill it and build the
  // generator on it. Members are destroyed in reverse order, so the generator goes before the set
  // it was made from.
  TOwned<TFakeRecordSet> set = MakeOwned<TFakeRecordSet>();
  TOwned<TFakeSQLGenerator> generator;

  // Leaves the set closed in the stage sfMetaInfo, so a test can still change properties, the SQL
  // or the rows before it calls Open.
  SmartRows(Integer count, Integer fetchRows, const String& keyFields = "ID") {
    set->Columns = {{"ID", dtInt32}, {"CODE", dtInt32}, {"NAME", dtAnsiText, 10}, {"NOTE", dtMemo}};
    for (Integer i = 1; i <= count; ++i) {
      // For 6 rows CODE is 10, 20, null, 40, 50, null. The nulls matter once CODE is part of the
      // key, because a by-key condition cannot compare a null with a parameter.
      set->Rows.push_back(
          {i, i % 3 == 0 ? Null() : Variant(i * 10), "row " + IntToStr(i), "note " + IntToStr(i)});
    }
    set->SetProp(prFetchRows, fetchRows);
    set->SetProp(prKeyFields, keyFields);
    set->SetSQL("select * from t");
    generator = MakeOwned<TFakeSQLGenerator>(set.get());
    set->SetSQLGenerator(generator.get());
    set->SetSmartFetchStage(sfMetaInfo);
  }

  const TFieldDesc* Field(const char* name) const { return set->Fields().FieldByName(name); }
  // Walks the list until Order matches and returns null when no row has that number. State and the
  // Value and Read overloads taking a record number pass the result straight on to ItemRecord, so
  // they need a number that is in the set.
  TItemHeader* Item(Integer recNo) const {
    TItemHeader* item = set->FirstItem();
    while (item != nullptr && item->Order != recNo) item = item->Next;
    return item;
  }
  Byte State(Integer recNo) const { return set->GetFetchState(ItemRecord(Item(recNo))); }
  // The fetch state of every row, in list order.
  std::string States() const {
    // One digit for each row: 0 for key only, 1 for full data, 2 for a row the live block has
    // released while a buffer still refers to it. So "200011" is a held first row, three key-only
    // rows and two full ones.
    std::string states;
    for (TItemHeader* item = set->FirstItem(); item != nullptr; item = item->Next)
      states += static_cast<char>('0' + set->GetFetchState(ItemRecord(item)));
    return states;
  }
  // Asking for a value is what sets off a by-key read when the row is not full yet. Tests
  // therefore also call this for its effect and drop the result.
  String Value(const char* name, Byte* recBuf) const {
    return VarToStr(set->GetFieldAsVariant(Field(name), recBuf));
  }
  String Value(const char* name, Integer recNo) const { return Value(name, ItemRecord(Item(recNo))); }
  // The field read a grid's cell takes.
  String Read(const char* name, Integer recNo) const {
    // Large enough for NAME, whose column is 10 long. A test reading a longer text through this
    // path needs a larger array.
    char out[64];
    Word len = 0;
    bool blank = true;
    set->GetField(Field(name), ItemRecord(Item(recNo)), out, len, false, blank);
    return blank ? String("(null)") : String(out, len);
  }
  // Reading the keys reads no rows.
  std::vector<Integer> Ids() const {
    // With the flag off, asking for ID would read the full rows and so change the very states and
    // statements under test. The flag is left off afterwards, whatever it was before the call.
    set->SetDoNotFetchPrefetchedFields(true);
    std::vector<Integer> ids;
    for (TItemHeader* item = set->FirstItem(); item != nullptr; item = item->Next)
      ids.push_back(VarToInteger(set->GetFieldAsVariant(Field("ID"), ItemRecord(item))));
    set->SetDoNotFetchPrefetchedFields(false);
    return ids;
  }
};

// ---- Opening -------------------------------------------------------------------------------------

TEST(DalSmartFetch, OpenReadsOnlyTheKeysAndCloseGivesTheQueryBack) {
  // Ten rows with a block of four: the open has to list all ten keys in one statement, so the
  // record count is right before a single full row is read.
  SmartRows s(10, 4);
  s.set->Open();
  EXPECT_EQ(s.set->SmartFetchStage(), sfDataByKey);
  EXPECT_EQ(s.set->Statements, std::vector<String>{"SELECT ID FROM (select * from t) q"});
  EXPECT_EQ(s.set->GetRecordCount(), 10);
  EXPECT_EQ(s.States(), "0000000000");
  ASSERT_EQ(s.set->Fields().Count(), 4);
  EXPECT_TRUE(s.Field("ID")->IsKey());
  EXPECT_FALSE(s.Field("NAME")->IsKey());
  // The key values are in the full records; a key counts as read only when the dataset says so.
  s.set->SetDoNotFetchPrefetchedFields(true);
  EXPECT_EQ(s.Value("ID", 7), "7");
  EXPECT_EQ(s.set->Statements.size(), 1u);
  s.set->SetDoNotFetchPrefetchedFields(false);
  EXPECT_EQ(s.Value("ID", 7), "7");
  // The same question as before, now with the flag off, costs a second statement: the key alone
  // does not make the row count as read.
  EXPECT_EQ(s.set->Statements.size(), 2u);

  // Close has to undo the rewriting of the command, or the next open would wrap the key statement
  // instead of the query.
  s.set->Close();
  EXPECT_EQ(s.set->SmartFetchStage(), sfMetaInfo);
  EXPECT_EQ(s.set->GetCommand()->SQL(), "select * from t");
  EXPECT_TRUE(s.set->SavedSQL().empty());
  // A second open starts from the query again.
  s.set->Open();
  EXPECT_EQ(s.set->Statements.back(), "SELECT ID FROM (select * from t) q");
  EXPECT_EQ(s.Value("NAME", 10), "row 10");
}

TEST(DalSmartFetch, AUniDirectionalSetKeepsEveryKey) {
  // The set has more rows than one block holds, so keys dropped after being passed would show up
  // in the list. Reading the first row after the whole list was walked also needs its key to be
  // still there.
  SmartRows s(10, 4);
  s.set->SetProp(prUniDirectional, true);
  s.set->Open();
  EXPECT_EQ(s.Ids(), (std::vector<Integer>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(s.set->GetRecordCount(), 10);
  EXPECT_EQ(s.Value("NAME", 1), "row 1");
  EXPECT_EQ(s.Value("NAME", 10), "row 10");
}

TEST(DalSmartFetch, PrefetchedFieldsComeWithTheKeysAndNeedNoRead) {
  // Key names are split at the semicolon and the blank after it does not count: "ID; CODE" gives
  // the two keys ID and CODE. The key statement lists the keys first and the prefetched fields
  // after them.
  SmartRows s(6, 2, "ID; CODE");
  s.set->SetProp(prPrefetchedFields, "NAME");
  s.set->Open();
  EXPECT_EQ(s.set->Statements.back(), "SELECT ID, CODE, NAME FROM (select * from t) q");
  // The flag used for keys is off here, yet no read follows: a field named in prPrefetchedFields
  // is served from the key statement's result, and the row stays key only.
  EXPECT_EQ(s.Value("NAME", 5), "row 5");
  EXPECT_EQ(s.States(), "000000");
  EXPECT_EQ(s.set->Statements.size(), 1u);
  // A field that was not prefetched reads the row.
  EXPECT_EQ(s.Value("NOTE", 5), "note 5");
  // Row 5 was asked for with a block of two, so rows 5 and 6 became full.
  EXPECT_EQ(s.States(), "000011");
}

TEST(DalSmartFetch, AFailedOpenLeavesTheCommandWithItsQuery) {
  struct Case {
    const char* name;
    String keyFields;
    String prefetched;
    String message;
  };
  // The second case shows that "ID, NAME" is taken as one single name, which is why the message
  // quotes it whole.
  const Case cases[] = {
      {"no key", "", "", SKeyFieldsNotFound},
      {"a comma is no separator", "ID, NAME", "", "Field ID, NAME not found"},
      {"an unknown prefetched field", "ID", "NAME;COLOUR", "Field COLOUR not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmartRows s(3, 2, c.keyFields);
    s.set->SetProp(prPrefetchedFields, c.prefetched);
    // A parameter added by hand makes a loss visible: the failed open has to leave the command's
    // parameters as they were, not just its text.
    s.set->GetCommand()->AddParam()->SetName("p");
    EXPECT_EQ(RaisedMessage<Exception>([&] { s.set->Open(); }), c.message);
    EXPECT_FALSE(s.set->Active());
    EXPECT_EQ(s.set->GetCommand()->SQL(), "select * from t");
    EXPECT_EQ(s.set->GetCommand()->Params()->Count(), 1);
    EXPECT_TRUE(s.set->SavedSQL().empty());
  }
  // With two names both are the key.
  SmartRows s(3, 2, "ID; CODE");
  s.set->Open();
  TFieldDescArray keys;
  s.set->GetKeyFieldDescs(keys);
  EXPECT_EQ(keys, (TFieldDescArray{s.set->Fields().GetItem(0), s.set->Fields().GetItem(1)}));
}

TEST(DalSmartFetch, AKeyReadFailingHalfWayLeavesTheQueryToOpenAgain) {
  SmartRows s(10, 4);
  // The sixth row fails while the keys are still being read, after the command has already been
  // switched to the key statement.
  s.set->FailAtRow = 6;
  EXPECT_EQ(RaisedMessage<Exception>([&] { s.set->Open(); }), "Row read failed");
  EXPECT_FALSE(s.set->Active());
  EXPECT_EQ(s.set->GetCommand()->SQL(), "select * from t");
  EXPECT_TRUE(s.set->SavedSQL().empty());
  // FailAtRow is not reset, yet this open passes row 6 and reads all ten keys, so the fake's
  // failure does not repeat.
  s.set->Open();
  EXPECT_EQ(s.set->GetRecordCount(), 10);
  EXPECT_EQ(s.Value("NOTE", 9), "note 9");
}

TEST(DalSmartFetch, ARefreshRepeatsTheWholeOpen) {
  SmartRows s(5, 2);
  s.set->Open();
  EXPECT_TRUE(s.set->IsFullReopen());
  EXPECT_EQ(s.Value("NAME", 1), "row 1");
  // The last row goes while the set is open. Reopen has to run the key statement again to notice,
  // and row 1, full before, is back to key only like the others.
  s.set->Rows.pop_back();
  s.set->Reopen();
  EXPECT_EQ(s.set->GetRecordCount(), 4);
  EXPECT_EQ(s.States(), "0000");
  EXPECT_EQ(s.set->Statements.back(), "SELECT ID FROM (select * from t) q");
  EXPECT_EQ(s.Value("NOTE", 4), "note 4");
}

TEST(DalSmartFetch, OnlyASelectCanBeReadByKey) {
  // Open itself does not object to the statement. The error comes with the first by-key read,
  // which must leave the rows key only and still allow Close to put the statement back.
  SmartRows s(3, 2);
  s.set->SetSQL("update t set NAME = null");
  s.set->Open();
  EXPECT_EQ(RaisedMessage<ESmartFetchError>([&] { s.Value("NAME", 1); }), SOnlySelectAllowed);
  EXPECT_EQ(s.States(), "000");
  s.set->Close();
  EXPECT_EQ(s.set->GetCommand()->SQL(), "update t set NAME = null");
}

TEST(DalSmartFetch, TheQuerysParametersOutliveEveryStatement) {
  SmartRows s(6, 2);
  s.set->SetSQL("select * from t where ID > :low");
  TDalCommand* command = s.set->GetCommand();
  ASSERT_EQ(command->Params()->Count(), 1);
  // The pointer is kept to check identity: the query's own parameter object has to survive, not an
  // equal copy, since code outside may hold it and set its value between opens.
  TParamDesc* low = command->Params()->GetItem(0);
  low->SetValue(0);
  // The first pass closes straight after the key statement, the second after a by-key statement
  // that added parameters of its own. Both have to end with the same single parameter.
  for (const bool read : {false, true}) {
    SCOPED_TRACE(read);
    s.set->Open();
    EXPECT_EQ(s.set->Statements.back(), "SELECT ID FROM (select * from t where ID > ?) q");
    if (read) {
      EXPECT_EQ(s.Value("NOTE", 3), "note 3");
      // One parameter of the query plus one ID for each of rows 3 and 4 makes three. The query's
      // own comes first because its text stands inside the wrapped select, ahead of the key
      // conditions.
      EXPECT_EQ(command->Params()->Count(), 3);
      EXPECT_EQ(command->ParamsInfo()->Items(0)->ParamRef, low);
    }
    s.set->Close();
    EXPECT_EQ(command->SQL(), "select * from t where ID > ?");
    ASSERT_EQ(command->Params()->Count(), 1);
    EXPECT_EQ(command->Params()->GetItem(0), low);
    EXPECT_EQ(VarToInteger(low->GetValue()), 0);
    ASSERT_EQ(command->ParamsInfo()->Count(), 1);
    EXPECT_EQ(command->ParamsInfo()->Items(0)->ParamRef, low);
  }
}

// ---- Reading full rows on first use --------------------------------------------------------------

TEST(DalSmartFetch, ARowReadsTheRowsAroundItByKey) {
  struct Case {
    Integer readFirst;  // 0: none
    Integer requested;
    const char* after;  // fetch states by record number
  };
  // With a block of four, row 6 takes 6 to 9. Row 10 has nothing after it, so the block is filled
  // backwards with 9, 8 and 7. In the last case the read of row 8 has made 7 to 10 full; row 5
  // then takes 5 and 6, stops at 7 and goes back for 4 and 3.
  const Case cases[] = {
      {0, 1, "1111000000"},
      {0, 6, "0000011110"},
      {0, 10, "0000001111"},
      // Forward up to the first row already read, then back.
      {8, 5, "0011111111"},
  };
  // A memo read as a value, or a text read as a grid's cell reads it.
  for (const bool fieldRead : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.requested << (fieldRead ? " field read" : ""));
      SmartRows s(10, 4);
      // With the live block on, the rows of the first read would be let go by the second, and the
      // last case could not show how rows already read limit a block.
      s.set->SetProp(prLiveBlock, false);
      s.set->Open();
      if (c.readFirst != 0) s.Value("NAME", c.readFirst);
      if (fieldRead)
        EXPECT_EQ(s.Read("NAME", c.requested), "row " + IntToStr(c.requested));
      else
        EXPECT_EQ(s.Value("NOTE", c.requested), "note " + IntToStr(c.requested));
      EXPECT_EQ(s.States(), c.after);
      // Key-only rows are skipped because reading them would fetch another block.
      for (Integer i = 1; i <= 10; ++i) {
        if (c.after[i - 1] == '1') {
          EXPECT_EQ(s.Value("NAME", i), "row " + IntToStr(i));
        }
      }
    }
  }

  // The by-key statement selects each row by its key, a null value by IS NULL.
  SmartRows s(8, 4, "ID;CODE");
  s.set->Open();
  s.Value("NAME", 1);
  EXPECT_EQ(s.set->Statements.back(),
            "SELECT * FROM (select * from t) q WHERE ((ID=? AND CODE=?) OR (ID=? AND CODE=?) OR "
            "(ID=? AND CODE IS NULL) OR (ID=? AND CODE=?)) ");
  EXPECT_EQ(s.States(), "11110000");
  EXPECT_EQ(s.Value("NOTE", 3), "note 3");
  EXPECT_EQ(s.set->GetCommand()->Params()->Count(), 7);
  // The next by-key statement drops the parameters of the last.
  EXPECT_EQ(s.Value("NOTE", 7), "note 7");
  // The key statement and two by-key statements. NOTE of row 3 added none, as row 3 was already
  // full.
  EXPECT_EQ(s.set->Statements.size(), 3u);
  EXPECT_EQ(s.set->GetCommand()->Params()->Count(), 7);
  EXPECT_EQ(s.set->GetCommand()->ParamsInfo()->Count(), 7);
  // Row 7 was asked for, but the block of four reaches back to row 5, and the conditions follow
  // the list order rather than starting with the requested row.
  EXPECT_EQ(VarToInteger(s.set->GetCommand()->Params()->GetItem(0)->GetValue()), 5);
}

TEST(DalSmartFetch, TheLiveBlockLetsTheRowsBeforeGo) {
  // Blocks of three: reading row 1 fills 1 to 3, and reading row 4 fills 4 to 6 while 1 to 3 fall
  // back to key only.
  SmartRows s(10, 3);
  s.set->Open();
  s.Value("NAME", 1);
  EXPECT_EQ(s.States(), "1110000000");
  s.Value("NAME", 4);
  EXPECT_EQ(s.States(), "0001110000");
  // A row released is read again, with the rows after it.
  EXPECT_EQ(s.Value("NOTE", 2), "note 2");
  // Row 4 was full before this read and is part of the new block all the same. Had it still
  // counted as read, the block would have stopped at row 3 and taken row 1 instead, as it does
  // without the live block.
  EXPECT_EQ(s.States(), "0111000000");
  EXPECT_EQ(s.set->GetRecordCount(), 10);
}

// Changes not yet applied exist only in the rows that hold them: moving the live block on must
// neither let them go nor read the rows over them.
TEST(DalSmartFetch, TheLiveBlockKeepsTheRowsWithCachedChanges) {
  SmartRows s(10, 3);
  s.set->Open();
  s.set->SetCachedUpdates(true);
  TRecBuf newBuf(*s.set);
  TRecBuf oldBuf(*s.set);
  s.set->SetCacheRecBuf(newBuf, oldBuf);
  // Makes rows 1 to 3 full, so row 2 is edited as a full row that belongs to the current live
  // block, the one about to be let go.
  EXPECT_EQ(s.Value("NAME", 1), "row 1");
  TRecBuf buf(*s.set);
  s.set->SetRecordNo(2);
  s.set->GetRecord(buf);
  s.set->AddRefRecord(buf);
  s.set->EditRecord(buf);
  s.set->SetFieldAsVariant(s.Field("NAME"), buf, String("changed"));
  s.set->SetFieldAsVariant(s.Field("NOTE"), buf, String("new note"));
  s.set->PostRecord(buf);
  s.set->ReleaseRecord(buf, false);
  // A row inserted next to them.
  s.set->SetRecordNo(3);
  s.set->InitRecord(buf);
  s.set->CreateComplexFields(buf, true);
  s.set->SetFieldAsVariant(s.Field("ID"), buf, 11);
  s.set->SetFieldAsVariant(s.Field("NAME"), buf, String("inserted"));
  s.set->InsertRecord(buf);
  EXPECT_EQ(s.Ids(), (std::vector<Integer>{1, 2, 11, 3, 4, 5, 6, 7, 8, 9, 10}));
  // A buffer of the new row refers to it like a buffer of any other.
  TItemHeader* inserted = s.set->CurrentItem();
  EXPECT_EQ(s.set->GetRecordItem(ItemRecord(inserted)), inserted);
  s.set->GetRecord(buf);
  s.set->AddRefRecord(buf);
  EXPECT_EQ(s.set->GetRecordItem(buf), inserted);
  s.set->ReleaseRecord(buf, false);

  // The row at a place in the list.
  auto at = [&s](Integer place) {
    // Counts places from the head of the list and does not look at Order. Places start at 1, and
    // the place has to exist.
    TItemHeader* item = s.set->FirstItem();
    while (--place > 0) item = item->Next;
    return ItemRecord(item);
  };
  // Place 6 holds ID 5, because the inserted row moved ID 3 and those after it one place on.
  EXPECT_EQ(s.Value("NAME", at(6)), "row 5");
  // The new block is places 6 to 8. Places 1 and 4 were let go, while 2 and 3 stay full because
  // they hold the modified and the inserted row.
  EXPECT_EQ(s.States(), "01100111000");
  const char* names[] = {"row 1", "changed", "inserted", "row 3"};
  // Reading place 1 fetches again right beside the changed rows, so this also checks that a by-key
  // read does not overwrite them with the server's values.
  for (Integer place = 1; place <= 4; ++place) {
    SCOPED_TRACE(place);
    EXPECT_EQ(s.Value("NAME", at(place)), names[place - 1]);
  }
  EXPECT_EQ(s.Value("NOTE", at(2)), "new note");
  EXPECT_EQ(s.set->FirstItem()->Next->Status, usModified);
  EXPECT_EQ(s.set->FirstItem()->Next->Next->Status, usInserted);
}

// The same for a row the live block had let go while a buffer held it, edited through that buffer.
TEST(DalSmartFetch, ARowWithCachedChangesKeepsThemWhenItsLastBufferGoes) {
  SmartRows s(10, 3);
  s.set->Open();
  s.set->SetCachedUpdates(true);
  TRecBuf newBuf(*s.set);
  TRecBuf oldBuf(*s.set);
  s.set->SetCacheRecBuf(newBuf, oldBuf);
  EXPECT_EQ(s.Value("NAME", 1), "row 1");
  TRecBuf buf(*s.set);
  s.set->SetRecordNo(2);
  s.set->GetRecord(buf);
  s.set->AddRefRecord(buf);
  // Moves the live block on to rows 5 to 7. Row 2 cannot become key only yet, because the buffer
  // still refers to it.
  EXPECT_EQ(s.Value("NAME", 5), "row 5");
  EXPECT_EQ(s.State(2), rfReleasedInUse);
  s.set->SetRecordNo(2);
  s.set->EditRecord(buf);
  s.set->SetFieldAsVariant(s.Field("NAME"), buf, String("changed"));
  s.set->SetFieldAsVariant(s.Field("NOTE"), buf, String("new note"));
  s.set->PostRecord(buf);
  // This is the last reference to a released row. Without changes the row would become key only
  // here and the next read would bring back "row 2"; with changes pending it has to stay.
  s.set->ReleaseRecord(buf, false);
  EXPECT_EQ(s.Value("NAME", 2), "changed");
  EXPECT_EQ(s.Value("NOTE", 2), "new note");
  EXPECT_EQ(s.Item(2)->Status, usModified);
}

TEST(DalSmartFetch, RowsDeletedOnTheServerLeaveTheSet) {
  SmartRows s(8, 4);
  s.set->Open();
  // Deleted between the read of the keys and the read by key.
  s.set->Rows.erase(s.set->Rows.begin() + 1);
  s.set->Rows.erase(s.set->Rows.begin() + 2);
  Integer changes = 0;
  struct Counter {
    Integer* changes;
    void Changed() { ++*changes; }
  } counter{&changes};
  // Attached after Open, so the count covers the by-key read alone. Two rows leave in that read,
  // but the notification has to come once.
  s.set->OnDataChanged = MakeMethod<&Counter::Changed>(&counter);
  EXPECT_EQ(s.Value("NAME", 1), "row 1");
  EXPECT_EQ(s.Ids(), (std::vector<Integer>{1, 3, 5, 6, 7, 8}));
  EXPECT_EQ(s.set->GetRecordCount(), 6);
  EXPECT_EQ(changes, 1);
  for (Integer recNo = 1; recNo <= 6; ++recNo) EXPECT_EQ(s.Item(recNo)->Order, recNo);
  // The block asked for IDs 1 to 4 and got 1 and 3. These are now records 1 and 2, and no further
  // rows are read to fill the gap.
  EXPECT_EQ(s.States(), "110000");
}

TEST(DalSmartFetch, ABufferOfADeletedRowShowsTheNextOne) {
  struct Case {
    const char* name;
    // Highest first, so that erasing one row does not shift the indexes still to come.
    std::vector<std::size_t> deleted;  // row indexes, highest first
    String prefetched;
    Integer shown;  // the ID the buffer shows after, 0: "Record is not found"
  };
  // In the second case all four rows of the first block are gone, so the search has to go on into
  // the next block and ends at ID 5. In the last case the buffer must not change to another row,
  // because it already holds prefetched values of the old one.
  const Case cases[] = {
      {"the next row", {0}, "", 2},
      {"past the rows read with it", {3, 2, 1, 0}, "", 5},
      {"the previous one at the end", {5}, "", 5},
      {"none left", {5, 4, 3, 2, 1, 0}, "", 0},
      {"prefetched fields refuse the swap", {0}, "CODE", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmartRows s(6, 4);
    s.set->SetProp(prPrefetchedFields, c.prefetched);
    s.set->Open();
    TRecBuf buf(*s.set);
    // The two lists that begin with index 5 start on row 6, the others on row 1, so the buffer is
    // always on a row about to be deleted.
    const Integer start = c.deleted.front() == 5 ? 6 : 1;
    s.set->SetRecordNo(start);
    s.set->GetRecord(buf);
    for (std::size_t index : c.deleted) s.set->Rows.erase(s.set->Rows.begin() + static_cast<long>(index));
    if (c.shown == 0) {
      EXPECT_EQ(RaisedMessage<ESmartFetchError>([&] { s.Value("NOTE", buf); }), SSmartFetchRecordNotFound);
    } else {
      EXPECT_EQ(s.Value("NOTE", buf), "note " + IntToStr(c.shown));
      EXPECT_EQ(s.Value("ID", buf), IntToStr(c.shown));
      // Linked to the row it now shows.
      EXPECT_EQ(s.Value("ID", ItemRecord(s.set->GetRecordItem(buf))), IntToStr(c.shown));
    }
    // Holds for the raising cases too: the missing rows leave the set even though the read ends in
    // an error.
    EXPECT_EQ(s.set->GetRecordCount(), 6 - static_cast<Integer>(c.deleted.size()));
  }
}

// Deleting or editing acts on one row: when the server no longer has it, no other row may take
// its place.
TEST(DalSmartFetch, ChangingARowDeletedOnTheServerTouchesNoOtherRow) {
  struct Case {
    const char* name;
    bool edit;
    bool goneOnServer;
  };
  const Case cases[] = {
      {"delete", false, false},
      {"delete, gone", false, true},
      {"edit", true, false},
      {"edit, gone", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmartRows s(6, 4);
    s.set->Open();
    std::vector<String> deleted;
    struct Listener {
      SmartRows* s;
      std::vector<String>* deleted;
      // Runs while the row is still in the list, so the ID of the current item tells which row is
      // about to be deleted.
      void Deleting() { deleted->push_back(s->Value("ID", ItemRecord(s->set->CurrentItem()))); }
    } listener{&s, &deleted};
    s.set->OnDeleteRecord = MakeMethod<&Listener::Deleting>(&listener);
    s.set->SetRecordNo(3);
    TRecBuf buf(*s.set);
    s.set->GetRecord(buf);
    s.set->AddRefRecord(buf);
    // Index 2 is ID 3, the row the buffer was filled from, so the change finds out only when it
    // reads the row by key.
    if (c.goneOnServer) s.set->Rows.erase(s.set->Rows.begin() + 2);
    auto change = [&] {
      if (c.edit) {
        s.set->EditRecord(buf);
      } else {
        s.set->DeleteRecord();
      }
    };
    if (c.goneOnServer) {
      EXPECT_EQ(RaisedMessage<ESmartFetchError>(change), SSmartFetchRecordNotFound);
      // The error has to come before the notification; otherwise a listener would act on the row
      // that moved into the current place.
      EXPECT_TRUE(deleted.empty());
      EXPECT_EQ(s.Ids(), (std::vector<Integer>{1, 2, 4, 5, 6}));
      // The vanished row still leaves the list, so record 3 is now ID 4, unchanged.
      EXPECT_EQ(s.Value("NAME", 3), "row 4");
    } else {
      change();
      EXPECT_EQ(deleted, c.edit ? std::vector<String>{} : std::vector<String>{"3"});
      EXPECT_EQ(s.Ids(),
                c.edit ? (std::vector<Integer>{1, 2, 3, 4, 5, 6}) : (std::vector<Integer>{1, 2, 4, 5, 6}));
      if (c.edit) {
        EXPECT_EQ(s.Value("NOTE", buf), "note 3");
      }
    }
    s.set->ReleaseRecord(buf, false);
  }
}

TEST(DalSmartFetch, AByKeyReadThatFailsHalfWayLeavesTheRowsToReadAgain) {
  SmartRows s(8, 4);
  s.set->Open();
  // The second row of the block fails, after the first has already arrived. A block counts as read
  // only as a whole, so row 1 must not be left marked full.
  s.set->FailAtRow = 2;
  EXPECT_EQ(RaisedMessage<Exception>([&] { s.Value("NOTE", 1); }), "Row read failed");
  EXPECT_FALSE(s.set->FetchingByKey());
  EXPECT_EQ(s.States(), "00000000");
  EXPECT_EQ(s.set->GetRecordCount(), 8);
  EXPECT_EQ(s.Value("NOTE", 3), "note 3");
  // Row 3 takes rows 3 to 6. Rows 1 and 2 are untouched by this read and still show as key only
  // from the failed one.
  EXPECT_EQ(s.States(), "00111100");
}

TEST(DalSmartFetch, TheByKeyNotificationsFrameTheRead) {
  SmartRows s(5, 2);
  std::vector<std::string> calls;
  struct Listener {
    std::vector<std::string>* calls;
    TFakeRecordSet* set;
    void Before() { calls->push_back(set->FetchingByKey() ? "before, by key" : "before"); }
    void After() { calls->push_back(set->FetchingByKey() ? "after, by key" : "after"); }
  } listener{&calls, s.set.get()};
  s.set->OnBeforeFetchByKey = MakeMethod<&Listener::Before>(&listener);
  s.set->OnAfterFetchByKey = MakeMethod<&Listener::After>(&listener);
  s.set->Open();
  EXPECT_TRUE(calls.empty());
  s.Value("NAME", 1);
  // The by-key mark is set before the first call and already cleared at the second, so a handler
  // of the second sees the set in its normal state. Both come once for the block, not once for
  // each row.
  EXPECT_EQ(calls, (std::vector<std::string>{"before, by key", "after"}));
}

// ---- Sharing rows with record buffers -----------------------------------------------------------

TEST(DalSmartFetch, ABufferKeepsItsRowThroughAnyNumberOfReferences) {
  SmartRows s(6, 2);
  s.set->Open();
  TRecBuf buf(*s.set);
  s.set->SetRecordNo(1);
  s.set->GetRecord(buf);
  s.set->AddRefRecord(buf);
  // Reading through the buffer fills the row and moves the buffer on to the row's entry in the
  // reference table, which both then name by the same index.
  EXPECT_EQ(s.Value("NOTE", buf), "note 1");
  const Integer entry = s.set->GetRefIndex(buf);
  ASSERT_GE(entry, 0);
  EXPECT_EQ(s.set->GetRefIndex(ItemRecord(s.Item(1))), entry);
  // The row itself accounts for kRecordRefBase and each buffer reference adds one. Whichever
  // holder goes last takes the entry to zero.
  EXPECT_EQ(s.set->RefCount(entry), kRecordRefBase + 1);

  // Far more references than a byte counts: none of them may let the row go early.
  const Cardinal many = 300;
  for (Cardinal i = 0; i < many; ++i) s.set->AddRefRecord(buf);
  EXPECT_EQ(s.set->RefCount(entry), kRecordRefBase + 1 + many);
  for (Cardinal i = 0; i < many; ++i) s.set->ReleaseRecord(buf, false);
  EXPECT_EQ(s.set->RefCount(entry), kRecordRefBase + 1);
  EXPECT_EQ(s.State(1), rfFullData);
  EXPECT_EQ(s.Value("NOTE", 1), "note 1");

  // The live block moves on: the row stays while the buffer refers to it.
  s.Value("NAME", 5);
  EXPECT_EQ(s.States(), "200011");
  // The row's own share is gone and the buffer's is left. Reading NOTE in this state does not make
  // the row full again, or it would not be key only after the release below.
  EXPECT_EQ(s.set->RefCount(entry), kRecordRefBase);
  EXPECT_EQ(s.Value("NOTE", buf), "note 1");
  EXPECT_EQ(s.Value("NOTE", 1), "note 1");

  // The last reference goes: the buffer takes the values, the row is key only again.
  s.set->ReleaseRecord(buf, false);
  EXPECT_EQ(s.set->RefCount(entry), 0u);
  EXPECT_EQ(s.set->GetRefIndex(buf), -1);
  EXPECT_EQ(s.State(1), rfKeyOnly);
  // The memo has to leave the row together with the state. A row marked key only that still held
  // the object would keep alive what the release is meant to free.
  EXPECT_EQ(s.set->GetFieldObject(s.Field("NOTE"), ItemRecord(s.Item(1))), nullptr);
  EXPECT_EQ(s.set->GetFetchState(buf), rfKeyOnly);
  EXPECT_EQ(s.Value("NOTE", 1), "note 1");
}

TEST(DalSmartFetch, ABufferOfAKeyOnlyRowHoldsAnEntryOfItsOwn) {
  SmartRows s(4, 2);
  s.set->Open();
  TRecBuf buf(*s.set);
  s.set->SetRecordNo(3);
  s.set->GetRecord(buf);
  s.set->AddRefRecord(buf);
  // The row has no entry while it is key only, so the buffer cannot share one and gets its own.
  // Sharing begins with the first read through the buffer.
  const Integer own = s.set->GetRefIndex(buf);
  ASSERT_GE(own, 0);
  EXPECT_EQ(s.set->GetRefIndex(ItemRecord(s.Item(3))), -1);
  // Reading the row refreshes the buffer; it then shares the row's entry.
  EXPECT_EQ(s.Value("NOTE", buf), "note 3");
  EXPECT_EQ(s.set->GetRefIndex(buf), s.set->GetRefIndex(ItemRecord(s.Item(3))));
  EXPECT_EQ(s.set->RefCount(s.set->GetRefIndex(buf)), kRecordRefBase + 1);
  s.set->ReleaseRecord(buf, false);
  EXPECT_EQ(s.set->RefCount(s.set->GetRefIndex(ItemRecord(s.Item(3)))), kRecordRefBase);

  // Outside smart fetch a buffer references its complex values directly.
  TOwned<TFakeRecordSet> plain = MakeOwned<TFakeRecordSet>();
  // No smart fetch stage is set, so there are no shared entries. The reference is counted on the
  // memo object itself: one more after AddRefRecord, back to the old count after ReleaseRecord.
  plain->Columns = {{"NOTE", dtMemo}};
  plain->Rows = {{"a"}};
  plain->SetProp(prFetchRows, 2);
  plain->Open();
  TRecBuf copy(*plain);
  plain->SetToBegin();
  plain->GetNextRecord(copy);
  TSharedObject* note = plain->GetFieldObject(plain->Fields().GetItem(0), copy);
  ASSERT_NE(note, nullptr);
  const Integer refs = note->RefCount();
  plain->AddRefRecord(copy);
  EXPECT_EQ(note->RefCount(), refs + 1);
  plain->ReleaseRecord(copy, false);
  EXPECT_EQ(note->RefCount(), refs);
}

// ---- Matching result fields ----------------------------------------------------------------------

struct TFieldSpec {
  // Describes one field to build. The defaults give a plain data field, so a case spells out only
  // what it is about.
  const char* name;
  Word dataType;
  Word length = 0;
  Byte kind = fdkData;
  Word dbType = 0;
};

void FillFields(TData& data, TFieldDescs& fields, const std::vector<TFieldSpec>& specs) {
  Integer column = 0;
  for (const TFieldSpec& spec : specs) {
    auto* field = Create<TDalFieldDesc>(data.DataClass());
    field->SetName(spec.name);
    field->SetDataType(spec.dataType);
    field->SetLength(spec.length);
    field->SetFieldDescKind(spec.kind);
    field->SetDBType(spec.dbType);
    // Numbering from 10 keeps a field's number apart from its index. For the result NAME, ID the
    // numbers are 10 and 11, so after the sync the source's ID has 11, its NAME 10 and its NOTE
    // -1.
    field->SetActualFieldNo(10 + column++);
    fields.Add(field);
  }
}

TEST(DalSmartFetch, ResultFieldsMustMatchTheSourceFields) {
  const std::vector<TFieldSpec> source = {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}, {"NOTE", dtMemo}};
  const String differ = SFieldsDoNotCorrespond;
  struct Case {
    const char* name;
    bool data;  // SyncDataFields, else SyncKeyFields
    std::vector<TFieldSpec> result;
    String message;  // empty: they match
    // Calculated fields after the source's columns, as a dataset adds them; the result has none.
    std::vector<TFieldSpec> calculated = {};
  };
  const std::vector<TFieldSpec> calculated = {{"X", dtInt32, 0, fdkCalculated},
                                              {"Y", dtAnsiText, 5, fdkCalculatedStored}};
  // Key fields may come in any order, data fields may not. "id" is found as ID but then refused
  // for its spelling, while COLOUR is not found at all, hence the two messages. An extra
  // calculated field in the result is passed over; an extra data field is an error.
  const Case cases[] = {
      {"key", false, {{"NAME", dtAnsiText, 10}, {"ID", dtInt32}}, ""},
      {"no key", false, {}, SKeyFieldsNotFound},
      {"key not a field", false, {{"COLOUR", dtInt32}}, SKeyFieldsNotFound},
      {"key of another type", false, {{"ID", dtInt16}}, differ},
      {"key of another length", false, {{"NAME", dtAnsiText, 20}}, differ},
      {"key of another server type", false, {{"ID", dtInt32, 0, fdkData, 5}}, differ},
      {"key named in another case", false, {{"id", dtInt32}}, differ},
      {"data", true, {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}, {"NOTE", dtMemo}}, ""},
      {"data and a calculated field",
       true,
       {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}, {"NOTE", dtMemo}, {"X", dtInt32, 0, fdkCalculated}},
       ""},
      {"data and one more",
       true,
       {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}, {"NOTE", dtMemo}, {"X", dtInt32}},
       differ},
      {"too few", true, {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}}, differ},
      {"in another order", true, {{"NAME", dtAnsiText, 10}, {"ID", dtInt32}, {"NOTE", dtMemo}}, differ},
      {"key, calculated fields in the source", false, {{"ID", dtInt32}}, "", calculated},
      {"data, calculated fields in the source",
       true,
       {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}, {"NOTE", dtMemo}},
       "",
       calculated},
      {"too few, calculated fields in the source",
       true,
       {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}},
       differ,
       calculated},
      {"data and one more, calculated fields in the source",
       true,
       {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}, {"NOTE", dtMemo}, {"X", dtInt32}},
       differ,
       calculated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOwned<TFakeRecordSet> set = MakeOwned<TFakeRecordSet>();
    TFieldDescs sourceFields;
    TFieldDescs resultFields;
    std::vector<TFieldSpec> sourceSpecs = source;
    sourceSpecs.insert(sourceSpecs.end(), c.calculated.begin(), c.calculated.end());
    FillFields(*set, sourceFields, sourceSpecs);
    FillFields(*set, resultFields, c.result);
    // NOTE starts with a key mark that no result field supports, so the key sync has to clear old
    // marks as well as set new ones.
    sourceFields.GetItem(2)->SetIsKey(true);
    auto sync = [&] {
      if (c.data) {
        set->SyncDataFields(resultFields, sourceFields);
      } else {
        set->SyncKeyFields(resultFields, sourceFields);
      }
    };
    if (!c.message.empty()) {
      EXPECT_EQ(RaisedMessage<ESmartFetchError>(sync), c.message);
      continue;
    }
    sync();
    // The columns take the result's numbers (the calculated fields' are not the sync's to set).
    for (Integer i = 0; i < static_cast<Integer>(source.size()); ++i) {
      const TFieldDesc* field = sourceFields.GetItem(i);
      const TFieldDesc* match = resultFields.FindField(field->Name());
      SCOPED_TRACE(field->Name());
      EXPECT_EQ(field->ActualFieldNo(), match != nullptr ? match->ActualFieldNo() : -1);
      if (!c.data) {
        EXPECT_EQ(field->IsKey(), match != nullptr);
      }
    }
  }
}

// An encrypted field is decrypted in the stage that reads it: a prefetched one with the keys, any
// other with the full rows.
TEST(DalSmartFetch, EncryptedFieldsAreDecryptedInTheStageThatReadsThem) {
  // Declared outside the loop because each set gets a plain pointer to it and has to be gone
  // before it.
  TOwned<TDalEncryptor> encryptor(Create<TDalEncryptor>(nullptr));
  encryptor->SetPassword("key");
  const TEncryptProc seal = TDalEncryptorUtils::GetEncryptProc(encryptor.get());
  for (const char* prefetched : {"", "NOTE"}) {
    SCOPED_TRACE(prefetched);
    SmartRows s(4, 2);
    // The rows are sealed before Open, so the set meets NOTE as a server would deliver it: as the
    // text form of the encrypted bytes.
    for (std::vector<Variant>& row : s.set->Rows) {
      const String note = VarToStr(row[3]);
      Variant sealed;
      Integer length = static_cast<Integer>(note.size());
      seal(note.data(), dtMemo, sealed, length);
      const TBytes hex = VarArrayToBytes(sealed);
      row[3] = String(hex.begin(), hex.end());
    }
    s.set->SetProp(prEncryptedFields, "NOTE");
    s.set->SetProp(prPrefetchedFields, prefetched);
    s.set->SetEncryptor(encryptor.get());
    s.set->Open();
    const std::size_t keyOnly = s.set->Statements.size();
    const auto* note = static_cast<const TDalFieldDesc*>(s.Field("NOTE"));
    if (*prefetched != 0) {
      EXPECT_TRUE(note->IsPrefetched());
      // Asked before any value is read: the prefetched field has to be decrypted by the open
      // alone. In the other branch the same question comes after the read, since until then there
      // is nothing to decrypt.
      EXPECT_TRUE(s.set->GetFieldEncryptState(note, ItemRecord(s.Item(3))));
      EXPECT_EQ(s.Value("NOTE", 3), "note 3");
      EXPECT_EQ(s.set->Statements.size(), keyOnly);
    } else {
      EXPECT_EQ(s.Value("NOTE", 3), "note 3");
      EXPECT_GT(s.set->Statements.size(), keyOnly);
      EXPECT_TRUE(s.set->GetFieldEncryptState(note, ItemRecord(s.Item(3))));
    }
    // With NOTE prefetched, this is the first by-key read, and its select brings the sealed NOTE
    // once more. The value has to come out readable after that too, neither left sealed nor
    // decrypted twice.
    EXPECT_EQ(s.Value("NAME", 4), "row 4");
    EXPECT_EQ(s.Value("NOTE", 4), "note 4");
  }
}

}  // namespace
}  // namespace halvoy
