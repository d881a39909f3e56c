// The dataset's local searches, sort and filters, checked against a plain scan of the same rows.
#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StrUtils.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test {

namespace {

const Variant kNull = Null();

Variant S(const char* text) { return Variant(String(text)); }

// ID, NAME (8-bit text), W (UTF-16 text), N (integer); nulls, case variants and Korean text.
TRows LocateRows() {
  const Variant names[] = {S("apple"), S("Apple"), S("APPLE"),  S("banana"), S("Banana"),  S("cherry"),
                           S("김치"),  S("김밥"),  S("가나다"), kNull,       S("ap"),      S("ban"),
                           S("apple"), S("김치"),  kNull,       S("Cherry"), S("bananas"), S("")};
  TRows rows;
  Integer id = 1;
  for (const Variant& name : names) {
    const Variant n = id % 5 == 0 ? Variant() : Variant(id % 3);
    rows.push_back({Variant(id), name, name, n});
    ++id;
  }
  return rows;
}

TOwned<TTestDataSet> LocateDataSet() {
  auto ds = MakeDataSet({{"ID", dtInt32}, {"NAME", dtAnsiText, 20}, {"W", dtWideText, 20}, {"N", dtInt32}},
                        LocateRows());
  return ds;
}

String Lower(String s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

WideString LowerWide(WideString s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}

// An empty partial key stands for the whole of an 8-bit value but for any UTF-16 one.
bool TextMatches(String key, String value, bool ci, bool partial) {
  if (key.empty()) partial = false;
  if (ci) key = Lower(key), value = Lower(value);
  return partial ? value.size() >= key.size() && value.compare(0, key.size(), key) == 0 : value == key;
}

bool TextMatches(WideString key, WideString value, bool ci, bool partial) {
  if (ci) key = LowerWide(key), value = LowerWide(value);
  return partial ? value.size() >= key.size() && value.compare(0, key.size(), key) == 0 : value == key;
}

// Key of one field of the oracle: a text key, an integer key or null.
struct TKey {
  const char* field;
  Variant value;
};

bool Matches(TDataSet* ds, const std::vector<TKey>& keys, bool ci, bool partial) {
  for (const TKey& key : keys) {
    TField* field = ds->FieldByName(key.field);
    const bool keyNull = VarIsNull(key.value) || VarIsEmpty(key.value);
    if (field->IsNull() || keyNull) {
      if (field->IsNull() != keyNull) return false;
      continue;
    }
    if (String(key.field) == "N") {
      if (field->AsInteger() != VarToInteger(key.value)) return false;
    } else if (String(key.field) == "W") {
      if (!TextMatches(VarToWideStr(key.value), field->AsWideString(), ci, partial)) return false;
    } else if (!TextMatches(VarToStr(key.value), field->AsString(), ci, partial)) {
      return false;
    }
  }
  return true;
}

// The ID of the first row in the dataset's order matching the keys, by walking it; 0 for none.
Integer ScanFor(TDataSet* ds, const std::vector<TKey>& keys, bool ci, bool partial) {
  for (ds->First(); !ds->Eof(); ds->Next())
    if (Matches(ds, keys, ci, partial)) return ds->FieldByName("ID")->AsInteger();
  return 0;
}

Variant KeyValues(const std::vector<TKey>& keys) {
  if (keys.size() == 1) return keys[0].value;
  Variant values = VarArrayCreate({0, static_cast<Integer>(keys.size()) - 1}, varVariant);
  for (std::size_t i = 0; i < keys.size(); ++i) VarArrayPut(values, keys[i].value, {static_cast<Integer>(i)});
  return values;
}

String KeyNames(const std::vector<TKey>& keys) {
  String names;
  for (const TKey& key : keys) names += (names.empty() ? "" : ";") + String(key.field);
  return names;
}

String Describe(const String& index, const std::vector<TKey>& keys, bool ci, bool partial) {
  String text = "index '" + index + "' keys";
  for (const TKey& key : keys)
    text += " " + String(key.field) + "=" + (VarIsNull(key.value) ? String("<null>") : VarToStr(key.value));
  return text + (ci ? " ci" : "") + (partial ? " partial" : "");
}

}  // namespace

// ---- Locate against the scan: every sort, every option, nulls, Korean text and partial keys

TEST(MemDataSetLocate, AgreesWithAPlainScan) {
  const char* indexes[] = {
      "",  "NAME",  "NAME CIS", "NAME DESC", "NAME DESC CIS", "N;NAME", "N DESC;NAME CIS",
      "W", "W CIS", "NAME BIN", "N"};
  const Variant texts[] = {S("apple"),  S("APPLE"), S("ap"), S("Ban"), S("김"),    S("김치"),
                           S("가나다"), S("zzz"),   kNull,   S(""),    S("cherry")};
  const Variant numbers[] = {Variant(0), Variant(1), Variant(2), kNull, Variant(7)};
  std::vector<std::vector<TKey>> keySets;
  for (const Variant& t : texts) {
    keySets.push_back({{"NAME", t}});
    keySets.push_back({{"W", t}});
    for (const Variant& n : numbers) {
      keySets.push_back({{"N", n}, {"NAME", t}});
      keySets.push_back({{"NAME", t}, {"N", n}});
    }
  }
  for (const Variant& n : numbers) keySets.push_back({{"N", n}});

  auto ds = LocateDataSet();
  ds->Open();
  for (const char* index : indexes) {
    ds->SetIndexFieldNames(index);
    for (const auto& keys : keySets)
      for (int opt = 0; opt < 4; ++opt) {
        const bool ci = (opt & 1) != 0;
        const bool partial = (opt & 2) != 0;
        TLocateOptions options;
        if (ci) options.Include(loCaseInsensitive);
        if (partial) options.Include(loPartialKey);
        const Integer expected = ScanFor(ds.get(), keys, ci, partial);
        ds->First();
        ds->Next();
        const Integer before = ds->FieldByName("ID")->AsInteger();
        const bool found = ds->Locate(KeyNames(keys), KeyValues(keys), options);
        const String what = Describe(index, keys, ci, partial);
        EXPECT_EQ(found, expected != 0) << what;
        EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), found ? expected : before) << what;
      }
  }
}

