// Filter texts and index field names typed by users reach the expression parser, the evaluator
// and the index parser; none may crash, hang or read outside the text. The first byte picks the
// filter's options.
#include <cstddef>
#include <cstdint>

#include "Common/CommonInit.h"
#include "Common/store/DalCompare.h"
#include "Common/store/DalFilter.h"
#include "Common/store/MemData.h"
#include "platform/db/DbInit.h"
#include "platform/os/OsInit.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RtlInit.h"

namespace {

using namespace halvoy;

struct TFieldSpec {
  const char* name;
  Word dataType;
  Word length;
};

constexpr TFieldSpec kFields[] = {{"ID", dtInt32, 0},      {"NAME", dtAnsiTextRef, 20},
                                  {"AMOUNT", dtDouble, 0}, {"FLAG", dtBoolean, 0},
                                  {"BORN", dtDate, 0},     {"FIRST NAME", dtAnsiText, 10}};

class TFuzzStore : public TMemData {
  HALVOY_CLASS(TFuzzStore, TMemData)
 protected:
  void CreateFieldDescs() override {
    Word no = 0;
    for (const TFieldSpec& spec : kFields) {
      TFieldDesc* field = CreateFieldDesc();
      field->SetName(spec.name);
      field->SetDataType(spec.dataType);
      field->SetLength(spec.length);
      field->SetSize(GetBufferSize(spec.dataType, spec.length));
      field->SetFieldNo(++no);
      Fields().Add(field);
    }
  }
  void InternalOpen(bool disableInitFields) override {
    if (!disableInitFields) InitFields();
  }
};
HALVOY_DATA_IMPL(TFuzzStore, TMemData)

TFuzzStore* g_store = nullptr;
Byte* g_records[2] = {};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeRtl();
  InitializeDbFramework();
  InitializeOs();
  InitializeCommon();
  g_store = Create<TFuzzStore>();
  g_store->Open();
  for (Byte*& rec : g_records) {
    rec = g_store->AllocRecBuf();
    g_store->InitRecord(rec);
    g_store->CreateComplexFields(rec, false);
  }
  // One record of values, one of nulls.
  const TFieldDescs& fields = g_store->Fields();
  g_store->SetFieldAsVariant(fields[0], g_records[0], Variant(7));
  g_store->SetFieldAsVariant(fields[1], g_records[0], Variant(String("x_a%")));
  g_store->SetFieldAsVariant(fields[2], g_records[0], Variant(2.5));
  g_store->SetFieldAsVariant(fields[3], g_records[0], Variant(true));
  g_store->SetFieldAsVariant(fields[4], g_records[0], VarFromDateTime(EncodeDate(2024, 3, 10)));
  g_store->SetFieldAsVariant(fields[5], g_records[0], Variant(String("a b")));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const String text(reinterpret_cast<const char*>(data + 1), size - 1);
  g_store->SetFilterCaseInsensitive(flags & 1);
  g_store->SetFilterNoPartialCompare(flags & 2);
  try {
    TDalObjectList columns;
    ParseIndexFieldNames(*g_store, text, columns);
    if (columns.Count() > 0) CompareRecordsByColumns(*g_store, columns, g_records[0], g_records[1]);
  } catch (const Exception&) {
  }
  TFilter filter(g_store, text);
  try {
    filter.CreateExpression();
  } catch (const Exception&) {
    return 0;
  }
  for (Byte* rec : g_records) {
    try {
      EvalExpression(*g_store, filter.Expression(), TEvalContext{rec});
    } catch (const Exception&) {
    }
  }
  return 0;
}
