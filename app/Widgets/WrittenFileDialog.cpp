/*
 * Hooks the moment of acceptance: accept runs the chosen path through the supplied function, puts
 * the result back into the dialog and leaves the checks and the closing to QFileDialog.
 */
#include "app/Widgets/WrittenFileDialog.h"

#include "app/Widgets/JobDialogs.h"

#include <QApplication>
#include <QFileInfo>

namespace Noxa {

WrittenFileDialog::WrittenFileDialog(QWidget* parent, const QString& title, const QString& folder,
                                     const QString& filter, std::function<QString(const QString&)> written)
    : QFileDialog(parent, title, folder, filter), m_written(std::move(written))
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    make_read_only(*this);
}

void WrittenFileDialog::accept()
{
    const QStringList chosen = selectedFiles();
    // A folder, an empty name or a multiple selection goes to the base class unchanged.
    if (chosen.size() == 1 && !chosen.front().isEmpty() && !QFileInfo(chosen.front()).isDir()) {
        const QString written = m_written(chosen.front());
        if (written != chosen.front()) {
            // the name field keeps its text while it has the keyboard focus
            QWidget* focus = QApplication::focusWidget();
            if (focus && isAncestorOf(focus))
                focus->clearFocus();
            // If replacing is declined, the dialog stays open with this name, so the next accept
            // hands m_written its own earlier result.
            selectFile(written);
            if (focus)
                focus->setFocus();
        }
    }
    QFileDialog::accept();
}

} // namespace Noxa
