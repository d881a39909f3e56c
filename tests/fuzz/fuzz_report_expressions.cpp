// A report expression is text a report designer typed: compiling it must never fail and
// evaluating it must give one of the five result kinds, with fields, variables, aggregates and
// the built-in functions all reachable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "Common/dataset/MemDataSet.h"
#include "reports/expressions/RpEnvironment.h"
#include "reports/expressions/RpExpr.h"
#include "tests/support/LibraryScope.h"
#include "tests/support/TestRecordSet.h"

namespace {

using namespace halvoy;

void Require(bool condition) {
  if (!condition) std::abort();
}

// The names an expression may reach: dataset ORDERS with ID, PRICE and NAME over three records,
// and a local environment with an aggregating variable and one that names itself.
struct TBed {
  TBed() {
    auto store = MakeOwned<test::TTestRecordSet>();
    store->specs = {{"ID", dtInt32}, {"PRICE", dtDouble}, {"NAME", dtAnsiText, 20}};
    store->Open();
    Byte* rec = store->AllocRecBuf();
    // The second name's bytes: "b", 0x81, "a" (split so the escape ends at 0x81).
    const char* names[] = {"a",
                           ("b\x81"
                            "a"),
                           ""};
    for (Integer i = 0; i < 3; ++i) {
      const Double price = i * 1.5;
      store->InitRecord(rec);
      store->PutField(store->Fields()[0], rec, &i, 0, false);
      store->PutField(store->Fields()[1], rec, &price, 0, false);
      store->PutField(store->Fields()[2], rec, names[i],
                      static_cast<Word>(std::char_traits<char>::length(names[i])), false);
      store->AppendRecord(rec);
    }
    TData::FreeRecBuf(rec);
    store->SetToBegin();
    dataSet = MakeOwned<TMemDataSet>(nullptr);
    dataSet->SetName("ORDERS");
    dataSet->SetData(store.release());
    dataSet->Open();
    list.push_back(dataSet.get());
    environment.SetDataSetList(&list);
    environment.AddVariable("TOTAL", "SUM(PRICE) + COUNT");
    environment.AddVariable("LOOP", "LOOP + 1");
    environment.PrepareAll();
  }
  TOwned<TMemDataSet> dataSet;
  TRpDataSetList list;
  TRpEvEnvironment environment;
};

TBed* bed = nullptr;

bool KnownKind(const TRpEvResult& result) {
  return static_cast<unsigned>(result.Kind) <= static_cast<unsigned>(TRpEvResultKind::rkError);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Started for the whole run; stopped when the process exits.
  static const test::TLibraryScope<test::TLibrary::Common> libraries;
  InitializeExpressions("fuzz");
  static TBed theBed;
  bed = &theBed;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const String text(reinterpret_cast<const char*>(data), size);
  // Whatever the text, compiling and releasing leave the global environment's prepares as they were.
  const int prepares = GlobalEnvironment()->PrepareCount();
  try {
    TRpEvaluator evaluator;
    evaluator.SetDataSetList(&bed->list);
    evaluator.SetLocalEnvironment(&bed->environment);
    evaluator.Compile(text);
    Require(evaluator.Compiled());
    TRpEvResult result;
    bed->dataSet->First();
    evaluator.ResetAggregates();
    // An aggregation over the records, reading the value after each step, then after a reset.
    for (; !bed->dataSet->Eof(); bed->dataSet->Next()) {
      evaluator.AggregateStep();
      evaluator.Evaluate(result);
      Require(KnownKind(result));
      RpEvResultText(result);
    }
    evaluator.ResetAggregates();
    evaluator.Evaluate(result);
    Require(KnownKind(result));
    evaluator.Release();
    Require(!evaluator.Compiled());
    Require(GlobalEnvironment()->PrepareCount() == prepares);
  } catch (const std::exception&) {
    // Only an evaluator that is not compiled may raise, and this one always is.
    std::abort();
  }
  return 0;
}
