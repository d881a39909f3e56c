/*
 * Splits an SQL script, held as lines or read from a stream, into statements with a dialect's
 * lexer and runs them one at a time, on a dataset when one is set and otherwise on the script's
 * own command. Execute loops over the processor's ExecuteNext, which either parses up to the next
 * statement end or replays statements collected earlier; both ways lead through ExecuteStatement,
 * where macros, events, omission and batching apply. Statements runs a second processor that only
 * records positions, from which TDAStatement later cuts its text out of the lines. The processor
 * writes the current positions, the batch and the row count into the script, under the script's
 * lock. Events may change the script during a run, so such changes are counted, the lexer is
 * dropped, and a replaced processor or list is parked until the outermost run ends.
 */
#include "Common/components/DAScript.h"

#include <utility>

#include "Common/CommonConsts.h"
#include "Common/base/CLRClasses.h"
#include "Common/base/Encoding.h"
#include "Common/components/DADataSet.h"
#include "Common/components/DAMacros.h"
#include "Common/components/DAParams.h"
#include "Common/components/DASQL.h"
#include "Common/components/DATransaction.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_COLLECTION_ITEM_IMPL(TDAStatement, TCollectionItem)
HALVOY_CLASS_IMPL(TDAStatements, TOwnedCollection)
HALVOY_DA_SCRIPT_PROCESSOR_IMPL(TDAScriptProcessor, TObject)
HALVOY_CLASS_IMPL(TDAScript, TComponent)

namespace {

constexpr Integer kStatementCapacity = 1024;
// The batch is flushed before it would reach this length.
constexpr std::size_t kMaxBatchLength = 0xFFFF;

bool HasLineBreak(const String& text) { return text.find_first_of("\r\n") != String::npos; }

// A script is read whole: blanks and comments come out, quotes and keyword case stay, and lines
// inside strings are counted so positions stay right.
TOwned<TParser> ScriptLexer(TOwned<TParser> parser) {
  // Parse rebuilds a statement by appending lexems, so a skipped blank or comment would be missing
  // from the SQL that is sent, and line starts could not be told. Stripped quotes or upper-cased
  // keywords would alter the text in the same way.
  parser->SetSkipBlanks(false);
  parser->SetSkipComments(false);
  parser->SetKeepQuotes(true);
  parser->SetUpperKeywords(false);
  parser->SetCountQuotedLines(true);
  return parser;
}

}  // namespace

TDAScriptProcessorClass AsScriptProcessorClass(TClass cls) {
  return dynamic_cast<TDAScriptProcessorClass>(cls);
}

// ---- statements

TDAStatement::TDAStatement(TCollection* collection)
    : TCollectionItem(collection), params_(MakeOwned<TDAParams>(this)) {}

TDAStatement::~TDAStatement() = default;

String TDAStatement::SQL() const {
  auto* statements = dynamic_cast<TDAStatements*>(Collection());
  // Outside a TDAStatements collection there is no script to cut the text from.
  if (statements == nullptr) return String();
  const TStringList* lines = statements->Script()->SQL();
  String text;
  for (Integer line = FirstLine; line <= LastLine && line < lines->Count(); ++line) {
    const String s = lines->Strings(line);
    const std::size_t from = line == FirstLine ? static_cast<std::size_t>(FirstOffset) : 0;
    // LastOffset is inclusive, hence the 1 added. A LastOffset of -1 gives 0, and the last line
    // then adds only its line break.
    std::size_t to = line == LastLine ? static_cast<std::size_t>(LastOffset) + 1 : s.size();
    if (to > s.size()) to = s.size();
    if (line > FirstLine) text += "\r\n";
    if (from < to) text += s.substr(from, to - from);
  }
  return text;
}

TDAStatements::TDAStatements(TDAScript* script)
    : TOwnedCollection(script, CollectionItemClass<TDAStatement>()), script_(script) {}

// ---- the processor

TDAScriptProcessor::TDAScriptProcessor(TDAScript* owner)
    : owner_(owner), statement_text_(MakeOwned<AnsiStringBuilder>(kStatementCapacity)) {
  // The processor works on its own copy of the delimiter. A DELIMITER command in the script
  // changes this copy and leaves the script's Delimiter as it was.
  SetActiveDelimiter(owner->Delimiter());
}

TDAScriptProcessor::~TDAScriptProcessor() = default;

