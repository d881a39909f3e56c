// The script component and its processor over the plain SQL lexer and the fake provider: how a
// script splits (delimiters, strings, comments, "/" lines, delimiter changes, byte-order marks),
// what runs, replay of collected statements, and what a failed statement does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Common/components/DADataSet.h"
#include "Common/components/DAMacros.h"
#include "Common/components/DAParams.h"
#include "Common/components/DASQL.h"
#include "Common/components/DAScript.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::TFakeDAConnection;

// Supplies only the lexer class. Splitting, delimiter handling, batching and running all stay in
// TDAScriptProcessor, so the tests below exercise the shared code with plain SQL rules.
class TSqlScriptProcessor : public TDAScriptProcessor {
  HALVOY_CLASS(TSqlScriptProcessor, TDAScriptProcessor)
 public:
  using TDAScriptProcessor::TDAScriptProcessor;
  TParserClass GetParserClass() const override { return ParserClassOf<TSQLParser>(); }
};
HALVOY_DA_SCRIPT_PROCESSOR_IMPL(TSqlScriptProcessor, TDAScriptProcessor)

class TSqlScript : public TDAScript {
  HALVOY_CLASS(TSqlScript, TDAScript)
 public:
  using TDAScript::TDAScript;
  // Without a dialect the base processor, which cannot split.
  bool Plain = false;

 protected:
  TDAScriptProcessorClass GetProcessorClass() const override {
    // The cast is to a reference, so a class object that is not a processor metaclass throws
    // std::bad_cast here instead of passing a null on to the script.
    return Plain ? TDAScript::GetProcessorClass()
                 : &dynamic_cast<const TDAScriptProcessorMeta&>(*TSqlScriptProcessor::StaticClass());
  }
};
HALVOY_CLASS_IMPL(TSqlScript, TDAScript)

struct TSplit {
  // A copy, so a piece stays valid after the script gets another text and its statement list is
  // replaced.
  std::string Text;
  Integer Type;
};

// gtest builds a new fixture for each test, so delimiters, events and options set on S in one test
// do not reach the next. Within one test they do persist, which the loops over cases have to allow
// for.
class Script : public ::testing::Test {
 protected:
  Script() { S->SetConnection(Conn.get()); }

  // Collects the pieces through Statements(), which parses the whole text without sending
  // anything. Comment-only pieces are in the result too, told apart by their type.
  std::vector<TSplit> Split(const std::string& text) {
    S->SQL()->SetText(text);
    std::vector<TSplit> result;
    TDAStatements* statements = S->Statements();
    for (Integer i = 0; i < statements->Count(); ++i)
      result.push_back({statements->Items(i)->SQL(), statements->Items(i)->StatementType});
    return result;
  }
  // The texts that reached the server, in order.
  std::vector<std::string> Sent() const {
    std::vector<std::string> sent;
    // There is no server connection, and so no call log, until something has connected. A test
    // that never got that far sees an empty list.
    if (Conn->ServerConnection() == nullptr) return sent;
    // The fake logs each kind of call as text. "Execute SELECT 1" starts with the 8 characters of
    // "Execute " and gives "SELECT 1"; other entries, which lack that prefix, are skipped.
    for (const String& call : Conn->Fake()->Calls)
      if (call.rfind("Execute ", 0) == 0) sent.push_back(call.substr(8));
    return sent;
  }
  // Empties the whole log, not just the executed statements. Tests that connect explicitly call it
  // afterwards, so that Sent() covers only what follows.
  void ClearSent() {
    if (Conn->ServerConnection() != nullptr) Conn->Fake()->Calls.clear();
  }
  // Returns everything logged since the last ClearSent(), so two calls in a row would give the
  // statements of both. Execute opens the connection itself if need be.
  std::vector<std::string> Run(const std::string& text) {
    S->SQL()->SetText(text);
    S->Execute();
    return Sent();
  }

