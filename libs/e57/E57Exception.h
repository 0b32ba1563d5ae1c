#pragma once
// The one exception type of the E57 layer: an error code plus a text naming what failed.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Noxa {
namespace E57 {

enum class ErrorCode {
    FileOpen,        // the file could not be opened or created
    FileRead,        // reading the file failed or ran past its end
    FileWrite,       // writing the file failed
    BadSignature,    // not an E57 file
    BadVersion,      // unsupported format version
    BadHeader,       // header fields inconsistent with the file
    BadChecksum,     // a page failed its CRC-32C check
    BadXml,          // the XML section could not be parsed
    BadNode,         // an element of the XML tree is malformed
    BadSection,      // a binary section header is malformed
    BadPacket,       // a compressed-vector packet is malformed
    BadPath,         // no node at that path
    BadType,         // a node is not of the type asked for
    BadBuffer,       // a buffer does not fit the field it is bound to
    ValueOutOfRange, // a value does not fit its declared bounds or its buffer type
    BadState,        // operation not allowed in the current state (closed file, open writer)
    Unsupported,     // a feature this layer does not handle
};

// Short text of an error code, e.g. "bad checksum".
const char* error_code_text(ErrorCode _code);

class E57Exception : public std::runtime_error
{
public:
    E57Exception(ErrorCode _code, const std::string& _context);

    ErrorCode code() const { return m_code; }
    // The context alone (what() holds "<code text>: <context>").
    const std::string& context() const { return m_context; }

private:
    ErrorCode m_code;
    std::string m_context;
};

[[noreturn]] void raise(ErrorCode _code, const std::string& _context);

} // namespace E57
} // namespace Noxa
