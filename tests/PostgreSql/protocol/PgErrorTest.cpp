/*
 * Pins down what EPgError reports from its severity and SQLSTATE, which constructor fills which
 * fields, and that raising a copy loses nothing. Also checks that TPgErrors takes in heap-made
 * errors and returns them by index.
 */
#include <gtest/gtest.h>

#include "PostgreSql/protocol/PgError.h"

namespace halvoy {
namespace {

TEST(PgError, FatalAndKeyViolation) {
  struct Case {
    TPgSeverity severity;
    const char* state;
    bool fatal;
    bool keyViolation;
    Integer code;
  };
  // Fatal follows the severity, while the key violation is 23505 alone, not its neighbour 23503.
  // The numeric code is the state read as a number: "01000" gives 1000, and a state with a letter,
  // such as "57P01", gives 0.
  const Case cases[] = {
      {psError, "23505", false, true, 23505},   {psError, "23503", false, false, 23503},
      {psFatal, "57P01", true, false, 0},       {psPanic, "XX000", true, false, 0},
      {psWarning, "01000", false, false, 1000}, {psNotice, "00000", false, false, 0},
      {psError, "42P01", false, false, 0},
  };
  for (const Case& c : cases) {
    const EPgError e = EPgError::CreateFull(c.severity, 12, 3, "r", "f.c", "w", "h", "d", "m", c.state);
    EXPECT_EQ(e.IsFatalError(), c.fatal) << c.state;
    EXPECT_EQ(e.IsKeyViolation(), c.keyViolation) << c.state;
    EXPECT_EQ(e.ErrorCode(), c.code) << c.state;
    EXPECT_EQ(e.ErrorCodeText(), c.state);
  }
}

TEST(PgError, FieldsAndConstructors) {
  const EPgError full = EPgError::CreateFull(psError, 1234, 8, "parserOpenTable", "parse_relation.c", "where",
                                             "hint", "detail", "relation \"x\" does not exist", "42P01");
  EXPECT_EQ(full.Severity(), psError);
  EXPECT_EQ(full.Line(), 1234);
  EXPECT_EQ(full.Position(), 8);
  EXPECT_EQ(full.Routine(), "parserOpenTable");
  EXPECT_EQ(full.FileName(), "parse_relation.c");
  EXPECT_EQ(full.Where(), "where");
  EXPECT_EQ(full.Hint(), "hint");
  EXPECT_EQ(full.Detail(), "detail");
  EXPECT_EQ(full.Message(), "relation \"x\" does not exist");

  // Built from a number instead of a state, so the code text is that number in digits.
  const EPgError transport(psFatal, "Connection reset by peer", 104);
  EXPECT_EQ(transport.ErrorCode(), 104);
  EXPECT_EQ(transport.ErrorCodeText(), "104");

  const EPgError plain(psNotice, "hello");
  EXPECT_EQ(plain.ErrorCode(), 0);
  EXPECT_EQ(plain.ErrorCodeText(), "");

  // A copy raised again keeps its class and fields.
  try {
    full.Raise();
  } catch (const EPgError& e) {
    // Reached only if the raised object is still an EPgError; a base-class copy would slip past
    // this handler and fail the test.
    EXPECT_EQ(e.ErrorCodeText(), "42P01");
    EXPECT_EQ(e.Hint(), "hint");
  }
}

TEST(PgError, NoticeListOwnsItsItems) {
  TPgErrors list;
  list.Add(Create<EPgError>(psNotice, "one"));
  list.Add(Create<EPgError>(psWarning, "two"));
  // Must stop on a wrong count, since Items(1) needs a second entry.
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(1)->Message(), "two");
}

}  // namespace
}  // namespace halvoy
