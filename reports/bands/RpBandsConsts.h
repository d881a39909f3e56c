// Messages of the measures, frames and printables.
#pragma once

namespace halvoy {

// Holds the fixed texts that bands, measures and frames use for errors, designer captions and
// names. The ones with %d or %s are patterns to be filled in by a formatting call, so the number,
// type and order of the arguments must match the placeholders. The two arrays run in parallel and
// are indexed by band type.
inline constexpr const char* SRpCharacterSize = "Character units need a font size above 0";
// The first number is the count a measure holds, the second the count that was given.
inline constexpr const char* SRpStoredValues = "Measures hold %d values, not %d";
inline constexpr const char* SRpRangeCheck = "Range check error";
inline constexpr const char* SRpMeasureRange = "Measure out of range: %s";

// Band types in their order: the design caption and the stem of new names.
inline constexpr const char* SRpBandCaptions[12] = {
    "Title",        "Page Header", "Detail",        "Page Footer", "Summary", "Group Header",
    "Group Footer", "Sub Detail",  "Column Header", "Overlay",     "Wild",    "Child"};
// Keep this in step with SRpBandCaptions: index 5 gives "Group Header" there and "GroupHeaderBand"
// here.
inline constexpr const char* SRpBandNameStems[12] = {"TitleBand",       "PageHeaderBand", "DetailBand",
                                                     "PageFooterBand",  "SummaryBand",    "GroupHeaderBand",
                                                     "GroupFooterBand", "SubDetailBand",  "ColumnHeaderBand",
                                                     "OverlayBand",     "WildBand",       "ChildBand"};
inline constexpr const char* SRpCircularLink = "Circular linking not allowed";
inline constexpr const char* SRpBandNegativeHeight = "Band %s has a negative height";
inline constexpr const char* SRpBandNoRun = "Band %s prints only in a report run";
inline constexpr const char* SRpBandNoProgress = "Band %s cannot print its content on a new page";

}  // namespace halvoy
