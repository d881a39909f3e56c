// Inserts, cancels, edits and deletes on a dataset of rows 1..60 (fields ID, NAME), checked
// against a list of the rows; shared by the query tests over the fake provider and the server.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"

namespace halvoy::test {

// How a query reads its rows.
enum TFetchMode { fmFetchAll, fmBlocks, fmSmartFetch, fmLiveBlock };
inline constexpr TFetchMode kFetchModes[] = {fmFetchAll, fmBlocks, fmSmartFetch, fmLiveBlock};

inline const char* FetchModeName(TFetchMode mode) {
  switch (mode) {
    case fmFetchAll: return "fetch all";
    case fmBlocks: return "blocks of 25";
    case fmSmartFetch: return "smart fetch";
    case fmLiveBlock: return "live block";
  }
  return "?";
}

inline constexpr Integer kWalkRows = 60;

inline Integer CurrentId(TDataSet* dataSet) { return dataSet->FieldByName("ID")->AsInteger(); }

inline std::string IdsText(const std::vector<Integer>& ids) {
  std::string text;
  for (const Integer id : ids) text += std::to_string(id) + " ";
  return text;
}

inline std::vector<Integer> FirstIds() {
  std::vector<Integer> ids;
  for (Integer i = 1; i <= kWalkRows; ++i) ids.push_back(i);
  return ids;
}

// Every row from the first on; the rows back from the last follow when they differ.
inline std::string WalkBothWays(TDataSet* dataSet) {
  std::vector<Integer> forward;
  for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) forward.push_back(CurrentId(dataSet));
  std::vector<Integer> backward;
  for (dataSet->Last(); !dataSet->Bof(); dataSet->Prior()) backward.push_back(CurrentId(dataSet));
  std::reverse(backward.begin(), backward.end());
  return forward == backward ? IdsText(forward) : IdsText(forward) + "| back: " + IdsText(backward);
}

// A grid's window over a dataset: a data source and a link of that many buffers.
class TWalkGrid {
 public:
  // Shows the dataset in a window of window buffers; one buffer is the dataset's own, no grid.
  void Show(TDataSet* dataSet, Integer window) {
    Clear();
    if (window <= 1) return;
    source_ = MakeOwned<TDataSource>(nullptr);
    source_->SetDataSet(dataSet);
    link_ = MakeOwned<TDataLink>();
    link_->SetBufferCount(window);
    link_->SetDataSource(source_.get());
  }
  void Clear() {
    link_.reset();
    source_.reset();
  }
  // Reads every field of every buffer the window shows, as a grid paints it.
  void Paint(TDataSet* dataSet) {
    const Integer active = link_ != nullptr ? link_->ActiveRecord() : 0;
    for (Integer i = 0; i < (link_ != nullptr ? link_->RecordCount() : 1); ++i) {
      if (link_ != nullptr) link_->SetActiveRecord(i);
      for (Integer f = 0; f < dataSet->FieldCount(); ++f) dataSet->Fields()->Fields(f)->AsString();
    }
    if (link_ != nullptr) link_->SetActiveRecord(active);
  }

 private:
  TOwned<TDataSource> source_;
  TOwned<TDataLink> link_;
};

// Where the cursor stands when an insert begins (rows read in blocks of 25), and the row it shows.
struct TInsertPlace {
  const char* what;
  void (*go)(TDataSet*);
  Integer id;
};

inline constexpr TInsertPlace kInsertPlaces[] = {
    {"the first row", [](TDataSet*) {}, 1},
    {"mid-block", [](TDataSet* q) { q->MoveBy(10); }, 11},
    {"the last row read before more are", [](TDataSet* q) { q->MoveBy(24); }, 25},
    {"the first row of the next block", [](TDataSet* q) { q->MoveBy(25); }, 26},
    {"mid-way in the second block", [](TDataSet* q) { q->MoveBy(30); }, 31},
    {"back from the last row",
     [](TDataSet* q) {
       q->Last();
       q->MoveBy(-29);
     },
     31},
    {"found by its key", [](TDataSet* q) { q->Locate("ID", 31, {}); }, 31},
    {"by its number", [](TDataSet* q) { q->SetRecNo(31); }, 31},
    {"the last row, at Eof",
     [](TDataSet* q) {
       q->Last();
       q->Next();
     },
     60},
};

