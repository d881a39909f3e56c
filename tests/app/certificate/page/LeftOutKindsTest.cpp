// Kinds left out of storage: the page answers none of them to loading and saving while their
// controls stay its own, to be cleared and freed with the others, until the next build or clearing.
#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/template/LayoutText.h"
#include "tests/app/certificate/CertificateTestSupport.h"

namespace halvoy::test {
namespace {

constexpr Integer kPatient = 3;

TEST(LeftOutKinds, StayThePagesControlsAndEndWithTheNextBuildOrClearing) {
  QWidget panel;
  TCertificatePage page(panel, TClinicTexts{}, EncodeDate(2024, 3, 5));
  const std::string withSexAndAge =
      LayoutOf({Record(3, 1, 10, 10, 80, 20), Record(5, 2, 100, 10, 30, 20), Record(4, 3, 140, 10, 30, 20)});
  page.BuildPage(ReadLayoutText(withSexAndAge));
  ASSERT_EQ(1, page.Count(kSex));
  const QPointer<QWidget> sex = page.Control(kSex, 1);
  const QPointer<QWidget> age = page.Control(kAge, 1);

  page.SetLeftOutOfStorage(kSex, true);
  page.SetLeftOutOfStorage(kAge, true);
  EXPECT_FALSE(page.Present(kSex));
  EXPECT_EQ(0, page.Count(kAge));
  EXPECT_TRUE(page.Present(kPatient));
  EXPECT_EQ(sex.data(), page.Control(kSex, 1)) << "the control stays the page's";
  EXPECT_EQ(3, page.MadeControlCount());

  // Clearing starts a new certificate: every kind counts again.
  page.ClearFields(true, "2024-03-05");
  EXPECT_TRUE(page.Present(kSex));
  EXPECT_EQ(1, page.Count(kAge));

  // The next template's page holds none of the left-out controls.
  page.SetLeftOutOfStorage(kSex, true);
  page.SetLeftOutOfStorage(kAge, true);
  page.BuildPage(ReadLayoutText(LayoutOf({Record(3, 1, 10, 10, 80, 20)})));
  EXPECT_TRUE(sex.isNull());
  EXPECT_TRUE(age.isNull());
  EXPECT_EQ(1, page.MadeControlCount());
  EXPECT_FALSE(page.LeftOutOfStorage(kSex));
  page.BuildPage(ReadLayoutText(withSexAndAge));
  EXPECT_EQ(1, page.Count(kSex)) << "a new build counts the kind again";
}

}  // namespace
}  // namespace halvoy::test
