// The appearance follower against a fake desktop portal on the test's private
// session bus: the `theme` setting over the portal's answer, live changes, an
// answer that comes late or never, no portal at all (the GTK theme name), and
// the model's setting reaching the application's palette.

#include "Tarnwick/Views/Components/Appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "AppSupport/QuietModel.h"

namespace tarnwick::testing {

// org.freedesktop.portal.Settings with one value of color-scheme. Answers at
// once, later (`holdAnswers`) or never (`neverAnswer`).
class FakePortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
  public:
    uint colorScheme = 0;
    // Whether the answer is a variant in a variant, as the portal sends it.
    bool nested = true;
    bool holdAnswers = false;
    bool neverAnswer = false;
    int reads = 0;
    QList<QDBusMessage> held;

    QDBusMessage answerTo(const QDBusMessage& call) const {
        const QVariant inner = QVariant::fromValue(colorScheme);
        const QVariant value = nested ? QVariant::fromValue(QDBusVariant(inner)) : inner;
        return call.createReply(QVariant::fromValue(QDBusVariant(value)));
    }

  public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key, const QDBusMessage& call) {
        ++reads;
        if (nameSpace != QLatin1String("org.freedesktop.appearance") ||
            key != QLatin1String("color-scheme")) {
            call.setDelayedReply(true);
            QDBusConnection(QStringLiteral("fake-portal"))
                .send(call.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                            QStringLiteral("Requested setting not found")));
            return {};
        }
        call.setDelayedReply(true);
        if (neverAnswer) return {};
        if (holdAnswers)
            held.append(call);
        else
            QDBusConnection(QStringLiteral("fake-portal")).send(answerTo(call));
        return {};
    }
};

namespace {

const QString kPortalConnection = QStringLiteral("fake-portal");

class AppearanceTest : public ::testing::Test {
  protected:
    AppearanceTest() { qunsetenv("GTK_THEME"); }
    ~AppearanceTest() override {
        QDBusConnection::disconnectFromBus(kPortalConnection);
        qunsetenv("GTK_THEME");
        QApplication::setPalette(saved_);
    }

    void startPortal() {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kPortalConnection);
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    // The portal's change signal, as it sends it (the value a plain variant).
    void emitChange(uint value, const QString& key = QStringLiteral("color-scheme")) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << key
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
        QDBusConnection(kPortalConnection).send(signal);
    }

