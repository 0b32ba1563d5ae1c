/*
 * Asks the user the questions that come before or during import and export jobs: which files to
 * read, where to write, which scans to take and what to do when the window closes. Each function
 * runs its dialog modally and returns a plain value, with an empty path or list, or the Abandon or
 * Stay choice, when the user backs out. The functions share no state and start no job themselves.
 */
#include "app/Widgets/JobDialogs.h"

#include "app/Widgets/WrittenFileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <iostream>

namespace Noxa {

QString job_dialog_start_folder(const QString& most_recent_project)
{
    // Caught here because the absolute path of an empty name would be the current directory.
    // "/data/site/a.prj" gives "/data/site".
    if (most_recent_project.isEmpty())
        return {};
    return QFileInfo(most_recent_project).absolutePath();
}

// Sorts its own copy by character code, so upper case comes before lower case and "scan10" before
// "scan2".
QStringList sorted_import_files(QStringList files)
{
    std::sort(files.begin(), files.end());
    return files;
}

// Keeps the user from renaming, deleting or creating entries while browsing in the dialog.
void make_read_only(QFileDialog& dialog)
{
    dialog.setOption(QFileDialog::ReadOnly, true);
}

// Accepts several existing files at once. Whatever isn't Text is handled as E57.
QStringList ask_import_files(QWidget* parent, ImportFileType type, const QString& start_folder)
{
    const bool text = type == ImportFileType::Text;
    QFileDialog dialog(
        parent, text ? QStringLiteral("Import text-based point data") : QStringLiteral("Import E57 files"),
        start_folder,
        text ? QStringLiteral("Text files (*.ptx *.PTX *.xyz *.XYZ *.pts *.PTS)")
             : QStringLiteral("E57 files (*.e57 *.E57)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    make_read_only(dialog);
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Pointclouds"));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return sorted_import_files(dialog.selectedFiles());
}

ExportChoice ask_export_choice()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Some scans are visible"),
                    QStringLiteral("Which scans do you want to export?"));
    QPushButton* all = box.addButton(QStringLiteral("All"), QMessageBox::NoRole);
    QPushButton* visible = box.addButton(QStringLiteral("Just Visible"), QMessageBox::YesRole);
    // Escape and closing the box abandon the export. Left to itself the box would take "All" for
    // Escape (its only button of NoRole) and export every scan; a hidden button takes that part.
    QPushButton* abandon = box.addButton(QMessageBox::Cancel);
    abandon->hide();
    box.setEscapeButton(abandon);
    const int code = box.exec();
    // The pressed button is compared by pointer, since the code exec returns for custom buttons
    // doesn't say which one it was.
    const bool all_clicked = box.clickedButton() == all;
    const bool visible_clicked = box.clickedButton() == visible;
    std::cout << code << " - " << int(all_clicked) << " - " << int(visible_clicked) << std::endl;
    if (all_clicked)
        return ExportChoice::All;
    return visible_clicked ? ExportChoice::JustVisible : ExportChoice::Abandon;
}

// Stay is the answer for Cancel, Escape and closing the box, so only an explicit click can wait
// for or stop the job. Enter takes Wait, the default button.
CloseDuringExport ask_close_during_export(QWidget* parent, const QString& job)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Close the window"),
                    QStringLiteral("The %1 is still running.").arg(job), QMessageBox::NoButton, parent);
    box.setInformativeText(QStringLiteral("Wait for it to end and the window closes then, or stop it now: "
                                          "the scans it has not written yet are left out."));
    QPushButton* wait = box.addButton(QStringLiteral("Wait for the export"), QMessageBox::AcceptRole);
    QPushButton* stop = box.addButton(QStringLiteral("Stop the export"), QMessageBox::DestructiveRole);
    QPushButton* stay = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(wait);
    box.setEscapeButton(stay);
    box.exec();
    if (box.clickedButton() == wait)
        return CloseDuringExport::Wait;
    return box.clickedButton() == stop ? CloseDuringExport::Stop : CloseDuringExport::Stay;
}

// Returns the ids to export, asking only when some but not all scans are shown. With count 4 and
// shown {1, 3} it asks: All gives {0, 1, 2, 3}, JustVisible gives {1, 3}.
std::vector<int> export_scan_ids(int count, const std::vector<int>& shown,
                                 const std::function<ExportChoice()>& ask)
{
    // Must come before the conversion to size_t, which would turn a negative count into a huge
    // size.
    if (count <= 0)
        return {};
    std::vector<int> all(size_t(count), 0);
    for (int i = 0; i < count; ++i)
        all[size_t(i)] = i;
    // Only the sizes are compared, so `shown` has to hold distinct ids below count. No scan shown
    // means all of them, without a question.
    if (shown.empty() || shown.size() >= all.size())
        return all;
    switch (ask()) {
    case ExportChoice::All:
        return all;
    case ExportChoice::JustVisible:
        return shown;
    case ExportChoice::Abandon:
        break;
    }
    // An abandoned export looks the same to the caller as having no scans: an empty list.
    return {};
}

namespace {

// The one non-empty entry of an accepted dialog, or empty.
QString single_choice(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.size() != 1 || chosen.front().isEmpty())
        return {};
    return chosen.front();
}

} // namespace

QString ask_e57_export_folder(QWidget* parent, const QString& start_folder)
{
    QFileDialog dialog(parent, QStringLiteral("Export data as E57 point clouds"), start_folder, QString());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Type"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Export directory"));
    make_read_only(dialog);
    const QString chosen = single_choice(dialog);
    // The empty answer is kept apart so that it isn't turned into a path; otherwise the folder is
    // made absolute.
    return chosen.isEmpty() ? QString() : QFileInfo(chosen).absoluteFilePath();
}

// The naming function is handed to the dialog and applied to the result again, which is harmless
// because a name ending in ".rcp" comes out with the same ending.
QString ask_rcp_export_file(QWidget* parent, const QString& start_folder)
{
    WrittenFileDialog dialog(parent, QStringLiteral("Export data to Autodesk ReCap project"), start_folder,
                             QStringLiteral("Autodesk ReCap (*.rcp)"), rcp_file_name);
    dialog.setDefaultSuffix(QStringLiteral("rcp"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("ReCap project"));
    const QString chosen = single_choice(dialog);
    return chosen.isEmpty() ? QString() : rcp_file_name(chosen);
}

// Replaces only the last suffix: "/out/site.v2.txt" becomes "/out/site.v2.rcp", and "/out/site"
// becomes "/out/site.rcp".
QString rcp_file_name(const QString& chosen)
{
    const QFileInfo info(chosen);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".rcp");
}

} // namespace Noxa
