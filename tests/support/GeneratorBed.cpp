/*
 * Supplies the class metadata through which GeneratorBed's generator creates its test service.
 */
#include "tests/support/GeneratorBed.h"

namespace halvoy::test {

HALVOY_CLASS_IMPL_META(TTestGeneratorService, TSQLGeneratorService,
                       TSQLGeneratorServiceMetaOf<TTestGeneratorService>)

}  // namespace halvoy::test
