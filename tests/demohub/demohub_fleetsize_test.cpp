#include <QProcess>

#include <gtest/gtest.h>

// The fleet size the program takes: from one vehicle to as many as the device
// numbers leave room for; anything else is refused before the hub starts.
TEST(DemoHubProgram, FleetSizeIsTakenInItsRangeOnly)
{
    const struct
    {
        const char* value;
        const char* said;
    } refused[] = {{"0", "from 1 to 10000"}, {"10001", "from 1 to 10000"}, {"-3", "needs a number"},
                   {"many", "needs a number"}};
    for (const auto& r : refused) {
        QProcess p;
        p.start(QStringLiteral(VO_DEMOHUB_PATH), {QStringLiteral("--fleet-size"), QLatin1String(r.value)});
        ASSERT_TRUE(p.waitForFinished(10000)) << r.value;
        EXPECT_EQ(p.exitCode(), 2) << r.value;
        EXPECT_TRUE(p.readAllStandardError().contains(r.said)) << r.value;
    }
    // A large fleet starts and listens.
    QProcess hub;
    hub.start(QStringLiteral(VO_DEMOHUB_PATH), {QStringLiteral("--port"), QStringLiteral("0"),
                                                QStringLiteral("--fleet-size"), QStringLiteral("5000")});
    ASSERT_TRUE(hub.waitForStarted());
    QByteArray out;
    while (!out.contains("listening on") && hub.waitForReadyRead(120000))
        out += hub.readAllStandardOutput();
    EXPECT_TRUE(out.contains("listening on")) << hub.readAllStandardError().toStdString();
    hub.terminate();
    hub.waitForFinished();
}
