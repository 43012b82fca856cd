/*
 * Defines one macro list of texts and expands it twice, first into named constants and then into a
 * table of rows, so that both come from the same line and cannot drift apart. Code that wants a
 * text uses the constant at compile time, while code that checks or walks the list reads the rows
 * at run time. No function runs here and no state changes. The helper macro of each expansion is
 * undefined straight after use, but the list macro stays defined, so an includer can expand it
 * again with a macro of its own that takes the same three parameters.
 */
#pragma once
// The one list of text ids that both language libraries hold.
//
// VELQ_TEXT(id, symbol, args) declares one text. args names the format
// arguments, in order, that every language's text must take:
//   s  a text (%s)                      d  an int (%d)
//   U  an unsigned long long (%llu)     f  a double (%e, %f or %g)
//   1  the placeholder %1, 2 the placeholder %2 (AfxFormatString1/2)
//   an empty args: the text takes no argument (and holds no % of its own
//   but "%%" when it is formatted).
// Texts whose args are empty and that are only shown (never formatted) may
// hold a single "%" only when their comment says so.
//
// The program and the data core use the symbols (IDS_...) below; every id
// here must exist in VELQ_eng and VELQ_jpn with the same args (the test
// tests/lang checks it). To add a text: add its line here, then one line in
// lang/eng/texts.cpp and one in lang/jpn/texts.cpp.

