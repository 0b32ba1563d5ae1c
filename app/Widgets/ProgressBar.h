#pragma once
// The progress object of one background job: the console bar of ProgressBase plus a Qt signal
// that carries caption and percentage towards the progress overlay.
//
// Jobs call it from their own thread and from the threads of parallel loops, so counters and
// caption are kept under a mutex. The signal is emitted on the calling thread, outside the lock;
// receivers on the GUI thread get it queued.

#include "base/Utils/ProgressBase.h"

#include <QObject>
#include <QString>

#include <mutex>

namespace Noxa {

class ProgressBar : public QObject, public ProgressBase
{
    Q_OBJECT

public:
    explicit ProgressBar(QObject* parent = nullptr);
    ~ProgressBar() override;

    void setCaption(const std::string& caption, bool lock) override;
    // The base start, then a report of item 0: every run begins with (caption, 0).
    void start(uint64_t total, uint64_t step, const std::string& caption) override;
    // The base update; when it printed, emits signalSetStatus with the item's percentage.
    bool update(uint64_t i) override;

    struct Status
    {
        std::string caption;
        uint64_t total = 0;
        uint64_t current = 0;
        int percent = 0;
    };
    // A consistent copy of the current state, for any thread.
    Status status() const;

    // Item i of total as a rounded percentage in 0..100; 0 for a total of 0.
    static int percent_of(uint64_t i, uint64_t total);

signals:
    void signalSetStatus(const QString& _caption, int _percent);

private:
    mutable std::mutex m_mutex;
};

} // namespace Noxa
