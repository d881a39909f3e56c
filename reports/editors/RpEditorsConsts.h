// Texts of the design editors, the expression builder and the variable editor.
#pragma once

namespace halvoy {

// Label and expression settings.
inline constexpr const char* SRpLabelEditorCaption = "Text Settings";
inline constexpr const char* SRpExprEditorCaption = "Expression settings";
inline constexpr const char* SRpProperties = "Properties";
inline constexpr const char* SRpText = "Text";
inline constexpr const char* SRpExpression = "Expression";
inline constexpr const char* SRpWidth = "Width";
inline constexpr const char* SRpHeight = "Height";
inline constexpr const char* SRpAutosize = "Autosize";
inline constexpr const char* SRpStretch = "Stretch";
inline constexpr const char* SRpTransparent = "Transparent";
inline constexpr const char* SRpFormatMask = "Format mask";
inline constexpr const char* SRpOK = "OK";
inline constexpr const char* SRpCancel = "Cancel";
// Caption of the small buttons that open an embedded expression builder for the line edit beside
// them.
inline constexpr const char* SRpEllipsis = "...";
inline constexpr const char* SRpLabelIdentifier = "RpLABEL";
inline constexpr const char* SRpLabelDescription = "Text Control";
inline constexpr const char* SRpExprIdentifier = "RpEXPR";
inline constexpr const char* SRpExprDescription = "Expression Control";

// The expression builder.
inline constexpr const char* SRpBuilderTitle = "Expression Builder";
// The builder shows this heading until SetHeading gets a non-empty one.
inline constexpr const char* SRpEnterExpression = "Enter expression:";
inline constexpr const char* SRpInsertAtCursor = "Insert at cursor position";
// In a button caption Qt turns the letter after & into an Alt shortcut. The letters on the
// builder's main page have to differ: D, F, V, T and C are taken, which is why Validate marks its
// t and not its V. With a letter used twice, Alt would just move between the two buttons.
inline constexpr const char* SRpDatabaseFieldBtn = "&Database field";
inline constexpr const char* SRpFunctionBtn = "&Function";
inline constexpr const char* SRpVariableBtn = "&Variable";
inline constexpr const char* SRpValidate = "Valida&te";
inline constexpr const char* SRpClear = "&Clear";
inline constexpr const char* SRpInsertField = "Insert database field in expression";
inline constexpr const char* SRpSelectDataset = "Select dataset";
inline constexpr const char* SRpAvailableFields = "Available fields";
inline constexpr const char* SRpSelectFunction = "Select function";
inline constexpr const char* SRpCategory = "Category";
inline constexpr const char* SRpAvailableFunctions = "Available functions";
// Confirms the function page. A function with arguments goes on to the parameter page before
// anything is inserted, so this is not yet the final OK.
inline constexpr const char* SRpContinue = "Continue";
inline constexpr const char* SRpEnterParameters = "Enter parameters for function";
inline constexpr const char* SRpSelectVariable = "Select variable";
inline constexpr const char* SRpValue = "Value :";
inline constexpr const char* SRpModifyVariables = "&Modify variables";
// The %d takes the argument's number, counted from 1: a first numeric argument reads "Argument 1 -
// numeric value". BuildParameters passes one integer to whichever of these four texts the
// argument's letter selects, so each has to keep that single placeholder.
inline constexpr const char* SRpArgumentLogical = "Argument %d - logical value";
inline constexpr const char* SRpArgumentNumeric = "Argument %d - numeric value";
inline constexpr const char* SRpArgumentText = "Argument %d - text Value";
inline constexpr const char* SRpArgumentValue = "Argument %d - value";
// Takes the number first and the function's name second, in the order ParameterBuilderClick passes
// them: "Enter 2. parameter for SUM". Swapped placeholders would no longer match the values.
inline constexpr const char* SRpParameterHeading = "Enter %d. parameter for %s";
// The result's text is appended directly, so the blank at the end is part of the message.
inline constexpr const char* SRpNoErrors = "There are no errors. The result is : ";
inline constexpr const char* SRpErrorPrefix = "ERROR: ";
// The function categories, by their digit in the argument code.
inline constexpr const char* SRpCategories[] = {"All",      "Date & time", "Math & trig", "Statistical",
                                                "Database", "Logical",     "Information", "Other"};

// The variable editor.
inline constexpr const char* SRpEnvironmentCaption = "User Defined Functions Edtor";
inline constexpr const char* SRpAvailableUDF = "Available User Defined Functions";
inline constexpr const char* SRpLocalDefines = "&Local defines";
inline constexpr const char* SRpGlobalDefines = "&Global defines";
inline constexpr const char* SRpAdd = "&Add";
inline constexpr const char* SRpEdit = "&Edit";
inline constexpr const char* SRpDelete = "&Delete";
inline constexpr const char* SRpClose = "Close";
inline constexpr const char* SRpNewEntry = "New entry";
inline constexpr const char* SRpNameLabel = "Name :";
inline constexpr const char* SRpExpressionLabel = "Expression :";
inline constexpr const char* SRpNewOK = "&OK";
inline constexpr const char* SRpNewCancel = "&Cancel";
inline constexpr const char* SRpGridName = "Name";
inline constexpr const char* SRpGridExpression = "Expression";

}  // namespace halvoy
