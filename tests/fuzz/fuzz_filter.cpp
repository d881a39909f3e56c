// Filter texts and index field names typed by users reach the expression parser, the evaluator
// and the index parser; none may crash, hang or read outside the text. The first byte picks the
// filter's options.
#include <cstddef>
#include <cstdint>

#include "Common/store/DalCompare.h"
#include "Common/store/DalFilter.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/LibraryScope.h"
#include "tests/support/TestRecordSet.h"

namespace {

using namespace halvoy;

// The libraries, the store and its two records live from the first input to the end of the
// run, and go in the reverse order.
struct TFuzzState {
  test::TLibraryScope<test::TLibrary::Common> libraries;
  TOwned<test::TTestRecordSet> store = test::OpenStore({{"ID", dtInt32},
                                                        {"NAME", dtAnsiTextRef, 20},
                                                        {"AMOUNT", dtDouble},
                                                        {"FLAG", dtBoolean},
                                                        {"BORN", dtDate},
                                                        {"FIRST NAME", dtAnsiText, 10}});
  // One record of values, one of nulls.
  test::TRecBuf values{*store};
  test::TRecBuf nulls{*store};
};

TFuzzState* g_state = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static TFuzzState state;
  g_state = &state;
  TMemData& store = *state.store;
  const TFieldDescs& fields = store.Fields();
  store.SetFieldAsVariant(fields[0], state.values, Variant(7));
  store.SetFieldAsVariant(fields[1], state.values, Variant(String("x_a%")));
  store.SetFieldAsVariant(fields[2], state.values, Variant(2.5));
  store.SetFieldAsVariant(fields[3], state.values, Variant(true));
  store.SetFieldAsVariant(fields[4], state.values, VarFromDateTime(EncodeDate(2024, 3, 10)));
  store.SetFieldAsVariant(fields[5], state.values, Variant(String("a b")));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const String text(reinterpret_cast<const char*>(data + 1), size - 1);
  TMemData& store = *g_state->store;
  Byte* const records[] = {g_state->values, g_state->nulls};
  store.SetFilterCaseInsensitive(flags & 1);
  store.SetFilterNoPartialCompare(flags & 2);
  try {
    TDalObjectList columns;
    ParseIndexFieldNames(store, text, columns);
    if (columns.Count() > 0) CompareRecordsByColumns(store, columns, records[0], records[1]);
  } catch (const Exception&) {
  }
  TFilter filter(&store, text);
  try {
    filter.CreateExpression();
  } catch (const Exception&) {
    return 0;
  }
  for (Byte* rec : records) {
    try {
      EvalExpression(store, filter.Expression(), TEvalContext{rec});
    } catch (const Exception&) {
    }
  }
  return 0;
}