  // Declared before S so that it is destroyed after it: S keeps a plain pointer to this
  // connection.
  TOwned<TFakeDAConnection> Conn = MakeOwned<TFakeDAConnection>(nullptr);
  TOwned<TSqlScript> S = MakeOwned<TSqlScript>(nullptr);
};

std::vector<std::string> Texts(const std::vector<TSplit>& split) {
  std::vector<std::string> texts;
  for (const TSplit& s : split) texts.push_back(s.Text);
  return texts;
}

// ---- Splitting ---------------------------------------------------------------------------------

TEST_F(Script, CommentAfterADelimiterOpensTheNextStatement) {
  // The comment behind the first delimiter belongs to the piece that follows it, and since SQL
  // comes after it that piece counts as content. Line breaks around a piece are dropped, which is
  // why the last one is "-- trailing" without its "\r\n".
  const auto split = Split("INSERT INTO t VALUES (1);/* note */\r\nSELECT 1;\r\n-- trailing\r\n");
  ASSERT_EQ(split.size(), 3u);
  EXPECT_EQ(split[0].Text, "INSERT INTO t VALUES (1)");
  EXPECT_EQ(split[1].Text, "/* note */\r\nSELECT 1");
  EXPECT_EQ(split[1].Type, stContent);
  EXPECT_EQ(split[2].Text, "-- trailing");
  EXPECT_EQ(split[2].Type, stComment);
  // The comment-only piece runs nothing.
  EXPECT_EQ(Run("INSERT INTO t VALUES (1);/* note */\r\nSELECT 1;\r\n-- trailing\r\n"),
            (std::vector<std::string>{"INSERT INTO t VALUES (1)", "/* note */\r\nSELECT 1"}));
}

TEST_F(Script, SplitsOnlyWhereTheLexerSeesADelimiter) {
  // Line breaks come out as "\r\n" even where the script has "\n". Empty pieces between delimiters
  // vanish, so ";;SELECT 1;;" is one statement. A "/" separates only when alone on its line: "/ 2"
  // is a division. The text before such a line keeps its line break, unlike text before ";".
  const struct {
    const char* script;
    std::vector<std::string> statements;
  } cases[] = {
      {"SELECT 'a;b'; SELECT 2", {"SELECT 'a;b'", "SELECT 2"}},
      {"SELECT 1 /* ; */ + 1; SELECT 2;", {"SELECT 1 /* ; */ + 1", "SELECT 2"}},
      {"SELECT 1 -- ; not here\nFROM t;", {"SELECT 1 -- ; not here\r\nFROM t"}},
      {"SELECT 'it''s;'", {"SELECT 'it''s;'"}},
      {";;SELECT 1;;", {"SELECT 1"}},
      {"SELECT 1\n/\nSELECT 2\n/\n", {"SELECT 1\r\n", "SELECT 2\r\n"}},
      {"SELECT a / b FROM t;SELECT 4\n/ 2", {"SELECT a / b FROM t", "SELECT 4\r\n/ 2"}},
      {"  \r\n\t", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Texts(Split(c.script)), c.statements);
  }
}

TEST_F(Script, PositionsNameLinesAndColumns) {
  Split("SELECT 1;\r\n  UPDATE t\r\n  SET a = 1;");
  TDAStatement* second = S->Statements()->Items(1);
  EXPECT_EQ(second->FirstLine, 1);
  EXPECT_EQ(second->FirstOffset, 2);
  EXPECT_EQ(second->LastLine, 2);
  // The end is inclusive: in "  SET a = 1;" the digit is at offset 10 and the delimiter at 11.
  EXPECT_EQ(second->LastOffset, 10);
  // Counted over the whole text: 9 characters of "SELECT 1;", 2 of the line break and 2 spaces put
  // the "U" at 13.
  EXPECT_EQ(second->StartPosition, 13);
  EXPECT_EQ(second->SQL(), "UPDATE t\r\n  SET a = 1");
}

