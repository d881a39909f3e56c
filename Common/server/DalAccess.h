// The server-access layer: the abstract server connection every provider derives from.
// The component layer talks to a server only through these classes.
#pragma once

#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

// Numbered properties of the server connection that the component layer sets.
inline constexpr Integer prDisconnectedMode = 19;
inline constexpr Integer prEnableBCD = 27;
inline constexpr Integer prEnableFMTBCD = 28;
inline constexpr Integer prDefaultSortType = 34;
inline constexpr Integer prUuidWithBraces = 47;
inline constexpr Integer prSSLCA = 62;
inline constexpr Integer prSSLCert = 63;
inline constexpr Integer prSSLKey = 64;
inline constexpr Integer prSSLCipher = 65;

class TDalConnection : public TObject {
  HALVOY_CLASS(TDalConnection, TObject)
 public:
  // Settings by numeric id: true for an id the connection handles; an unknown id is an assertion
  // failure naming the id, and the answer is false.
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);

 protected:
  bool disconnected_mode_ = false;
  bool enable_bcd_ = false;
  bool enable_fmt_bcd_ = false;
  bool uuid_with_braces_ = true;
  Byte default_sort_type_ = 0;
};

}  // namespace halvoy
