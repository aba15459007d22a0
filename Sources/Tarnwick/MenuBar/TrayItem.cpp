#include "Tarnwick/MenuBar/TrayItem.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include "Tarnwick/Support/ApplicationIcon.h"

#include "Tarnwick/Intents/AppCommands.h"
#include "Tarnwick/MenuBar/MenuBarSummary.h"
#include "Tarnwick/Models/EnvironmentModel.h"
#include "Tarnwick/Views/Components/LiteralText.h"

namespace tarnwick {

TrayItem::TrayItem(EnvironmentModel& environment, AppCommands& commands,
                   std::function<void()> openWindow, QObject* parent)
    : QObject(parent),
      environment_(environment),
      commands_(commands),
      openWindow_(std::move(openWindow)),
      menu_(std::make_unique<QMenu>()),
      icon_(std::make_unique<QSystemTrayIcon>(applicationIcon())) {
    icon_->setContextMenu(menu_.get());
    trayAvailable_ = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    // A left click opens the same menu as a right click.
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
    });
    // Qt tells nothing when a tray comes or goes: the panels' status-notifier
    // watcher taking or leaving its bus name is the sign to ask again.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        trayWatcher_ = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), bus,
                                               QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(trayWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayItem::recheckTray);
    }
    for (auto signal : {&EnvironmentModel::volumesChanged, &EnvironmentModel::bootVolumeChanged,
                        &EnvironmentModel::trashSummaryChanged}) {
        connect(&environment_, signal, this, &TrayItem::rebuild);
    }
    rebuild();
}

TrayItem::~TrayItem() = default;

QString TrayItem::tooltip() const {
    return QString::fromStdString(MenuBarSummary::label(environment_.bootVolume()));
}

bool TrayItem::setShown(bool wanted) {
    wanted_ = wanted;
    apply();
    return icon_->isVisible();
}

void TrayItem::recheckTray() { apply(); }

void TrayItem::setTrayProbe(std::function<bool()> probe) { trayAvailable_ = std::move(probe); }

void TrayItem::apply() {
    const bool before = icon_->isVisible();
    icon_->setVisible(wanted_ && trayAvailable_());
    if (icon_->isVisible() != before) emit shownChanged(icon_->isVisible());
}

bool TrayItem::isShown() const { return icon_->isVisible(); }

void TrayItem::rebuild() {
    menu_->clear();
    // The figures are enabled rows that open the window: panels grey disabled
    // rows below a readable contrast.
    const auto openRow = [this](const QString& text) {
        connect(menu_->addAction(text), &QAction::triggered, this, [this] {
            if (openWindow_) openWindow_();
        });
    };
    for (const auto& line : MenuBarSummary::volumeLines(environment_.volumes())) {
        // The lines name volumes: shown as written, never as mnemonics.
        openRow(literalText(QString::fromStdString(line.text)));
    }
    openRow(QString::fromStdString(MenuBarSummary::trashLine(environment_.trashSummary())));
    menu_->addAction(commands_.action(CommandId::scanHome));
    menu_->addSeparator();
    connect(menu_->addAction(QStringLiteral("Open Tarnwick")), &QAction::triggered, this, [this] {
        if (openWindow_) openWindow_();
    });
    menu_->addAction(commands_.action(CommandId::quit));
    icon_->setToolTip(tooltip());
}

}  // namespace tarnwick
