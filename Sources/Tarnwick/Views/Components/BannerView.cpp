/*
 * Lays out a message banner as one row: a symbol, a column of texts with the optional action
 * button, then the optional close button. The constructor settles which buttons exist and which
 * callbacks they run; afterwards only the title and message can be changed. The banner paints the
 * panel itself, behind its child widgets.
 */
#include "Tarnwick/Views/Components/BannerView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/SymbolView.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Components/TintedButton.h"

namespace tarnwick {

void paintBannerPanel(QPainter& painter, const QRectF& rect, const QColor& tint, bool border) {
    paintPanel(painter, rect, withOpacity(tint, 0.10),
               border ? std::optional<QColor>(withOpacity(tint, 0.30)) : std::nullopt);
}

BannerView::BannerView(std::string_view symbol, const QString& title, const QString& message,
                       const QColor& tint, std::optional<QString> primaryTitle,
                       std::function<void()> primaryAction, std::function<void()> onDismiss, QWidget* parent)
    : QFrame(parent),
      tint_(tint),
      title_(new style::Label(title, style::font(13, QFont::DemiBold), style::Tone::primary)),
      message_(new style::Label(message, style::font(12), style::Tone::secondary)),
      primaryAction_(std::move(primaryAction)),
      onDismiss_(std::move(onDismiss)) {
    // The preferred height is also the upper limit, so spare height in a surrounding layout does
    // not stretch the banner.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    row->addWidget(new SymbolView(symbol, 16, tint), 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(title_);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(message_);
    // Tests the member, because the parameter was moved from in the initializer list. The button
    // is made only when there is an action, so the click handler can call it unchecked.
    if (primaryTitle && primaryAction_) {
        primary_ = new TintedButton(*primaryTitle, tint);
        connect(primary_, &QPushButton::clicked, this, [this] { primaryAction_(); });
        texts->addSpacing(4);
        texts->addWidget(primary_, 0, Qt::AlignLeft);
    }
    // The labels and the button were made without a parent; joining the banner's row makes them
    // its children, deleted along with it.
    row->addLayout(texts, 1);

    if (onDismiss_) {
        dismiss_ = new QToolButton;
        dismiss_->setAutoRaise(true);
        dismiss_->setCursor(Qt::PointingHandCursor);
        dismiss_->setIconSize(QSize(11, 11));
        dismiss_->setToolTip(tr("Dismiss"));
        // The icon is drawn in a colour taken from the palette, so it has to be made anew when the
        // palette changes.
        style::followPalette(this, [this] {
            dismiss_->setIcon(Symbols::icon("xmark", style::secondary(palette())));
        });
        connect(dismiss_, &QToolButton::clicked, this, [this] { onDismiss_(); });
        row->addWidget(dismiss_, 0, Qt::AlignTop);
    }
}

QString BannerView::title() const { return title_->text(); }
QString BannerView::message() const { return message_->text(); }
void BannerView::setTitle(const QString& title) { title_->setText(title); }
void BannerView::setMessage(const QString& message) { message_->setText(message); }

void BannerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintBannerPanel(painter, QRectF(rect()), tint_);
}

}  // namespace tarnwick
