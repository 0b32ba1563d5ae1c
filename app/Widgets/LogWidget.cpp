/*
 * Collects log messages of this run in memory and shows them, or the text of an earlier log file,
 * in one text view. The logging callback appends a record under the mutex and then asks for a
 * refresh, directly on the widget's thread and queued from any other. The refresh rebuilds the
 * whole text from the choice in the combo box, and does nothing while the viewer is hidden. Only
 * the viewer held in g_instance takes messages, so it is set before the callback is registered and
 * cleared before the callback is removed.
 */
#include "app/Widgets/LogWidget.h"

#include "app/Startup/LogFolder.h"
#include "platform/log/Log.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextStream>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>
#include <iostream>

namespace Noxa {

namespace {

constexpr const char* kCallbackId = "LogWidgetCallback";

// The one live viewer; the callback is registered for it alone.
std::atomic<LogWidget*> g_instance{nullptr};

} // namespace

LogWidget::LogWidget(const QString& log_folder, const QString& app_name, QWidget* parent,
                     const QDateTime& start)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("LogWidget"));
    // An explicit hide keeps the viewer closed when its parent is shown, and makes slotUpdateLog
    // return early for messages logged meanwhile.
    hide();
    setAttribute(Qt::WA_MouseTracking);
    setAttribute(Qt::WA_NoSystemBackground);
    buildLayout();

    mp_cb_logs->addItem(QStringLiteral("Current Session"));
    // Set before the list is filled, because listEarlierLogs leaves out this run's own file by
    // comparing paths.
    m_run_log_path = QDir(log_folder).absoluteFilePath(runLogFileName(start, app_name));
    listEarlierLogs(log_folder, app_name);
    mp_cb_logs->setCurrentIndex(0);
    // Connected after the list is filled, so the insertions trigger no refresh.
    connect(mp_cb_logs, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &LogWidget::slotUpdateLog);

    // Without a folder the run goes on without a log file; the viewer still collects messages.
    if (ensurePrivateFolder(log_folder))
        m_run_log_opened = openRunLogFile(m_run_log_path);

    g_instance = this;
    Log::add_callback(kCallbackId, &LogWidget::onLogMessage, this, Log::Verbosity_INFO);
}

LogWidget::~LogWidget()
{
    // After remove_callback returns no callback runs any more; queued refreshes die with us.
    LogWidget* self = this;
    // Fails when a newer viewer has replaced this one in g_instance; the callback id is then left
    // registered.
    if (g_instance.compare_exchange_strong(self, nullptr))
        Log::remove_callback(kCallbackId);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

void LogWidget::buildLayout()
{
    mp_layout = new QVBoxLayout(this);
    mp_layout->setContentsMargins(0, 0, 0, 0);
    mp_spacer_top = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    mp_layout->addItem(mp_spacer_top);

    mp_widget = new QWidget(this);
    mp_widget->setObjectName(QStringLiteral("mp_widget"));
    mp_panel_layout = new QVBoxLayout(mp_widget);
    mp_row = new QHBoxLayout();
    mp_l_displayed = new QLabel(QStringLiteral("Displayed Log: "), mp_widget);
    mp_cb_logs = new QComboBox(mp_widget);
    mp_cb_logs->setMinimumWidth(150);
    mp_b_close = new QPushButton(QStringLiteral("Close Log Viewer"), mp_widget);
    mp_b_close->setMinimumWidth(150);
    connect(mp_b_close, &QPushButton::clicked, this, &LogWidget::slotHide);
    mp_spacer_row = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    mp_row->addWidget(mp_l_displayed);
    mp_row->addWidget(mp_cb_logs);
    mp_row->addWidget(mp_b_close);
    mp_row->addItem(mp_spacer_row);
    mp_panel_layout->addLayout(mp_row);

    mp_te_log = new QPlainTextEdit(mp_widget);
    mp_te_log->setObjectName(QStringLiteral("mp_te_log"));
    mp_te_log->setReadOnly(true);
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::TypeWriter);
    mp_te_log->setFont(font);
    mp_panel_layout->addWidget(mp_te_log);
    mp_layout->addWidget(mp_widget);

    // The transparent background reaches the child widgets too; the name selector below limits the
    // dark one to the panel.
    setStyleSheet(QStringLiteral("background-color: rgba(0,0,0,0)"));
    mp_widget->setStyleSheet(QStringLiteral("QWidget#mp_widget {background-color: rgba(0,0,0,180)}"));
}

