// The statement generator of PostgreSQL datasets: "$n" markers, key values from a sequence in the
// INSERT itself, RETURNING lists, large objects judged by their OIDs, locks with NOWAIT, TRUNCATE
// and the record count around the dataset's query.
#pragma once

#include "Common/components/DASQLGenerator.h"

namespace halvoy {

// When the key sequence is read: inside the INSERT, or before the record is posted.
enum TSequenceMode { smInsert, smPost };

class TCustomPgSQLGenerator : public TDASQLGenerator {
  HALVOY_CLASS(TCustomPgSQLGenerator, TDASQLGenerator)
 public:
  explicit TCustomPgSQLGenerator(TSQLGeneratorServiceClass serviceClass);
  ~TCustomPgSQLGenerator() override;

  // The dataset's query without ORDER BY and without its locking clause, counted.
  String GenerateRecCountSQL(bool useBaseSQL) override;
  String GenerateEmptyTableSQL(const String& tableName) override;
  void Clear() override;
  // The key-generator field is never null; a large object is null only without an OID.
  bool IsNullInBuffers(const TFieldDesc* field, bool useOld, Byte* newBuf, Byte* oldBuf,
                       TData* data) override;
  // A large object is modified when its OID changed (not while cached updates are applied).
  bool IsModifiedInBuffers(const TFieldDesc* field, TData* data, Byte* newBuf, Byte* oldBuf) override;
  void GetParamMarker(const TDAParamInfo* item, String& marker) const override;

  TSequenceMode SequenceMode() const noexcept { return sequence_mode_; }
  void SetSequenceMode(TSequenceMode value) noexcept { sequence_mode_ = value; }
  // The field that takes NEXTVAL in the INSERT being generated, or none.
  TFieldDesc* SequenceField() const noexcept { return sequence_field_; }
  // Set by the updater before each insert: the INSERT takes the key from the sequence and returns it.
  bool ReturnSequenceValue() const noexcept { return return_sequence_value_; }
  void SetReturnSequenceValue(bool value) noexcept { return_sequence_value_ = value; }

 protected:
  void AddFieldToInsertSQL(TDAParamsInfo* paramsInfo, TFieldDesc* field, Integer index) override;
  void GenerateInsertSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields, Integer index,
                         bool modifiedFieldsOnly) override;
  void GenerateUpdateSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields, Integer index,
                         bool modifiedFieldsOnly) override;
  void GenerateLockSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields, Integer index) override;

 private:
  // ", "-joined names for RETURNING: with DMLRefresh every field but blobs and large objects, and
  // the key-generator field in any case.
  String ReturningList(const TKeyAndDataFields& fields, bool withKeyGenerator);
  void AppendReturning(const String& list);

  TSequenceMode sequence_mode_ = smPost;
  TFieldDesc* sequence_field_ = nullptr;
  bool return_sequence_value_ = false;
};

}  // namespace halvoy
