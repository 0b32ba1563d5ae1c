#pragma once
// The main window's form: actions, menus, the tool box with the registration settings, the scan
// and group tree, the frame of the OpenGL viewer and the status bar. The object names are the
// handles every other part of the window uses, and the registration settings' names are keys of
// the project file, so they never change.

#include <QtCore/QObject>

class GroupTreeWidget;
class QAction;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QIdPushButtonImage;
class QLabel;
class QMainWindow;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QStatusBar;
class QVBoxLayout;
class QWidget;

namespace Noxa {
class QGLViewerWidget;
}

class Ui_MainWindow
{
public:
    QAction* mp_actionFileQuit;
    QAction* mp_actionFileCreate;
    QAction* mp_actionFileLoad;
    QAction* mp_actionHelpAbout;
    QAction* mp_actionEditUndo;
    QAction* mp_actionEditRedo;
    QAction* mp_actionViewShowScanPositions;
    QAction* mp_actionHelpTutorials;
    QAction* mp_actionViewColorsPerScan;
    QAction* mp_actionViewColorsTrueColors;
    QAction* mp_actionViewRotateAroundTarget;
    QAction* mp_actionFileImportASCII;
    QAction* mp_actionFileImportE57;
    QAction* mp_actionFileImportBLK;
    QAction* mp_actionRegistrationSaveSnapshot;
    QAction* mp_actionFileImportRTC;
    QAction* mp_actionHelpShowLog;
    QAction* mp_actionRegisterExpertMode;
    QAction* mp_actionRegistrationRestoreSnapshot;
    QAction* mp_actionEditManageCleanups;
    QAction* mp_actionViewShowAttractionLines;
    QAction* mp_actionViewToggleShowSelection;
    QAction* mp_actionRegistrationStatistics;
    QAction* mp_actionViewToggleMoveSelection;

    QWidget* centralwidget;
    QVBoxLayout* verticalLayout_3;
    QScrollArea* mp_scroll_toolbox; // the tool box, scrolled sideways in a narrow window
    QWidget* mp_widget_toolbox;
    QHBoxLayout* horizontalLayout_8;

    QGroupBox* mp_gb_move;
    QHBoxLayout* mp_horizontalLayoutMove;
    QIdPushButtonImage* mp_b_snap_scans;
    QIdPushButtonImage* mp_b_snap_groups;
    QGridLayout* gridLayout;
    QLabel* mp_l_probing_density;
    QHBoxLayout* horizontalLayout_6;
    QComboBox* mp_cb_probing_density;
    QDoubleSpinBox* mp_sb_probing_density;
    QLabel* mp_l_proximity;
    QHBoxLayout* horizontalLayout;
    QComboBox* mp_cb_proximity;
    QDoubleSpinBox* mp_sb_proximity;
    QLabel* mp_l_registration_sampling;
    QHBoxLayout* horizontalLayout_7;
    QComboBox* mp_cb_registration_sampling;
    QDoubleSpinBox* mp_sb_registration_sampling;
    QPushButton* mp_b_preview_update;

    QGroupBox* mp_gb_modify;
    QHBoxLayout* horizontalLayout_5;
    QIdPushButtonImage* mp_b_scan_level;
    QIdPushButtonImage* mp_b_cleanup;

    QGroupBox* mp_gb_manage;
    QHBoxLayout* horizontalLayout_3;
    QIdPushButtonImage* mp_b_registration_statistics;
    QIdPushButtonImage* mp_b_cleanup_manager;
    QIdPushButtonImage* mp_b_next_scan;
    QIdPushButtonImage* mp_b_top_view;

    QGroupBox* mp_gb_export;
    QHBoxLayout* horizontalLayout_4;
    QIdPushButtonImage* mp_b_export_e57;
    QIdPushButtonImage* mp_b_export_rcp;

    QSpacerItem* horizontalSpacer;

    QWidget* mp_widget_left_and_frame_gl;
    QHBoxLayout* horizontalLayout_2;
    GroupTreeWidget* mp_tw_scan_positions;
    QFrame* mp_frame_gl_widget;
    QGridLayout* gridLayout_2;
    Noxa::QGLViewerWidget* mp_gl_viewer_widget;

    QMenuBar* mp_menuBar;
    QMenu* menu;
    QMenu* mp_menuFile;
    QMenu* mp_menu_import;
    QMenu* mp_menuEdit;
    QMenu* mp_menuView;
    QMenu* mp_menuViewColors;
    QMenu* mp_menuRegister;

    QStatusBar* mp_statusBar;

    // Creates everything on the window (whose object name becomes "MainWindow" unless it has one)
    // and sets the texts.
    void setupUi(QMainWindow* MainWindow);
    // Sets every text, tool-tip, shortcut, title and item text.
    void retranslateUi(QMainWindow* MainWindow);

private:
    void setupActions(QMainWindow* window);
    void setupToolBox();
    void setupRegisterBox();
    void setupLowerArea();
    void setupMenus(QMainWindow* window);
    void retranslateActions();
    void retranslateToolBox();
};
