#pragma once
// Constants written by the build (the generated BuildInfo.cpp).

namespace Noxa {
namespace BuildInfo {

extern const int kVersionMajor;
extern const int kVersionMinor;
extern const int kVersionPatch;
extern const char* const kRevision;
extern const char* const kTimestamp;

} // namespace BuildInfo
} // namespace Noxa
