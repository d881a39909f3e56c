// Composite types and their values: the type description the type cache fills, and rows whose
// attributes live in one buffer (data at each attribute's offset, then one null byte each).
#pragma once

#include <string_view>
#include <vector>

#include "PostgreSql/values/PgType.h"

namespace halvoy {

class Encoding;
class TPgSQLNet;
class TPgSQLTypes;
struct TPgValueSettings;

// An attribute of a composite type; RowTypeOID is the OID of the attribute's own type, sent
// ahead of its value in the binary form.
class TPgAttribute : public TAttribute {
  HALVOY_CLASS(TPgAttribute, TAttribute)
 public:
  TPgAttribute() = default;
  Cardinal RowTypeOID() const noexcept { return row_type_oid_; }
  void SetRowTypeOID(Cardinal value) noexcept { row_type_oid_ = value; }

 private:
  Cardinal row_type_oid_ = 0;
};

// The description of a composite type that rows are laid out by: its attributes come from the
// columns of the table behind it, each attribute's type mapped by the connection's type cache.
class TPgRowType : public TPgType {
  HALVOY_CLASS(TPgRowType, TPgType)
 public:
  using TPgType::TPgType;

  // One column of the table behind the type, as the catalogue lists it.
  struct TAttributeRow {
    String Name;
    Cardinal TypeOID = 0;
    Integer Modifier = -1;
  };

  String GetTypeKind() const override { return "c"; }
  bool IsOfKind(const TPgType& description) const override;
  // The type's own row, then its attributes (cleared also when the type was not found).
  bool Describe(TPgSQLConnection& connection, const String& restrictions) override;
  // The columns of the relation ("Columns" by TABLE_OID), in order.
  std::vector<TAttributeRow> ReadAttributes(TPgSQLConnection& connection) const;
  // Lays the attributes out anew, each one's field type chosen by types (nested row types and
  // domains through it too).
  void LayOutAttributes(const std::vector<TAttributeRow>& rows, TPgSQLTypes& types);

  // Attribute data plus one null byte per attribute.
  Integer BufferSize() const noexcept { return buffer_size_; }
  // False when an attribute (or one of a nested row) is of a type kept as text whose binary form
  // the row cannot read or write (an array, a range, an enum, a network address, an unresolved
  // domain): such rows travel as composite text.
  bool HasBinaryForm() const noexcept { return has_binary_form_; }
  void SetHasBinaryForm(bool value) noexcept { has_binary_form_ = value; }

  // Starts the description over: no attributes, size 0.
  void BeginAttributes();
  // Appends an attribute at the current end of the data; its buffer size follows from the data
  // type and length. objectType (a nested row type) gains a reference.
  TPgAttribute* AddPgAttribute(const String& name, Cardinal typeOid, Word dataType, Word subDataType = 0,
                               Word length = 0, Word scale = 0, TObjectType* objectType = nullptr);
  // Makes the type a composite one (data type 35) and fixes the buffer size.
  void EndAttributes();

  // Bytes an attribute of the data type takes in a row buffer.
  static Integer AttributeBufferSize(Word dataType, Word length);

 private:
  Integer buffer_size_ = 0;
  bool has_binary_form_ = true;
};

class TPgRow : public TDBObject {
  HALVOY_CLASS(TPgRow, TDBObject)
 public:
  explicit TPgRow(TPgRowType* rowType = nullptr);
  ~TPgRow() override;

  TPgRowType* RowType() const noexcept;
  // Another type frees the buffer first.
  void SetRowType(TPgRowType* rowType);
  void SetObjectType(TObjectType* value) override;
  // Allocated when missing: zeroed data, every attribute null, a new object in each object slot.
  Byte* Buffer();

  // True without a type or buffer, or when every attribute is null.
  bool GetIsNull() override;
  bool GetAttrIsNull(const String& path) override;
  void SetAttributeIsNull(const String& path, bool isNull);
  // The attribute's data in the row's own buffer (inPlace): the characters and their count for a
  // string, else the attribute's bytes (a date or time as a date-time number, an object kind as
  // its reference).
  void GetAttributeValue(const String& path, void*& value, Word& len, bool& isNull, bool& inPlace) override;
  // A nil value makes the attribute null (a blob that holds data stays not null). Dates and times
  // come in the record store's exchange form; an object kind as a reference to an object of its
  // class, whose value is copied.
  void SetAttributeValue(const String& path, const void* value, Word len) override;
  // Null when the attribute is; an object kind as the object by reference when asked, else its text.
  Variant GetAttributeValue(const String& path, bool objectsByRef);
  Variant GetAttributeAsVariant(const String& path) { return GetAttributeValue(path, true); }
  void SetAttributeAsVariant(const String& path, const Variant& value);
  // The object held by the attribute when it is of the data type; "Cannot convert type" otherwise.
  TSharedObject* GetAttributeObject(const String& path, Word dataType);

  // The composite text, "(1,"a b",)"; empty without a type.
  String GetAsString();
  // The composite text with the server's value forms; EConvertError "Invalid ROW string";
  // attributes without a value become null.
  void SetAsString(const String& text);
  // The source must be of the same row type.
  void AssignRow(TPgRow& source);

  // The binary form of the server (an attribute count, then each attribute's type OID and value);
  // strings travel in the encoding (nullptr: the ANSI code page).
  void ReadBinary(std::string_view bytes, const TPgValueSettings& settings, Encoding* encoding);
  // The composite text as the server writes it (8-bit text), each value read in its type's text
  // form under the session's settings.
  void ReadText(const String& text, const TPgValueSettings& settings);
  void WriteBinary(TPgSQLNet& net, const TPgValueSettings& settings);

 private:
  struct TFound;
  // The attribute a path names and where its data and null byte are; raises "Attribute %s not found".
  TFound Find(const String& path);
  void CheckType() const;
  void FreeBuffer();
  TFound AtIndex(Integer index);
  Variant ValueAt(const TFound& at, bool objectsByRef);
  void SetAt(const TFound& at, const Variant& value);
  void TextAt(const TFound& at, const String& value, const TPgValueSettings& settings);
  void StoreString(const TFound& at, const String* ansi, const WideString* wide);
  // The attribute and the nested rows around it hold values.
  static void MarkSet(const TFound& at);

  Byte* buffer_ = nullptr;
};

// A new value object for an object-kind attribute or field of the data type (blobs, rows of
// objectType, date-time, interval, geometric and geometry values, ref cursors and large objects
// without a connection); nullptr for other kinds.
TSharedObject* CreatePgValueObject(Word dataType, TObjectType* objectType);

}  // namespace halvoy
