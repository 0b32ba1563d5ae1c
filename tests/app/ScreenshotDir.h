#pragma once
// Where GUI tests save their widget grabs: the build folder's screenshots/.

#include <QDir>
#include <QImage>
#include <QString>

namespace Noxa {
namespace Test {

inline QString save_screenshot(const QImage& image, const QString& name)
{
    const QString dir = QStringLiteral(NOXA_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    return image.save(path) ? path : QString();
}

} // namespace Test
} // namespace Noxa
