#pragma once
// A text file held whole in memory and cut into lines without copying them: the readers of large
// point files parse the lines in parallel straight out of the one buffer.
//
// Every line feed ends a line; text after the last line feed is one more line, so a file without a
// final line feed loses nothing. A carriage return before the line feed is not part of the line.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Noxa {

class TextLines
{
public:
    // Reads the file whole (in parallel blocks) and indexes its lines. False, with the reason in
    // `error`, when it cannot be opened or read; the object is then empty.
    bool read_file(const std::string& path, std::string& error);
    // The same for text already in memory.
    void assign(std::string_view text);

    uint64_t count() const { return m_count; }
    std::string_view line(uint64_t i) const
    {
        const uint64_t begin = m_starts[i];
        uint64_t end = m_starts[i + 1] - 1; // the line feed, or the end of an unterminated last line
        if (end > begin && m_bytes[end - 1] == '\r')
            --end;
        return std::string_view(m_bytes.get() + begin, end - begin);
    }
    // True when line i holds only white space.
    bool blank(uint64_t i) const;
    size_t byte_count() const { return m_size; }

private:
    void index_lines();
    void clear();

    struct FreeBytes
    {
        void operator()(char* p) const;
    };
    using Bytes = std::unique_ptr<char[], FreeBytes>;
    // A buffer for `size` bytes in large pages where the system offers them (a big file is then
    // read with a few hundred page faults instead of one per 4 KiB); null when memory is short.
    static Bytes allocate(size_t size);

    Bytes m_bytes;
    size_t m_size = 0;
    // m_starts[i] is where line i begins; entry m_count is one past the end of the last line's
    // line feed (for an unterminated last line: one past the end of the text). Left uninitialised
    // on allocation: the parallel passes write every entry.
    std::unique_ptr<uint64_t[]> m_starts;
    uint64_t m_count = 0;
};

// The white-space separated fields of a line (blank, tab, carriage return, vertical tab, form
// feed). Stores at most `max` of them in `out` and returns how many the line has.
size_t split_fields(std::string_view line, std::string_view* out, size_t max);

// The fields of a line of a plain point list, as split_fields, except that a line holding a ';' or
// a ',' is a delimited line: ';' separates its fields when the line holds one (a ',' is then part of
// a field, the decimal comma of "1,5;2,5;3,5"), else ','. White space around a delimiter belongs to
// it, so "1 ,  2" is two fields; two delimiters with nothing but white space between them enclose
// an empty field; white space inside a field stays in it ("1,5 2,5" is the fields "1", "5 2" and
// "5"); a delimiter that ends the line opens no field.
size_t split_list_fields(std::string_view line, std::string_view* out, size_t max);

} // namespace Noxa
