// The main window's font and hint look in the program's INI file: the defaults of a file without
// them, styles that are only ever added, and what is saved reading back the same.
#include <gtest/gtest.h>

#include <QWidget>
#include <filesystem>

#include "app/certificate/page/MainFontSettings.h"
#include "app/foundation/controls/HintDesign.h"
#include "platform/os/IniFile.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/Graphics.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

struct FontBed {
  explicit FontBed(std::string_view suffix) : ini(ArtifactPath("ini", suffix).string()) {
    std::filesystem::remove(ini.Path());
  }
  TIniFile ini;
  TFont font;
  THintDesign hint;
  QWidget window;
};

void ExpectHintLook(const THintDesign& hint, bool shadow, Integer delay, THintStyle style,
                    THintPosition position, TColor color) {
  EXPECT_EQ(hint.Shadow(), shadow);
  EXPECT_EQ(hint.Delay(), delay);
  EXPECT_EQ(hint.HintStyle(), style);
  EXPECT_EQ(hint.Position(), position);
  EXPECT_EQ(hint.Color(), color);
}

TEST(MainFontSettingsTest, DefaultsOfAFileWithoutTheSections) {
  FontBed bed("empty");
  bed.font.SetStyle({fsItalic});
  bed.hint.SetShadow(false);
  SetShowHint(bed.window, false);
  LoadMainFontSettings(bed.ini, bed.font, bed.hint, bed.window);
  EXPECT_EQ(AnsiToUtf8(bed.font.Name()), "굴림");
  EXPECT_EQ(bed.font.Size(), 9);
  EXPECT_EQ(bed.font.Color(), clBlack);
  EXPECT_EQ(bed.font.Style(), TFontStyles({fsItalic}));  // the window's own style stays
  EXPECT_EQ(AnsiToUtf8(bed.hint.Font().Name()), "굴림");
  EXPECT_EQ(bed.hint.Font().Size(), 9);
  EXPECT_EQ(bed.hint.Font().Style(), TFontStyles());
  ExpectHintLook(bed.hint, true, 600, hiRectangle, hiTopRight, 14680063);
  EXPECT_TRUE(ShowsHints(bed.window));
}

// Stored values are applied; a style the file turns off stays on the window's font, and numbers
// no hint style or position has give the first.
TEST(MainFontSettingsTest, StoredValuesAndTheirRoundTrip) {
  FontBed bed("stored");
  const char* lines[][3] = {
      {"FONT", "Name", "Arial"},      {"FONT", "Size", "12"},     {"FONT", "Color", "255"},
      {"FONT", "Bold", "1"},          {"FONT", "Italic", "0"},    {"HINT", "Name", "Arial"},
      {"HINT", "Size", "11"},         {"HINT", "Underline", "1"}, {"HINT", "Shadow", "0"},
      {"HINT", "Delay", "25"},        {"HINT", "Style", "2"},     {"HINT", "Position", "3"},
      {"HINT", "HintColor", "65535"}, {"HINT", "ShowHint", "0"},
  };
  for (const auto& line : lines) bed.ini.WriteString(line[0], line[1], line[2]);
  bed.font.SetStyle({fsItalic});
  LoadMainFontSettings(bed.ini, bed.font, bed.hint, bed.window);
  EXPECT_EQ(bed.font.Name(), "Arial");
  EXPECT_EQ(bed.font.Size(), 12);
  EXPECT_EQ(bed.font.Color(), 255);
  EXPECT_EQ(bed.font.Style(), TFontStyles({fsBold, fsItalic}));
  EXPECT_EQ(bed.hint.Font().Size(), 11);
  EXPECT_EQ(bed.hint.Font().Style(), TFontStyles({fsUnderline}));
  ExpectHintLook(bed.hint, false, 250, hiBubble, hiBottomLeft, 65535);
  EXPECT_FALSE(ShowsHints(bed.window));

  // Saved and read into fresh objects: the same look, the pause included.
  FontBed copy("copy");
  SaveMainFontSettings(copy.ini, bed.font, bed.hint, bed.window);
  EXPECT_EQ(copy.ini.ReadString("HINT", "Delay", ""), "25");
  LoadMainFontSettings(copy.ini, copy.font, copy.hint, copy.window);
  EXPECT_EQ(copy.font.Name(), "Arial");
  EXPECT_EQ(copy.font.Style(), bed.font.Style());
  EXPECT_EQ(copy.hint.Font().Style(), bed.hint.Font().Style());
  ExpectHintLook(copy.hint, false, 250, hiBubble, hiBottomLeft, 65535);
  EXPECT_FALSE(ShowsHints(copy.window));

  bed.ini.WriteString("HINT", "Style", "9");
  bed.ini.WriteString("HINT", "Position", "-1");
  LoadMainFontSettings(bed.ini, bed.font, bed.hint, bed.window);
  EXPECT_EQ(bed.hint.HintStyle(), hiRectangle);
  EXPECT_EQ(bed.hint.Position(), hiTopRight);
}

}  // namespace
}  // namespace halvoy::test
