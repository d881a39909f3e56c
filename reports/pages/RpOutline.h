// The outline of a report run: titled entries by level, shown as a tree.
#pragma once

#include <vector>

#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// The tree a view offers for the outline; a node is an opaque handle, nullptr the top level.
class TRpOutlineNodes {
 public:
  virtual ~TRpOutlineNodes() = default;
  virtual void Clear() = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual void* AddChild(void* parent, const String& text) = 0;
};

struct TRpOutlineEntry {
  // At most kMaxText bytes, never half a double-byte character.
  String Text;
  Integer Level = 0;
};

class TRpOutline : public TObject {
  HALVOY_CLASS(TRpOutline, TObject)
 public:
  static constexpr Integer kMaxText = 51;
  static constexpr Integer kLevels = 32;

  // Frees every entry.
  void Clear();
  // The text is cut to kMaxText bytes.
  void Add(const String& text, Integer level);
  const std::vector<TRpOutlineEntry>& Entries() const noexcept { return entries_; }

  // The nodes are not owned; when given, the tree is rebuilt at once.
  void SetTreeNodes(TRpOutlineNodes* nodes);
  TRpOutlineNodes* TreeNodes() const noexcept { return tree_nodes_; }
  // Each entry becomes a child of the latest node one level up (level 0 at the top); levels
  // outside 0..31 count as the nearest of them.
  void Rebuild();

 private:
  std::vector<TRpOutlineEntry> entries_;
  TRpOutlineNodes* tree_nodes_ = nullptr;
};

}  // namespace halvoy
