/*
 * Tests the command class of the data access layer, mostly against a fake provider that needs no
 * server. SetSQL scans the user's text, replaces named parameters with markers and fills the
 * parameter list, the marker positions and the statement kind, which batches later rely on. Small
 * derived commands, dialects and connections replace single hooks, so that each test can see when
 * a hook is asked and what its answer changes. The batch tests share a fixture that joins a
 * connection, its transaction and a command, and compare recorded calls. One last test has a real
 * server prepare the scanned text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Common/base/CLRClasses.h"
#include "Common/server/DalAccess.h"
#include "Common/store/MemDataTypes.h"
#include "Common/types/DalDataTypeMap.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"
#include "tests/support/AssertionOf.h"
#include "tests/support/DateOracle.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::AssertionOf;
using test::RaisedMessage;
using test::TFakeCalls;
using test::TFakeCommand;
using test::TFakeConnection;
using test::TFakeTransaction;

// A dialect that may know RETURNING and one cursor keyword.
class TDialect : public TSQLInfo {
 public:
  TDialect(bool returning, Integer cursorKeyword)
      : TSQLInfo(ParserClassOf<TSQLParser>()), returning_(returning), cursor_keyword_(cursorKeyword) {}
  bool HasReturningClause() const override { return returning_; }
  // LexemEnd serves in these tests as "no cursor keyword": with it a FETCH statement is of unknown
  // kind, with lxFETCH it is a cursor.
  bool IsCursorKeyword(Integer code) const override { return code == cursor_keyword_; }

 private:
  bool returning_;
  Integer cursor_keyword_;
};

// A command without a connection, speaking the dialect it is given before its first use.
class TDialectCommand : public TFakeCommand {
 public:
  bool Returning = false;
  Integer CursorKeyword = LexemEnd;
  // The two fields are copied into the dialect when it is made, and the command keeps that
  // dialect. Changing them after the first use has no effect, so NewCommand sets them before any
  // text is given.
  TSQLInfo* CreateSQLInfo() override { return Create<TDialect>(Returning, CursorKeyword); }
};

TOwned<TDialectCommand> NewCommand(bool returning = false, Integer cursorKeyword = LexemEnd) {
  TOwned<TDialectCommand> command = MakeOwned<TDialectCommand>();
  command->Returning = returning;
  command->CursorKeyword = cursorKeyword;
  return command;
}

std::vector<std::string> ParamNames(const TDalCommand& command) {
  std::vector<std::string> names;
  for (Integer i = 0; i < command.Params()->Count(); ++i)
    names.push_back(command.Params()->GetItem(i)->GetName());
  return names;
}

// ---- The parameter scan --------------------------------------------------------------------------

TEST(DalCommandScan, ParametersBecomeMarkers) {
  // One text and what the scan makes of it: the text with markers, the parameter names in order of
  // appearance, and the kind. The kind stays skNotParsed unless the text holds a colon.
  struct Case {
    const char* sql;
    const char* parsed;
    std::vector<std::string> names;
    TParsedStatementKind kind;
  };
  const Case cases[] = {
      {"SELECT a FROM t WHERE x = :x AND y = :y",
       "SELECT a FROM t WHERE x = ? AND y = ?",
       {"x", "y"},
       skSelect},
      // A literal is one lexem and a cast keeps both colons.
      {"SELECT '10:30', x::int FROM t", "SELECT '10:30', x::int FROM t", {}, skSelect},
      {"SELECT 'a:b' || :c", "SELECT 'a:b' || ?", {"c"}, skSelect},
      {"SELECT x::text, :p::int", "SELECT x::text, ?::int", {"p"}, skSelect},
      // Comments are not scanned, but stay in the text.
      {"UPDATE t SET a = :a -- :c\n WHERE b = :b",
       "UPDATE t SET a = ? -- :c\n WHERE b = ?",
       {"a", "b"},
       skUpdate},
      {"DELETE /* :c */ FROM t WHERE a = :a", "DELETE /* :c */ FROM t WHERE a = ?", {"a"}, skDelete},
      // Names: quoted, after "@", numbers, a number with letters, and keywords upper-cased.
      {"SELECT :\"my name\"", "SELECT ?", {"my name"}, skSelect},
      {"SELECT :@p", "SELECT ?", {"@p"}, skSelect},
      {"SELECT :1", "SELECT ?", {"1"}, skSelect},
      {"SELECT :1st", "SELECT ?", {"1st"}, skSelect},
      {"SELECT :1 st", "SELECT ? st", {"1"}, skSelect},
      {"SELECT :1,:2", "SELECT ?,?", {"1", "2"}, skSelect},
      {"SELECT * FROM t WHERE a = :from", "SELECT * FROM t WHERE a = ?", {"FROM"}, skSelect},
      {"SELECT :a||:b", "SELECT ?||?", {"a", "b"}, skSelect},
      // The same name twice is two parameters.
      {"SELECT :a, :A, :a", "SELECT ?, ?, ?", {"a", "A", "a"}, skSelect},
      // No name after the colon: the text stays.
      {"SELECT a : b", "SELECT a : b", {}, skSelect},
      {"SELECT a:(b)", "SELECT a:(b)", {}, skSelect},
      {"SELECT a:", "SELECT a:", {}, skSelect},
      {"SELECT :@", "SELECT :@", {}, skSelect},
      {"SELECT :'x'", "SELECT :'x'", {}, skSelect},
      // The first of the statement keywords decides.
      {"INSERT INTO t VALUES (:a) RETURNING id", "INSERT INTO t VALUES (?) RETURNING id", {"a"}, skInsert},
      {"WITH q AS (SELECT 1) DELETE FROM t WHERE a = :a",
       "WITH q AS (SELECT 1) DELETE FROM t WHERE a = ?",
       {"a"},
       skSelect},
      {"(SELECT :a)", "(SELECT ?)", {"a"}, skSelect},
      {"COMMIT :x", "COMMIT ?", {"x"}, skUnknown},
      {"call p(:x)", "call p(?)", {"x"}, skUnknown},
      {"delete from t where a = :a", "delete from t where a = ?", {"a"}, skDelete},
      // Without a colon nothing is scanned, not even the kind.
      {"SELECT 1", "SELECT 1", {}, skNotParsed},
      {"", "", {}, skNotParsed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TOwned<TDialectCommand> command = NewCommand();
    command->SetSQL(c.sql);
    EXPECT_EQ(command->SQL(), c.parsed);
    // The text as given is kept beside the parsed one, since a later rescan starts from it.
    EXPECT_EQ(command->UserSQL(), c.sql);
    EXPECT_EQ(ParamNames(*command), c.names);
    EXPECT_EQ(command->StatementKind(), c.kind);
    // One position per marker, pointing at its "?" and at its own description.
    ASSERT_EQ(command->ParamsInfo()->Count(), static_cast<Integer>(c.names.size()));
    for (Integer i = 0; i < command->ParamsInfo()->Count(); ++i) {
      const TDAParamInfo* info = command->ParamsInfo()->Items(i);
      EXPECT_EQ(info->ParamName, c.names[static_cast<std::size_t>(i)]);
      // Positions count from 1, so this is checked before 1 is subtracted to index the string.
      ASSERT_GE(info->StartPosition, 1);
      EXPECT_EQ(command->SQL().at(static_cast<std::size_t>(info->StartPosition - 1)), '?');
      // The end is exclusive: a marker of one character at 27 ends at 28.
      EXPECT_EQ(info->EndPosition, info->StartPosition + 1);
      // With the scan on, marker and description share one index, even for a repeated name: ":a,
      // :A, :a" gives three of each.
      EXPECT_EQ(info->ParamRef, command->Params()->GetItem(i));
      EXPECT_EQ(info->SB, nullptr);
      EXPECT_EQ(info->ParamRef->GetCommand(), command.get());
    }
  }
}

