// The tagged-line document as a tree: the line reader and the nodes and attributes it builds.
#pragma once

#include <memory>
#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TStrings;

// A node's attributes in the order they were read; a key may occur more than once.
class TDictionary {
 public:
  void Add(const String& key, const String& value);
  // The value of the first key equal to key ignoring case; empty when there is none.
  String Get(const String& key) const;
  void Clear() noexcept;

  const std::vector<String>& Keys() const noexcept { return keys_; }
  const std::vector<String>& Values() const noexcept { return values_; }

 private:
  std::vector<String> keys_;
  std::vector<String> values_;
};

// One element of the document with its children in document order.
class TRpDocnode {
 public:
  TRpDocnode() = default;
  // Frees the children one by one, so a deeply nested document never exhausts the stack.
  ~TRpDocnode();
  TRpDocnode(const TRpDocnode&) = delete;
  TRpDocnode& operator=(const TRpDocnode&) = delete;

  // Frees every child (and theirs) and empties the attributes.
  void Clear() noexcept;
  TRpDocnode& AddChild(std::unique_ptr<TRpDocnode> child);

  std::vector<std::unique_ptr<TRpDocnode>> Children;
  TDictionary Attributes;
  String Text;
  String Name;
};

// A parsed document: a root line beginning with "<QXDoc" and the elements inside it, one tag,
// closing tag or text per line.
class TRpXDocTree {
 public:
  TRpXDocTree();
  ~TRpXDocTree();
  TRpXDocTree(const TRpXDocTree&) = delete;
  TRpXDocTree& operator=(const TRpXDocTree&) = delete;

  // None after FreeRoot until the next Parse.
  TRpDocnode* Root() const noexcept { return root_.get(); }
  void FreeRoot() noexcept;
  // A root line was found and read to the end of the lines or of the root.
  bool Parsed() const noexcept { return parsed_; }

  // The file's lines (CP949, as they are) through Parse; EFOpenError when it cannot be read.
  void LoadFromFile(const String& fileName);
  // Replaces the tree with the document in the lines.
  void Parse(const TStrings& lines);

  // The first node of that name from the root, in pre-order; none when absent.
  TRpDocnode* FindNode(const String& name) const;
  // The first node in pre-order from node (itself included) with that name and that value of
  // the attribute (both compared exactly).
  static TRpDocnode* FindNodeWith(TRpDocnode* node, const String& name, const String& attribute,
                                  const String& value);
  // Every node of that name from node (itself included), in pre-order, appended to list.
  static void FindAll(TRpDocnode* node, const String& name, std::vector<TRpDocnode*>& list);

 private:
  std::unique_ptr<TRpDocnode> root_;
  bool parsed_ = false;
};

// Calls visit(node) for every node from node in pre-order without recursion; stops when visit
// returns false.
template <class F>
void VisitNodes(TRpDocnode* node, F&& visit) {
  if (node == nullptr) return;
  std::vector<TRpDocnode*> pending{node};
  while (!pending.empty()) {
    TRpDocnode* current = pending.back();
    pending.pop_back();
    if (!visit(*current)) return;
    for (auto child = current->Children.rbegin(); child != current->Children.rend(); ++child) {
      pending.push_back(child->get());
    }
  }
}

}  // namespace halvoy
