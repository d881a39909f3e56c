/*
 * Moves parameters between the component's collection (Params) and the command's descriptions
 * (Command->Params()), in both directions. WriteParams and WriteMappedParams copy attributes and,
 * on request, values into the descriptions, then link the command's parameter infos to them;
 * ReadParamValues brings output values back after execution. Writing and reading pair the two
 * sides by place through PositionalMap, so a name used twice can share one parameter. Arrays are
 * lent to the descriptions by reference and live in arrays_, which has to outlast their use and
 * must not reallocate meanwhile. The remaining methods build or refresh the collection from
 * descriptions.
 */
#include "Common/components/DAParamBinding.h"

#include <cmath>

#include "Common/base/SharedObject.h"
#include "Common/components/DAParams.h"
#include "Common/server/DalAccess.h"
#include "Common/store/Blob.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/DateFormat.h"

namespace halvoy {

namespace {

bool IsSizedByValue(TFieldType type) {
  switch (type) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar: return true;
    default: return false;
  }
}

bool IsOutputBlobType(TFieldType type) {
  return type == ftBlob || type == ftGraphic || type == ftOraBlob || IsMemoType(type);
}

bool IsOutput(TParamType type) { return type == ptOutput || type == ptResult; }

// The length of a single value: bytes of a byte array, characters of a text (at least 1).
Integer ValueLength(const Variant& value) {
  // Bounds 0 to 3 give 4 bytes. Null gives 0, which lets the caller fall back to a maximum size,
  // whereas an empty text gives 1.
  if (VarIsArray(value)) return VarArrayHighBound(value, 1) - VarArrayLowBound(value, 1) + 1;
  if (VarIsEmpty(value) || VarIsNull(value)) return 0;
  const Integer length = static_cast<Integer>(VarToStr(value).size());
  return length > 0 ? length : 1;
}

// A conversion of the blob's text without keeping rollback data for it.
template <class F>
void ConvertBlobText(TBlob* blob, F convert) {
  // The pause lasts for this scope, so it covers the whole conversion and ends even if convert
  // throws.
  TBlobRollbackPause pause(*blob);
  convert(*blob);
}

}  // namespace

TDAParamBinding::~TDAParamBinding() { ReleaseArrays(); }

// A collection marked ctChanged is matched to the descriptions by name, and otherwise by place.
// Both ways add a description for a parameter that has none. Only the positional way removes
// surplus descriptions.
void TDAParamBinding::WriteParams(bool writeValues) {
  TParamDescs* descs = Command->Params();
  const bool byName = Params->ParamsChangeType() == ctChanged;
  // A parameter may serve several descriptions, each of which can take an array.
  if (writeValues) ResetArrays(Params->Count() + descs->Count());
  TDAParamsInfo* infos = Command->ParamsInfo();
  if (byName) {
    for (Integer i = 0; i < Params->Count(); ++i) {
      TDAParam* param = Params->Items(i);
      TParamDesc* desc = param->Name().empty() ? nullptr : descs->FindParam(param->Name());
      // Unnamed parameters cannot be looked up, so each gets a new description, as does a name the
      // command does not have yet.
      if (desc == nullptr) desc = Command->AddParam();
      AssignParamDesc(desc, param);
      if (writeValues) AssignParamDescValue(desc, param);
    }
  } else {
    Integer next = 0;
    const std::vector<TDAParam*> map = PositionalMap(next);
    for (Integer i = 0; i < static_cast<Integer>(map.size()); ++i) {
      TDAParam* param = map[static_cast<std::size_t>(i)];
      if (param == nullptr) break;
      TParamDesc* desc = descs->GetItem(i);
      AssignParamDesc(desc, param);
      if (writeValues) AssignParamDescValue(desc, param);
    }
    // PositionalMap left next at the first parameter it did not use. Parameters remain here only
    // if every description got one, so this loop and the removal below do not both act in one
    // call.
    for (; next < Params->Count(); ++next) {
      TDAParam* param = Params->Items(next);
      TParamDesc* desc = Command->AddParam();
      AssignParamDesc(desc, param);
      if (writeValues) AssignParamDescValue(desc, param);
    }
    // Descriptions no parameter serves are the trailing ones.
    while (descs->Count() > 0 && static_cast<std::size_t>(descs->Count()) <= map.size() &&
           map[static_cast<std::size_t>(descs->Count() - 1)] == nullptr) {
      TParamDesc* surplus = descs->GetItem(descs->Count() - 1);
      for (Integer i = 0; i < infos->Count(); ++i) {
        // The infos point at the description about to be removed. Clearing the link first avoids a
        // dangling pointer, and ResolveParamRefs can then look the name up again.
        if (infos->Items(i)->ParamRef == surplus) infos->Items(i)->ParamRef = nullptr;
      }
      descs->Remove(surplus);
    }
  }
  // From now on matching goes by place, until something marks the collection as changed again.
  Params->SetParamsChangeType(ctUnchanged);
  ResolveParamRefs();
}

