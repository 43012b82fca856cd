// The texts of the English language library.
#include "lang/langabi.h"
#include "lang/textids.h"

using namespace velq_text;

namespace {

// Holds the English wording as pairs of text id and UTF-8 string, and hands it to the program
// through one exported C function. That function returns the address of a constant descriptor,
// which carries the ABI number, the language id, the resource root and the table with its length.
// The strings mix printf fields (%s, %d, %llu) with numbered ones (%1, %2), so a rewording must
// keep each field's style, type and, for printf, order. A literal percent sign in a printf text is
// doubled (%%). "\t%.17g" writes 17 significant digits, enough to read a double back unchanged:
// 0.1 becomes 0.10000000000000001.
const VelqText kTexts[] = {
    // ---- application, start-up and settings ----
    {IDS_OLE_INIT_FAILED, "The automation runtime could not be initialised. VELQ cannot start."},
    {IDS_DOCUMENT_TEMPLATE, "\nVELQ\nVELQ project\nVELQ projects (*.vlq)\n.vlq\nVELQ.Project\nVELQ project"},
    {IDS_SETTINGS_KEY_FAILED, "The settings could not be opened or saved."},
    {IDS_APP_TITLE, "VELQ3"},
    {IDS_IDLE_MESSAGE, "Ready"},
    {IDS_OPEN_FILE_TITLE, "Open"},
    {IDS_SAVE_FILE_TITLE, "Save As"},
    {IDS_UNTITLED, "Untitled"},
    {IDS_ASK_TO_SAVE, "Save changes to %1?"},
    {IDS_CLOSE_SAVE_FAILED,
     "The project could not be saved, so VELQ stays open with your changes.\n"
     "Save the project under another name, or close it without saving."},
    {IDS_OPEN_RECENT_FAILED, "The project %s could not be opened. It was removed from the recent files."},
    // ---- outside programs ----
    {IDS_ZOV_START_FAILED, "The modelling program ZOV could not be started."},
    {IDS_ORVEL_START_FAILED, "The pre/post program ORVEL could not be started."},
    {IDS_EXCEL_START_FAILED, "Excel could not be started."},
    {IDS_ZOV_OPEN_FAILED, "The model %s could not be opened in ZOV."},
    {IDS_ORVEL_OPEN_FAILED, "The project %s could not be opened in ORVEL."},
    {IDS_EXCEL_OPEN_FAILED, "The workbook %s could not be opened in Excel."},
    {IDS_OUTSIDE_VERSION_TOO_OLD,
     "%s is not available or older than the version VELQ needs.\n\nFound: %s\nRequired: %s or later"},
    // ---- latest-version check ----
    {IDS_NEWER_VERSION, "A newer version of VELQ is available.\nOpen the product page?"},
    {IDS_VERSION_UP_TO_DATE, "VELQ is up to date."},
    {IDS_VERSION_CHECK_FAILED,
     "The latest version could not be checked.\nCheck the network connection and try again later."},
    // ---- main frame, form view, start-up dialog ----
    {IDS_RECENT_COLUMN_NAME, "Project"},
    {IDS_RECENT_COLUMN_FOLDER, "Folder"},
    {IDS_SETUP_DONE, "The output setup was saved."},
    {IDS_RUN_FAILED, "The calculation failed for one or more outputs."},
    {IDS_RESULTS_WRITTEN, "The result workbooks were written."},
    {IDS_STEP_WRITE_RESULTS, "Write\nresults"},
    {IDS_STEP_CLOSE, "Close"},
    {IDS_STEP_RUN_ALL, "Run all\noutputs"},
    {IDS_STEP_OUTPUT_SETUP, "Output\nsetup"},
    {IDS_STEP_START, "New or open\nproject"},
    {IDS_STEP_SHOW_RESULTS, "Show\nresults"},
    {IDS_CONFIRM_RUN_ALL, "Run the identification of all outputs now?"},
    {IDS_CONFIRM_WRITE_RESULTS, "Write the result workbooks of all outputs now?"},
    {IDS_RUN_DONE, "All outputs were calculated in %d h %d min."},
    // ---- project document ----
    {IDS_NEW_PROJECT_FAILED, "The new project could not be created from the base model."},
    {IDS_NEW_PROJECT_MADE, "A new project was created from the base model."},
    {IDS_BASE_MODEL_MISSING, "The base model %s does not exist."},
    // ---- busy and progress windows ----
    {IDS_PROGRESS_CANCELLING, "Cancelling..."},
    {IDS_PROGRESS_CANCELLED, "Cancelled: no further outputs will be started. Outputs already running are finished."},
    {IDS_PROGRESS_TIME, "VELQ Running... %d h %d min left (elapsed %d h %d min)"},
    {IDS_PROGRESS_WORKERS, "Running: %d (limit %s)   Memory available: %llu KB, needed: %llu KB"},
    // ---- output list ----
    {IDS_CONFIRM_DELETE_OUTPUT, "Delete the output %s?"},
    {IDS_OUTPUT_WITHOUT_MATERIALS, "Output %d (%s) has no materials.\nRemove it from the list?"},
    {IDS_NO_FITTED_PARAMETER, "%s No material parameter has both an upper and a lower bound."},
    // ---- calculation setup ----
    {IDS_FILTER_MODEL_FILES, "ZOV model files (*.zov)|*.zov|All files (*.*)|*.*||"},
    {IDS_FILTER_PREPOST_FILES, "ORVEL project files (*.orvel)|*.orvel|All files (*.*)|*.*||"},
    {IDS_TITLE_SELECT_BASE_MODEL, "Select the base model"},
    {IDS_TITLE_SELECT_PREPOST, "Select the ORVEL project"},
    {IDS_TARGET_HEAD_FREQUENCY, "Freq.\n[Hz]"},
    {IDS_TARGET_HEAD_SPL0, "SPL base\n[dB]"},
    {IDS_TARGET_HEAD_SPL1, "SPL trim\n[dB]"},
    {IDS_CONFIRM_METHOD_CHANGE, "Changing the calculation method recomputes the target SPL.\nContinue?"},
    {IDS_CONFIRM_ZERO_ABSORPTION, "The absorption spectrum is zero in every band.\nContinue anyway?"},
    {IDS_CONFIRM_ZERO_IL, "The IL spectrum is zero in every band.\nContinue anyway?"},
    {IDS_TARGET_INCOMPLETE, "Every band of the target table needs both values."},
    {IDS_BASE_MODEL_DIFFUSE, "VELQ base model (diffuse field)"},
    {IDS_BASE_MODEL_NORMAL, "VELQ base model (normal incidence)"},
    {IDS_OUTPUT_NAME_TAKEN, "An output named %s already exists."},
    {IDS_MATERIAL_LIST_FAILED, "The material list could not be read from %s."},
    {IDS_TARGET_SPL_FAILED, "The target SPL could not be computed with the base model %s."},
    // ---- case dialogs: input checks ----
    {IDS_EDIT_REFUSED_DURING_RUN,
     "A calculation is running. The outputs cannot be changed until it has ended."},
    {IDS_PROJECT_KEPT_DURING_RUN,
     "A calculation is running. The project cannot be closed or replaced until it has ended."},
    {IDS_OUTPUT_NAME_INVALID,
     "The output name \"%s\" cannot be used. It names the output's files, so it must be one file name: "
     "not empty, not \".\" or \"..\", and without / \\ : * ? \" < > | or control characters."},
    {IDS_COUNT_TOO_SMALL, "The numbers of cycles and points must be whole numbers of at least 1."},
    {IDS_BAND_RANGE_INVALID,
     "The band range %s to %s cannot be used: both must be bands of the project and the first must lie below the "
     "last."},
    {IDS_BOUND_NOT_NUMBER, "%s / %s%s:\nThe bounds of %s must be numbers (a number followed by %% is a percentage "
                           "of the value)."},
    {IDS_BAND_VALUE_NOT_NUMBER, "The value entered for the band %s is not a number."},
    {IDS_BOUNDS_EMPTY_RANGE, "%s / %s%s:\nThe upper bound of %s must lie above its lower bound."},
    // ---- material parameter grid, record selection, tuning ----
    {IDS_HEAD_LAYER_DATABASE, "Layer DB"},
    {IDS_HEAD_KIND, "Kind"},
    {IDS_HEAD_MATERIAL, "Material"},
    {IDS_HEAD_E_SPECTRUM_1, "E spectrum 1"},
    {IDS_HEAD_E_SPECTRUM_2, "E spectrum 2"},
    {IDS_HEAD_KIND_DATABASE, "Kind DB"},
    {IDS_HEAD_PARAMETER, "Parameter"},
    {IDS_HEAD_VALUE, "Value"},
    {IDS_HEAD_UPPER_BOUND, "Upper bound"},
    {IDS_HEAD_LOWER_BOUND, "Lower bound"},
    {IDS_HEAD_STEPS, "Steps"},
    {IDS_HEAD_PER_BAND, "Per band"},
    {IDS_HEAD_LOG_GRID, "Log grid"},
    {IDS_HEAD_NUMBER, "No."},
    {IDS_PARAM_DENSITY, "Density [kg/m3]"},
    {IDS_PARAM_AREA_DENSITY, "Area density [kg/m2]"},
    {IDS_PARAM_YOUNGS_MODULUS, "Young's modulus [Pa]"},
    {IDS_PARAM_POISSON_RATIO, "Poisson's ratio"},
    {IDS_PARAM_POROSITY, "Porosity"},
    {IDS_PARAM_TORTUOSITY, "Tortuosity"},
    {IDS_PARAM_LOSS_FACTOR, "Loss factor"},
    {IDS_PARAM_LOSS_FACTOR_MASS, "Loss factor (mass)"},
    {IDS_PARAM_DR, "DR"},
    {IDS_PARAM_FLOW_COEFFICIENT, "Flow resist. coeff."},
    {IDS_PARAM_FLOW_EXPONENT, "Flow resist. exp."},
    {IDS_PARAM_FLOW_RESISTIVITY, "Flow resistivity [N s/m4]"},
    {IDS_PARAM_VCL, "Viscous char. length [m]"},
    {IDS_PARAM_TCL, "Thermal char. length [m]"},
    {IDS_FLAG_SET, "On"},
    {IDS_FLAG_NOT_SET, "Off"},
    {IDS_NO_MATERIAL_KIND, "The kind of this material is unknown, so its Young's modulus cannot be checked."},
    {IDS_BAD_STEP_COUNT, "The number of steps must be a whole number of at least 1."},
    {IDS_POISSON_BOUND, "%s / %s%s:\nThe upper bound of Poisson's ratio must be less than 0.5."},
    {IDS_BOUNDS_EXCLUDE_VALUE,
     "%s / %s%s:\nThe bounds of %s must enclose its value (upper bound >= value >= lower bound)."},
    {IDS_PLATE_YOUNGS_BOUND, "%s / %s%s:\nThe lower bound of a plate's Young's modulus must be at least 100000 Pa."},
    {IDS_EDIT_SPECTRUM, "Edit..."},
    // ---- spectrum table and result charts ----
    {IDS_TIP_CUT, "Cut"},
    {IDS_TIP_PASTE, "Paste"},
    {IDS_TIP_COPY, "Copy"},
    {IDS_TIP_RESET, "Reset"},
    {IDS_SERIES_VELQ, "VELQ"},
    {IDS_SERIES_MODEL, "Mod."},
    {IDS_SERIES_DIFF_VELQ, "Diff. Exp-VELQ"},
    {IDS_SERIES_DIFF_MODEL, "Diff. Exp-Mod"},
    {IDS_SERIES_MEASURED, "Exp."},
    // ---- result display: tuning window ----
    {IDS_TUNED_VALUE_NOT_NUMBER,
     "The tuned value \"%s\" of %s (material No. %d) is not a number.\nType a number such as 15000, 0.25 or 1.5e4; nothing was recalculated."},
    // ---- engine and result workbooks ----
    {IDS_CALC_TEMPLATE_FILE, "VELQ_Template.xls"},
    {IDS_LOAD_CASE_NOT_FOUND, "The load case %s was not found in the model."},
    {IDS_COPY_FAILED, "The file %s could not be copied to %s."},
    {IDS_SHEET_NOT_FOUND, "The sheet %s was not found."},
    {IDS_WORK_FOLDER_NOT_MADE, "The working folder %s could not be created."},
    {IDS_WORK_FOLDER_NOT_DELETED, "The working folder %s could not be deleted."},
    {IDS_WORK_FOLDER_NAME, "VELQ_WORK%d"},
    // ---- data core ----
    {IDS_NO_ETA_MATRIX, "The data set %1 has no loss factor matrix."},
    {IDS_NO_MODAL_DENSITY, "The data set %1 has no modal density."},
    {IDS_NO_CLF_DLF_MATRIX, "The data set %1 has no CLF/DLF matrix."},
    {IDS_NO_WAVE_NUMBER, "The data set %1 has no wave number."},
    {IDS_CLF_NAME, "CLF(%1,%2)"},
    {IDS_INTRINSIC_DLF_NAME, "DLF(%1)"},
    {IDS_TOTAL_DLF_NAME, "TotalDLF(%1)"},
    {IDS_ELEMENT_LOAD_FAILED, "The element %1 could not be read."},
    {IDS_ELEMENT_STORE_FAILED, "The element %1 could not be written."},
    {IDS_EXPORT_VALUE_FORMAT, "\t%.17g"},
    {IDS_THIRD_OCTAVE_KEYWORD, "THIRD_OCTAVE_FREQUENCY_DOMAIN"},
    {IDS_OCTAVE_KEYWORD, "OCTAVE_FREQUENCY_DOMAIN"},
    {IDS_USER_DEFINED_KEYWORD, "USER_DEFINED_FREQUENCY_DOMAIN"},
    {IDS_QXDISP_BAD_ARGUMENT, "Invalid argument value (argument %d)."},
    {IDS_QXDISP_OUT_OF_RANGE, "Index out of range (argument %d)."},
    {IDS_QXDISP_NULL_OBJECT, "The object is null (argument %d)."},
    {IDS_QXDISP_WRONG_TYPE, "Wrong type or class (argument %d)."},
    {IDS_QXDISP_CREATE_FAILED, "The result object could not be created."},
    {IDS_QXDISP_NO_SUBSYSTEM_TABLE, "The object has no subsystem table."},
};

// The values are matched to the members of VelqLanguageResources by position, so a change in the
// struct's order must be repeated here. The ABI number is fixed when the library is built, which
// lets a program built with another number notice the difference before it reads further. The
// length is the table's size in bytes divided by that of one entry, so 3 entries of 16 bytes give
// 48 / 16 = 3, and an added text is counted without an edit here. This needs the array itself in
// view, as a pointer to it would give a wrong size.
const VelqLanguageResources kResources = {
    kVelqLanguageAbi, 9, "VELQ_eng", ":/VELQ_eng", sizeof(kTexts) / sizeof(kTexts[0]), kTexts,
};

}  // namespace

// The program finds this function by the string in kVelqLanguageEntryName, so the two spellings
// must agree: a rename on one side still compiles, but the lookup then fails at run time. C
// linkage keeps the name unmangled, and default visibility exports it even when the library is
// built with hidden symbols. It stands outside the unnamed namespace because a name in there would
// have internal linkage and not be exported. Its signature must stay that of VelqLanguageEntry,
// since a looked-up address carries no type to check. The result points to static data: the caller
// must not free it, and it and its strings are valid only while the library is loaded.
extern "C" __attribute__((visibility("default"))) const VelqLanguageResources* VelqGetLanguageResources() {
  return &kResources;
}
