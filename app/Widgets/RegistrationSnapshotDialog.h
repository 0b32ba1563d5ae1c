#pragma once
// The snapshot chooser: an overlay panel listing the project's registration snapshot files with
// their time and name, handing the chosen file's absolute path on through signalOpen. The panel
// stays open after signalOpen until the receiver hides it.
//
// A snapshot file is named "<yyyy-MM-dd_hh-mm-ss-zzz>_<name>.json". The chooser reads nothing but
// the names; the file list comes from the application data's snapshot folder unless another
// source is set:
//
//   auto* chooser = new RegistrationSnapshotDialog(centralWidget, toolbox);
//   connect(chooser, &RegistrationSnapshotDialog::signalOpen, window, &Window::restoreSnapshot);

#include "app/Widgets/OverlayPanel.h"

#include <QStringList>

#include <functional>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace Noxa {

class RegistrationSnapshotDialog : public OverlayPanel
{
    Q_OBJECT

public:
    static constexpr int kPathRole = Qt::UserRole; // column 0: the file's absolute path

    // The time and name a snapshot file's name gives; false for a name of fewer than three
    // "_"-separated parts. The time is empty when the stamp does not parse.
    static bool parseFileName(const QString& path, QString& time, QString& name);

    RegistrationSnapshotDialog(QWidget* parent, QWidget* toolbox);

    // The absolute paths of the snapshot files, in display order (default: the open project's).
    void setFileSource(std::function<QStringList()> source) { m_source = std::move(source); }

    QTreeWidget* mp_tw_snapshots;
    QPushButton* mp_b_cancel;
    QPushButton* mp_b_ok;

signals:
    void signalOpen(QString _filename);

public slots:
    void slotOpen();
    void slotItemDoubleClicked(QTreeWidgetItem* item, int column);

protected:
    bool fillContent() override;

private:
    std::function<QStringList()> m_source;
};

} // namespace Noxa
