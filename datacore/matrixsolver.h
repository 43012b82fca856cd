#pragma once
// The matrix solver of the SEA power balance: for each band, the band's page
// of a loss-factor matrix is A, the band's input powers are b, and the
// solution x of A x = b, divided by the band's angular frequency, goes into a
// second vector function. CMatrixSolver runs the band loop; CCGMSolver solves
// each band with the preconditioned biconjugate-gradient iteration and a
// ladder of tolerances. A progress dialog with Cancel is shown meanwhile when
// the calling thread runs the widget application.
#include <memory>
#include <vector>

#include "datacore/bicg.h"
#include "platform/classlib/types.h"

class CDlgSolveProgress;
class CQxMatFunc;
class CQxVecFunc;
class QWidget;

class CMatrixSolver {
 public:
  // The functions are not owned. The system size and band count come from
  // the input power; every band is to be solved.
  CMatrixSolver(CQxMatFunc* matrix, CQxVecFunc* inputPower, CQxVecFunc* solution);
  virtual ~CMatrixSolver();
  CMatrixSolver(const CMatrixSolver&) = delete;
  CMatrixSolver& operator=(const CMatrixSolver&) = delete;

  // Whether Solve shows the progress dialog, with Cancel enabled, over parent.
  void ShowProgress(int show, int cancelEnabled, QWidget* parent);
  // Copies the band flags (a band is solved only when its flag is non-zero);
  // flags beyond the band count are ignored.
  void SetCalcFreq(const int* flags, unsigned count);

  CQxMatFunc* GetMatrix() const { return m_matrix; }
  CQxVecFunc* GetInpurPower() const { return m_inputPower; }
  CQxVecFunc* GetSolution() const { return m_solution; }

  // Solves every flagged band (FrequencyLoop), with the progress dialog when
  // asked for. FALSE when a band failed or was cancelled.
  virtual BOOL Solve();
  // Points the current rows at the band's matrix page, input powers and
  // solution, and sets the solution to 0. FALSE when no input power differs
  // from 0 (a NaN counts as 0): the band's solution stays 0.
  virtual BOOL Initialize(unsigned band);
  // Finishes a solved band.
  virtual void EndTask(unsigned band);
  // The band loop. A band that fails (or is cancelled) is reported, gets
  // back the solution it held before, and ends the loop with FALSE; bands
  // before it keep their solutions, later ones are untouched. Functions
  // whose sizes do not fit together fail before any band is touched.
  virtual BOOL FrequencyLoop();
  // Solves the current band: TRUE with x in the current solution row.
  virtual BOOL SolveMatrix();
  virtual void CreateWorkData();
  virtual void DeleteWorkData();

 protected:
  // Between iterations: dispatches pending events when the dialog is shown;
  // TRUE when its Cancel was pressed.
  BOOL PumpMessages();
  CDlgSolveProgress* GetDialog() const { return m_dialog.get(); }

  // The band being solved: A (n by n, row after row), b and x.
  const double* m_a = nullptr;
  const double* m_b = nullptr;
  double* m_x = nullptr;
  // The matrix's centre frequency of the band being solved, Hz.
  double m_frequency = 0;
  int m_n;
  int m_bandCount;

 private:
  // Whether the three functions have the sizes the solver was made for.
  bool SizesFit() const;
  // Reports the band at the current frequency as failed and ends the loop.
  BOOL FailBand(unsigned band);

  CQxMatFunc* m_matrix;
  CQxVecFunc* m_inputPower;
  CQxVecFunc* m_solution;
  std::vector<int> m_bandFlags;
  // The current band's solution before it was solved, restored on failure.
  std::vector<double> m_saved;
  std::unique_ptr<CDlgSolveProgress> m_dialog;
  QWidget* m_parent = nullptr;
  int m_showProgress = 1;
  int m_cancelEnabled = 1;
};

class CCGMSolver : public CMatrixSolver {
 public:
  // The tolerance until a setting gives another, and in place of a setting
  // that is not a positive finite number.
  static constexpr double kDefaultTolerance = 1e-50;
  // The loosest tolerance of the ladder.
  static constexpr double kLargestTolerance = 1e-30;
  // The ladder loosens the tolerance by this factor after each failed try.
  static constexpr double kToleranceStep = 1e5;
  // The most tries of one band's ladder.
  static constexpr int kMaxTries = 16;

  // Reads the tolerance from the settings ("Software\Wendmoor\MatrixSolver",
  // value FUNC_SOLVER_TOLERANCE); without that value it stays as it is.
  CCGMSolver(CQxMatFunc* matrix, CQxVecFunc* inputPower, CQxVecFunc* solution);
  ~CCGMSolver() override;

  // The process-wide solver tolerance.
  static double GetTolerance();

  // Divides the band's solution by its angular frequency 2 pi f.
  void EndTask(unsigned band) override;
  // The tolerance ladder: tries from the process-wide tolerance, each from
  // x = 0, loosening it by kToleranceStep up to kLargestTolerance; FALSE
  // with a message when the loosest try fails, without one when cancelled.
  BOOL SolveMatrix() override;
  void CreateWorkData() override;
  void DeleteWorkData() override;

  // Relative squared residual and iteration of the last try.
  double GetLastError() const { return m_lastError; }
  int GetLastIteration() const { return m_lastIteration; }

 protected:
  // One try of the current band at the tolerance: the biconjugate-gradient
  // iteration from the current x.
  virtual CBiConjugateGradient::Result MainSolve(double tolerance);

 private:
  static void ReadTolerance();

  CBiConjugateGradient m_kernel;
  double m_lastError = 0;
  int m_lastIteration = 0;
};
