// What is asked before a job: import order, the scans to export, the export file names.

#include "app/Widgets/JobDialogs.h"

#include "app/ModalDriver.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Noxa;

// Characters compare by code, so upper case comes before lower case: 'A' is 65, 'a' 97 and 'b' 98,
// which turns the input b, A, a into A, a, b.
TEST(JobDialogs, ImportFilesInPlainCharacterOrder)
{
    EXPECT_EQ(sorted_import_files({"/d/b.e57", "/d/A.e57", "/d/a.e57"}),
              (QStringList{"/d/A.e57", "/d/a.e57", "/d/b.e57"}));
    EXPECT_EQ(job_dialog_start_folder("/home/u/sites/hall.tgx"), "/home/u/sites");
    EXPECT_EQ(job_dialog_start_folder(""), "");
}

// The choice comes through a callback, so the rule runs without a message box. The question is due
// only when some scans are shown but not all: with none shown, or all five of five, the export
// takes every scan unasked.
TEST(JobDialogs, ScansToExport)
{
    struct Case
    {
        const char* what;
        int count;
        std::vector<int> shown;
        // What the callback returns if it is called. Rows with `asked` false carry an answer that
        // must have no effect: "none shown" holds JustVisible and still expects all five scans.
        ExportChoice answer;
        bool asked;
        // Empty both for a project without scans and for an abandoned question; only `asked` tells
        // the two rows apart.
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"no scans", 0, {}, ExportChoice::All, false, {}},
        {"none shown", 5, {}, ExportChoice::JustVisible, false, {0, 1, 2, 3, 4}},
        {"all shown", 5, {0, 1, 2, 3, 4}, ExportChoice::JustVisible, false, {0, 1, 2, 3, 4}},
        {"some shown, all", 5, {1, 3}, ExportChoice::All, true, {0, 1, 2, 3, 4}},
        {"some shown, just visible", 5, {1, 3}, ExportChoice::JustVisible, true, {1, 3}},
        {"some shown, abandoned", 5, {1, 3}, ExportChoice::Abandon, true, {}},
    };
    for (const Case& c : cases) {
        bool asked = false;
        const auto ids = export_scan_ids(c.count, c.shown, [&]() {
            asked = true;
            return c.answer;
        });
        EXPECT_EQ(ids, c.expected) << c.what;
        EXPECT_EQ(asked, c.asked) << c.what;
    }
}

