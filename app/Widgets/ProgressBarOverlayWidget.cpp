/*
 * Lays a dimming layer with a progress bar, texts and a memory ring over the parent widget, and
 * swallows that window's keys meanwhile. showOverlay places the widget, starts the repaint timer
 * and installs the application-wide event filter; hideOverlay undoes this. The setters store state
 * that paintEvent later turns into pixels through the text, width and colour helpers. Two clock
 * readings drive what moves: m_shown_at turns the ring, m_run_started feeds the estimate. Clock
 * and memory reader fall back to defaults when set empty, so they are called unchecked.
 */
#include "app/Widgets/ProgressBarOverlayWidget.h"

#include "platform/system/MemoryStatus.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>

namespace Noxa {

namespace {

constexpr int kRepaintMs = 40;
// Goes with the 15 degree step in paintRing: 24 * 15 makes one full circle.
constexpr int kDots = 24;
constexpr double kDegree = M_PI / 180.0;

int64_t steady_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

ProgressBarOverlayWidget::MemoryReading system_memory()
{
    ProgressBarOverlayWidget::MemoryReading r;
    r.total_mib = double(Platform::total_physical_memory_mib());
    r.available_mib = double(Platform::available_physical_memory_mib());
    return r;
}

} // namespace

ProgressBarOverlayWidget::ProgressBarOverlayWidget(QWidget* parent)
    : QWidget(parent), m_clock(steady_ms), m_memory(system_memory)
{
    // Without a background of its own the overlay counts as see-through, so Qt paints the widgets
    // beneath first and each half-transparent fill lands on fresh pixels instead of adding up.
    setAttribute(Qt::WA_NoSystemBackground);
    // the painter's initial pen draws the texts: light on the dimmed viewer whatever the style
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);
    hide();
    m_repaint_timer.setInterval(kRepaintMs);
    connect(&m_repaint_timer, &QTimer::timeout, this, [this]() { update(changingBand()); });
    m_transparency_timer.setSingleShot(true);
    connect(&m_transparency_timer, &QTimer::timeout, this, [this]() { slotSetTransparent(false); });
}

ProgressBarOverlayWidget::~ProgressBarOverlayWidget()
{
    holdKeys(false);
}

void ProgressBarOverlayWidget::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(steady_ms);
}

void ProgressBarOverlayWidget::setMemoryReader(MemoryReader reader)
{
    m_memory = reader ? std::move(reader) : MemoryReader(system_memory);
}

int64_t ProgressBarOverlayWidget::now() const
{
    return m_clock();
}

void ProgressBarOverlayWidget::setUncoveredTop(QWidget* strip)
{
    m_uncovered_top = strip;
    if (!isHidden())
        coverParent();
}

void ProgressBarOverlayWidget::coverParent()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    int top = 0;
    // geometry() is relative to the strip's own parent, so it only counts when that is the
    // overlay's parent too. bottom() is the last row inside: a strip at y 0 with height 24 gives
    // 23, so the overlay starts at 24.
    if (m_uncovered_top && m_uncovered_top->parentWidget() == parent && !m_uncovered_top->isHidden())
        top = std::clamp(m_uncovered_top->geometry().bottom() + 1, 0, parent->height());
    setGeometry(0, top, parent->width(), parent->height() - top);
}

void ProgressBarOverlayWidget::showOverlay(int ms)
{
    coverParent();
    show();
    raise();
    m_transparency_timer.stop();
    m_repaint_timer.start();
    m_shown_at = now();
    m_run_started = m_shown_at;
    std::cout << "slotSetTransparent" << std::endl;
    m_transparent = ms >= 1;
    if (m_transparent)
        m_transparency_timer.start(ms);
    holdKeys(true);
    update();
}

void ProgressBarOverlayWidget::hideOverlay()
{
    holdKeys(false);
    hide();
    m_repaint_timer.stop();
}

void ProgressBarOverlayWidget::holdKeys(bool hold)
{
    // Repeated calls do nothing, so showing twice installs one filter that a single hide removes.
    // qApp is null once the application object is gone.
    if (hold == m_holding_keys || !qApp)
        return;
    // Keys go to the focus widget and to the shortcuts of the window, not to the widget under the
    // mouse: only a filter in front of every receiver keeps them from the window beneath.
    if (hold)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    m_holding_keys = hold;
}