// Returns one entry per description, null where the parameters have run out, and sets next to the
// first unused parameter. For descriptions a, b, a and parameters a, b the result is a, b, a with
// next at 2. If the collection holds a, b, a itself, the third description takes the third
// parameter instead, because nextMatches wins over sharing.
std::vector<TDAParam*> TDAParamBinding::PositionalMap(Integer& next) const {
  TParamDescs* descs = Command->Params();
  std::vector<TDAParam*> map;
  map.reserve(static_cast<std::size_t>(descs->Count()));
  next = 0;
  for (Integer i = 0; i < descs->Count(); ++i) {
    const String name = descs->GetItem(i)->GetName();
    // A name described before, which the collection does not hold again at this place, shares
    // the parameter of its first description.
    TDAParam* earlier = nullptr;
    for (Integer j = 0; j < i && earlier == nullptr && !name.empty(); ++j) {
      if (map[static_cast<std::size_t>(j)] != nullptr && AnsiSameText(descs->GetItem(j)->GetName(), name))
        earlier = map[static_cast<std::size_t>(j)];
    }
    const bool nextMatches = next < Params->Count() && AnsiSameText(Params->Items(next)->Name(), name);
    if (earlier != nullptr && !nextMatches) {
      map.push_back(earlier);
    } else {
      map.push_back(next < Params->Count() ? Params->Items(next++) : nullptr);
    }
  }
  return map;
}

// The caller supplies the pairing, so no descriptions are added or removed. A null entry skips
// just that description, and the shorter of the two lists sets the end.
void TDAParamBinding::WriteMappedParams(const std::vector<TDAParam*>& map, bool writeValues) {
  TParamDescs* descs = Command->Params();
  if (writeValues) ResetArrays(static_cast<Integer>(map.size()));
  for (Integer i = 0; i < descs->Count() && i < static_cast<Integer>(map.size()); ++i) {
    TDAParam* param = map[static_cast<std::size_t>(i)];
    if (param == nullptr) continue;
    TParamDesc* desc = descs->GetItem(i);
    AssignParamDesc(desc, param);
    if (writeValues) AssignParamDescValue(desc, param);
  }
  ResolveParamRefs();
}

// Count must cover every array the coming write can add, because the descriptions refer to
// elements of arrays_ and growth beyond the reserved capacity would move them.
void TDAParamBinding::ResetArrays(Integer count) {
  TParamDescs* descs = Command->Params();
  // The descriptions let go of the previous arrays before they are freed.
  for (Integer i = 0; i < descs->Count(); ++i) descs->GetItem(i)->ClearArrayValue();
  ReleaseArrays();
  // No reallocation while descriptions refer to the elements.
  arrays_.reserve(static_cast<std::size_t>(count));
}

// Only arrays listed in object_arrays_ hold references of their own, one per row, taken in
// AssignObjectArray. The others are simply destroyed.
void TDAParamBinding::ReleaseArrays() {
  // A description may have put another object in a row: each row lets go of what it holds now.
  for (const std::size_t index : object_arrays_) {
    Variant& array = arrays_[index];
    const Integer low = VarArrayLowBound(array, 1);
    const Integer high = VarArrayHighBound(array, 1);
    for (Integer row = low; row <= high; ++row)
      ReleaseShared(TSharedObject::FromVariant(VarArrayGet(array, {row})));
  }
  object_arrays_.clear();
  arrays_.clear();
}

// Each non-null object gains a reference that ReleaseArrays later gives back; a null object
// becomes a Null row. The position is noted before the push, when the current size equals the
// index of the new array. The push has to fit the capacity reserved by ResetArrays.
void TDAParamBinding::AssignObjectArray(TParamDesc* desc, const std::vector<TSharedObject*>& objects) {
  Variant array = VarArrayCreate({0, static_cast<Integer>(objects.size()) - 1}, varVariant);
  for (std::size_t row = 0; row < objects.size(); ++row) {
    TSharedObject* object = objects[row];
    VarArrayPut(array, object != nullptr ? TSharedObject::ToVariant(object->AddRef()) : Null(),
                {static_cast<Integer>(row)});
  }
  object_arrays_.push_back(arrays_.size());
  arrays_.push_back(std::move(array));
  desc->SetValueArray(VarArrayRef(arrays_.back()));
}

void TDAParamBinding::ResolveParamRefs() {
  TParamDescs* descs = Command->Params();
  TDAParamsInfo* infos = Command->ParamsInfo();
  for (Integer i = 0; i < infos->Count(); ++i) {
    TDAParamInfo* info = infos->Items(i);
    // Links that are already set are kept, so only new or cleared infos are looked up by name.
    if (info->ParamRef == nullptr && !info->ParamName.empty())
      info->ParamRef = descs->FindParam(info->ParamName);
  }
}