TParserClass TDAScriptProcessor::GetParserClass() const { AssertFailed(SShouldBeOverriden); }

// The base processor has no properties of its own, so a call that gets here asserts with the
// property's number.
bool TDAScriptProcessor::SetProp(Integer prop, const Variant&) { AssertFailed(IntToStr(prop)); }

bool TDAScriptProcessor::GetProp(Integer prop, Variant&) { AssertFailed(IntToStr(prop)); }

// A null lexer makes Parse create a new one, and index -1 makes Replay start at the first
// statement. Parse also takes a null lexer after an event as the sign that the script was changed.
void TDAScriptProcessor::Reset() {
  parser_.reset();
  statement_index_ = -1;
}

void TDAScriptProcessor::SetActiveDelimiter(const String& value) {
  active_delimiter_ = value;
  active_delimiter_length_ = static_cast<Integer>(value.size());
}

TOwned<TParser> TDAScriptProcessor::CreateParser(const String& text) const {
  return ScriptLexer(GetParserClass()->Create(text));
}

TOwned<TParser> TDAScriptProcessor::CreateParser(TStream* stream) const {
  Byte bom[3] = {0, 0, 0};
  // The stream is read from its start, wherever its position stood before.
  stream->SetPosition(0);
  const Integer read = stream->Read(bom, 3);
  // Without a byte order mark the encoding stays null and reading starts at 0. The count of bytes
  // read is tested too, so a stream shorter than a mark is not taken for one.
  Encoding* encoding = nullptr;
  Int64 start = 0;
  if (read >= 2 && bom[0] == 0xFF && bom[1] == 0xFE) {
    encoding = Encoding::Unicode();
    start = 2;
  } else if (read == 3 && bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF) {
    // All three bytes: EF BB alone is a character of code page 949 text.
    encoding = Encoding::UTF8();
    start = 3;
  }
  // Steps back over bytes that were only peeked at, or past the mark so that it does not reach the
  // lexer as text.
  stream->SetPosition(start);
  return ScriptLexer(GetParserClass()->CreateOnStream(stream, encoding));
}

// Replays only when nothing is being collected, no lexer is open, the statements are known and no
// stream is set; a stream's text is not in the lines that replayed statements are cut from. The
// lock is released on the normal and the failing path alike.
bool TDAScriptProcessor::ExecuteNext() {
  owner_->lock_.Enter();
  try {
    // A parse under way goes on even when the statements were collected meanwhile.
    const bool result = !collecting_statements_ && parser_ == nullptr && owner_->HasStatements() &&
                                owner_->Stream() == nullptr
                            ? Replay()
                            : Parse();
    owner_->lock_.Leave();
    return result;
  } catch (...) {
    owner_->lock_.Leave();
    throw;
  }
}

// Runs the next collected statement. With two statements and no stop, three calls return true,
// true and false; the false also rewinds, so a fourth call runs the first statement again.
bool TDAScriptProcessor::Replay() {
  TDAStatements* statements = owner_->Statements();
  if (statements->Count() == 0) return false;
  if (statement_index_ < 0) statement_index_ = 0;
  if (statement_index_ >= statements->Count()) {
    statement_index_ = -1;
    return false;
  }
  TDAStatement* statement = statements->Items(statement_index_);
  ++statement_index_;  // a failing statement is passed as well
  bool breakExec = false;
  // A copy, so that an event which changes the flag affects this run only and not the stored
  // statement.
  bool omit = statement->OmitStatement;
  ExecuteStatement(statement->SQL(), statement->StatementType, statement->Params(), breakExec, omit);
  return !breakExec;
}

// The delimiter may arrive as one lexem or, when it has two characters, as two lexems of one
// character each: for "//" the second "/" matches because the previous lexem was "/". A string
// literal never counts, even when its text equals the delimiter.
bool TDAScriptProcessor::IsDelimiter(Integer code) const {
  if (code == LexemString || code == LexemEnd) return false;
  if (st_ == active_delimiter_) return true;
  return active_delimiter_length_ == 2 && prev_lexem_.size() == 1 && prev_lexem_[0] == active_delimiter_[0] &&
         st_.size() == 1 && st_[0] == active_delimiter_[1];
}