TEST_F(Script, DelimiterCommandChangesTheDelimiterAndIsNotSent) {
  // Each DELIMITER command is itself ended by the delimiter in force when it is read: the first by
  // ";", the second by "//". Between them ";" is ordinary text, so the procedure body arrives as
  // one statement.
  const std::string script =
      "DELIMITER //;\n"
      "CREATE PROC p AS BEGIN SELECT 1; SELECT 2; END//\n"
      "DELIMITER ;//\n"
      "SELECT 3;";
  EXPECT_EQ(Run(script),
            (std::vector<std::string>{"CREATE PROC p AS BEGIN SELECT 1; SELECT 2; END", "SELECT 3"}));
  // The change lasts beyond the command, so the script has to switch back itself for the processor
  // to end on ";".
  EXPECT_EQ(S->Processor()->ActiveDelimiter(), ";");
}

TEST_F(Script, StreamEncodingsSplitAlike) {
  const std::string ansi = "INSERT INTO t VALUES ('\xB0\xA1;');\r\nSELECT 1;";  // "가" in code page 949
  // The quoted text holds a ";" in all three encodings, so a reader that took the bytes wrongly
  // could also split in the wrong place.
  const std::string utf8 = "\xEF\xBB\xBFINSERT INTO t VALUES ('\xEA\xB0\x80;');\r\nSELECT 1;";
  std::string utf16 = "\xFF\xFE";
  // Little-endian UTF-16, as the FF FE mark announces: each ASCII character is followed by a zero
  // byte.
  for (unsigned char c : std::string("INSERT INTO t VALUES ('")) utf16 += {static_cast<char>(c), '\0'};
  // The length is given because the literal begins with a zero byte; built from a plain pointer
  // the string would be empty.
  utf16 += std::string("\x00\xAC", 2);  // U+AC00
  for (unsigned char c : std::string(";');\r\nSELECT 1;")) utf16 += {static_cast<char>(c), '\0'};
  for (const std::string& bytes : {ansi, utf8, utf16}) {
    TOwned<TMemoryStream> stream = MakeOwned<TMemoryStream>();
    stream->Write(bytes.data(), static_cast<Integer>(bytes.size()));
    ClearSent();
    // The stream is not rewound after the write, so ExecuteStream must read it from the beginning
    // and not from its current position.
    S->ExecuteStream(stream.get());
    // The expected bytes are the same for all three inputs: the Unicode forms are converted to
    // code page 949 before they are sent.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"INSERT INTO t VALUES ('\xB0\xA1;')", "SELECT 1"}));
  }
}

TEST_F(Script, AnAnsiStreamOpeningWithTheBytesOfAUtf8MarkIsReadWhole) {
  // EF BB is a Hanja character in code page 949; without the third byte of the mark it is text.
  const struct {
    // In the first case the byte after EF BB is the delimiter, in the second the stream ends
    // there. Both bytes must reach the server, so a look for the mark may not consume what it has
    // read, nor count on three bytes being present.
    std::string bytes;
    std::vector<std::string> sent;
  } cases[] = {
      {"\xEF\xBB;\r\nSELECT 1;", {"\xEF\xBB", "SELECT 1"}},
      {"\xEF\xBB", {"\xEF\xBB"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    TOwned<TMemoryStream> stream = MakeOwned<TMemoryStream>();
    stream->Write(c.bytes.data(), static_cast<Integer>(c.bytes.size()));
    ClearSent();
    S->ExecuteStream(stream.get());
    EXPECT_EQ(Sent(), c.sent);
  }
}

TEST_F(Script, UnterminatedStringOrCommentIsAnErrorAndNothingOfItRuns) {
  const struct {
    // In the first script the open quote swallows the rest, "SELECT 2" included. The message
    // points at the opening quote: "INSERT INTO t VALUES (" is 22 characters, so the quote is in
    // column 23.
    const char* script;
    const char* message;
  } cases[] = {
      {"SELECT 1;\nINSERT INTO t VALUES ('open;\nSELECT 2;", "Unterminated quoted text at line 2, column 23"},
      {"SELECT 1;\n/* note; SELECT 2;", "Unterminated comment at line 2, column 1"},
      {"SELECT 1; SELECT \"name", "Unterminated quoted text at line 1, column 18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ClearSent();
    S->SQL()->SetText(c.script);
    EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { S->Execute(); }), c.message);
    // Execute splits as it goes, so the complete statement before the broken one has already run
    // when the error is raised.
    EXPECT_EQ(Sent(), std::vector<std::string>{"SELECT 1"});
    // Collecting fails with the same message, and the statements found before the error are not
    // kept as a partial list.
    EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { S->Statements(); }), c.message);
    EXPECT_FALSE(S->HasStatements());
  }
}