// ---- Locate's key lists

TEST(MemDataSetLocate, KeyListsAndNames) {
  auto ds = LocateDataSet();
  ds->Open();
  // An unknown name is skipped: the search runs on the others.
  EXPECT_TRUE(ds->Locate("NOPE;NAME", S("cherry"), {}));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 6);
  // Missing values are null, which match only nulls: no nameless row has N = 2; row 10 has neither.
  ds->First();
  EXPECT_FALSE(ds->Locate("N;NAME", VarArrayOf({Variant(2)}), {}));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
  EXPECT_TRUE(ds->Locate("NAME;N", VarArrayOf({kNull}), {}));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 10);
  // A one-element list for one key is its value.
  EXPECT_TRUE(ds->Locate("NAME", VarArrayOf({S("banana")}), {}));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
  // No usable key field finds nothing and does not move.
  ds->First();
  EXPECT_FALSE(ds->Locate("NOPE", S("x"), {}));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
}

// A case-sensitive key on a case-insensitive sort is scanned; a case-insensitive one bisected.
TEST(MemDataSetLocate, CaseInsensitiveSortTakesBothKeys) {
  auto ds = LocateDataSet();
  ds->SetIndexFieldNames("NAME CIS");
  ds->Open();
  EXPECT_TRUE(ds->Locate("NAME", S("APPLE"), {}));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  EXPECT_TRUE(ds->Locate("NAME", S("APPLE"), TLocateOptions{loCaseInsensitive}));
  EXPECT_EQ(Lower(ds->FieldByName("NAME")->AsString()), "apple");
  EXPECT_FALSE(ds->Locate("NAME", S("APPLe"), {}));
}

