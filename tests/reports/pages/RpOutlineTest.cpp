#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reports/pages/RpOutline.h"

namespace halvoy {
namespace {

// Records the tree as "parent > child" lines.
class TRecordingNodes : public TRpOutlineNodes {
 public:
  // Dropping the earlier lines first means the log holds just the latest rebuild.
  void Clear() override {
    lines.clear();
    nodes.clear();
    lines.push_back("clear");
  }
  void BeginUpdate() override { lines.push_back("begin"); }
  void EndUpdate() override { lines.push_back("end"); }
  void* AddChild(void* parent, const String& text) override {
    const String parentText = parent == nullptr ? String("-") : *static_cast<String*>(parent);
    lines.push_back(parentText + " > " + text);
    nodes.push_back(std::make_unique<String>(text));
    return nodes.back().get();
  }
  std::vector<std::string> lines;
  // Held by pointer so that the addresses handed out as parents stay valid while the vector grows.
  std::vector<std::unique_ptr<String>> nodes;
};

TEST(RpOutlineTest, EntriesHangUnderTheLatestNodeOneLevelUp) {
  TRpOutline outline;
  outline.Add("A", 0);
  outline.Add("A1", 1);
  outline.Add("A2", 1);
  outline.Add("A2x", 2);
  outline.Add("B", 0);
  outline.Add("B1", 1);
  // Levels 40 and -3 fit nowhere under B1, and both entries are expected at the top.
  outline.Add("deep", 40);
  outline.Add("below", -3);
  TRecordingNodes nodes;
  outline.SetTreeNodes(&nodes);
  const std::vector<std::string> expected = {"clear", "begin",  "- > A",    "A > A1",    "A > A2", "A2 > A2x",
                                             "- > B", "B > B1", "- > deep", "- > below", "end"};
  EXPECT_EQ(nodes.lines, expected);
  outline.Clear();
  outline.Rebuild();
  EXPECT_EQ(nodes.lines, (std::vector<std::string>{"clear", "begin", "end"}));
}

// Texts keep at most 51 bytes and never half a double-byte character.
TEST(RpOutlineTest, TextsAreCutWholeCharacters) {
  TRpOutline outline;
  outline.Add(std::string(60, 'x'), 0);
  std::string korean;
  for (int i = 0; i < 30; ++i) korean += "\xC1\xF5";  // 증
  outline.Add(korean, 0);
  EXPECT_EQ(outline.Entries()[0].Text, std::string(51, 'x'));
  // Thirty characters make 60 bytes; a cut at 51 would split the 26th, so 25 characters, 50 bytes,
  // remain.
  EXPECT_EQ(outline.Entries()[1].Text, korean.substr(0, 50));
}

}  // namespace
}  // namespace halvoy
