// The OpenGL test set-up itself: under Xvfb with Mesa a core-profile 4.x context exists, renders
// into a frame buffer and reads the pixels back. Later GL tests rely on exactly this.
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <gtest/gtest.h>

TEST(GlContext, CoreProfileRendersIntoFramebuffer)
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    ASSERT_TRUE(context.create());
    ASSERT_TRUE(context.makeCurrent(&surface));

    const QSurfaceFormat format = context.format();
    EXPECT_GE(format.majorVersion(), 4);
    EXPECT_EQ(format.profile(), QSurfaceFormat::CoreProfile);

    QOpenGLFramebufferObject fbo(64, 32);
    ASSERT_TRUE(fbo.bind());
    QOpenGLFunctions* gl = context.functions();
    gl->glViewport(0, 0, 64, 32);
    gl->glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glEnable(GL_SCISSOR_TEST);
    gl->glScissor(0, 0, 32, 32);
    gl->glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(gl->glGetError(), GLenum(GL_NO_ERROR));

    const QImage image = fbo.toImage();
    ASSERT_EQ(image.size(), QSize(64, 32));
    const QColor left = image.pixelColor(5, 16);
    const QColor right = image.pixelColor(60, 16);
    EXPECT_EQ(left, QColor(0, 0, 255));
    EXPECT_EQ(right.red(), 255);
    EXPECT_NEAR(right.green(), 128, 1);
    EXPECT_EQ(right.blue(), 0);
    fbo.release();
    context.doneCurrent();
}
