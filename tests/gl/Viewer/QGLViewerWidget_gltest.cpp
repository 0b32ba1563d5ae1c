// The viewer host under a real OpenGL context: start-up, forwarding of events and keys, resizes,
// cursors of the mouse modes, and the mode groups of the popup menu.

#include "gl/OpenGL/GL.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "gl/Viewer/ViewerBase.h"
#include "support/StreamCapture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Noxa;
using Noxa::Test::StreamCapture;

namespace {

// A viewer that records its hooks, clears to a colour and handles the keys it is told to.
class StubViewer : public ViewerBase
{
public:
    using ViewerBase::ViewerBase;

    // Logging the call in the same list as the resizes lets a test check their order as well as
    // their number.
    void initializeGL() override
    {
        calls.push_back("init");
        // The host has started GLEW and set its default state before the viewers initialise.
        float clear[4] = {0, 0, 0, 0};
        QOpenGLContext::currentContext()->functions()->glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        clear_at_init = clear[0];
    }
    void resizeGL(int w, int h) override
    {
        // The base class has to see the size as well, because the tests read it back through
        // width() and height().
        ViewerBase::resizeGL(w, h);
        calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
    }
    void paintGL() override
    {
        ++paints;
        QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
        // The colour has three different channels, so a frame with swapped channels or one left at
        // the host's own clear colour fails the pixel check.
        f->glClearColor(0.1f, 0.6f, 0.3f, 1.f);
        f->glClear(GL_COLOR_BUFFER_BIT);
    }
    void mousePressEvent(QMouseEvent*) override { calls.push_back("press"); }
    void mouseMoveEvent(QMouseEvent*) override { calls.push_back("move"); }
    // The return value decides the key's route: true ends it at the viewer, false lets the host
    // hand it to its parent. The key is logged either way.
    bool keyPressEvent(QKeyEvent* e) override
    {
        calls.push_back("key " + std::to_string(e->key()));
        return e->key() == handled_key;
    }

    std::vector<std::string> calls;
    int paints = 0;
    int handled_key = Qt::Key_H;
    // Starts at a value glGetFloatv cannot return for a clear colour in 0..1, so an initializeGL
    // that never ran can't be mistaken for a black one.
    float clear_at_init = -1.f;
};

// The main window's stand-in: records keys that reach it.
class KeyParent : public QWidget
{
public:
    std::vector<int> keys;

protected:
    // QWidget's own handler is not called, so the event stays accepted and the key ends here.
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};

// A host inside a parent, with one stub viewer, shown and exposed.
class Host : public ::testing::Test
{
protected:
    // The viewer is added and made current before the parent is shown, so the host's first GL
    // initialisation already finds it. A failed ASSERT in here makes googletest skip the test
    // body.
    void SetUp() override
    {
        parent.resize(320, 240);
        host = new QGLViewerWidget(&parent);
        host->resize(320, 240);
        viewer = new StubViewer(host);
        EXPECT_EQ(host->addViewer(viewer), 0);
        host->setCurrentViewer(0);
        {
            // The capture has to be in place before show(), since the start-up messages are
            // printed once, during the first initialisation. Its scope ends before the test body,
            // which may open a capture of its own.
            StreamCapture capture(std::cout);
            parent.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
            host->grabFramebuffer(); // makes sure the first initializeGL and paint have run
            startup_output = capture.text();
        }
        // Key events need an active window and a focused host, so both are requested before
        // waiting for activation.
        parent.activateWindow();
        host->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    }

    KeyParent parent;
    // Child widget of `parent`, which deletes it; the fixture therefore has no tear-down.
    QGLViewerWidget* host = nullptr;
    StubViewer* viewer = nullptr;
    std::string startup_output;
};

} // namespace

