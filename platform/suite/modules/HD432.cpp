// The hint painter module. Its entry 1 paints one balloon hint; this stand-in paints nothing, so
// the caller's own drawing of the window stays as it is.
#include <type_traits>

#include "platform/suite/SuiteRecords.h"
#include "platform/suite/modules/ModuleExport.h"

HALVOY_MODULE_EXPORT void HD432Entry1(void* /*dc*/, const halvoy::TFontData* /*font*/, std::int32_t /*left*/,
                                      std::int32_t /*top*/, std::int32_t /*width*/, std::int32_t /*height*/,
                                      std::int32_t /*textHeight*/, std::uint32_t /*color*/,
                                      const char* /*hint*/, halvoy::Byte /*linkPosition*/,
                                      halvoy::Byte /*hintStyle*/, halvoy::Byte /*linkStyle*/,
                                      std::int32_t /*linkLength*/, halvoy::Byte /*shadow*/,
                                      halvoy::Byte /*shadowQuality*/, std::int32_t /*shadowWidth*/,
                                      std::int32_t /*shadowIntensity*/, void* /*bitmap*/,
                                      halvoy::Byte /*border*/, std::uint32_t /*borderColor*/) {}

static_assert(std::is_same_v<decltype(&HD432Entry1), halvoy::THD432Entry1>);
