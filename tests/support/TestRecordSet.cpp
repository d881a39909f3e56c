/*
 * A record set turns its list of field specs into field descriptions and then lets a callback add
 * records. OpenStore sets the list before opening, because the fields are made from it. TRecBuf
 * pairs the creation and release of one record buffer.
 */
#include "tests/support/TestRecordSet.h"

#include <typeinfo>

namespace halvoy::test {

HALVOY_DATA_IMPL(TTestRecordSet, TMemData)

void TTestRecordSet::CreateFieldDescs() {
  Word no = 0;
  for (const FieldSpec& spec : specs) {
    TFieldDesc* field = CreateFieldDesc();
    field->SetName(spec.name);
    field->SetActualName(spec.name);
    field->SetDataType(spec.dataType);
    field->SetLength(spec.length);
    field->SetScale(spec.scale);
    field->SetSize(GetBufferSize(spec.dataType, spec.length));
    // Field numbers start at 1, in the order of the specs.
    field->SetFieldNo(++no);
    field->SetFixed(spec.fixed);
    field->SetFieldDescKind(spec.kind);
    Fields().Add(field);
  }
}

// An exact type match: a class derived from this one gets false.
bool TTestRecordSet::KeepsValueHooks() const noexcept { return typeid(*this) == typeid(TTestRecordSet); }

void TTestRecordSet::InternalOpen(bool disableInitFields) {
  if (!disableInitFields) InitFields();
  // Runs after the fields exist, since the callback may append records.
  if (fill) fill(*this);
}

TOwned<TTestRecordSet> OpenStore(std::initializer_list<FieldSpec> fields) {
  auto data = MakeOwned<TTestRecordSet>();
  data->specs.assign(fields);
  data->Open();
  return data;
}

TRecBuf::TRecBuf(TData& data, bool withCalcArea) : data_(data), buf_(data.AllocRecBuf(withCalcArea)) {
  data_.InitRecord(buf_);
  data_.CreateComplexFields(buf_, false);
}

TRecBuf::~TRecBuf() {
  // The complex values are released first, while the buffer that refers to them still exists.
  data_.FreeComplexFields(buf_, false);
  TData::FreeRecBuf(buf_);
}

std::string Utf16LeBytes(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) {
    // U+AC00 gives the bytes 00 AC; a surrogate pair gives four bytes.
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

}  // namespace halvoy::test
