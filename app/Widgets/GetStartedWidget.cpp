/*
 * Builds the start screen in code and keeps it as large as its parent while it is shown. The
 * constructor makes an almost transparent background, lets setupForm() create the texts, buttons
 * and recent-file label in a centred column, and then sets the icons and the link connection. Each
 * slotShow() refreshes the recent files and the size before the widget appears. A click on a
 * recent file leaves the widget as signalOpenRecent(), so opening the project is up to the
 * receiver.
 */
#include "app/Widgets/GetStartedWidget.h"

#include "app/Data/RecentFiles.h"
#include "app/Widgets/IdButton.h"
#include "base/Image/ImageFilters.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QTextEdit>
#include <QVBoxLayout>

namespace Noxa {

namespace {

constexpr int kButtonSize = 100;
constexpr int kColumnWidth = 450;

// "background-color: rgba(r,g,b,a)" with `alpha` out of 255. The alpha is written as a fraction:
// style sheets read a plain alpha of 1 or less as a fraction, so "1" would be opaque.
QString background_style(const QColor& colour, int alpha)
{
    // Six fixed decimals keep small values apart from zero: an alpha of 1 is written as 0.003922
    // and 0 as 0.000000.
    return QStringLiteral("background-color: rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(QString::number(alpha / 255.0, 'f', 6));
}

// A text edit that acts as a formatted label: fixed height, read-only, no scroll bars, no
// interaction.
QTextEdit* make_description(QWidget* parent, const char* name)
{
    auto* edit = new QTextEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFixedHeight(kButtonSize);
    edit->setReadOnly(true);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Must follow setReadOnly(), which sets interaction flags of its own that still let the mouse
    // select text.
    edit->setTextInteractionFlags(Qt::NoTextInteraction);
    return edit;
}

QIdPushButtonImage* make_button(QWidget* parent, const char* name)
{
    auto* button = new QIdPushButtonImage(parent, -1);
    button->setObjectName(QString::fromLatin1(name));
    // A fixed size also resizes the button at once, so the constructor can read width() as 100 for
    // the icons before a layout has run.
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setText(QString());
    return button;
}

// One choice of the screen: its description and its button side by side.
void add_choice_row(QVBoxLayout* layout, QWidget* column, const char* row_name, const char* edit_name,
                    const char* button_name, QTextEdit*& edit, QIdPushButtonImage*& button)
{
    auto* row = new QHBoxLayout();
    row->setObjectName(QString::fromLatin1(row_name));
    // `edit` and `button` are references to the caller's pointers, so setupForm() gets its members
    // filled in directly. The parent `column` owns both widgets.
    edit = make_description(column, edit_name);
    button = make_button(column, button_name);
    row->addWidget(edit);
    row->addWidget(button);
    layout->addLayout(row);
}

} // namespace

GetStartedWidget::GetStartedWidget(RecentFiles* recent, QWidget* parent) : QWidget(parent), m_recent(recent)
{
    // An explicit hide keeps the widget from appearing together with its parent; it then waits for
    // slotShow().
    hide();
    setAttribute(Qt::WA_MouseTracking);
    setAttribute(Qt::WA_NoSystemBackground);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new QWidget(this);
    outer->addWidget(background);
    // Read before a style sheet is set, since a style sheet can change the palette of the widget
    // it applies to.
    const QColor window_colour = background->palette().color(QPalette::Window);
    // all but transparent, so that the screen still takes the mouse
    background->setStyleSheet(background_style(window_colour, 1));

    auto* background_layout = new QVBoxLayout(background);
    background_layout->setContentsMargins(0, 0, 0, 0);
    // This spacer and its twin below the content expand equally and so centre the content
    // vertically.
    background_layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* content = new QWidget(background);
    background_layout->addWidget(content);
    background_layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // Creates the members used below, so it has to run before the icons are set and the label is
    // connected.
    setupForm(content);
    // A style sheet without a selector also reaches the child widgets. This one, closer to them,
    // replaces the background's nearly transparent colour for the whole form, so the faint tint is
    // not painted again on top of itself.
    content->setStyleSheet(background_style(window_colour, 0));

    mp_b_create->setPixmap(
        loadPaddedImage(QStringLiteral(":IconCreateProject"), 10, 10, mp_b_create->width()));
    mp_b_load->setPixmap(loadPaddedImage(QStringLiteral(":IconOpenProject"), 10, 10, mp_b_load->width()));

    // Set explicitly so that the label does not guess the format from the text; the entries are
    // links and need rich text.
    mp_l_recent_files->setTextFormat(Qt::RichText);
    connect(mp_l_recent_files, &QLabel::linkActivated, this, &GetStartedWidget::slotRecentFileClicked);
}

GetStartedWidget::~GetStartedWidget() = default;

void GetStartedWidget::setupForm(QWidget* content)
{
    const QString transparent = background_style(content->palette().color(QPalette::Window), 0);
    auto* row = new QHBoxLayout(content);
    row->setObjectName(QStringLiteral("horizontalLayout_2"));
    // The expanding spacers on both sides take up the spare width and keep the fixed column of 450
    // pixels in the middle.
    row->addItem(new QSpacerItem(243, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* column = new QWidget(content);
    column->setObjectName(QStringLiteral("widget"));
    column->setFixedWidth(kColumnWidth);
    column->setStyleSheet(transparent);
    row->addWidget(column);
    row->addItem(new QSpacerItem(242, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    auto* layout = new QVBoxLayout(column);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto* headline = new QLabel(QStringLiteral("Get Started"), column);
    headline->setObjectName(QStringLiteral("mp_label_headline"));
    QFont font = headline->font();
    font.setPointSize(24);
    headline->setFont(font);
    headline->setAlignment(Qt::AlignCenter);
    headline->setStyleSheet(transparent);
    layout->addWidget(headline);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Fixed));

    add_choice_row(layout, column, "horizontalLayout", "mp_te_create", "mp_b_create", mp_te_create,
                   mp_b_create);
    layout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));
    add_choice_row(layout, column, "horizontalLayout_3", "mp_te_load", "mp_b_load", mp_te_load, mp_b_load);

    mp_l_recent_files = new QLabel(column);
    mp_l_recent_files->setObjectName(QStringLiteral("mp_l_recent_files"));
    // Expands vertically, so the label takes the height that the fixed rows above leave over.
    mp_l_recent_files->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(mp_l_recent_files);
}

QString GetStartedWidget::description_html(const QString& heading, const QString& text)
{
    // Heading and text are inserted without escaping: markup in them takes effect, and a literal
    // "<" has to arrive as "&lt;". The nearly empty paragraph of 6 point between them makes the
    // gap.
    return QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
                          "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
                          "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
                          "p, li { white-space: pre-wrap; }\n"
                          "</style></head><body style=\" font-family:'Cantarell'; font-size:11pt; "
                          "font-weight:400; font-style:normal;\">\n"
                          "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
                          "-qt-block-indent:0; text-indent:0px;\"><span style=\" font-size:18pt;\">") +
           heading +
           QStringLiteral(
               "</span></p>\n"
               "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
               "-qt-block-indent:0; text-indent:0px;\"><span style=\" font-size:6pt;\"> </span></p>\n"
               "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
               "-qt-block-indent:0; text-indent:0px;\">") +
           text + QStringLiteral("</p></body></html>");
}

void GetStartedWidget::setTexts(const QString& create_text, const QString& load_text)
{
    // Replaces the whole document of each text edit, so the call can be repeated with new texts.
    mp_te_create->setHtml(description_html(QStringLiteral("Create"), create_text));
    mp_te_load->setHtml(description_html(QStringLiteral("Load"), load_text));
}

void GetStartedWidget::updateRecentFiles()
{
    // A null `m_recent` gives an empty label, just like no recent projects.
    mp_l_recent_files->setText(m_recent ? recent_files_rich_text(m_recent->files()) : QString());
}

void GetStartedWidget::slotShow()
{
    // The list may have changed while the screen was hidden, and slotParentResized() skips a
    // hidden widget, so both the list and the size are brought up to date before show().
    updateRecentFiles();
    if (parentWidget())
        resize(parentWidget()->size());
    show();
}

void GetStartedWidget::slotHide()
{
    hide();
}

void GetStartedWidget::slotParentResized()
{
    // isHidden() is false for a widget that was shown inside a window not yet on screen, while
    // isVisible() would be false too. Such a widget still has to follow its parent's size.
    if (!isHidden() && parentWidget())
        resize(parentWidget()->size());
}

void GetStartedWidget::slotRecentFileClicked(const QString& _link)
{
    // The link target is passed on unchanged, so what recent_files_rich_text() writes as a target
    // is what the receiver gets as the path.
    emit signalOpenRecent(_link);
}

} // namespace Noxa
