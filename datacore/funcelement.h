#pragma once
// Frequency-band functions: the base of every function that holds values per
// band of an SEA model. It keeps the band count and the band-centre
// frequencies (Hz), the heading line of the text export and the helpers that
// the derived functions share for their texts and archives.
#include <vector>

#include "datacore/tabledata.h"
#include "platform/classlib/file.h"

struct IDispatch;

class CQxFuncElement : public CQxTableData {
  DECLARE_SERIAL(CQxFuncElement)
  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
 public:
  CQxFuncElement() : CQxFuncElement(CString(), 0, nullptr, -1) {}
  // The centres start at 0; the creator sets them.
  CQxFuncElement(CString name, unsigned bandCount, CMElement* parent, int id);
  ~CQxFuncElement() override = default;

  unsigned GetDataCount() const { return static_cast<unsigned>(m_centres.size()); }
  // Band i's centre (Hz); i must be below the band count.
  double& DataIndex(unsigned i) { return m_centres[i]; }
  double DataIndex(unsigned i) const { return m_centres[i]; }
  // The first band whose centre lies within 2^-23 of f; -1 when none.
  int GetDataIndex(double f) const;

  void Serialize(CArchive& ar) override;

  // Writes the function as text: here the heading line "[name]\tID".
  virtual BOOL Export(CStdioFile& file) const;
  // Reads what Export writes. On FALSE (bad text, end of file, file error)
  // the function is unchanged.
  virtual BOOL Import(CStdioFile& file);
  virtual void SetAllValues(double value);
  // All values 0.
  virtual void Empty() { SetAllValues(0.0); }

  // Greatest number of values one function may load: more than a 2 GiB
  // array, which no 32-bit writer of these archives could have held.
  static constexpr ULONGLONG kMaxLoadedValues = ULONGLONG{1} << 28;
  // Loading: refuses a function of more values than kMaxLoadedValues.
  static void CheckLoadedValueCount(ULONGLONG count);
  // Loading: a subsystem count must be backed by the names of the table that
  // gives them, which follows in the file: the function's own table
  // (ownTable), or for a child of a data set the data set's table, read after
  // its children; at least a byte each. A function with a borrowed table
  // anywhere else has no names in the file to back its count, which only
  // ChargeValues bounds. Archives the program made itself (SizesTrusted)
  // are not checked.
  static void CheckSubsystemCount(CArchive& ar, ULONGLONG count, bool ownTable);
  // Loading: charges the values of a function, counted with at least one
  // band, to the archive (ChargeLoad), so that a function of no bands cannot
  // hand an unbounded count to the loops that store it.
  static void ChargeValues(CArchive& ar, ULONGLONG bands, ULONGLONG cells);

 protected:
  // ---- served members ----
  LONG OleGetDataCount();
  LONG OleFindDataIndex(double frequency);
  void OleSetAllValues(const VARIANT& value);
  void OleEmpty();
  double OleGetDataIndex(LONG band);
  void OleSetDataIndex(LONG band, double frequency);
  // Raises code 3 at position unless 0 <= band < band count.
  void CheckServedBand(LONG band, int position) const;

  // Loading: reads n doubles into values (resized to n), after checking
  // that the archive still holds them.
  static void ReadDoubles(CArchive& ar, std::vector<double>& values, ULONGLONG n);

  // ---- text export and import ----
  // Reads a line of the text form: FALSE at the end of the file, and for a
  // line with a NUL, which no text the form writes holds (a name would be
  // cut there).
  static BOOL ReadTextLine(CStdioFile& file, CString& line);
  // The heading line "[name]\tID\n".
  void WriteHeading(CStdioFile& file) const;
  // Reads a heading line: the name between the first "[" and the last "]",
  // and the number after it (0 when there is none). FALSE when there is no
  // line or it is malformed.
  static BOOL ReadHeading(CStdioFile& file, CString& name, int& id);
  // Takes over a heading read by ReadHeading: the name, and the ID when above 0.
  void ApplyHeading(const CString& name, int id);

  // The format of one exported value (text 11616: a leading tab and one
  // floating-point conversion); full precision when the language library has
  // no usable text.
  static CString ExportValueFormat();
  // line += one value in that format.
  static void AppendExportValue(CString& line, const CString& format, double value);
  // The tab-separated fields of a line.
  static std::vector<CString> SplitFields(const CString& line);
  // fields[first], fields[first + 1], ... as count values; a missing field
  // gives 0. A field is read as the number it starts with (0 when none), or
  // as the text of a non-finite value ("nan", "inf", "-inf"). FALSE for a
  // number beyond the range of a double, which no value reads back as.
  static BOOL ReadValueFields(const std::vector<CString>& fields, size_t first, unsigned count,
                              std::vector<double>& values);
  // Texts the text form holds as they are: a line's text (no NUL or LF, and
  // no CR at its end when it ends the line, where reading drops one) and a
  // tab-separated field's (no tab either). Export refuses, writing nothing,
  // a name that is not one.
  static bool IsLineText(const CString& text, bool endsLine = false);
  static bool IsFieldText(const CString& text, bool endsLine = false);

  // ---- table texts ----
  // The band label of centre i (empty text when i is not a band).
  CString BandLabel(unsigned i) const;
  // A value cell: "0" for a value equal to 0, else the scientific text.
  static CString ValueCellText(double value, unsigned precision);
  static CString SciText(double value, unsigned precision);

  // The rows (or columns) from..to of a selection, normalised and clipped to
  // 0..count - 1; FALSE when nothing of it lies inside.
  static BOOL ClipRange(int from, int to, unsigned count, unsigned& first, unsigned& last);

  std::vector<double> m_centres;
};
