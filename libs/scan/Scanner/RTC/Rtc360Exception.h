#pragma once
// The failure of an RTC360 library call. Every failed call is logged at ERROR and thrown as one of
// these; its text is the failed step ("Attach Mount failed.") or "ErrorCode: " and the library's
// code. The RTC360 client's callers catch it (with every other exception) at their boundary.

#include <stdexcept>

class Rtc360Exception : public std::runtime_error
{
public:
    // "ErrorCode: " followed by the code in decimal.
    explicit Rtc360Exception(int error_code);
    explicit Rtc360Exception(const char* text);
    Rtc360Exception(const Rtc360Exception& other) = default;
};
