/*
 * Turns the fixed colours of the colour scheme into a Qt palette and a short style sheet, and sets
 * both on the application together with the Fusion style. Links, highlights and checked buttons
 * all take the accent colour through fixed_color(), so they match. The colours are copied when the
 * functions run, so a changed scheme shows only after applyApplicationStyle() has run again.
 */
#include "app/Startup/ApplicationStyle.h"

#include "base/Color/ColorScheme.h"

#include <QApplication>
#include <QStyleFactory>

namespace Noxa {

namespace {

QColor fixed_color(ColorScheme::Fixed which)
{
    const RGB8 c = colorScheme().fixed[which];
    return QColor(c.r, c.g, c.b);
}

} // namespace

QPalette applicationPalette()
{
    const QColor grey = fixed_color(ColorScheme::Background);  // 45, 45, 45
    const QColor disabled = fixed_color(ColorScheme::MidGrey); // 127, 127, 127
    const QColor blue = fixed_color(ColorScheme::Accent);      // 42, 130, 218

    QPalette palette;
    palette.setBrush(QPalette::Window, grey);
    palette.setBrush(QPalette::WindowText, Qt::white);
    palette.setBrush(QPalette::Base, grey);
    palette.setBrush(QPalette::AlternateBase, grey);
    palette.setBrush(QPalette::ToolTipBase, grey);
    palette.setBrush(QPalette::ToolTipText, Qt::white);
    palette.setBrush(QPalette::Text, Qt::white);
    // setBrush without a group sets the role for all groups, the disabled one included. Each
    // Disabled line must therefore follow the general line of its role, or it would be
    // overwritten.
    palette.setBrush(QPalette::Disabled, QPalette::Text, disabled);
    palette.setBrush(QPalette::Button, grey);
    palette.setBrush(QPalette::ButtonText, Qt::white);
    palette.setBrush(QPalette::Disabled, QPalette::ButtonText, disabled);
    palette.setBrush(QPalette::BrightText, Qt::red);
    palette.setBrush(QPalette::Link, blue);
    palette.setBrush(QPalette::Highlight, blue);
    palette.setBrush(QPalette::Disabled, QPalette::HighlightedText, disabled);
    return palette;
}

QString applicationStyleSheet()
{
    const QColor blue = fixed_color(ColorScheme::Accent);
    return QStringLiteral("QPushButton:checked { background-color: rgb(%1,%2,%3); } "
                          "QGroupBox { border: 0px; margin-top: 2ex;}")
        .arg(blue.red())
        .arg(blue.green())
        .arg(blue.blue());
}

void applyApplicationStyle()
{
    // The application takes ownership of the style object.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(applicationPalette());
    qApp->setStyleSheet(applicationStyleSheet());
}

} // namespace Noxa
