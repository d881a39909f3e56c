/*
 * Reads a document of one tag or text per line into a tree of nodes and searches that tree.
 * LoadFromFile splits the file into lines for Parse, which keeps a stack of open elements and
 * hangs each new node or text on the innermost one, while ReadTagLine takes a tag line apart. The
 * tree owns its nodes, so pointers from the searches die with the next Parse or FreeRoot.
 */
#include "reports/document/RpXDocTree.h"

#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

namespace {

constexpr std::string_view kRootTag = "<QXDoc";

// From start, the characters before the first '>' or stop, trimmed.
String TextUpTo(const String& line, std::size_t start, char stop) {
  // A line that ends right after '=' puts start past its end, where substr would throw.
  if (start >= line.size()) return String();
  std::size_t end = start;
  while (end < line.size() && line[end] != '>' && line[end] != stop) ++end;
  return Trim(line.substr(start, end - start));
}

// The characters from last back to the blank before them, trimmed.
String TextBackTo(const String& line, std::size_t last) {
  // begin is one past the character looked at, so the unsigned count stops at 0 and does not wrap.
  std::size_t begin = last + 1;
  while (begin > 0 && line[begin - 1] != ' ') --begin;
  return Trim(line.substr(begin, last + 1 - begin));
}

// Reads a tag line into node; true when the line closes the element itself.
bool ReadTagLine(const String& line, TRpDocnode& node) {
  const std::size_t first_gt = line.find('>');
  // Without '=' there are no attributes and the name runs to '>'; otherwise it ends at the first
  // blank. Both "<Page>" and "<Page Number="1">" give "Page".
  if (line.find('=') == String::npos) {
    node.Name = TextUpTo(line, 1, '>');
  } else {
    node.Name = TextUpTo(line, 1, ' ');
    // In "<Item X="12">" the '=' is at 7: the key is read back from 6 to the blank, giving "X",
    // and the value starts at 9 and ends at the quote, giving "12".
    for (std::size_t at = line.find('='); at != String::npos; at = line.find('=', at + 1)) {
      // The character after '=' is taken for the opening quote, whatever it is.
      node.Attributes.Add(at > 0 ? TextBackTo(line, at - 1) : String(), TextUpTo(line, at + 2, '"'));
    }
    if (first_gt != String::npos) node.Text += TextUpTo(line, first_gt + 1, '<');
  }
  // Only the element's own name after a slash closes it, so "<Item .../>" stays open.
  return line.find("/" + node.Name) != String::npos;
}

bool IsShort(const String& line) { return line.size() <= 2; }

}  // namespace

void TDictionary::Add(const String& key, const String& value) {
  // Both vectors grow together, since an index in keys_ finds its value in values_.
  keys_.push_back(key);
  values_.push_back(value);
}

String TDictionary::Get(const String& key) const {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (SameText(keys_[i], key)) return values_[i];
  }
  return String();
}

void TDictionary::Clear() noexcept {
  keys_.clear();
  values_.clear();
}

TRpDocnode::~TRpDocnode() { Clear(); }

void TRpDocnode::Clear() noexcept {
  Attributes.Clear();
  // Each node hands its children to pending before it is destroyed, so its own destructor finds
  // none and the calls do not nest. Name and Text are left as they are.
  std::vector<std::unique_ptr<TRpDocnode>> pending = std::move(Children);
  Children.clear();
  while (!pending.empty()) {
    std::unique_ptr<TRpDocnode> node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node->Children) pending.push_back(std::move(child));
    node->Children.clear();
  }
}

TRpDocnode& TRpDocnode::AddChild(std::unique_ptr<TRpDocnode> child) {
  Children.push_back(std::move(child));
  // The reference is to the node, not to its slot in the vector, so it stays good when more
  // children are added; the stack in Parse depends on this.
  return *Children.back();
}

TRpXDocTree::TRpXDocTree() : root_(std::make_unique<TRpDocnode>()) {}

TRpXDocTree::~TRpXDocTree() = default;

void TRpXDocTree::FreeRoot() noexcept { root_.reset(); }

void TRpXDocTree::LoadFromFile(const String& fileName) {
  TMemoryStream file;
  // A failure here comes before Parse, so the former tree stays whole.
  file.LoadFromFile(fileName);
  TStringList lines;
  lines.SetText(String(static_cast<const char*>(file.Memory()), static_cast<std::size_t>(file.Size())));
  Parse(lines);
}

void TRpXDocTree::Parse(const TStrings& lines) {
  // Without a root line the tree is left with this empty root and Parsed stays false.
  root_ = std::make_unique<TRpDocnode>();
  parsed_ = false;
  const Integer count = lines.Count();
  Integer index = 0;
  for (; index < count; ++index) {
    const String line = Trim(lines.Strings(index));
    if (!IsShort(line) && line.starts_with(kRootTag)) break;
  }
  if (index == count) return;
  // The root stays open whatever its line holds (a "/QXDoc" in an attribute value, say); only a
  // closing line ends it.
  ReadTagLine(Trim(lines.Strings(index)), *root_);
  // The last entry is the innermost open element. These pointers own nothing; each node belongs to
  // its parent's Children.
  std::vector<TRpDocnode*> open{root_.get()};
  for (++index; index < count && !open.empty(); ++index) {
    const String line = Trim(lines.Strings(index));
    // This also keeps empty lines from reaching front() below.
    if (IsShort(line)) continue;
    // A closing line ends the innermost element, and its name is not compared. Closing the root
    // empties the stack, so lines after it are ignored.
    if (line.starts_with("</")) {
      open.pop_back();
    } else if (line.front() == '<') {
      auto node = std::make_unique<TRpDocnode>();
      const bool closed = ReadTagLine(line, *node);
      TRpDocnode& added = open.back()->AddChild(std::move(node));
      if (!closed) open.push_back(&added);
    } else {
      // Text lines are joined without a separator: "abc" and "def" give "abcdef".
      open.back()->Text += TextUpTo(line, 0, '<');
    }
  }
  parsed_ = true;
}

TRpDocnode* TRpXDocTree::FindNode(const String& name) const {
  return FindNodeWith(root_.get(), name, String(), String());
}

TRpDocnode* TRpXDocTree::FindNodeWith(TRpDocnode* node, const String& name, const String& attribute,
                                      const String& value) {
  TRpDocnode* found = nullptr;
  VisitNodes(node, [&](TRpDocnode& current) {
    // An empty attribute name matches on the node's name alone. Get returns an empty string for a
    // missing key, so an empty value also matches nodes without the attribute.
    if (current.Name == name && (attribute.empty() || current.Attributes.Get(attribute) == value)) {
      found = &current;
    }
    return found == nullptr;
  });
  return found;
}

void TRpXDocTree::FindAll(TRpDocnode* node, const String& name, std::vector<TRpDocnode*>& list) {
  VisitNodes(node, [&](TRpDocnode& current) {
    if (current.Name == name) list.push_back(&current);
    return true;
  });
}

}  // namespace halvoy
