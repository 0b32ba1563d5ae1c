#pragma once
// A full disk for as long as it lives: the process may not write a file beyond `bytes` (the soft
// RLIMIT_FSIZE), and such a write fails with EFBIG ("File too large") instead of raising SIGXFSZ.
// Process-wide: use it where no other thread of the test writes files.

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace Noxa {
namespace Test {

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Start the OpenMP runtime first: some runtimes create a file of their own at start-up,
        // which the lowered limit would refuse.
#pragma omp parallel
        {
        }
        m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
        m_set = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        rlimit small = m_old;
        small.rlim_cur = bytes;
        m_set = m_set && setrlimit(RLIMIT_FSIZE, &small) == 0;
        EXPECT_TRUE(m_set) << "the file size limit could not be set";
    }
    ~FileSizeLimit()
    {
        if (m_set)
            setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_old_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    bool m_set = false;
    void (*m_old_handler)(int) = SIG_DFL;
};

} // namespace Test
} // namespace Noxa
