// What smart fetch asks of a dataset's statement generator, and what a record set keeps between
// its by-key statements.
#pragma once

#include "Common/server/DalRecordSet.h"

namespace halvoy {

class TDAParamsInfo;
class TSmartFetchInfo;

// The statements a record set needs and cannot write itself; the dataset's generator (and each
// provider's) implements them.
class TSQLGenerator : public TObject {
  HALVOY_CLASS(TSQLGenerator, TObject)
 public:
  // A new generator of the same class bound to the same record set; the caller owns it.
  virtual TSQLGenerator* Clone() = 0;
  virtual String GenerateTableSQL(const String& tableName, const String& orderFields) = 0;
  virtual String GenerateRecCountSQL(bool useBaseSQL) = 0;
  // "SELECT " and the list.
  virtual String GenerateSelectValues(const String& valuesList) = 0;
  virtual String GenerateEmptyTableSQL(const String& tableName) = 0;
  // The saved query with the condition "1=0": its fields and no rows.
  virtual String GenerateSmartFetchMetaInfoSQL() = 0;
  // The key fields, then the prefetched fields that are not keys, over the saved query; raises
  // ESmartFetchError "Key fields not found" without a key.
  virtual String GenerateSmartFetchKeyOnlySQL(const TFieldDescArray& prefetchedFields) = 0;
  // The prepared head, a condition selecting the count rows from firstItem on by their keys (a
  // marker and a parameter of the command for each non-null key value), and the prepared tail.
  // paramsInfo receives the positions of every marker of the statement: the info's own (the
  // query's) first and in their order, then the condition's, since the record set drops the
  // positions past the query's before the next statement.
  virtual String GenerateSmartFetchDataByKeySQL(TSmartFetchInfo* info, TDAParamsInfo* paramsInfo,
                                                Integer count, TItemHeader* firstItem) = 0;
  // Splits sql where a WHERE condition goes into the info's head and tail and moves the info's
  // parameter positions behind that point; raises ESmartFetchError "Only SELECT statement is
  // allowed" where the statement has no such place.
  virtual void PrepareSmartFetchDataByKeySQL(const String& sql, TSmartFetchInfo* info) = 0;
};

// The state of the by-key statements of one open.
class TSmartFetchInfo : public TObject {
  HALVOY_CLASS(TSmartFetchInfo, TObject)
 public:
  TSmartFetchInfo();
  ~TSmartFetchInfo() override;

  // A clone of the record set's generator, so that smart fetch never disturbs the dataset's own.
  TOwned<TSQLGenerator> Generator;
  // True while the command's text is a by-key statement.
  bool ByKeySQLGenerated = false;
  // The saved query's parameter positions.
  TOwned<TDAParamsInfo> ParamsInfo;
  // The key the by-key statements select by.
  TFieldDescArray KeyFieldDescs;
  String Head;
  String Tail;
};

}  // namespace halvoy
