// Data-type mapping: the registry of the providers' database types, the rules that map a column
// to another internal data type, and the converter manager that holds the conversions.
#pragma once

#include <memory>
#include <vector>

#include "Common/types/DataConverters.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"

namespace halvoy {

class TDalObjectList;
class TDataMetaClass;

HALVOY_EXCEPTION(EDataTypeMappingError, Exception)
HALVOY_EXCEPTION(EUnsupportedDataTypeMapping, EDataTypeMappingError)
HALVOY_EXCEPTION(EInvalidDBTypeMapping, EDataTypeMappingError)
HALVOY_EXCEPTION(EInvalidFieldTypeMapping, EDataTypeMappingError)
HALVOY_EXCEPTION(EDataMappingError, EDataTypeMappingError)

// ---- Database types ----------------------------------------------------------------------------

class TDBTypeInfo : public TObject {
  HALVOY_CLASS(TDBTypeInfo, TObject)
 public:
  TDBTypeInfo(Word dbType, String name, bool lengthAllowed, bool scaleAllowed)
      : db_type_(dbType),
        name_(std::move(name)),
        length_allowed_(lengthAllowed),
        scale_allowed_(scaleAllowed) {}

  Word DBType() const noexcept { return db_type_; }
  const String& Name() const noexcept { return name_; }
  bool LengthAllowed() const noexcept { return length_allowed_; }
  bool ScaleAllowed() const noexcept { return scale_allowed_; }

 private:
  Word db_type_;
  String name_;
  bool length_allowed_;
  bool scale_allowed_;
};

class TDBTypeInfos : public TObject {
  HALVOY_CLASS(TDBTypeInfos, TObject)
 public:
  TDBTypeInfos();
  ~TDBTypeInfos() override;
  TDBTypeInfos(const TDBTypeInfos&) = delete;
  TDBTypeInfos& operator=(const TDBTypeInfos&) = delete;

  Integer Count() const;
  TDBTypeInfo* Items(Integer index) const;
  // The first registration of a code wins; a later one is ignored.
  void Add(Word dbType, const String& name, bool lengthAllowed, bool scaleAllowed);
  void Clear();
  TDBTypeInfo* FindTypeInfo(Word dbType) const;
  // What is wrong with a rule for dbType with these ranges, or nil; the caller raises it.
  std::unique_ptr<EInvalidDBTypeMapping> CheckMapping(Word dbType, Integer dbLengthMin, Integer dbLengthMax,
                                                      Integer dbScaleMin, Integer dbScaleMax,
                                                      bool fieldNameEmpty) const;

 private:
  std::unique_ptr<TDalObjectList> list_;
};

// The registry the providers fill at start-up (InitializeDalDataTypeMap .. Finalize).
TDBTypeInfos& DBTypeInfos();

// ---- Mapping rules -----------------------------------------------------------------------------

class TMapRule : public TCollectionItem {
  HALVOY_CLASS(TMapRule, TCollectionItem)
 public:
  explicit TMapRule(TCollection* collection) : TCollectionItem(collection) {}

  void AssignTo(TPersistent* dest) const override;
  void CopyTo(TMapRule* dest) const;

  const String& FieldName() const noexcept { return field_name_; }
  void SetFieldName(const String& value) { field_name_ = value; }
  Word DBType() const noexcept { return db_type_; }
  void SetDBType(Word value) noexcept { db_type_ = value; }
  Integer DBLengthMin() const noexcept { return db_length_min_; }
  void SetDBLengthMin(Integer value) noexcept { db_length_min_ = value; }
  Integer DBLengthMax() const noexcept { return db_length_max_; }
  void SetDBLengthMax(Integer value) noexcept { db_length_max_ = value; }
  Integer DBScaleMin() const noexcept { return db_scale_min_; }
  void SetDBScaleMin(Integer value) noexcept { db_scale_min_ = value; }
  Integer DBScaleMax() const noexcept { return db_scale_max_; }
  void SetDBScaleMax(Integer value) noexcept { db_scale_max_ = value; }
  Integer FieldLength() const noexcept { return field_length_; }
  void SetFieldLength(Integer value) noexcept { field_length_ = value; }
  Integer FieldScale() const noexcept { return field_scale_; }
  void SetFieldScale(Integer value) noexcept { field_scale_ = value; }
  const String& Format() const noexcept { return format_; }
  void SetFormat(const String& value) { format_ = value; }
  bool IgnoreErrors() const noexcept { return ignore_errors_; }
  void SetIgnoreErrors(bool value) noexcept { ignore_errors_ = value; }

