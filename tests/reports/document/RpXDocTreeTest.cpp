/*
 * Checks how lines of a document become a tree of named nodes with attributes, text and children,
 * and how that tree is searched and freed. The parsing cases go through one path: the lines are
 * copied into a list, parsed by a fresh tree, and the result is flattened by a recursive dump into
 * one string to compare with the expected one. The lookup tests query the tree directly through
 * the pointers it hands out, which last only until its root is freed. The last test nests so
 * deeply that only code without recursion can handle it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/StringList.h"
#include "reports/document/RpXDocTree.h"

namespace halvoy {
namespace {

TStringList StringList(const std::vector<String>& lines) {
  TStringList list;
  for (const String& line : lines) list.Add(line);
  return list;
}

// name{key=value;...}[text](children)
std::string Dump(const TRpDocnode& node) {
  std::string out = node.Name + "{";
  // Keys and values are parallel lists: index i in both is one attribute, so repeated keys show up
  // separately and in document order.
  for (std::size_t i = 0; i < node.Attributes.Keys().size(); ++i) {
    out += node.Attributes.Keys()[i] + "=" + node.Attributes.Values()[i] + ";";
  }
  out += "}[" + node.Text + "]";
  if (!node.Children.empty()) {
    out += "(";
    // Recurses one call per level, so this suits only the small trees of the cases, not the deep
    // document of the last test.
    for (const auto& child : node.Children) out += Dump(*child);
    out += ")";
  }
  return out;
}

std::string Parsed(const std::vector<String>& lines) {
  TRpXDocTree tree;
  tree.Parse(StringList(lines));
  // The root is dereferenced even when parsing failed; the case without a root line relies on this
  // and expects a nameless, empty node after the "unparsed " mark.
  return (tree.Parsed() ? "" : "unparsed ") + Dump(*tree.Root());
}

TEST(RpXDocTreeTest, LinesBecomeTheTree) {
  struct Case {
    const char* what;
    std::vector<String> lines;
    std::string tree;
  };
  // Two cases worth tracing: in Width=20 Type="text" the 2 is dropped as the quote and the value
  // runs to the next double quote, giving "0 Type=", yet the '=' inside it still starts Type=text.
  // The Orientation lines are trimmed and cut at the first bracket, and the lone "x" adds nothing,
  // hence "portraitand morerest".
  const Case cases[] = {
      {"the one-page document",
       {"<?xml version=\"1.0\"?>", "<QXDoc version=\"1\">", "  <Header Pagewidth=\"210\" Pageheight=\"297\">",
        "  </Header>", "<Page Number=\"1\">",
        "<Item Type=\"text\" LY=\"0\" X=\"10\" Color=\"FF0000\">Hello</Item>", "</Page>", "</QXDoc>"},
       "QXDoc{version=1;}[](Header{Pagewidth=210;Pageheight=297;}[]Page{Number=1;}[](Item{Type=text;LY=0;X="
       "10;"
       "Color=FF0000;}[Hello]))"},
      {"a closing tag on the same line closes the element",
       {"<QXDoc>", "<A k=\"1\">x</A>", "<B k=\"2\">", "</B>", "</QXDoc>"},
       "QXDoc{}[](A{k=1;}[x]B{k=2;}[])"},
      {"a tag ending in a slash stays open until its closing line",
       {"<QXDoc>", "<Item Type=\"text\" />", "<Next Type=\"x\">t</Next>", "</Item>", "<Last a=\"b\">",
        "</QXDoc>"},
       "QXDoc{}[](Item{Type=text;}[](Next{Type=x;}[t])Last{a=b;}[])"},
      {"the character after '=' is taken for the quote",
       {"<QXDoc>", "<Item Width=20 Type=\"text\">", "</Item>", "<Item Height=\"12>x", "</QXDoc>"},
       "QXDoc{}[](Item{Width=0 Type=;Type=text;}[]Item{Height=12;}[x])"},
      {"text lines up to the first bracket, appended",
       {"<QXDoc>", "<Orientation>", "  portrait  ", "and more<b>bold</b>", "x", "rest > gone",
        "</Orientation>", "</QXDoc>"},
       "QXDoc{}[](Orientation{}[portraitand morerest])"},
      {"a tag line without '=' takes no text",
       {"<QXDoc>", "<Orientation>landscape</Orientation>", "<Empty>", "</QXDoc>"},
       "QXDoc{}[](Orientation{}[]Empty{}[])"},
      {"keys repeat and are read back to the blank",
       {"<QXDoc>", "<Item  a=\"1\" A=\"2\" x:y=\"3\">", "</QXDoc>"},
       "QXDoc{}[](Item{a=1;A=2;x:y=3;}[])"},
      {"the root line never closes the root",
       {"<QXDoc ns=\"http://example.com/QXDoc\">", "<A k=\"1\">", "</A>", "</QXDoc>"},
       "QXDoc{ns=http://example.com/QXDoc;}[](A{k=1;}[])"},
      {"closing the root ends the reading",
       {"<QXDoc>", "<A>", "</A>", "</QXDoc>", "<B k=\"1\">", "</B>"},
       "QXDoc{}[](A{}[])"},
      {"short lines and lines before the root are skipped",
       {"<a", "QXDoc", "<QX", "<QXDoc>", "<A>", "xy", "</", "</QXDoc>"},
       "QXDoc{}[](A{}[])"},
      {"without a root line nothing is read", {"<Doc>", "<Page Number=\"1\">", "</Doc>"}, "unparsed {}[]"},
      {"a document without its closing lines ends with the lines",
       {"<QXDoc>", "<Page Number=\"1\">", "<Item Type=\"text\">Hi"},
       "QXDoc{}[](Page{Number=1;}[](Item{Type=text;}[Hi]))"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parsed(c.lines), c.tree) << c.what;
}

// Keys differing only in case are both kept, and the first one added wins the lookup.
TEST(RpXDocTreeTest, AttributesAreFoundIgnoringCaseInOrder) {
  TDictionary attributes;
  attributes.Add("Color", "FF0000");
  attributes.Add("color", "0000FF");
  EXPECT_EQ(attributes.Get("COLOR"), "FF0000");
  EXPECT_EQ(attributes.Get("Colour"), "");
  attributes.Clear();
  EXPECT_EQ(attributes.Get("Color"), "");
}

TEST(RpXDocTreeTest, NodesAreFoundInPreOrder) {
  TRpXDocTree tree;
  tree.Parse(StringList({"<QXDoc>", "<Page Number=\"1\">", "<Item Id=\"a\">", "<Item Id=\"b\">", "</Item>",
                         "</Item>", "</Page>", "<Page Number=\"2\">", "<Item Id=\"c\">", "</Item>", "</Page>",
                         "</QXDoc>"}));
  std::vector<TRpDocnode*> items;
  TRpXDocTree::FindAll(tree.Root(), "Item", items);
  std::string ids;
  for (TRpDocnode* item : items) ids += item->Attributes.Get("Id");
  EXPECT_EQ(ids, "abc");
  EXPECT_EQ(tree.FindNode("Item")->Attributes.Get("Id"), "a");
  // The search includes the node it starts from, so the root can find itself.
  EXPECT_EQ(tree.FindNode("QXDoc"), tree.Root());
  EXPECT_EQ(tree.FindNode("Header"), nullptr);
  TRpDocnode* second = TRpXDocTree::FindNodeWith(tree.Root(), "Page", "Number", "2");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Children.front()->Attributes.Get("Id"), "c");
  // Values are compared as text, not as numbers: "02" does not match "2".
  EXPECT_EQ(TRpXDocTree::FindNodeWith(tree.Root(), "Page", "Number", "02"), nullptr);
  // Only the subtree under the given node is searched; item "a" sits in the first page.
  EXPECT_EQ(TRpXDocTree::FindNodeWith(second, "Item", "Id", "a"), nullptr);
  // Frees the nodes that items and second point to, so neither may be used from here on.
  tree.FreeRoot();
  EXPECT_EQ(tree.FindNode("Item"), nullptr);
  // The same tree can be parsed into again, and nothing of the earlier pages remains.
  tree.Parse(StringList({"<QXDoc>", "<Page Number=\"1\">", "</QXDoc>"}));
  EXPECT_EQ(Dump(*tree.Root()), "QXDoc{}[](Page{Number=1;}[])");
}

// Every line may open an element; a document of three hundred thousand nested elements must neither be
// searched nor freed by recursion.
TEST(RpXDocTreeTest, DeepDocumentsAreReadAndFreed) {
  TStringList lines;
  lines.Add("<QXDoc>");
  // No element is closed, so each one nests in the one before and the page ends up below all
  // 300000.
  for (int i = 0; i < 300000; ++i) lines.Add("<Item>");
  lines.Add("<Page Number=\"1\">");
  TRpXDocTree tree;
  tree.Parse(lines);
  EXPECT_NE(tree.FindNode("Page"), nullptr);
  std::vector<TRpDocnode*> items;
  TRpXDocTree::FindAll(tree.Root(), "Item", items);
  EXPECT_EQ(items.size(), 300000u);
  tree.FreeRoot();
}

}  // namespace
}  // namespace halvoy