TEST(DalCommandScan, PositionsAreOneBasedInTheParsedText) {
  TOwned<TDialectCommand> command = NewCommand();
  command->SetSQL("SELECT a FROM t WHERE x = :x AND y = :y");
  ASSERT_EQ(command->ParamsInfo()->Count(), 2);
  // The text before the first marker, "SELECT a FROM t WHERE x = ", is 26 characters long, which
  // puts the marker at 27. The second one is at 37, while its colon was at 38 in the user's text,
  // because ":x" shrank by one character to "?".
  EXPECT_EQ(command->ParamsInfo()->Items(0)->StartPosition, 27);
  EXPECT_EQ(command->ParamsInfo()->Items(0)->EndPosition, 28);
  EXPECT_EQ(command->ParamsInfo()->Items(1)->StartPosition, 37);
  EXPECT_EQ(command->ParamsInfo()->Items(1)->EndPosition, 38);
}

TEST(DalCommandScan, WithScanOffTheGivenListIsUsed) {
  TOwned<TDialectCommand> command = NewCommand();
  command->SetSQL("SELECT :a, :b, :a");
  // The list object itself survives a new text, so this pointer is used again after the next
  // SetSQL.
  TParamDescs* params = command->Params();
  ASSERT_EQ(params->Count(), 3);
  TParamDesc* a = params->GetItem(0);
  TParamDesc* b = params->GetItem(1);

  // Turning the scan off keeps the descriptions; a new text takes them by name.
  EXPECT_TRUE(command->SetProp(prScanParams, false));
  command->SetSQL("UPDATE t SET x = :B WHERE y = :A AND z = :a");
  EXPECT_EQ(command->SQL(), "UPDATE t SET x = ? WHERE y = ? AND z = ?");
  ASSERT_EQ(params->Count(), 3);
  ASSERT_EQ(command->ParamsInfo()->Count(), 3);
  EXPECT_EQ(command->ParamsInfo()->Items(0)->ParamRef, b);
  // Names match without regard to case and the first match wins: "A" and "a" both find the
  // description at index 0, not the second "a" at index 2.
  EXPECT_EQ(command->ParamsInfo()->Items(1)->ParamRef, a);
  EXPECT_EQ(command->ParamsInfo()->Items(2)->ParamRef, a);
  // The marker keeps the spelling of the new text, although its description is named "b".
  EXPECT_EQ(command->ParamsInfo()->Items(0)->ParamName, "B");

  // More markers than descriptions: the ones beyond have none.
  command->SetSQL(":a :b :a :b");
  ASSERT_EQ(command->ParamsInfo()->Count(), 4);
  EXPECT_EQ(command->ParamsInfo()->Items(2)->ParamRef, a);
  // The marker's index decides here, not its name: the list has three descriptions, so the fourth
  // marker gets none although a "b" exists.
  EXPECT_EQ(command->ParamsInfo()->Items(3)->ParamRef, nullptr);

  // This marker is the first, within the count of the list, so a name that cannot be found is an
  // error and does not just leave the reference null.
  EXPECT_EQ(AssertionOf([&] { command->SetSQL("SELECT :missing"); }), "Parameter missing not found");
}

TEST(DalCommandScan, WithoutAListNamesFollowThePrefix) {
  TOwned<TDialectCommand> command = NewCommand();
  command->SetSQL("SELECT :keep");
  // With no list to fill, each parameter becomes the prefix followed by its bare name, so the
  // quotes around "b c" are gone. The cast is still left alone.
  EXPECT_EQ(command->ParseSQL("SELECT :a, :\"b c\", x::int, :@d", nullptr, "P_"),
            "SELECT P_a, P_b c, x::int, P_@d");
  // The position recorded for :keep is gone as well, since ParseSQL starts this list afresh even
  // when it adds nothing to it.
  EXPECT_EQ(command->ParamsInfo()->Count(), 0);
  // The command's own list is not touched.
  EXPECT_EQ(ParamNames(*command), std::vector<std::string>{"keep"});
}

TEST(DalCommandScan, DisabledScanSendsTheTextAsItIs) {
  TOwned<TDialectCommand> command = NewCommand();
  // This goes further than turning prScanParams off, which still replaces names with markers and
  // only stops the list from being rebuilt.
  EXPECT_TRUE(command->SetProp(prDisableParamScan, true));
  command->SetSQL("SELECT :a");
  EXPECT_EQ(command->SQL(), "SELECT :a");
  EXPECT_EQ(command->Params()->Count(), 0);
  EXPECT_EQ(command->StatementKind(), skNotParsed);
}