    static void writeGtkSettings(const QByteArray& text) {
        const QDir config(qEnvironmentVariable("XDG_CONFIG_HOME"));
        ASSERT_TRUE(config.mkpath(QStringLiteral("gtk-3.0")));
        QFile file(config.filePath(QStringLiteral("gtk-3.0/settings.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // A sentinel: a call to the portal, answered by the portal's connection
    // after the signals it sent before, reaches this connection after them;
    // once its answer is in, they have been handled.
    static bool roundTrip() {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
        call << QStringLiteral("tarnwick.test") << QStringLiteral("sentinel");
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
        auto answered = std::make_shared<bool>(false);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [answered](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            *answered = true;
        });
        return QTest::qWaitFor([answered] { return *answered; }, 10000);
    }

    static bool waitForDesktop(const AppearanceFollower& follower) {
        return QTest::qWaitFor([&] { return follower.desktopAppearance().has_value(); }, 10000);
    }

    FakePortal portal;
    QPalette saved_ = QApplication::palette();
};

TEST(AppearanceValues, ColorSchemeAnswersAreReadThroughNestedVariants) {
    const auto nested = [](const QVariant& v) { return QVariant::fromValue(QDBusVariant(v)); };
    const struct {
        QVariant value;
        std::optional<Appearance> expected;
    } cases[] = {
        {QVariant::fromValue(0u), std::nullopt},
        {QVariant::fromValue(1u), Appearance::dark},
        {QVariant::fromValue(2u), Appearance::light},
        {QVariant::fromValue(3u), std::nullopt},
        {QVariant::fromValue(1), Appearance::dark},
        {nested(QVariant::fromValue(1u)), Appearance::dark},
        {nested(nested(QVariant::fromValue(2u))), Appearance::light},
        {QVariant(QStringLiteral("1")), std::nullopt},
        {QVariant(1.0), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(appearanceFromColorScheme(c.value), c.expected) << c.value.typeName();
}

TEST(AppearanceValues, GtkThemeNamesEndingInDarkMeanDark) {
    const struct {
        const char* variable;
        const char* ini;
        Appearance expected;
    } cases[] = {
        {"", "", Appearance::light},
        {"Adwaita-dark", "", Appearance::dark},
        {"Adwaita:dark", "", Appearance::dark},
        {"Adwaita-Dark:light", "", Appearance::dark},
        {"Adwaita-darker", "", Appearance::light},
        // The variable decides alone when it is set.
        {"Adwaita", "[Settings]\ngtk-theme-name=Adwaita-dark\n", Appearance::light},
        {"", "[Settings]\ngtk-theme-name=Adwaita-dark\n", Appearance::dark},
        {"", "[Settings]\ngtk-theme-name = \"Yaru-Dark\"\n", Appearance::dark},
        {"", "[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=1\n", Appearance::dark},
        {"", "[Settings]\ngtk-application-prefer-dark-theme=true\n", Appearance::dark},
        {"", "[Settings]\ngtk-application-prefer-dark-theme=0\ngtk-theme-name=Adwaita\n", Appearance::light},
        {"", "# gtk-theme-name=Adwaita-dark\n[Settings]\n", Appearance::light},
        {"", "[Other]\ngtk-theme-name=Adwaita-dark\n", Appearance::light},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gtkAppearance(QString::fromUtf8(c.variable), QString::fromUtf8(c.ini)), c.expected)
            << c.variable << " | " << c.ini;
}

TEST_F(AppearanceTest, TheThemeSettingOverThePortalsAnswer) {
    startPortal();
    const struct {
        AppTheme theme;
        uint colorScheme;
        Appearance expected;
    } cases[] = {
        {AppTheme::light, 0, Appearance::light}, {AppTheme::light, 1, Appearance::light},
        {AppTheme::light, 2, Appearance::light}, {AppTheme::dark, 0, Appearance::dark},
        {AppTheme::dark, 1, Appearance::dark},   {AppTheme::dark, 2, Appearance::dark},
        {AppTheme::system, 0, Appearance::light}, {AppTheme::system, 1, Appearance::dark},
        {AppTheme::system, 2, Appearance::light},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "theme " << rawValue(c.theme) << ", portal " << c.colorScheme);
        portal.colorScheme = c.colorScheme;
        portal.nested = c.colorScheme != 2;  // both shapes of the answer
        // Start each case from the other palette, so that applying shows.
        QApplication::setPalette(palette(c.expected == Appearance::dark ? Appearance::light : Appearance::dark));
        AppearanceFollower follower;
        follower.setTheme(c.theme);
        ASSERT_TRUE(waitForDesktop(follower));
        EXPECT_EQ(follower.appearance(), c.expected);
        EXPECT_EQ(QApplication::palette(), palette(c.expected));
    }
}

TEST_F(AppearanceTest, NoPreferenceFromThePortalFallsBackToTheGtkThemeName) {
    startPortal();
    portal.colorScheme = 0;
    writeGtkSettings("[Settings]\ngtk-theme-name=Adwaita-dark\n");
    AppearanceFollower follower;
    follower.setTheme(AppTheme::system);
    ASSERT_TRUE(waitForDesktop(follower));
    EXPECT_EQ(follower.appearance(), Appearance::dark);
}

TEST_F(AppearanceTest, SystemFollowsTheDesktopLiveAndAForcedThemeWaitsForItsTurn) {
    startPortal();
    portal.colorScheme = 2;
    AppearanceFollower follower;
    QSignalSpy changed(&follower, &AppearanceFollower::appearanceChanged);
    follower.setTheme(AppTheme::system);
    ASSERT_TRUE(waitForDesktop(follower));
    EXPECT_EQ(follower.appearance(), Appearance::light);

    emitChange(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return follower.appearance() == Appearance::dark; }, 10000));
    EXPECT_EQ(QApplication::palette(), darkPalette());

    // Another key of the namespace changes nothing.
    emitChange(2, QStringLiteral("accent-color"));
    // A marker. The round trip lets both be handled while the theme still
    // follows the desktop: a misread key then shows as two extra entries in
    // the sequence of changes checked at the end. Handled later, under the
    // forced theme below, a misread would change nothing that is seen.
    emitChange(1);
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(follower.appearance(), Appearance::dark);

    // A forced theme ignores the desktop, but remembers it for "system".
    follower.setTheme(AppTheme::light);
    EXPECT_EQ(follower.appearance(), Appearance::light);
    QSignalSpy desktopChanged(&follower, &AppearanceFollower::desktopAppearanceChanged);
    emitChange(2);
    emitChange(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktopChanged.count() == 2; }, 10000));
    EXPECT_EQ(follower.appearance(), Appearance::light);
    EXPECT_EQ(QApplication::palette(), lightPalette());
    follower.setTheme(AppTheme::system);
    EXPECT_EQ(follower.appearance(), Appearance::dark);
    EXPECT_EQ(QApplication::palette(), darkPalette());

    // "No preference" later on: the GTK name decides (none here, so light).
    emitChange(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return follower.appearance() == Appearance::light; }, 10000));
    const std::vector<Appearance> expected{Appearance::light, Appearance::dark, Appearance::light,
                                           Appearance::dark, Appearance::light};
    std::vector<Appearance> seen;
    for (const QList<QVariant>& arguments : changed) seen.push_back(arguments.at(0).value<Appearance>());
    EXPECT_EQ(seen, expected);
}

