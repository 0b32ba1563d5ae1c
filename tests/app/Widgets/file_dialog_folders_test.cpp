// The program's file dialogs and new folders. Qt's own "Create New Folder" in its file dialog dies
// when a name that cannot be used ("a/b") is refused and Return comes twice at once (the replay
// below, where the dialog offers it, brings the test down with it): no dialog of the program
// offers new folders, rename or delete.

#include "app/Data/AppData.h"
#include "app/ModalDriver.h"
#include "app/Widgets/ImportDialogRTC.h"
#include "app/Widgets/JobDialogs.h"
#include "app/Widgets/MainWindow.h"
#include "app/WindowTestSuite.h"
#include "support/LogCapture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Noxa;
using namespace Noxa::Test;

namespace {

// The steps replayed in an open dialog, as a user types them: "Create New Folder", "a/b", Return
// (the dialog says the name cannot be used), Escape; "Create New Folder" again, "a/b", then Return
// twice at once; then the dialog is cancelled. Every step waits for the widget it needs.
class NewFolderReplay
{
public:
    struct Seen
    {
        bool dialog = false;             // a file dialog showed
        bool new_folder_offered = false; // its "Create New Folder" button was enabled
        int name_refusals = 0;           // message boxes answered
        bool done = false;
    };

    explicit NewFolderReplay(std::shared_ptr<Seen> seen) : m_seen(std::move(seen)) {}

    // Starts ticking on the event loop; each tick does the step whose condition holds.
    void start() { schedule(); }

private:
    enum class Step { Dialog, FirstEditor, FirstRefusal, SecondFolder, SecondEditor, Refusals, Cancel };

    void schedule()
    {
        // a fresh timer each time: a step that runs a nested loop (a message box) keeps its own
        // timer busy, never the next tick's
        auto self = std::make_shared<NewFolderReplay>(*this);
        QTimer::singleShot(5, qApp, [self]() { self->tick(); });
    }

