// Reading a printer's device mode into the settings and writing a report's choices back, over a
// printer object whose device mode, capabilities and failures the test sets.
#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "reports/printer/PrinterSettings.h"
#include "tests/reports/printer/FakeRpPrinter.h"

namespace halvoy {
namespace {

using test::TFakeRpPrinter;

// The same bits the fake printer's constructor sets in its mode. A case takes fields away by
// clearing bits from this mask, so whatever it leaves out is a field the driver does not have.
constexpr Cardinal kAllFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES |
                                DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLOR | DM_DUPLEX | DM_COLLATE;

// Settings read from the printer.
struct TReadFixture {
  TFakeRpPrinter printer;
  TPrinterSettings settings;
  void Read() {
    settings.SetPrinter(&printer);
    // A failed read resets the printer to null, so this also shows that the read did not raise. A
    // failing ASSERT here leaves Read but not the test that called it.
    ASSERT_EQ(settings.Printer(), &printer);
  }
};

TEST(PrinterSettingsTest, NewSettingsHoldTheirDefaults) {
  const TPrinterSettings settings;
  EXPECT_EQ(settings.Index(), -1);
  EXPECT_EQ(settings.Copies(), 1);
  EXPECT_EQ(settings.PaperSize(), TRpPaperSize::A4);
  EXPECT_EQ(settings.PaperWidth(), 2100);
  EXPECT_EQ(settings.MemoryLimit(), 250000);
  EXPECT_FALSE(settings.UseStandardprinter());
  EXPECT_FALSE(settings.DevMode().has_value());
  // Even Custom is refused here: its flag is set by reading a printer, not by construction.
  EXPECT_FALSE(settings.SupportedPaper(TRpPaperSize::Custom));
  const TRpPrinterSettings record;
  EXPECT_EQ(record.Copies, 1);
  EXPECT_EQ(record.OutputBin, TRpBin::Auto);
  EXPECT_EQ(record.PrinterIndex, -1);
  EXPECT_EQ(record.MemoryLimit, 250000);
  EXPECT_EQ(record.PrintQuality, 0);
}

TEST(PrinterSettingsTest, ReadsTheDeviceModeIntoTheFields) {
  TReadFixture f;
  f.printer.mode.Copies = 3;
  f.printer.mode.Collate = DMCOLLATE_TRUE;
  f.printer.mode.Duplex = DMDUP_VERTICAL;
  f.Read();
  const TPrinterSettings& s = f.settings;
  EXPECT_EQ(s.Device(), "second");
  EXPECT_EQ(s.Driver(), "fake driver");
  EXPECT_EQ(s.Port(), "fake port");
  EXPECT_EQ(s.Index(), 1);
  EXPECT_EQ(s.PixelsPerX(), 600);
  EXPECT_EQ(s.Copies(), 3);
  EXPECT_EQ(s.OutputBin(), TRpBin::Auto);
  // Duplex is derived from the device's code: any code for two sides counts as true, and the exact
  // code is kept as the extended duplex.
  EXPECT_TRUE(s.Duplex());
  EXPECT_EQ(s.ExtendedDuplex(), DMDUP_VERTICAL);
  // Pixels at 600 per inch in tenths of a millimetre: 100 -> 42.33, 120 -> 50.8, 4960 -> 2099.7,
  // 7016 -> 2970.1.
  EXPECT_EQ(s.LeftOffset(), 42);
  EXPECT_EQ(s.TopOffset(), 51);
  EXPECT_EQ(s.PaperSize(), TRpPaperSize::A4);
  // The getters give the table's size for a standard paper, the stored (physical) one otherwise.
  EXPECT_EQ(s.PaperWidth(), 2100);
  // Leaving the standard paper makes the getters return the stored size. It was computed from the
  // capabilities: 4960 pixels * 254 / 600 = 2099.7, rounded to 2100, so the value happens to equal
  // the A4 table width.
  EXPECT_TRUE(f.settings.SetPaperSize(TRpPaperSize::Custom));
  EXPECT_EQ(s.PaperWidth(), 2100);
  EXPECT_EQ(s.PaperLength(), 2970);
  EXPECT_EQ(s.PrintQuality(), 600);
  EXPECT_EQ(s.Collate(), DMCOLLATE_TRUE);
  EXPECT_EQ(s.ColorOption(), DMCOLOR_COLOR);
  ASSERT_TRUE(s.DevMode().has_value());
  EXPECT_EQ(s.DevMode()->PaperSize, 9);
}

// Codes map through the tables, first match in table order; an absent field or a code no entry
// has reads as First or Default.
TEST(PrinterSettingsTest, DeviceCodesMapThroughTheTables) {
  // Codes 1 and 14 each belong to two bins, and the earlier entry wins. Code 12 falls in a gap of
  // the bin table, and 69 is the ordinal of Custom but not its device code, which is 256. The last
  // row holds codes that would map to Auto and A4, but their field bits are cleared, so they must
  // not be looked at.
  const struct {
    Cardinal fields;
    Integer source, paper;
    TRpBin bin;
    TRpPaperSize size;
  } cases[] = {
      {kAllFields, 14, 9, TRpBin::Cassette, TRpPaperSize::A4},
      {kAllFields, 1, 1, TRpBin::First, TRpPaperSize::Letter},
      {kAllFields, 2, 300, TRpBin::Lower, TRpPaperSize::Default},
      {kAllFields, 12, 256, TRpBin::First, TRpPaperSize::Custom},
      {kAllFields, 999, 0, TRpBin::First, TRpPaperSize::Default},
      {kAllFields, -5, 69, TRpBin::First, TRpPaperSize::Default},
      {kAllFields & ~(DM_DEFAULTSOURCE | DM_PAPERSIZE), 7, 9, TRpBin::First, TRpPaperSize::Default},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " " << c.paper << " " << c.fields);
    TReadFixture f;
    // The mode has to be complete before Read, which takes the codes over once.
    f.printer.mode.Fields = c.fields;
    f.printer.mode.DefaultSource = c.source;
    f.printer.mode.PaperSize = c.paper;
    f.Read();
    EXPECT_EQ(f.settings.OutputBin(), c.bin);
    EXPECT_EQ(f.settings.PaperSize(), c.size);
  }
}

// The mode carries values for copies and duplex without marking them as present. The field bits
// decide, so 4 copies and two-sided printing are ignored.
TEST(PrinterSettingsTest, FieldsTheDeviceModeLacksKeepTheirDefaults) {
  TReadFixture f;
  f.printer.mode.Fields = DM_PAPERSIZE;
  f.printer.mode.Copies = 4;
  f.printer.mode.Duplex = DMDUP_HORIZONTAL;
  f.Read();
  EXPECT_EQ(f.settings.Copies(), 1);
  EXPECT_FALSE(f.settings.Duplex());
  EXPECT_EQ(f.settings.ExtendedDuplex(), 0);
  EXPECT_FALSE(f.settings.Supports(DM_COPIES));
  EXPECT_TRUE(f.settings.Supports(DM_PAPERSIZE));
  // A mask of several fields is supported when all of its bits are present; one missing bit is
  // enough for false.
  EXPECT_FALSE(f.settings.Supports(DM_PAPERSIZE | DM_COPIES));
}

TEST(PrinterSettingsTest, SupportedPapersComeFromTheDriversListAndCustomAlways) {
  TReadFixture f;
  // Code 300 has no table entry and is passed over without spoiling the rest of the list; 256 is
  // the device code of Custom.
  f.printer.paperCodes = {1, 9, 300, 256};
  f.Read();
  // Starts at 1 because Default, ordinal 0, names no paper a driver could list.
  for (Integer i = 1; i < RpPaperSizeCount; ++i) {
    const auto size = static_cast<TRpPaperSize>(i);
    const bool expected =
        size == TRpPaperSize::Letter || size == TRpPaperSize::A4 || size == TRpPaperSize::Custom;
    EXPECT_EQ(f.settings.SupportedPaper(size), expected) << i;
  }
  // A driver that cannot list its papers leaves the flags as they were.
  f.printer.listsPapers = false;
  f.printer.paperCodes = {11};
  // The read still succeeds without a paper list. Letter stays from the first list, and A5 stays
  // off although the fake now holds its code 11, because that list was never handed over.
  ASSERT_TRUE(f.settings.ReadSettings());
  EXPECT_TRUE(f.settings.SupportedPaper(TRpPaperSize::Letter));
  EXPECT_FALSE(f.settings.SupportedPaper(TRpPaperSize::A5));
  // A list that can be read replaces them.
  f.printer.listsPapers = true;
  ASSERT_TRUE(f.settings.ReadSettings());
  // The new list holds just code 11, so the flags are cleared before it is applied rather than
  // merged with it. Custom survives although 256 is not in the list.
  EXPECT_FALSE(f.settings.SupportedPaper(TRpPaperSize::Letter));
  EXPECT_TRUE(f.settings.SupportedPaper(TRpPaperSize::A5));
  EXPECT_TRUE(f.settings.SupportedPaper(TRpPaperSize::Custom));
}

TEST(PrinterSettingsTest, ADriverThatCannotListLeavesOnlyCustom) {
  TReadFixture f;
  f.printer.listsPapers = false;
  f.Read();
  // Differs from the case above in that no list was ever read: there are no earlier flags to keep,
  // so even the printer's current paper, A4, counts as unsupported.
  EXPECT_FALSE(f.settings.SupportedPaper(TRpPaperSize::A4));
  EXPECT_TRUE(f.settings.SupportedPaper(TRpPaperSize::Custom));
}

TEST(PrinterSettingsTest, ADeviceWithoutResolutionGivesNoSizes) {
  TReadFixture f;
  // The first two values are the resolutions across and down. Zero and a negative number must both
  // be caught before pixels are converted to tenths of a millimetre, where they would be a
  // divisor.
  f.printer.caps = {0, -600, 4960, 7016, 100, 120};
  f.Read();
  EXPECT_EQ(f.settings.LeftOffset(), 0);
  EXPECT_EQ(f.settings.TopOffset(), 0);
  // With A4 still selected the getters would answer from the table and hide the result. Custom
  // exposes the stored size, which is 0 although the mode says 2100 x 2970: it comes from the
  // capabilities, not from the mode.
  ASSERT_TRUE(f.settings.SetPaperSize(TRpPaperSize::Custom));
  EXPECT_EQ(f.settings.PaperWidth(), 0);
  EXPECT_EQ(f.settings.PaperLength(), 0);
}

TEST(PrinterSettingsTest, ReadingWaitsForAPrinterToBeSet) {
  TFakeRpPrinter printer;
  TPrinterSettings settings;
  EXPECT_FALSE(settings.ReadSettings());
  // A printer object without printers is kept, but not read until asked.
  printer.printers.clear();
  settings.SetPrinter(&printer);
  // An empty printer list stops the read that SetPrinter otherwise makes, but not an explicit
  // ReadSettings, which goes to the printer object whatever the list holds.
  EXPECT_EQ(printer.reads, 0);
  EXPECT_EQ(settings.Printer(), &printer);
  EXPECT_TRUE(settings.ReadSettings());
  EXPECT_EQ(printer.reads, 1);
}

TEST(PrinterSettingsTest, APrinterThatFailsIsDroppedUntilOneIsSetAgain) {
  TReadFixture f;
  f.Read();
  ASSERT_TRUE(f.settings.SetCopies(5));
  f.printer.gone = true;
  // The printer's exception does not leave ReadSettings; it becomes false and a null printer. The
  // held device mode goes too, so Supports is false for every field, while the plain values such
  // as the 5 copies stay.
  EXPECT_FALSE(f.settings.ReadSettings());
  EXPECT_EQ(f.settings.Printer(), nullptr);
  EXPECT_EQ(f.settings.Copies(), 5);
  EXPECT_FALSE(f.settings.Supports(DM_COPIES));
  // With no printer held this is a quiet false. A printer that is still held but gone raises
  // instead, as ApplyOnAPrinterThatIsGoneRaises shows.
  EXPECT_FALSE(f.settings.ApplySettings());
  // The printer is back; the settings do not look at it until it is set again.
  f.printer.gone = false;
  const int reads = f.printer.reads;
  EXPECT_FALSE(f.settings.ReadSettings());
  // The unchanged count proves that the second ReadSettings returned without asking the printer.
  EXPECT_EQ(f.printer.reads, reads);
  f.Read();
  // The 5 copies were never applied, so the printer's own count replaces them as soon as a read
  // succeeds.
  EXPECT_EQ(f.settings.Copies(), 1);
}

TEST(PrinterSettingsTest, ADeviceModeThatCannotBeReadLeavesTheFields) {
  TReadFixture f;
  f.Read();
  ASSERT_TRUE(f.settings.SetCopies(5));
  f.printer.givesDevMode = false;
  EXPECT_FALSE(f.settings.ReadSettings());
  // A printer that answers without a device mode is kept, unlike one that raises, so a later
  // ReadSettings can try again. Until then there is no mode to write into, and ApplySettings
  // returns false.
  EXPECT_EQ(f.settings.Printer(), &f.printer);
  EXPECT_FALSE(f.settings.DevMode().has_value());
  EXPECT_EQ(f.settings.Copies(), 5);
  EXPECT_FALSE(f.settings.ApplySettings());
  EXPECT_TRUE(f.printer.written.empty());
}

// One handler for both the read and the apply event. The order inside Handle matters: the call is
// counted before it may raise, so failed calls show up in calls, and the mode is copied to seen
// before setCopies alters it, so seen holds what the settings passed in.
struct TSettingsHook {
  bool cancel = false;
  int calls = 0;
  TObject* sender = nullptr;
  TDevMode seen;
  Integer setCopies = 0;  // written into the device mode when not 0
  bool raise = false;
  void Handle(TObject* Sender, bool& Cancel, TDevMode* DevMode) {
    ++calls;
    if (raise) throw Exception("the hook failed");
    sender = Sender;
    seen = *DevMode;
    if (setCopies != 0) DevMode->Copies = setCopies;
    Cancel = cancel;
  }
  // The event is bound to this object, so the hook must stay alive for as long as the settings may
  // raise the event.
  TRpPrinterEvent Event() { return MakeMethod<&TSettingsHook::Handle>(this); }
};

TEST(PrinterSettingsTest, TheReadHookSeesTheDeviceModeAndMayTakeOver) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    TReadFixture f;
    TSettingsHook hook;
    hook.cancel = cancel;
    hook.setCopies = 7;
    // Set before Read, since SetPrinter performs the read that raises this event.
    f.settings.SetOnGetPrinterSettings(hook.Event());
    f.printer.mode.Copies = 2;
    f.Read();
    EXPECT_EQ(hook.calls, 1);
    EXPECT_EQ(hook.sender, &f.settings);
    EXPECT_EQ(hook.seen.Copies, 2);
    // Taken over, the fields keep their values; otherwise they are read from the changed mode.
    EXPECT_EQ(f.settings.Copies(), cancel ? 1 : 7);
    // Index and resolution also stay at their defaults when the hook cancels, so the hook runs
    // before any of these fields is filled in.
    EXPECT_EQ(f.settings.Index(), cancel ? -1 : 1);
    EXPECT_EQ(f.settings.PixelsPerX(), cancel ? 0 : 600);
  }
}

