#include "Tarnwick/Views/Components/Symbols.h"

#include <QApplication>
#include <QIconEngine>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <array>
#include <string>

#include "Tarnwick/Support/Utf8Text.h"

namespace tarnwick {

namespace {

constexpr std::string_view kGenericResource = ":/tarnwick/symbols/generic.svg";

// Symbol name → freedesktop icon name (the symbolic variants of the Adwaita
// theme, which tint cleanly), or our own picture where the theme has none that
// fits. Grouped by where the screens use them; a name appears once.
constexpr std::array kTable = std::to_array<SymbolEntry>({
    // Navigation, toolbar and window controls
    {"arrow.left", "go-previous-symbolic", ""},
    {"chevron.right", "go-next-symbolic", ""},
    {"chevron.down", "go-down-symbolic", ""},
    {"chevron.up", "go-up-symbolic", ""},
    {"arrow.clockwise", "view-refresh-symbolic", ""},
    {"magnifyingglass", "edit-find-symbolic", ""},
    {"sparkle.magnifyingglass", "system-search-symbolic", ""},
    {"ruler", "", ":/tarnwick/symbols/ruler.svg"},
    {"square.and.arrow.up", "send-to-symbolic", ""},
    {"sidebar.right", "sidebar-show-right-symbolic", ""},
    {"xmark", "window-close-symbolic", ""},
    {"xmark.circle", "", ":/tarnwick/symbols/xmark.circle.svg"},
    {"xmark.circle.fill", "", ":/tarnwick/symbols/xmark.circle.fill.svg"},
    {"slider.horizontal.3", "", ":/tarnwick/symbols/slider.horizontal.3.svg"},
    {"arrow.up.arrow.down", "view-sort-descending-symbolic", ""},
    {"textformat", "font-x-generic-symbolic", ""},
    // Visualization modes and workspace tabs
    {"square.grid.2x2.fill", "view-grid-symbolic", ""},
    {"square.grid.2x2", "view-grid-symbolic", ""},
    {"circle.circle.fill", "", ":/tarnwick/symbols/sunburst.svg"},
    {"square.stack.3d.down.right", "", ":/tarnwick/symbols/icicle.svg"},
    {"chart.bar.doc.horizontal.fill", "", ":/tarnwick/symbols/bars.svg"},
    {"list.bullet.rectangle", "view-list-bullet-symbolic", ""},
    {"rectangle.split.3x1", "", ":/tarnwick/symbols/columns.svg"},
    {"sparkles", "", ":/tarnwick/symbols/sparkles.svg"},
    {"doc.on.doc.fill", "edit-copy-symbolic", ""},
    {"app.badge", "view-app-grid-symbolic", ""},
    {"clock.arrow.circlepath", "document-open-recent-symbolic", ""},
    {"waveform.path.ecg", "", ":/tarnwick/symbols/waveform.path.ecg.svg"},
    // Places, volumes and scans
    {"house", "go-home-symbolic", ""},
    {"house.fill", "user-home-symbolic", ""},
    {"internaldrive", "drive-harddisk-symbolic", ""},
    {"internaldrive.fill", "drive-harddisk-symbolic", ""},
    {"externaldrive.fill", "drive-removable-media-symbolic", ""},
    {"externaldrive.connected.to.line.below.fill", "network-server-symbolic", ""},
    {"folder", "folder-symbolic", ""},
    // A folder's entry for the files whose names all lie in it.
    {"link", "insert-link-symbolic", ""},
    {"folder.fill", "folder-symbolic", ""},
    {"folder.badge.plus", "folder-new-symbolic", ""},
    {"folder.badge.questionmark", "", ":/tarnwick/symbols/questionmark.folder.svg"},
    {"questionmark.folder", "", ":/tarnwick/symbols/questionmark.folder.svg"},
    {"menubar.dock.rectangle", "user-desktop-symbolic", ""},
    {"arrow.down.circle", "", ":/tarnwick/symbols/arrow.down.circle.svg"},
    {"doc", "text-x-generic-symbolic", ""},
    {"photo.on.rectangle", "folder-pictures-symbolic", ""},
    {"icloud.and.arrow.down", "folder-download-symbolic", ""},
    {"calendar", "x-office-calendar-symbolic", ""},
    {"arrow.up.right.circle", "", ":/tarnwick/symbols/arrow.up.right.circle.svg"},
    // File actions and the cleanup queue
    {"eye", "view-reveal-symbolic", ""},
    {"arrow.up.forward.app", "", ":/tarnwick/symbols/arrow.up.forward.app.svg"},
    {"arrow.right.circle", "", ":/tarnwick/symbols/arrow.right.circle.svg"},
    {"doc.on.clipboard", "edit-paste-symbolic", ""},
    {"doc.on.doc", "edit-copy-symbolic", ""},
    {"terminal", "utilities-terminal-symbolic", ""},
    {"arrow.down.right.circle", "", ":/tarnwick/symbols/arrow.down.right.circle.svg"},
    {"plus.circle", "", ":/tarnwick/symbols/plus.circle.svg"},
    {"minus.circle", "", ":/tarnwick/symbols/minus.circle.svg"},
    {"trash", "user-trash-symbolic", ""},
    {"trash.fill", "user-trash-symbolic", ""},
    {"trash.circle.fill", "user-trash-symbolic", ""},
    {"flag.fill", "emoji-flags-symbolic", ""},
    {"camera.viewfinder", "applets-screenshooter-symbolic", ""},
    // Status, banners and badges
    {"checkmark.circle", "", ":/tarnwick/symbols/checkmark.circle.svg"},
    {"checkmark.circle.fill", "emblem-default-symbolic", ""},
    {"checkmark.seal.fill", "emblem-default-symbolic", ""},
    {"checkmark.shield.fill", "security-high-symbolic", ""},
    {"lock.fill", "changes-prevent-symbolic", ""},
    {"exclamationmark.triangle", "dialog-warning-symbolic", ""},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic", ""},
    {"info.circle", "help-about-symbolic", ""},
    {"info.circle.fill", "help-about-symbolic", ""},
    {"arrow.down.circle.fill", "", ":/tarnwick/symbols/arrow.down.circle.fill.svg"},
    {"arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic", ""},
    {"app.dashed", "", ":/tarnwick/symbols/app.dashed.svg"},
    // Snapshot changes
    {"arrow.up.right", "", ":/tarnwick/symbols/arrow.up.right.svg"},
    {"arrow.down.right", "", ":/tarnwick/symbols/arrow.down.right.svg"},
    {"plus.circle.fill", "", ":/tarnwick/symbols/plus.circle.fill.svg"},
    {"minus.circle.fill", "", ":/tarnwick/symbols/minus.circle.fill.svg"},
    {"arrow.left.arrow.right", "network-transmit-receive-symbolic", ""},
    // System monitor
    {"cpu", "", ":/tarnwick/symbols/cpu.svg"},
    {"memorychip", "", ":/tarnwick/symbols/memorychip.svg"},
    {"network", "network-wired-symbolic", ""},
    {"bolt.fill", "", ":/tarnwick/symbols/bolt.fill.svg"},
    {"list.bullet", "view-list-bullet-symbolic", ""},
    {"arrow.down", "", ":/tarnwick/symbols/arrow.down.svg"},
    {"arrow.up", "", ":/tarnwick/symbols/arrow.up.svg"},
    // Settings tabs
    {"gearshape", "emblem-system-symbolic", ""},
    {"bell", "preferences-system-notifications-symbolic", ""},
    // The Quick Search shortcut's key is Ctrl here, so a keyboard.
    {"command", "input-keyboard-symbolic", ""},
    // File categories and search kinds
    {"film", "video-x-generic-symbolic", ""},
    {"waveform", "audio-x-generic-symbolic", ""},
    {"photo", "image-x-generic-symbolic", ""},
    {"doc.text", "x-office-document-symbolic", ""},
    {"chevron.left.forwardslash.chevron.right", "",
     ":/tarnwick/symbols/chevron.left.forwardslash.chevron.right.svg"},
    {"shippingbox", "package-x-generic-symbolic", ""},
    {"opticaldiscdrive", "media-optical-symbolic", ""},
    {"arrow.down.app", "system-software-install-symbolic", ""},
    {"hammer", "applications-engineering-symbolic", ""},
    {"cylinder.split.1x2", "", ":/tarnwick/symbols/cylinder.split.1x2.svg"},
    {"macwindow.on.rectangle", "computer-symbolic", ""},
    {"externaldrive.badge.timemachine", "drive-harddisk-system-symbolic", ""},
    {"envelope", "mail-unread-symbolic", ""},
    {"questionmark.square.dashed", "dialog-question-symbolic", ""},
    // Highlight filters
    {"shippingbox.fill", "package-x-generic-symbolic", ""},
    {"wrench.and.screwdriver", "preferences-system-symbolic", ""},
    {"candybarphone", "phone-old-symbolic", ""},
    {"cube.box", "package-x-generic-symbolic", ""},
    {"iphone.gen3", "phone-apple-iphone-symbolic", ""},
    {"photo.stack", "emblem-photos-symbolic", ""},
});

// The key of a drawn symbol in Qt's pixmap cache, which keeps the pictures
// the application draws (its size bound, not ours, decides how many stay).
QString cacheKey(std::string_view symbol, int size, const QColor& color, qreal ratio) {
    return QStringLiteral("tarnwick.symbol/%1/%2/%3/%4")
        .arg(utf8Text(symbol))
        .arg(size)
        .arg(color.rgba(), 8, 16, QLatin1Char('0'))
        .arg(ratio);
}

const SymbolEntry* find(std::string_view symbol) {
    const auto it = std::find_if(kTable.begin(), kTable.end(),
                                 [&](const SymbolEntry& e) { return e.symbol == symbol; });
    return it == kTable.end() ? nullptr : &*it;
}

QIcon sourceIcon(const SymbolEntry* entry) {
    if (entry == nullptr) return {};
    if (!entry->resource.empty()) return QIcon(utf8Text(entry->resource));
    return QIcon::fromTheme(utf8Text(entry->themeName));
}

// The icon at `pixels`, or a null image when it draws nothing.
QImage rendered(const QIcon& icon, int pixels) {
    if (icon.isNull()) return {};
    QImage image = icon.pixmap(QSize(pixels, pixels)).toImage();
    if (image.isNull()) return {};
    if (image.size() != QSize(pixels, pixels))
        image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 0) return image;
    }
    return {};
}

