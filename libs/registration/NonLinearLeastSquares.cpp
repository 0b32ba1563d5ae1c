/*
 * Minimises a sum of squared residuals with the Levenberg-Marquardt method, for dense and sparse
 * Jacobians. lm_start evaluates the problem at the starting point and derives the first damping;
 * lm_iteration then solves the damped normal equations and hands the step to try_step, which
 * accepts or rejects it. An LmRun carries the state between these calls, and its matrices belong
 * to the last accepted point. With a loss set, residuals and Jacobian are corrected block by block
 * before the normal equations are formed, always from the raw residuals.
 */
#include "registration/NonLinearLeastSquares.h"

#include "registration/ParallelTeam.h"

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>
#include <Eigen/SparseCore>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

namespace Noxa {

// Scales the damping by 1 - (2 rho - 1)^3, but by no less than 1/3. A rho of 0.5 leaves it
// unchanged, 0.75 gives 0.875, 0.1 gives 1.512, and 1 or more gives 1/3.
double LmRules::damping_after_accept(double lambda, double rho)
{
    const double t = 2.0 * rho - 1.0;
    double factor = 1.0 - t * t * t;
    // The negated comparison also catches NaN, which a plain "less than" would let through; the
    // cap below is written the same way.
    if (!(factor > 1.0 / 3.0))
        factor = 1.0 / 3.0;
    lambda *= factor;
    if (!(lambda < 1e30))
        lambda = 1e30;
    return lambda;
}

namespace {

// Largest absolute component; 0 for an empty vector.
double max_abs(const Eigen::VectorXd& v)
{
    // Eigen's maxCoeff may not be called on an empty vector.
    return v.size() == 0 ? 0.0 : v.cwiseAbs().maxCoeff();
}

double squared_norm(const Eigen::VectorXd& v)
{
    return v.size() == 0 ? 0.0 : v.dot(v);
}

// Largest diagonal entry: starts from the first and takes each later one strictly greater, so a NaN
// after the first is passed over while a NaN first entry stays.
double diagonal_max(const Eigen::MatrixXd& A)
{
    const Eigen::Index n = std::min(A.rows(), A.cols());
    if (n == 0)
        return 0.0;
    double m = A(0, 0);
    for (Eigen::Index i = 1; i < n; ++i)
        if (A(i, i) > m)
            m = A(i, i);
    return m;
}

void plain_normal_equations(const Eigen::MatrixXd& J, const Eigen::VectorXd& f, Eigen::MatrixXd& A,
                            Eigen::VectorXd& g)
{
    A.noalias() = J.transpose() * J;
    g.noalias() = J.transpose() * f;
}

// Adds the rows [first, last) of J to the lower triangle of A and to g: each row's few non-zeros
// give one small outer product. Columns within a row are ascending, so the entry (cols[q], cols[p])
// with q >= p lies on or below the diagonal.
void accumulate_rows(const SparseMatrixRM& J, const Eigen::VectorXd& f, Eigen::Index first, Eigen::Index last,
                     Eigen::MatrixXd& A, Eigen::VectorXd& g)
{
    const int* outer = J.outerIndexPtr();
    const int* nnz = J.innerNonZeroPtr(); // null when compressed
    const int* cols = J.innerIndexPtr();
    const double* vals = J.valuePtr();
    double* a = A.data();
    const Eigen::Index lda = A.rows();
    for (Eigen::Index row = first; row < last; ++row) {
        // A compressed matrix has no count per row, so a row ends where the next one starts; an
        // uncompressed one may have unused space there.
        const int begin = outer[row];
        const int end = nnz ? begin + nnz[row] : outer[row + 1];
        const double fr = f[row];
        for (int p = begin; p < end; ++p) {
            // Non-zeros 2 in column 1 and 3 in column 4 with residual 5 add 10 and 15 to g, and 4,
            // 6 and 9 to A(1,1), A(4,1) and A(4,4).
            const double v = vals[p];
            const int c = cols[p];
            g[c] += v * fr;
            double* column = a + Eigen::Index(c) * lda;
            for (int q = p; q < end; ++q)
                column[cols[q]] += v * vals[q];
        }
    }
}

// A = JᵀJ and g = Jᵀf of the sparse row-major Jacobian. The rows are cut into a number of blocks that
// depends only on the matrix size (never on the thread count); every block is summed on its own and
// the blocks are added in their fixed order, so the result is the same on one thread and on many.
void plain_normal_equations(const SparseMatrixRM& J, const Eigen::VectorXd& f, Eigen::MatrixXd& A,
                            Eigen::VectorXd& g)
{
    const Eigen::Index n = J.cols(), rows = J.rows();
    A.setZero(n, n);
    g.setZero(n);
    if (n == 0 || rows == 0)
        return;

    constexpr Eigen::Index kRowsPerBlock = 8192;
    constexpr Eigen::Index kMaxBlocks = 64;
    constexpr double kMaxPartialBytes = 256.0 * 1024 * 1024;
    // The size of one partial result: n * n doubles for the matrix and n for the vector.
    const double matrix_bytes = double(n) * double(n + 1) * sizeof(double);
    const Eigen::Index memory_blocks =
        std::max<Eigen::Index>(1, Eigen::Index(kMaxPartialBytes / matrix_bytes));
    // With 100000 rows and 1000 columns the rows ask for 13 blocks and the memory bound allows 33,
    // so 13 are used. The bound keeps all partial results together within 256 MB, unless a single
    // block is already larger.
    const Eigen::Index blocks =
        std::min({(rows + kRowsPerBlock - 1) / kRowsPerBlock, kMaxBlocks, memory_blocks});

    if (blocks <= 1) {
        accumulate_rows(J, f, 0, rows, A, g);
    } else {
        std::vector<Eigen::MatrixXd> partial_A(static_cast<size_t>(blocks));
        std::vector<Eigen::VectorXd> partial_g(static_cast<size_t>(blocks));
#pragma omp parallel for schedule(dynamic, 1) num_threads(team_size(blocks, 1))
        for (Eigen::Index b = 0; b < blocks; ++b) {
            partial_A[size_t(b)].setZero(n, n);
            partial_g[size_t(b)].setZero(n);
            // Neighbouring blocks compute their shared bound with the same formula, so each row is
            // counted exactly once: 10 rows in 3 blocks split at 0, 3, 6 and 10.
            accumulate_rows(J, f, rows * b / blocks, rows * (b + 1) / blocks, partial_A[size_t(b)],
                            partial_g[size_t(b)]);
        }
        // Added serially, because floating-point sums depend on their order.
        for (Eigen::Index b = 0; b < blocks; ++b) {
            A += partial_A[size_t(b)];
            g += partial_g[size_t(b)];
        }
    }
    // Only the lower triangle was summed; the mirror makes A a full symmetric matrix, as the dense
    // overload delivers it.
    A.triangularView<Eigen::StrictlyUpper>() = A.transpose();
}

Eigen::MatrixXd to_dense(const Eigen::MatrixXd& J)
{
    return J;
}
Eigen::MatrixXd to_dense(const SparseMatrixRM& J)
{
    return Eigen::MatrixXd(J);
}

} // namespace

// Builds A and g at the point where both J and f were evaluated, and returns in r the residuals as
// weighed. Without a loss the sparse overload is used; with one, the Jacobian is expanded to a
// dense matrix of all rows and columns, which costs far more memory on large problems.
template <typename MatrixT>
void NonLinearLeastSquaresT<MatrixT>::normal_equations(const MatrixT& J, const Vector& f, Vector& r,
                                                       Eigen::MatrixXd& A, Vector& g) const
{
    if (!loss) {
        plain_normal_equations(J, f, A, g);
        r = f;
        return;
    }
    Eigen::MatrixXd M;
    double loss_energy = 0.0;
    correct_jacobian(J, f, M, loss_energy);
    correct_residuals(f, r, loss_energy);
    A.noalias() = M.transpose() * M;
    g.noalias() = M.transpose() * r;
}

// The working state of one lm_opt_gain run.
template <typename MatrixT> struct NonLinearLeastSquaresT<MatrixT>::LmRun
{
    // Keeps a reference, so the settings must outlive the run.
    explicit LmRun(const LmSettings& s) : settings(s) {}

    const LmSettings& settings;
    Vector x;          // the last accepted point
    MatrixT J;         // the Jacobian at x
    Vector f, r, g;    // residuals at x as the problem gives them, as the solver weighs them; Jᵀr
    Eigen::MatrixXd A; // JᵀJ (with the loss's corrections)
    Eigen::MatrixXd I, B;
    Vector h, x_new, f_new, f_weighed; // the trial step, its point and its residuals
    double E = 0.0;                    // energy at x
    double lam = 0.0, nu = 2.0;        // damping and its growth factor on rejection
    bool stop = false;
};

template <typename MatrixT>
bool NonLinearLeastSquaresT<MatrixT>::lm_opt_gain(Vector& x, int max_iterations, double eps1, double eps2,
                                                  double tau, bool print_condition, Callback on_iteration)
{
    LmSettings settings;
    settings.gradient_tolerance = eps1;
    settings.step_tolerance = eps2;
    settings.initial_damping = tau;
    settings.print_condition = print_condition;
    return lm_opt_gain(x, max_iterations, settings, std::move(on_iteration));
}

// Starts from x and writes the last accepted point back to it; when lm_start fails, x is
// untouched. True means that no numerical issue was flagged, not that a tolerance was met: running
// out of iterations returns true as well.
template <typename MatrixT>
bool NonLinearLeastSquaresT<MatrixT>::lm_opt_gain(Vector& x, int max_iterations, const LmSettings& settings,
                                                  Callback on_iteration)
{
    energy = -1.0;
    iterations = 0;
    lambda = 0.0;
    step_accepted = false;
    numerical_issue = 0;

    LmRun run(settings);
    run.x = x;
    if (!lm_start(run))
        return false;
    int k = 0;
    // A start that already meets the gradient tolerance skips the loop and leaves x as it was.
    if (!run.stop) {
        while (k < max_iterations && numerical_issue == 0) {
            ++k;
            if (!lm_iteration(run, k, on_iteration))
                break;
        }
    }
    if (verbose)
        lm_report(run, k, max_iterations);
    x = run.x;
    return numerical_issue == 0;
}

template <typename MatrixT> bool NonLinearLeastSquaresT<MatrixT>::lm_start(LmRun& run)
{
    jacobian(run.x, run.J);
    function_values(run.x, run.f);
    const double E0 = squared_norm(run.f);
    if (verbose)
        std::cout << "\n**** LM Starting lm_opt_gain.\n\t\tEnergy: " << E0 << std::endl;

    // numerical_issue is read only after this call, so the normal equations are formed even from
    // flagged values.
    normal_equations(run.J, run.f, run.r, run.A, run.g);
    run.E = squared_norm(run.r);
    if (numerical_issue != 0) {
        if (verbose)
            std::cout << "\n**** LM failed. Flag 'numerical issue' setted in function or jacobian function."
                      << std::endl;
        return false;
    }
    energy = run.E;
    const int n = num_variables();
    run.I = Eigen::MatrixXd::Identity(n, n);

    const double g_max = max_abs(run.g);
    run.stop = run.settings.gradient_tolerance >= g_max;
    const double diag_max = diagonal_max(run.A);
    // The damping is relative to the largest diagonal entry of A, so it follows the scale of the
    // problem: a setting of 0.001 and an entry of 5000 give 5.
    run.lam = run.settings.initial_damping * diag_max;
    run.nu = 2.0;
    if (run.stop && verbose)
        std::cout << "\n**** LM converged before starting. Small rhs: " << g_max
                  << " <= " << run.settings.gradient_tolerance << std::endl;
    if (!std::isfinite(run.lam)) {
        // A failure: reported whatever the verbose setting.
        std::cout << "\n**** LM failed. lambda is nan or inf: " << run.lam
                  << " A.diagonal().maxCoeff(): " << diag_max << std::endl;
        return false;
    }
    return true;
}

// Solves (A + lambda I) h = -g and tries the step h. Returns false when the loop should end: the
// step is too small, or the gradient at the new point is within its tolerance.
template <typename MatrixT>
bool NonLinearLeastSquaresT<MatrixT>::lm_iteration(LmRun& run, int k, const Callback& on_iteration)
{
    run.B = run.A + run.lam * run.I;
    run.h = Eigen::LDLT<Eigen::MatrixXd>(run.B).solve(-run.g);
    if (run.settings.print_condition)
        std::cout << " Condition: " << condition_number(run.B) << std::string(22, ' ');
    const double h_norm = run.h.norm();
    step_norm = h_norm;

    const double eps2 = run.settings.step_tolerance;
    // The bound grows with x: for a norm of 10 and a tolerance of 0.001 it is 0.010001. The small
    // term in the sum keeps it above zero when x is zero.
    const double x_bound = (run.x.norm() + eps2) * eps2;
    if (x_bound >= h_norm) {
        if (verbose)
            std::cout << "\n**** LM converged. Small update: " << h_norm << " <= " << x_bound << " ****"
                      << std::endl;
        // This exit reports progress too, but the step is not applied, and energy, iterations and
        // lambda keep the values of the iteration before.
        if (on_iteration)
            on_iteration();
        return false;
    }

    try_step(run);
    if (run.settings.print_condition)
        std::cout << std::flush;
    energy = run.E;
    iterations = k;
    lambda = run.lam;
    if (on_iteration)
        on_iteration();
    return !run.stop;
}

// Evaluates the residuals at x + h and compares the drop in energy with the one predicted. The
// Jacobian is computed only after acceptance, so a rejected step costs one function evaluation.
template <typename MatrixT> void NonLinearLeastSquaresT<MatrixT>::try_step(LmRun& run)
{
    run.x_new = run.x + run.h;
    function_values(run.x_new, run.f_new);
    const Vector* weighed = &run.f_new;
    if (loss) {
        // E_new must be weighed like run.E, or the two energies could not be compared.
        double loss_energy = 0.0;
        correct_residuals(run.f_new, run.f_weighed, loss_energy);
        weighed = &run.f_weighed;
    }
    const double E_new = squared_norm(*weighed);
    // E is the sum of squares without a factor of one half, while L has one, so a step that the
    // linear model predicts exactly gives rho 2. With J = 1, f = 4 and lambda = 1, h is -2, L is
    // 6, and E falls from 16 to 4.
    const double L = 0.5 * run.h.dot(run.lam * run.h - run.g);
    const double rho = (run.E - E_new) / L;

    step_accepted = LmRules::accepts(rho);
    if (!step_accepted) {
        // Repeated rejections raise the damping ever faster: from 1 to 2, then 8, then 64. The
        // point, A and g stay, so the next iteration solves the same system with more damping and
        // gets a shorter step.
        run.lam *= run.nu;
        run.nu *= 2.0;
        return;
    }
    run.x.swap(run.x_new);
    run.E = E_new;
    jacobian(run.x, run.J);
    // Takes the raw f_new, not f_weighed: normal_equations applies the loss itself and would
    // otherwise apply it twice.
    normal_equations(run.J, run.f_new, run.r, run.A, run.g);
    const double g_max = max_abs(run.g);
    run.stop = run.settings.gradient_tolerance >= g_max;
    if (run.stop && verbose)
        std::cout << "\n**** LM converged. Small rhs: " << g_max << " <= " << run.settings.gradient_tolerance
                  << std::endl;
    run.lam = LmRules::damping_after_accept(run.lam, rho);
    // A new run of rejections starts again with doubling.
    run.nu = 2.0;
}

template <typename MatrixT>
void NonLinearLeastSquaresT<MatrixT>::lm_report(const LmRun& run, int k, int max_iterations) const
{
    std::cout << "\t\tIterations: " << (k + 1) << " / " << max_iterations << std::endl;
    std::cout << "\t\tError   : ";
    if (numerical_issue != 0)
        std::cout << "Numerical Issue setted in Jacobian or Function" << std::endl;
    else
        std::cout << "OK";
    std::cout << "\t\tEnergy  : " << run.E << std::endl;
    std::cout << "\t\trhs     : " << run.g.norm() << std::endl;
    std::cout << "\t\tlambda  : " << run.lam << std::endl;
}

// The largest absolute eigenvalue over the smallest, which is infinite for an exactly singular B.
// The eigenvalue decomposition is costly, so it runs only when the condition is to be printed.
template <typename MatrixT>
double NonLinearLeastSquaresT<MatrixT>::condition_number(const Eigen::MatrixXd& B) const
{
    const Eigen::EigenSolver<Eigen::MatrixXd> solver(B, true);
    const Eigen::VectorXd ev = solver.eigenvalues().real().cwiseAbs();
    return ev.maxCoeff() / ev.minCoeff();
}

// Scales each block of block_size residuals by one common factor, using the loss at the block's
// squared norm s. A shorter last block is scaled too, whereas correct_jacobian takes whole blocks
// only, so the residual count has to be a multiple of block_size.
template <typename MatrixT>
void NonLinearLeastSquaresT<MatrixT>::correct_residuals(const Vector& f, Vector& r, double& loss_energy) const
{
    r = f;
    loss_energy = 0.0;
    if (f.size() == 0 || !loss)
        return;
    for (uint32_t b = 0; b < uint32_t(f.size()); b += loss->block_size) {
        const uint32_t bs = loss->block_size;
        // A block size of 0 would never advance the loop.
        if (bs == 0)
            break;
        double s = 0.0;
        for (uint32_t i = 0; i < bs && b + i < f.size(); ++i)
            s += f[b + i] * f[b + i];
        double rho[3] = {0.0, 0.0, 0.0};
        loss->evaluate(s, rho);
        const double D = 1.0 + 2.0 * s * rho[2] / rho[1];
        // With s = 1, rho[1] = 1 and rho[2] = -0.375, D is 0.25, alpha 0.5 and the scale 2. The
        // fallback 0.999 is the value reached at D = 1e-6, so alpha does not jump there and the
        // division below stays finite.
        const double alpha = D > 1e-6 ? 1.0 - std::sqrt(D) : 0.999;
        const double scale = std::sqrt(rho[1]) / (1.0 - alpha);
        for (uint32_t i = 0; i < bs && b + i < f.size(); ++i)
            r[b + i] *= scale;
        loss_energy += rho[0];
    }
    loss_energy *= 0.5;
}

// Applies to the rows of each block the correction that belongs to correct_residuals. f has to be
// the raw residuals, since both methods derive s, and from it alpha, from them.
template <typename MatrixT>
void NonLinearLeastSquaresT<MatrixT>::correct_jacobian(const MatrixT& J, const Vector& f, Eigen::MatrixXd& M,
                                                       double& loss_energy) const
{
    M = to_dense(J);
    loss_energy = 0.0;
    if (f.size() == 0 || !loss)
        return;
    const uint32_t bs = loss->block_size;
    if (bs == 0)
        return;
    const Eigen::MatrixXd Ibs = Eigen::MatrixXd::Identity(bs, bs);
    for (uint32_t b = 0; b + bs <= uint32_t(f.size()); b += bs) {
        const Eigen::VectorXd rb = f.segment(b, bs);
        const double s = rb.squaredNorm();
        double rho[3] = {0.0, 0.0, 0.0};
        loss->evaluate(s, rho);
        const double D = 1.0 + 2.0 * s * rho[2] / rho[1];
        const double alpha = D > 1e-6 ? 1.0 - std::sqrt(D) : 0.999;
        // A block of zero residuals has no direction to correct along: only the square-root scaling.
        const double a_over_s = s > 0.0 ? alpha / s : 0.0;
        // Shrinks the part of the rows along the residual by 1 - alpha and scales everything by
        // the root of rho[1]. For rb = (1, 0), alpha 0.5 and rho[1] = 1, C halves the first row
        // and keeps the second.
        const Eigen::MatrixXd C = std::sqrt(rho[1]) * (Ibs - a_over_s * rb * rb.transpose());
        const Eigen::MatrixXd rows = M.middleRows(b, bs);
        M.middleRows(b, bs) = C * rows;
        loss_energy += rho[0];
    }
    loss_energy *= 0.5;
}

// The template bodies are in this source file, so a further matrix type needs its own
// instantiation here, and overloads of plain_normal_equations and to_dense that accept it.
template class NonLinearLeastSquaresT<Eigen::MatrixXd>;
template class NonLinearLeastSquaresT<SparseMatrixRM>;

} // namespace Noxa