// A read hook that raises is a failed read: the printer is dropped, the fields keep their values.
// An apply hook that raises stops the job's settings: nothing reaches the printer.
TEST(PrinterSettingsTest, AHookThatRaises) {
  TReadFixture f;
  f.Read();
  ASSERT_TRUE(f.settings.SetCopies(5));
  TSettingsHook hook;
  hook.raise = true;
  // Installed after Read so that the first read succeeds and there is a device mode to apply.
  f.settings.SetOnApplyPrinterSettings(hook.Event());
  EXPECT_THROW(f.settings.ApplySettings(), Exception);
  EXPECT_TRUE(f.printer.written.empty());
  // An exception on the apply side passes through to the caller and leaves the printer in place;
  // on the read side it is swallowed and the printer is dropped.
  EXPECT_EQ(f.settings.Printer(), &f.printer);
  f.settings.SetOnGetPrinterSettings(hook.Event());
  EXPECT_FALSE(f.settings.ReadSettings());
  // One call from ApplySettings and one from ReadSettings: the counter goes up before the hook
  // raises.
  EXPECT_EQ(hook.calls, 2);
  EXPECT_EQ(f.settings.Printer(), nullptr);
  EXPECT_EQ(f.settings.Copies(), 5);
}

TEST(PrinterSettingsTest, ConditionalSettersNeedTheirField) {
  TReadFixture f;
  f.printer.mode.Fields = DM_PAPERSIZE;
  f.printer.paperCodes = {9, 11};
  f.Read();
  TPrinterSettings& s = f.settings;
  // A refused setter reports false and leaves the old value, so a caller can offer a choice
  // without asking Supports first.
  EXPECT_FALSE(s.SetCopies(3));
  EXPECT_EQ(s.Copies(), 1);
  EXPECT_FALSE(s.SetOrientation(1));
  EXPECT_EQ(s.Orientation(), 0);
  EXPECT_FALSE(s.SetDuplex(true));
  EXPECT_FALSE(s.Duplex());
  EXPECT_FALSE(s.SetOutputBin(TRpBin::Cassette));
  EXPECT_EQ(s.OutputBin(), TRpBin::First);
  // Papers the driver does not offer keep the previous size; Default and Custom always go.
  EXPECT_TRUE(s.SetPaperSize(TRpPaperSize::A5));
  // B4 has code 12, which is not among the listed codes 9 and 11, so the size stays at the A5 just
  // set.
  EXPECT_FALSE(s.SetPaperSize(TRpPaperSize::B4));
  EXPECT_EQ(s.PaperSize(), TRpPaperSize::A5);
  EXPECT_TRUE(s.SetPaperSize(TRpPaperSize::Default));
  EXPECT_TRUE(s.SetPaperSize(TRpPaperSize::Custom));
  EXPECT_EQ(s.PaperSize(), TRpPaperSize::Custom);

  // With every field they take the value.
  f.printer.mode.Fields = kAllFields;
  // Setters check the device mode held by the settings, so the wider field mask counts after
  // another read. The read also puts the paper back to the printer's own.
  ASSERT_TRUE(s.ReadSettings());
  EXPECT_TRUE(s.SetCopies(3));
  EXPECT_TRUE(s.SetOrientation(1));
  EXPECT_TRUE(s.SetDuplex(true));
  EXPECT_TRUE(s.SetOutputBin(TRpBin::Cassette));
  EXPECT_EQ(s.Copies(), 3);
  EXPECT_EQ(s.Orientation(), 1);
  EXPECT_TRUE(s.Duplex());
  EXPECT_EQ(s.OutputBin(), TRpBin::Cassette);
  // A value outside the enumeration is a caller's error and raises, where an unsupported one
  // returns false. The range check comes before the assignment, so the previous bin is kept.
  EXPECT_THROW(s.SetOutputBin(static_cast<TRpBin>(30)), ERangeError);
  EXPECT_EQ(s.OutputBin(), TRpBin::Cassette);
  EXPECT_THROW(s.SetPaperSize(static_cast<TRpPaperSize>(90)), ERangeError);
}

