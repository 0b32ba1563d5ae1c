#pragma once
// The progress display laid over the viewer while a job runs: it dims the viewer and shows a blue
// bar, the caption with the percentage, the estimated time left, and a ring of 24 dots around a
// readout of the machine's physical memory use. It repaints every 40 ms while shown (the band that
// changes: bar, texts and ring).
//
// While it is shown (showOverlay until hideOverlay) it takes the keyboard of its window as it takes
// the mouse: no key reaches a widget of that window, neither as a key event nor as a shortcut.
//
// The time base and the memory readout can be replaced, so that tests draw exact frames.

#include <QColor>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace Noxa {

class ProgressBarOverlayWidget : public QWidget
{
    Q_OBJECT

public:
    using Clock = std::function<int64_t()>; // monotonic milliseconds
    struct MemoryReading
    {
        double total_mib = 0;
        double available_mib = 0;
    };
    using MemoryReader = std::function<MemoryReading()>;

    explicit ProgressBarOverlayWidget(QWidget* parent = nullptr);
    ~ProgressBarOverlayWidget() override;

    // A strip along the top of the parent that the overlay leaves uncovered, so that its widgets
    // stay in reach of the mouse while a job runs (the window's menu bar, for File > Quit). Null,
    // or a strip that is hidden, leaves the whole parent covered.
    void setUncoveredTop(QWidget* strip);
    // Covers the parent (but for the uncovered strip) and shows; ms < 1 is opaque at once, otherwise the
    // overlay stays transparent for ms milliseconds (a short job then never shows).
    void showOverlay(int ms);
    void hideOverlay();
    void setCaption(const QString& caption);
    // Stores the value clamped to 0..100 and repaints; while shown, the next tick of the repaint
    // timer draws it.
    void setPercent(int percent);

    int percent() const { return m_percent; }
    QString caption() const { return m_caption; }
    bool isTransparent() const { return m_transparent; }
    void setShowMemory(bool show) { m_show_memory = show; }

    void setClock(Clock clock);
    void setMemoryReader(MemoryReader reader);

    // The texts as the next paint draws them.
    QString captionText() const;
    QString etaText() const;
    QString memoryText() const;
    // Fraction of the physical memory in use, 0..1.
    double memoryUsed() const;

    // The caption, followed by "... N%" when N is above 0.
    static QString caption_text(const QString& caption, int percent);
    // "ETA h:mm:ss" from the time the run has taken to reach `percent`; empty while nothing can be
    // estimated (0 %, 100 % or no time passed).
    static QString eta_text(int64_t elapsed_ms, int percent);
    // Width of the bar for the overlay width and percentage (0 at 0 %).
    static int bar_width(int width, int percent);
    static QColor memory_color(double used);
    // Dots of the ring drawn filled: dot i is filled when used >= 1 - i / 23.
    static int filled_dots(double used);
    static bool dot_filled(int i, double used);

public slots:
    void slotParentResized();
    void slotSetTransparent(bool _val);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int64_t now() const;
    void coverParent();
    // Whether the keys go nowhere: the overlay is shown over the window `receiver` belongs to.
    bool holdsKeysOf(QObject* receiver) const;
    void holdKeys(bool hold);
    // What a tick of the repaint timer redraws: the rows of the bar, the texts and the ring. The
    // dimmed rest stays as it is, and the widgets beneath it are not painted again.
    QRect changingBand() const;
    void paintOpaque(class QPainter& painter, int w, int h);
    void paintRing(class QPainter& painter, int w, int h, double used, int64_t frame);

    int m_percent = 0;
    QString m_caption;
    QTimer m_repaint_timer;
    QTimer m_transparency_timer;
    int64_t m_shown_at = -1;    // clock value of showOverlay; -1 before the first show
    int64_t m_run_started = -1; // start of the current run, for the time estimate
    bool m_transparent = false;
    bool m_show_memory = true;
    bool m_holding_keys = false;
    Clock m_clock;
    MemoryReader m_memory;
    QPointer<QWidget> m_uncovered_top;
};

} // namespace Noxa