 private:
  String field_name_;
  Word db_type_ = 0;
  Integer db_length_min_ = -1;
  Integer db_length_max_ = -1;
  Integer db_scale_min_ = -1;
  Integer db_scale_max_ = -1;
  Integer field_length_ = -1;
  Integer field_scale_ = -1;
  String format_;
  bool ignore_errors_ = false;
};

class TMapRules : public TCollection {
  HALVOY_CLASS(TMapRules, TCollection)
 public:
  explicit TMapRules(TCollectionItemClass itemClass) : TCollection(itemClass) {}
  TMapRule* GetRule(Integer index) const { return static_cast<TMapRule*>(Items(index)); }
};

class TDalMapRule : public TMapRule {
  HALVOY_CLASS(TDalMapRule, TMapRule)
 public:
  explicit TDalMapRule(TCollection* collection) : TMapRule(collection) {}

  void AssignTo(TPersistent* dest) const override;
  void CopyTo(TDalMapRule* dest) const;

  Word DataType() const noexcept { return data_type_; }
  void SetDataType(Word value) noexcept { data_type_ = value; }

 private:
  Word data_type_ = 0;
};

class TConverterManager;

class TDalMapRules : public TMapRules {
  HALVOY_CLASS(TDalMapRules, TMapRules)
 public:
  TDalMapRules() : TDalMapRules(CollectionItemClass<TDalMapRule>()) {}

  virtual TCollectionItemClass GetRuleClass() const { return CollectionItemClass<TDalMapRule>(); }
  // The provider's manager; the provider's rules class gives it.
  virtual TConverterManager* GetConverterManager() const;

  TDalMapRule* GetRule(Integer index) const { return static_cast<TDalMapRule*>(Items(index)); }

  // Nil when the rule is invalid and invalid rules are ignored.
  TDalMapRule* AddRule(const String& fieldName, Word dbType, Integer dbLengthMin, Integer dbLengthMax,
                       Integer dbScaleMin, Integer dbScaleMax, Word dataType, Integer fieldLength,
                       Integer fieldScale, bool ignoreErrors, const String& format);

  static bool RuleMatches(const TMapRule& rule, Word dbType, Integer length, Integer scale);
  TDalMapRule* FindFieldRule(const String& fieldName, Word dbType, Integer length, Integer scale) const;
  TDalMapRule* FindDBTypeRule(Word dbType, Integer length, Integer scale) const;
  String ApplyDefaultFormat(const TDalMapRule& rule, const String& format) const;

  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool value) noexcept { enabled_ = value; }
  bool IgnoreInvalidRules() const noexcept { return ignore_invalid_rules_; }
  void SetIgnoreInvalidRules(bool value) noexcept { ignore_invalid_rules_ = value; }

 protected:
  // For descendants with a rule class of their own.
  explicit TDalMapRules(TCollectionItemClass ruleClass) : TMapRules(ruleClass) {}

 private:
  bool enabled_ = true;
  bool ignore_invalid_rules_ = false;
};

// The rule a record set applies to a column: a field rule of its own, of its connection, then a
// type rule of its own, of its connection. Nil when the record set's rules are switched off.
// Either collection may be nil.
TDalMapRule* FindMapRule(const TDalMapRules* recordSetRules, const TDalMapRules* connectionRules,
                         const String& fieldName, Word dbType, Integer length, Integer scale);

// ---- Converters --------------------------------------------------------------------------------

using TSizeConverter = Integer (*)(Integer size);

class TSizeConverters {
 public:
  TSizeConverters() = delete;
  static Integer CopySize(Integer size) { return size; }
  static Integer DoubleSize(Integer size) { return size * 2; }
  static Integer HalfSize(Integer size) { return static_cast<Integer>(static_cast<Cardinal>(size) >> 1); }
  static Integer ZeroSize(Integer) { return 0; }
  // The characters of a GUID in braces.
  static Integer GuidSize(Integer) { return 38; }
};

class TOnDemandConverter : public TObject {
  HALVOY_CLASS(TOnDemandConverter, TObject)
 public:
  TOnDemandConverter(Word sourceType, Word destinationType, const TValueRoutine* readConverter,
                     const TValueRoutine* writeConverter, TSizeConverter lengthConverter,
                     TSizeConverter scaleConverter)
      : source_type_(sourceType),
        destination_type_(destinationType),
        length_converter_(lengthConverter),
        scale_converter_(scaleConverter),
        read_converter_(readConverter),
        write_converter_(writeConverter) {}