bool ProgressBarOverlayWidget::holdsKeysOf(QObject* receiver) const
{
    // A key event passes through the native QWindow before it reaches the focus widget, so both
    // kinds of receiver are matched. Widgets of a separate top-level window, such as a dialog,
    // have another window() and keep their keys.
    const QWidget* top = window();
    if (const auto* widget = qobject_cast<const QWidget*>(receiver))
        return widget->window() == top;
    if (const auto* handle = qobject_cast<const QWindow*>(receiver))
        return handle == top->windowHandle();
    return false;
}

bool ProgressBarOverlayWidget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: // accepted: the key is not tried as a shortcut
    case QEvent::Shortcut:
        if (!holdsKeysOf(watched))
            break;
        event->accept();
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ProgressBarOverlayWidget::setCaption(const QString& caption)
{
    // a new caption begins a new run of the estimate
    if (caption != m_caption)
        m_run_started = now();
    m_caption = caption;
}

void ProgressBarOverlayWidget::setPercent(int percent)
{
    // Clamping comes before the comparison: -5 after 0 counts as 0 and so does not start a new
    // run. An equal value leaves the estimate running as well.
    const int p = std::clamp(percent, 0, 100);
    // a percentage that goes back means the job started another run
    if (p < m_percent)
        m_run_started = now();
    m_percent = p;
    // While shown, the timer repaints: an import reports once per scan position, and a repaint of
    // the overlay redraws the whole window beneath it.
    if (!m_repaint_timer.isActive())
        update();
}

void ProgressBarOverlayWidget::slotParentResized()
{
    if (!isHidden())
        coverParent();
}

void ProgressBarOverlayWidget::slotSetTransparent(bool _val)
{
    std::cout << "slotSetTransparent" << std::endl;
    m_transparent = _val;
    update();
}

QString ProgressBarOverlayWidget::caption_text(const QString& caption, int percent)
{
    if (percent <= 0)
        return caption;
    return caption + QStringLiteral("... ") + QString::number(percent) + QStringLiteral("%");
}

QString ProgressBarOverlayWidget::eta_text(int64_t elapsed_ms, int percent)
{
    if (percent <= 0 || percent >= 100 || elapsed_ms <= 0)
        return QString();
    // Multiplies before dividing to keep precision, then rounds to whole seconds: 30000 ms at 25 %
    // gives 30000 * 75 / 25 = 90000 ms, shown as "ETA 0:01:30". The guard above keeps the divisor
    // from being 0.
    const int64_t left_s = (elapsed_ms * (100 - percent) / percent + 500) / 1000;
    const int64_t h = left_s / 3600, m = (left_s / 60) % 60, s = left_s % 60;
    return QStringLiteral("ETA %1:%2:%3")
        .arg(h)
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}

int ProgressBarOverlayWidget::bar_width(int width, int percent)
{
    // Blends the bar's right edge from 20 at 0 % to width - 21 at 100 %, then takes off the left
    // margin of 20. For width 1041 and 50 % that is 510 + 10 - 20 = 500, half of the full 1000.
    const double p = std::clamp(percent, 0, 100) / 100.0;
    return int((width - 21) * p + 20 * (1 - p)) - 20;
}

QColor ProgressBarOverlayWidget::memory_color(double used)
{
    if (used < 0.5)
        return QColor(255, 255, 255);
    if (used < 0.8)
        return QColor(255, 235, 72);
    return QColor(249, 54, 68);
}

bool ProgressBarOverlayWidget::dot_filled(int i, double used)
{
    // The thresholds fall from 1 at dot 0 to 0 at dot 23, so the ring fills from the last dot
    // backwards and dot 23 is filled even at 0. With used = 0.5, dots 12 to 23 are filled.
    return used >= 1.0 - double(i) / double(kDots - 1);
}

int ProgressBarOverlayWidget::filled_dots(double used)
{
    int n = 0;
    for (int i = 0; i < kDots; ++i)
        n += dot_filled(i, used);
    return n;
}

QString ProgressBarOverlayWidget::captionText() const
{
    return caption_text(m_caption, m_percent);
}

QString ProgressBarOverlayWidget::etaText() const
{
    return m_run_started < 0 ? QString() : eta_text(now() - m_run_started, m_percent);
}

