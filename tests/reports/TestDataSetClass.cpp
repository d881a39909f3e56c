// The class reference of the tests' dataset over a test record set, defined once for this program.
#include "tests/Common/dataset/DataSetFixture.h"

namespace halvoy::test {

HALVOY_CLASS_IMPL(TTestDataSet, TMemDataSet)

}  // namespace halvoy::test
