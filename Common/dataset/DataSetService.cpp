#include "Common/dataset/DataSetService.h"

namespace halvoy {

HALVOY_DATA_SET_SERVICE_IMPL(TDataSetService, TObject)

TFieldClass TDataSetService::GetFieldClass(TFieldType fieldType) const {
  return DefaultFieldClass(fieldType);
}

}  // namespace halvoy
