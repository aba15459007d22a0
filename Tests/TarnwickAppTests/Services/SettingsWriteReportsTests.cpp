#include "Tarnwick/Services/SettingsWriteReports.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include "Support/TempDir.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick {
namespace {

using testing::TempDir;

// A failed write is reported once; the next failure only after a write
// succeeded in between. The config folder is made unwritable by a regular
// file standing where it should be (permissions would not stop root).
TEST(SettingsWriteReports, TellsAFailedWriteOnceUntilAWriteSucceeds) {
    TempDir tmp;
    tmp.write("config", "a file, not a folder");
    auto store = std::make_shared<SettingsStore>(tmp / "config/Tarnwick/settings.json");
    std::vector<std::string> reports;
    SettingsWriteReports watch(store, [&](const std::string& message) { reports.push_back(message); });
    QSignalSpy checked(&watch, &SettingsWriteReports::checked);
    // Assigns a value and waits until its write has been checked.
    auto change = [&](int value) {
        const int before = checked.count();
        store->set("com.tarnwick.test", value);
        return QTest::qWaitFor([&] { return checked.count() > before; }, 10000);
    };
    const std::string failure = "Could not save the settings (Not a directory).";

    ASSERT_TRUE(change(1));
    EXPECT_EQ(reports, std::vector<std::string>{failure});
    ASSERT_TRUE(change(2));  // still failing: not told again
    EXPECT_EQ(reports.size(), 1u);

    std::filesystem::remove(tmp / "config");
    ASSERT_TRUE(change(3));  // written
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_FALSE(store->lastWriteError());
    EXPECT_EQ(store->storedValue("com.tarnwick.test"), nlohmann::json(3));

    std::filesystem::remove_all(tmp / "config/Tarnwick");
    tmp.write("config/Tarnwick", "in the way again");
    ASSERT_TRUE(change(4));  // failing after a success: told again
    EXPECT_EQ(reports, (std::vector<std::string>{failure, failure}));
}

}  // namespace
}  // namespace tarnwick
