/*
 * Keeps a window in step with a PreviewController. Its signals lead to followVisibility() and
 * loadCurrent(): the first shows or hides the window, the second reads the current item on a pool
 * thread and hands the result back to the GUI thread, where showContent() picks one of three
 * stacked pages. Each load takes a new number from generation_, and a result whose number is no
 * longer the latest is dropped. Keys and the close button act on the controller, and its signals
 * then bring the window along.
 */
#include "Tarnwick/Support/FilePaths.h"
#include "Tarnwick/Views/Components/PreviewWindow.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include "Tarnwick/Support/GuiThread.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {
namespace {

// Handed to the loader with each URL, whatever the window's size; showContent() then fits the
// image to the pages area.
constexpr QSize kImageBox(1024, 768);

// An absent date becomes a dash, so the line keeps its place among the details. A present one is
// converted to local time before the locale formats it.
QString dateText(const std::optional<QDateTime>& date) {
    if (!date) return QStringLiteral("—");
    return QLocale().toString(date->toLocalTime(), QLocale::LongFormat);
}

}  // namespace

// Builds the three pages once; later loads only refill them. The controller is held by reference,
// so it must outlive the window.
PreviewWindow::PreviewWindow(PreviewController& controller, QWidget* parent)
    : QWidget(parent, Qt::Window), controller_(controller) {
    setWindowTitle(QStringLiteral("Preview"));
    resize(640, 480);

    title_ = new QLabel(this);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    title_->setAlignment(Qt::AlignCenter);
    // Plain text, because a QLabel left to detect the format could read a file name containing
    // tags as markup.
    title_->setTextFormat(Qt::PlainText);

    image_ = new QLabel;
    image_->setAlignment(Qt::AlignCenter);
    // An explicit minimum replaces the label's own hint, which follows its pixmap; without it a
    // large image would stop the user from making the window smaller.
    image_->setMinimumSize(1, 1);

    text_ = new QPlainTextEdit;
    text_->setReadOnly(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    text_->setFont(mono);

    auto* details = new QWidget;
    auto* detailsLayout = new QVBoxLayout(details);
    detailsLayout->addStretch();
    icon_ = new QLabel;
    icon_->setAlignment(Qt::AlignCenter);
    kind_ = new QLabel;
    kind_->setAlignment(Qt::AlignCenter);
    QFont kindFont = kind_->font();
    kindFont.setPixelSize(15);
    kind_->setFont(kindFont);
    details_ = new QLabel;
    details_->setAlignment(Qt::AlignCenter);
    details_->setTextFormat(Qt::PlainText);
    QFont detailFont = details_->font();
    detailFont.setPixelSize(12);
    details_->setFont(detailFont);
    detailsLayout->addWidget(icon_);
    detailsLayout->addWidget(kind_);
    detailsLayout->addWidget(details_);
    detailsLayout->addStretch();

    // The order of these pages matters: showContent() reaches the details page by its index, 2,
    // since no member points to it.
    pages_ = new QStackedWidget(this);
    pages_->addWidget(image_);
    pages_->addWidget(text_);
    pages_->addWidget(details);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(title_);
    layout->addWidget(pages_, 1);

    connect(&controller_, &PreviewController::visibleChanged, this, &PreviewWindow::followVisibility);
    connect(&controller_, &PreviewController::currentIndexChanged, this, [this] { loadCurrent(); });
    connect(&controller_, &PreviewController::urlsChanged, this, [this] { loadCurrent(); });
    // A controller that was already visible before the connections were made sends no signal for
    // it, so the state is picked up here.
    if (controller_.isVisible()) followVisibility(true);
}

// Only the change from hidden to shown places the window. A repeated "visible" reloads and raises
// it but leaves it where the user has moved it.
void PreviewWindow::followVisibility(bool visible) {
    if (!visible) {
        hide();
        return;
    }
    loadCurrent();
    const bool opening = !isVisible();
    if (opening) placeOverAnchor();
    show();
    // Shown, the window knows its own frame: placed again with it.
    if (opening) placeOverAnchor();
    raise();
    activateWindow();
}

void PreviewWindow::setAnchorWindow(QWidget* window) {
    anchor_ = window;
    // In front of its window: the window manager keeps a transient window
    // above the one it belongs to.
    if (window != nullptr) {
        // Asking for winId() makes Qt create the native window. Before that windowHandle() may be
        // null, for this window as well as for the anchor.
        window->winId();
        winId();
        windowHandle()->setTransientParent(window->windowHandle());
    }
}

// The size is cut to the available area first, which keeps the upper limit of each clamp from
// falling below the lower one. QRect::right() is left + width - 1, hence the + 1: in an area 1920
// wide from 0, a frame 700 wide may start at 1919 - 700 + 1 = 1220 at most, and then ends on pixel
// 1919.
QRect PreviewWindow::placement(const QRect& anchor, QSize size, const QRect& available) {
    QRect frame(QPoint(0, 0), size.boundedTo(available.size()));
    frame.moveCenter(anchor.center());
    frame.moveLeft(std::clamp(frame.left(), available.left(), available.right() - frame.width() + 1));
    frame.moveTop(std::clamp(frame.top(), available.top(), available.bottom() - frame.height() + 1));
    return frame;
}

// Does nothing without a visible anchor, so the window then opens where the desktop puts it. The
// anchor is a QPointer, which turns null if that window is destroyed.
void PreviewWindow::placeOverAnchor() {
    if (!anchor_ || !anchor_->isVisible()) return;
    QScreen* screen = anchor_->screen();
    if (screen == nullptr) return;
    // The desktop's frame of this window once shown, else as it framed the anchor.
    const QWidget* framed = isVisible() ? static_cast<const QWidget*>(this) : anchor_.data();
    const QRect inside = framed->geometry();
    const QRect outside = framed->frameGeometry();
    // Thickness of the window frame on each side, as outer minus inner edges. A title bar of 30 px
    // and no borders gives (0, 30, 0, 0), and a 640 x 480 window then counts as 640 x 510.
    const QMargins frame(inside.left() - outside.left(), inside.top() - outside.top(),
                         outside.right() - inside.right(), outside.bottom() - inside.bottom());
    const QRect outer = placement(anchor_->frameGeometry(), size().grownBy(frame), screen->availableGeometry());
    // resize() takes the size without the frame while move() places the frame's corner, so the
    // margins come off here and are added again below.
    resize(outer.marginsRemoved(frame).size());
    // The window may not shrink below its own minimum: centre what it took.
    move(placement(anchor_->frameGeometry(), size().grownBy(frame), screen->availableGeometry()).topLeft());
}

// Starts a load and returns at once. The title comes straight from the path, so it changes before
// the content has been read; showContent() later sets it to the loaded name.
void PreviewWindow::loadCurrent() {
    std::optional<FileURL> url = controller_.previewItem(controller_.currentIndex());
    if (!url) return;
    // Stepping on while a read is running makes its result stale: if item A was load 5 and item B
    // is load 6, A's late result finds generation_ at 6 and is ignored.
    const std::uint64_t generation = ++generation_;
    title_->setText(QString::fromUtf8(PathUtil::lastComponent(url->path)));
    // The worker only carries this pointer along. It is tested and used in the posted function, on
    // the GUI thread, where the window is also destroyed and generation_ changed, so no lock is
    // needed.
    QPointer<PreviewWindow> self(this);
    // Reading may wait on a slow disk; the window never does.
    QThreadPool::globalInstance()->start([self, generation, url = *url] {
        PreviewContent content = PreviewController::load(url, kImageBox);
        postToGuiThread([self, generation, content = std::move(content)] {
            if (self && self->generation_ == generation) self->showContent(content);
        });
    });
}

void PreviewWindow::showContent(const PreviewContent& content) {
    title_->setText(content.name);
    switch (content.kind) {
        case PreviewContent::Kind::image: {
            QPixmap pixmap = QPixmap::fromImage(content.image);
            // Bounded by the image's own size, so a small image is not enlarged: 200 x 100 stays
            // as it is, while 1024 x 768 in an area of 600 x 400 becomes 533 x 400.
            const QSize box = pages_->size().boundedTo(pixmap.size());
            image_->setPixmap(pixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            pages_->setCurrentWidget(image_);
            return;
        }
        case PreviewContent::Kind::text:
            // The ellipsis on its own last line tells the reader that the file goes on.
            text_->setPlainText(content.textTruncated ? content.text + QStringLiteral("\n…") : content.text);
            pages_->setCurrentWidget(text_);
            return;
        case PreviewContent::Kind::details:
            break;
    }
    // The generic text icon stands in when the theme has no icon of the given name.
    QIcon icon = QIcon::fromTheme(content.iconName, QIcon::fromTheme(QStringLiteral("text-x-generic")));
    icon_->setPixmap(icon.pixmap(128, 128));
    // MIME comments are lowercase ("folder"); a heading reads better capitalised.
    QString kind = content.typeDescription;
    // An empty string has no first character to change, hence the test.
    if (!kind.isEmpty()) kind[0] = kind[0].toUpper();
    kind_->setText(kind);
    QStringList lines;
    // An item without a size gets no size line at all, unlike the dates, which show a dash.
    if (content.size) {
        lines << QStringLiteral("Size: %1").arg(QString::fromStdString(ByteFormatter::string(*content.size, "Zero bytes")));
    }
    lines << QStringLiteral("Modified: %1").arg(dateText(content.modified));
    lines << QStringLiteral("Changed: %1").arg(dateText(content.changed));
    details_->setText(lines.join(QLatin1Char('\n')));
    pages_->setCurrentIndex(2);
}

// Stepping only changes the controller's index; its currentIndexChanged signal then runs
// loadCurrent(). Other keys go on to the base class.
void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Escape:
            controller_.close();
            return;
        case Qt::Key_Left:
        case Qt::Key_Up:
            controller_.setCurrentIndex(controller_.currentIndex() - 1);
            return;
        case Qt::Key_Right:
        case Qt::Key_Down:
            controller_.setCurrentIndex(controller_.currentIndex() + 1);
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

// Closing through the window frame must reach the controller too, or it would still count the
// Preview as visible.
void PreviewWindow::closeEvent(QCloseEvent* event) {
    controller_.close();
    event->accept();
}

}  // namespace tarnwick
