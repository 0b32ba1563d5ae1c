#include "registration/NonLinearLeastSquares.h"
#include "support/StreamCapture.h"

#include <Eigen/QR>
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <iostream>
#include <limits>
#include <sstream>
#include <vector>

using namespace Noxa;
using namespace Noxa::Test;
using Vector = Eigen::VectorXd;

namespace {

// y = a * exp(b * t) fitted to fixed samples; the same problem in both Jacobian forms. Every point at
// which the residuals are evaluated is recorded, so the two forms' iterates can be compared.
template <typename MatrixT> class ExpFit : public NonLinearLeastSquaresT<MatrixT>
{
public:
    ExpFit()
    {
        for (int i = 0; i < 20; ++i) {
            const double t = 0.1 * i;
            ts.push_back(t);
            ys.push_back(2.0 * std::exp(-1.3 * t) + 0.01 * std::sin(7.0 * i));
        }
    }
    void jacobian(const Vector& x, MatrixT& J) override { fill(x, J); }
    void function_values(const Vector& x, Vector& f) override
    {
        visited.push_back(x);
        f.resize(ts.size());
        for (size_t i = 0; i < ts.size(); ++i)
            f[i] = x[0] * std::exp(x[1] * ts[i]) - ys[i];
    }
    int num_variables() override { return 2; }

    std::vector<double> ts, ys;
    std::vector<Vector> visited;

private:
    void fill(const Vector& x, Eigen::MatrixXd& J)
    {
        J.resize(ts.size(), 2);
        for (size_t i = 0; i < ts.size(); ++i) {
            J(i, 0) = std::exp(x[1] * ts[i]);
            J(i, 1) = x[0] * ts[i] * std::exp(x[1] * ts[i]);
        }
    }
    void fill(const Vector& x, SparseMatrixRM& J)
    {
        Eigen::MatrixXd D;
        fill(x, D);
        J = D.sparseView();
    }
};

// Many rows, each touching a few scattered columns (some rows none): f_i = sum_k w_ik sin(x_c) - y_i.
// Large enough that the sparse normal equations are summed in several row blocks.
template <typename MatrixT> class ScatteredRows : public NonLinearLeastSquaresT<MatrixT>
{
public:
    static constexpr int kVars = 9;
    static constexpr int kRows = 30011;

    ScatteredRows()
    {
        for (int i = 0; i < kRows; ++i) {
            std::vector<std::pair<int, double>> row;
            const int count = i % 7 == 0 ? 0 : 1 + i % 4;
            for (int k = 0; k < count; ++k)
                row.emplace_back((i * 5 + k * 2) % kVars, 0.5 + 0.3 * std::sin(0.37 * i + k));
            std::sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            row.erase(std::unique(row.begin(), row.end(),
                                  [](const auto& a, const auto& b) { return a.first == b.first; }),
                      row.end());
            rows.push_back(row);
            double y = 0.01 * std::cos(1.7 * i);
            for (const auto& [c, w] : row)
                y += w * std::sin(0.1 * (c + 1));
            ys.push_back(y);
        }
    }
    void jacobian(const Vector& x, MatrixT& J) override
    {
        std::vector<Eigen::Triplet<double>> t;
        for (int i = 0; i < kRows; ++i)
            for (const auto& [c, w] : rows[size_t(i)])
                t.emplace_back(i, c, w * std::cos(x[c]));
        Eigen::SparseMatrix<double, Eigen::RowMajor, int> S(kRows, kVars);
        S.setFromTriplets(t.begin(), t.end());
        J = MatrixT(S);
    }
    void function_values(const Vector& x, Vector& f) override
    {
        visited.push_back(x);
        f.resize(kRows);
        for (int i = 0; i < kRows; ++i) {
            f[i] = -ys[size_t(i)];
            for (const auto& [c, w] : rows[size_t(i)])
                f[i] += w * std::sin(x[c]);
        }
    }
    int num_variables() override { return kVars; }

    std::vector<std::vector<std::pair<int, double>>> rows;
    std::vector<double> ys;
    std::vector<Vector> visited;
};

// One unknown, Jacobian 1, start residual 1. Every trial point gets a residual chosen so that the
// solver's gain ratio comes out as the next entry of `ratios` (the problem rebuilds the solver's
// damping from the step it sees: h = -g / (1 + lambda)).
class ScriptedGain : public NonLinearLeastSquaresDense
{
public:
    void jacobian(const Vector& x, Eigen::MatrixXd& J) override
    {
        J = Eigen::MatrixXd::Ones(1, 1);
        if (x[0] != current_x) {
            current_x = x[0];
            current_f = pending_f;
        }
    }
    void function_values(const Vector& x, Vector& f) override
    {
        f.resize(1);
        if (x[0] == current_x) {
            f[0] = current_f;
            return;
        }
        const double h = x[0] - current_x;
        const double g = current_f;
        const double lam = -g / h - 1.0;
        const double L = 0.5 * h * (lam * h - g);
        const double rho = ratios.empty() ? 0.0 : ratios.front();
        if (!ratios.empty())
            ratios.pop_front();
        pending_f = std::sqrt(current_f * current_f - rho * L);
        f[0] = pending_f;
    }
    int num_variables() override { return 1; }