// Turning the scan on again scans the user SQL anew; turning it off, or on while on, does not.
TEST(DalCommandScan, ScanTurnedOnRescansTheUserText) {
  TOwned<TDialectCommand> command = NewCommand();
  command->SetSQL("SELECT :a, :b");
  TParamDesc* first = command->Params()->GetItem(0);
  EXPECT_TRUE(command->SetProp(prScanParams, true));
  EXPECT_EQ(command->Params()->GetItem(0), first);
  EXPECT_TRUE(command->SetProp(prScanParams, false));
  EXPECT_EQ(command->Params()->GetItem(0), first);
  EXPECT_TRUE(command->SetProp(prScanParams, true));
  // The names can only come from the user's text. The parsed text "SELECT ?, ?" has no colon left,
  // so scanning that would have emptied the list.
  EXPECT_EQ(ParamNames(*command), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(command->SQL(), "SELECT ?, ?");
  // The markers must refer to the descriptions that the rescan put in the list, not to those from
  // before it.
  EXPECT_EQ(command->ParamsInfo()->Items(0)->ParamRef, command->Params()->GetItem(0));

  // The same switch on a command that never got a text must cope with an empty one.
  TOwned<TDialectCommand> empty = NewCommand();
  EXPECT_TRUE(empty->SetProp(prScanParams, false));
  EXPECT_TRUE(empty->SetProp(prScanParams, true));
  EXPECT_EQ(empty->SQL(), "");
}

// A provider's hooks: a colon that is not a parameter, and work after each marker.
class THookedCommand : public TDialectCommand {
 public:
  std::vector<std::pair<Integer, Integer>> Asked;
  std::vector<Integer> Scanned;

 protected:
  // Receives the lexem after the colon and the one before it. Answering true leaves the colon in
  // the text, which is how the slice 1:2 escapes being read as a parameter named 2.
  bool IsColonNotParam(Integer code, Integer prevCode) override {
    Asked.emplace_back(code, prevCode);
    return code == LexemNumber;
  }
  void AfterParamScanned(AnsiStringBuilder* sb, TParser*, TParamDesc* param) override {
    Scanned.push_back(sb->Length());
    // The hook runs when the parameter is already the last one in the list.
    EXPECT_EQ(param, Params()->GetItem(Params()->Count() - 1));
  }
};

TEST(DalCommandScan, ProviderHooks) {
  TOwned<THookedCommand> command = MakeOwned<THookedCommand>();
  command->SetSQL("SELECT a[1:2], :p FROM t");
  EXPECT_EQ(command->SQL(), "SELECT a[1:2], ? FROM t");
  EXPECT_EQ(ParamNames(*command), std::vector<std::string>{"p"});
  // One question per colon: in "1:2" a number stands on both sides, while ":p" has an identifier
  // after it and a blank before it.
  const std::vector<std::pair<Integer, Integer>> asked = {{LexemNumber, LexemNumber},
                                                          {LexemIdent, LexemBlank}};
  EXPECT_EQ(command->Asked, asked);
  // "SELECT a[1:2], ?" is 16 characters long, so the marker has already been written when the hook
  // runs.
  EXPECT_EQ(command->Scanned, std::vector<Integer>{16});
}

// ---- Statement kinds -----------------------------------------------------------------------------

TEST(DalCommandKind, FromTheScanAndFromTheFirstKeyword) {
  // The two kinds differ because the scan stops at the first statement keyword, apart from
  // RETURNING, while the full parse also looks for FROM and INTO. "SELECT :a" is thus skSelect
  // after the scan and skSelectNoFrom after the parse.
  struct Case {
    const char* sql;
    bool returning;
    Integer cursorKeyword;
    TParsedStatementKind scanned;  // after SetSQL
    TParsedStatementKind parsed;   // after ParseSQLType
  };
  // Nesting counts differently for the two words: a FROM inside parentheses does not make the
  // outer SELECT one with FROM, but an INTO inside them still gives skSelectInto. RETURNING
  // changes the kind of INSERT and UPDATE when the dialect knows it, and leaves DELETE as it is.
  const Case cases[] = {
      {"INSERT INTO t VALUES (:a) RETURNING id", false, LexemEnd, skInsert, skInsert},
      {"INSERT INTO t VALUES (:a) RETURNING id", true, LexemEnd, skInsertReturning, skInsertReturning},
      {"UPDATE t SET a = :a RETURNING a", true, LexemEnd, skUpdateReturning, skUpdateReturning},
      {"UPDATE t SET a = :a RETURNING a", false, LexemEnd, skUpdate, skUpdate},
      {"DELETE FROM t WHERE a = :a RETURNING a", true, LexemEnd, skDelete, skDelete},
      {"SELECT a FROM t WHERE b = :b", false, LexemEnd, skSelect, skSelect},
      {"SELECT 1", false, LexemEnd, skNotParsed, skSelectNoFrom},
      {"SELECT :a", false, LexemEnd, skSelect, skSelectNoFrom},
      {"SELECT (SELECT b FROM t)", false, LexemEnd, skNotParsed, skSelectNoFrom},
      {"SELECT a INTO b FROM t", false, LexemEnd, skNotParsed, skSelectInto},
      {"SELECT a FROM t INTO b", false, LexemEnd, skNotParsed, skSelectInto},
      {"SELECT a FROM (SELECT b INTO c)", false, LexemEnd, skNotParsed, skSelectInto},
      {"select a from t\n into b", false, LexemEnd, skNotParsed, skSelectInto},
      {"SELECT a FROM t WHERE pinto = 'into' /* into */", false, LexemEnd, skNotParsed, skSelect},
      {"WITH q AS (SELECT 1) INSERT INTO t SELECT * FROM q", false, LexemEnd, skNotParsed, skSelect},
      {"  /* c */ delete from t", false, LexemEnd, skNotParsed, skDelete},
      {"FETCH NEXT FROM c INTO :x", false, lxFETCH, skCursor, skCursor},
      {"FETCH NEXT FROM c INTO :x", false, LexemEnd, skUnknown, skUnknown},
      // A cursor keyword before the statement keyword decides the scan.
      {"FETCH 1; SELECT :x", false, lxFETCH, skCursor, skCursor},
      {"COMMIT", false, LexemEnd, skNotParsed, skUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sql) + (c.returning ? " (returning)" : ""));
    TOwned<TDialectCommand> command = NewCommand(c.returning, c.cursorKeyword);
    command->SetSQL(c.sql);
    EXPECT_EQ(command->StatementKind(), c.scanned);
    // Parses the text already set, whether or not the scan found a kind, so it can refine skSelect
    // into a narrower kind.
    command->ParseCurrentSQLType();
    EXPECT_EQ(command->StatementKind(), c.parsed);
    // A new text forgets the kind.
    command->SetSQL(c.sql);
    EXPECT_EQ(command->StatementKind(), c.scanned);
  }
}