    QFileDialog* dialog() const
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                return d;
        return nullptr;
    }
    static QMessageBox* messageBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }
    // The name editor the dialog opened in one of its views.
    static QLineEdit* nameEditor(QFileDialog* d)
    {
        for (QLineEdit* edit : d->findChildren<QLineEdit*>())
            if (edit->isVisible() && edit->parentWidget() &&
                qobject_cast<QAbstractItemView*>(edit->parentWidget()->parentWidget()))
                return edit;
        return nullptr;
    }
    static QAbstractItemView* shownView(QFileDialog* d)
    {
        for (auto* view : d->findChildren<QAbstractItemView*>())
            if (view->isVisible() && (view->objectName() == "treeView" || view->objectName() == "listView"))
                return view;
        return nullptr;
    }
    static QToolButton* newFolderButton(QFileDialog* d)
    {
        return d->findChild<QToolButton*>(QStringLiteral("newFolderButton"));
    }

    void tick()
    {
        if (m_seen->done)
            return;
        if (++m_ticks > 6000) { // 30 s at least
            ADD_FAILURE() << "The replay did not get past step " << int(m_step);
            reject_open_modal_dialogs();
            m_seen->done = true;
            return;
        }
        QFileDialog* d = dialog();
        switch (m_step) {
        case Step::Dialog: {
            if (!d || QApplication::activeModalWidget() != d)
                break;
            m_seen->dialog = true;
            QToolButton* button = newFolderButton(d);
            m_seen->new_folder_offered = button && button->isVisible() && button->isEnabled();
            if (!m_seen->new_folder_offered) {
                m_step = Step::Cancel;
                break;
            }
            button->click();
            m_step = Step::FirstEditor;
            break;
        }
        case Step::FirstEditor:
        case Step::SecondEditor: {
            QLineEdit* edit = d ? nameEditor(d) : nullptr;
            if (!edit)
                break;
            QTest::keyClicks(edit, QStringLiteral("a/b"));
            const bool second = m_step == Step::SecondEditor;
            m_step = second ? Step::Refusals : Step::FirstRefusal;
            schedule();
            if (second) {
                // the second Return comes before the first has been handled
                QCoreApplication::postEvent(edit,
                                            new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
                if (QAbstractItemView* view = shownView(d))
                    QCoreApplication::postEvent(
                        view, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
            }
            QTest::keyClick(edit, Qt::Key_Return); // a refusal runs its box from here
            return;
        }
        case Step::FirstRefusal: {
            QMessageBox* box = messageBox();
            if (!box)
                break;
            ++m_seen->name_refusals;
            m_step = Step::SecondFolder;
            schedule();
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        case Step::SecondFolder: {
            if (!d || QApplication::activeModalWidget() != d)
                break;
            QToolButton* button = newFolderButton(d);
            if (!button || !button->isEnabled())
                break;
            button->click();
            m_step = Step::SecondEditor;
            break;
        }
        case Step::Refusals: {
            // any box still open is answered; the dialog is cancelled once it is the modal again
            if (QMessageBox* box = messageBox()) {
                ++m_seen->name_refusals;
                schedule();
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            if (++m_quiet < 20) // 100 ms without a box
                break;
            m_step = Step::Cancel;
            break;
        }
        case Step::Cancel:
            if (d) {
                d->reject();
                m_seen->done = true;
                return;
            }
            break;
        }
        schedule();
    }

    std::shared_ptr<Seen> m_seen;
    Step m_step = Step::Dialog;
    int m_ticks = 0;
    int m_quiet = 0;
};

std::shared_ptr<NewFolderReplay::Seen> replay_new_folder()
{
    auto seen = std::make_shared<NewFolderReplay::Seen>();
    NewFolderReplay(seen).start();
    return seen;
}

// The folders in `path`.
QStringList folders_in(const QString& path)
{
    return QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

class FileDialogFolders : public WindowTestSuite
{
protected:
    void SetUp() override { QSettings().clear(); }
    QTemporaryDir tmp;
};

// Every file dialog of the program, replayed several times: none offers a new folder, rename or
// delete, none makes a folder, and none brings the program down.
TEST_F(FileDialogFolders, NoDialogMakesAFolderAndTheReplayNeverBringsItDown)
{
    MainWindow window;
    const QString projects = tmp.filePath("projects");
    ASSERT_TRUE(QDir().mkpath(projects));
    ASSERT_TRUE(AppData::instance().createProject(projects + "/site.tgx"));
    AppData::instance().clear();
    ASSERT_TRUE(window.slotLoadProject(projects + "/site.tgx"));

    struct Case
    {
        const char* what;
        std::function<void(const QString& folder)> open;
    };
    const Case cases[] = {
        {"text import", [](const QString& f) { ask_import_files(nullptr, ImportFileType::Text, f); }},
        {"E57 import", [](const QString& f) { ask_import_files(nullptr, ImportFileType::E57, f); }},
        {"RTC360 project", [](const QString& f) { ImportDialogRTC::askProjectFile(nullptr, f); }},
        {"E57 export folder", [](const QString& f) { ask_e57_export_folder(nullptr, f); }},
        {"ReCap project", [](const QString& f) { ask_rcp_export_file(nullptr, f); }},
        // the project dialogs start in the folder of the most recent project
        {"Load", [&window](const QString&) { window.slotLoadProject(); }},
        {"Create", [&window](const QString&) { window.slotFileCreateProject(); }},
    };
    for (const Case& c : cases) {
        const bool project_dialog = QByteArray(c.what) == "Load" || QByteArray(c.what) == "Create";
        const QString folder = project_dialog ? projects : tmp.filePath(QString::fromLatin1(c.what));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QStringList before = folders_in(folder);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(i));
            const auto seen = replay_new_folder();
            c.open(folder);
            ASSERT_TRUE(QTest::qWaitFor([&] { return seen->done; }, 60000));
            EXPECT_TRUE(seen->dialog);
            EXPECT_FALSE(seen->new_folder_offered);
            EXPECT_EQ(folders_in(folder), before);
        }
    }
    EXPECT_EQ(AppData::instance().projectPath(), QDir(projects).absoluteFilePath("site.tgx"));
}

} // namespace
