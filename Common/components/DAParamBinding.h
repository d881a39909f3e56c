// Moving parameter values between a component's TDAParams and its server command's descriptions:
// before a statement runs (types, sizes, values), after it ran (output values), and rebuilding
// the parameters from what the command scanned or the server described. The SQL component and the
// query dataset each own one.
#pragma once

#include <vector>

#include "Common/dataset/FieldTypeMap.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class TDalCommand;
class TDAParam;
class TDAParams;
class TParamDesc;
class TParamDescs;
class TSharedObject;

class TDAParamBinding {
 public:
  TDAParamBinding() = default;
  virtual ~TDAParamBinding();
  TDAParamBinding(const TDAParamBinding&) = delete;
  TDAParamBinding& operator=(const TDAParamBinding&) = delete;

  // What the next calls work on; nothing is owned.
  TDalCommand* Command = nullptr;
  TDAParams* Params = nullptr;
  TFieldTypeMapClass TypeMap = nullptr;
  // The connection's line-end conversion: CR LF to LF on the way in, back on the way out.
  bool ConvertEOL = false;
  // Whether parameters without a direction are read back and sized as outputs.
  bool UnknownParamsAreInOut = true;
  bool ConvertEOLForBlob = false;
  // The rows of the current array execution.
  Integer ArrayRowCount = 1;
  Integer ArrayOffset = 0;

  // Every parameter to its description (found by name after the updater changed the collection,
  // else by position, a name described again sharing the parameter of its first description;
  // added when missing), with values when asked; surplus descriptions go.
  void WriteParams(bool writeValues);
  // Each description to the parameter at its place in map (none: the description stays as it
  // is), with values when asked; no description is added or dropped. One parameter may serve
  // several descriptions.
  void WriteMappedParams(const std::vector<TDAParam*>& map, bool writeValues);
  // Output values back, when the command says they wait; the command is told they were read.
  void ReadParamValues();
  // The collection becomes one parameter per description of the command.
  void AssignParamsFromDescs(TDAParams* params, TParamDescs* descs);
  // Params becomes one parameter per name the command describes (a description without a name
  // gets its own), the values of names that stay kept.
  void RebuildParams(TParamDescs* descs);
  // The server described the parameters: reuse by position, add, drop the surplus; with values
  // taken over when asked.
  void CreateParamsFromServer(bool withValues);

  virtual void AssignParamDesc(TParamDesc* desc, TDAParam* param);
  virtual void AssignParamDescValue(TParamDesc* desc, TDAParam* param);
  virtual void AssignParam(TDAParam* param, TParamDesc* desc);
  virtual void AssignParamValue(TDAParam* param, TParamDesc* desc);

  // Hands desc an array of objects, one per row (none: a null row); each row of the array holds
  // one reference of its object, as a description's object rows do, until the arrays go.
  void AssignObjectArray(TParamDesc* desc, const std::vector<TSharedObject*>& objects);
  // Drops the value arrays handed to descriptions; they must not outlive the next execution.
  void ReleaseArrays();

 private:
  // The parameter of each description by position, none past the parameters; a description of a
  // name seen before shares its parameter unless the next parameter has that name. next: the
  // first parameter no description took.
  std::vector<TDAParam*> PositionalMap(Integer& next) const;
  // The descriptions let go of the previous value arrays; room for count new ones.
  void ResetArrays(Integer count);
  // Markers that lost their description get the one of their name.
  void ResolveParamRefs();

  // The value arrays the descriptions refer to, one per parameter with several values.
  std::vector<Variant> arrays_;
  // The arrays of arrays_ whose rows hold objects, one reference each.
  std::vector<std::size_t> object_arrays_;
};

}  // namespace halvoy