TEST(DalCommandKind, OnlyDMLMayRunAsABatch) {
  struct Case {
    const char* sql;
    bool valid;
  };
  // The WITH row is refused although it deletes: the first statement keyword is the SELECT inside
  // the parentheses, and that makes the whole text a select.
  const Case cases[] = {
      {"INSERT INTO t VALUES (1)", true},
      {"update t set a = 1", true},
      {"DELETE FROM t", true},
      {"SELECT 1", false},
      {"SELECT * FROM t", false},
      {"COMMIT", false},
      {"WITH q AS (SELECT 1) DELETE FROM t", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TOwned<TDialectCommand> command = NewCommand(true);
    command->SetSQL(c.sql);
    EXPECT_EQ(command->IsValidBatchSQL(), c.valid);
    // These texts have no colon, so the scan left the kind open. The question about batches has to
    // parse it first and keeps the result.
    EXPECT_NE(command->StatementKind(), skNotParsed);
  }
  // A kind the scan found is not parsed again.
  TOwned<TDialectCommand> command = NewCommand(true);
  command->SetSQL("INSERT INTO t VALUES (:a) RETURNING id");
  EXPECT_TRUE(command->IsValidBatchSQL());
  EXPECT_EQ(command->StatementKind(), skInsertReturning);
}

// ---- Class operations and the SQL info -----------------------------------------------------------

class TOwnParamDesc : public TParamDesc {
  HALVOY_CLASS(TOwnParamDesc, TParamDesc)
};
HALVOY_CLASS_IMPL(TOwnParamDesc, TParamDesc)

class TOwnDialect : public TSQLInfo {
  HALVOY_CLASS(TOwnDialect, TSQLInfo)
 public:
  using TSQLInfo::TSQLInfo;
  // Brackets instead of double quotes let a test tell this dialect from the base one by how a
  // quoted parameter name is read.
  char LeftQuote() const override { return '['; }
  char RightQuote() const override { return ']'; }
};
HALVOY_CLASS_IMPL_META(TOwnDialect, TSQLInfo, TSQLInfoMetaOf<TOwnDialect>)

// A provider's command with class operations of its own.
class TOwnCommand : public TFakeCommand {
  HALVOY_CLASS(TOwnCommand, TFakeCommand)
 public:
  // These static functions hide those of the parent class. They are reached through the class
  // operations registered below, so a caller that holds only a class reference still gets these
  // answers.
  static TSQLInfoClass GetSQLInfoClass() { return SQLInfoClassOf<TOwnDialect>(); }
  static TClass GetParamDescClass() { return TOwnParamDesc::StaticClass(); }
  static bool IsAllowedArrayType(Word dataType) { return dataType == dtInt32; }
};
HALVOY_CLASS_IMPL_META(TOwnCommand, TFakeCommand, TDalCommandMetaOf<TOwnCommand>)

// Registered without class operations: it has its parent's.
class TPlainCommand : public TOwnCommand {
  HALVOY_CLASS(TPlainCommand, TOwnCommand)
};
HALVOY_CLASS_IMPL(TPlainCommand, TOwnCommand)

TEST(DalCommandClass, BaseAnswers) {
  TDalCommandClass base = CommandClassOf(TDalCommand::StaticClass());
  EXPECT_EQ(base->GetSQLInfoClass(), SQLInfoClassOf<TSQLInfo>());
  EXPECT_EQ(base->GetTableInfoClass(), TableInfoClassOf<TDalTableInfo>());
  EXPECT_EQ(base->GetParamDescClass(), TParamDesc::StaticClass());
  EXPECT_EQ(base->GetMapRulesClass(), TDalMapRules::StaticClass());
  // The base class has no parser to offer, so a provider's class must supply one.
  EXPECT_EQ(AssertionOf([&] { base->GetParserClass(); }), "Must be overrided");
  EXPECT_EQ(AssertionOf([&] { CommandClassOf(TSQLInfo::StaticClass()); }), "TSQLInfo is not a TDalCommand");

  // Every type below the variant type may form an array: scalars, texts, bytes, large objects.
  for (Word type = dtUnknown; type <= dtCursor; ++type) {
    SCOPED_TRACE(type);
    // The expectation compares type codes by number, so a type added between two others falls on
    // one side of dtWideMemo by its code alone.
    EXPECT_EQ(base->IsAllowedArrayType(type), type <= dtWideMemo);
  }
}

TEST(DalCommandClass, DerivedAnswersCount) {
  for (TClass cls : {TOwnCommand::StaticClass(), TPlainCommand::StaticClass()}) {
    SCOPED_TRACE(cls->ClassName());
    TDalCommandClass meta = CommandClassOf(cls);
    EXPECT_EQ(meta->GetSQLInfoClass(), SQLInfoClassOf<TOwnDialect>());
    // TOwnCommand names no parser class and the base one asserts, so this answer is inherited from
    // TFakeCommand.
    EXPECT_EQ(meta->GetParserClass(), ParserClassOf<TSQLParser>());
    EXPECT_TRUE(meta->IsAllowedArrayType(dtInt32));
    EXPECT_FALSE(meta->IsAllowedArrayType(dtInt16));

    TOwned<TDalCommand> command(NewObjectOf<TDalCommand>(cls));
    // The command makes the description from its own class's answer, so the type is right even
    // though the command is handled here as a plain TDalCommand.
    TParamDesc* param = command->AddParam();
    EXPECT_TRUE(Is<TOwnParamDesc>(param));
    EXPECT_EQ(param->GetCommand(), command.get());
    EXPECT_EQ(command->Params()->GetItem(0), param);

    // Without a connection the command makes its own dialect once, with its parser class.
    TSQLInfo* info = command->GetSQLInfo();
    EXPECT_TRUE(Is<TOwnDialect>(info));
    EXPECT_EQ(info->ParserClass(), ParserClassOf<TSQLParser>());
    EXPECT_EQ(command->GetSQLInfo(), info);
    // Only the dialect's own quotes are taken off a parameter name.
    command->SetSQL("SELECT :\"c\"");
    // Double quotes mean nothing to a dialect that quotes with brackets, so they stay part of the
    // name. The list holds this one name only: the scan also dropped the parameter added by hand
    // above.
    EXPECT_EQ(ParamNames(*command), std::vector<std::string>{"\"c\""});
  }
}

class TOwnConnection : public TFakeConnection {
 public:
  // The connection takes its dialect from this class, which is what the next test shows.
  TClass GetCommandClass() override { return TOwnCommand::StaticClass(); }
  Integer DefaultParamSize = 0;
  bool GetProp(Integer prop, Variant& value) override {
    // Other properties still go to the fake, so only the default size is under the test's control.
    if (prop != prDefaultParamSize) return TFakeConnection::GetProp(prop, value);
    value = DefaultParamSize;
    return true;
  }
};

TEST(DalCommandClass, TheConnectionsDialectIsTheCommandClasss) {
  TOwned<TOwnConnection> connection = MakeOwned<TOwnConnection>();
  TSQLInfo* info = connection->GetSQLInfo();
  EXPECT_TRUE(Is<TOwnDialect>(info));
  EXPECT_EQ(info->ParserClass(), ParserClassOf<TSQLParser>());
  EXPECT_EQ(connection->GetSQLInfo(), info);

  // A command with a connection uses the connection's.
  TOwned<TDalCommand> command(connection->CreateCommand());
  // The same object, not an equal one: commands on one connection share its dialect.
  EXPECT_EQ(command->GetSQLInfo(), info);
  command->SetConnection(nullptr);
  // Once detached, the command falls back to a dialect of its own and no longer uses the one that
  // belongs to the connection.
  EXPECT_NE(command->GetSQLInfo(), info);

  TOwned<TFakeConnection> fake = MakeOwned<TFakeConnection>();
  EXPECT_EQ(fake->GetSQLInfo()->ClassType(), TSQLInfo::StaticClass());

  // A parameter without a size gets the connection's default size.
  TOwned<TParamDesc> param = MakeOwned<TParamDesc>();
  EXPECT_EQ(param->GetMaxStringSize(fake.get()), 0);
  connection->DefaultParamSize = 4000;
  EXPECT_EQ(param->GetMaxStringSize(connection.get()), 4000);
}

TEST(DalCommandClass, StateLeftToProviders) {
  TOwned<TFakeCommand> command = MakeOwned<TFakeCommand>();
  EXPECT_EQ(command->CommandType(), ckUnknown);
  // There is no connection here, so the base Prepare and Unprepare are seen to do no more than
  // move the cursor state.
  command->Prepare();
  EXPECT_EQ(command->GetCursorState(), csPrepared);
  command->Unprepare();
  EXPECT_EQ(command->GetCursorState(), csInactive);
  EXPECT_EQ(command->GetCursor(), nullptr);
  EXPECT_EQ(RaisedMessage<Exception>([&] { command->SetCursor(nullptr); }),
            "Operation is not supported by the database");
  EXPECT_EQ(command->GetTransaction(), nullptr);
}

// ---- Properties ----------------------------------------------------------------------------------

TEST(DalCommandProps, SetAndGet) {
  TOwned<TFakeCommand> command = MakeOwned<TFakeCommand>();
  EXPECT_TRUE(command->ScanParams());
  EXPECT_EQ(command->BatchIters(), 1);

  struct Set {
    Integer prop;
    Variant value;
  };
  // The values differ from the defaults, so a setting that was silently ignored would show in the
  // checks below. For those accepted without effect, the checks expect the default to remain.
  const Set sets[] = {
      {prAutoCommit, true},       {prCompressBlobMode, 3},   {prQuoteNames, true}, {prEnableBCD, true},
      {prEnableFMTBCD, true},     {prOutParamValues, false}, {prStoredProc, true}, {prParamsProcessed, 9},
      {prCommandTimeout, 30},     {prNonBlocking, true},     {prBatchIters, 7},    {prBatchOffset, 2},
      {prDisableParamScan, true},
  };
  for (const Set& s : sets) EXPECT_TRUE(command->SetProp(s.prop, s.value)) << s.prop;
  EXPECT_TRUE(command->AutoCommit());
  EXPECT_EQ(command->CompressBlobMode(), 3);
  EXPECT_TRUE(command->QuoteNames());
  EXPECT_TRUE(command->EnableBCD());
  EXPECT_TRUE(command->EnableFMTBCD());
  EXPECT_EQ(command->BatchIters(), 7);
  EXPECT_EQ(command->BatchOffset(), 2);
  EXPECT_TRUE(command->DisableParamScan());
  // Accepted without effect: what providers store.
  EXPECT_EQ(command->ParamsProcessed(), 0);

  struct Get {
    Integer prop;
    Variant expected;
  };
  command->SetParamsProcessed(5);
  // Timeout, non-blocking and out-parameter values were also set above, to 30, true and false.
  // They still read 0, false and true here.
  const Get gets[] = {
      {prScanParams, true},     {prDisableParamScan, true},    {prQuoteNames, true},
      {prOutParamValues, true}, {prRowsAffectedOnOpen, false}, {prParamsFromServer, false},
      {prParamsProcessed, 5},   {prCommandTimeout, 0},         {prNonBlocking, false},
  };
  for (const Get& g : gets) {
    SCOPED_TRACE(g.prop);
    Variant value;
    EXPECT_TRUE(command->GetProp(g.prop, value));
    // The kind of value is checked as well, so that a 0 cannot pass where false is meant.
    EXPECT_EQ(VarType(value), VarType(g.expected));
    EXPECT_TRUE(VarSameValue(value, g.expected));
  }

  // A new text resets the batch settings.
  command->SetSQL("INSERT INTO t VALUES (1)");
  // Without this reset a later statement would inherit the 7 iterations and offset 2 set above.
  EXPECT_EQ(command->BatchIters(), 1);
  EXPECT_EQ(command->BatchOffset(), 0);

  Variant value;
  // These can be set but not read through GetProp. The assertion text is the property's number,
  // which tells a caller which one was refused.
  for (Integer prop :
       {prAutoCommit, prCompressBlobMode, prEnableBCD, prBatchIters, prBatchOffset, prStoredProc}) {
    EXPECT_EQ(AssertionOf([&] { command->GetProp(prop, value); }), IntToStr(prop));
  }
  // The reverse case: these two can be read but not set. The loop after it lists properties this
  // command refuses in both directions.
  for (Integer prop : {prRowsAffectedOnOpen, prParamsFromServer}) {
    EXPECT_EQ(AssertionOf([&] { command->SetProp(prop, true); }), IntToStr(prop));
  }
  for (Integer prop : {0, prUsername, prRowsAffected, prFetchAll, 1001}) {
    EXPECT_EQ(AssertionOf([&] { command->SetProp(prop, 1); }), IntToStr(prop));
    EXPECT_EQ(AssertionOf([&] { command->GetProp(prop, value); }), IntToStr(prop));
  }
}

// A command whose counts the test answers, in whatever kind of value; unassigned is no answer.
class TCountsCommand : public TFakeCommand {
 public:
  Variant OnOpen;
  Variant Rows;
  Variant Params;
  bool GetProp(Integer prop, Variant& value) override {
    const Variant* answer = prop == prRowsAffectedOnOpen ? &OnOpen
                            : prop == prRowsAffected     ? &Rows
                            : prop == prParamsProcessed  ? &Params
                                                         : nullptr;
    // A property that is not one of the three counts goes to the parent, so the rest of the
    // command works as usual.
    if (answer == nullptr) return TFakeCommand::GetProp(prop, value);
    // Returning false without writing value is how a provider says it has no answer.
    if (VarIsEmpty(*answer)) return false;
    value = *answer;
    return true;
  }
};

// The counts read after every statement are GetProp's answers, converted as a Variant is.
TEST(DalCommandProps, CountsReadThroughGetProp) {
  TOwned<TCountsCommand> command = MakeOwned<TCountsCommand>();
  struct Case {
    Variant answer;
    bool answered;
    Integer count;
  };
  const Case counts[] = {
      {Variant(), false, -7}, {4, true, 4}, {Variant(12LL), true, 12}, {"15", true, 15}, {0, true, 0},
  };
  for (const Case& c : counts) {
    SCOPED_TRACE(VarToStr(c.answer));
    command->Rows = c.answer;
    command->Params = c.answer;
    // The start value -7 marks an untouched result: when the command gives no answer, rows must
    // still hold it and not 0.
    Integer rows = -7;
    EXPECT_EQ(command->GetRowsAffected(rows), c.answered);
    EXPECT_EQ(rows, c.count);
    rows = -7;
    EXPECT_EQ(command->GetParamsProcessed(rows), c.answered);
    EXPECT_EQ(rows, c.count);
  }
  // Here a missing answer reads as false, since the function returns the flag itself and has no
  // way to report that nothing was answered.
  const std::pair<Variant, bool> onOpen[] = {
      {Variant(), false}, {true, true}, {false, false}, {1, true}, {0, false}};
  for (const auto& [answer, expected] : onOpen) {
    command->OnOpen = answer;
    EXPECT_EQ(command->RowsAffectedOnOpen(), expected) << VarToStr(answer);
  }
  // A value that is no number fails as its conversion does.
  command->Rows = "many";
  Integer rows = 0;
  // The expected text is taken from the conversion itself, so this holds whatever wording the
  // conversion uses.
  EXPECT_EQ(RaisedMessage<Exception>([&] { command->GetRowsAffected(rows); }),
            RaisedMessage<Exception>([] { VarToInteger(Variant("many")); }));

  // The base command answers what it keeps, and no rows affected before a statement ran.
  TOwned<TFakeCommand> plain = MakeOwned<TFakeCommand>();
  plain->SetParamsProcessed(6);
  EXPECT_TRUE(plain->GetParamsProcessed(rows));
  EXPECT_EQ(rows, 6);
  EXPECT_FALSE(plain->RowsAffectedOnOpen());
  EXPECT_EQ(AssertionOf([&] { plain->GetRowsAffected(rows); }), IntToStr(prRowsAffected));
}

// ---- Batches -------------------------------------------------------------------------------------

// A command whose batch needs are set by the test, and which hears how its batches end.
class TBatchCommand : public TFakeCommand {
 public:
  bool NeedTransaction = false;
  bool NeedSavepoint = false;
  Integer MaxIters = 0;  // 0: no limit
  std::vector<bool> Results;
  std::function<void()> During;  // while the batch runs

  void Notify(bool result) { Results.push_back(result); }

 protected:
  bool NeedBatchTransaction() override { return NeedTransaction; }
  bool NeedBatchSavepoint() override { return NeedSavepoint; }
  // A result below the number asked for means the batch must be split. With a limit of 2 and 3
  // iterations it answers 2; with a limit of 3 it answers 3 and nothing is split.
  Integer GetBatchIters(Integer iters) override {
    return MaxIters > 0 && MaxIters < iters ? MaxIters : iters;
  }
  String GetBatchSQL(Integer iters, Integer offset) override {
    // The text is requested after the transaction, savepoint and lock are in place and before the
    // statement runs, which makes this a good moment to look at the lock.
    if (During) During();
    return SQL() + " /* " + IntToStr(iters) + "@" + IntToStr(offset) + " */";
  }
};

struct TBatchFixture {
  // Declared before Command, so it is destroyed after it: the command refers to this connection
  // until its own end.
  TOwned<TFakeConnection> Connection = MakeOwned<TFakeConnection>();
  TOwned<TBatchCommand> Command = MakeOwned<TBatchCommand>();

  TBatchFixture() {
    Connection->Connect(String());
    Connection->Calls.clear();
    Command->SetConnection(Connection.get());
    // The command reports to itself, so Results gets one entry per finished batch, true for
    // success.
    Command->SetAfterExecute(MakeMethod<&TBatchCommand::Notify>(Command.get()));
    Command->SetSQL("INSERT INTO t VALUES (:a, :b)");
    // Five array elements are the bound for the batches run with this fixture: iterations plus
    // offset may not exceed 5.
    for (Integer i = 0; i < Command->Params()->Count(); ++i) Command->Params()->GetItem(i)->SetArraySize(5);
  }
  TFakeTransaction* Transaction() { return Connection->InternalTransaction(); }
  // The transaction's calls, a savepoint's name as "*" once its form is checked.
  TFakeCalls TransactionCalls() {
    // A copy, because the names are replaced below and the fake's own record has to stay intact.
    TFakeCalls calls = Transaction()->Calls;
    for (std::string& call : calls) {
      const std::size_t at = call.find(' ');
      if (at == std::string::npos || call.find("Savepoint") == std::string::npos) continue;
      // The name differs from one command to another, so only its form can be checked: the fixed
      // prefix and eight hexadecimal digits. With "*" in its place the calls can be compared with
      // a fixed table.
      EXPECT_TRUE(std::regex_match(call.substr(at + 1), std::regex("SAVEPOINT_BU_[0-9A-F]{8}"))) << call;
      call = call.substr(0, at) + " *";
    }
    return calls;
  }
};

// Whether another thread can take the transaction's lock: waits for it up to wait.
class TLockProbe {
 public:
  // The lock is tried from a second thread, since the question is whether it keeps others out, and
  // the thread running the batch cannot tell that about itself.
  explicit TLockProbe(TDalTransaction* transaction)
      : thread_([this, transaction] {
          transaction->Lock();
          taken_.set_value();
          transaction->Unlock();
        }),
        taken_future_(taken_.get_future()) {}
  ~TLockProbe() {
    // Destroying a std::thread that is still joinable ends the whole process, and joining one that
    // is blocked would hang, so it is let go.
    if (thread_.joinable()) thread_.detach();  // still blocked: the lock leaked, the test failed
  }
  // The running thread holds a pointer to this object, so the probe may not be copied.
  TLockProbe(const TLockProbe&) = delete;
  TLockProbe& operator=(const TLockProbe&) = delete;

  // May be asked again after a false answer, as the blocked thread goes on waiting. After a true
  // answer the thread has been joined, and joining it a second time would throw.
  bool Taken(std::chrono::milliseconds wait) {
    const bool taken = taken_future_.wait_for(wait) == std::future_status::ready;
    if (taken) thread_.join();
    return taken;
  }

 private:
  // Declared before thread_, because members are built in this order and the thread may set the
  // promise as soon as it starts.
  std::promise<void> taken_;
  std::thread thread_;
  std::future<void> taken_future_;
};

TEST(DalCommandBatch, TransactionsAndSavepoints) {
  struct Case {
    const char* name;
    bool active;  // an outer transaction runs
    bool needTransaction;
    bool needSavepoint;
    Integer maxIters;
    bool fail;
    TFakeCalls calls;  // after the outer Start, when there is one
  };
  // A batch opens a transaction only when none is active, either on request or because it is
  // split. Inside an outer transaction a failure goes back to a savepoint if one was set, and
  // never rolls the outer transaction back, since that belongs to the caller.
  const Case cases[] = {
      {"plain", false, false, false, 0, false, {}},
      {"plain, failing", false, false, false, 0, true, {}},
      {"own transaction", false, true, false, 0, false, {"Start", "Commit"}},
      {"own transaction, failing", false, true, false, 0, true, {"Start", "Rollback"}},
      {"split into statements", false, false, false, 2, false, {"Start", "Commit"}},
      {"split, failing", false, false, false, 2, true, {"Start", "Rollback"}},
      {"no limit reached", false, false, false, 3, false, {}},
      {"savepoint without an outer transaction", false, false, true, 0, false, {}},
      {"inside", true, false, false, 0, false, {}},
      {"inside, failing", true, false, false, 0, true, {}},
      {"inside, needing a transaction, failing", true, true, false, 0, true, {}},
      {"savepoint", true, false, true, 0, false, {"Savepoint *"}},
      {"savepoint, failing", true, false, true, 0, true, {"Savepoint *", "RollbackToSavepoint *"}},
      {"split inside, failing", true, false, false, 2, true, {"Savepoint *", "RollbackToSavepoint *"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBatchFixture f;
    f.Command->NeedTransaction = c.needTransaction;
    f.Command->NeedSavepoint = c.needSavepoint;
    f.Command->MaxIters = c.maxIters;
    if (c.active) f.Transaction()->StartTransaction();
    f.Connection->FailExecute = c.fail;
    // Inside an outer transaction the batch holds its lock, and only then.
    std::unique_ptr<TLockProbe> probe;
    bool takenDuring = false;
    f.Command->During = [&] {
      probe = std::make_unique<TLockProbe>(f.Transaction());
      // Where the lock should be held, 50 ms is enough to see that it is not given. Where it
      // should be free, 5000 ms is only an upper limit, and the wait ends as soon as the lock is
      // taken.
      takenDuring = probe->Taken(std::chrono::milliseconds(c.active ? 50 : 5000));
    };

    // 3 iterations from offset 1 need 4 elements, which fits the 5 in the fixture. A maxIters of 2
    // therefore splits the batch and one of 3 does not.
    EXPECT_EQ(RaisedMessage<Exception>([&] { f.Command->ExecuteBatch(3, 1); }),
              c.fail ? "Statement failed" : "<none>");
    // The probe is made while the batch runs, so a batch that never asked for its text would leave
    // nothing to examine.
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(takenDuring, !c.active);
    // If the thread was kept out during the batch, it must get the lock now. That proves the
    // release on the failing path too.
    EXPECT_TRUE(takenDuring || probe->Taken(std::chrono::milliseconds(5000)));

    TFakeCalls calls = c.calls;
    if (c.active) calls.insert(calls.begin(), "Start");
    EXPECT_EQ(f.TransactionCalls(), calls);
    // An outer transaction must still be open after the batch, even a failed one, and a
    // transaction of the batch's own must be closed.
    EXPECT_EQ(f.Transaction()->GetInTransaction(), c.active);
    EXPECT_EQ(f.Connection->Calls, TFakeCalls{"Execute INSERT INTO t VALUES (?, ?) /* 3@1 */"});
    // Exactly one report per batch, also when it failed.
    EXPECT_EQ(f.Command->Results, std::vector<bool>{!c.fail});
  }
}

TEST(DalCommandBatch, SavepointNamesBelongToTheCommand) {
  TBatchFixture f;
  TBatchFixture other;
  for (TBatchFixture* fixture : {&f, &other}) {
    fixture->Command->NeedSavepoint = true;
    fixture->Transaction()->StartTransaction();
  }
  f.Command->ExecuteBatch(2, 0);
  f.Command->ExecuteBatch(2, 3);
  other.Command->ExecuteBatch(2, 0);
  const TFakeCalls& calls = f.Transaction()->Calls;
  // The first call is the outer Start, so the two savepoints are at 1 and 2. The size is asserted
  // before they are indexed.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], calls[2]);
  ASSERT_EQ(other.Transaction()->Calls.size(), 2u);
  // Two commands must not share a name, or a rollback meant for one could hit the savepoint of the
  // other.
  EXPECT_NE(other.Transaction()->Calls[1], calls[1]);
}

TEST(DalCommandBatch, RefusedBeforeAnythingRuns) {
  struct Case {
    const char* sql;
    Integer arraySize;
    Integer iters;
    Integer offset;
    const char* message;
  };
  // The bound is iterations plus offset: 4 + 2 = 6 exceeds an array of 5 and is refused, while 3 +
  // 2 = 5 just fits.
  const Case cases[] = {
      {"SELECT a FROM t WHERE b = :b", 5, 3, 0, "The SQL statement is not allowable for a bulk operation"},
      {"SELECT 1", 5, 1, 0, "The SQL statement is not allowable for a bulk operation"},
      {"INSERT INTO t VALUES (:a)", 5, 4, 2, "Invalid batch parameters count"},
      {"INSERT INTO t VALUES (:a)", 1, 2, 0, "Invalid batch parameters count"},
      {"INSERT INTO t VALUES (:a)", 5, 3, 2, nullptr},
      // Without parameters there are no arrays to check.
      {"DELETE FROM t", 0, 10, 10, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sql) + " " + std::to_string(c.iters) + "@" + std::to_string(c.offset));
    TBatchFixture f;
    // With a transaction requested, a check that came too late would leave a "Start" in the
    // transaction's calls.
    f.Command->NeedTransaction = true;
    f.Command->SetSQL(c.sql);
    for (Integer i = 0; i < f.Command->Params()->Count(); ++i)
      f.Command->Params()->GetItem(i)->SetArraySize(c.arraySize);
    const std::string raised = RaisedMessage<Exception>([&] { f.Command->ExecuteBatch(c.iters, c.offset); });
    if (c.message != nullptr) {
      EXPECT_EQ(raised, c.message);
      EXPECT_TRUE(f.Connection->Calls.empty());
      EXPECT_TRUE(f.Transaction()->Calls.empty());
      EXPECT_TRUE(f.Command->Results.empty());
      // Refusal comes so early that not even the inner batch command has been created.
      EXPECT_EQ(f.Command->GetBatchCommand(), nullptr);
    } else {
      EXPECT_EQ(raised, "<none>");
      EXPECT_EQ(f.Command->Results, std::vector<bool>{true});
    }
  }
  TOwned<TBatchCommand> unbound = MakeOwned<TBatchCommand>();
  unbound->SetSQL("DELETE FROM t");
  EXPECT_EQ(AssertionOf([&] { unbound->ExecuteBatch(1, 0); }), "Command has no connection");
  EXPECT_TRUE(unbound->Results.empty());
}

TEST(DalCommandBatch, TheBatchCommandRunsTheScannedText) {
  TBatchFixture f;
  f.Command->SetTrimFixedChar(true);
  // 4 + 1 uses the arrays up to their last element.
  f.Command->ExecuteBatch(4, 1);
  TDalCommand* batch = f.Command->GetBatchCommand();
  ASSERT_NE(batch, nullptr);
  EXPECT_TRUE(Is<TFakeCommand>(batch));
  // The link runs one way: the inner command knows its owner, and the owner itself has none.
  EXPECT_EQ(batch->BatchOwner(), f.Command.get());
  EXPECT_EQ(f.Command->BatchOwner(), nullptr);
  EXPECT_EQ(batch->GetConnection(), f.Connection.get());
  // The inner command gets a text whose names are already markers, so another scan could only do
  // harm, for instance by taking a colon that the provider's hook had spared.
  EXPECT_TRUE(batch->DisableParamScan());
  EXPECT_TRUE(batch->TrimFixedChar());
  // The markers are not scanned again, and the command takes no parameters of its own.
  EXPECT_EQ(batch->SQL(), "INSERT INTO t VALUES (?, ?) /* 4@1 */");
  EXPECT_EQ(batch->Params()->Count(), 0);
  EXPECT_EQ(batch->BatchIters(), 4);
  EXPECT_EQ(batch->BatchOffset(), 1);
  EXPECT_EQ(batch->ParamsProcessed(), 0);

  // It serves the next batch too, and is unprepared with its owner.
  f.Command->ExecuteBatch(2, 3);
  // The inner command is kept and reused, so its iterations and offset must be set anew for each
  // batch: 4@1 becomes 2@3.
  EXPECT_EQ(f.Command->GetBatchCommand(), batch);
  EXPECT_EQ(batch->BatchIters(), 2);
  f.Command->Prepare();
  // Prepared by hand, so that its inactive state after the owner's Unprepare is a real change.
  batch->Prepare();
  f.Command->Unprepare();
  EXPECT_EQ(batch->GetCursorState(), csInactive);
  EXPECT_EQ(f.Command->GetCursorState(), csInactive);
}

// The base batch runs the statement once on the batch command; a provider's run fails there.
TEST(DalCommandBatch, AFailedStartIsReported) {
  TBatchFixture f;
  f.Command->NeedTransaction = true;
  f.Transaction()->FailNext = true;
  EXPECT_EQ(RaisedMessage<Exception>([&] { f.Command->ExecuteBatch(1, 0); }), "Transaction failed");
  // The failed Start is recorded, and no Rollback follows because no transaction was opened.
  EXPECT_EQ(f.Transaction()->Calls, TFakeCalls{"Start"});
  EXPECT_TRUE(f.Connection->Calls.empty());
  // The owner hears of the failure even though the statement itself never ran.
  EXPECT_EQ(f.Command->Results, std::vector<bool>{false});
}

// The server prepares what the scan leaves once each marker becomes a numbered placeholder, so
// the scan took every parameter and nothing else.
TEST(DalCommandScan, ServerPreparesTheScannedText) {
  HALVOY_REQUIRE_PG();
  // These texts put colons in literals, comments, casts and a slice beside real parameters. The
  // slice is written "1 : 2" with blanks, because a number straight after a colon would be read as
  // a parameter name.
  const char* const statements[] = {
      "SELECT :a::int + :b::int",
      "SELECT '10:30' AS t, now()::date, :d::date + 1",
      "SELECT relname FROM pg_class WHERE relname = :name -- :not_a_param\n AND relkind = :kind",
      "SELECT /* :c */ :x::text || 'a:b'",
      "SELECT :\"my name\"::int, :1::int, :\"x\"::int",
      "SELECT (ARRAY[1, 2, 3])[1 : 2], :lo::int",
      "SELECT E'it''s :q', :p::text",
      "WITH q AS (SELECT :v::int AS v) SELECT v FROM q WHERE v = :v::int",
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    TOwned<TDialectCommand> command = NewCommand();
    command->SetSQL(sql);
    String text = command->SQL();
    // From the last marker back, so earlier positions stay where they are.
    for (Integer i = command->ParamsInfo()->Count() - 1; i >= 0; --i) {
      const TDAParamInfo* info = command->ParamsInfo()->Items(i);
      const auto start = static_cast<std::size_t>(info->StartPosition - 1);
      text.replace(start, static_cast<std::size_t>(info->EndPosition - info->StartPosition),
                   "$" + std::to_string(i + 1));
    }
    // The row from the second statement stands as proof: it is expected last only if PREPARE went
    // through before it.
    const std::vector<test::PsqlRow> rows =
        test::PsqlRows("PREPARE scanned AS " + text + "; SELECT 'prepared'");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), test::PsqlRow{"prepared"}) << text;
  }
}

}  // namespace
}  // namespace halvoy
