// libFuzzer target: loadJsonRoot on arbitrary file contents.
#include "base/File/JsonStore.h"
#include "fuzz/FuzzSupport.h"

#include <QString>

#include <cstdint>
#include <string>

// The reader takes a path, so each input overwrites the same scratch file. An input that cannot be
// written is passed over, not reported as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Noxa::Fuzz::silence_console();
    const std::string& path = Noxa::Fuzz::scratch_file(".json");
    if (!Noxa::Fuzz::write_scratch_file(path, data, size))
        return 0;
    QJsonObject root;
    Noxa::loadJsonRoot(QString::fromStdString(path), root);
    return 0;
}