// Said when the picture is drawn, so once per size and colour that the
// cache keeps, not at every paint.
void warnUnknown(std::string_view symbol) {
    qWarning("Tarnwick: no icon is known for the symbol \"%s\"; drawing the generic one.",
             qPrintable(utf8Text(symbol)));
}

// The sizes an icon of a symbol offers, in device pixels; a larger request
// gets the largest.
constexpr std::array kIconSizes = {12, 14, 16, 20, 24, 32};

// The icon of one symbol in one colour, drawn only in the sizes and modes
// asked for, each once (Symbols::pixmap keeps the pictures in Qt's pixmap
// cache): a button shows one size, so a screen's first build draws no more.
class SymbolIconEngine final : public QIconEngine {
  public:
    SymbolIconEngine(std::string symbol, const QColor& color)
        : symbol_(std::move(symbol)), color_(color) {}

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min({size.width(), size.height(), kIconSizes.back()});
        return side > 0 ? QSize(side, side) : QSize();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const QSize side = actualSize(size, mode, state);
        if (side.isEmpty()) return {};
        const QPixmap plain = Symbols::pixmap(symbol_, side.width(), color_);
        if (mode == QIcon::Normal) return plain;
        // The other modes as the style makes them from the plain picture and
        // the application's palette, as an icon of plain pictures does; kept
        // beside it, per palette.
        const QPalette palette = QGuiApplication::palette();
        const QString key = QStringLiteral("tarnwick.symbol.mode/%1/%2/%3")
                                .arg(plain.cacheKey())
                                .arg(int(mode))
                                .arg(palette.cacheKey());
        if (QPixmap cached; QPixmapCache::find(key, &cached)) return cached;
        QStyleOption option;
        option.palette = palette;
        const QPixmap made = QApplication::style() != nullptr
                                 ? QApplication::style()->generatedIconPixmap(mode, plain, &option)
                                 : plain;
        QPixmapCache::insert(key, made);
        return made;
    }

    // Fills `rect` (which QIcon::paint has already fitted to actualSize), as
    // an icon of plain pictures does.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio =
            painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap shown = pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state);
        if (!shown.isNull()) painter->drawPixmap(rect, shown);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int side : kIconSizes) sizes.append(QSize(side, side));
        return sizes;
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(symbol_, color_); }
    QString key() const override { return QStringLiteral("tarnwick.symbol"); }

  private:
    std::string symbol_;
    QColor color_;
};

}  // namespace