TEST(PrinterSettingsTest, WithoutAPrinterNoConditionalSetterTakes) {
  TPrinterSettings s;
  EXPECT_FALSE(s.SetCopies(2));
  EXPECT_FALSE(s.SetOrientation(1));
  EXPECT_FALSE(s.SetDuplex(true));
  EXPECT_FALSE(s.SetOutputBin(TRpBin::Manual));
  // Custom needs the flag that a read sets, so it is refused here; Default is accepted without
  // consulting the flags.
  EXPECT_FALSE(s.SetPaperSize(TRpPaperSize::Custom));
  EXPECT_TRUE(s.SetPaperSize(TRpPaperSize::Default));
}

// What ApplySettings writes, case by case, into a device mode read fresh from the printer.
TEST(PrinterSettingsTest, ApplyWritesTheReportsChoices) {
  // Both members are plain function pointers, so the lambdas in the table cannot capture anything
  // and work on their argument alone. An ASSERT that fails in one of them leaves that lambda, and
  // the loop below goes on with the same case.
  struct TCase {
    const char* name;
    Cardinal deviceFields;
    void (*setUp)(TPrinterSettings&);
    void (*check)(const TDevMode&);
  };
  const TCase cases[] = {
      {"standard paper by table code and size", kAllFields,
       [](TPrinterSettings& s) { ASSERT_TRUE(s.SetPaperSize(TRpPaperSize::Letter)); },
       [](const TDevMode& m) {
         EXPECT_EQ(m.PaperSize, 1);
         EXPECT_EQ(m.PaperWidth, 2159);
         EXPECT_EQ(m.PaperLength, 2794);
       }},
      {"custom paper code wins over the paper size", kAllFields,
       [](TPrinterSettings& s) {
         ASSERT_TRUE(s.SetPaperSize(TRpPaperSize::Letter));
         s.SetUseCustomPaperCode(true);
         s.SetCustomPaperCode(300);
       },
       [](const TDevMode& m) {
         // The custom code replaces the number alone; width and length still come from the
         // selected paper, here Letter.
         EXPECT_EQ(m.PaperSize, 300);
         EXPECT_EQ(m.PaperWidth, 2159);
       }},
      {"Default writes no paper code, only the stored size", kAllFields,
       [](TPrinterSettings& s) {
         ASSERT_TRUE(s.SetPaperSize(TRpPaperSize::Default));
         s.SetUseCustomPaperCode(true);
         s.SetCustomPaperCode(300);
         s.SetPaperWidth(1234);
         s.SetPaperLength(-5);
       },
       [](const TDevMode& m) {
         // The 9 is what the printer's mode already held: with Default neither the table nor the
         // custom code is written. The stored size goes out as it is, even a negative length.
         EXPECT_EQ(m.PaperSize, 9);
         EXPECT_EQ(m.PaperWidth, 1234);
         EXPECT_EQ(m.PaperLength, -5);
       }},
      {"Custom writes 256 with the stored size", kAllFields,
       [](TPrinterSettings& s) {
         ASSERT_TRUE(s.SetPaperSize(TRpPaperSize::Custom));
         s.SetPaperWidth(1000);
         s.SetPaperLength(0);
       },
       [](const TDevMode& m) {
         EXPECT_EQ(m.PaperSize, 256);
         EXPECT_EQ(m.PaperWidth, 1000);
         EXPECT_EQ(m.PaperLength, 0);
       }},
      {"no paper field: the size is written, the code is not", kAllFields & ~DM_PAPERSIZE,
       [](TPrinterSettings& s) { ASSERT_TRUE(s.SetPaperSize(TRpPaperSize::A5)); },
       [](const TDevMode& m) {
         // Width and length are marked whether or not the paper field exists, but the paper code
         // stays at the printer's own 9.
         EXPECT_FALSE(m.Has(DM_PAPERSIZE));
         EXPECT_EQ(m.PaperSize, 9);
         EXPECT_TRUE(m.Has(DM_PAPERLENGTH | DM_PAPERWIDTH));
         EXPECT_EQ(m.PaperWidth, 1480);
       }},
      {"duplex asked: 3", kAllFields,
       [](TPrinterSettings& s) {
         // Reading stored the printer's simplex code 1 as the extended duplex. It has to be
         // cleared to 0 before the Duplex flag has any effect.
         s.SetExtendedDuplex(0);
         ASSERT_TRUE(s.SetDuplex(true));
       },
       [](const TDevMode& m) { EXPECT_EQ(m.Duplex, 3); }},
      {"duplex not asked: 1", kAllFields,
       [](TPrinterSettings& s) {
         s.SetExtendedDuplex(0);
         ASSERT_TRUE(s.SetDuplex(true));
         ASSERT_TRUE(s.SetDuplex(false));
       },
       [](const TDevMode& m) { EXPECT_EQ(m.Duplex, 1); }},
      // Reading the settings took the device's code (simplex) as the extended duplex, which wins
      // over Duplex until it is set back to 0.
      {"the code read from the device wins over Duplex", kAllFields,
       [](TPrinterSettings& s) {
         ASSERT_EQ(s.ExtendedDuplex(), 1);
         ASSERT_TRUE(s.SetDuplex(true));
       },
       [](const TDevMode& m) { EXPECT_EQ(m.Duplex, 1); }},
      {"extended duplex wins", kAllFields,
       [](TPrinterSettings& s) {
         ASSERT_TRUE(s.SetDuplex(true));
         s.SetExtendedDuplex(2);
       },
       [](const TDevMode& m) { EXPECT_EQ(m.Duplex, 2); }},
      {"no duplex field: nothing written", kAllFields & ~DM_DUPLEX,
       [](TPrinterSettings& s) { s.SetExtendedDuplex(3); },
       [](const TDevMode& m) {
         // The missing field wins even over an explicit extended duplex, and the 1 is the
         // printer's own simplex code left untouched.
         EXPECT_FALSE(m.Has(DM_DUPLEX));
         EXPECT_EQ(m.Duplex, 1);
       }},
      {"bin by table code", kAllFields,
       [](TPrinterSettings& s) { ASSERT_TRUE(s.SetOutputBin(TRpBin::Cassette)); },
       [](const TDevMode& m) { EXPECT_EQ(m.DefaultSource, 14); }},
      {"custom bin code wins", kAllFields,
       [](TPrinterSettings& s) {
         ASSERT_TRUE(s.SetOutputBin(TRpBin::Cassette));
         s.SetUseCustomBinCode(true);
         // 261 is in no table entry; custom codes are passed to the driver without a lookup.
         s.SetCustomBinCode(261);
       },
       [](const TDevMode& m) { EXPECT_EQ(m.DefaultSource, 261); }},
      {"landscape: 2", kAllFields, [](TPrinterSettings& s) { ASSERT_TRUE(s.SetOrientation(1)); },
       [](const TDevMode& m) { EXPECT_EQ(m.Orientation, 2); }},
      {"any orientation but 0 is landscape", kAllFields,
       [](TPrinterSettings& s) { ASSERT_TRUE(s.SetOrientation(7)); },
       [](const TDevMode& m) { EXPECT_EQ(m.Orientation, 2); }},
      {"copies, collate and colour; quality never", kAllFields,
       [](TPrinterSettings& s) {
         // A count too large for 16 bits, so that narrowing it anywhere on the way to the printer
         // would show.
         ASSERT_TRUE(s.SetCopies(70000));
         s.SetCollate(1);
         s.SetColorOption(1);
         s.SetPrintQuality(300);
       },
       [](const TDevMode& m) {
         EXPECT_EQ(m.Copies, 70000);
         EXPECT_EQ(m.Collate, 1);
         EXPECT_EQ(m.Color, 1);
         // The printer's own 600 remains although 300 was set: the quality is held in the settings
         // but not carried into the mode.
         EXPECT_EQ(m.PrintQuality, 600);
       }},
      {"no collate or colour field: neither written nor marked", kAllFields & ~(DM_COLLATE | DM_COLOR),
       [](TPrinterSettings& s) {
         s.SetCollate(1);
         s.SetColorOption(1);
       },
       [](const TDevMode& m) {
         EXPECT_FALSE(m.Has(DM_COLLATE));
         EXPECT_FALSE(m.Has(DM_COLOR));
         EXPECT_EQ(m.Collate, 0);
         EXPECT_EQ(m.Color, DMCOLOR_COLOR);
       }},
      {"copies, bin and orientation are marked even where the driver lacks them", 0, [](TPrinterSettings&) {},
       [](const TDevMode& m) {
         // Paper code, duplex, colour and collate depend on the driver's mask and stay unmarked;
         // the five fields listed here are written regardless.
         EXPECT_EQ(m.Fields, DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES | DM_DEFAULTSOURCE | DM_ORIENTATION);
         EXPECT_EQ(m.Copies, 1);
         // The source field was absent on reading, so the bin became First, whose code 1 now
         // replaces the 7 in the printer's mode.
         EXPECT_EQ(m.DefaultSource, 1);
         EXPECT_EQ(m.Orientation, 1);
         // Without a paper field the paper reads as Default, so the width is the stored one from
         // the capabilities: 4960 pixels at 600 per inch give 2100.
         EXPECT_EQ(m.PaperWidth, 2100);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TReadFixture f;
    // Each case gets a new fixture, because applying settings changes the fake printer's mode and
    // would leak into the next case.
    f.printer.mode.Fields = c.deviceFields;
    f.printer.paperCodes = {1, 9, 11};
    f.Read();
    c.setUp(f.settings);
    ASSERT_TRUE(f.settings.ApplySettings());
    ASSERT_EQ(f.printer.written.size(), 1u);
    EXPECT_EQ(f.printer.writtenDevices[0], "second");
    c.check(f.printer.written[0]);
    // The settings keep the mode they applied, so DevMode matches what the printer received and
    // not what was read earlier.
    EXPECT_EQ(f.settings.DevMode()->Copies, f.printer.written[0].Copies);
  }
}

TEST(PrinterSettingsTest, TheApplyHookMayChangeOrKeepTheDeviceMode) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    TReadFixture f;
    f.Read();
    ASSERT_TRUE(f.settings.SetCopies(2));
    TSettingsHook hook;
    hook.cancel = cancel;
    hook.setCopies = 9;
    f.settings.SetOnApplyPrinterSettings(hook.Event());
    // True even when the hook cancels: the hook has then taken over the job's settings, which is
    // no failure. Callers cannot tell from the result whether the printer was written to.
    EXPECT_TRUE(f.settings.ApplySettings());
    EXPECT_EQ(hook.calls, 1);
    // The hook sees 2, the report's choice, so it runs after the choices are filled in and before
    // the mode is written; its 9 is therefore the last word.
    EXPECT_EQ(hook.seen.Copies, 2);
    if (cancel) {
      EXPECT_TRUE(f.printer.written.empty());
    } else {
      ASSERT_EQ(f.printer.written.size(), 1u);
      EXPECT_EQ(f.printer.written[0].Copies, 9);
    }
  }
}