// Start and end both collapse onto the lexer's current place, and Parse then moves them as lexems
// arrive. InitStatement comes last, so a dialect's override finds the per-statement state already
// cleared.
void TDAScriptProcessor::StartStatement() {
  statement_text_->SetLength(0);
  statement_type_ = stNothing;
  omit_ = false;
  delimiter_mode_ = 0;
  new_delimiter_.clear();
  owner_->StartPos = static_cast<Integer>(parser_->CurrPos());
  owner_->StartLine = static_cast<Integer>(parser_->CurrLine());
  owner_->StartOffset = static_cast<Integer>(parser_->CurrCol());
  owner_->EndPos = owner_->StartPos;
  owner_->EndLine = owner_->StartLine;
  owner_->EndOffset = owner_->StartOffset;
  InitStatement();
}

// Reads lexems until a statement ends, runs that statement and returns true, keeping the lexer
// open for the next call. At the end of the script, or when a statement asks to stop, the lexer is
// freed and false is returned, so a further call starts from the beginning.
bool TDAScriptProcessor::Parse() {
  if (parser_ == nullptr) {
    parser_ = owner_->Stream() != nullptr ? CreateParser(owner_->Stream())
                                          : CreateParser(TrimRight(owner_->SQL()->Text()));
  }
  prev_lexem_.clear();
  at_line_start_ = true;
  owner_->ErrorOffset = 0;
  StartStatement();

  // A dataset runs with the Debug of the script's command meanwhile.
  TCustomDADataSet* dataset = owner_->DataSet();
  const bool savedDebug = dataset != nullptr && dataset->Debug();
  if (dataset != nullptr) dataset->SetDebug(owner_->Debug());
  // A destructor does the restoring because the method is left by several returns and by
  // exceptions.
  struct TDebugRestore {
    TDAScript* Script;
    TCustomDADataSet* DataSet;
    bool Value;
    ~TDebugRestore() {
      // Not when an event freed or replaced the dataset meanwhile.
      if (DataSet != nullptr && Script->DataSet() == DataSet) DataSet->SetDebug(Value);
    }
  } restore{owner_, dataset, savedDebug};

  Integer code = LexemBlank;
  bool first = true;
  for (;;) {
    // Notes about the previous lexem are taken here, before GetNext overwrites st_ and the lexer's
    // positions, so that the continue below passes through them too. The first round is skipped,
    // since st_ still holds text from an earlier call.
    if (!first) {
      if (code == LexemBlank || code == LexemComment) {
        if (parser_->PrevLine() < parser_->CurrLine()) at_line_start_ = true;
      } else {
        at_line_start_ = false;
        prev_lexem_ = st_;
      }
    }
    first = false;
    code = parser_->GetNext(st_);
    if (parser_->LexemUnterminated()) {
      // The rest of the script lies inside it: running what was read would lose or garble it.
      const Integer line = static_cast<Integer>(parser_->PrevLine()) + 1;
      const Integer column = static_cast<Integer>(parser_->PrevCol()) + 1;
      owner_->ErrorOffset = static_cast<Integer>(parser_->PrevPos());
      Reset();
      DatabaseError(Format(code == LexemComment ? SScriptUnterminatedComment : SScriptUnterminatedQuote,
                           {line, column}),
                    owner_);
    }

    // A delimiter change: DELIMITER, a blank, the new value, then the delimiter in force.
    if ((delimiter_mode_ == 1 || delimiter_mode_ == 2) && code != LexemBlank) delimiter_mode_ = 3;
    // With ";" in force, "DELIMITER //;" passes through modes 1 and 2, collects "//" in mode 3
    // whether it comes as one lexem or two, and reaches mode 4 at the ";".
    if (delimiter_mode_ == 3) {
      if (IsDelimiter(code)) {
        delimiter_mode_ = 4;
        // An empty value keeps the delimiter in force. When that delimiter is "//" and arrives as
        // two lexems, its first "/" has already joined the value: "DELIMITER ;//" has collected
        // ";/" by now, and dropping the last character leaves ";".
        if (new_delimiter_.empty())
          new_delimiter_ = active_delimiter_;
        else if (active_delimiter_length_ > 1 && new_delimiter_.back() == active_delimiter_[0])
          new_delimiter_.pop_back();
      } else if (code == LexemBlank || code == LexemEnd) {
        // Blanks do not join the new value. Only a dialect that says so lets a blank or the end of
        // the text complete the command.
        if (BlankEndsNewDelimiter()) delimiter_mode_ = 4;
      } else {
        new_delimiter_ += st_;
      }
    } else if (delimiter_mode_ == 1 && code == LexemBlank) {
      delimiter_mode_ = 2;
    }

    bool end = delimiter_mode_ == 4 || code == LexemEnd || IsSpecificStatementEnd(code);
    if (!end && code != LexemString) {
      if (IsDelimiter(code)) {
        // Inside a block the delimiter is ordinary text and is appended like any other lexem.
        end = !IsBlockStatement(statement_type_);
      } else if (active_delimiter_ == owner_->Delimiter() && st_ == "/") {
        // The slash must stand in the first column, or, where the dialect allows it, have only
        // blanks and comments before it on its line.
        const bool lineStart = SlashAnywhere() ? at_line_start_ : parser_->PrevCol() == 0;
        if (lineStart) {
          String next;
          // Looks one lexem ahead, because the slash ends a statement only when nothing but blanks
          // follows on its line. In "select 4", line break, "/ 2" the blank after the slash holds
          // no line break, so Back returns it and the slash stays a division.
          const Integer nextCode = parser_->GetNext(next);
          if (nextCode == LexemEnd || (nextCode == LexemBlank && HasLineBreak(next)))
            end = true;
          else
            parser_->Back();
        }
      }
    }

    if (end) {
      String text = statement_text_->ToString();
      // A delimiter that came as two lexems has left its first character in the text: "select 1//"
      // has gathered "select 1/", and one character is cut from the text and from the end
      // positions. If it came as one lexem, the text does not end that way and normally stays
      // whole.
      if (active_delimiter_length_ > 1) {
        const auto cut = static_cast<std::size_t>(active_delimiter_length_ - 1);
        if (text.size() >= cut && text.compare(text.size() - cut, cut, active_delimiter_, 0, cut) == 0) {
          text.resize(text.size() - cut);
          owner_->EndPos -= static_cast<Integer>(cut);
          owner_->EndOffset -= static_cast<Integer>(cut);
        }
      }
      // Blank text between two delimiters, as in ";;", is not run unless the dialect itself marked
      // the end.
      if (!Trim(text).empty() || IsSpecificStatementEnd(code)) {
        if (delimiter_mode_ == 4) {
          omit_ = true;  // the delimiter change itself is not sent
          SetActiveDelimiter(new_delimiter_);
        }
        bool breakExec = false;
        bool omit = omit_;
        ExecuteStatement(text, statement_type_, nullptr, breakExec, omit);
        // An event changed the script: its lexer is gone and the next call starts the new text.
        if (parser_ == nullptr) return omit || !breakExec;
        // Must follow the null check above, since an event may have freed the lexer.
        owner_->CurrentPos = static_cast<Integer>(parser_->CurrPos());
        // A stop request counts only for a statement that was not omitted. Leaving the loop also
        // resets the lexer, so the script does not resume after this statement.
        if (!omit && breakExec) break;
        StartStatement();
        return true;
      }
      // Text standing before the end of the script was run above and returned true, so the false
      // for an exhausted script comes from a call of its own.
      if (code == LexemEnd) break;
      if (delimiter_mode_ == 4) SetActiveDelimiter(new_delimiter_);
      StartStatement();
      continue;
    }

    // The type is settled before the lexem is appended, and the next delimiter is judged by it.
    CheckLexem(code, statement_type_, omit_);
    // Leading blanks are left out, and the start moves past them to the statement's first real
    // lexem.
    if (code == LexemBlank && statement_text_->Length() == 0) {
      owner_->StartPos = static_cast<Integer>(parser_->CurrPos());
      owner_->StartLine = static_cast<Integer>(parser_->CurrLine());
      owner_->StartOffset = static_cast<Integer>(parser_->CurrCol());
    } else {
      statement_text_->Append(st_);
      owner_->EndPos = static_cast<Integer>(parser_->CurrPos());
      owner_->EndLine = static_cast<Integer>(parser_->CurrLine());
      // EndPos is the position after the last lexem, but EndOffset is the column of its last
      // character. For "select 1" at the start of a line they are 8 and 7, which matches the
      // inclusive LastOffset that TDAStatement reads.
      owner_->EndOffset = static_cast<Integer>(parser_->CurrCol()) - 1;
    }
  }
  Reset();
  return false;
}