TEST_F(AppearanceTest, LightShowsUntilALateAnswerArrivesWithoutBlocking) {
    startPortal();
    portal.colorScheme = 1;
    portal.holdAnswers = true;
    QApplication::setPalette(darkPalette());
    AppearanceFollower follower;
    follower.setTheme(AppTheme::system);
    // Nothing known yet: light, at once.
    EXPECT_FALSE(follower.desktopAppearance().has_value());
    EXPECT_EQ(follower.appearance(), Appearance::light);
    EXPECT_EQ(QApplication::palette(), lightPalette());

    ASSERT_TRUE(QTest::qWaitFor([&] { return portal.held.size() == 1; }, 10000));
    QDBusConnection(kPortalConnection).send(portal.answerTo(portal.held.takeFirst()));
    ASSERT_TRUE(waitForDesktop(follower));
    EXPECT_EQ(follower.appearance(), Appearance::dark);
}

TEST_F(AppearanceTest, APortalThatNeverAnswersTimesOutIntoTheGtkName) {
    startPortal();
    portal.neverAnswer = true;
    writeGtkSettings("[Settings]\ngtk-application-prefer-dark-theme=1\n");
    AppearanceFollower::Options options;
    options.portalTimeoutMs = 200;
    AppearanceFollower follower(std::move(options));
    follower.setTheme(AppTheme::system);
    EXPECT_EQ(follower.appearance(), Appearance::light);
    ASSERT_TRUE(waitForDesktop(follower));
    EXPECT_EQ(follower.appearance(), Appearance::dark);
    EXPECT_EQ(portal.reads, 1);
}

TEST_F(AppearanceTest, WithoutAPortalTheGtkThemeVariableDecides) {
    qputenv("GTK_THEME", "Adwaita-dark");
    AppearanceFollower follower;
    follower.setTheme(AppTheme::system);
    ASSERT_TRUE(waitForDesktop(follower));
    EXPECT_EQ(follower.appearance(), Appearance::dark);
}

TEST_F(AppearanceTest, WithoutASessionBusTheGtkNameIsKnownAtOnce) {
    writeGtkSettings("[Settings]\ngtk-theme-name=Adwaita-dark\n");
    AppearanceFollower::Options options;
    options.bus = QDBusConnection(QStringLiteral("no-such-connection"));
    AppearanceFollower follower(std::move(options));
    EXPECT_EQ(follower.desktopAppearance(), Appearance::dark);
    follower.setTheme(AppTheme::system);
    EXPECT_EQ(follower.appearance(), Appearance::dark);
}

// Without a portal the window reads gtk-3.0/settings.ini on its own thread:
// a FIFO there (an open that waits for a writer), a link to /dev/zero (a read
// that never ends) or a file over 64 KiB that says dark reads as no file, at
// once.
TEST_F(AppearanceTest, AGtkSettingsFileThatIsNoSettingsFileReadsAsAbsentWithoutWaiting) {
    const std::string folder = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString() + "/gtk-3.0";
    const std::string file = folder + "/settings.ini";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    const struct {
        const char* what;
        std::function<void()> build;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }},
        {"a link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", file.c_str()), 0); }},
        {"a file over the cap", [&] {
             writeGtkSettings("[Settings]\ngtk-application-prefer-dark-theme=1\n# " + QByteArray(64 * 1024, 'x') + "\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(file.c_str());
        c.build();
        auto reading = std::async(std::launch::async, [] { return gtkAppearanceFromEnvironment(); });
        // Only a watchdog for a read that waits: a reader stuck on the FIFO
        // is let go by a writer that comes and goes, and the case fails.
        if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the read waited";
            const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        EXPECT_EQ(reading.get(), Appearance::light);
    }
    ::unlink(file.c_str());
}

TEST_F(AppearanceTest, TheModelsThemeSettingReachesTheApplicationsPalette) {
    startPortal();
    portal.colorScheme = 1;
    AppearanceFollower follower;
    auto model = makeQuietModel({}, {}, [&follower](AppModel::Services& services) {
        services.appearanceHook = [&follower](AppTheme theme) { follower.setTheme(theme); };
    });
    // The stored default is "system": the portal's dark, once it answers.
    EXPECT_EQ(follower.theme(), AppTheme::system);
    ASSERT_TRUE(waitForDesktop(follower));
    EXPECT_EQ(QApplication::palette(), darkPalette());

    model->mirrors().setTheme(AppTheme::light);
    EXPECT_EQ(QApplication::palette(), lightPalette());

    // A change written to the store by another screen arrives through the sync.
    AppSettings(model->settings().store()).setTheme(AppTheme::dark);
    model->mirrors().syncFromDefaults();
    EXPECT_EQ(model->mirrors().theme(), AppTheme::dark);
    EXPECT_EQ(QApplication::palette(), darkPalette());
}

}  // namespace
}  // namespace tarnwick::testing

#include "AppearanceTests.moc"
