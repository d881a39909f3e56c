// Parameter buffers: values written in the C layouts, read back, and the buffers' life.
#include <gtest/gtest.h>

#include <cstring>

#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "ODBC/OdbcCommand.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/ODBC/OdbcTestKit.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test::odbc_params {
namespace {

using namespace odbc;

// Each test gets a fresh command on a connection that is never opened, so the buffers are tried
// without a driver. A test plays the driver itself: it fills Item and Indicators after AllocBuffer
// and before ReadValues. Type, direction and size come before AllocBuffer, because changing them
// later can drop the buffer.
class OdbcParamBuffers : public ::testing::Test {
 protected:
  OdbcParamBuffers() {
    connection_ = MakeOwned<TODBCConnection>();
    command_ = MakeOwned<TODBCCommand>();
    command_->SetConnection(connection_.get());
  }
  // Every call adds one more parameter to the same command, so a test can hold several side by
  // side. A size of 0 means that none was given.
  TODBCParamDesc* Param(Word dataType, TParamType direction = ptInput, Integer size = 0) {
    auto* param = static_cast<TODBCParamDesc*>(command_->AddParam());
    param->SetDataType(dataType);
    param->SetParamType(direction);
    param->SetSize(size);
    return param;
  }
  // Writes the value into a one-row buffer.
  TODBCParamDesc* Written(Word dataType, const Variant& value, Integer size = 0) {
    TODBCParamDesc* param = Param(dataType, ptInput, size);
    // The value goes in before AllocBuffer, because a text without a size takes its room from the
    // value.
    param->SetValue(value);
    param->AllocBuffer(1);
    param->WriteValues(1, 0);
    return param;
  }
  // Declared before the command, so it is destroyed after it: the command holds a plain pointer to
  // this connection.
  TOwned<TODBCConnection> connection_;
  TOwned<TODBCCommand> command_;
};

// A decimal comma for the scope, as a European desktop has it.
struct TCommaSeparator {
  // Initialized before the constructor's body runs, so it still gets the old separator. The
  // destructor puts it back even when a failed assertion or an exception leaves the test early.
  AnsiChar saved = FormatSettings().DecimalSeparator;
  TCommaSeparator() { FormatSettings().DecimalSeparator = ','; }
  ~TCommaSeparator() { FormatSettings().DecimalSeparator = saved; }
};

TEST_F(OdbcParamBuffers, ValuesAreWrittenInTheirCLayouts) {
  // Fifteen characters against a size of 10: the text is cut to 10, the item has an eleventh byte
  // for the closing zero, and the indicator leaves that zero out.
  TODBCParamDesc* text = Written(dtAnsiText, "123456789012345", 10);
  EXPECT_EQ(text->ItemSize(), 11);
  EXPECT_EQ(text->Indicators()[0], 10);
  EXPECT_STREQ(reinterpret_cast<char*>(text->Item(0)), "1234567890");

  // A double-byte character is never cut in half.
  TODBCParamDesc* korean = Written(dtAnsiText, "\xC1\xF5\xB8\xED", 3);
  // Two characters of two bytes each against a size of 3: the second would need a fourth byte, so
  // it is dropped whole and the length is 2, not 3.
  EXPECT_EQ(korean->Indicators()[0], 2);

  // For wide text the size counts characters but the indicator counts bytes: three of the four
  // characters stay, which makes 6.
  TODBCParamDesc* wide = Written(dtWideText, Variant(WideString(u"가나다라")), 3);
  EXPECT_EQ(wide->Indicators()[0], 6);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide->Item(0))), u"가나다");

  TODBCParamDesc* flag = Written(dtBoolean, true);
  std::int16_t flagValue;
  std::memcpy(&flagValue, flag->Item(0), 2);
  // True is written as a 16-bit value with all bits set, not as 1.
  EXPECT_EQ(flagValue, -1);

  TODBCParamDesc* stamp = Written(dtDateTime, VarFromDateTime(EncodeDateTime(2024, 1, 31, 10, 20, 30, 456)));
  SQL_TIMESTAMP_STRUCT ts;
  std::memcpy(&ts, stamp->Item(0), sizeof ts);
  EXPECT_EQ(ts.year, 2024);
  EXPECT_EQ(ts.month, 1);
  EXPECT_EQ(ts.day, 31);
  EXPECT_EQ(ts.hour, 10);
  EXPECT_EQ(ts.minute, 20);
  EXPECT_EQ(ts.second, 30);
  // The fraction is in billionths of a second, so 456 milliseconds become 456000000.
  EXPECT_EQ(ts.fraction, 456000000u);

  TCommaSeparator comma;
  // Currency is scaled by 10000, so 125000 is 12.5. The text must have a point although the comma
  // is in force, and its length is 4.
  TODBCParamDesc* money = Written(dtBcd, Variant(Currency::FromScaled(125000)));
  EXPECT_STREQ(reinterpret_cast<char*>(money->Item(0)), "12.5");
  EXPECT_EQ(money->Indicators()[0], 4);

  // This value needs more than 32 bits, so a write through a narrower integer would lose it.
  TODBCParamDesc* number = Written(dtInt64, Variant(Int64{1} << 40));
  Int64 big;
  std::memcpy(&big, number->Item(0), 8);
  EXPECT_EQ(big, Int64{1} << 40);

  EXPECT_EQ(Written(dtInt32, Null())->Indicators()[0], SQL_NULL_DATA);
  // The braces are kept on the way out: 36 characters and 2 braces make 38.
  EXPECT_EQ(Written(dtGuid, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}")->Indicators()[0], 38);
  EXPECT_EQ(RaisedMessage<Exception>([&] { Written(dtVariant, 1); }), "Data type is not supported");
}

