#pragma once
// A save dialog for a command that writes a file of its own name for the chosen one (a project
// "site.tgx" for "site.e57", a ReCap project "s1m.rcp" for "s1m"): the chosen name becomes the
// written file's name before the dialog checks it, so that its question whether to replace an
// existing file (on unless switched off) names the file that is replaced, and only that one.

#include <QFileDialog>

#include <functional>

namespace Noxa {

class WrittenFileDialog : public QFileDialog
{
public:
    // `written` gives the file written for a chosen path. Qt's own dialog, in save mode, read-only
    // (make_read_only).
    WrittenFileDialog(QWidget* parent, const QString& title, const QString& folder, const QString& filter,
                      std::function<QString(const QString&)> written);

    void accept() override;

private:
    std::function<QString(const QString&)> m_written;
};

} // namespace Noxa
