// Every picture name the program uses is in the resources and draws something.

#include "resources/Resources.h"

#include "app/ScreenshotDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// The names the tool box, the heads-up buttons, the start screen, the about box, the scan icons
// and the window icon ask for.
const char* const kIconNames[] = {
    ":IconApp",
    ":IconScanner",
    ":IconAdjustLevel",
    ":IconCleanup",
    ":IconCleanupManager",
    ":IconNextScan",
    ":IconTopView",
    ":IconRegisterStatistics",
    ":IconExportE57",
    ":IconExportRCP",
    ":IconSnapScans",
    ":IconSnapGroups",
    ":IconCreateProject",
    ":IconOpenProject",
    ":IconReset",
    ":IconCheck",
    ":IconAxisFlip",
    ":IconAutoAlignMovableScan",
    ":IconPointSelectionClear",
    ":IconPointSelectionInvert",
    ":IconPointSelectionDelete",
    ":IconPointSelectionLasso",
    ":IconPointSelectionSphere",
    ":IconPointSelectionPlane",
};

// Share of pixels that are not fully transparent.
double covered_share(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    qint64 covered = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            covered += qAlpha(argb.pixel(x, y)) > 0 ? 1 : 0;
    return double(covered) / double(argb.width() * argb.height());
}

// Every ":Icon..." literal in the program's sources.
QSet<QString> icon_names_in_sources()
{
    QSet<QString> names;
    const QRegularExpression literal(QStringLiteral("\":(Icon[A-Za-z0-9_]+)\""));
    for (const char* folder : {"app", "libs", "platform"}) {
        QDirIterator it(QStringLiteral(NOXA_SOURCE_DIR "/") + folder, {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            auto matches = literal.globalMatch(QString::fromUtf8(file.readAll()));
            while (matches.hasNext())
                names.insert(QLatin1Char(':') + matches.next().captured(1));
        }
    }
    return names;
}

class Icons : public ::testing::Test
{
protected:
    void SetUp() override { Noxa::init_resources(); }
};

TEST_F(Icons, EveryNameLoadsAsAPictureWithVisibleShapes)
{
    QImage sheet(6 * 80, 4 * 80, QImage::Format_ARGB32);
    sheet.fill(QColor(45, 45, 45));
    QPainter painter(&sheet);
    int i = 0;
    for (const char* name : kIconNames) {
        const QImage image(QString::fromLatin1(name));
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_GE(image.width(), 64) << name;
        // A picture of shapes: neither empty nor a filled square (except the program's own icon).
        const double share = covered_share(image);
        EXPECT_GT(share, 0.02) << name;
        if (QString::fromLatin1(name) != QLatin1String(":IconApp"))
            EXPECT_LT(share, 0.9) << name;
        painter.drawImage(QRect((i % 6) * 80 + 8, (i / 6) * 80 + 8, 64, 64), image);
        ++i;
    }
    painter.end();
    EXPECT_FALSE(Noxa::Test::save_screenshot(sheet, QStringLiteral("icons")).isEmpty());
}

TEST_F(Icons, EveryNameTheSourcesUseIsThere)
{
    const QSet<QString> used = icon_names_in_sources();
    // The scan finds the heads-up buttons' names at least.
    EXPECT_TRUE(used.contains(QStringLiteral(":IconPointSelectionLasso")));
    for (const QString& name : used)
        EXPECT_FALSE(QImage(name).isNull()) << name.toStdString();
}

TEST_F(Icons, AnUnknownNameLoadsNothing)
{
    EXPECT_TRUE(QImage(QStringLiteral(":IconDoesNotExist")).isNull());
}

} // namespace
