/*
 * Chooses the designer's drawing settings from the number of screen colours and keeps them in one
 * file-wide value that DesignSettings hands out by reference. InitializeBands replaces that value
 * and also sets the measurement system.
 */
#include "reports/bands/RpBandsInit.h"

#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

#include "reports/bands/RpUnits.h"

namespace halvoy {

namespace {

// Filled at start-up with the many-colours set, so DesignSettings has usable values before
// InitializeBands runs.
TRpDesignSettings settings = DesignSettingsFor(-1);

}  // namespace

TRpDesignSettings DesignSettingsFor(Integer colorCount) noexcept {
  if (colorCount < 0 || colorCount > 256)
    return {psSolid,  psSolid, 0xF9F9F9, 0xF0F0F0, "Small Fonts", 6,
            0x707070, psDot,   0xFF8080, psDot,    0x606060};
  return {psDot,    psSolid, 0xC0C0C0, 0xC0C0C0, "Small Fonts", 6,
          0xC0C0C0, psDash,  0x808080, psSolid,  0x808080};
}

const TRpDesignSettings& DesignSettings() noexcept { return settings; }

void InitializeBands() {
  SetUsMeasure(QLocale::system().measurementSystem() == QLocale::ImperialUSSystem);
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Depth in bits per pixel; beyond 31 the count of colours is past any integer: many.
  const int depth = screen != nullptr ? screen->depth() : 32;
  // A depth of 8 gives 256 and the grey set; 16 gives 65536 and the light one.
  settings = DesignSettingsFor(depth >= 31 ? -1 : (Integer{1} << depth));
}

}  // namespace halvoy