// Nearest, from-next and backwards, the bits the query dataset's extended locate passes.
TEST(MemDataSetLocate, ExtendedOptions) {
  auto ds =
      MakeDataSet({{"ID", dtInt32}, {"NAME", dtAnsiText, 10}},
                  {{Variant(1), S("b")}, {Variant(2), S("d")}, {Variant(3), S("b")}, {Variant(4), S("f")}});
  TMemDataSet* loc = ds.get();
  ds->Open();
  TFieldDesc* name = ds->Store()->FieldByName("NAME");
  auto idAfter = [&](const Variant& key, Integer options) -> Integer {
    if (!loc->LocateRecord(std::vector<TFieldDesc*>{name}, key, options, false)) return 0;
    ds->Resync({rmExact, rmCenter});
    return ds->FieldByName("ID")->AsInteger();
  };
  struct Case {
    const char* index;
    Integer startId;
    const char* key;
    Integer options;
    Integer id;  // 0: not found; -1: found past the end
  };
  const Case cases[] = {
      {"", 1, "b", TMemDataSet::lxNext, 3},
      {"", 3, "b", TMemDataSet::lxNext, 0},
      {"", 4, "b", TMemDataSet::lxUp, 3},
      {"", 3, "b", TMemDataSet::lxUp, 1},
      {"NAME", 1, "c", TMemDataSet::lxNearest, 2},
      {"NAME", 1, "z", TMemDataSet::lxNearest, -1},
      {"NAME", 1, "b", TMemDataSet::lxNearest, 1},
      {"NAME", 1, "b", TMemDataSet::lxNext, 3},
      {"", 1, "d", TMemDataSet::lxPartialCompare, 2},
      {"", 1, "D", TMemDataSet::lxPartialCompare | TMemDataSet::lxCaseInsensitive, 2},
  };
  for (const Case& c : cases) {
    ds->SetIndexFieldNames(c.index);
    ASSERT_TRUE(ds->Locate("ID", Variant(c.startId), {}));
    const String what = String(c.index) + " from " + IntToStr(c.startId) + " key " + c.key;
    if (c.id == -1) {
      EXPECT_TRUE(loc->LocateRecord(std::vector<TFieldDesc*>{name}, S(c.key), c.options, false)) << what;
    } else {
      EXPECT_EQ(idAfter(S(c.key), c.options), c.id) << what;
    }
  }
}

// ---- Lookup

TEST(MemDataSetLocate, LookupDoesNotMove) {
  auto ds = LocateDataSet();
  ds->Open();
  ds->Next();
  EXPECT_EQ(VarToStr(ds->Lookup("NAME", S("cherry"), "ID")), "6");
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
  EXPECT_TRUE(VarIsNull(ds->Lookup("NAME", S("none"), "ID")));
  const Variant both = ds->Lookup("N;NAME", VarArrayOf({Variant(1), S("김치")}), "ID;W");
  ASSERT_TRUE(VarIsArray(both));
  EXPECT_EQ(VarToInteger(VarArrayGet(both, {0})), 7);
  EXPECT_EQ(VarToWideStr(VarArrayGet(both, {1})), VarToWideStr(S("김치")));
  // Key matching is exact: no case folding, no prefix.
  EXPECT_TRUE(VarIsNull(ds->Lookup("NAME", S("CHERRY"), "ID")));
  EXPECT_TRUE(VarIsNull(ds->Lookup("NAME", S("che"), "ID")));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
}

// ---- key values

TEST(MemDataSetLocate, KeyValueBuffers) {
  auto ds = LocateDataSet();
  TMemDataSet::TLocateKey key;
  ds->VariantToFieldBuffer(kNull, true, dtInt32, key);
  EXPECT_TRUE(key.IsNull());
  ds->VariantToFieldBuffer(S("12"), false, dtInt32, key);
  EXPECT_EQ(key.DataType, dtAnsiText);
  EXPECT_EQ(key.Length, 2);
  ds->VariantToFieldBuffer(S("12"), true, dtInt16, key);
  EXPECT_EQ(key.DataType, dtInt16);
  EXPECT_EQ(key.Buffer.size(), 4u);
  ds->VariantToFieldBuffer(Variant(WideString(u"김치")), false, dtWideText, key);
  EXPECT_EQ(key.DataType, dtWideText);
  EXPECT_EQ(key.Length, 2);
  ds->VariantToFieldBuffer(Variant(2.5), true, dtDate, key);
  EXPECT_EQ(key.DataType, dtDouble);
  ds->VariantToFieldBuffer(S(""), false, dtFixedBytes, key);
  EXPECT_FALSE(key.IsNull());
  EXPECT_EQ(key.Length, 0);
  EXPECT_EQ(RaisedMessage<EConvertError>([&] { ds->VariantToFieldBuffer(S("x"), true, dtObject, key); }),
            "Cannot convert type");
  EXPECT_NE(RaisedMessage<EAssertionFailed>([&] {
              ds->VariantToFieldBuffer(Variant(3), true, dtVarBytes, key);
            }).find("Assertion failure"),
            std::string::npos);
  // A text that does not parse for a bisected number key falls back to the scan.
  ds->SetIndexFieldNames("N");
  ds->Open();
  EXPECT_FALSE(ds->Locate("N", S("x"), {}));
  EXPECT_TRUE(ds->Locate("N", S("2"), {}));
  EXPECT_EQ(ds->FieldByName("N")->AsInteger(), 2);
}

