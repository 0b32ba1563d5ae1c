#pragma once
// The frame of the panels that lie over the main window instead of opening as windows: a plain
// widget that fills its parent and shows its form as a centred column on a translucent dark
// background. The form host sits between a top spacer as tall as the main window's tool bar plus
// 60 pixels and a bottom spacer of 50 pixels.
//
//   class MyPanel : public OverlayPanel {
//       MyPanel(QWidget* parent, QWidget* toolbox) : OverlayPanel(parent, toolbox, 40) {
//           PanelColumn column(formHost(), "MyForm");   // the centred column of Parts' forms
//           ...
//       }
//       bool fillContent() override;                    // false: the panel stays hidden
//   };
//
// The owner connects the viewer's signalResized to slotParentResized and calls slotShow.

#include <QWidget>

class QHBoxLayout;
class QPushButton;
class QSpacerItem;
class QTreeWidget;
class QVBoxLayout;

namespace Noxa {

class OverlayPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kBackgroundAlpha = 180;
    static constexpr int kToolboxGap = 60;
    static constexpr int kBottomSpace = 50;

    // Built hidden. `toolbox` (not owned) is the main window's tool bar widget; `initialTop` is the
    // top spacer's height until the panel first fits itself.
    OverlayPanel(QWidget* parent, QWidget* toolbox, int initialTop);

    // The widget the panel's form is set up on.
    QWidget* formHost() const { return m_formHost; }
    QWidget* backgroundWidget() const { return m_background; }
    // Height of the space above the form host.
    int topSpace() const;

public slots:
    void slotParentResized();
    void slotHide();
    void slotShow();

protected:
    // Fills the panel's content before it shows; false keeps it hidden.
    virtual bool fillContent() { return true; }
    void fitToParent();

private:
    QWidget* m_toolbox;
    QWidget* m_background;
    QWidget* m_formHost;
    QVBoxLayout* m_innerLayout;
    QSpacerItem* m_topSpacer;
};

// The form layout the cleanup manager, the statistics and the snapshot chooser share: a content
// column `widget` (at most 640 pixels wide) centred between two expanding spacers, holding the
// panel's tree above a row of buttons.
struct PanelColumn
{
    static constexpr int kMaxWidth = 640;

    PanelColumn(QWidget* host, const QString& formName);

    // A tree of whole-row selection with these column headers, all stretching but the last
    // section, expanding in both directions; placed above the button row.
    QTreeWidget* addTree(const char* name, const QStringList& headers);
    // Places a widget above the button row.
    void addWidget(QWidget* widget);
    // Appends a button to the button row.
    QPushButton* addButton(const QString& text, const char* name);

    QWidget* column;        // "widget"
    QVBoxLayout* vertical;  // "verticalLayout": tree, then the button row
    QHBoxLayout* buttonRow; // "horizontalLayout_3"
};

} // namespace Noxa
