#pragma once
// Non-linear least squares: a problem supplies its residuals, its Jacobian and its number of
// unknowns; lm_opt_gain minimises the sum of squared residuals with Levenberg-Marquardt and the
// gain-ratio damping update. Two forms: a dense Jacobian (small problems such as levelling) and a
// sparse row-major one (registration: one row per correspondence, a handful of entries per row).
//
// The template is instantiated for exactly these two forms in NonLinearLeastSquares.cpp, so that
// the solver's Eigen code is compiled once.

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include <cstdint>
#include <functional>
#include <memory>

namespace Noxa {

// A robust loss over blocks of consecutive residuals. The system installs none; the solver keeps the
// interface and its corrections.
class LossFunction
{
public:
    virtual ~LossFunction() = default;
    // rho[0] = rho(s), rho[1] = rho'(s), rho[2] = rho''(s) at the squared norm s of one block.
    virtual void evaluate(double s, double rho[3]) const = 0;

    uint32_t block_size = 1;
};

using SparseMatrixRM = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

// The gain-ratio rules of the solver, shared with its tests.
namespace LmRules {
// A trial step is accepted when the gain ratio is strictly above 0.001 (a NaN ratio rejects).
inline bool accepts(double rho)
{
    return rho > 0.001;
}
// Damping after an accepted step: lambda * max(1/3, 1 - (2 rho - 1)^3), capped at 1e30 (NaN -> 1e30).
double damping_after_accept(double lambda, double rho);
} // namespace LmRules

// Stopping and damping settings of lm_opt_gain.
struct LmSettings
{
    // Stop when no component of the gradient Jᵀr is larger (units of the squared residuals per unit
    // of the unknowns).
    double gradient_tolerance = 1e-17;
    // Stop when the step h is no longer than (|x| + tol) * tol: a relative step length, no unit.
    double step_tolerance = 1e-17;
    // The first damping is this fraction of the largest diagonal entry of JᵀJ.
    double initial_damping = 1e-3;
    // Prints the condition number of every damped system (an eigen-decomposition per iteration).
    bool print_condition = false;
};

template <typename MatrixT> class NonLinearLeastSquaresT
{
public:
    using Vector = Eigen::VectorXd;
    using Callback = std::function<void()>;

    virtual void jacobian(const Vector& x, MatrixT& J) = 0;
    virtual void function_values(const Vector& x, Vector& f) = 0;
    virtual int num_variables() = 0;

    // Minimises from x; on a normal return x holds the last accepted point. False when the problem
    // raised numerical_issue or the initial damping is not finite (x then unchanged).
    bool lm_opt_gain(Vector& x, int max_iterations, const LmSettings& settings, Callback on_iteration);
    // The same with the settings one by one: eps1 the gradient, eps2 the step tolerance, tau the
    // initial damping.
    bool lm_opt_gain(Vector& x, int max_iterations, double eps1, double eps2, double tau,
                     bool print_condition, Callback on_iteration);

    double condition_number(const Eigen::MatrixXd& B) const;
    void correct_residuals(const Vector& f, Vector& r, double& loss_energy) const;
    void correct_jacobian(const MatrixT& J, const Vector& f, Eigen::MatrixXd& M, double& loss_energy) const;

    std::unique_ptr<LossFunction> loss;
    bool verbose = false;
    double energy = -1.0;
    double step_norm = 0.0;
    double lambda = 0.0;
    int32_t iterations = 0;
    bool step_accepted = false;
    int32_t numerical_issue = 0;

protected:
    NonLinearLeastSquaresT() = default;
    // Not virtual: problems are not deleted through this base (PointCloudReg adds its own).
    ~NonLinearLeastSquaresT() = default;

private:
    struct LmRun;
    // Evaluates the start point; false when the problem flags a numerical issue or the damping is
    // not finite.
    bool lm_start(LmRun& run);
    // Iteration k: solves for a step and tries it. False when the run ends (small step or gradient).
    bool lm_iteration(LmRun& run, int k, const Callback& on_iteration);
    // Evaluates x + h; accepts it (new Jacobian and normal equations) or raises the damping.
    void try_step(LmRun& run);
    void lm_report(const LmRun& run, int k, int max_iterations) const;
    // A = JᵀJ (or MᵀM with a loss) and g = Jᵀr; r becomes the working residuals.
    void normal_equations(const MatrixT& J, const Vector& f, Vector& r, Eigen::MatrixXd& A, Vector& g) const;
};

using NonLinearLeastSquaresDense = NonLinearLeastSquaresT<Eigen::MatrixXd>;
using NonLinearLeastSquaresSparse = NonLinearLeastSquaresT<SparseMatrixRM>;

extern template class NonLinearLeastSquaresT<Eigen::MatrixXd>;
extern template class NonLinearLeastSquaresT<SparseMatrixRM>;

} // namespace Noxa