TEST_F(Script, WithoutADialectTheProcessorRefuses) {
  S->Plain = true;
  S->SQL()->SetText("SELECT 1");
  // The text is searched for rather than compared whole, as an assertion message can carry more
  // than the words given to it.
  EXPECT_NE(RaisedMessage<EAssertionFailed>([&] { S->Execute(); }).find("Should be overriden"),
            std::string::npos);
}

// ---- Running -----------------------------------------------------------------------------------

TEST_F(Script, EmptyScriptEndsAtTheFirstCall) {
  S->SQL()->SetText("  ");
  // False means that nothing was left to run. Blank text holds no statement, so even the first
  // call returns it.
  EXPECT_FALSE(S->ExecuteNext());
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Script, ExecuteNextRunsOneStatementAtATime) {
  S->SQL()->SetText("SELECT 1; SELECT 2");
  // Each call goes on from where the last one stopped. The second statement runs although no
  // delimiter closes it, and only the third call reports the end.
  EXPECT_TRUE(S->ExecuteNext());
  EXPECT_EQ(Sent(), std::vector<std::string>{"SELECT 1"});
  EXPECT_TRUE(S->ExecuteNext());
  EXPECT_FALSE(S->ExecuteNext());
  EXPECT_EQ(Sent(), (std::vector<std::string>{"SELECT 1", "SELECT 2"}));
}

