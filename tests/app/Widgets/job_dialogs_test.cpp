// What is asked before a job: import order, the scans to export, the export file names.

#include "app/Widgets/JobDialogs.h"

#include "app/ModalDriver.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Noxa;

TEST(JobDialogs, ImportFilesInPlainCharacterOrder)
{
    EXPECT_EQ(sorted_import_files({"/d/b.e57", "/d/A.e57", "/d/a.e57"}),
              (QStringList{"/d/A.e57", "/d/a.e57", "/d/b.e57"}));
    EXPECT_EQ(job_dialog_start_folder("/home/u/sites/hall.tgx"), "/home/u/sites");
    EXPECT_EQ(job_dialog_start_folder(""), "");
}

TEST(JobDialogs, ScansToExport)
{
    struct Case
    {
        const char* what;
        int count;
        std::vector<int> shown;
        ExportChoice answer;
        bool asked;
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
        const auto answered = Noxa::Test::answer_modal_when([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return false;
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Some scans are visible"));
            for (QAbstractButton* button : box->buttons())
                if (!button->isHidden())
                    shown_buttons << button->text();
            c.answer(box);
            return true;
        });
        EXPECT_EQ(ask_export_choice(), c.expected);
        EXPECT_TRUE(*answered);
        shown_buttons.sort();
        EXPECT_EQ(shown_buttons, (QStringList{"All", "Just Visible"}));
    }
}

TEST(JobDialogs, RecapProjectNameKeepsTheFolderAndEndsInRcp)
{
    EXPECT_EQ(rcp_file_name("/x/out/site.e57"), "/x/out/site.rcp");
    EXPECT_EQ(rcp_file_name("/x/out/site"), "/x/out/site.rcp");
    EXPECT_EQ(rcp_file_name("/x/out/hall.2.rcp"), "/x/out/hall.2.rcp");
    EXPECT_EQ(rcp_file_name("rel.rcp"), QDir::currentPath() + "/rel.rcp");
}
