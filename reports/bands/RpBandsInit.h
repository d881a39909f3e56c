// The bands' start-up: the measurement system and the designer's drawing settings.
#pragma once

#include "platform/ui/Graphics.h"

namespace halvoy {

// How the designer draws rulers, margins and band outlines.
struct TRpDesignSettings {
  TPenStyle RulerMinorStyle;
  TPenStyle RulerMajorStyle;
  TColor RulerMinorColor;
  TColor RulerMajorColor;
  const char* RulerFontName;
  Integer RulerFontSize;
  TColor RulerFontColor;
  TPenStyle MarginStyle;
  TColor MarginColor;
  TPenStyle BandOutlineStyle;
  TColor BandOutlineColor;
};

// The settings for a screen of colorCount colours (negative: a count the system could not
// tell, taken as many).
TRpDesignSettings DesignSettingsFor(Integer colorCount) noexcept;
const TRpDesignSettings& DesignSettings() noexcept;

// Reads the system's measurement system and the screen's colours.
void InitializeBands();

}  // namespace halvoy