TEST_F(Script, CollectedStatementsAreReplayedWithMacrosAndEvents) {
  S->SQL()->SetText("DELETE FROM &tab; /* only a comment */; UPDATE &tab SET a = 1");
  S->Macros()->MacroByName("tab")->SetValue("t1");
  // Asking for the statements first makes Execute replay this list instead of splitting the text
  // again. All three pieces are in it, the comment too.
  ASSERT_EQ(S->Statements()->Count(), 3);
  struct Handler {
    std::vector<std::string> before, after;
    void Before(TObject*, String& sql, bool& omit) {
      // The macro is already expanded when the event sees the text: "DELETE FROM &tab" arrives as
      // "DELETE FROM t1". What the event writes into sql is what gets sent.
      before.push_back(sql);
      if (sql.rfind("UPDATE", 0) == 0) sql += " WHERE a = 0";
      // The flag is or-ed, not assigned, so an omission already decided before the event is kept.
      omit = omit || sql.rfind("DELETE", 0) == 0;
    }
    void After(TObject*, const String& sql) { after.push_back(sql); }
  } handler;
  S->BeforeExecute = MakeMethod<&Handler::Before>(&handler);
  S->AfterExecute = MakeMethod<&Handler::After>(&handler);
  S->Execute();
  EXPECT_EQ(handler.before,
            (std::vector<std::string>{"DELETE FROM t1", "/* only a comment */", "UPDATE t1 SET a = 1"}));
  // Only the UPDATE is sent: the event omits the DELETE, and the comment has nothing to run.
  // AfterExecute is raised for the sent statement alone, with its edited text.
  EXPECT_EQ(Sent(), std::vector<std::string>{"UPDATE t1 SET a = 1 WHERE a = 0"});
  EXPECT_EQ(handler.after, Sent());
  // Again from the first statement.
  S->Execute();
  // The log was not cleared in between, so the two entries are one UPDATE from each run.
  EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(Script, ErrorActionsDecideWhetherTheScriptGoesOn) {
  struct Handler {
    // What OnError answers with. The event's parameter of the same name hides it, hence the this->
    // in the assignment.
    TErrorAction action;
    std::vector<std::string> failed;
    void OnError(TObject*, const Exception& e, const String& sql, TErrorAction& action) {
      // The event starts from eaException, so a handler that leaves the action alone gets the
      // default treatment.
      EXPECT_EQ(action, eaException);
      failed.push_back(sql + ": " + e.Message());
      action = this->action;
    }
    void Shown(TObject*, const Exception& e) { failed.push_back("shown " + e.Message()); }
  };
  const struct {
    TErrorAction action;
    bool raises;
    std::size_t sent;
  } cases[] = {{eaAbort, false, 1}, {eaFail, true, 1}, {eaContinue, false, 2}};
  struct Failer {
    TFakeDAConnection* conn;
    // Runs just before each send and sets the flag anew from the text, so it is true for FAIL
    // alone and false again by the time SELECT 3 comes.
    void Before(TObject*, String& sql, bool&) { conn->Fake()->FailExecute = sql.rfind("FAIL", 0) == 0; }
  } failer{Conn.get()};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    Handler handler{c.action, {}};
    S->OnError = MakeMethod<&Handler::OnError>(&handler);
    S->SQL()->SetText("SELECT 1;\n  FAIL ;\nSELECT 3");
    // Connected before the run because the event reaches into the fake server connection.
    Conn->Connect();
    ClearSent();
    S->BeforeExecute = MakeMethod<&Failer::Before>(&failer);
    if (c.raises)
      EXPECT_EQ(RaisedMessage<Exception>([&] { S->Execute(); }), "Statement failed");
    else
      S->Execute();
    // The statement is reported trimmed: "  FAIL " in the script is "FAIL" here.
    EXPECT_EQ(handler.failed, std::vector<std::string>{"FAIL: Statement failed"});
    // eaAbort and eaFail stop after SELECT 1 and FAIL, 2 calls; eaContinue goes on to SELECT 3,
    // making 3.
    EXPECT_EQ(Sent().size(), c.sent + 1);  // the failed one reached the server too
  }
  // The application's handler takes the error and the script goes on; without one it rises.
  Handler handler{eaException, {}};
  S->OnError = MakeMethod<&Handler::OnError>(&handler);
  // The handler is global, so the earlier one is put back before other tests run.
  const TExceptionEvent saved = ApplicationExceptionHandler();
  SetApplicationExceptionHandler(MakeMethod<&Handler::Shown>(&handler));
  S->Execute();
  SetApplicationExceptionHandler(saved);
  EXPECT_EQ(handler.failed, (std::vector<std::string>{"FAIL: Statement failed", "shown Statement failed"}));
}

TEST_F(Script, BatchesJoinStatementsWithTheDelimiter) {
  S->SetBatchStatements(true);
  // Both inserts travel in one call, joined by the delimiter and a line break. The comment between
  // them is left out, and no delimiter follows the last one.
  EXPECT_EQ(Run("INSERT INTO t VALUES (1);\n-- c\n;INSERT INTO t VALUES (2)"),
            std::vector<std::string>{"INSERT INTO t VALUES (1);\r\nINSERT INTO t VALUES (2)"});
}

// Every statement first flushes the batch, so a failing batch is followed by more script.
class TOneByOneProcessor : public TSqlScriptProcessor {
  HALVOY_CLASS(TOneByOneProcessor, TSqlScriptProcessor)
 public:
  using TSqlScriptProcessor::TSqlScriptProcessor;

