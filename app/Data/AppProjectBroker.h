#pragma once
// The one way a background job changes the open project: it appends a scan position (whose files
// it has written already) and has the project saved. The broker lives on the GUI thread, which
// owns AppData; a job's call waits while the GUI thread does the work between its other events,
// so the record, the scan list and the tree are never touched from two threads.
//
//   AppProjectBroker broker(AppData::instance());   // GUI thread, one per job
//   job.broker = &broker;                            // the job calls appendScanPosition
//
// The broker serves the project that was open when it was made: after the project was closed or
// switched it refuses (id -1), so a late job cannot write into another project. The GUI thread
// must not wait for a job that may still call the broker (it would wait for itself): stop the job
// and keep the event loop running until it has finished.

#include "app/Processing/JobInput.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace Noxa {

class AppData;

class AppProjectBroker : public QObject, public ProjectBroker
{
    Q_OBJECT

public:
    static constexpr qint64 kSaveIntervalMs = 1000;

    // `save_interval_ms`: how long after a save the next one may be put off (0: never).
    explicit AppProjectBroker(AppData& data, QObject* parent = nullptr,
                              qint64 save_interval_ms = kSaveIntervalMs);

    // Saves a put-off save of its project (GUI thread).
    ~AppProjectBroker() override;

    // Any thread. Appends the position to the record, then saves the project. The images'
    // "cameraId" index into `cameras` and are renumbered into the project's list: a camera equal
    // to one the project has already is shared, only a new one is appended.
    // id: the new position's index (-1 when not added: no project, or another one now);
    // saved: no save failed.
    // A save of the whole project grows with the project: a file of a thousand small scans would
    // spend nearly all its import rewriting the record. So a position that arrives within the save
    // interval of the last save is saved when that interval ends (by a timer on the broker's
    // thread, whatever the job does meanwhile), by the next position after it, or by flush(),
    // whichever comes first; an ordinary scan takes longer than that to import and is saved at
    // once. Its reply says saved: a failure of the put-off save is logged, and flush() reports it.
    Reply appendScanPosition(ScanProjectData::ScanPosPtr position,
                             std::vector<ScanProjectData::CameraPtr> cameras) override;
    // Any thread. Saves the project when a save was put off; false when that save failed.
    bool flush() override;

private:
    Reply append(const ScanProjectData::ScanPosPtr& position,
                 const std::vector<ScanProjectData::CameraPtr>& cameras);
    bool servesOpenProject() const;
    bool save();
    // The put-off save, when the interval since the last save has ended.
    void savePutOff();

    AppData& m_data;
    QString m_projectPath; // the project this broker serves
    qint64 m_saveIntervalMs;
    QElapsedTimer m_sinceSave; // invalid until the first save
    bool m_savePending = false;
    QTimer m_putOffSave; // single shot: ends the interval of a put-off save
};

} // namespace Noxa