// The type moves from nothing to comment or content, and from comment to content at the first
// lexem that is neither blank nor comment. DELIMITER is therefore recognised only as the first
// word, though comments may precede it.
void TDAScriptProcessor::CheckLexem(Integer code, Integer& statementType, bool&) {
  if (code == LexemBlank) return;
  if (statementType == stNothing || statementType == stComment) {
    // A statement that begins with DELIMITER sets the next delimiter.
    if (code != LexemComment && delimiter_mode_ == 0 && SameText(st_, "DELIMITER")) delimiter_mode_ = 1;
  }
  if (statementType == stNothing)
    statementType = code == LexemComment ? stComment : stContent;
  else if (statementType == stComment && code != LexemComment)
    statementType = stContent;
}

void TDAScriptProcessor::CheckStatement(String&, Integer statementType, bool& omit) {
  if (statementType == stComment) omit = true;
}

bool TDAScriptProcessor::CanAddToBatch(const String& sql) {
  return owner_->batch_sql_.size() + sql.size() < kMaxBatchLength;
}

void TDAScriptProcessor::CreateStatement(Integer statementType, bool omit, Integer startLine, Integer endLine,
                                         Integer startPos, Integer endPos, Integer startOffset,
                                         Integer endOffset) {
  // Statements returns the list being filled and does not start another collection, because
  // TDAScript::Statements assigns the list before its collector runs.
  auto* statement = static_cast<TDAStatement*>(owner_->Statements()->Add());
  statement->StatementType = statementType;
  statement->OmitStatement = omit;
  statement->FirstLine = startLine;
  statement->LastLine = endLine;
  statement->StartPosition = startPos;
  statement->EndPosition = endPos;
  statement->FirstOffset = startOffset;
  statement->LastOffset = endOffset;
}