TEST_F(OdbcParamBuffers, LineBreaksCollapseOnTheWayOutAndExpandOnTheWayBack) {
  // With ptInputOutput the same buffer serves both ways, so what WriteValues left there is what
  // ReadValues takes. Two breaks lose one character each: 7 characters become 5, then 7 again.
  TODBCParamDesc* param = Param(dtAnsiText, ptInputOutput, 20);
  param->SetConvertEOL(true);
  param->SetValue("a\r\nb\r\nc");
  param->AllocBuffer(1);
  param->WriteValues(1, 0);
  EXPECT_EQ(param->Indicators()[0], 5);
  EXPECT_STREQ(reinterpret_cast<char*>(param->Item(0)), "a\nb\nc");
  param->ReadValues(1, 0);
  EXPECT_EQ(VarToStr(param->GetValue()), "a\r\nb\r\nc");
}

TEST_F(OdbcParamBuffers, OutputValuesReadBackWhateverTheSeparator) {
  TCommaSeparator comma;
  TODBCParamDesc* money = Param(dtBcd, ptOutput);
  money->AllocBuffer(1);
  std::strcpy(reinterpret_cast<char*>(money->Item(0)), "12.5");
  money->Indicators()[0] = 4;
  money->ReadValues(1, 0);
  EXPECT_EQ(VarToCurrency(money->GetValue()), Currency::FromScaled(125000));

  TODBCParamDesc* flag = Param(dtBoolean, ptOutput);
  flag->AllocBuffer(1);
  // 7 is neither 1 nor the -1 that writing gives, so reading has to take it as true without
  // comparing with either.
  const std::int16_t seven = 7;
  std::memcpy(flag->Item(0), &seven, 2);
  flag->Indicators()[0] = 0;
  flag->ReadValues(1, 0);
  EXPECT_TRUE(VarToBoolean(flag->GetValue()));

  TODBCParamDesc* date = Param(dtDate, ptOutput);
  date->AllocBuffer(1);
  // Year, month and day of zero form no calendar date. They read back as -657434.0, which is 1
  // January 100, the lowest date a variant holds, and raise no error.
  const SQL_DATE_STRUCT zero{0, 0, 0};
  std::memcpy(date->Item(0), &zero, sizeof zero);
  date->Indicators()[0] = 0;
  date->ReadValues(1, 0);
  EXPECT_EQ(VarToDateTime(date->GetValue()), -657434.0);

  TODBCParamDesc* guid = Param(dtGuid, ptOutput);
  guid->AllocBuffer(1);
  // No closing zero is copied, so the indicator's 36 gives the length. The braces are added on
  // reading.
  std::memcpy(guid->Item(0), "6F9619FF-8B86-D011-B42D-00C04FC964FF", 36);
  guid->Indicators()[0] = 36;
  guid->ReadValues(1, 0);
  EXPECT_EQ(VarToStr(guid->GetValue()), "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");

  TODBCParamDesc* nothing = Param(dtInt32, ptOutput);
  nothing->SetValue(5);
  nothing->AllocBuffer(1);
  // Neither the item nor the indicator was filled, so a fresh buffer must read as null and replace
  // the earlier 5.
  nothing->ReadValues(1, 0);
  EXPECT_TRUE(VarIsNull(nothing->GetValue()));
}

TEST_F(OdbcParamBuffers, ACutValueIsReadNoFurtherThanItsItem) {
  // The driver reports the whole length of a value it cut to the item.
  TODBCParamDesc* text = Param(dtAnsiText, ptOutput, 4);
  text->AllocBuffer(1);
  std::memcpy(text->Item(0), "abcd", 5);
  text->Indicators()[0] = 100000;
  text->ReadValues(1, 0);
  EXPECT_EQ(VarToStr(text->GetValue()), "abcd");

  TODBCParamDesc* bytes = Param(dtVarBytes, ptOutput, 3);
  bytes->AllocBuffer(1);
  bytes->Indicators()[0] = 70000;
  bytes->ReadValues(1, 0);
  // The result is one byte more than the size of 3: reading is bounded by the item, neither by the
  // size nor by the reported 70000.
  EXPECT_EQ(VarArrayHighBound(bytes->GetValue(), 1) - VarArrayLowBound(bytes->GetValue(), 1) + 1, 4);
}

