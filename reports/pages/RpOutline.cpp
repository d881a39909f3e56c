/*
 * Keeps the outline entries as a flat list and turns them into a tree on request; Add and Clear
 * change only the list, so an attached tree shows them after Rebuild.
 */
#include "reports/pages/RpOutline.h"

#include <algorithm>
#include <array>

#include "platform/rtl/AnsiStrings.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TRpOutline, TObject)

void TRpOutline::Clear() { entries_.clear(); }

void TRpOutline::Add(const String& text, Integer level) {
  entries_.push_back({text.substr(0, AnsiCutLength(text, kMaxText)), level});
}

void TRpOutline::SetTreeNodes(TRpOutlineNodes* nodes) {
  tree_nodes_ = nodes;
  if (tree_nodes_ != nullptr) Rebuild();
}

void TRpOutline::Rebuild() {
  if (tree_nodes_ == nullptr) return;
  tree_nodes_->Clear();
  tree_nodes_->BeginUpdate();
  struct TEnd {
    TRpOutlineNodes* nodes;
    ~TEnd() { nodes->EndUpdate(); }
  } end{tree_nodes_};
  std::array<void*, kLevels> latest{};
  for (const TRpOutlineEntry& entry : entries_) {
    const Integer level = std::clamp<Integer>(entry.Level, 0, kLevels - 1);
    // If no entry of the level above has come yet, its slot is still null and the node lands at
    // the top: levels 0, 2 give two top nodes.
    void* parent = level == 0 ? nullptr : latest[level - 1];
    latest[level] = tree_nodes_->AddChild(parent, entry.Text);
  }
}

}  // namespace halvoy
