#include "Tarnwick/Views/Components/Appearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <cstddef>
#include <utility>

#include "Tarnwick/Support/HomeFolder.h"
#include "TarnwickCore/Platform/FileContent.h"
#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");
// The largest gtk-3.0/settings.ini that is read; a larger one reads as absent.
constexpr std::size_t kMaximumGtkSettingsBytes = 64u << 10;

bool namesDark(QString name) {
    name = name.trimmed();
    return name.endsWith(QLatin1String("-dark"), Qt::CaseInsensitive);
}

bool isTrue(const QString& value) {
    const QString v = value.trimmed();
    return v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// A value of a key file may be quoted.
QString unquoted(QString value) {
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

}  // namespace

std::optional<Appearance> appearanceFromColorScheme(const QVariant& value) {
    QVariant v = value;
    // The portal's Read answers a variant holding the setting's variant.
    for (int depth = 0; depth < 4 && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        v = qvariant_cast<QDBusVariant>(v).variant();
    switch (v.metaType().id()) {
        case QMetaType::UChar:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: break;
        default: return std::nullopt;
    }
    switch (v.toLongLong()) {
        case 1: return Appearance::dark;
        case 2: return Appearance::light;
        default: return std::nullopt;
    }
}

Appearance gtkAppearance(const QString& gtkThemeVariable, const QString& settingsIni) {
    if (!gtkThemeVariable.trimmed().isEmpty()) {
        // GTK_THEME is "Name" or "Name:variant".
        const QString theme = gtkThemeVariable.trimmed();
        const qsizetype colon = theme.indexOf(u':');
        if (colon >= 0) {
            if (theme.mid(colon + 1).trimmed().compare(QLatin1String("dark"), Qt::CaseInsensitive) == 0)
                return Appearance::dark;
            return namesDark(theme.left(colon)) ? Appearance::dark : Appearance::light;
        }
        return namesDark(theme) ? Appearance::dark : Appearance::light;
    }
    bool inSettings = false;
    bool dark = false;
    for (const QString& rawLine : settingsIni.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';')) continue;
        if (line.startsWith(u'[')) {
            inSettings = line == QLatin1String("[Settings]");
            continue;
        }
        if (!inSettings) continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) continue;
        const QString key = line.left(equals).trimmed();
        const QString value = unquoted(line.mid(equals + 1));
        if (key == QLatin1String("gtk-application-prefer-dark-theme"))
            dark = dark || isTrue(value);
        else if (key == QLatin1String("gtk-theme-name"))
            dark = dark || namesDark(value);
    }
    return dark ? Appearance::dark : Appearance::light;
}

Appearance gtkAppearanceFromEnvironment() {
    const std::string configHome = platform::BaseFolders::forHome(homeFolderOrNothing()).configHome;
    QString ini;
    // Read on the GUI thread, so as the settings file is read: an open that
    // never waits (a FIFO under the name would freeze the window), regular
    // files only (a link to /dev/zero never ends) and a small cap (the file
    // is a few lines). Anything else reads as absent.
    auto content = platform::readWholeFile(PathUtil::join(configHome, "gtk-3.0/settings.ini"), kMaximumGtkSettingsBytes);
    if (content.ok()) ini = QString::fromUtf8(QByteArray::fromStdString(content.value()));
    return gtkAppearance(qEnvironmentVariable("GTK_THEME"), ini);
}

AppearanceFollower::AppearanceFollower(QObject* parent) : AppearanceFollower(Options{}, parent) {}

AppearanceFollower::AppearanceFollower(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      bus_(options_.bus ? *options_.bus : QDBusConnection::sessionBus()) {
    if (!options_.apply) options_.apply = applyAppearancePalette;
    if (!bus_.isConnected()) {
        // No session bus, so no portal: the GTK name decides at once.
        desktop_ = gtkAppearanceFromEnvironment();
        return;
    }
    readPortal();
}

AppearanceFollower::~AppearanceFollower() {
    if (listening_)
        bus_.disconnect(kPortalService, kPortalPath, kSettingsInterface,
                        QStringLiteral("SettingChanged"), this,
                        SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void AppearanceFollower::setTheme(AppTheme theme) {
    theme_ = theme;
    themeSet_ = true;
    applyChoice();
}

void AppearanceFollower::readPortal() {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                       kSettingsInterface, QStringLiteral("Read"));
    call << kAppearanceNamespace << kColorSchemeKey;
    auto* watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(call, options_.portalTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            &AppearanceFollower::portalAnswered);
}

void AppearanceFollower::portalAnswered(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    // Listening starts once the bus has answered: a match made on a session
    // connection that has just been opened can miss every later signal.
    listening_ = bus_.connect(kPortalService, kPortalPath, kSettingsInterface,
                              QStringLiteral("SettingChanged"), this,
                              SLOT(settingChanged(QString, QString, QDBusVariant)));
    const QDBusMessage reply = watcher->reply();
    std::optional<Appearance> answer;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        answer = appearanceFromColorScheme(reply.arguments().constFirst());
    // An error, a time-out or "no preference": the GTK theme name decides.
    setDesktop(answer ? *answer : gtkAppearanceFromEnvironment());
}

void AppearanceFollower::settingChanged(const QString& nameSpace, const QString& key,
                                        const QDBusVariant& value) {
    if (nameSpace != kAppearanceNamespace || key != kColorSchemeKey) return;
    const std::optional<Appearance> answer =
        appearanceFromColorScheme(QVariant::fromValue(value));
    setDesktop(answer ? *answer : gtkAppearanceFromEnvironment());
}

void AppearanceFollower::setDesktop(Appearance appearance) {
    const bool changed = desktop_ != appearance;
    desktop_ = appearance;
    if (changed) emit desktopAppearanceChanged();
    applyChoice();
}

void AppearanceFollower::applyChoice() {
    // Before the model hands over the setting there is nothing to apply.
    if (!themeSet_) return;
    Appearance wanted = Appearance::light;
    switch (theme_) {
        case AppTheme::light: wanted = Appearance::light; break;
        case AppTheme::dark: wanted = Appearance::dark; break;
        case AppTheme::system: wanted = desktop_.value_or(Appearance::light); break;
    }
    options_.apply(wanted);
    if (applied_ == wanted) return;
    applied_ = wanted;
    emit appearanceChanged(wanted);
}

}  // namespace tarnwick
