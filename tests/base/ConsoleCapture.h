#pragma once
// Captures what code under test prints on standard output and standard error.

#include <iostream>
#include <sstream>
#include <string>

namespace Noxa {
namespace Test {

class ConsoleCapture
{
public:
    ConsoleCapture()
        : m_out(std::cout.rdbuf(m_out_buffer.rdbuf())), m_err(std::cerr.rdbuf(m_err_buffer.rdbuf()))
    {
    }
    ~ConsoleCapture()
    {
        std::cout.rdbuf(m_out);
        std::cerr.rdbuf(m_err);
    }
    std::string out() const { return m_out_buffer.str(); }
    std::string err() const { return m_err_buffer.str(); }
    void reset()
    {
        m_out_buffer.str("");
        m_err_buffer.str("");
    }

private:
    std::ostringstream m_out_buffer, m_err_buffer;
    std::streambuf* m_out;
    std::streambuf* m_err;
};

} // namespace Test
} // namespace Noxa
