/*
 * Names the universal dataset and SQL classes as those the base update component works with for
 * its statement objects.
 */
#include "Common/universal/OmniUpdateSQL.h"

#include "Common/universal/OmniDataSet.h"
#include "Common/universal/OmniSQL.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TOmniUpdateSQL, TCustomDAUpdateSQL)

TClass TOmniUpdateSQL::DataSetClass() const { return TCustomOmniDataSet::StaticClass(); }

TClass TOmniUpdateSQL::SQLClass() const { return TOmniSQL::StaticClass(); }

}  // namespace halvoy
