// Text encodings: the ANSI code page, UTF-16 in both byte orders, UTF-8 and any code page the
// system converts. Character indexes are 1-based, byte indexes 0-based. Every range operation
// checks its ranges: a source range outside the text or bytes raises ArgumentException
// ("Argument out of range"), and so does a destination array without room for the result
// ("Invalid buffer length"). A count of zero or less writes nothing and gives empty text.
#pragma once

#include <string_view>

#include "Common/base/CLRClasses.h"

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

  // 8-bit text (ANSI code page) to bytes.
  virtual TBytes GetBytesOfString(const String& chars) const;
  // charCount characters from charIndex into bytes from byteIndex; returns the bytes written.
  // For all but the ANSI encoding, index and count refer to the UTF-16 form of the text.
  virtual Integer GetBytesOfStringRange(const String& chars, Integer charIndex, Integer byteIndex,
                                        TBytes& bytes, Integer charCount) const;
  virtual TBytes GetBytesOfWideString(const WideString& chars) const;
  // The same for text that is stored: a character the encoding has no form of raises
  // EConvertError naming it, instead of becoming '?'.
  TBytes GetExactBytesOfString(const String& chars) const;
  TBytes GetExactBytesOfWideString(const WideString& chars) const;
  // GetExactBytesOfString's bytes held in a string, with no copy into an array.
  String ExactBytesOfText(std::string_view chars) const { return EncodeAnsiExact(chars); }
  virtual Integer GetBytesOfWideStringRange(const WideString& chars, Integer charIndex, Integer byteIndex,
                                            TBytes& bytes, Integer charCount) const;
  // Bytes to 8-bit text (ANSI code page).
  virtual String GetAnsiString(const TBytes& bytes) const;
  virtual String GetAnsiStringRange(const TBytes& bytes, Integer index, Integer count) const;
  virtual WideString GetWideString(const TBytes& bytes) const;
  virtual WideString GetWideStringRange(const TBytes& bytes, Integer index, Integer count) const;
  // The same over bytes read in place: no copy into an array first.
  String AnsiFromBytes(std::string_view bytes) const { return DecodeAnsi(bytes); }
  WideString WideFromBytes(std::string_view bytes) const { return DecodeWide(bytes); }
  virtual Integer GetMaxByteCount(Integer charCount) const = 0;
  virtual Integer GetMaxCharCount(Integer byteCount) const = 0;

  String GetString(const TBytes& bytes) const { return GetAnsiString(bytes); }
  String GetStringRange(const TBytes& bytes, Integer index, Integer count) const {
    return GetAnsiStringRange(bytes, index, count);
  }

 protected:
  // The conversions that make an encoding; the operations above are built on them.
  virtual String EncodeWide(std::u16string_view text) const = 0;
  virtual WideString DecodeWide(std::string_view bytes) const = 0;
  // 8-bit text of the ANSI code page; by default through UTF-16.
  virtual String EncodeAnsi(std::string_view text) const;
  virtual String DecodeAnsi(std::string_view bytes) const;
  // The exact forms; by default the encoding holds every character.
  virtual String EncodeWideExact(std::u16string_view text) const { return EncodeWide(text); }
  virtual String EncodeAnsiExact(std::string_view text) const;
};

// The ANSI code page (949 here): 8-bit text passes unchanged.
class ANSIEncoding : public Encoding {
  HALVOY_CLASS(ANSIEncoding, Encoding)
 public:
  ANSIEncoding();
  // False for a double-byte ANSI code page such as 949.
  bool IsSingleByte() const noexcept { return max_char_size_ == 1; }

  // Index and count refer to the bytes of the 8-bit text.
  Integer GetBytesOfStringRange(const String& chars, Integer charIndex, Integer byteIndex, TBytes& bytes,
                                Integer charCount) const override;
  // A UTF-16 unit can take the code page's largest character.
  Integer GetMaxByteCount(Integer charCount) const override { return charCount * max_char_size_; }
  Integer GetMaxCharCount(Integer byteCount) const override { return byteCount; }

 protected:
  String EncodeWide(std::u16string_view text) const override;
  WideString DecodeWide(std::string_view bytes) const override;
  String EncodeAnsi(std::string_view text) const override { return String(text); }
  String DecodeAnsi(std::string_view bytes) const override { return String(bytes); }
  String EncodeWideExact(std::u16string_view text) const override;
  String EncodeAnsiExact(std::string_view text) const override { return String(text); }

 private:
  Integer max_char_size_;
};

// UTF-16 little-endian, code page 1200. An odd last byte is ignored.
class UnicodeEncoding : public Encoding {
  HALVOY_CLASS(UnicodeEncoding, Encoding)
 public:
  Integer GetMaxByteCount(Integer charCount) const override { return 2 * charCount; }
  Integer GetMaxCharCount(Integer byteCount) const override { return byteCount / 2; }

 protected:
  String EncodeWide(std::u16string_view text) const override;
  WideString DecodeWide(std::string_view bytes) const override;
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
  Integer GetMaxByteCount(Integer charCount) const override { return 3 * charCount; }
  Integer GetMaxCharCount(Integer byteCount) const override { return byteCount; }

 protected:
  String EncodeWide(std::u16string_view text) const override;
  WideString DecodeWide(std::string_view bytes) const override;
  String EncodeAnsi(std::string_view text) const override;
  String DecodeAnsi(std::string_view bytes) const override;
  // UTF-8 holds every character: the exact form is the plain one (ASCII text passes unchanged).
  String EncodeAnsiExact(std::string_view text) const override { return EncodeAnsi(text); }
};

// Any code page the system converts.
class CodePageEncoding : public Encoding {
  HALVOY_CLASS(CodePageEncoding, Encoding)
 public:
  explicit CodePageEncoding(Cardinal codePage);
  Cardinal CodePage() const noexcept { return code_page_; }
  bool IsSingleByte() const noexcept { return max_char_size_ == 1; }

  // Converts into the array by the system's call: EOSError when the result does not fit.
  Integer GetBytesOfWideStringRange(const WideString& chars, Integer charIndex, Integer byteIndex,
                                    TBytes& bytes, Integer charCount) const override;
  Integer GetMaxByteCount(Integer charCount) const override { return charCount * max_char_size_; }
  Integer GetMaxCharCount(Integer byteCount) const override { return byteCount; }

 protected:
  String EncodeWide(std::u16string_view text) const override;
  WideString DecodeWide(std::string_view bytes) const override;
  String EncodeWideExact(std::u16string_view text) const override;

 private:
  Cardinal code_page_;
  Integer max_char_size_;
};

// CreateEncodings / FreeEncodings (the latter also frees the cached code-page encodings).
void InitializeEncodings();
void FinalizeEncodings();

}  // namespace halvoy
