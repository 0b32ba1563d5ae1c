/*
 * Turns a library error code or the name of a failed step into the exception's text; a null text
 * becomes empty.
 */
#include "scan/Scanner/RTC/Rtc360Exception.h"

#include <string>

Rtc360Exception::Rtc360Exception(int error_code)
    : std::runtime_error("ErrorCode: " + std::to_string(error_code))
{
}

Rtc360Exception::Rtc360Exception(const char* text) : std::runtime_error(text ? text : "")
{
}
