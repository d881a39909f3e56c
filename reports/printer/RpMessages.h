// The messages between the report printer, its previews and its report, as Qt events whose types
// are the message numbers.
#pragma once

#include <QEvent>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// Progress: WParam is the percent.
inline constexpr int RpMessageProgress = 1024;
// Pages available: WParam is their count; with WParam 1 the report shows page 1.
inline constexpr int RpMessagePageAvailable = 1025;
// The report prints itself again.
inline constexpr int RpMessagePrint = 1026;
// The preview closed: LParam is the printer. Sent; the printer waits for it to be handled.
inline constexpr int RpMessagePreviewClosed = 1028;
inline constexpr int RpMessagePreview = 1029;

class TRpMessage final : public QEvent {
 public:
  TRpMessage(int message, NativeUInt wParam, NativeInt lParam)
      : QEvent(static_cast<QEvent::Type>(message)), WParam(wParam), LParam(lParam) {}
  int Message() const noexcept { return static_cast<int>(type()); }

  NativeUInt WParam;
  NativeInt LParam;
};

}  // namespace halvoy
