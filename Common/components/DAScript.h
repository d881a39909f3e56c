// Scripts: the script component, which runs an SQL script statement by statement through a
// connection, and the processor that splits the script with the provider's lexer.
#pragma once

#include "Common/components/DBAccess.h"
#include "Common/sql/DalParser.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/SyncObjs.h"

namespace halvoy {

class AnsiStringBuilder;
class Exception;
class TCustomDADataSet;
class TCustomDASQL;
class TDAParams;
class TDAScript;
class TDAScriptProcessor;
class TMacros;
class TStream;
class TStringList;
class TStrings;

// Statement types of the processor; a provider's processor may mark a block whose inner
// delimiters do not end it.
inline constexpr Integer stNothing = 0;
inline constexpr Integer stComment = 2;
inline constexpr Integer stContent = 3;
inline constexpr Integer stBlock = 0x8000;

// What a script does after a statement failed: stop quietly, raise, hand the error to the
// application's handler and go on, or go on.
enum TErrorAction { eaAbort, eaFail, eaException, eaContinue };

using TBeforeStatementExecuteEvent = TMethod<void(TObject* sender, String& sql, bool& omit)>;
using TAfterStatementExecuteEvent = TMethod<void(TObject* sender, const String& sql)>;
using TScriptErrorEvent =
    TMethod<void(TObject* sender, const Exception& e, const String& sql, TErrorAction& action)>;

// One statement of a collected script: where it stands in the script's lines.
class TDAStatement : public TCollectionItem {
  HALVOY_CLASS(TDAStatement, TCollectionItem)
 public:
  explicit TDAStatement(TCollection* collection);
  ~TDAStatement() override;

  // The text from the script's lines: FirstOffset on the first line to LastOffset on the last
  // (0-based, inclusive), lines joined by CR LF.
  String SQL() const;
  TDAParams* Params() const noexcept { return params_.get(); }

  bool OmitStatement = false;
  Integer StatementType = stNothing;
  Integer StartPosition = 0;
  Integer EndPosition = 0;
  Integer FirstLine = 0;
  Integer LastLine = 0;
  Integer FirstOffset = 0;
  Integer LastOffset = 0;

 private:
  TOwned<TDAParams> params_;
};

class TDAStatements : public TOwnedCollection {
  HALVOY_CLASS(TDAStatements, TOwnedCollection)
 public:
  explicit TDAStatements(TDAScript* script);
  TDAScript* Script() const noexcept { return script_; }
  TDAStatement* Items(Integer index) const { return static_cast<TDAStatement*>(TCollection::Items(index)); }

 private:
  TDAScript* script_;
};

// Class reference of script processors: the virtual constructor taking the script.
class TDAScriptProcessorMeta : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;
  virtual TDAScriptProcessor* Create(TDAScript* owner) const = 0;
};
using TDAScriptProcessorClass = const TDAScriptProcessorMeta*;

template <class T>
class TDAScriptProcessorMetaOf : public TClassOf<T, TDAScriptProcessorMeta> {
 public:
  using TClassOf<T, TDAScriptProcessorMeta>::TClassOf;
  TDAScriptProcessor* Create(TDAScript* owner) const override { return ::halvoy::Create<T>(owner); }
};

// The processor class behind a plain class reference; none for another class.
TDAScriptProcessorClass AsScriptProcessorClass(TClass cls);

// Splits its script's text into statements with the dialect's lexer and runs them one at a time
// (or, while the script collects, only records where they stand).
class TDAScriptProcessor : public TObject {
  HALVOY_CLASS(TDAScriptProcessor, TObject)
 public:
  explicit TDAScriptProcessor(TDAScript* owner);
  ~TDAScriptProcessor() override;

  // Asserts "Should be overriden": a dialect's processor names its lexer.
  virtual TParserClass GetParserClass() const;
  // True after one statement ran (or was replayed); false once the script is exhausted or a
  // statement asked to stop. Holds the script's lock throughout.
  virtual bool ExecuteNext();
  virtual void ExecuteStatement(const String& sql, Integer statementType, TDAParams* params, bool& breakExec,
                                bool& omit);
  virtual void CreateStatement(Integer statementType, bool omit, Integer startLine, Integer endLine,
                               Integer startPos, Integer endPos, Integer startOffset, Integer endOffset);
  // Frees the lexer: the next call starts at the script's beginning (or first statement).
  virtual void Reset();
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);

  // A lexer over the text, or over a stream whose first bytes tell its encoding (FF FE: UTF-16,
  // EF BB BF: UTF-8, else ANSI).
  TOwned<TParser> CreateParser(const String& text) const;
  TOwned<TParser> CreateParser(TStream* stream) const;

  // Runs the script's collected batch as one statement and empties it.
  void FlushBatch(bool& breakExec);

  TDAScript* Owner() const noexcept { return owner_; }
  const String& ActiveDelimiter() const noexcept { return active_delimiter_; }
  bool CollectingStatements() const noexcept { return collecting_statements_; }
  void SetCollectingStatements(bool value) noexcept { collecting_statements_ = value; }

 protected:
  virtual void InitStatement() {}
  virtual void CheckLexem(Integer code, Integer& statementType, bool& omit);
  virtual bool IsSpecificStatementEnd(Integer) { return false; }
  virtual bool IsBlockStatement(Integer statementType) { return statementType == stBlock; }
  virtual bool CanAddToBatch(const String& sql);
  virtual bool BlankEndsNewDelimiter() { return false; }
  virtual bool SlashAnywhere() { return false; }
  // A comment-only statement is omitted.
  virtual void CheckStatement(String& sql, Integer statementType, bool& omit);
  virtual void AfterStatement(String&, Integer) {}

  // The text of the current lexem.
  const String& St() const noexcept { return st_; }
  Byte DelimiterMode() const noexcept { return delimiter_mode_; }

 private:
  bool Replay();
  bool Parse();
  bool IsDelimiter(Integer code) const;
  void SetActiveDelimiter(const String& value);
  void StartStatement();
  void RunStatement(const String& sql, TDAParams* params, bool& breakExec);

  TDAScript* owner_;
  TOwned<TParser> parser_;
  String active_delimiter_;
  Integer active_delimiter_length_ = 0;
  String st_;
  // 0 none, 1 DELIMITER seen, 2 blank after it, 3 reading the new value, 4 new delimiter set.
  Byte delimiter_mode_ = 0;
  bool collecting_statements_ = false;
  Integer statement_index_ = -1;
  TOwned<AnsiStringBuilder> statement_text_;
  // Per statement being read.
  Integer statement_type_ = stNothing;
  bool omit_ = false;
  String new_delimiter_;
  String prev_lexem_;
  bool at_line_start_ = true;
};

