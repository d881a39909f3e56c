/*
 * Tests the link between a report and the viewer of its XML document, and the replaceable class
 * that creates that viewer's interface. In the first test a click and the Print action travel from
 * the viewer through the document to the report's handler, which logs them as strings, and closing
 * the viewer resets a flag on the report. The second test swaps the process-wide interface class
 * and puts the standard one back.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QPointer>
#include <string>
#include <vector>

#include "platform/rtl/Method.h"
#include "reports/document/RpXDocument.h"
#include "reports/document/RpXViewer.h"
#include "reports/report/RpReport.h"
#include "tests/reports/document/RpXTestDocuments.h"

namespace halvoy {
namespace {

// Records what the report's document events bring.
struct TEventLog {
  std::vector<std::string> events;
  void Event(TObject* sender, TPrevEventType eventNum, const String& cName, const String& CText,
             Integer rec) {
    // A null sender adds a suffix, so comparing the exact strings also proves that a sender came
    // with each event.
    events.push_back(std::to_string(eventNum) + " " + cName + " " + CText + " " + std::to_string(rec) +
                     (sender != nullptr ? "" : " no sender"));
  }
};

TEST(ReportDocumentTest, TheViewerOfAReportsDocumentCallsTheReportsEvent) {
  // Declared before the report, so it is destroyed after it: the handler is bound to this object's
  // address.
  TEventLog log;
  const TOwned<TBandReport> report(Create<TBandReport>(nullptr));
  EXPECT_FALSE(report->OnPrevXEvent());
  report->SetOnPrevXEvent(MakeMethod<&TEventLog::Event>(&log));
  // Set by hand so that the last check can see the closing viewer turn it off.
  report->SetViewerOpen(true);
  TRpXDocument document(nullptr);
  document.LoadFromFile(
      test::WriteFile({"<QXDoc version=\"1\">", "<Header Pagewidth=\"210\" Pageheight=\"297\">", "</Header>",
                       "<Page Number=\"1\">",
                       "<Item Type=\"text\" LY=\"0\" X=\"10\" Y=\"10\" Height=\"12\" "
                       "CID=\"name\" DBR=\"7\">Hello</Item>",
                       "</Page>", "</QXDoc>"})
          .string());
  document.ViewerOptions().InitialZoom = 3;
  document.SetReport(report.get());
  // The report shows its document through the interface class in place.
  const TOwned<TRpXMLPreviewInterface> preview(RpXMLPreviewInterfaceClass()(nullptr));
  ASSERT_TRUE(Is<TRpXMLStandardPreviewInterface>(preview.get()));
  preview->SetDocument(&document);
  const QPointer<TRpXStandardViewer> viewer = static_cast<TRpXMLStandardPreviewInterface&>(*preview).Viewer();
  viewer->Show();
  QCoreApplication::processEvents();
  viewer->Image1MouseDown(40, 45);
  viewer->Action("Print")->trigger();
  // The item's DBR of 7 arrives as record 8; Print brings event 0 with both texts empty, hence the
  // three blanks.
  EXPECT_EQ(log.events, (std::vector<std::string>{"2 name Hello 8", "0   0"}));
  // Closing the viewer tells the report.
  viewer->close();
  // No event loop runs here, so deferred deletions have to be delivered explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(report->ViewerOpen());
}

TEST(ReportDocumentTest, TheXmlPreviewInterfaceClassCanBeReplaced) {
  const auto plain = [](TComponent* owner) { return Create<TRpXMLPreviewInterface>(owner); };
  const TRpXMLPreviewInterfaceClass standard = SetRpXMLPreviewInterfaceClass(plain);
  {
    const TOwned<TRpXMLPreviewInterface> preview(RpXMLPreviewInterfaceClass()(nullptr));
    EXPECT_FALSE(Is<TRpXMLStandardPreviewInterface>(preview.get()));
    EXPECT_EQ(preview->GetImage(), nullptr);
  }
  // The setter returns the class it replaces, and null restores the standard one. The plus turns
  // the lambda into a function pointer for the comparison.
  EXPECT_EQ(SetRpXMLPreviewInterfaceClass(nullptr), +plain);
  const TOwned<TRpXMLPreviewInterface> preview(RpXMLPreviewInterfaceClass()(nullptr));
  EXPECT_TRUE(Is<TRpXMLStandardPreviewInterface>(preview.get()));
  EXPECT_EQ(RpXMLPreviewInterfaceClass(), standard);
}

}  // namespace
}  // namespace halvoy
