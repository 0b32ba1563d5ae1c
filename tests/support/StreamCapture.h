#pragma once
// Captures what code under test prints on std::cout / std::cerr, restoring the stream when it goes out of
// scope. Header-only: it is all the test binaries need of it.

#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

namespace Noxa {
namespace Test {

// Redirects one stream into a buffer for as long as it lives. Jobs print progress from their own
// threads while the test's thread prints too: the buffer takes each write under a lock, as the
// console's synchronised stream does.
class StreamCapture
{
public:
    explicit StreamCapture(std::ostream& stream) : m_stream(stream), m_old(stream.rdbuf(&m_buffer)) {}
    ~StreamCapture() { m_stream.rdbuf(m_old); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // Everything captured so far.
    std::string text() const { return m_buffer.text(); }
    void reset() { m_buffer.take(); }
    // What was captured since the last take(), then starts afresh.
    std::string take() { return m_buffer.take(); }

private:
    // Unbuffered: every character or run of characters reaches overflow() or xsputn().
    class LockedBuffer : public std::streambuf
    {
    public:
        std::string text() const
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            return m_text;
        }
        std::string take()
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            std::string s;
            s.swap(m_text);
            return s;
        }

    protected:
        int_type overflow(int_type c) override
        {
            if (traits_type::eq_int_type(c, traits_type::eof()))
                return traits_type::not_eof(c);
            std::lock_guard<std::mutex> guard(m_mutex);
            m_text.push_back(traits_type::to_char_type(c));
            return c;
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_text.append(s, size_t(n));
            return n;
        }

    private:
        mutable std::mutex m_mutex;
        std::string m_text;
    };

    std::ostream& m_stream;
    LockedBuffer m_buffer;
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