// From the place, an insert cancelled, an append cancelled, and an insert posted and deleted again
// each leave the cursor, the count and the rows as a user expects. open gives a dataset freshly
// open over rows 1..60; paint reads what a grid shows.
inline void CheckInsertsAt(const TInsertPlace& place, const std::function<TDataSet*()>& open,
                           const std::function<void()>& paint) {
  const std::string allRows = IdsText(FirstIds());
  TDataSet* q = open();
  place.go(q);
  ASSERT_EQ(CurrentId(q), place.id);
  const Integer recNo = q->RecNo();
  const Integer count = q->RecordCount();
  {
    SCOPED_TRACE("Insert then Cancel");
    q->Insert();
    paint();
    q->FieldByName("ID")->SetAsInteger(1000);
    paint();
    q->Cancel();
    paint();
    EXPECT_EQ(CurrentId(q), place.id);
    EXPECT_EQ(q->RecNo(), recNo);
    EXPECT_EQ(q->RecordCount(), count);
    // The neighbours are where they were.
    if (place.id < kWalkRows) {
      q->Next();
      EXPECT_EQ(CurrentId(q), place.id + 1);
      q->Prior();
    }
    if (place.id > 1) {
      q->Prior();
      EXPECT_EQ(CurrentId(q), place.id - 1);
    }
    EXPECT_EQ(WalkBothWays(q), allRows);
    EXPECT_EQ(q->RecordCount(), kWalkRows);
  }
  {
    SCOPED_TRACE("Append then Cancel");
    q = open();
    place.go(q);
    q->Append();
    q->FieldByName("ID")->SetAsInteger(1000);
    q->Cancel();
    EXPECT_EQ(CurrentId(q), kWalkRows);
    EXPECT_EQ(q->RecNo(), kWalkRows);
    EXPECT_EQ(q->RecordCount(), kWalkRows);
    EXPECT_EQ(WalkBothWays(q), allRows);
  }
  {
    SCOPED_TRACE("Insert and Post, then Delete");
    q = open();
    place.go(q);
    q->Insert();
    q->FieldByName("ID")->SetAsInteger(1000);
    q->FieldByName("NAME")->SetAsString("new");
    q->Post();
    EXPECT_EQ(CurrentId(q), 1000);
    EXPECT_EQ(q->FieldByName("NAME")->AsString(), "new");
    EXPECT_EQ(q->RecNo(), recNo);
    EXPECT_EQ(q->RecordCount(), count + 1);
    q->Delete();
    EXPECT_EQ(CurrentId(q), place.id);
    EXPECT_EQ(q->RecNo(), recNo);
    EXPECT_EQ(q->RecordCount(), count);
    EXPECT_EQ(WalkBothWays(q), allRows);
    EXPECT_EQ(q->RecordCount(), kWalkRows);
  }
}

// A step of a walk: what is done, and the number it takes (a distance, or a row's place).
struct TEditStep {
  enum TKind { MoveBy, InsertCancel, AppendCancel, InsertPost, Delete, EditPost, EditCancel, Locate } kind;
  Integer arg = 0;
};

inline std::string StepsText(const std::vector<TEditStep>& steps) {
  static const char* const names[] = {"MoveBy", "Insert+Cancel", "Append+Cancel", "Insert+Post",
                                      "Delete", "Edit+Post",     "Edit+Cancel",   "Locate"};
  std::string text;
  for (const TEditStep& step : steps) {
    text += names[step.kind];
    if (step.kind == TEditStep::MoveBy || step.kind == TEditStep::Locate)
      text += "(" + std::to_string(step.arg) + ")";
    text += " ";
  }
  return text;
}