// Takes one statement through macros, BeforeExecute, the omission check and then the batch or the
// database. CheckStatement comes after the event, so a comment-only statement is omitted whatever
// the event chose. An omitted statement has had its BeforeExecute but gets no AfterExecute.
void TDAScriptProcessor::ExecuteStatement(const String& sql, Integer statementType, TDAParams* params,
                                          bool& breakExec, bool& omit) {
  breakExec = false;
  // Recording happens before macros and events, which are left to the replay. A comment-only
  // statement is recorded without being marked as omitted, and its type gets it omitted when it is
  // replayed.
  if (collecting_statements_) {
    CreateStatement(statementType, omit, owner_->StartLine, owner_->EndLine, owner_->StartPos, owner_->EndPos,
                    owner_->StartOffset, owner_->EndOffset);
    return;
  }
  if (sql.empty()) return;
  String text = sql;
  owner_->Macros()->Expand(text);
  owner_->DoBeforeExecute(text, omit);
  CheckStatement(text, statementType, omit);
  if (omit) return;
  if (owner_->BatchStatements()) {
    // A full batch is sent first, and this text then opens a new one. Whatever is left after the
    // last statement is sent by Execute.
    if (!CanAddToBatch(text)) {
      FlushBatch(breakExec);
      if (breakExec) return;  // the script stops: nothing after the failed batch is sent
    }
    // With ";" as the script's delimiter, "select 1" and "select 2" become "select 1;", CR LF,
    // "select 2". AfterExecute fires once the text has been added, before the batch is sent.
    if (!owner_->batch_sql_.empty()) owner_->batch_sql_ += owner_->Delimiter() + "\r\n";
    owner_->batch_sql_ += text;
  } else {
    try {
      RunStatement(text, params, breakExec);
    } catch (...) {
      // AfterStatement runs for a raised failure as well, while AfterExecute is skipped. A failure
      // that OnError lets pass reaches both in the usual way.
      AfterStatement(text, statementType);
      throw;
    }
  }
  AfterStatement(text, statementType);
  owner_->DoAfterExecute(text);
}

void TDAScriptProcessor::FlushBatch(bool& breakExec) {
  const String batch = owner_->batch_sql_;
  // Emptied before running, so that neither an exception nor an event that comes back here can
  // send the same statements twice.
  owner_->batch_sql_.clear();
  if (!batch.empty()) RunStatement(batch, nullptr, breakExec);
}

