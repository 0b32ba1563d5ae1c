#pragma once
// What the main window asks before it starts a job: the files to import, the scans to export and
// where to export them. The dialogs are thin; the rules around them are plain functions.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QFileDialog;
class QWidget;

namespace Noxa {

// The folder every job dialog starts in: the absolute folder of the most recent project, or empty.
QString job_dialog_start_folder(const QString& most_recent_project);

// Chosen import files in plain character order of their full paths (case-sensitive).
QStringList sorted_import_files(QStringList files);

// The program's file dialogs change no folder: they offer no "Create New Folder", rename or delete.
// Qt's own editing of a folder's name in the dialog is not safe: a refused name ("a/b") and Return
// pressed twice at once make it use a name editor it has deleted (Qt 5.15), and the program dies.
void make_read_only(QFileDialog& dialog);

enum class ImportFileType { Text, E57 };
// The open-files dialog of a file import; empty when cancelled or nothing was chosen. Sorted.
QStringList ask_import_files(QWidget* parent, ImportFileType type, const QString& start_folder);

enum class ExportChoice { All, JustVisible, Abandon };
// The question asked when some scans are shown and some not. Writes the dialog's code and the
// clicked button to standard output.
ExportChoice ask_export_choice();

// The scan ids to export from `count` scans of which `shown` are ticked "Show": all ids when none
// or all are shown, otherwise what `ask` answers; empty when there are no scans or the choice was
// abandoned.
std::vector<int> export_scan_ids(int count, const std::vector<int>& shown,
                                 const std::function<ExportChoice()>& ask);

// What the user wants when the window is closed while an export runs: wait for the export and close
// the window when it has ended, stop it now, or keep working (the window stays open).
enum class CloseDuringExport { Wait, Stop, Stay };
// The question, with buttons that say what they do; Escape and closing the box keep the window open.
// `job` names the export ("E57 export").
CloseDuringExport ask_close_during_export(QWidget* parent, const QString& job);

// The E57 export folder (absolute) or empty when cancelled or not exactly one entry was chosen.
QString ask_e57_export_folder(QWidget* parent, const QString& start_folder);
// The ReCap project file or empty, through rcp_file_name. A name without a suffix gets ".rcp"; any
// other name is turned into the ".rcp" file before the dialog asks whether to replace an existing
// file, so that the question names the file the export writes.
QString ask_rcp_export_file(QWidget* parent, const QString& start_folder);
// The project file for a chosen name: its absolute folder, "/", the name without its last suffix
// and ".rcp" (so "site.e57" and "site" both give "site.rcp").
QString rcp_file_name(const QString& chosen);

} // namespace Noxa