// count steps drawn from seed: moves, inserts and appends cancelled or posted, edits, deletes and
// searches.
inline std::vector<TEditStep> RandomEditSteps(unsigned seed, Integer count) {
  unsigned state = seed;
  auto random = [&state](unsigned n) {
    state = state * 1103515245u + 12345u;
    return static_cast<Integer>((state >> 16) % n);
  };
  static constexpr TEditStep::TKind kinds[] = {
      TEditStep::MoveBy,       TEditStep::MoveBy,     TEditStep::InsertCancel,
      TEditStep::AppendCancel, TEditStep::InsertPost, TEditStep::Delete,
      TEditStep::EditPost,     TEditStep::EditCancel, TEditStep::Locate};
  std::vector<TEditStep> steps;
  for (Integer n = 0; n < count; ++n) {
    const TEditStep::TKind kind = kinds[random(9)];
    steps.push_back({kind, kind == TEditStep::MoveBy ? random(30) - 10 : random(1000)});
  }
  return steps;
}

// Runs the steps on q, freshly open over rows 1..60; the first place where it and the list of
// rows part, or "". countsAll: the count is every row's (else only the rows read so far).
inline std::string EditWalkDiffers(TDataSet* q, bool countsAll, const std::vector<TEditStep>& steps) {
  std::vector<Integer> model = FirstIds();
  std::size_t at = 0;
  Integer nextId = 1000;
  Integer done = 0;
  auto where = [&done] { return "after step " + std::to_string(done) + ": "; };
  try {
    for (const TEditStep& step : steps) {
      ++done;
      switch (step.kind) {
        case TEditStep::MoveBy:
          q->MoveBy(step.arg);
          at = static_cast<std::size_t>(std::clamp<Integer>(static_cast<Integer>(at) + step.arg, 0,
                                                            static_cast<Integer>(model.size()) - 1));
          break;
        case TEditStep::InsertCancel:
          q->Insert();
          q->FieldByName("ID")->SetAsInteger(999);
          q->Cancel();
          break;
        case TEditStep::AppendCancel:
          q->Append();
          q->Cancel();
          at = model.size() - 1;
          break;
        case TEditStep::InsertPost:
          q->Insert();
          q->FieldByName("ID")->SetAsInteger(nextId);
          q->Post();
          model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), nextId++);
          break;
        case TEditStep::Delete:
          q->Delete();
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
          if (at == model.size()) --at;
          break;
        case TEditStep::EditPost:
          q->Edit();
          q->FieldByName("NAME")->SetAsString("edited");
          q->Post();
          break;
        case TEditStep::EditCancel:
          q->Edit();
          q->FieldByName("NAME")->SetAsString("dropped");
          q->Cancel();
          break;
        case TEditStep::Locate: {
          const Integer id = model[static_cast<std::size_t>(step.arg) % model.size()];
          if (!q->Locate("ID", id, {})) return where() + std::to_string(id) + " not found";
          at = static_cast<std::size_t>(std::find(model.begin(), model.end(), id) - model.begin());
          break;
        }
      }
      if (CurrentId(q) != model[at])
        return where() + "on " + std::to_string(CurrentId(q)) + ", not " + std::to_string(model[at]);
      if (countsAll && q->RecordCount() != static_cast<Integer>(model.size()))
        return where() + std::to_string(q->RecordCount()) + " rows, not " + std::to_string(model.size());
    }
  } catch (const Exception& e) {
    return "step " + std::to_string(done) + " raised " + std::string(e.Message());
  }
  const std::string walked = WalkBothWays(q);
  if (walked != IdsText(model)) return "the rows are " + walked;
  if (q->RecordCount() != static_cast<Integer>(model.size()))
    return "the count is " + std::to_string(q->RecordCount());
  return "";
}