 protected:
  // A batch therefore holds one statement: SELECT 1 is sent when the next statement arrives, and
  // that one waits in its turn.
  bool CanAddToBatch(const String&) override { return false; }
};
HALVOY_DA_SCRIPT_PROCESSOR_IMPL(TOneByOneProcessor, TSqlScriptProcessor)

class TOneByOneScript : public TDAScript {
  HALVOY_CLASS(TOneByOneScript, TDAScript)
 public:
  using TDAScript::TDAScript;

 protected:
  TDAScriptProcessorClass GetProcessorClass() const override {
    return &dynamic_cast<const TDAScriptProcessorMeta&>(*TOneByOneProcessor::StaticClass());
  }
};
HALVOY_CLASS_IMPL(TOneByOneScript, TDAScript)

TEST_F(Script, AStoppedBatchSendsNothingAfterIt) {
  TOwned<TOneByOneScript> script = MakeOwned<TOneByOneScript>(nullptr);
  script->SetConnection(Conn.get());
  script->SetBatchStatements(true);
  struct Handler {
    TFakeDAConnection* conn;
    Integer errors = 0;
    // The batch holding FAIL is flushed when SELECT 3 comes.
    void Before(TObject*, String& sql, bool&) { conn->Fake()->FailExecute = sql.rfind("SELECT 3", 0) == 0; }
    void OnError(TObject*, const Exception&, const String&, TErrorAction& action) {
      ++errors;
      // Stops the run while SELECT 3 is in hand: its own BeforeExecute has been called, but it has
      // not been sent.
      action = eaAbort;
    }
  } handler{Conn.get()};
  script->BeforeExecute = MakeMethod<&Handler::Before>(&handler);
  script->OnError = MakeMethod<&Handler::OnError>(&handler);
  script->SQL()->SetText("SELECT 1; FAIL; SELECT 3; SELECT 4");
  Conn->Connect();
  ClearSent();
  script->Execute();
  // Neither SELECT 3 nor SELECT 4 may follow the failed batch, not even through a flush at the end
  // of the run. The single error shows that the batch is not tried again either.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"SELECT 1", "FAIL"}));
  EXPECT_EQ(handler.errors, 1);
}

// An event that changes the script while it runs: the run ends after the statement in hand, and the
// next one runs the new script; nothing the run still uses is freed under it.
TEST_F(Script, ChangesFromEventsEndTheRunSafely) {
  struct Handler {
    TSqlScript* script;
    int change;
    bool done = false;
    void After(TObject*, const String&) {
      // Only the first call changes the script. Without this the second Execute below would set
      // the text again from its own event.
      if (done) return;
      done = true;
      switch (change) {
        case 0: script->SQL()->SetText("SELECT 9"); break;
        case 1: script->SetDelimiter("!"); break;
        case 2: script->SetConnection(nullptr); break;
        default: break;
      }
    }
  };
  for (int change = 0; change < 3; ++change) {
    SCOPED_TRACE(change);
    // Undoes what the pass before may have left behind: a delimiter of "!" or no connection at
    // all.
    S->SetConnection(Conn.get());
    S->SetDelimiter(";");
    Handler handler{S.get(), change};
    S->AfterExecute = MakeMethod<&Handler::After>(&handler);
    S->SQL()->SetText("SELECT 1; SELECT 2");
    Conn->Connect();
    ClearSent();
    S->Execute();
    // Sent() reads the log through Conn, so it still works when the event has detached S from the
    // connection.
    EXPECT_EQ(Sent(), std::vector<std::string>{"SELECT 1"});
    if (change == 0) {
      S->Execute();
      EXPECT_EQ(Sent(), (std::vector<std::string>{"SELECT 1", "SELECT 9"}));
    }
  }
}

