// The ODBC bulk loader: the portable loader's prepared INSERT run per row by an ODBC command.
#pragma once

#include "Common/server/DalLoader.h"

namespace halvoy {

class TODBCLoader : public TDalSimpleLoader {
  HALVOY_CLASS(TODBCLoader, TDalSimpleLoader)
 public:
  TODBCLoader() = default;

 protected:
  TDalCommand* CreateCommand() override;
};

}  // namespace halvoy