void TDAParamBinding::AssignParamDesc(TParamDesc* desc, TDAParam* param) {
  desc->SetName(param->Name());
  desc->SetDataType(TypeMap->GetDataType(param->DataType(), param->SubDataType()));
  desc->SetSubDataType(param->SubDataType());
  desc->SetNational(param->National());
  // An empty procedure is assigned when there is no encryptor, so one left from an earlier write
  // does not stay active.
  desc->SetEncryptor(param->Encryptor() ? MakeMethod<&TDAParam::EncryptBytes>(param) : TParamEncryptProc());
  desc->SetParamType(param->ParamType());
  desc->SetIsBound(param->Bound());
  desc->SetArraySize(param->ValueCount());
  desc->SetPrecision(param->Precision());
  desc->SetScale(param->NumericScale());
  Integer size = param->GetSize();
  // A size set on the parameter wins. Otherwise an input with a single value is sized by that
  // value, but never below what the description already has: a text of 3 characters keeps an
  // earlier size of 10. Outputs, arrays and nulls without an earlier size end at 0 and get the
  // connection's maximum string size.
  if (size == 0 && IsSizedByValue(param->DataType())) {
    const TParamType direction = param->ParamType();
    const bool input = direction == ptInput || (direction == ptUnknown && !UnknownParamsAreInOut);
    if (input && param->ValueCount() <= 1) size = std::max(ValueLength(param->GetValue()), desc->GetSize());
    if (size == 0) size = desc->GetMaxStringSize(Command->GetConnection());
  }
  desc->SetSize(size);
}

void TDAParamBinding::AssignParamDescValue(TParamDesc* desc, TDAParam* param) {
  const TFieldType type = param->DataType();
  if (param->ValueCount() > 1) {
    // The array is kept in arrays_ because the description receives only a reference to it, which
    // has to stay valid until the next ResetArrays.
    arrays_.push_back(param->GetValue());
    desc->SetValueArray(VarArrayRef(arrays_.back()));
    return;
  }
  if (param->IsObjectDataType()) {
    TSharedObject* object = param->GetObject();
    auto* blob = dynamic_cast<TBlob*>(object);
    if (IsOutput(param->ParamType()) && IsOutputBlobType(type)) {
      // The server fills it: nothing of an earlier value may go along.
      if (blob != nullptr) blob->Clear();
    } else if (blob != nullptr && ConvertEOL && (IsMemoType(type) || (type == ftBlob && ConvertEOLForBlob))) {
      // This changes the parameter's own blob, not a copy. AssignParamValue puts the carriage
      // returns back into memo types when values are read.
      ConvertBlobText(blob, [](TBlob& b) { b.RemoveCR(); });
    }
    desc->SetObject(param->GetParamObject(object));
    return;
  }
  desc->SetConvertEOL(ConvertEOL);
  // Clearing first means an output or result parameter, which returns two lines below, carries no
  // value from an earlier execution.
  desc->SetValue(Null());
  const TParamType direction = param->ParamType();
  if (direction != ptUnknown && direction != ptInput && direction != ptInputOutput) return;
  Variant value = param->GetValue();
  if (type == ftDate && !VarIsEmpty(value) && !VarIsNull(value)) {
    const TDateTime when = VarIsStr(value) ? StrToDateTime(VarToStr(value)) : VarToDateTime(value);
    // A date parameter loses its time of day: 45000.75 becomes 45000. Truncating toward zero also
    // suits dates before the epoch, since the fraction of a TDateTime counts forward within its
    // day: -1.25 becomes -1.
    value = VarFromDateTime(std::trunc(when));
  } else if (VarIsStr(value) && (desc->GetDataType() == dtFixedBytes || desc->GetDataType() == dtVarBytes)) {
    const String text = VarToStr(value);
    // A text bound for a binary type is sent as its raw bytes, without any character conversion.
    value = BytesToVarArray(reinterpret_cast<const Byte*>(text.data()), text.size());
  }
  desc->SetValue(value);
}

// Reads values back only while the command reports them as pending, and clears that flag at the
// end, so a second call does not overwrite the parameters. Inputs are skipped; parameters of
// unknown direction are read only when UnknownParamsAreInOut is set.
void TDAParamBinding::ReadParamValues() {
  TParamDescs* descs = Command->Params();
  // Without descriptions there is nothing to read back (a statement without parameters).
  if (descs->Count() == 0) return;
  Variant pending;
  if (!Command->GetProp(prOutParamValues, pending) || !VarToBoolean(pending)) return;
  Integer next = 0;
  // The pairing is computed again from the names and places as they are now, so the collection
  // should not be rearranged between writing and reading.
  const std::vector<TDAParam*> map = PositionalMap(next);
  for (Integer i = 0; i < descs->Count(); ++i) {
    TDAParam* param = map[static_cast<std::size_t>(i)];
    if (param == nullptr) break;
    const TParamType direction = param->ParamType();
    if (direction == ptInput || (direction == ptUnknown && !UnknownParamsAreInOut)) continue;
    AssignParamValue(param, descs->GetItem(i));
  }
  Command->SetProp(prOutParamValues, false);
}