// ---- sorting

TEST(MemDataSetLocate, IndexFieldNames) {
  auto ds = LocateDataSet();
  ds->Open();
  ds->SetIndexFieldNames("NAME DESC");
  ds->First();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "김치");
  ds->Last();
  EXPECT_TRUE(ds->FieldByName("NAME")->IsNull());
  ds->SetIndexFieldNames("NAME DESC");  // the same text: no change
  EXPECT_TRUE(ds->FieldByName("NAME")->IsNull());
  EXPECT_EQ(RaisedMessage<Exception>([&] { ds->SetIndexFieldNames("NOPE"); }), "Field NOPE not found");
  ds->SetIndexFieldNames("");
  ds->First();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
}

// ---- filters

namespace {

struct TOddFilter {
  Integer calls = 0;
  bool raise = false;
  Integer unbound = 0;  // calls made before the dataset had its fields
  void Filter(TDataSet* ds, bool& accept) {
    ++calls;
    if (ds->FindField("ID") == nullptr) ++unbound;
    accept = ds->FieldByName("ID")->AsInteger() % 2 == 1;
    if (raise) throw Exception("refused");
  }
};

std::vector<Integer> Ids(TDataSet* ds) {
  std::vector<Integer> ids;
  for (ds->First(); !ds->Eof(); ds->Next()) ids.push_back(ds->FieldByName("ID")->AsInteger());
  return ids;
}

}  // namespace

TEST(MemDataSetLocate, FilterTextAndHandler) {
  auto ds = LocateDataSet();
  ds->Open();
  ds->SetFilter("ID > 15");
  EXPECT_EQ(Ids(ds.get()).size(), 18u);  // not filtered yet
  ds->SetFiltered(true);
  EXPECT_EQ(Ids(ds.get()), (std::vector<Integer>{16, 17, 18}));
  EXPECT_EQ(ds->RecordCount(), 3);
  ds->SetFilter("  ");
  EXPECT_EQ(Ids(ds.get()).size(), 18u);

  TOddFilter odd;
  ds->SetOnFilterRecord(MakeMethod<&TOddFilter::Filter>(&odd));
  EXPECT_EQ(Ids(ds.get()), (std::vector<Integer>{1, 3, 5, 7, 9, 11, 13, 15, 17}));
  EXPECT_GT(odd.calls, 0);
  // Locate and Lookup see only the filtered rows.
  EXPECT_FALSE(ds->Locate("ID", Variant(4), {}));
  EXPECT_TRUE(VarIsNull(ds->Lookup("ID", Variant(4), "NAME")));
  EXPECT_EQ(VarToStr(ds->Lookup("ID", Variant(3), "NAME")), "APPLE");
  ds->SetFilter("ID < 6");
  EXPECT_EQ(Ids(ds.get()), (std::vector<Integer>{1, 3, 5}));
  ds->SetFiltered(false);
  EXPECT_EQ(Ids(ds.get()).size(), 18u);
}