TEST(PrinterSettingsTest, ApplyOnAPrinterThatIsGoneRaises) {
  TReadFixture f;
  f.Read();
  f.printer.gone = true;
  // Reading turns this exception into false, but applying lets it out, so that a job does not go
  // on with settings the printer never got.
  EXPECT_THROW(f.settings.ApplySettings(), EPrinter);
  EXPECT_TRUE(f.printer.written.empty());
}

TEST(PrinterSettingsTest, CurrentPrinterPaperSize) {
  TFakeRpPrinter printer;
  EXPECT_EQ(CurrentPrinterPaperSize(&printer), TRpPaperSize::A4);
  printer.mode.PaperSize = 1;
  EXPECT_EQ(CurrentPrinterPaperSize(&printer), TRpPaperSize::Letter);
  printer.mode.PaperSize = 300;
  EXPECT_EQ(CurrentPrinterPaperSize(&printer), TRpPaperSize::Default);
  printer.mode.PaperSize = 256;
  EXPECT_EQ(CurrentPrinterPaperSize(&printer), TRpPaperSize::Custom);
  // Code 11 alone would mean A5. With the paper field cleared the code is ignored and the result
  // is Default, not the A4 used when no mode can be read.
  printer.mode.PaperSize = 11;
  printer.mode.Fields &= ~DM_PAPERSIZE;
  EXPECT_EQ(CurrentPrinterPaperSize(&printer), TRpPaperSize::Default);
  // Unreadable: A4.
  printer.givesDevMode = false;
  EXPECT_EQ(CurrentPrinterPaperSize(&printer), TRpPaperSize::A4);
  // Restored so that the next A4 comes from the exception and not from the missing device mode.
  printer.givesDevMode = true;
  printer.gone = true;
  EXPECT_EQ(CurrentPrinterPaperSize(&printer), TRpPaperSize::A4);
  EXPECT_EQ(CurrentPrinterPaperSize(nullptr), TRpPaperSize::A4);
}

TEST(PrinterSettingsTest, CurrentPrinterPaperSizeAsksTheApplicationsPrinter) {
  auto fake = std::make_unique<TFakeRpPrinter>();
  fake->mode.PaperSize = 11;
  // SetApplicationPrinter takes ownership of the new printer and hands back the old one, which is
  // held here so that it can be put back. The fake has been moved from and must not be used after
  // this line.
  std::unique_ptr<IRpPrinter> previous = SetApplicationPrinter(std::move(fake));
  const TRpPaperSize size = CurrentPrinterPaperSize();
  // The comma operator removes the application's printer first and then asks for the size, so the
  // question meets no printer at all and gets A4.
  const TRpPaperSize none = (SetApplicationPrinter(nullptr), CurrentPrinterPaperSize());
  // Both answers are already in variables, so the real printer is back in place before any
  // expectation runs and later tests in this program find it.
  SetApplicationPrinter(std::move(previous));
  EXPECT_EQ(size, TRpPaperSize::A5);
  EXPECT_EQ(none, TRpPaperSize::A4);
  EXPECT_NE(ApplicationPrinter(), nullptr);
}

}  // namespace
}  // namespace halvoy
