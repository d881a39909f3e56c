// What the engine's controls, bands and frames draw on while a report runs: the report
// printer's page canvas and its conversions from tenths of a millimetre to device pixels.
// The report printer implements it.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TCanvas;

class IRpPrintSurface {
 public:
  virtual TCanvas* Canvas() const = 0;
  // Positions, from the page's printable corner.
  virtual Integer XPos(Extended x) const = 0;
  virtual Integer YPos(Extended y) const = 0;
  // Lengths.
  virtual Integer XSize(Extended x) const = 0;
  virtual Integer YSize(Extended y) const = 0;
  // Device pixels per tenth of a millimetre.
  virtual Extended XFactor() const = 0;
  virtual Extended YFactor() const = 0;

 protected:
  ~IRpPrintSurface() = default;
};

}  // namespace halvoy
