// Option sets against the demo database: loaded once per room and user, read from memory,
// written through at once, byte cuts, printer names with backslashes and the retry of failed writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/foundation/settings/MOption.h"
#include "platform/rtl/StrUtils.h"
#include "tests/app/foundation/FoundationTestSupport.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/app/foundation/settings/OptionRoomFixture.h"
#include "tests/demo/DemoBed.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {
namespace {

// Adds a statement log to the room fixture, so a test can count the statements an action sent as
// well as look at the row it left.
class DemoOptionStore : public DemoOptionRoom {
 protected:
  // Statements sent since the last call.
  std::vector<TSentStatement> TakeSent() {
    // The copy has to be taken before the log is cleared. Rows put in through the observer do not
    // show up here: two inserts precede the first count below, and it is still one.
    auto sent = scope_.Sent();
    scope_.ClearSent();
    return sent;
  }
};

TEST_F(DemoOptionStore, LoadsOnceWritesThroughAndSharesTheProcesssCopy) {
  observer_->Execute("insert into dba.foption values ('" + room_ + "', 'user01', 'K1', 'v1')");
  observer_->Execute("insert into dba.foption values ('" + room_ + "', 'user01', 'NUM', ' 1-2x3')");
  {
    TMOption set(room_, "user01");
    auto sent = TakeSent();
    ASSERT_EQ(1U, sent.size());
    EXPECT_EQ("SELECT SETUPSECT, SETUPVALUE FROM DBA.FOPTION\r\nWHERE (SETUPROOM = '" + room_ +
                  "') \r\nAND (SETUPUSER = 'user01'); \r\n",
              sent[0].Text);
    EXPECT_EQ("v1", set.GetValue("K1", "d"));
    EXPECT_EQ("d", set.GetValue("k1", "d")) << "keys are compared exactly";
    // The stored text is ' 1-2x3'. Blank, minus and letter are skipped and the digits 1, 2 and 3
    // remain, so the minus in the middle does not make the number negative.
    EXPECT_EQ(123, set.ReadInteger("NUM", 9));
    EXPECT_EQ(9, set.ReadInteger("NONE", 9));
    EXPECT_TRUE(set.ReadBool("NONE", true));

    set.WriteString("K1", "v1");
    EXPECT_TRUE(TakeSent().empty()) << "the same value twice runs no statement";

    set.WriteString("K2", "new");
    sent = TakeSent();
    ASSERT_EQ(1U, sent.size());
    EXPECT_EQ(
        String("INSERT INTO DBA.FOPTION\r\n(SETUPROOM, SETUPUSER, SETUPSECT, SETUPVALUE)\r\nVALUES ('") +
            room_ + "', 'user01', 'K2', 'new'); \r\n",
        sent[0].Text);
    EXPECT_EQ("new", Stored("K2"));
    set.WriteString("K2", "changed");
    sent = TakeSent();
    ASSERT_EQ(1U, sent.size());
    // A find result of 0 means the text begins this way. K2 was inserted a moment ago, so its
    // entry no longer counts as new and the second write has to be an update.
    EXPECT_EQ(0U, sent[0].Text.find("UPDATE DBA.FOPTION SET SETUPVALUE = 'changed' \r\nWHERE"));
    EXPECT_EQ("changed", Stored("K2"));
    // NUM was loaded with the set and FLAG is a new key, so these two writes cover an update and
    // an insert. A true value is stored as the text 1.
    set.WriteInteger("NUM", 42);
    set.WriteBool("FLAG", true);
    EXPECT_EQ("42", Stored("NUM"));
    EXPECT_EQ("1", Stored("FLAG"));

    // Another program wrote the key after the load: the insert clashes and becomes an update.
    observer_->Execute("insert into dba.foption values ('" + room_ + "', 'user01', 'K3', 'theirs')");
    // Empties the log of the NUM and FLAG writes, so that the count below covers K3 alone: the
    // insert that clashes and the update that follows it.
    TakeSent();
    set.WriteString("K3", "mine");
    EXPECT_EQ(2U, TakeSent().size());
    EXPECT_EQ("mine", Stored("K3"));
    // A new key is appended at the end of the items. Both marks must be cleared after the fallback
    // update, or the destructor would write K3 again.
    EXPECT_TRUE(set.Items().back().Key == "K3" && !set.Items().back().IsNew && !set.Items().back().IsChanged);
  }
  EXPECT_TRUE(TakeSent().empty()) << "nothing pending at destroy";

  // The first set is gone but the process's copy stays, and it holds what was written through that
  // set: K3 reads "mine", not the "theirs" of the other program.
  TMOption second(room_, "user01");
  EXPECT_TRUE(TakeSent().empty()) << "the second set of the same room and user runs no query";
  EXPECT_EQ("changed", second.GetValue("K2", ""));
  EXPECT_EQ(42, second.ReadInteger("NUM", 0));
  EXPECT_TRUE(second.ReadBool("FLAG", false));
  EXPECT_EQ("mine", second.GetValue("K3", ""));

  TMOption other(room_, "user02");
  EXPECT_EQ(1U, TakeSent().size()) << "another user is loaded";
  EXPECT_EQ("", other.GetValue("K2", ""));
}

TEST_F(DemoOptionStore, LongTextsAreCutToWholeCharacters) {
  const std::string han = Cp949("가");  // two bytes
  struct TCase {
    std::string user, key, value, storedUser, storedKey, storedValue;
  };
  // A user is cut at 10 bytes, a key or value at 128, and a two-byte character is dropped whole
  // when its second byte would not fit. In the second case 9 + 2 = 11 bytes leaves the 9 letters
  // and 127 + 2 = 129 leaves 127. In the third, 126 + 2 = 128 just fits, while the user of 1 + 5 *
  // 2 = 11 bytes keeps four of its five characters, 9 bytes.
  const TCase cases[] = {
      {"abcdefghijklmno", "LONG", std::string(200, 'v'), "abcdefghij", "LONG", std::string(128, 'v')},
      {std::string(9, 'u') + han, std::string(127, 'k') + han, std::string(127, 'v') + han,
       std::string(9, 'u'), std::string(127, 'k'), std::string(127, 'v')},
      {"u" + han + han + han + han + han, "K", std::string(126, 'v') + han, "u" + han + han + han + han, "K",
       std::string(126, 'v') + han},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.storedUser);
    {
      TMOption set(room_, c.user);
      EXPECT_EQ(c.storedUser, set.User());
      set.WriteString(c.key, c.value);
      EXPECT_EQ(c.storedValue, set.GetValue(c.storedKey, "<none>"));
      EXPECT_EQ(c.storedValue, set.GetValue(c.key, "<none>")) << "read with the key it was written with";
      ASSERT_FALSE(set.Items().back().IsNew) << "written at once";
      TakeSent();
      set.WriteString(c.key, c.value);
      // The new value has to be cut before it is compared with the one in memory. Compared uncut,
      // a value of 200 bytes would differ from its stored 128 on each write.
      EXPECT_TRUE(TakeSent().empty()) << "the same long key and value again runs no statement";
      EXPECT_EQ(1U, set.Items().size());
    }
    TMOption reread(room_, c.storedUser);
    EXPECT_EQ(c.storedValue, reread.GetValue(c.storedKey, "<none>"));
    EXPECT_EQ(c.storedValue, reread.GetValue(c.key, "<none>"));
    // The set before this line could still read from memory. Dropping the process's copy forces a
    // query, so the next set shows what the row holds.
    FreeOptionCache();
    TMOption loaded(room_, c.storedUser);
    EXPECT_EQ(c.storedValue, loaded.GetValue(c.storedKey, "<none>")) << "as the database holds it";
  }
}