// The question shows "All" and "Just Visible"; Escape or closing the box abandons the export.
TEST(JobDialogs, ExportQuestionAnswersAndEscapeAbandons)
{
    struct Case
    {
        const char* what;
        std::function<void(QMessageBox*)> answer;
        ExportChoice expected;
    };
    // Builds a handler that clicks the button with exactly this text. If no button matches,
    // nothing is clicked and the handler leaves the box open.
    const auto click = [](const char* text) {
        return [text](QMessageBox* box) {
            for (QAbstractButton* button : box->buttons())
                if (button->text() == QLatin1String(text))
                    button->click();
        };
    };
    const Case cases[] = {
        {"All", click("All"), ExportChoice::All},
        {"Just Visible", click("Just Visible"), ExportChoice::JustVisible},
        {"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, ExportChoice::Abandon},
        {"closed", [](QMessageBox* box) { box->close(); }, ExportChoice::Abandon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList shown_buttons;
        // Set up before the call below, which does not return until the box is answered. Returning
        // false passes over a widget that is not a message box.
        const auto answered = Noxa::Test::answer_modal_when([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return false;
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Some scans are visible"));
            // Hidden buttons are left out, so the list holds what the user can see. It is filled
            // before the answer, which closes the box.
            for (QAbstractButton* button : box->buttons())
                if (!button->isHidden())
                    shown_buttons << button->text();
            c.answer(box);
            return true;
        });
        EXPECT_EQ(ask_export_choice(), c.expected);
        EXPECT_TRUE(*answered);
        // Sorted so that the check does not depend on the order in which the box lists its
        // buttons.
        shown_buttons.sort();
        EXPECT_EQ(shown_buttons, (QStringList{"All", "Just Visible"}));
    }
}

// Only the last suffix is replaced: "hall.2.rcp" keeps its ".2", which cutting at the first dot
// would lose. A name without a suffix gains one, and a relative name becomes absolute against the
// current folder.
TEST(JobDialogs, RecapProjectNameKeepsTheFolderAndEndsInRcp)
{
    EXPECT_EQ(rcp_file_name("/x/out/site.e57"), "/x/out/site.rcp");
    EXPECT_EQ(rcp_file_name("/x/out/site"), "/x/out/site.rcp");
    EXPECT_EQ(rcp_file_name("/x/out/hall.2.rcp"), "/x/out/hall.2.rcp");
    EXPECT_EQ(rcp_file_name("rel.rcp"), QDir::currentPath() + "/rel.rcp");
}

// The ReCap export's dialog asks whether to replace the ".rcp" file the export writes, whatever
// name was typed or picked, and never about another file.
TEST(JobDialogs, TheRecapDialogAsksAboutTheProjectFileTheExportWrites)
{
    struct Case
    {
        const char* name;
        QStringList existing;
        QString entry;
        QMessageBox::StandardButton reply; // to a question
        QString asked;                     // the file the question names; empty: no question
        QString chosen;                    // empty: nothing chosen
    };
    // The name typed and the file written can differ: "s1m.xyz" leads to "s1m.rcp", so an existing
    // "s1m.xyz" alone raises no question, while an existing "s1m.rcp" does.
    const Case cases[] = {
        {"typed without suffix", {"s1m.rcp"}, "s1m", QMessageBox::No, "s1m.rcp", ""},
        {"typed without suffix, replaced", {"s1m.rcp"}, "s1m", QMessageBox::Yes, "s1m.rcp", "s1m.rcp"},
        {"another file of the name", {"s1m.xyz"}, "s1m.xyz", QMessageBox::No, "", "s1m.rcp"},
        {"both files", {"s1m.xyz", "s1m.rcp"}, "s1m.xyz", QMessageBox::No, "s1m.rcp", ""},
        {"both files, replaced", {"s1m.xyz", "s1m.rcp"}, "s1m.xyz", QMessageBox::Yes, "s1m.rcp", "s1m.rcp"},
        {"a new name", {"other.rcp"}, "site", QMessageBox::No, "", "site.rcp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // The files stay empty, as only their existence matters to the question.
        for (const QString& name : c.existing) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // Results are shared pointers because the handlers capture by copy: each copy writes to
        // the same value, and the value lives as long as any handler does.
        auto question = std::make_shared<QString>();
        auto suffix = std::make_shared<QString>();
        auto confirms = std::make_shared<bool>(false);
        const QMessageBox::StandardButton reply = c.reply;
        // A slot for a handle that exists only once the file dialog has appeared. The outer
        // handler fills it, and the test reads it after the call to stop that waiter.
        auto question_waiter = std::make_shared<std::shared_ptr<bool>>();
        auto answered = Noxa::Test::answer_modal_when([=](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog)
                return false;
            *suffix = dialog->defaultSuffix();
            *confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
            // a question comes from inside the dialog's accept; "No" leaves the dialog open
            *question_waiter = Noxa::Test::answer_modal_when(
                [=](QWidget* m) {
                    auto* box = qobject_cast<QMessageBox*>(m);
                    if (!box)
                        return false;
                    *question = box->text();
                    box->button(reply)->click();
                    // After "No" the file dialog is still open and would keep the call below from
                    // returning, so it is cancelled; that is why these rows choose nothing.
                    if (reply == QMessageBox::No)
                        Noxa::Test::reject_next_modal();
                    return true;
                },
                20000, false);
            Noxa::Test::select_in_file_dialog(dialog, c.entry);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs, with its overwrite check.
            static_cast<QDialog*>(dialog)->accept();
            return true;
        });
        const QString chosen = ask_rcp_export_file(nullptr, dir.path());
        ASSERT_TRUE(*answered);
        // Any question came and went inside the call; a waiter left over must not take the next
        // case's question.
        Noxa::Test::stop_answering(*question_waiter);
        // With this default suffix the dialog itself completes "s1m" to "s1m.rcp" before it looks
        // for an existing file.
        EXPECT_EQ(suffix->toStdString(), "rcp");
        EXPECT_TRUE(*confirms);
        // The question starts with the file name, so its first word is compared; this works
        // because no name in the table has a space. If no question came, the text is still empty.
        EXPECT_EQ(question->section(QLatin1Char(' '), 0, 0).toStdString(), c.asked.toStdString())
            << question->toStdString();
        EXPECT_EQ(chosen.toStdString(), c.chosen.isEmpty()
                                            ? std::string()
                                            : QDir(dir.path()).absoluteFilePath(c.chosen).toStdString());
    }
}