#define VELQ_TEXT_IDS(X)                                                                  \
  /* ---- application, start-up and settings ---- */                                    \
  X(110, IDS_OLE_INIT_FAILED, "")                                                         \
  X(128, IDS_DOCUMENT_TEMPLATE, "") /* title\ndoc name\nnew name\nfilter\n.ext\ntype id\ntype name */ \
  X(12302, IDS_SETTINGS_KEY_FAILED, "")                                                   \
  X(0xE000, IDS_APP_TITLE, "")                                                            \
  X(0xE001, IDS_IDLE_MESSAGE, "")                                                         \
  X(0xE701, IDS_INDICATOR_CAPS, "")                                                       \
  X(0xE702, IDS_INDICATOR_NUM, "")                                                        \
  X(0xE703, IDS_INDICATOR_SCRL, "")                                                       \
  X(0xE706, IDS_INDICATOR_KANA, "")                                                       \
  X(0xF000, IDS_OPEN_FILE_TITLE, "")                                                      \
  X(0xF001, IDS_SAVE_FILE_TITLE, "")                                                      \
  X(0xF003, IDS_UNTITLED, "")                                                             \
  X(0xF10A, IDS_ASK_TO_SAVE, "1")                                                         \
  X(5090, IDS_CLOSE_SAVE_FAILED, "")                                                      \
  X(5091, IDS_OPEN_RECENT_FAILED, "s")                                                    \
  /* ---- outside programs ---- */                                                        \
  X(5004, IDS_ZOV_START_FAILED, "")                                                       \
  X(5005, IDS_ORVEL_START_FAILED, "")                                                     \
  X(5006, IDS_EXCEL_START_FAILED, "")                                                     \
  X(7001, IDS_ZOV_OPEN_FAILED, "s")                                                       \
  X(7002, IDS_ORVEL_OPEN_FAILED, "s")                                                     \
  X(7003, IDS_EXCEL_OPEN_FAILED, "s")                                                     \
  X(7004, IDS_OUTSIDE_VERSION_TOO_OLD, "sss") /* display name, found, minimum */          \
  /* ---- latest-version check ---- */                                                    \
  X(5068, IDS_NEWER_VERSION, "")                                                          \
  X(5069, IDS_VERSION_UP_TO_DATE, "")                                                     \
  X(5070, IDS_VERSION_CHECK_FAILED, "")                                                   \
  /* ---- main frame, form view, start-up dialog ---- */                                  \
  X(5002, IDS_RECENT_COLUMN_NAME, "")                                                     \
  X(5003, IDS_RECENT_COLUMN_FOLDER, "")                                                   \
  X(5012, IDS_SETUP_DONE, "")                                                             \
  X(5047, IDS_RUN_FAILED, "")                                                             \
  X(5058, IDS_RESULTS_WRITTEN, "")                                                        \
  X(5060, IDS_STEP_WRITE_RESULTS, "")                                                     \
  X(5061, IDS_STEP_CLOSE, "")                                                             \
  X(5062, IDS_STEP_RUN_ALL, "")                                                           \
  X(5063, IDS_STEP_OUTPUT_SETUP, "")                                                      \
  X(5064, IDS_STEP_START, "")                                                             \
  X(5073, IDS_STEP_SHOW_RESULTS, "")                                                      \
  X(5065, IDS_CONFIRM_RUN_ALL, "")                                                        \
  X(5066, IDS_CONFIRM_WRITE_RESULTS, "")                                                  \
  X(7020, IDS_RUN_DONE, "dd") /* hours, minutes */                                        \
  /* ---- project document ---- */                                                        \
  X(5007, IDS_NEW_PROJECT_FAILED, "")                                                     \
  X(5008, IDS_NEW_PROJECT_MADE, "")                                                       \
  X(7014, IDS_BASE_MODEL_MISSING, "s")                                                    \
  /* ---- busy and progress windows ---- */                                               \
  X(5000, IDS_PROGRESS_CANCELLING, "")                                                    \
  X(5001, IDS_PROGRESS_CANCELLED, "")                                                     \
  X(7000, IDS_PROGRESS_TIME, "dddd") /* remaining h, min, elapsed h, min */               \
  X(7019, IDS_PROGRESS_WORKERS, "dsUU") /* running, limit text, available KB, required KB */ \
  /* ---- output list ---- */                                                             \
  X(7005, IDS_CONFIRM_DELETE_OUTPUT, "s")                                                 \
  X(7021, IDS_OUTPUT_WITHOUT_MATERIALS, "ds") /* 1-based number, name */                  \
  X(7022, IDS_NO_FITTED_PARAMETER, "s") /* label "[n.name]" or empty */                   \
  /* ---- calculation setup ---- */                                                       \
  X(130, IDS_FILTER_MODEL_FILES, "")                                                      \
  X(131, IDS_FILTER_PREPOST_FILES, "")                                                    \
  X(5009, IDS_TITLE_SELECT_BASE_MODEL, "")                                                \
  X(5010, IDS_TITLE_SELECT_PREPOST, "")                                                   \
  X(5013, IDS_TARGET_HEAD_FREQUENCY, "")                                                  \
  X(5014, IDS_TARGET_HEAD_SPL0, "")                                                       \
  X(5015, IDS_TARGET_HEAD_SPL1, "")                                                       \
  X(5053, IDS_CONFIRM_METHOD_CHANGE, "")                                                  \
  X(5054, IDS_CONFIRM_ZERO_ABSORPTION, "")                                                \
  X(5055, IDS_CONFIRM_ZERO_IL, "")                                                        \
  X(5056, IDS_TARGET_INCOMPLETE, "")                                                      \
  X(5071, IDS_BASE_MODEL_DIFFUSE, "")                                                     \
  X(5072, IDS_BASE_MODEL_NORMAL, "")                                                      \
  X(7006, IDS_OUTPUT_NAME_TAKEN, "s")                                                     \
  X(7007, IDS_MATERIAL_LIST_FAILED, "s")                                                  \
  X(7008, IDS_TARGET_SPL_FAILED, "s")                                                     \
  /* ---- case dialogs: input checks ---- */                                               \
  X(7101, IDS_EDIT_REFUSED_DURING_RUN, "")                                                \
  X(7102, IDS_OUTPUT_NAME_INVALID, "sd") /* name as shown, most bytes */                 \
  X(7103, IDS_COUNT_OUT_OF_RANGE, "dd") /* smallest, largest */                           \
  X(7104, IDS_BAND_RANGE_INVALID, "ss") /* start label, end label */                      \
  X(7105, IDS_BOUND_NOT_NUMBER, "ssss") /* text 1, text 3, text 4, parameter */           \
  X(7106, IDS_BAND_VALUE_NOT_NUMBER, "s") /* band label */                                \
  X(7107, IDS_BOUNDS_EMPTY_RANGE, "ssss") /* text 1, text 3, text 4, parameter */         \
  X(7108, IDS_PROJECT_KEPT_DURING_RUN, "")                                                \
  X(7109, IDS_RESULT_DISPLAY_BUSY, "")                                                    \
  X(7110, IDS_SPECTRUM_LENGTH, "dd") /* values, bands */                                  \
  X(7111, IDS_FILE_NOT_REGULAR, "s") /* path */                                           \
  X(7112, IDS_FILE_TOO_LARGE, "sUU") /* path, bytes, most bytes */                        \
  X(7113, IDS_NO_SAVE_PATH, "")                                                           \
  /* ---- material parameter grid, record selection, tuning ---- */                       \
  X(5016, IDS_HEAD_LAYER_DATABASE, "")                                                    \
  X(5017, IDS_HEAD_KIND, "")                                                              \
  X(5018, IDS_HEAD_MATERIAL, "")                                                          \
  X(5019, IDS_HEAD_E_SPECTRUM_1, "")                                                      \
  X(5020, IDS_HEAD_E_SPECTRUM_2, "")                                                      \
  X(5021, IDS_HEAD_KIND_DATABASE, "")                                                     \
  X(5022, IDS_HEAD_PARAMETER, "")                                                         \
  X(5023, IDS_HEAD_VALUE, "")                                                             \
  X(5024, IDS_HEAD_UPPER_BOUND, "")                                                       \
  X(5025, IDS_HEAD_LOWER_BOUND, "")                                                       \
  X(5026, IDS_HEAD_STEPS, "")                                                             \
  X(5027, IDS_HEAD_PER_BAND, "")                                                          \
  X(5028, IDS_HEAD_LOG_GRID, "")                                                          \
  X(5029, IDS_HEAD_NUMBER, "")                                                            \
  X(5030, IDS_PARAM_DENSITY, "")                                                          \
  X(5031, IDS_PARAM_AREA_DENSITY, "")                                                     \
  X(5032, IDS_PARAM_YOUNGS_MODULUS, "") /* also the spectrum table's row heading */       \
  X(5033, IDS_PARAM_POISSON_RATIO, "")                                                    \
  X(5034, IDS_PARAM_POROSITY, "")                                                         \
  X(5035, IDS_PARAM_TORTUOSITY, "")                                                       \
  X(5036, IDS_PARAM_LOSS_FACTOR, "")                                                      \
  X(5037, IDS_PARAM_LOSS_FACTOR_MASS, "")                                                 \
  X(5038, IDS_PARAM_DR, "")                                                               \
  X(5039, IDS_PARAM_FLOW_COEFFICIENT, "")                                                 \
  X(5040, IDS_PARAM_FLOW_EXPONENT, "")                                                    \
  X(5041, IDS_PARAM_FLOW_RESISTIVITY, "")                                                 \
  X(5042, IDS_PARAM_VCL, "")                                                              \
  X(5043, IDS_PARAM_TCL, "")                                                              \
  X(5044, IDS_FLAG_SET, "")                                                               \
  X(5045, IDS_FLAG_NOT_SET, "")                                                           \
  X(5052, IDS_NO_MATERIAL_KIND, "")                                                       \
  X(5067, IDS_BAD_STEP_COUNT, "d") /* most steps */                                       \
  X(7015, IDS_POISSON_BOUND, "sss") /* text 1, text 3, text 4 */                          \
  X(7016, IDS_BOUNDS_EXCLUDE_VALUE, "ssss") /* text 1, text 3, text 4, parameter */       \
  X(7017, IDS_PLATE_YOUNGS_BOUND, "sss") /* text 1, text 3, text 4 */                     \
  X(5079, IDS_EDIT_SPECTRUM, "")                                                          \
  /* ---- spectrum table and result charts ---- */                                        \
  X(5080, IDS_TIP_CUT, "")                                                                \
  X(5081, IDS_TIP_PASTE, "")                                                              \
  X(5082, IDS_TIP_COPY, "")                                                               \
  X(5083, IDS_TIP_RESET, "")                                                              \
  X(5074, IDS_SERIES_VELQ, "")                                                            \
  X(5075, IDS_SERIES_MODEL, "")                                                           \
  X(5076, IDS_SERIES_DIFF_VELQ, "")                                                       \
  X(5077, IDS_SERIES_DIFF_MODEL, "")                                                      \
  X(5078, IDS_SERIES_MEASURED, "")                                                        \
  /* ---- result display: tuning window ---- */                                         \
  X(5300, IDS_TUNED_VALUE_NOT_NUMBER, "ssd") /* value, parameter, record number */      \
  /* ---- output list, progress and result chart titles, run messages ---- */          \
  X(5320, IDS_OUTPUT_HEAD_NUMBER, "")                                                     \
  X(5321, IDS_OUTPUT_HEAD_NAME, "")                                                       \
  X(5322, IDS_OUTPUT_HEAD_PREPOST_NAME, "")                                               \
  X(5323, IDS_OUTPUT_HEAD_PREPOST_PATH, "")                                               \
  X(5324, IDS_PROGRESS_RUNNING, "")                                                       \
  X(5325, IDS_PROGRESS_WRITING, "")                                                       \
  X(5326, IDS_CHART_TITLE_IL, "")                                                         \
  X(5327, IDS_CHART_TITLE_ALPHA, "")                                                      \
  X(5328, IDS_CHART_AXIS_FREQUENCY, "")                                                   \
  X(5329, IDS_CHART_AXIS_IL, "")                                                          \
  X(5330, IDS_CHART_AXIS_ALPHA, "")                                                       \
  X(5331, IDS_CHART_AXIS_DIFF_IL, "")                                                     \
  X(5332, IDS_CHART_AXIS_DIFF_ALPHA, "")                                                  \
  X(5333, IDS_STEP_IN_PROGRESS, "")                                                       \
  X(5334, IDS_CASE_RUN_FAILED, "s") /* output name */                                     \
  X(5335, IDS_WORKBOOK_NOT_OPENED, "s") /* workbook path */                               \
  X(5336, IDS_WORKBOOK_NOT_SAVED, "s") /* workbook path */                                \
  X(5337, IDS_WORKBOOK_NOT_WRITTEN, "ss") /* workbook path, reason */                     \
  X(5338, IDS_METHOD_ALPHA_IL, "")                                                        \
  X(5339, IDS_METHOD_IL, "")                                                              \
  X(5340, IDS_METHOD_ALPHA, "")                                                           \
  X(5341, IDS_ALPHA_IL_HEAD_ALPHA, "")                                                    \
  X(5342, IDS_ALPHA_IL_HEAD_IL, "")                                                       \
  X(5343, IDS_SPECTRUM_HEAD_FREQUENCY, "")                                                \
  /* ---- engine and result workbooks ---- */                                             \
  X(5084, IDS_CALC_TEMPLATE_FILE, "")                                                     \
  X(7009, IDS_LOAD_CASE_NOT_FOUND, "s")                                                   \
  X(7010, IDS_COPY_FAILED, "ss") /* source, target */                                     \
  X(7011, IDS_SHEET_NOT_FOUND, "s")                                                       \
  X(7012, IDS_WORK_FOLDER_NOT_MADE, "s")                                                  \
  X(7013, IDS_WORK_FOLDER_NOT_DELETED, "s")                                               \
  X(7018, IDS_WORK_FOLDER_NAME, "d") /* run index */                                      \
  /* ---- data core ---- */                                                               \
  X(11601, IDS_NO_ETA_MATRIX, "1")                                                        \
  X(11602, IDS_NO_MODAL_DENSITY, "1")                                                     \
  X(11603, IDS_NO_CLF_DLF_MATRIX, "1")                                                    \
  X(11613, IDS_NO_WAVE_NUMBER, "1")                                                       \
  X(11608, IDS_CLF_NAME, "12") /* element names: the same in every language */           \
  X(11609, IDS_INTRINSIC_DLF_NAME, "1")                                                   \
  X(11610, IDS_TOTAL_DLF_NAME, "1")                                                       \
  X(11614, IDS_ELEMENT_LOAD_FAILED, "1")                                                  \
  X(11615, IDS_ELEMENT_STORE_FAILED, "1")                                                 \
  X(11616, IDS_EXPORT_VALUE_FORMAT, "f") /* begins with a tab */                          \
  X(11805, IDS_THIRD_OCTAVE_KEYWORD, "")                                                  \
  X(11806, IDS_OCTAVE_KEYWORD, "")                                                        \
  X(11808, IDS_USER_DEFINED_KEYWORD, "")                                                  \
  X(11901, IDS_QXDISP_BAD_ARGUMENT, "d") /* argument position */                          \
  X(11902, IDS_QXDISP_OUT_OF_RANGE, "d")                                                  \
  X(11903, IDS_QXDISP_NULL_OBJECT, "d")                                                   \
  X(11904, IDS_QXDISP_WRONG_TYPE, "d")                                                    \
  X(11906, IDS_QXDISP_CREATE_FAILED, "")                                                  \
  X(11910, IDS_QXDISP_NO_SUBSYSTEM_TABLE, "")

