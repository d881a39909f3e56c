// Report pages as Qt pictures: what a page's canvas records, what the page store keeps and what
// previews and printers replay.
#pragma once

#include <QPicture>

#include "reports/pages/RpMetafile.h"

namespace halvoy {

// The body is the picture's own stream form: a 32-bit big-endian byte count and the picture's
// data, which a QDataStream reads back as a QPicture.
class TRpPagePicture : public TRpMetafile {
 public:
  // Paint the page with a QPainter on Picture(); end the painter before saving.
  QPicture& Picture() noexcept { return picture_; }
  const QPicture& Picture() const noexcept { return picture_; }

  void SaveToStream(TStream& stream) const override;
  // EReadError when the count runs past the stream or the data fails the check of
  // RpPictureCheck.h; nothing unchecked reaches Qt.
  void LoadFromStream(TStream& stream) override;
  // Replays the picture into a paint engine that keeps only the text it is asked to draw.
  void EnumText(const std::function<bool(const String& text)>& visit) const override;

  // The factory a page store of pictures reads back with.
  static std::unique_ptr<TRpMetafile> New();

 private:
  QPicture picture_;
};

}  // namespace halvoy