void LogWidget::listEarlierLogs(const QString& folder, const QString& app_name)
{
    const QDir dir(folder);
    // With 20 names the loop runs from 5 to 19; with 3 it starts at 0. Skipped names still count
    // towards the limit.
    const QStringList names = runLogFiles(folder, app_name);
    // Oldest first; each is inserted right under "Current Session", so the newest ends up on top.
    for (int i = std::max(0, int(names.size()) - kMaxEarlierLogs); i < names.size(); ++i) {
        // A name like "yyyy-MM-dd_HH-mm-ss_program.log" gives three parts, and the first two
        // become the label. Another underscore in the name makes it four, and the file is not
        // listed.
        const QStringList parts = names[i].split(QLatin1Char('_'));
        const QString path = dir.absoluteFilePath(names[i]);
        if (parts.size() != 3 || path == m_run_log_path)
            continue;
        mp_cb_logs->insertItem(1, parts[0] + QLatin1Char('_') + parts[1], path);
    }
}

void LogWidget::onLogMessage(void* user_data, const Log::Message& message)
{
    auto* self = static_cast<LogWidget*>(user_data);
    if (g_instance.load() != self)
        return;
    {
        // The lock ends with this block: sessionText takes the same non-recursive mutex, so a
        // direct refresh under it would deadlock.
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_messages.push_back({message.verbosity, message.filename ? message.filename : "", message.line,
                                    message.preamble, message.indentation, message.prefix, message.message});
    }
    if (QThread::currentThread() == self->thread())
        self->slotUpdateLog();
    else
        QMetaObject::invokeMethod(self, "slotUpdateLog", Qt::QueuedConnection);
}

void LogWidget::slotParentResized()
{
    if (isVisible())
        fitToParent();
}

void LogWidget::slotHide()
{
    hide();
}

void LogWidget::slotShow()
{
    // Shown first, since slotUpdateLog skips a hidden viewer.
    show();
    slotUpdateLog();
    fitToParent();
}

void LogWidget::slotUpdateLog()
{
    if (isHidden())
        return;
    const int index = mp_cb_logs->currentIndex();
    // Index 0 is the current session; -1, no selection, shows it as well.
    mp_te_log->setPlainText(index <= 0 ? sessionText() : earlierLogText(index));
}

QString LogWidget::sessionText() const
{
    std::string text = "Current session\n\n";
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const MessageRecord& m : m_messages)
        text += m.preamble + m.indentation + m.prefix + m.message + "\n";
    return QString::fromStdString(text);
}

QString LogWidget::earlierLogText(int index) const
{
    const QString path = mp_cb_logs->itemData(index).toString();
    // Written to standard output: an INFO message through Log would come back to onLogMessage,
    // refresh the view and load this file again.
    std::cout << "Load log file: " << path.toStdString() << std::endl;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString text = QStringLiteral("Session ") + mp_cb_logs->itemText(index) + QStringLiteral("\n\n");
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd())
        text += in.readLine() + QLatin1Char('\n');
    return text;
}

void LogWidget::fitToParent()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    // Equal minimum and maximum fix the panel at half the parent's height, 400 for 801; the
    // expanding spacer above pushes it to the bottom.
    mp_widget->setMinimumHeight(parent->height() / 2);
    mp_widget->setMaximumHeight(parent->height() / 2);
    resize(parent->size());
}

} // namespace Noxa