void TDAParamBinding::AssignParamValue(TDAParam* param, TParamDesc* desc) {
  if (desc->GetArraySize() > 1) {
    if (param->IsObjectDataType()) return;
    // A single row at offset 0 is stored as a plain value, so the parameter is not turned into an
    // array.
    if (ArrayRowCount == 1 && ArrayOffset == 0) {
      param->SetValue(desc->GetItemValue(0));
      return;
    }
    // The parameter grows when needed but never shrinks. With offset 2 and 3 rows it needs 5
    // values, and rows 2 to 4 are filled; a description of 4 rows ends the copy after row 3.
    // Values outside that range keep their content.
    if (param->ValueCount() < ArrayOffset + ArrayRowCount) param->SetValueCount(ArrayOffset + ArrayRowCount);
    for (Integer row = ArrayOffset; row < ArrayOffset + ArrayRowCount && row < desc->GetArraySize(); ++row)
      param->Values(row)->SetValue(desc->GetItemValue(row));
    return;
  }
  // Nothing is assigned for an object type: the data is already in the parameter's object, and
  // only the line ends of memo text are adjusted.
  if (param->IsObjectDataType()) {
    if (auto* blob = dynamic_cast<TBlob*>(param->GetObject());
        blob != nullptr && ConvertEOL && IsMemoType(param->DataType())) {
      ConvertBlobText(blob, [](TBlob& b) { b.AddCR(); });
    }
    return;
  }
  param->SetValue(desc->GetNull() ? Null() : desc->GetValue());
}

void TDAParamBinding::AssignParam(TDAParam* param, TParamDesc* desc) {
  param->SetName(desc->GetName());
  // A data type of 0 means the description has none, so the type map is not asked and the field
  // type stays unknown.
  param->SetDataType(desc->GetDataType() != 0 ? TypeMap->GetFieldType(desc->GetDataType()) : ftUnknown);
  param->SetParamType(desc->GetParamType());
  param->SetSize(desc->GetSize());
}

// Replaces the whole collection, values included. EndUpdate is called on both paths, so
// BeginUpdate stays balanced if a parameter cannot be built.
void TDAParamBinding::AssignParamsFromDescs(TDAParams* params, TParamDescs* descs) {
  params->BeginUpdate();
  try {
    params->Clear();
    for (Integer i = 0; i < descs->Count(); ++i)
      AssignParam(static_cast<TDAParam*>(params->Add()), descs->GetItem(i));
  } catch (...) {
    params->EndUpdate();
    throw;
  }
  params->EndUpdate();
}

void TDAParamBinding::RebuildParams(TParamDescs* descs) {
  TDAParams saved;
  // The copy has to be taken before Clear, as it is the source from which AssignValues restores
  // the values at the end.
  saved.Assign(Params);
  Params->BeginUpdate();
  try {
    Params->Clear();
    // A name the command describes again (a marker used twice) keeps its one parameter.
    for (Integer i = 0; i < descs->Count(); ++i) {
      TParamDesc* desc = descs->GetItem(i);
      // Unnamed descriptions are not merged, so each gets a parameter of its own. Descriptions a,
      // b, a yield the two parameters a and b.
      if (!desc->GetName().empty() && Params->FindParam(desc->GetName()) != nullptr) continue;
      AssignParam(static_cast<TDAParam*>(Params->Add()), desc);
    }
  } catch (...) {
    Params->EndUpdate();
    throw;
  }
  Params->EndUpdate();
  Params->AssignValues(&saved);
}

// Existing parameters are reused by place rather than rebuilt, so attributes that AssignParam does
// not set stay on them. Parameters beyond the last description are deleted from the end.
void TDAParamBinding::CreateParamsFromServer(bool withValues) {
  TParamDescs* descs = Command->Params();
  Params->BeginUpdate();
  try {
    for (Integer i = 0; i < descs->Count(); ++i) {
      auto* param = static_cast<TDAParam*>(i < Params->Count() ? Params->Items(i) : Params->Add());
      AssignParam(param, descs->GetItem(i));
      if (withValues) AssignParamValue(param, descs->GetItem(i));
    }
    while (Params->Count() > descs->Count()) Params->Delete(Params->Count() - 1);
  } catch (...) {
    Params->EndUpdate();
    throw;
  }
  Params->EndUpdate();
}

}  // namespace halvoy