// A filter that raises (a text that does not parse, or a value it cannot compare, met part way
// through the rows) is not left installed: the dataset keeps the filter it had, its count and
// record numbers agree with what a walk shows, and the walk does not raise again.
TEST(MemDataSetLocate, AFilterThatRaisesLeavesThePreviousOneInPlace) {
  struct Case {
    const char* previous;  // nullptr: not filtered before
    const char* raising;
  };
  const Case cases[] = {
      {"ID > 12", "N = 1 OR NAME > 5"}, {"ID > 12", "ID >"}, {"", "N = 1 OR NAME > 5"},
      {nullptr, "N = 1 OR NAME > 5"},   {nullptr, "ID >"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.previous != nullptr ? c.previous : "unfiltered") << " -> "
                                    << c.raising);
    auto ds = LocateDataSet();
    ds->Open();
    if (c.previous != nullptr) {
      ds->SetFilter(c.previous);
      ds->SetFiltered(true);
    }
    const std::vector<Integer> before = Ids(ds.get());
    ds->Last();
    if (c.previous != nullptr) {
      EXPECT_NE(RaisedMessage<Exception>([&] { ds->SetFilter(c.raising); }), "<none>");
      EXPECT_EQ(ds->Filter(), c.previous);
      EXPECT_TRUE(ds->Filtered());
    } else {
      ds->SetFilter(c.raising);
      EXPECT_NE(RaisedMessage<Exception>([&] { ds->SetFiltered(true); }), "<none>");
      EXPECT_FALSE(ds->Filtered());
    }
    EXPECT_EQ(RaisedMessage<Exception>([&] { EXPECT_EQ(Ids(ds.get()), before); }), "<none>");
    EXPECT_EQ(ds->RecordCount(), static_cast<Integer>(before.size()));
    ds->Last();
    EXPECT_EQ(ds->RecNo(), static_cast<Integer>(before.size()));
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), before.back());
  }
}

TEST(MemDataSetLocate, FilterHandlerExceptionIsHandled) {
  auto ds = LocateDataSet();
  TOddFilter odd;
  odd.raise = true;
  ds->SetOnFilterRecord(MakeMethod<&TOddFilter::Filter>(&odd));
  ds->SetFiltered(true);
  ds->Open();
  // The handler cleared the flag for even rows before raising; odd rows stay accepted.
  EXPECT_EQ(Ids(ds.get()), (std::vector<Integer>{1, 3, 5, 7, 9, 11, 13, 15, 17}));
}

TEST(MemDataSetLocate, FilterHandlerSetBeforeOpenRunsOnBoundFields) {
  struct Case {
    bool handlerFirst;
    bool raise;
  };
  for (const Case c : {Case{true, false}, Case{false, false}, Case{false, true}}) {
    SCOPED_TRACE(testing::Message() << "handler first " << c.handlerFirst << ", raise " << c.raise);
    auto ds = LocateDataSet();
    TOddFilter odd;
    odd.raise = c.raise;
    if (c.handlerFirst) ds->SetOnFilterRecord(MakeMethod<&TOddFilter::Filter>(&odd));
    ds->SetFiltered(true);
    if (!c.handlerFirst) ds->SetOnFilterRecord(MakeMethod<&TOddFilter::Filter>(&odd));
    EXPECT_EQ(odd.calls, 0);
    ds->Open();
    EXPECT_EQ(odd.unbound, 0);
    EXPECT_EQ(ds->RecordCount(), 9);
    EXPECT_EQ(Ids(ds.get()), (std::vector<Integer>{1, 3, 5, 7, 9, 11, 13, 15, 17}));
    // Closed again, the handler goes with the flag: the next open shows every row.
    ds->Close();
    ds->SetFiltered(false);
    ds->Open();
    EXPECT_EQ(Ids(ds.get()).size(), 18u);
    EXPECT_EQ(odd.unbound, 0);
  }
}

TEST(MemDataSetLocate, FindHonoursTheFilterWhileUnfiltered) {
  auto ds = LocateDataSet();
  ds->Open();
  ds->SetFilter("N = 2");
  ASSERT_FALSE(ds->Filtered());
  ASSERT_TRUE(ds->FindFirst());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
  ASSERT_TRUE(ds->FindNext());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 8);
  ASSERT_TRUE(ds->FindLast());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 17);
  ASSERT_TRUE(ds->FindPrior());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 14);
  // The filter is gone again afterwards.
  EXPECT_EQ(Ids(ds.get()).size(), 18u);
}

// Hears a change of its store's data from the calculated fields' handler, once when asked, and
// counts the plain resynchronisations.
class TChangedDataSet : public TTestDataSet {
  HALVOY_CLASS(TChangedDataSet, TTestDataSet)
 public:
  using TTestDataSet::DoDataChanged;
  using TTestDataSet::TTestDataSet;
  void Resync(TResyncMode mode) override {
    if (mode == TResyncMode{}) ++plainResyncs;
    TTestDataSet::Resync(mode);
  }
  void OnCalc(TDataSet* ds) {
    ds->FieldByName("TWICE")->SetAsInteger(ds->FieldByName("ID")->AsInteger() * 2);
    if (changeOnce) {
      changeOnce = false;
      DoDataChanged();
    }
  }
  int plainResyncs = 0;
  bool changeOnce = false;
};

