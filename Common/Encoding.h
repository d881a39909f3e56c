// Text encodings: the ANSI code page, UTF-16 in both byte orders, UTF-8 and any code page the
// system converts. Character indexes are 1-based, byte indexes 0-based. Every range operation
// checks its ranges: a source range outside the text or bytes raises ArgumentException, and so
// does a destination array without room for the result ("Invalid buffer length").
#pragma once

#include <string_view>

#include "CLRClasses.h"

namespace halvoy {

class Encoding : public TObject {
  HALVOY_CLASS(Encoding, TObject)
 public:
  // The shared encodings; they live from InitializeEncodings to FinalizeEncodings.
  static Encoding* Default();
  static Encoding* Ansi() { return Default(); }
  static Encoding* Unicode();
  static Encoding* UTF8();
  // 1200, 1201, 65001 and the ANSI code page give the shared encodings; any other code page
  // one cached object per code page, kept to the end; nullptr for a code page the system
  // cannot convert.
  static Encoding* GetEncoding(Cardinal codePage);

  virtual TBytes GetBytesOfString(const String& chars) const = 0;
  // charCount characters from charIndex into bytes from byteIndex; returns the bytes written.
  // For all but the ANSI encoding, index and count refer to the UTF-16 form of the text.
  virtual Integer GetBytesOfStringRange(const String& chars, Integer charIndex, Integer byteIndex,
                                        TBytes& bytes, Integer charCount) const = 0;
  virtual TBytes GetBytesOfWideString(const WideString& chars) const = 0;
  virtual Integer GetBytesOfWideStringRange(const WideString& chars, Integer charIndex, Integer byteIndex,
                                            TBytes& bytes, Integer charCount) const = 0;
  virtual String GetAnsiString(const TBytes& bytes) const = 0;
  virtual String GetAnsiStringRange(const TBytes& bytes, Integer index, Integer count) const = 0;
  virtual WideString GetWideString(const TBytes& bytes) const = 0;
  virtual WideString GetWideStringRange(const TBytes& bytes, Integer index, Integer count) const = 0;
  virtual Integer GetMaxByteCount(Integer charCount) const = 0;
  virtual Integer GetMaxCharCount(Integer byteCount) const = 0;

  String GetString(const TBytes& bytes) const { return GetAnsiString(bytes); }
  String GetStringRange(const TBytes& bytes, Integer index, Integer count) const {
    return GetAnsiStringRange(bytes, index, count);
  }
};

// The ANSI code page (949 here): 8-bit text passes unchanged.
class ANSIEncoding : public Encoding {
  HALVOY_CLASS(ANSIEncoding, Encoding)
 public:
  ANSIEncoding();
  // False for a double-byte ANSI code page such as 949.
  bool IsSingleByte() const noexcept { return single_byte_; }

  TBytes GetBytesOfString(const String& chars) const override;
  Integer GetBytesOfStringRange(const String& chars, Integer charIndex, Integer byteIndex, TBytes& bytes,
                                Integer charCount) const override;
  TBytes GetBytesOfWideString(const WideString& chars) const override;
  Integer GetBytesOfWideStringRange(const WideString& chars, Integer charIndex, Integer byteIndex, TBytes& bytes,
                                    Integer charCount) const override;
  String GetAnsiString(const TBytes& bytes) const override;
  String GetAnsiStringRange(const TBytes& bytes, Integer index, Integer count) const override;
  WideString GetWideString(const TBytes& bytes) const override;
  WideString GetWideStringRange(const TBytes& bytes, Integer index, Integer count) const override;
  // A UTF-16 unit can take the code page's largest character.
  Integer GetMaxByteCount(Integer charCount) const override;
  Integer GetMaxCharCount(Integer byteCount) const override { return byteCount; }

