#include "Common/dataset/DataSetService.h"

#include "Common/dataset/FieldTypeMap.h"
#include "Common/dataset/MemDataSetBlob.h"

namespace halvoy {

HALVOY_DATA_SET_SERVICE_IMPL(TDataSetService, TObject)

TFieldClass TDataSetService::GetFieldClass(TFieldType fieldType) const {
  if (fieldType == ftSQLTimeStampOffset) return FieldClass<TDASQLTimeStampOffsetField>();
  return DefaultFieldClass(fieldType);
}

}  // namespace halvoy