TEST_F(OdbcParamBuffers, AnOutputBlobWithoutATotalIsAsFullAsItsPiece) {
  TBlob* blob = Create<TBlob>();
  TODBCParamDesc* param = Param(dtBlob, ptOutput, 10);
  param->SetValue(TSharedObject::ToVariant(blob));
  // The piece is the room a driver would fill. With SQL_NO_TOTAL there is no length to go by, so
  // the whole piece counts as data.
  blob->Data()->AppendPiece(TBlob::AllocPiece(10));
  param->AllocBuffer(1);
  param->Indicators()[0] = SQL_NO_TOTAL;
  param->ReadValues(1, 0);
  EXPECT_EQ(blob->GetSize(), blob->GetFirstPiece()->Size);
  // The parameter lets go of the blob before the test releases its own reference, so it is not
  // left with a value naming a freed object.
  param->SetValue(Null());
  blob->Release();
}

TEST_F(OdbcParamBuffers, AnUnsizedTextGetsRoomForItsLongerNextValue) {
  struct TCase {
    Word dataType;
    // Indicators count bytes, so 300 characters are 300 for narrow text and for bytes but 600 for
    // wide text.
    SQLLEN bytesPerChar;
  };
  for (const TCase& c : {TCase{dtAnsiText, 1}, TCase{dtWideText, 2}, TCase{dtVarBytes, 1}}) {
    SCOPED_TRACE(c.dataType);
    TODBCParamDesc* param = Written(c.dataType, String("abc"));
    // The same statement again: nothing of the longer value may be cut.
    param->SetValue(String(300, 'x'));
    // The buffer from "abc" is still there. It may be kept only if the new value fits, so the
    // length of the value matters here as well as the row count.
    param->AllocBuffer(1);
    param->WriteValues(1, 0);
    EXPECT_EQ(param->Indicators()[0], 300 * c.bytesPerChar);
  }
}

TEST_F(OdbcParamBuffers, ANullRowLeavesTheOtherRowsOfABatch) {
  Variant values = VarArrayCreate({0, 2}, varVariant);
  TODBCParamDesc* param = Param(dtInt32, ptOutput);
  param->SetValue(VarArrayRef(values));
  param->AllocBuffer(3);
  const std::int32_t ten = 10, thirty = 30;
  std::memcpy(param->Item(0), &ten, 4);
  std::memcpy(param->Item(2), &thirty, 4);
  param->Indicators()[0] = 0;
  // Nothing is put in the middle item: the indicator alone makes the row null. The rows around it
  // must still land in their own elements of the array.
  param->Indicators()[1] = SQL_NULL_DATA;
  param->Indicators()[2] = 0;
  param->ReadValues(3, 0);
  EXPECT_EQ(VarToInteger(param->GetItemValue(0)), 10);
  EXPECT_TRUE(VarIsNull(param->GetItemValue(1)));
  EXPECT_EQ(VarToInteger(param->GetItemValue(2)), 30);
}

TEST_F(OdbcParamBuffers, BuffersGrowForALargerBatchAndGoWithTheirSettings) {
  TODBCParamDesc* param = Param(dtInt32);
  param->AllocBuffer(1);
  EXPECT_EQ(param->ItemSize(), 4);
  Byte* first = param->Buffer();
  param->AllocBuffer(1);
  EXPECT_EQ(param->Buffer(), first) << "reused";
  // A later batch of more rows must not write past the first buffers.
  Variant values = VarArrayCreate({0, 2}, varVariant);
  // Elements 0 to 2 get 1 to 3, so the third item must hold 3. Three rows need 12 bytes where the
  // first buffer was made for 4.
  for (Integer i = 0; i < 3; ++i) VarArrayPut(values, i + 1, {i});
  param->SetValue(VarArrayRef(values));
  param->AllocBuffer(3);
  param->WriteValues(3, 0);
  std::int32_t third;
  std::memcpy(&third, param->Item(2), 4);
  EXPECT_EQ(third, 3);

  // A new direction or data type drops the buffer, so AllocBuffer has to run again and earlier
  // Item pointers must not be used.
  param->SetParamType(ptOutput);
  EXPECT_FALSE(param->Allocated());
  param->AllocBuffer(1);
  param->SetSize(10);
  EXPECT_TRUE(param->Allocated()) << "the size does not change an integer's buffer";
  param->SetDataType(dtAnsiText);
  EXPECT_FALSE(param->Allocated());
  param->AllocBuffer(1);
  param->SetSize(20);
  EXPECT_FALSE(param->Allocated());
}

}  // namespace
}  // namespace halvoy::test::odbc_params
