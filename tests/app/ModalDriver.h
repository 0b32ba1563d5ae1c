#pragma once
// Answers the modal dialogs that the code under test opens (file dialogs, message boxes, input
// dialogs), so that GUI tests drive the same paths a user does. Call the answer before the code
// that opens the dialog: it waits on the event loop for the next modal widget and answers it.

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace Noxa {
namespace Test {

// Puts `entry` (a path, or several quoted names) into a file dialog's name field. Qt's own file
// dialog leaves that field as it is while it has the keyboard focus, and whether it has it depends
// on when the window system activated the dialog; the focus is taken away first so that the entry
// always lands.
inline void select_in_file_dialog(QFileDialog* dialog, const QString& entry)
{
    QWidget* focus = QApplication::focusWidget();
    if (focus && dialog->isAncestorOf(focus))
        focus->clearFocus();
    dialog->selectFile(entry);
}

// Every visible modal dialog rejected; true when there was one.
inline bool reject_open_modal_dialogs()
{
    bool any = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (!dialog || !dialog->isVisible() || !dialog->isModal())
            continue;
        QTextStream(stderr) << "Closing the dialog left open: \"" << dialog->windowTitle() << "\" ("
                            << dialog->metaObject()->className() << ")\n";
        dialog->reject();
        any = true;
    }
    return any;
}

// The property by which stop_answering() finds a waiter's timer.
constexpr const char* kWaiterProperty = "noxaModalWaiter";

// Runs `answer` on each modal widget that shows until it returns true (within `timeout_ms`), so a
// waiter for one kind of dialog never swallows another kind. Returns a flag that is set once it
// answered. A waiter that gives up fails the running test and from then on rejects every modal
// dialog that is or comes open, so that the test ends on its own checks instead of hanging in a
// dialog that showed too late to be answered. A waiter that is not `required` (one for a dialog that
// may not open) just stops; stop_answering() ends it at once, once the step that might have opened
// the dialog has returned. Every waiter stops when its test ends.
inline std::shared_ptr<bool> answer_modal_when(std::function<bool(QWidget*)> answer, int timeout_ms = 20000,
                                               bool required = true)
{
    auto answered = std::make_shared<bool>(false);
    auto timer = new QTimer(qApp);
    timer->setProperty(kWaiterProperty, QVariant::fromValue(quintptr(answered.get())));
    auto waited = std::make_shared<int>(0);
    auto gave_up = std::make_shared<bool>(false);
    timer->setInterval(10);
    // A waiter belongs to the test that made it: once that test has ended it answers nothing, so it
    // cannot take a dialog of the next test.
    const ::testing::TestInfo* const test = ::testing::UnitTest::GetInstance()->current_test_info();
    QObject::connect(timer, &QTimer::timeout,
                     [timer, answer, answered, waited, gave_up, timeout_ms, required, test] {
                         if (::testing::UnitTest::GetInstance()->current_test_info() != test) {
                             timer->stop();
                             timer->deleteLater();
                             return;
                         }
                         if (*gave_up) {
                             reject_open_modal_dialogs();
                             return;
                         }
                         QWidget* modal = QApplication::activeModalWidget();
                         if (modal && modal->isVisible() && answer(modal)) {
                             timer->stop();
                             timer->deleteLater();
                             *answered = true;
                             return;
                         }
                         *waited += 10;
                         if (*waited > timeout_ms && !required) {
                             timer->stop();
                             timer->deleteLater();
                         } else if (*waited > timeout_ms) {
                             *gave_up = true;
                             ADD_FAILURE() << "No dialog to answer came within " << timeout_ms << " ms";
                             reject_open_modal_dialogs();
                         }
                     });
    timer->start();
    return answered;
}

// Ends the waiter that `waiter` (a flag answer_modal_when returned) belongs to, whether it answered
// or not: it can then take no dialog of a later step.
inline void stop_answering(const std::shared_ptr<bool>& waiter)
{
    const quintptr id = quintptr(waiter.get());
    for (QTimer* timer : qApp->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (timer->property(kWaiterProperty).value<quintptr>() == id) {
            timer->stop();
            timer->deleteLater();
        }
    }
}

// Runs `answer` on the next modal widget that shows, whatever it is.
inline std::shared_ptr<bool> answer_next_modal(std::function<void(QWidget*)> answer, int timeout_ms = 20000,
                                               bool required = true)
{
    return answer_modal_when(
        [answer](QWidget* w) {
            answer(w);
            return true;
        },
        timeout_ms, required);
}

// A file dialog answered with `path` (a file, or a folder for folder dialogs) and accepted.
inline std::shared_ptr<bool> answer_file_dialog(const QString& path)
{
    return answer_modal_when([path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return false;
        select_in_file_dialog(dialog, path);
        static_cast<QDialog*>(dialog)->accept(); // public on QDialog only
        return true;
    });
}

// A file dialog answered with several files of one folder.
inline std::shared_ptr<bool> answer_files_dialog(const QString& folder, const QStringList& names)
{
    return answer_modal_when([folder, names](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return false;
        dialog->setDirectory(folder);
        QStringList quoted;
        for (const QString& name : names)
            quoted << QLatin1Char('"') + name + QLatin1Char('"');
        select_in_file_dialog(dialog, quoted.join(QLatin1Char(' ')));
        static_cast<QDialog*>(dialog)->accept(); // public on QDialog only
        return true;
    });
}

// Any modal dialog rejected (Cancel).
inline std::shared_ptr<bool> reject_next_modal()
{
    return answer_next_modal([](QWidget* w) {
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
    });
}

// An input dialog answered with `text` and accepted.
inline std::shared_ptr<bool> answer_text_input(const QString& text)
{
    return answer_modal_when([text](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        if (!dialog)
            return false;
        dialog->setTextValue(text);
        dialog->accept();
        return true;
    });
}

// A message box answered by clicking the button with `text` (the default button when empty).
inline std::shared_ptr<bool> answer_message_box(const QString& text = QString())
{
    return answer_modal_when([text](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box)
            return false;
        for (QAbstractButton* button : box->buttons()) {
            if (text.isEmpty() || button->text() == text) {
                button->click();
                return true;
            }
        }
        return false;
    });
}

} // namespace Test
} // namespace Noxa