  Word SourceType() const noexcept { return source_type_; }
  Word DestinationType() const noexcept { return destination_type_; }
  TSizeConverter LengthConverter() const noexcept { return length_converter_; }
  TSizeConverter ScaleConverter() const noexcept { return scale_converter_; }
  const TValueRoutine* ReadConverter() const noexcept { return read_converter_; }
  const TValueRoutine* WriteConverter() const noexcept { return write_converter_; }

 private:
  Word source_type_;
  Word destination_type_;
  TSizeConverter length_converter_;
  TSizeConverter scale_converter_;
  const TValueRoutine* read_converter_;
  const TValueRoutine* write_converter_;
};

class TFetchConverter : public TObject {
  HALVOY_CLASS(TFetchConverter, TObject)
 public:
  TFetchConverter(Word dbType, Integer dbLengthMin, Integer dbLengthMax, Integer dbScaleMin,
                  Integer dbScaleMax, Word destinationType, Word fetchDataType,
                  TSizeConverter lengthConverter = nullptr, TSizeConverter scaleConverter = nullptr)
      : db_type_(dbType),
        db_length_min_(dbLengthMin),
        db_length_max_(dbLengthMax),
        db_scale_min_(dbScaleMin),
        db_scale_max_(dbScaleMax),
        destination_type_(destinationType),
        fetch_data_type_(fetchDataType),
        length_converter_(lengthConverter),
        scale_converter_(scaleConverter) {}

  Word DBType() const noexcept { return db_type_; }
  Integer DBLengthMin() const noexcept { return db_length_min_; }
  Integer DBLengthMax() const noexcept { return db_length_max_; }
  Integer DBScaleMin() const noexcept { return db_scale_min_; }
  Integer DBScaleMax() const noexcept { return db_scale_max_; }
  Word DestinationType() const noexcept { return destination_type_; }
  Word FetchDataType() const noexcept { return fetch_data_type_; }
  TSizeConverter LengthConverter() const noexcept { return length_converter_; }
  TSizeConverter ScaleConverter() const noexcept { return scale_converter_; }

 private:
  Word db_type_;
  Integer db_length_min_;
  Integer db_length_max_;
  Integer db_scale_min_;
  Integer db_scale_max_;
  Word destination_type_;
  Word fetch_data_type_;
  TSizeConverter length_converter_;
  TSizeConverter scale_converter_;
};

struct TConverterDictionaryItem {
  Cardinal HashCode = 0;  // 0: a free slot
  TObject* Entry = nullptr;
};
using TConverterDictionaryItemArray = std::vector<TConverterDictionaryItem>;

// Open addressing with linear probing, at most half full; owns its entries.
class TConverterDictionary : public TObject {
  HALVOY_CLASS(TConverterDictionary, TObject)
 public:
  explicit TConverterDictionary(Integer capacity = 0);
  ~TConverterDictionary() override;
  TConverterDictionary(const TConverterDictionary&) = delete;
  TConverterDictionary& operator=(const TConverterDictionary&) = delete;

  // The hash code of a key pair: never 0.
  static Cardinal HashCode(Word a, Word b) noexcept;

  Integer Count() const noexcept { return count_; }
  Integer GrowLimit() const noexcept { return grow_limit_; }
  Integer SlotCount() const noexcept { return static_cast<Integer>(items_.size()); }
  const TConverterDictionaryItemArray& Items() const noexcept { return items_; }

  void SetCapacity(Integer capacity);
  void Grow();
  virtual void Rehash(Integer newSize);
  void Clear();

 protected:
  // The slot of the first held entry with this code that passes test, or the free slot that
  // ended the search (-1 for an empty table).
  template <class Test>
  Integer Probe(Cardinal code, Test&& test) const;
  // Stores entry unless findSame finds one; raises the duplicate error then.
  template <class Same>
  void AddEntry(Cardinal code, TOwned<TObject> entry, Same&& findSame);

 private:
  TConverterDictionaryItemArray items_;
  Integer count_ = 0;
  Integer grow_limit_ = 0;
};

class TFetchConverterDictionary : public TConverterDictionary {
  HALVOY_CLASS(TFetchConverterDictionary, TConverterDictionary)
 public:
  using TConverterDictionary::TConverterDictionary;