HALVOY_CLASS_IMPL(TChangedDataSet, TTestDataSet)

TEST(MemDataSetLocate, DataChangedDuringASearchResyncsAfterIt) {
  auto ds = MakeOwned<TChangedDataSet>(nullptr);
  auto* store = Create<TTestRecordSet>();
  store->specs = {{"ID", dtInt32}};
  TRows rows;
  for (Integer id = 1; id <= 8; ++id) rows.push_back({Variant(id)});
  store->fill = FillRows(rows);
  ds->SetData(store);
  AddField<TIntegerField>(ds.get(), "ID");
  AddField<TIntegerField>(ds.get(), "TWICE", fkCalculated);
  ds->OnCalcFields = MakeMethod<&TChangedDataSet::OnCalc>(ds.get());
  ds->Open();
  ds->SetRecNo(2);

  // Outside a search the buffers follow at once; the current row stays.
  ds->plainResyncs = 0;
  ds->DoDataChanged();
  EXPECT_EQ(ds->plainResyncs, 1);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);

  // A search over a calculated key hears the change on its first candidate: it goes on
  // undisturbed and the buffers follow once, after it.
  struct Case {
    bool keepPlace;
    Integer twice;
    bool found;
    Integer id;  // the current row afterwards
  };
  const Case cases[] = {{false, 12, true, 6}, {true, 14, true, 6}, {false, 5, false, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.twice);
    ds->plainResyncs = 0;
    ds->changeOnce = true;
    bool found;
    if (c.keepPlace) {
      TFieldDesc* twice = ds->GetFieldDesc(ds->FieldByName("TWICE"));
      found = ds->LocateRecord(std::vector<TFieldDesc*>{twice}, Variant(c.twice), 0, true);
      ds->Resync({rmExact, rmCenter});
    } else {
      found = ds->Locate("TWICE", Variant(c.twice), {});
    }
    EXPECT_EQ(found, c.found);
    EXPECT_FALSE(ds->changeOnce);
    EXPECT_EQ(ds->plainResyncs, 1);
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), c.id);
    EXPECT_EQ(ds->FieldByName("TWICE")->AsInteger(), 2 * c.id);
  }
  // No change, no extra resynchronisation.
  ds->plainResyncs = 0;
  EXPECT_TRUE(ds->Locate("TWICE", Variant(4), {}));
  EXPECT_EQ(ds->plainResyncs, 0);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
}

TEST(MemDataSetLocate, FindWhileUnfilteredThenScrollSeesEveryRow) {
  // A control showing several rows keeps a ring of buffers around the found one.
  auto ds = LocateDataSet();
  auto source = MakeOwned<TDataSource>(nullptr);
  source->SetDataSet(ds.get());
  auto link = MakeOwned<TDataLink>();
  link->SetDataSource(source.get());
  link->SetBufferCount(5);
  ds->Open();
  ds->SetFilter("N = 2");
  struct Case {
    const char* name;
    bool (TDataSet::*find)();
    bool forward;
    std::vector<Integer> ids;  // the found row, then two steps on
  };
  const Case cases[] = {
      {"FindFirst", &TDataSet::FindFirst, true, {2, 3, 4}},
      {"FindNext", &TDataSet::FindNext, true, {8, 9, 10}},
      {"FindLast", &TDataSet::FindLast, false, {17, 16, 15}},
      {"FindPrior", &TDataSet::FindPrior, false, {14, 13, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE((ds.get()->*c.find)());
    std::vector<Integer> ids{ds->FieldByName("ID")->AsInteger()};
    const auto step = [&](bool forward) {
      if (forward)
        ds->Next();
      else
        ds->Prior();
    };
    for (int i = 0; i < 2; ++i) {
      step(c.forward);
      ids.push_back(ds->FieldByName("ID")->AsInteger());
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(ds->RecNo(), c.ids.back());
    for (int i = 0; i < 2; ++i) step(!c.forward);  // back on the found row for the next search
  }
  link->SetDataSource(nullptr);
}

}  // namespace halvoy::test
