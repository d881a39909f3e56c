// Low-level routines of the record store and the value converters: checked timestamps,
// buffers, trimming of fixed-length text, locale comparison of UTF-16 text, hexadecimal text,
// checked date construction, and the compression hooks over zlib.
#pragma once

#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

HALVOY_EXCEPTION(EZlibError, Exception)
HALVOY_EXCEPTION(ECompressionError, EZlibError)
HALVOY_EXCEPTION(EDecompressionError, EZlibError)

// TimeStampToDateTime's check: EConvertError "'%d.%d' is not a valid timestamp" for a date of 0
// or less or a negative time.
TDateTime TimeStampToDateTimeChecked(const TTimeStamp& timeStamp);

class Variant;

// Equality for change detection, in this order: a UTF-16 string and a string compare as UTF-16
// text, exactly; a null equals only a null; an empty string only an empty string; byte arrays
// by element count and bytes (two empty ones are equal), and a byte array equals nothing else;
// other pairs by the run-time library's variant equality (which raises for pairs it cannot
// compare, such as 'abc' and 5).
bool VarEqual(const Variant& a, const Variant& b);

// count bytes; the ranges may overlap. Nothing for a count of 0 or less.
void CopyBuffer(const void* source, void* dest, NativeInt count);
void FillBuffer(void* dest, NativeInt count, Byte value);
TBytes BufferToBytes(const void* source, Integer length);

// An object passed through a driver's user data or a message is its own address.
class TObject;
inline void* AllocObjectHandle(TObject* object) noexcept { return object; }
inline TObject* ObjectFromHandle(void* handle) noexcept { return static_cast<TObject*>(handle); }
inline void FreeObjectHandle(void*) noexcept {}
inline void ReleaseStringPtr(const void*) noexcept {}

// UTF-16 units before the terminating zero; 0 for nullptr.
Integer WideStrLength(const WideChar* text) noexcept;

// Trailing blanks and zero bytes. RightTrimBuffer writes a zero after the last other
// character when anything was cut (never past length) and returns the new length. A length
// of -1 in the ToString forms means a zero-terminated buffer.
Integer RightTrimBuffer(char* buffer, Integer length);
// The length without the trailing blanks and zero bytes, the buffer left as it is.
Integer RightTrimmedLength(const char* buffer, Integer length) noexcept;
String RightTrimToString(const char* buffer, Integer length);
Integer RightTrimWideBuffer(WideChar* buffer, Integer length);
WideString RightTrimToWideString(const WideChar* buffer, Integer length);

// Locale comparison of UTF-16 text (Collation.h's CompareStringW with SORT_STRINGSORT): -1, 0
// or 1. The Len forms take at most n units of each text, ending a text early at a zero unit.
Integer WideCompareStrLen(const WideChar* a, const WideChar* b, Integer n);
Integer WideCompareTextLen(const WideChar* a, const WideChar* b, Integer n);
Integer WideCompareStrings(const WideChar* a, const WideChar* b);
Integer WideCompareTexts(const WideChar* a, const WideChar* b);

// Two upper-case hexadecimal characters per byte, high half first (no terminator).
void BinToHexA(const void* bytes, char* text, Integer count);
void BinToHexW(const void* bytes, WideChar* text, Integer count);
// Up to count character pairs into bytes; stops at the first pair with a character outside
// "0".."f" (codes 48..102), so also at a terminating zero. Characters inside that range that
// are no hexadecimal digits read as 0. Returns the bytes written. The W form reads the low
// byte of each unit.
Integer HexToBinA(const char* text, void* bytes, Integer count);
Integer HexToBinW(const WideChar* text, void* bytes, Integer count);

// False for parts outside the calendar (years 1..9999) or the day (24:00:00.000 excluded).
bool TryEncodeDateParts(Integer year, Integer month, Integer day, TDateTime& date);
bool TryEncodeTimeParts(Integer hour, Integer minute, Integer second, Integer millisecond, TDateTime& time);
bool TryEncodeDateTimeParts(Integer year, Integer month, Integer day, Integer hour, Integer minute,
                            Integer second, Integer millisecond, TDateTime& value);

// The compression hooks: (destination, in: its size / out: bytes written, source, its size).
using TCompressProc = Integer (*)(void* dest, Cardinal& destLength, const void* source,
                                  Cardinal sourceLength);
// Set to ZCompressBuffer and ZDecompressBuffer by InitializeMemUtils.
extern TCompressProc CompressProc;
extern TCompressProc UncompressProc;

// Exception "Compressor function is not linked" / "Uncompressor function is not linked".
void CheckCompressorsLinked();
Integer CallCompressor(void* dest, Cardinal& destLength, const void* source, Cardinal sourceLength);
Integer CallUncompressor(void* dest, Cardinal& destLength, const void* source, Cardinal sourceLength);
// The code; a negative zlib result raises ECompressionError / EDecompressionError "Error".
Integer CheckCompressResult(Integer code);
Integer CheckDecompressResult(Integer code);

// One-shot deflate (default level, zlib format) of the whole source; destLength becomes the
// compressed size. Returns Z_STREAM_END (1). EZlibError "ZLib error: target buffer may be too
// small" when the destination cannot take the whole stream.
Integer ZCompressBuffer(void* dest, Cardinal& destLength, const void* source, Cardinal sourceLength);
// One-shot inflate of the whole source into the destination; destLength stays as it was (the
// caller knows the expanded size). Damaged, truncated or oversized input raises EDecompressionError "Error"
// (or EZlibError when the stream does not end), never reads or writes outside the buffers.
Integer ZDecompressBuffer(void* dest, Cardinal& destLength, const void* source, Cardinal sourceLength);

void InitializeMemUtils();
void FinalizeMemUtils();

}  // namespace halvoy