TEST_F(Host, FirstInitialisationStartsGlewAndTheViewers)
{
    EXPECT_NE(startup_output.find("Adding context: "), std::string::npos);
    EXPECT_NE(startup_output.find("Shader path detected: "), std::string::npos);
    EXPECT_NE(startup_output.find("Version"), std::string::npos) << "GLEW prints the driver's limits";
    EXPECT_NE(startup_output.find("QGLViewerWidget::initializeGL"), std::string::npos);
    EXPECT_NE(startup_output.find("Global Shared   context: "), std::string::npos);
    EXPECT_NE(startup_output.find("Current         context: "), std::string::npos);
    // Start-up must have registered the host's context under the thread that runs the tests.
    EXPECT_EQ(context_registry().context_of(current_thread_id()), host->context());

    // Made current before the host had a size, the viewer got its size from the first resize.
    ASSERT_GE(viewer->calls.size(), 2u);
    // "init" in first place also shows that setCurrentViewer in SetUp sent no resize while the
    // host was still uninitialised.
    EXPECT_EQ(viewer->calls[0], "init");
    EXPECT_EQ(viewer->calls[1], "resize 320x240");
    EXPECT_FLOAT_EQ(viewer->clear_at_init, 0.2f);
    EXPECT_EQ(viewer->width(), host->width());
    EXPECT_EQ(viewer->height(), host->height());

    // The raw GL queries below read whatever context is current, so the host's must be made
    // current first.
    host->makeCurrent();
    QOpenGLFunctions* f = host->context()->functions();
    GLint unpack = 0;
    f->glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    EXPECT_EQ(unpack, 1);
    EXPECT_FALSE(f->glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(f->glIsEnabled(GL_BLEND));
}

TEST_F(Host, PaintsThroughTheCurrentViewer)
{
    const QImage frame = host->grabFramebuffer();
    QDir().mkpath(NOXA_SCREENSHOT_DIR);
    frame.save(QString(NOXA_SCREENSHOT_DIR) + "/viewer_host_stub_viewer.png");
    EXPECT_GT(viewer->paints, 0);
    const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    // Expected bytes are the stub's clear colour times 255: 0.1 gives 25.5, 0.6 gives 153 and 0.3
    // gives 76.5. The tolerance of 2 absorbs the driver's rounding.
    EXPECT_NEAR(centre.red(), 26, 2);
    EXPECT_NEAR(centre.green(), 153, 2);
    EXPECT_NEAR(centre.blue(), 77, 2);
}

// X is not the stub's handled key, so it reaches both viewer and parent; H is, so it stops at the
// viewer. The viewer must see both, in the order typed.
TEST_F(Host, KeysTheViewerDoesNotHandleGoOnToTheParent)
{
    QTest::keyClick(host, Qt::Key_X);
    QTest::keyClick(host, Qt::Key_H);
    EXPECT_EQ(parent.keys, std::vector<int>({Qt::Key_X}));
    const std::vector<std::string> expected = {"key " + std::to_string(Qt::Key_X),
                                               "key " + std::to_string(Qt::Key_H)};
    // The log also holds the init and resize entries from SetUp, so only those starting with "key
    // " are compared.
    std::vector<std::string> keys;
    for (const std::string& c : viewer->calls)
        if (c.rfind("key ", 0) == 0)
            keys.push_back(c);
    EXPECT_EQ(keys, expected);
}

TEST_F(Host, MouseModeSetsCursorAndTracking)
{
    // Collects the mode messages of the whole test. The exact comparison at the end also proves
    // that mode 7 printed nothing.
    StreamCapture capture(std::cout);
    viewer->setMouseMode(ViewerBase::Pick);
    host->grabFramebuffer();
    EXPECT_EQ(host->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(host->hasMouseTracking());
    viewer->calls.clear();
    // A move with no button held, which Qt delivers to a widget only when tracking is on. Here it
    // is sent directly, so this checks the forwarding and the line above checks the tracking.
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 100), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(host, &move);
    EXPECT_EQ(viewer->calls, std::vector<std::string>({"move"}));

    viewer->setMouseMode(ViewerBase::View);
    host->grabFramebuffer();
    EXPECT_EQ(host->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_FALSE(host->hasMouseTracking());
    viewer->setMouseMode(7); // stored, nothing else changes
    host->grabFramebuffer();
    EXPECT_EQ(host->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(viewer->mouseMode(), 7);
    EXPECT_EQ(capture.text(), "Mouse Mode: Pick\nMouse Mode: View\n");
}

TEST_F(Host, ResizesReachEveryViewerAndTheResizedSignal)
{
    auto* second = new StubViewer(host);
    EXPECT_EQ(host->addViewer(second), 1);
    EXPECT_TRUE(second->calls.empty()); // added, not yet made current
    host->setCurrentViewer(1);
    // The exact match also shows that a viewer added after the host's start-up gets no
    // initializeGL call from being made current, only the size.
    EXPECT_EQ(second->calls, std::vector<std::string>({"resize 320x240"}));
    host->setCurrentViewer(1); // same size: no second resize
    EXPECT_EQ(second->calls.size(), 1u);

    // The spy watches the first viewer, which is no longer current, so the signal and the widths
    // below show that a resize is not limited to the current viewer.
    QSignalSpy resized(viewer, &ViewerBase::signalResized);
    host->resize(200, 100);
    host->grabFramebuffer();
    EXPECT_EQ(viewer->width(), 200);
    EXPECT_EQ(second->width(), 200);
    EXPECT_EQ(second->height(), 100);
    // A lower bound, as the test does not fix how many resize passes the host makes for one
    // change.
    EXPECT_GE(resized.count(), 1);
}

TEST_F(Host, ClosingEmitsClosed)
{
    QSignalSpy closed(host, &QGLViewerWidget::signalClosed);
    host->close();
    EXPECT_EQ(closed.count(), 1);
}

// Covers a host whose viewer list is empty through show, paint, key and click, and then adds a
// viewer late.
TEST(HostWithoutViewer, KeysPassAndNothingIsDrawn)
{
    KeyParent parent;
    parent.resize(160, 120);
    auto* host = new QGLViewerWidget(&parent);
    host->resize(160, 120);
    {
        StreamCapture quiet(std::cout);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        host->grabFramebuffer();
    }
    parent.activateWindow();
    host->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    QTest::keyClick(host, Qt::Key_Q);
    EXPECT_EQ(parent.keys, std::vector<int>({Qt::Key_Q}));
    QTest::mouseClick(host, Qt::LeftButton); // goes nowhere, does not crash

    // A viewer added to a host that has a size gets that size.
    auto* late = new StubViewer(host);
    host->setCurrentViewer(host->addViewer(late));
    EXPECT_EQ(late->width(), 160);
}

// An action's data packs both indices as group * 1000 + value, so value 5 of group 2 carries 2005.
// Triggering it must change that group alone and signal once.
TEST(ViewerModes, ActionDataSelectsGroupAndValue)
{
    QWidget parent;
    ViewerModes modes(&parent);
    EXPECT_EQ(modes.menu()->title(), "Popup Menu");
    QStringList names;
    for (int i = 0; i < 8; ++i)
        names << QString("value %1").arg(i);
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ(modes.addGroup(names), g);
    QSignalSpy changed(&modes, &ViewerModes::signalModeChanged);

    QAction* action = modes.actions(2).at(5);
    EXPECT_EQ(action->data().toInt(), 2005);
    action->trigger();
    EXPECT_EQ(modes.value(2), 5);
    EXPECT_EQ(modes.value(0), 0);
    EXPECT_EQ(modes.value(1), 0);
    EXPECT_EQ(changed.count(), 1);
    // The group is exclusive: checking entry 5 must have unchecked the entry for value 0.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(modes.actions(2).at(i)->isChecked(), i == 5);

    action->trigger(); // a repeat changes nothing
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(action->isChecked());

    // Group 0 still has its initial value 0, so choosing that entry is no change even though it
    // was never clicked before.
    modes.actions(0).at(0)->trigger(); // the current value again
    EXPECT_EQ(changed.count(), 1);

    QAction stray("stray");
    // Decodes to group 7, value 1, while only groups 0 to 2 exist; the slot must ignore it without
    // a signal.
    stray.setData(7001); // no group 7
    modes.slot_menu_clicked(&stray);
    EXPECT_EQ(changed.count(), 1);
}

TEST(ViewerModes, MenuDeletedByItsParentFirst)
{
    // On the heap so that it can be destroyed before `modes`, the reverse of the order in the test
    // above. Leaving the scope then also runs the destructor of `modes` with its menu already
    // gone.
    auto* parent = new QWidget;
    ViewerModes modes(parent);
    modes.addGroup({"a", "b"});
    delete parent; // takes the menu with it; the modes must not touch it afterwards
    EXPECT_EQ(modes.menu(), nullptr);
}