void TDAScriptProcessor::RunStatement(const String& sql, TDAParams* params, bool& breakExec) {
  // Values are matched by name after SetSQLText has given the target its new text. Names the
  // target does not have are passed over, and a batch brings no parameters at all.
  auto copyParams = [params](TDAParams* target) {
    if (params == nullptr) return;
    for (Integer i = 0; i < params->Count(); ++i) {
      TDAParam* source = params->Items(i);
      if (TDAParam* param = target->FindParam(source->Name())) param->Assign(source);
    }
  };
  try {
    if (TCustomDADataSet* dataset = owner_->DataSet()) {
      TDBAccessUtils::SetSQLText(dataset, sql, false, !owner_->ScanParams());
      copyParams(dataset->Params());
      dataset->Execute();
    } else {
      TCustomDASQL* command = owner_->Command();
      TDBAccessUtils::SetSQLText(command, sql, false, !owner_->ScanParams());
      copyParams(command->Params());
      command->Execute();
      // Rows are summed only for the script's own command; statements run through a dataset do not
      // add to the count.
      owner_->rows_affected_ += command->RowsAffected();
    }
  } catch (const EAbort&) {
    // An abort goes straight to the caller, bypassing ErrorHook and OnError.
    throw;
  } catch (const Exception& e) {
    owner_->ErrorHook(e);
    // This is the outcome when OnError is unassigned or leaves the action alone: the application's
    // handler gets the error and the run goes on, or the error is raised when there is no such
    // handler.
    TErrorAction action = eaException;
    owner_->DoError(e, Trim(sql), action);
    switch (action) {
      case eaAbort: breakExec = true; break;
      case eaFail: throw;
      case eaException:
        if (!ApplicationExceptionHandler()) throw;
        HandleException(owner_);
        break;
      default: break;
    }
  }
}

// ---- the script component

// One run of the script, holding its lock so that another thread's run cannot reset the processor
// under it; what the run dropped meanwhile is freed once the outermost run ends.
struct TScriptRun {
  // Runs nest on one thread, and the processor's ExecuteNext enters the same lock again, so the
  // lock has to be re-entrant.
  explicit TScriptRun(TDAScript* script) : Script(script) {
    Script->lock_.Enter();
    ++Script->running_;
  }
  ~TScriptRun() {
    if (--Script->running_ == 0) {
      Script->retired_processor_.reset();
      Script->retired_statements_.reset();
    }
    Script->lock_.Leave();
  }
  TScriptRun(const TScriptRun&) = delete;
  TScriptRun& operator=(const TScriptRun&) = delete;
  TDAScript* Script;
};

TDAScript::TDAScript(TComponent* owner)
    : TComponent(owner), sql_(MakeOwned<TStringList>()), macros_(MakeOwned<TMacros>(this)) {}

TDAScript::~TDAScript() = default;

void TDAScript::AfterConstruction() {
  TComponent::AfterConstruction();
  sql_->SetOnChange(MakeMethod<&TDAScript::SQLChanged>(this));
  // CreateCommand is virtual, and a call from the constructor would not reach a derived class's
  // override. Until this point command_ is null, while Connection and Debug dereference it.
  command_ = CreateCommand();
}

void TDAScript::BeforeDestruction() {
  // Goes through the setter so that the dataset drops its free notification for this script.
  SetDataSet(nullptr);
  processor_.reset();
  statements_.reset();
  command_.reset();
  TComponent::BeforeDestruction();
}

TOwned<TCustomDASQL> TDAScript::CreateCommand() {
  return TOwned<TCustomDASQL>(Create<TCustomDASQL>(nullptr));
}

TDAScriptProcessorClass TDAScript::GetProcessorClass() const {
  // The cast is to a reference, so a class object of the wrong kind throws here and does not come
  // back as null.
  return &dynamic_cast<const TDAScriptProcessorMeta&>(*TDAScriptProcessor::StaticClass());
}

// An existing processor is kept, with its place in the script, as long as the class is the same. A
// new one brings its own lexer, so the macros get that lexer's class first and are then scanned
// again.
void TDAScript::CheckProcessor() {
  TDAScriptProcessorClass cls = GetProcessorClass();
  if (processor_ != nullptr && processor_->ClassType() == cls) return;
  DropProcessor();
  processor_.reset(cls->Create(this));
  macros_->SetParserClass(processor_->GetParserClass());
  macros_->Scan(sql_->Text());
}

void TDAScript::SetSQL(const TStrings* value) { sql_->Assign(value); }

// Recorded positions and the open lexer both belong to the old text, so both go. The raised count
// ends an Execute in progress.
void TDAScript::SQLChanged(TObject*) {
  ++changes_;
  FreeStatements();
  if (processor_ != nullptr) processor_->Reset();
  macros_->Scan(sql_->Text());
}

