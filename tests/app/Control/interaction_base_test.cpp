// The interaction mode base: keys, modifier keys and their order of effects, radius and target.

#include "app/Control/InteractionBase.h"
#include "support/StreamCapture.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Noxa;
using Noxa::Test::StreamCapture;

namespace {

// Records its hook calls; takes the keys it is given as its own.
class RecordingMode : public InteractionBase
{
public:
    // The capture is only borrowed: it must outlive the mode, because modifiersChanged() reads it.
    RecordingMode(std::vector<int> own_keys, StreamCapture* out)
        : InteractionBase(nullptr), m_own_keys(std::move(own_keys)), m_out(out)
    {
    }

    void modifiersChanged(int modifier, bool on) override
    {
        // What had happened by the time the hook ran.
        calls.push_back("modifiers " + std::to_string(modifier) + (on ? " on" : " off") + " [" +
                        m_out->text() + "]");
    }
    // The key is recorded before the answer is given, so declined keys show up in calls as well.
    // Returning true claims the key, and handleKeyPress() then skips its modifier handling.
    bool keyPress(int key) override
    {
        calls.push_back("key " + std::to_string(key));
        return std::find(m_own_keys.begin(), m_own_keys.end(), key) != m_own_keys.end();
    }

    std::vector<std::string> calls;

private:
    std::vector<int> m_own_keys;
    StreamCapture* m_out;
};

// The event goes straight to the handler, with no event loop. It carries Qt::NoModifier even for
// Shift, so the mode has to recognise a modifier by its key code and not by the event's modifier
// state.
bool press(InteractionBase& mode, int key)
{
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    return mode.handleKeyPress(&e);
}

bool release(InteractionBase& mode, int key)
{
    QKeyEvent e(QEvent::KeyRelease, key, Qt::NoModifier);
    return mode.handleKeyRelease(&e);
}

} // namespace

TEST(InteractionBase, ModifierKeysBecomeOneHookCall)
{
    struct Case
    {
        int key;
        bool handled;
        // The Qt::KeyboardModifier value handed to the hook, which differs from the key code:
        // Qt::Key_Shift arrives as Qt::ShiftModifier, 0x02000000.
        int flag;
        const char* pressed;
        const char* released;
    };
    // Meta is treated like the letter A: not handled, no signal and no output.
    const Case cases[] = {
        {Qt::Key_Shift, true, 0x02000000, "Shift pressed\n", "Shift released\n"},
        {Qt::Key_Control, true, 0x04000000, "Control pressed\n", "Control released\n"},
        {Qt::Key_Alt, true, 0x08000000, "Alt pressed\n", "Alt released\n"},
        {Qt::Key_Meta, false, 0, "", ""},
        {Qt::Key_A, false, 0, "", ""},
    };
    for (const Case& c : cases) {
        StreamCapture out(std::cout);
        // With no keys of its own the mode declines each one, which lets the base go on to its
        // modifier handling.
        RecordingMode mode({}, &out);
        QSignalSpy changed(&mode, &InteractionBase::signalChanged);
        EXPECT_EQ(press(mode, c.key), c.handled) << c.key;
        // take() also empties the capture, so the next check sees only the release line and the
        // hook for "off" again records empty brackets.
        EXPECT_EQ(out.take(), c.pressed);
        EXPECT_EQ(release(mode, c.key), c.handled);
        EXPECT_EQ(out.take(), c.released);
        EXPECT_EQ(changed.count(), c.handled ? 2 : 0);
        // The key appears once although it is pressed and released, because a release does not
        // call keyPress().
        std::vector<std::string> expected = {"key " + std::to_string(c.key)};
        if (c.handled) {
            // The hook runs first, before the signal and the line of output.
            expected.push_back("modifiers " + std::to_string(c.flag) + " on []");
            expected.push_back("modifiers " + std::to_string(c.flag) + " off []");
        }
        EXPECT_EQ(mode.calls, expected);
    }
}

TEST(InteractionBase, AKeyTheModeTakesIsNotAModifierChange)
{
    StreamCapture out(std::cout);
    RecordingMode mode({Qt::Key_Shift, Qt::Key_A}, &out);
    QSignalSpy changed(&mode, &InteractionBase::signalChanged);
    EXPECT_TRUE(press(mode, Qt::Key_Shift));
    EXPECT_TRUE(press(mode, Qt::Key_A));
    // Claiming Shift suppresses the hook, the signal and the printed line together.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(out.text(), "");
    // There is no release hook: the release of Shift still reports the modifier going off.
    EXPECT_TRUE(release(mode, Qt::Key_Shift));
    EXPECT_FALSE(release(mode, Qt::Key_A));
    const std::vector<std::string> expected = {"key " + std::to_string(Qt::Key_Shift),
                                               "key " + std::to_string(Qt::Key_A),
                                               "modifiers " + std::to_string(0x02000000) + " off []"};
    EXPECT_EQ(mode.calls, expected);
    EXPECT_EQ(changed.count(), 1);
}

TEST(InteractionBase, SignalPrecedesTheLineOfOutput)
{
    StreamCapture out(std::cout);
    InteractionBase mode(nullptr);
    // This start value tells a signal that was never emitted apart from one emitted while the
    // output was still empty.
    std::string at_signal = "not emitted";
    // The lambda runs inside the emit, so it sees what had been printed at that very moment.
    QObject::connect(&mode, &InteractionBase::signalChanged, [&]() { at_signal = out.text(); });
    EXPECT_TRUE(press(mode, Qt::Key_Control));
    EXPECT_EQ(at_signal, "");
    EXPECT_EQ(out.text(), "Control pressed\n");
}

TEST(InteractionBase, NewModeHasDefaultRadiusAndNoTarget)
{
    InteractionBase mode(nullptr);
    EXPECT_DOUBLE_EQ(mode.radius(), 0.15);
    EXPECT_FALSE(mode.targetSet());
    mode.setRadius(2.5);
    mode.setTarget(Vec3f(1, 2, 3), true);
    EXPECT_DOUBLE_EQ(mode.radius(), 2.5);
    EXPECT_TRUE(mode.targetSet());
    EXPECT_EQ(mode.target(), Vec3f(1, 2, 3));
    // The flag alone clears the target; the point passed with it does not matter to targetSet().
    mode.setTarget(Vec3f(0, 0, 0), false);
    EXPECT_FALSE(mode.targetSet());
}