std::span<const SymbolEntry> Symbols::table() { return kTable; }

bool Symbols::contains(std::string_view symbol) { return find(symbol) != nullptr; }

QPixmap Symbols::pixmap(std::string_view symbol, int size, const QColor& color,
                        qreal devicePixelRatio) {
    size = std::max(size, 1);
    const QString key = cacheKey(symbol, size, color, devicePixelRatio);
    if (QPixmap cached; QPixmapCache::find(key, &cached)) return cached;

    const SymbolEntry* entry = find(symbol);
    if (entry == nullptr) warnUnknown(symbol);
    const int pixels = std::max(1, qRound(size * devicePixelRatio));
    QImage image = rendered(sourceIcon(entry), pixels);
    if (image.isNull()) image = rendered(QIcon(utf8Text(kGenericResource)), pixels);
    if (image.isNull()) {
        image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, std::max(1.0, pixels / 10.0)));
        p.drawEllipse(QRectF(image.rect()).adjusted(1, 1, -1, -1));
    }
    {
        // Keep the picture's coverage, paint every pixel in the colour.
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    QPixmap result = QPixmap::fromImage(std::move(image));
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

QIcon Symbols::icon(std::string_view symbol, const QColor& color) {
    return QIcon(new SymbolIconEngine(std::string(symbol), color));
}

}  // namespace tarnwick