// The statements asked for while the script runs: collected apart, nothing runs twice.
TEST_F(Script, StatementsAskedForDuringARunLeaveItsPlace) {
  struct Handler {
    TSqlScript* script;
    Integer counted = 0;
    void After(TObject*, const String&) {
      // Asked after the first statement, the list still holds all three, the one already run
      // included. The run then continues with the second, neither restarting nor skipping.
      if (counted == 0) counted = script->Statements()->Count();
    }
  } handler{S.get()};
  S->AfterExecute = MakeMethod<&Handler::After>(&handler);
  Conn->Connect();
  ClearSent();
  EXPECT_EQ(Run("SELECT 1; SELECT 2; SELECT 3"),
            (std::vector<std::string>{"SELECT 1", "SELECT 2", "SELECT 3"}));
  EXPECT_EQ(handler.counted, 3);
}

// A second thread's run waits for the first to end instead of resetting its processor midway.
TEST_F(Script, RunsFromTwoThreadsTakeTurns) {
  struct Handler {
    TSqlScript* script;
    std::thread second;
    // Atomic because After is called from both threads; the exchange lets only the first call
    // start the second run.
    std::atomic<bool> started{false};
    void After(TObject*, const String&) {
      if (started.exchange(true)) return;
      second = std::thread([this] { script->Execute(); });
      // Gives the second thread time to reach Execute while the first run still has SELECT 2 to
      // send, so that runs which did not wait would show up mixed in the log.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } handler{S.get(), {}};
  S->AfterExecute = MakeMethod<&Handler::After>(&handler);
  S->SQL()->SetText("SELECT 1; SELECT 2");
  Conn->Connect();
  ClearSent();
  S->Execute();
  // Joined before the log is read, since the second run writes to it, and before handler goes:
  // destroying a joinable std::thread ends the program.
  handler.second.join();
  EXPECT_EQ(Sent(), (std::vector<std::string>{"SELECT 1", "SELECT 2", "SELECT 1", "SELECT 2"}));
}

TEST_F(Script, ReplayedStatementsOutliveAChangeOfTheText) {
  S->SQL()->SetText("INSERT INTO t VALUES (:a); INSERT INTO t VALUES (:a)");
  TDAStatements* statements = S->Statements();
  ASSERT_EQ(statements->Count(), 2);
  // Only the first statement gets its parameter, because the run ends before the second.
  statements->Items(0)->Params()->CreateParam(ftInteger, "a", ptInput)->SetValue(1);
  struct Handler {
    TSqlScript* script;
    // Changes the text before the statement is sent, while Execute is still working through the
    // collected list and the parameters in it.
    void Before(TObject*, String&, bool&) { script->SQL()->SetText("SELECT 9"); }
  } handler{S.get()};
  S->BeforeExecute = MakeMethod<&Handler::Before>(&handler);
  Conn->Connect();
  ClearSent();
  S->Execute();
  // The statement in hand is still sent with its own parameter, ":a" having become "?". The second
  // one and the new text do not run.
  EXPECT_EQ(Sent(), std::vector<std::string>{"INSERT INTO t VALUES (?)"});
}

TEST_F(Script, ADatasetFreedByAnEventIsLeftAlone) {
  Conn->Connect();
  TOwned<TCustomDADataSet> dataset = MakeOwned<TCustomDADataSet>(nullptr);
  dataset->SetConnection(Conn.get());
  S->SetDataSet(dataset.get());
  struct Handler {
    TOwned<TCustomDADataSet>* dataset;
    // Frees the dataset while the run that was given it is still going on.
    void After(TObject*, const String&) { dataset->reset(); }
  } handler{&dataset};
  S->AfterExecute = MakeMethod<&Handler::After>(&handler);
  S->SQL()->SetText("SELECT 1");
  ClearSent();
  S->Execute();
  // The script must drop its pointer when the dataset goes, or the rest of the run would touch
  // freed memory.
  EXPECT_EQ(S->DataSet(), nullptr);
  EXPECT_EQ(Sent().size(), 1u);
}

}  // namespace
}  // namespace halvoy
