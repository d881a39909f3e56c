// A record set over one table with an old and a new record, and a statement generator bound to
// it through a service that answers from what a test sets.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Common/components/DASQLGenerator.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalParamDesc.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy::test {

// Answers the generator's questions from what a test sets.
class TTestGeneratorService : public TSQLGeneratorService {
  HALVOY_CLASS(TTestGeneratorService, TSQLGeneratorService)
 public:
  Byte* GetOldRecBuf() override { return OldBuf; }
  Byte* GetNewRecBuf() override { return NewBuf; }
  bool ParamExists(const String& name) override { return name == OwnParam; }
  String GetBaseSQL() override { return BaseSQL; }
  String GetFinalSQL() override { return FinalSQL; }
  String GetFilterSQL() override { return String(); }

  Byte* OldBuf = nullptr;
  Byte* NewBuf = nullptr;
  String OwnParam;
  String BaseSQL = "SELECT * FROM T";
  String FinalSQL = "SELECT * FROM T";
};

// A record set over table T (alias as given) with key K and the fields A and B (or the columns
// given), an old and a new record, and a generator of the class given bound to them.
struct GeneratorBed {
  TOwned<TFakeRecordSet> set = MakeOwned<TFakeRecordSet>();
  TOwned<TDASQLGenerator> generator;
  TOwned<TDAParamsInfo> info = MakeOwned<TDAParamsInfo>();
  std::unique_ptr<TRecBuf> oldBuf;
  std::unique_ptr<TRecBuf> newBuf;

  explicit GeneratorBed(const char* alias = "", const char* keyFields = "K",
                        std::vector<test::TFakeColumn> columns = {{"K", dtInt32},
                                                                  {"A", dtInt32},
                                                                  {"B", dtInt32}},
                        TDASQLGeneratorClass generatorClass = DASQLGeneratorClassOf<TDASQLGenerator>()) {
    set->Columns = std::move(columns);
    set->SetSQL("SELECT * FROM T");
    set->Open();
    TDalTableInfo* table = set->TablesInfo()->Add();
    table->SetTableName("T");
    table->SetTableAlias(alias);
    for (Integer i = 0; i < set->Fields().Count(); ++i) set->Fields()[i]->SetTableInfo(table);
    set->SetProp(prUpdatingTable, "");
    set->SetProp(prKeyFields, keyFields);
    set->OnGetKeyFields = MakeMethod<&GeneratorBed::NoKeys>(this);
    oldBuf = std::make_unique<TRecBuf>(*set);
    newBuf = std::make_unique<TRecBuf>(*set);
    generator.reset(generatorClass->Create(SQLGeneratorServiceClassOf<TTestGeneratorService>()));
    generator->SetRecordSet(set.get());
    Service()->OldBuf = *oldBuf;
    Service()->NewBuf = *newBuf;
  }
  String NoKeys(const String&, bool) { return String(); }
  TTestGeneratorService* Service() const { return static_cast<TTestGeneratorService*>(generator->Service()); }
  TFieldDesc* Field(const char* name) const { return set->Fields().FieldByName(name); }
  // Both records hold the values; null leaves a field null.
  void Set(const char* name, const Variant& oldValue, const Variant& newValue) {
    if (!VarIsNull(oldValue)) set->SetFieldAsVariant(Field(name), *oldBuf, oldValue);
    if (!VarIsNull(newValue)) set->SetFieldAsVariant(Field(name), *newBuf, newValue);
  }
  String Generate(TStatementType type, Integer index = -1, bool modifiedOnly = true) {
    String sql;
    generator->GenerateSQL(info.get(), type, sql, index, modifiedOnly);
    return sql;
  }
  // Each parameter as name, old flag and the marker text at its positions in sql.
  std::vector<std::string> Params(const String& sql) const {
    std::vector<std::string> result;
    for (Integer i = 0; i < info->Count(); ++i) {
      const TDAParamInfo* item = info->Items(i);
      const Integer offset = generator->GetBuilderOffset(item);
      result.push_back(item->ParamName + (item->Old ? " old " : " new ") +
                       sql.substr(static_cast<std::size_t>(offset + item->StartPosition - 1),
                                  static_cast<std::size_t>(item->EndPosition - item->StartPosition)));
    }
    return result;
  }
};

}  // namespace halvoy::test
