/*
 * Shows a path in one line and offers file actions on it. The raw bytes in path_ are the only copy
 * of the path: the display text is derived from them whenever it is needed, and the menu builds
 * its URL from them directly, never from the display text. Painting elides that text to the
 * current width, so a resize needs no stored state.
 */
#include "Tarnwick/Views/Components/PathText.h"

#include <QFontMetrics>
#include <QMenu>
#include <QPainter>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Support/FileURL.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Views/Components/MenuMnemonics.h"
#include "Tarnwick/Views/Components/Style.h"

namespace tarnwick {

// The functions capture the bare pointer and do not keep the object alive. A null pointer gives
// empty functions, which makeContextMenu turns into disabled items.
PathText::Actions PathText::Actions::of(FileActions* actions) {
    if (actions == nullptr) return {};
    Actions made;
    made.copyPath = [actions](const FileURL& url) { actions->copyPath({url}); };
    made.showInFileManager = [actions](const FileURL& url) { actions->revealInFileManager({url}); };
    return made;
}

PathText::PathText(std::string path, const AppContext& context, QWidget* parent)
    : PathText(std::move(path), Actions::of(context.fileActions.get()), parent) {}

PathText::PathText(std::string path, Actions actions, QWidget* parent)
    : QWidget(parent), path_(std::move(path)), actions_(std::move(actions)) {
    setFont(style::monospacedFont(11));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setToolTip(fullText());
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = makeContextMenu(this);
        // popup returns at once while the menu is still open, so the menu has to delete itself on
        // closing; otherwise each right click would leave one more child behind until this widget
        // goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(at));
    });
}

void PathText::setPath(std::string path) {
    if (path == path_) return;
    path_ = std::move(path);
    setToolTip(fullText());
    // The size hint is measured from the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QString PathText::fullText() const { return FileURL{path_, false}.displayPath(); }

QString PathText::shownText(int width) const { return elidedKeepingName(fullText(), fontMetrics(), width); }

QString PathText::elidedKeepingName(const QString& path, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(path) <= width) return path;
    // The folders are cut in their middle, so that the first and the last
    // ones stay readable ("~/.local/sh…/Trash/files/") and the name whole.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Covers a path without a slash (-1) and one whose only slash is the first character (0):
    // neither has folders that could be cut separately.
    if (slash <= 0) return metrics.elidedText(path, Qt::ElideMiddle, width);
    const QString name = path.mid(slash);
    const int nameWidth = metrics.horizontalAdvance(name);
    // The name includes its leading slash, so the cut folders and the name join without adding
    // one. With 200 pixels and a name of 60, the folders get 140.
    const int folderWidth = width - nameWidth;
    // A name too long for the line is cut itself, as a whole path would be.
    if (folderWidth < metrics.horizontalAdvance(QStringLiteral("\u2026")))
        return metrics.elidedText(path, Qt::ElideMiddle, width);
    return metrics.elidedText(path.left(slash), Qt::ElideMiddle, folderWidth) + name;
}

QMenu* PathText::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    // The URL carries the raw bytes, so a name that is not UTF-8 still names
    // the right file.
    const FileURL url{path_, false};
    // The URL is captured by value, so an open menu keeps acting on the path it was opened for,
    // even if setPath runs meanwhile.
    QAction* copy = menu->addAction(tr("Copy Path"), this, [this, url] {
        if (actions_.copyPath) actions_.copyPath(url);
    });
    copy->setEnabled(static_cast<bool>(actions_.copyPath));
    QAction* reveal = menu->addAction(tr("Show in File Manager"), this, [this, url] {
        if (actions_.showInFileManager) actions_.showInFileManager(url);
    });
    reveal->setEnabled(static_cast<bool>(actions_.showInFileManager));
    // Runs after both items are added, since the letters are shared out among the entries present
    // at that moment.
    giveMnemonics(*menu);
    return menu;
}

QSize PathText::sizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(fullText()) + 1, fontMetrics().height());
}

// A minimum width of 0 lets a layout squeeze the line below its natural width; the elision takes
// up the difference.
QSize PathText::minimumSizeHint() const { return QSize(0, fontMetrics().height()); }

void PathText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(style::secondary(palette()));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText(width()));
}

}  // namespace tarnwick
