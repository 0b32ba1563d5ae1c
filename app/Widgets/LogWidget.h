#pragma once
// The log viewer: a translucent panel over the lower half of its parent that shows the messages of
// this run (INFO and above, collected through the logging callback "LogWidgetCallback") or one of
// the 15 newest log files of earlier runs. Its constructor opens this run's log file
// "yyyy-MM-dd_HH-mm-ss_<program>.log" in the log folder.
//
// Messages arrive on every thread that logs; they are kept under a mutex, and the widgets are only
// touched on the GUI thread (other threads post a queued refresh).

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <mutex>
#include <string>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

namespace Noxa {

namespace Log {
struct Message;
}

class LogWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxEarlierLogs = 15;

    // `start` names this run's log file (the current time by default).
    LogWidget(const QString& log_folder, const QString& app_name, QWidget* parent,
              const QDateTime& start = QDateTime::currentDateTime());
    ~LogWidget() override;

    // This run's log file; empty when the folder could not be made or the file not opened.
    const QString& runLogFile() const { return m_run_log_opened ? m_run_log_path : m_no_file; }
    QComboBox* logChoice() const { return mp_cb_logs; }
    QPlainTextEdit* textView() const { return mp_te_log; }

public slots:
    void slotParentResized();
    void slotHide();
    void slotShow();
    void slotUpdateLog();

private:
    struct MessageRecord
    {
        int verbosity;
        std::string filename;
        unsigned line;
        std::string preamble;
        std::string indentation;
        std::string prefix;
        std::string message;
    };

    static void onLogMessage(void* user_data, const Log::Message& message);

    void buildLayout();
    void listEarlierLogs(const QString& folder, const QString& app_name);
    void fitToParent();
    QString sessionText() const;
    QString earlierLogText(int index) const;

    QVBoxLayout* mp_layout;
    QSpacerItem* mp_spacer_top;
    QVBoxLayout* mp_panel_layout;
    QWidget* mp_widget;
    QPlainTextEdit* mp_te_log;
    QHBoxLayout* mp_row;
    QSpacerItem* mp_spacer_row;
    QPushButton* mp_b_close;
    QLabel* mp_l_displayed;
    QComboBox* mp_cb_logs;

    mutable std::mutex m_mutex;
    std::vector<MessageRecord> m_messages; // guarded by m_mutex

    QString m_run_log_path;
    bool m_run_log_opened = false;
    QString m_no_file;
};

} // namespace Noxa