 private:
  bool single_byte_;
  Integer max_char_size_;
};

// UTF-16 little-endian, code page 1200.
class UnicodeEncoding : public Encoding {
  HALVOY_CLASS(UnicodeEncoding, Encoding)
 public:
  TBytes GetBytesOfString(const String& chars) const override;
  Integer GetBytesOfStringRange(const String& chars, Integer charIndex, Integer byteIndex, TBytes& bytes,
                                Integer charCount) const override;
  TBytes GetBytesOfWideString(const WideString& chars) const override;
  Integer GetBytesOfWideStringRange(const WideString& chars, Integer charIndex, Integer byteIndex, TBytes& bytes,
                                    Integer charCount) const override;
  String GetAnsiString(const TBytes& bytes) const override;
  String GetAnsiStringRange(const TBytes& bytes, Integer index, Integer count) const override;
  // An odd last byte is ignored.
  WideString GetWideString(const TBytes& bytes) const override;
  WideString GetWideStringRange(const TBytes& bytes, Integer index, Integer count) const override;
  Integer GetMaxByteCount(Integer charCount) const override { return 2 * charCount; }
  Integer GetMaxCharCount(Integer byteCount) const override { return byteCount / 2; }

 protected:
  virtual bool BigEndian() const noexcept { return false; }
};

// UTF-16 big-endian, code page 1201.
class BigEndianUnicodeEncoding : public UnicodeEncoding {
  HALVOY_CLASS(BigEndianUnicodeEncoding, UnicodeEncoding)
 protected:
  bool BigEndian() const noexcept override { return true; }
};

// UTF-8, code page 65001. Invalid UTF-8 reads as U+FFFD.
class UTF8Encoding : public Encoding {
  HALVOY_CLASS(UTF8Encoding, Encoding)
 public:
  TBytes GetBytesOfString(const String& chars) const override;
  Integer GetBytesOfStringRange(const String& chars, Integer charIndex, Integer byteIndex, TBytes& bytes,
                                Integer charCount) const override;
  TBytes GetBytesOfWideString(const WideString& chars) const override;
  Integer GetBytesOfWideStringRange(const WideString& chars, Integer charIndex, Integer byteIndex, TBytes& bytes,
                                    Integer charCount) const override;
  String GetAnsiString(const TBytes& bytes) const override;
  String GetAnsiStringRange(const TBytes& bytes, Integer index, Integer count) const override;
  WideString GetWideString(const TBytes& bytes) const override;
  WideString GetWideStringRange(const TBytes& bytes, Integer index, Integer count) const override;
  Integer GetMaxByteCount(Integer charCount) const override { return 3 * charCount; }
  Integer GetMaxCharCount(Integer byteCount) const override { return byteCount; }
};

// Any code page the system converts. A range that does not fit raises EOSError.
class CodePageEncoding : public Encoding {
  HALVOY_CLASS(CodePageEncoding, Encoding)
 public:
  explicit CodePageEncoding(Cardinal codePage);
  Cardinal CodePage() const noexcept { return code_page_; }
  bool IsSingleByte() const noexcept { return single_byte_; }

  TBytes GetBytesOfString(const String& chars) const override;
  Integer GetBytesOfStringRange(const String& chars, Integer charIndex, Integer byteIndex, TBytes& bytes,
                                Integer charCount) const override;
  TBytes GetBytesOfWideString(const WideString& chars) const override;
  Integer GetBytesOfWideStringRange(const WideString& chars, Integer charIndex, Integer byteIndex, TBytes& bytes,
                                    Integer charCount) const override;
  String GetAnsiString(const TBytes& bytes) const override;
  String GetAnsiStringRange(const TBytes& bytes, Integer index, Integer count) const override;
  WideString GetWideString(const TBytes& bytes) const override;
  WideString GetWideStringRange(const TBytes& bytes, Integer index, Integer count) const override;
  Integer GetMaxByteCount(Integer charCount) const override;
  Integer GetMaxCharCount(Integer byteCount) const override { return byteCount; }

 private:
  Cardinal code_page_;
  bool single_byte_;
  Integer max_char_size_;
};

// CreateEncodings / FreeEncodings (the latter also frees the cached code-page encodings).
void InitializeEncodings();
void FinalizeEncodings();

}  // namespace halvoy