double ProgressBarOverlayWidget::memoryUsed() const
{
    const MemoryReading r = m_memory();
    // The negated test also catches NaN; a reading without a total then counts as no memory used
    // instead of being divided by.
    if (!(r.total_mib > 0))
        return 0.0;
    return std::clamp(1.0 - r.available_mib / r.total_mib, 0.0, 1.0);
}

QString ProgressBarOverlayWidget::memoryText() const
{
    const int m = std::min(int(memoryUsed() * 100 + 0.5), 100);
    return QStringLiteral("Memory ") + QString::number(m) + QStringLiteral("%");
}

QRect ProgressBarOverlayWidget::changingBand() const
{
    // from the top of the ring (its centre 120 above the middle, a radius of at most 64 and a
    // dot of 11 with its pen) to the foot of the ETA text, as wide as the overlay
    const QSize size = parentWidget() ? parentWidget()->size() : this->size();
    const int top = size.height() / 2 - 200;
    // The 275 rows end at h / 2 + 75, ten below the ETA rectangle. If paintOpaque moves a text or
    // the ring, this band must follow, or the ticks leave old pixels standing.
    return QRect(0, top, size.width(), 275);
}

void ProgressBarOverlayWidget::paintEvent(QPaintEvent*)
{
    const QSize size = parentWidget() ? parentWidget()->size() : this->size();
    QPainter painter(this);
    if (m_transparent) {
        painter.fillRect(0, 0, size.width(), size.height(), QColor(0, 0, 0, 0));
        return;
    }
    paintOpaque(painter, size.width(), size.height());
}

void ProgressBarOverlayWidget::paintOpaque(QPainter& painter, int w, int h)
{
    painter.fillRect(0, 0, w, h, QColor(0, 0, 0, 180));
    painter.fillRect(20, h / 2 - 10, bar_width(w, m_percent), 20, QColor(42, 130, 218, 255));
    painter.drawText(QRect(20, h / 2 + 20, w - 41, 20), Qt::AlignCenter, captionText());
    const QString eta = etaText();
    if (!eta.isEmpty())
        painter.drawText(QRect(20, h / 2 + 45, w - 41, 20), Qt::AlignCenter, eta);
    if (!m_show_memory)
        return;
    const double used = memoryUsed();
    // Replaces the initial pen, so the caption and ETA have to be drawn before this.
    painter.setPen(QPen(memory_color(used), 1));
    const QRect box(int(w * 0.5 + 0.5 - 60), int(h * 0.5 - 120 + 0.5 - 60), 120, 120);
    painter.drawText(box, Qt::AlignCenter, memoryText());
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int64_t frame = m_shown_at < 0 ? 0 : (now() - m_shown_at) / kRepaintMs;
    paintRing(painter, w, h, used, frame);
}

void ProgressBarOverlayWidget::paintRing(QPainter& painter, int w, int h, double used, int64_t frame)
{
    // One degree per frame makes a full turn in 360 frames, 14.4 s. The pulse below repeats every
    // 60 frames, which divides 360, so the wrap shows no jump.
    const double f = double(frame % 360);
    for (int i = 0; i < kDots; ++i) {
        const double a = i * 15.0 * kDegree;
        // Sways by at most 4 around 60. At 15 degree steps sin(6a) runs 0, 1, 0, -1: even dots
        // keep their radius while odd ones move alternately out and in. At f = 15, dot 1 is at 64
        // and dot 3 at 56.
        const double radius = 60.0 + std::sin(6.0 * a) * (40.0 * std::sin(6.0 * kDegree * f)) / 10.0;
        // With sine for x and cosine for the downward y, angle 0 points straight down; subtracting
        // the frame turns the ring clockwise.
        const double angle = a - f * kDegree;
        const QColor color = QColor::fromHsv(int(double(i) / (kDots - 1) * 255.0 + 0.5), 100, 200, 255);
        painter.setPen(QPen(color, 2));
        painter.setBrush(dot_filled(i, used) ? QBrush(color) : QBrush(Qt::NoBrush));
        painter.drawEllipse(int(w * 0.5 + std::sin(angle) * radius - 5.5 + 0.5),
                            int(h * 0.5 - 120 + std::cos(angle) * radius - 5.5 + 0.5), 11, 11);
    }
}

} // namespace Noxa
