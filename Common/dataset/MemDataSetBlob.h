// Framework objects over the record store of a TMemDataSet: the blob stream of a blob field and
// the timestamp fields of the store's timestamp values.
#pragma once

#include "Common/base/DalTimeStamp.h"
#include "Common/dataset/MemDataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Streams.h"

namespace halvoy {

class TFieldDesc;

// Reads and writes the blob of the record buffer of the dataset's state at creation; it must not
// outlive a scroll of the dataset. Without such a buffer it stays closed and moves nothing.
class TBlobStream : public TStream {
  HALVOY_CLASS(TBlobStream, TStream)
 public:
  // Raises for a write stream on a read-only field or outside the editing states, unless the
  // field is already modified.
  TBlobStream(TBlobField* field, TBlobStreamMode mode);
  // The same over dataSet, which must be the field's dataset.
  TBlobStream(TBlobField* field, TBlobStreamMode mode, TMemDataSet* dataSet);
  // Marks the field modified and tells the dataset when anything was written.
  void BeforeDestruction() override;

  // Never a negative count: nothing is read at or past the end.
  Integer Read(void* buffer, Integer count) override;
  Integer Write(const void* buffer, Integer count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  // The blob's size without moving the position.
  Int64 Size() override;
  void SetSize(Int64 value) override;
  // Cuts the blob at the position.
  void Truncate();

  bool Opened() const noexcept { return opened_; }
  bool Modified() const noexcept { return modified_; }

 private:
  // Wide memo fields see their blob as UTF-16.
  bool IsUnicode() const noexcept { return field_->DataType() == ftWideMemo; }
  bool OldValue() const noexcept { return data_set_->State() == dsOldValue; }
  Integer BlobSize();

  TBlobField* field_;
  TFieldDesc* field_desc_ = nullptr;
  TMemDataSet* data_set_;
  TRecordBuffer buffer_ = nullptr;
  TBlobStreamMode mode_;
  bool opened_ = false;
  bool modified_ = false;
  Integer position_ = 0;
};

// The store's timestamps carry fractions of seven digits.
class TDASQLTimeStampField : public TSQLTimeStampField {
  HALVOY_CLASS(TDASQLTimeStampField, TSQLTimeStampField)
 public:
  using TSQLTimeStampField::TSQLTimeStampField;

 public:
  TDateTime GetAsDateTime() const override;
  void GetText(String& text, bool displayText) const override;
  // Date-times and other non-timestamp values count milliseconds.
  void SetAsDateTime(TDateTime value) override;
  void SetVarValue(const Variant& value) override;
  // Text is read as the field writes it: seven fraction digits, the startup format settings.
  void SetAsString(const String& value) override;

 protected:
  // The display format when asked for display text and set, else the default.
  String TextFormat(bool displayText) const;
};

// Type 99: the store's 20-byte timestamp with its offset from UTC.
class TDASQLTimeStampOffsetField : public TDASQLTimeStampField {
  HALVOY_CLASS(TDASQLTimeStampOffsetField, TDASQLTimeStampField)
 public:
  explicit TDASQLTimeStampOffsetField(TComponent* owner);
  // The value with the null value for an absent one; false when absent.
  bool GetValue(TSQLTimeStampOffset& value) const;
  void SetValue(const TSQLTimeStampOffset& value);

 public:
  TDateTime GetAsDateTime() const override;
  Variant GetAsVariant() const override;
  Integer GetDataSize() const override { return static_cast<Integer>(sizeof(TSQLTimeStampOffset)); }
  void GetText(String& text, bool displayText) const override;
  void SetAsDateTime(TDateTime value) override;
  void SetAsString(const String& value) override;
  void SetVarValue(const Variant& value) override;
  // The base's 16-byte reads and writes would miss the offset's four bytes.
  TSQLTimeStamp GetAsSQLTimeStamp() const override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;
};

}  // namespace halvoy
