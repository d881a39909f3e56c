// Filter texts and index field names typed by users reach the expression parser, the evaluator
// and the index parser; none may crash, hang or read outside the text. The first byte picks the
// filter's options.
#include <cstddef>
#include <cstdint>

#include "Common/CommonInit.h"
#include "Common/store/DalCompare.h"
#include "Common/store/DalFilter.h"
#include "platform/db/DbInit.h"
#include "platform/os/OsInit.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RtlInit.h"
#include "tests/support/TestRecordSet.h"

namespace {

using namespace halvoy;

test::TTestRecordSet* g_store = nullptr;
Byte* g_records[2] = {};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeRtl();
  InitializeDbFramework();
  InitializeOs();
  InitializeCommon();
  g_store = test::OpenStore({{"ID", dtInt32},
                             {"NAME", dtAnsiTextRef, 20},
                             {"AMOUNT", dtDouble},
                             {"FLAG", dtBoolean},
                             {"BORN", dtDate},
                             {"FIRST NAME", dtAnsiText, 10}})
                .release();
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