// Random walks from seeds 1..seeds, each run on a query differs(steps) opens afresh; a walk that
// fails is cut down to the steps that still make it fail and reported with them.
inline void CheckEditWalks(unsigned seeds,
                           const std::function<std::string(const std::vector<TEditStep>&)>& differs) {
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    std::vector<TEditStep> steps = RandomEditSteps(seed, 40);
    std::string failure = differs(steps);
    if (failure.empty()) continue;
    for (std::size_t i = steps.size(); i-- > 0;) {
      std::vector<TEditStep> fewer = steps;
      fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
      const std::string still = differs(fewer);
      if (!still.empty()) {
        steps = std::move(fewer);
        failure = still;
      }
    }
    ADD_FAILURE() << "seed " << seed << ": " << StepsText(steps) << ": " << failure;
  }
}

// A dataset freshly open over rows 1..60, read as the mode says and shown in a window of the
// given number of buffers.
using TOpenForWalk = std::function<TDataSet*(TFetchMode mode, Integer window)>;

// CheckInsertsAt every place, in every mode, with one buffer and in a grid's window of eight.
inline void CheckInsertsEverywhere(const TOpenForWalk& open, const std::function<void()>& paint) {
  for (TFetchMode mode : kFetchModes) {
    for (Integer window : {1, 8}) {
      for (const TInsertPlace& place : kInsertPlaces) {
        SCOPED_TRACE(testing::Message()
                     << FetchModeName(mode) << ", window " << window << ", " << place.what);
        CheckInsertsAt(
            place, [&] { return open(mode, window); }, paint);
      }
    }
  }
}

// CheckEditWalks in every mode, with one buffer and in a grid's window of eight.
inline void CheckEditWalksEverywhere(unsigned seeds, const TOpenForWalk& open) {
  for (TFetchMode mode : kFetchModes) {
    for (Integer window : {1, 8}) {
      SCOPED_TRACE(testing::Message() << FetchModeName(mode) << ", window " << window);
      CheckEditWalks(seeds, [&](const std::vector<TEditStep>& steps) {
        return EditWalkDiffers(open(mode, window), mode != fmBlocks, steps);
      });
    }
  }
}

// In the modes that read rows by key (smart fetch, live block), with a grid's window of eight: rows
// 29 and 40, deleted on the server by remove after the keys were read, go when a grid painting at
// row 31 reads their data; the cursor stays on row 31, and an insert cancelled there leaves the
// cursor, its number, the rows and the count.
inline void CheckRowsGoneWhileAGridPaints(const TOpenForWalk& open,
                                          const std::function<void(const std::vector<Integer>&)>& remove,
                                          const std::function<void()>& paint) {
  const std::vector<Integer> gone = {29, 40};
  std::vector<Integer> left = FirstIds();
  left.erase(
      std::remove_if(left.begin(), left.end(),
                     [&](Integer id) { return std::find(gone.begin(), gone.end(), id) != gone.end(); }),
      left.end());
  for (TFetchMode mode : {fmSmartFetch, fmLiveBlock}) {
    SCOPED_TRACE(FetchModeName(mode));
    TDataSet* q = open(mode, 8);
    remove(gone);
    q->MoveBy(30);
    paint();
    EXPECT_EQ(CurrentId(q), 31);
    const Integer recNo = q->RecNo();
    q->Insert();
    paint();
    q->FieldByName("ID")->SetAsInteger(1000);
    q->Cancel();
    paint();
    EXPECT_EQ(q->State(), dsBrowse);
    EXPECT_EQ(CurrentId(q), 31);
    EXPECT_EQ(q->RecNo(), recNo);
    EXPECT_EQ(WalkBothWays(q), IdsText(left));
    EXPECT_EQ(q->RecordCount(), static_cast<Integer>(left.size()));
  }
}

}  // namespace halvoy::test