    std::deque<double> ratios;
    double current_x = 0.0;
    double current_f = 1.0;
    double pending_f = 1.0;
};

// rho(s) = 4 s: every residual weighed by 2 (rho' = 4, rho'' = 0, so the correction is the plain
// square-root scaling). Powers of two scale exactly, so the solver must take exactly the steps it
// takes without a loss.
struct ScaledLoss : LossFunction
{
    void evaluate(double s, double rho[3]) const override
    {
        rho[0] = 4.0 * s;
        rho[1] = 4.0;
        rho[2] = 0.0;
    }
};

struct LinearProblem : NonLinearLeastSquaresDense
{
    Eigen::MatrixXd M;
    Vector b;
    void jacobian(const Vector&, Eigen::MatrixXd& J) override { J = M; }
    void function_values(const Vector& x, Vector& f) override { f = M * x - b; }
    int num_variables() override { return int(M.cols()); }
};

} // namespace

TEST(LmRules, GainBoundaryAndDampingTable)
{
    EXPECT_FALSE(LmRules::accepts(0.001));
    EXPECT_TRUE(LmRules::accepts(std::nextafter(0.001, 1.0)));
    EXPECT_FALSE(LmRules::accepts(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(LmRules::accepts(-1.0));

    struct Case
    {
        double lambda, rho, expected;
    };
    const Case cases[] = {
        {1.0, 0.5, 1.0},                                    // factor 1: unchanged
        {3.0, 1.0, 1.0},                                    // ratio 1: a third
        {3.0, 7.0, 1.0},                                    // large ratios keep the third
        {1.0, 0.0011, 1.0 - std::pow(2 * 0.0011 - 1.0, 3)}, // just above the boundary: close to 2
        {1e30, 0.0011, 1e30},                               // capped
        {std::numeric_limits<double>::quiet_NaN(), 0.5, 1e30},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(LmRules::damping_after_accept(c.lambda, c.rho), c.expected)
            << c.lambda << " " << c.rho;
}

TEST(LmSolver, DampingFollowsGainRatios)
{
    // tau 0.5 with A = 1: the first damping is 0.5.
    struct Step
    {
        double rho;
        bool accepted;
        double lambda_factor; // damping after the step / damping before it
    };
    const std::vector<Step> steps = {
        {0.5, true, 1.0},     {1.0, true, 1.0 / 3.0}, {0.0009, false, 2.0},
        {0.0009, false, 4.0}, {0.0009, false, 8.0},   {0.0011, true, 1.0 - std::pow(2 * 0.0011 - 1.0, 3)},
        {0.0009, false, 2.0}, // the acceptance reset the growth factor to 2
        {-3.0, false, 4.0},
    };
    ScriptedGain p;
    for (const Step& s : steps)
        p.ratios.push_back(s.rho);
    std::vector<double> lambdas{0.5};
    std::vector<bool> accepted;
    Vector x = Vector::Zero(1);
    ASSERT_TRUE(p.lm_opt_gain(x, int(steps.size()), 1e-17, 1e-17, 0.5, false, [&] {
        lambdas.push_back(p.lambda);
        accepted.push_back(p.step_accepted);
    }));
    ASSERT_EQ(accepted.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(accepted[i], steps[i].accepted) << i;
        EXPECT_NEAR(lambdas[i + 1] / lambdas[i], steps[i].lambda_factor, 1e-6) << i;
    }
    EXPECT_EQ(p.iterations, int(steps.size()));
}

TEST(LmSolver, ZeroIterationsLeavesTheStartAndReportsOne)
{
    ExpFit<Eigen::MatrixXd> p;
    p.verbose = true;
    Vector x(2);
    x << 1.0, -1.0;
    StreamCapture out(std::cout);
    int calls = 0;
    EXPECT_TRUE(p.lm_opt_gain(x, 0, 1e-17, 1e-17, 1e-3, false, [&] { ++calls; }));
    EXPECT_EQ(x, (Vector(2) << 1.0, -1.0).finished());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(p.iterations, 0);
    EXPECT_NE(out.text().find("\t\tIterations: 1 / 0\n"), std::string::npos) << out.text();
    // "OK" is followed by the energy on the same line.
    EXPECT_NE(out.text().find("\t\tError   : OK\t\tEnergy  : "), std::string::npos) << out.text();
}

TEST(LmSolver, ZeroGradientConvergesBeforeStarting)
{
    LinearProblem p;
    p.M = Eigen::MatrixXd::Identity(3, 3);
    p.b = Vector::Constant(3, 2.0);
    p.verbose = true;
    Vector x = p.b; // exact solution: all residuals 0
    StreamCapture out(std::cout);
    EXPECT_TRUE(p.lm_opt_gain(x, 10, 1e-17, 1e-17, 1e-3, false, {}));
    EXPECT_EQ(p.iterations, 0);
    EXPECT_EQ(p.energy, 0.0);
    EXPECT_NE(out.text().find("LM converged before starting. Small rhs: 0 <= 1e-17"), std::string::npos);
    EXPECT_NE(out.text().find("\t\tIterations: 1 / 10\n"), std::string::npos);
}

TEST(LmSolver, LinearProblemSolvedWithGainRatioTwo)
{
    LinearProblem p;
    p.M.resize(4, 2);
    p.M << 1, 2, 3, 4, 5, 6, 7, 9;
    p.b = (Vector(4) << 1, -2, 0.5, 3).finished();
    Vector x = Vector::Zero(2);
    std::vector<double> lambdas;
    ASSERT_TRUE(p.lm_opt_gain(x, 50, 1e-12, 1e-17, 1e-3, false, [&] { lambdas.push_back(p.lambda); }));
    const Vector expected = p.M.colPivHouseholderQr().solve(p.b);
    EXPECT_LT((x - expected).norm(), 1e-9);
    // Linear residuals give a gain ratio of 2 (energies without the half): the damping shrinks by 3.
    ASSERT_GE(lambdas.size(), 2u);
    EXPECT_NEAR(lambdas[1] / lambdas[0], 1.0 / 3.0, 1e-9);
}

TEST(LmSolver, DenseAndSparseFormsGiveTheSameIterates)
{
    ExpFit<Eigen::MatrixXd> dense;
    ExpFit<SparseMatrixRM> sparse;
    Vector xd(2), xs(2);
    xd << 0.5, 0.3;
    xs = xd;
    std::vector<double> ed, es;
    ASSERT_TRUE(dense.lm_opt_gain(xd, 30, 1e-17, 1e-17, 1e-3, false, [&] { ed.push_back(dense.energy); }));
    ASSERT_TRUE(sparse.lm_opt_gain(xs, 30, 1e-17, 1e-17, 1e-3, false, [&] { es.push_back(sparse.energy); }));
    ASSERT_EQ(dense.visited.size(), sparse.visited.size());
    for (size_t i = 0; i < dense.visited.size(); ++i)
        EXPECT_LT((dense.visited[i] - sparse.visited[i]).norm(), 1e-10 * (1.0 + dense.visited[i].norm()))
            << i;
    ASSERT_EQ(ed.size(), es.size());
    for (size_t i = 0; i < ed.size(); ++i)
        EXPECT_NEAR(ed[i], es[i], 1e-12 * (1.0 + ed[i])) << i;
    EXPECT_NEAR(xd[0], 2.0, 0.02);
    EXPECT_NEAR(xd[1], -1.3, 0.02);
    EXPECT_EQ(dense.iterations, sparse.iterations);
}

TEST(LmSolver, SparseManyRowsSameOnOneAndAllThreadsAndMatchesDense)
{
    auto run_sparse = [](int threads) {
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        ScatteredRows<SparseMatrixRM> p;
        Vector x = Vector::Constant(ScatteredRows<SparseMatrixRM>::kVars, 0.4);
        EXPECT_TRUE(p.lm_opt_gain(x, 20, 1e-17, 1e-17, 1e-3, false, nullptr));
        omp_set_num_threads(before);
        return p.visited;
    };
    const std::vector<Vector> one = run_sparse(1), many = run_sparse(4);
    ASSERT_EQ(one.size(), many.size());
    for (size_t i = 0; i < one.size(); ++i)
        EXPECT_EQ(one[i], many[i]) << i;

    ScatteredRows<Eigen::MatrixXd> dense;
    Vector xd = Vector::Constant(ScatteredRows<Eigen::MatrixXd>::kVars, 0.4);
    ASSERT_TRUE(dense.lm_opt_gain(xd, 20, 1e-17, 1e-17, 1e-3, false, nullptr));
    ASSERT_EQ(dense.visited.size(), one.size());
    for (size_t i = 0; i < one.size(); ++i)
        EXPECT_LT((dense.visited[i] - one[i]).norm(), 1e-9 * (1.0 + one[i].norm())) << i;
    for (int c = 0; c < ScatteredRows<Eigen::MatrixXd>::kVars; ++c)
        EXPECT_NEAR(xd[c], 0.1 * (c + 1), 1e-3) << c;
}

TEST(LmSolver, NonFiniteDampingFailsEvenWhenQuiet)
{
    struct NanJacobian : NonLinearLeastSquaresDense
    {
        void jacobian(const Vector&, Eigen::MatrixXd& J) override
        {
            J = Eigen::MatrixXd::Identity(2, 2);
            J(0, 0) = std::numeric_limits<double>::quiet_NaN();
        }
        void function_values(const Vector& x, Vector& f) override { f = x; }
        int num_variables() override { return 2; }
    } p;
    Vector x = Vector::Constant(2, 1.0);
    StreamCapture out(std::cout);
    EXPECT_FALSE(p.lm_opt_gain(x, 10, 1e-17, 1e-17, 1e-3, false, {}));
    EXPECT_EQ(x, Vector::Constant(2, 1.0));
    EXPECT_NE(out.text().find("**** LM failed. lambda is nan or inf: nan"), std::string::npos) << out.text();
    EXPECT_EQ(p.iterations, 0);
}

TEST(LmSolver, NumericalIssueAtStartLeavesStateUntouched)
{
    struct Flagging : LinearProblem
    {
        void function_values(const Vector& x, Vector& f) override
        {
            LinearProblem::function_values(x, f);
            numerical_issue = 1;
        }
    } p;
    p.M = Eigen::MatrixXd::Identity(2, 2);
    p.b = Vector::Constant(2, 1.0);
    Vector x = Vector::Zero(2);
    EXPECT_FALSE(p.lm_opt_gain(x, 10, 1e-17, 1e-17, 1e-3, false, {}));
    EXPECT_EQ(p.energy, -1.0);
    EXPECT_EQ(p.lambda, 0.0);
    EXPECT_EQ(x, Vector::Zero(2));
}

TEST(LmSolver, SmallUpdateStopKeepsPreviousStateAndCallsBack)
{
    LinearProblem p;
    p.M = Eigen::MatrixXd::Identity(2, 2);
    p.b = Vector::Constant(2, 1.0);
    Vector x = Vector::Zero(2);
    int calls = 0;
    double lambda_before = -1.0;
    // eps1 0 never stops on the gradient, so the run ends on the step test after reaching b.
    ASSERT_TRUE(p.lm_opt_gain(x, 100, 0.0, 1e-6, 1e-3, false, [&] {
        ++calls;
        if (calls == 1)
            lambda_before = p.lambda;
    }));
    EXPECT_LT((x - p.b).norm(), 1e-5);
    EXPECT_EQ(calls, p.iterations + 1); // the stopping iteration still calls back
    EXPECT_GT(lambda_before, 0.0);
}

// The loss reweighs the residuals and the Jacobian rows at the start and at every accepted point;
// a uniform weight must leave the iterates of both forms exactly as they are without it.
TEST(LmSolver, UniformLossWeightLeavesTheStepsUnchanged)
{
    auto run = [](auto& problem, bool with_loss) {
        if (with_loss)
            problem.loss = std::make_unique<ScaledLoss>();
        Vector x(2);
        x << 0.5, 0.3;
        int accepted = 0;
        EXPECT_TRUE(problem.lm_opt_gain(x, 30, 1e-17, 1e-17, 1e-3, false,
                                        [&] { accepted += problem.step_accepted; }));
        EXPECT_GT(accepted, 3);
        return problem.visited;
    };
    ExpFit<Eigen::MatrixXd> dense_plain, dense_weighed;
    ExpFit<SparseMatrixRM> sparse_weighed;
    const std::vector<Vector> plain = run(dense_plain, false);
    EXPECT_EQ(run(dense_weighed, true), plain);
    // With a loss the sparse form builds its normal equations from the dense reweighed rows, as the
    // dense form does.
    EXPECT_EQ(run(sparse_weighed, true), plain);
    EXPECT_EQ(dense_weighed.energy, 4.0 * dense_plain.energy);
}