namespace velq_text {
// Turns an entry into one enumerator and drops args, so X(7020, IDS_RUN_DONE, "dd") becomes
// IDS_RUN_DONE = 7020 and a comma. The list puts nothing between its entries, so the comma has to
// come from here. The preprocessor expands symbol on its way in, so no macro of the same name may
// be defined before this point: with IDS_RUN_DONE defined as 7020 the enumerator would read 7020 =
// 7020 and not compile. Notes inside the list use the block form, because a line comment would run
// on through the joined lines and swallow the entries after it.
#define VELQ_TEXT_ENUM(id, symbol, args) symbol = id,
// The constants are unscoped, so they are reached as velq_text::IDS_RUN_DONE or, after a using
// directive, by the bare name, and they convert to unsigned without a cast. The fixed underlying
// type matches TextId::id, so comparing the two does not mix signed and unsigned, and a negative
// id is refused by the compiler. A symbol listed twice is refused as well, as a redefined
// enumerator. An id listed twice is not: two symbols would silently share one number, and a lookup
// by number could not tell them apart. Check a new number against the hex entries too: 0xE000 is
// 57344.
enum : unsigned { VELQ_TEXT_IDS(VELQ_TEXT_ENUM) };
#undef VELQ_TEXT_ENUM

// One row of the table: the three facts of a list entry, kept as data. It is a plain aggregate
// filled by position from VELQ_TEXT_ENTRY, so the order of the fields and the order in that macro
// must change together. Swapping symbol and args in just one of them would still compile, since
// both are const char*, and the rows would then carry the argument pattern as their name. In the
// table both pointers lead to string literals, which live as long as the program, so a row can be
// copied freely and nothing has to be released. The text itself is not part of a row.
struct TextId {
  // The number as evaluated, so the way it is written in the list is lost: the entry 0xF10A gives
  // 61706 here, equal to velq_text::IDS_ASK_TO_SAVE. It is the key that ties a row to its constant
  // and to the texts of the languages. Nothing here enforces that it is unique, so a search that
  // stops at the first match would never reach a second row with the same number. Changing a
  // number in the list changes the constant and the row together, but the constant is built into
  // the code that uses it, so everything compiled with the old value has to be rebuilt.
  unsigned id;
  // The spelling of the constant without its namespace, "IDS_RUN_DONE" for 7020. It lets a message
  // name an entry in a form that can be searched for in the sources, which the bare number does
  // not. The preprocessor makes it from the list, so renaming a symbol there renames this string
  // too. In the table it is not null, and two rows cannot share it, since the enum above rejects a
  // repeated symbol. Compare the characters and not the pointers: an equal literal elsewhere in
  // the program may sit at another address.
  const char* symbol;
  // One letter per argument in passing order, so the length is the number of arguments: "dsUU" of
  // 7019 means an int, a text and two unsigned long long values. For the printf letters the types
  // must match, because variable arguments are not converted to what the format expects: a 32-bit
  // count has to be widened before it is passed for U. The digits 1 and 2 are numbered
  // placeholders, so a language may put them in either order, whereas the printf letters fix one
  // order for every language. An entry without arguments has an empty string here, not null.
  const char* args;
};

// Turns an entry into one braced row, so X(7112, IDS_FILE_TOO_LARGE, "sUU") becomes {7112,
// "IDS_FILE_TOO_LARGE", "sUU"}. The # operator takes symbol as the list spells it, before any
// macro replacement, so the string is the name and not the number. args needs no #: it is already
// a literal in the list, and quoting it again would put the quote marks inside the string. The
// comma is needed between rows, and C++ allows it after the last one too, so the final entry of
// the list needs no special form.
#define VELQ_TEXT_ENTRY(id, symbol, args) {id, #symbol, args},
// Rows stand in list order, which is not numeric: 5091 is followed by 5004, and 7020 by 5007. A
// search by id must therefore go through the rows one by one or sort a copy first; a binary search
// on the table as it stands would miss entries. The length comes from the list and there is no
// closing null row, so loop with a range-based for or std::size. Being constexpr, the table can be
// examined in a static_assert. inline lets the source files that include this header share one
// table, where constexpr alone would give each its own copy.
inline constexpr TextId kTextIds[] = {VELQ_TEXT_IDS(VELQ_TEXT_ENTRY)};
#undef VELQ_TEXT_ENTRY
}  // namespace velq_text
