#pragma once
// The start screen: a panel over the scan tree and the viewer that offers to create or load a
// project and lists the recent projects as links. Hidden until the window is ready; the project
// commands hide it again.

#include <QString>
#include <QWidget>

class QIdPushButtonImage;
class QLabel;
class QTextEdit;

namespace Noxa {

class RecentFiles;

class GetStartedWidget : public QWidget
{
    Q_OBJECT

public:
    // `recent` is not owned and must outlive the widget.
    GetStartedWidget(RecentFiles* recent, QWidget* parent);
    ~GetStartedWidget() override;

    QIdPushButtonImage* createButton() const { return mp_b_create; }
    QIdPushButtonImage* loadButton() const { return mp_b_load; }
    QLabel* recentFilesLabel() const { return mp_l_recent_files; }
    QTextEdit* createText() const { return mp_te_create; }
    QTextEdit* loadText() const { return mp_te_load; }

    // The descriptions beside the two buttons, under the headings "Create" and "Load".
    void setTexts(const QString& create_text, const QString& load_text);
    // Rebuilds the recent-project list (newest first); empty without recent projects.
    void updateRecentFiles();

    // The rich text of one description: the heading at 18 point, a small gap and the text.
    static QString description_html(const QString& heading, const QString& text);

signals:
    void signalOpenRecent(QString _path);

public slots:
    void slotShow();
    void slotHide();
    void slotParentResized();

protected slots:
    void slotRecentFileClicked(const QString& _link);

private:
    void setupForm(QWidget* content);

    RecentFiles* m_recent;
    QIdPushButtonImage* mp_b_create = nullptr;
    QIdPushButtonImage* mp_b_load = nullptr;
    QTextEdit* mp_te_create = nullptr;
    QTextEdit* mp_te_load = nullptr;
    QLabel* mp_l_recent_files = nullptr;
};

} // namespace Noxa
