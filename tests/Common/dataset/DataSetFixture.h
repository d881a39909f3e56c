// A dataset over a test record set, with the protected parts the tests look at.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "Common/dataset/MemDataSet.h"
#include "platform/db/Fields.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy::test {

class TTestDataSet : public TMemDataSet {
  HALVOY_CLASS(TTestDataSet, TMemDataSet)
 public:
  using TMemDataSet::ActiveBuffer;
  using TMemDataSet::AllocRecordBuffer;
  using TMemDataSet::CalcBuffer;
  using TMemDataSet::FilterBuffer;
  using TMemDataSet::ForgetOpenDescs;
  using TMemDataSet::FreeRecordBuffer;
  using TMemDataSet::SetFilterBuffer;
  using TMemDataSet::TMemDataSet;
  TTestRecordSet* Store() const { return static_cast<TTestRecordSet*>(Data()); }
};

// Rows of variants, one per field in field order; an empty variant leaves the field null.
using TRows = std::vector<std::vector<Variant>>;

inline std::function<void(TTestRecordSet&)> FillRows(TRows rows) {
  return [rows = std::move(rows)](TTestRecordSet& data) {
    Byte* rec = data.AllocRecBuf();
    for (const auto& row : rows) {
      data.InitRecord(rec);
      data.CreateComplexFields(rec, true);
      for (std::size_t i = 0; i < row.size(); ++i)
        if (!VarIsEmpty(row[i])) data.SetFieldAsVariant(data.Fields()[static_cast<Integer>(i)], rec, row[i]);
      data.AppendRecord(rec);  // the store owns the values now
    }
    TData::FreeRecBuf(rec);
    // A store opens before its first record, as a record set does after fetching.
    data.SetToBegin();
  };
}

// A closed dataset over a record set of these fields, filled with the rows at every open.
inline TOwned<TTestDataSet> MakeDataSet(std::initializer_list<FieldSpec> fields, TRows rows = {},
                                        TTestRecordSet* store = nullptr) {
  auto ds = MakeOwned<TTestDataSet>(nullptr);
  if (store == nullptr) store = Create<TTestRecordSet>();
  store->specs.assign(fields);
  store->fill = FillRows(std::move(rows));
  ds->SetData(store);
  return ds;
}

// A persistent field of class T on the dataset.
template <class T>
T* AddField(TDataSet* ds, const String& name, TFieldKind kind = fkData, Integer size = 0) {
  auto* field = Create<T>(ds);
  field->SetFieldName(name);
  if (size > 0) field->SetSize(size);
  field->SetFieldKind(kind);
  field->SetDataSet(ds);
  return field;
}

}  // namespace halvoy::test