#define HALVOY_DA_SCRIPT_PROCESSOR_IMPL(Cls, Parent) \
  HALVOY_CLASS_IMPL_META(Cls, Parent, ::halvoy::TDAScriptProcessorMetaOf<Cls>)

// The script component: its text (or a stream), delimiter, macros and events, run through its own
// SQL component on the connection, or through a dataset when one is set.
class TDAScript : public TComponent {
  HALVOY_CLASS(TDAScript, TComponent)
 public:
  explicit TDAScript(TComponent* owner);
  ~TDAScript() override;
  // Makes the SQL component and the processor.
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // ---- the script
  TStringList* SQL() const noexcept { return sql_.get(); }
  void SetSQL(const TStrings* value);
  // Read instead of the text while set; borrowed.
  TStream* Stream() const noexcept { return stream_; }
  void SetStream(TStream* value);
  const String& Delimiter() const noexcept { return delimiter_; }
  void SetDelimiter(const String& value);
  TMacros* Macros() const noexcept { return macros_.get(); }

  // ---- where statements run
  TCustomDAConnection* Connection() const;
  void SetConnection(TCustomDAConnection* value);
  TCustomDADataSet* DataSet() const noexcept { return dataset_; }
  void SetDataSet(TCustomDADataSet* value);
  TCustomDASQL* Command() const noexcept { return command_.get(); }
  TDAScriptProcessor* Processor() const noexcept { return processor_.get(); }

  // ---- settings
  bool Debug() const;
  void SetDebug(bool value);
  // Whether ":name" in a statement becomes a parameter.
  bool ScanParams() const noexcept { return scan_params_; }
  void SetScanParams(bool value) noexcept { scan_params_ = value; }
  // Statements are joined (by the delimiter and CR LF) and sent in batches.
  bool BatchStatements() const noexcept { return batch_statements_; }
  void SetBatchStatements(bool value) noexcept { batch_statements_ = value; }

  // ---- running
  // Runs every statement from the script's beginning; rows affected are summed.
  virtual void Execute();
  virtual bool ExecuteNext();
  void ExecuteStream(TStream* stream);
  // The statements with their positions, split once and replayed by Execute until the text
  // changes.
  TDAStatements* Statements();
  bool HasStatements() const noexcept { return statements_ != nullptr; }
  Integer RowsAffected() const noexcept { return rows_affected_; }

  // ---- where the current statement stands (0-based offsets, lines and columns)
  Integer StartPos = 0;
  Integer EndPos = 0;
  Integer StartLine = 0;
  Integer EndLine = 0;
  Integer StartOffset = 0;
  Integer EndOffset = 0;
  Integer CurrentPos = 0;
  Integer ErrorOffset = 0;

  TBeforeStatementExecuteEvent BeforeExecute;
  TAfterStatementExecuteEvent AfterExecute;
  TScriptErrorEvent OnError;

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  virtual TOwned<TCustomDASQL> CreateCommand();
  // The processor of the connection's dialect; the base processor without one.
  virtual TDAScriptProcessorClass GetProcessorClass() const;
  // Called with each failed statement's error before OnError.
  virtual void ErrorHook(const Exception&) {}

 private:
  friend class TDAScriptProcessor;
  void SQLChanged(TObject* sender);
  // A processor of the class the connection asks for, made anew when the class changed.
  void CheckProcessor();
  void FreeStatements();
  void DoBeforeExecute(String& sql, bool& omit);
  void DoAfterExecute(const String& sql);
  void DoError(const Exception& e, const String& sql, TErrorAction& action);
  // The processor or statements are dropped; while a run is under way they live on until it ends,
  // since it is their code and items that call the events that drop them.
  void DropProcessor();
  friend struct TScriptRun;

  TOwned<TStringList> sql_;
  TStream* stream_ = nullptr;
  String delimiter_ = ";";
  TOwned<TMacros> macros_;
  TOwned<TCustomDASQL> command_;
  TCustomDADataSet* dataset_ = nullptr;
  TOwned<TDAScriptProcessor> processor_;
  TOwned<TDAStatements> statements_;
  TCriticalSection lock_;
  bool scan_params_ = true;
  bool batch_statements_ = false;
  String batch_sql_;
  Integer rows_affected_ = 0;
  // Runs under way (nested through events) and what they dropped meanwhile.
  Integer running_ = 0;
  TOwned<TDAScriptProcessor> retired_processor_;
  TOwned<TDAStatements> retired_statements_;
  // Counts changes of the text, stream, delimiter and connection: a run stops at one.
  Integer changes_ = 0;
};

}  // namespace halvoy
