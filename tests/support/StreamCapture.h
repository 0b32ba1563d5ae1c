#pragma once
// Captures what code under test prints on std::cout / std::cerr, restoring the stream when it goes out of
// scope. Header-only: it is all the test binaries need of it.

#include <iostream>
#include <sstream>
#include <string>

namespace Noxa {
namespace Test {

// Redirects one stream into a buffer for as long as it lives.
class StreamCapture
{
public:
    explicit StreamCapture(std::ostream& stream) : m_stream(stream), m_old(stream.rdbuf(m_buffer.rdbuf())) {}
    ~StreamCapture() { m_stream.rdbuf(m_old); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // Everything captured so far.
    std::string text() const { return m_buffer.str(); }
    void reset() { m_buffer.str(""); }
    // What was captured since the last take(), then starts afresh.
    std::string take()
    {
        std::string s = m_buffer.str();
        reset();
        return s;
    }

private:
    std::ostream& m_stream;
    std::ostringstream m_buffer;
    std::streambuf* m_old;
};

// Captures standard output and standard error together.
class ConsoleCapture
{
public:
    std::string out() const { return m_out.text(); }
    std::string err() const { return m_err.text(); }
    void reset()
    {
        m_out.reset();
        m_err.reset();
    }

private:
    StreamCapture m_out{std::cout};
    StreamCapture m_err{std::cerr};
};

} // namespace Test
} // namespace Noxa