// During a run the list is parked, since Replay may be inside one of its items. The slot holds one
// list, so a further one dropped in the same run is freed at once.
void TDAScript::FreeStatements() {
  if (running_ > 0 && retired_statements_ == nullptr)
    retired_statements_ = std::move(statements_);
  else
    statements_.reset();
}

void TDAScript::DropProcessor() {
  if (running_ > 0 && retired_processor_ == nullptr)
    retired_processor_ = std::move(processor_);
  else
    processor_.reset();
}

void TDAScript::SetStream(TStream* value) {
  ++changes_;
  stream_ = value;
  // The open lexer reads the previous source; without it the next call starts on the new one.
  if (processor_ != nullptr) processor_->Reset();
}

void TDAScript::SetDelimiter(const String& value) {
  ++changes_;
  delimiter_ = value;
  FreeStatements();
  DropProcessor();  // the next one starts with this delimiter
}

TCustomDAConnection* TDAScript::Connection() const { return command_->Connection(); }

// Another connection can mean another dialect, so the processor and the statements split by it are
// made again on demand. Setting the same connection changes nothing and does not stop a run.
void TDAScript::SetConnection(TCustomDAConnection* value) {
  if (value == Connection()) return;
  ++changes_;
  command_->SetConnection(value);
  DropProcessor();
  FreeStatements();
}

void TDAScript::SetDataSet(TCustomDADataSet* value) {
  if (dataset_ == value) return;
  if (dataset_ != nullptr) dataset_->RemoveFreeNotification(this);
  dataset_ = value;
  if (dataset_ != nullptr) dataset_->FreeNotification(this);
}

void TDAScript::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Once the dataset is gone, statements run on the script's own command again.
  if (operation == opRemove && component == dataset_) dataset_ = nullptr;
}

bool TDAScript::Debug() const { return command_->Debug(); }

void TDAScript::SetDebug(bool value) { command_->SetDebug(value); }

TDAStatements* TDAScript::Statements() {
  if (statements_ != nullptr) return statements_.get();
  const TScriptRun run(this);
  CheckProcessor();
  statements_ = MakeOwned<TDAStatements>(this);
  // A processor of its own: a run in progress (whose events may ask for the statements) keeps its
  // place in the script.
  TOwned<TDAScriptProcessor> collector(GetProcessorClass()->Create(this));
  collector->SetCollectingStatements(true);
  try {
    while (collector->ExecuteNext()) {
    }
  } catch (...) {
    // A list cut short by an error must not stay, or ExecuteNext would replay it as the whole
    // script.
    statements_.reset();
    throw;
  }
  return statements_.get();
}

// Continues where the last call stopped. The row count and the batch are carried over, as only
// Execute clears them.
bool TDAScript::ExecuteNext() {
  const TScriptRun run(this);
  CheckProcessor();
  return processor_->ExecuteNext();
}

void TDAScript::Execute() {
  const TScriptRun run(this);
  CheckProcessor();
  // Kept alive by the run when an event drops it.
  TDAScriptProcessor* processor = processor_.get();
  processor->Reset();
  rows_affected_ = 0;
  batch_sql_.clear();
  // The loop compares against this count, so a change of text, stream, delimiter or connection
  // made by an event ends the run after the current statement.
  const Integer changes = changes_;
  bool finished = false;
  while (!finished && changes_ == changes) finished = !processor->ExecuteNext();
  // Statements still waiting in the batch are sent here, also when the loop ended because of a
  // change.
  if (!batch_sql_.empty()) {
    bool breakExec = false;
    processor->FlushBatch(breakExec);
  }
}

// The previous stream is put back on success and on failure. Each SetStream raises the change
// count, so a call from an event also ends the Execute around it.
void TDAScript::ExecuteStream(TStream* stream) {
  TStream* saved = stream_;
  SetStream(stream);
  try {
    Execute();
  } catch (...) {
    SetStream(saved);
    throw;
  }
  SetStream(saved);
}

void TDAScript::DoBeforeExecute(String& sql, bool& omit) {
  if (BeforeExecute) BeforeExecute(this, sql, omit);
}

void TDAScript::DoAfterExecute(const String& sql) {
  if (AfterExecute) AfterExecute(this, sql);
}

void TDAScript::DoError(const Exception& e, const String& sql, TErrorAction& action) {
  if (OnError) OnError(this, e, sql, action);
}

}  // namespace halvoy