  void Add(TOwned<TFetchConverter> entry);
  // The entry with the same key and ranges.
  TFetchConverter* FindExact(const TFetchConverter& entry) const;
  // The first entry along the probe sequence whose ranges hold length and scale (-1: any).
  TFetchConverter* FindMatch(Word dbType, Integer length, Integer scale, Word dataType) const;
  TFetchConverter* GetMatch(Word dbType, Integer length, Integer scale, Word dataType) const {
    return FindMatch(dbType, length, scale, dataType);
  }
};

class TOnDemandConverterDictionary : public TConverterDictionary {
  HALVOY_CLASS(TOnDemandConverterDictionary, TConverterDictionary)
 public:
  using TConverterDictionary::TConverterDictionary;

  void Add(TOwned<TOnDemandConverter> entry);
  TOnDemandConverter* FindPair(Word sourceType, Word destinationType) const;
  TOnDemandConverter* GetPair(Word sourceType, Word destinationType) const {
    return FindPair(sourceType, destinationType);
  }
};

class TConverterManager : public TObject {
  HALVOY_CLASS(TConverterManager, TObject)
 public:
  // Registers the built-in on-demand conversions.
  TConverterManager();
  ~TConverterManager() override;
  TConverterManager(const TConverterManager&) = delete;
  TConverterManager& operator=(const TConverterManager&) = delete;

  virtual String GetDateFormat() const { return String(); }
  virtual String GetTimeFormat() const { return String(); }
  virtual String GetDateTimeFormat() const { return String(); }
  virtual Integer GetDBProvider() const { return 0; }

  void AddFetchConverter(Word dbType, Word dataType);
  void AddFetchConverterRange(Word dbType, Word destinationType, Word fetchDataType,
                              TSizeConverter lengthConverter = nullptr,
                              TSizeConverter scaleConverter = nullptr);
  void AddFetchConverterFull(Word dbType, Integer dbLengthMin, Integer dbLengthMax, Integer dbScaleMin,
                             Integer dbScaleMax, Word destinationType, Word fetchDataType,
                             TSizeConverter lengthConverter = nullptr,
                             TSizeConverter scaleConverter = nullptr);
  void AddFetchConverterObject(TOwned<TFetchConverter> entry);
  void AddOnDemandConverter(Word sourceType, Word destinationType, const TValueRoutine* readConverter,
                            const TValueRoutine* writeConverter, TSizeConverter lengthConverter = nullptr,
                            TSizeConverter scaleConverter = nullptr);
  void AddOnDemandConverterObject(TOwned<TOnDemandConverter> entry);
  void ClearFetchConverters();
  void ClearOnDemandConverters();

  TFetchConverter* FindFetchConverter(Word dbType, Integer length, Integer scale, Word dataType) const;
  TOnDemandConverter* FindOnDemandConverter(Word sourceType, Word destinationType) const;

  const TFetchConverterDictionary& FetchConversions() const noexcept { return *fetch_; }
  const TOnDemandConverterDictionary& OnDemandConversions() const noexcept { return *on_demand_; }

 private:
  void RegisterBuiltInConverters();

  TOwned<TFetchConverterDictionary> fetch_;
  TOwned<TOnDemandConverterDictionary> on_demand_;
};

// One row of the built-in matrix: a source type and its destinations, in registration order.
struct TConverterMatrixRow {
  Word Source;
  const Word* Destinations;
  Integer Count;
};
// The rows in registration order.
const TConverterMatrixRow* BuiltInConverterMatrix() noexcept;
Integer BuiltInConverterMatrixRowCount() noexcept;
// The names of the read and write routines of a built-in pair.
String ReadRoutineName(Word sourceType, Word destinationType);
String WriteRoutineName(Word sourceType, Word destinationType);

// The size of a field mapped by a rule: the rule's value when 0 or more, else the entry's size
// routine, else (lengths only) 20 when the destination has a length word, else the field's own.
Integer MappedFieldLength(const TOnDemandConverter& entry, const TDataMetaClass& recordSetClass,
                          Integer ruleLength, Integer fieldLength);
Integer MappedFieldScale(const TOnDemandConverter& entry, Integer ruleScale, Integer fieldScale);

void InitializeDalDataTypeMap();
void FinalizeDalDataTypeMap();

}  // namespace halvoy