// A printer name's backslashes are escaped by the statement alone: the row holds the name as
// given, written at once or by the retry.
TEST_F(DemoOptionStore, PrinterNamesAreStoredAsGivenAndAFailedWriteIsRetriedTheSameWay) {
  // The C++ literal doubles each backslash: the name itself is \\srv\printer, with two backslashes
  // in front and one in the middle.
  const String printer = "\\\\srv\\printer";
  const std::string stored = printer;
  {
    TMOption set(room_, "user01");
    set.WriteEscapedString("ZEPRA PRINTER NAME", printer);
    EXPECT_EQ(printer, set.GetValue("ZEPRA PRINTER NAME", ""));
  }
  EXPECT_EQ(stored, Stored("ZEPRA PRINTER NAME"));

  {
    TMOption set(room_, "user02");
    auto* provider = dynamic_cast<TTestBedProvider*>(SharedProvider());
    ASSERT_NE(nullptr, provider);
    provider->SetPort(UnusedLoopbackPort());
    // Both steps are needed for the writes to fail: the changed port stops a new connection, and
    // ending the sessions takes away the open one. The observer keeps working and can still look
    // at the table.
    observer_->TerminateProgramSessions();
    set.WriteEscapedString("ZEPRA PRINTER NAME", printer);
    set.WriteString("PLAIN", "a\\b");
    EXPECT_EQ(printer, set.GetValue("ZEPRA PRINTER NAME", "")) << "kept in memory";
    EXPECT_TRUE(set.Items().front().IsNew);
    EXPECT_EQ("<none>", Stored("ZEPRA PRINTER NAME", "user02"));
    // The port has to be put back before the closing brace, because the retry runs in the set's
    // destructor.
    provider->SetPort(0);
  }
  EXPECT_EQ(stored, Stored("ZEPRA PRINTER NAME", "user02")) << "the retry stores as the write did";
  EXPECT_EQ("a\\b", Stored("PLAIN", "user02"));
}

// K has a row before the load and ADDED has none, so the retry at destroy has to carry out one
// update and one insert.
TEST_F(DemoOptionStore, AWriteRetriedAtDestroyIsWhatTheNextSetOfTheRoomAndUserSees) {
  observer_->Execute("insert into dba.foption values ('" + room_ + "', 'user02', 'K', 'old')");
  {
    TMOption set(room_, "user02");
    auto* provider = dynamic_cast<TTestBedProvider*>(SharedProvider());
    ASSERT_NE(nullptr, provider);
    provider->SetPort(UnusedLoopbackPort());
    observer_->TerminateProgramSessions();
    set.WriteString("K", "new");
    set.WriteString("ADDED", "added");
    provider->SetPort(0);
  }
  ASSERT_EQ("new", Stored("K", "user02")) << "written at destroy";
  ASSERT_EQ("added", Stored("ADDED", "user02"));

  {
    TMOption next(room_, "user02");
    EXPECT_EQ("new", next.GetValue("K", "")) << "not the value from before the retry";
    EXPECT_EQ("added", next.GetValue("ADDED", ""));
    // A shared copy still holding "old" would find this value unchanged and send nothing, and the
    // row would stay at "new".
    next.WriteString("K", "old");
  }
  EXPECT_EQ("old", Stored("K", "user02")) << "the old value written back reaches the database";
}

}  // namespace
}  // namespace halvoy::test
