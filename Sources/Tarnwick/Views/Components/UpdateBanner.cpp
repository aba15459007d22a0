/*
 * Mirrors the update service's pending update in a title, a message and two buttons. The buttons
 * only call the service; the banner changes when the service notifies the observer, which runs
 * refresh. The size hints read the service too, so refresh calls updateGeometry to make the layout
 * ask again.
 */
#include "Tarnwick/Views/Components/UpdateBanner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

#include "Tarnwick/Services/UpdaterService.h"
#include "Tarnwick/Views/Components/BannerView.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/SymbolView.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Components/TintedButton.h"

namespace tarnwick {

namespace {

// The rounded panel behind the banner's row.
class UpdatePanel : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintBannerPanel(painter, QRectF(rect()), Theme::info(), false);
    }
};

}  // namespace

UpdateBanner::UpdateBanner(std::shared_ptr<UpdaterService> service, QWidget* parent)
    : QWidget(parent),
      service_(std::move(service)),
      panel_(new UpdatePanel),
      title_(new style::Label({}, style::font(13, QFont::DemiBold), style::Tone::primary)),
      message_(new style::Label(
          tr("Downloaded and verified in the background. Restart now, or it installs the next time you quit."),
          style::font(12), style::Tone::secondary)),
      restart_(new TintedButton(tr("Restart to Update"), Theme::info())),
      later_(new QPushButton(tr("Later"))) {
    // With a Maximum policy the size hint is the upper limit of the height, so a hint of zero
    // really takes no room.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 10, 14, 10);
    // The panel, labels and buttons are created without a parent. Placing them in these layouts
    // gives them one, and with it an owner that deletes them.
    outer->addWidget(panel_);

    auto* row = new QHBoxLayout(panel_);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    row->addWidget(new SymbolView("arrow.down.circle.fill", 16, Theme::info()), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(title_);
    message_->setWordWrap(true);
    texts->addWidget(message_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(restart_, 0, Qt::AlignVCenter);
    later_->setFlat(true);
    later_->setFont(style::font(12));
    later_->setCursor(Qt::PointingHandCursor);
    style::followPalette(this, [this] { toneLaterButton(); });
    buttons->addWidget(later_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    texts->addSpacing(4);
    texts->addLayout(buttons);
    row->addLayout(texts, 1);

    connect(restart_, &QPushButton::clicked, this, [this] { service_->installPendingUpdate(); });
    connect(later_, &QPushButton::clicked, this, [this] { service_->dismissPendingUpdate(); });
    observer_ = service_->addChangeObserver([this] { refresh(); });
    // Sets the first state directly, since an update may already be pending before the first
    // change is reported.
    refresh();
}

// The observer holds a bare `this`, so it must be gone before the banner is. The shared service is
// still alive here.
UpdateBanner::~UpdateBanner() { service_->removeChangeObserver(observer_); }

QString UpdateBanner::title() const { return title_->text(); }
QString UpdateBanner::message() const { return message_->text(); }

QSize UpdateBanner::sizeHint() const {
    if (!service_->pendingUpdate()) return QSize(0, 0);
    return QWidget::sizeHint();
}

QSize UpdateBanner::minimumSizeHint() const {
    if (!service_->pendingUpdate()) return QSize(0, 0);
    return QWidget::minimumSizeHint();
}

void UpdateBanner::toneLaterButton() {
    // Starts from the banner's palette, not the button's, so that a colour set here earlier is not
    // taken as the base of the next one.
    QPalette tinted = palette();
    tinted.setColor(QPalette::ButtonText, style::secondary(palette()));
    later_->setPalette(tinted);
}

void UpdateBanner::refresh() {
    const auto& pending = service_->pendingUpdate();
    if (!pending) {
        setVisible(false);
        updateGeometry();
        return;
    }
    title_->setText(QString::fromStdString(pending->description()));
    const bool installing = service_->isInstalling();
    // The busy text is passed in both states. It shows only while installing, and since it stays
    // the same, setBusy can return early when nothing changed.
    restart_->setBusy(installing, tr("Restarting…"));
    // setBusy leaves the button enabled, so it is disabled here to keep a second click from asking
    // for the installation again.
    restart_->setEnabled(!installing);
    later_->setEnabled(!installing);
    updateGeometry();
    // Shown only inside a parent: a banner never opens as a window of its own.
    if (parentWidget()) setVisible(true);
}

}  // namespace tarnwick
