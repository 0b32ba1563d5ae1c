// libFuzzer target: loadJsonRoot on arbitrary file contents.
#include "base/File/JsonStore.h"
#include "fuzz/FuzzSupport.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = QStringLiteral("/tmp/noxa_json_fuzz_%1.json").arg(::getpid());
    Noxa::Fuzz::silence_console();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    QJsonObject root;
    Noxa::loadJsonRoot(path, root);
    return 0;
}
