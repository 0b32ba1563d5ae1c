/*
 * Turns error codes into short texts and joins such a text with the caller's context into the
 * message of the thrown exception. The code and the bare context are kept beside the message, so a
 * handler can branch on the code without parsing text.
 */
#include "e57/E57Exception.h"

namespace Noxa {
namespace E57 {

const char* error_code_text(ErrorCode _code)
{
    switch (_code) {
    case ErrorCode::FileOpen:
        return "cannot open file";
    case ErrorCode::FileRead:
        return "read error";
    case ErrorCode::FileWrite:
        return "write error";
    case ErrorCode::BadSignature:
        return "not an E57 file";
    case ErrorCode::BadVersion:
        return "unsupported E57 version";
    case ErrorCode::BadHeader:
        return "bad file header";
    case ErrorCode::BadChecksum:
        return "bad checksum";
    case ErrorCode::BadXml:
        return "bad XML section";
    case ErrorCode::BadNode:
        return "bad element";
    case ErrorCode::BadSection:
        return "bad binary section";
    case ErrorCode::BadPacket:
        return "bad compressed vector packet";
    case ErrorCode::BadPath:
        return "no such element";
    case ErrorCode::BadType:
        return "wrong element type";
    case ErrorCode::BadBuffer:
        return "bad buffer";
    case ErrorCode::ValueOutOfRange:
        return "value out of range";
    case ErrorCode::BadState:
        return "bad state";
    case ErrorCode::Unsupported:
        return "unsupported feature";
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return "unknown error";
}

E57Exception::E57Exception(ErrorCode _code, const std::string& _context)
    : std::runtime_error(std::string(error_code_text(_code)) + ": " + _context), m_code(_code),
      m_context(_context)
{
}

// It never returns, so callers can go on after a failed check without an else branch or a dummy
// return value.
void raise(ErrorCode _code, const std::string& _context)
{
    throw E57Exception(_code, _context);
}

} // namespace E57
} // namespace Noxa
