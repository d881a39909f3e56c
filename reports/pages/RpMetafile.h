// A recorded page as the page store keeps it. The store sees only this interface; the Qt
// pictures (RpPagePicture.h) live apart, so the store stays free of Qt.
#pragma once

#include <functional>
#include <memory>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TStream;

class TRpMetafile {
 public:
  TRpMetafile() = default;
  TRpMetafile(const TRpMetafile&) = delete;
  TRpMetafile& operator=(const TRpMetafile&) = delete;
  virtual ~TRpMetafile() = default;

  // Writes the page's own serialisation at the stream's position.
  virtual void SaveToStream(TStream& stream) const = 0;
  // Reads what SaveToStream wrote, from the position; the stream holds exactly one page body,
  // so a body that is not whole raises EReadError instead of reading on.
  virtual void LoadFromStream(TStream& stream) = 0;
  // Calls visit with the text of each text record of the page, in order, as CP949 bytes, until
  // visit returns false.
  virtual void EnumText(const std::function<bool(const String& text)>& visit) const = 0;
};

// Makes an empty page of the kind a page store reads back.
using TRpMetafileFactory = std::unique_ptr<TRpMetafile> (*)();

}  // namespace halvoy
