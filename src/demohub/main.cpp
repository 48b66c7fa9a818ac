// vo-demohub: the demonstration hub on a loopback address. Prints
// "vo-demohub listening on <address>:<port>" once it accepts clients and runs
// until it gets SIGINT or SIGTERM.
#include "demohub/demofleet.h"
#include "demohub/demohub.h"
#include "demohub/mapwebservice.h"
#include "demohub/videosamples.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>

// Without --write-samples it runs in a fixed order: block signals, read settings, start the hub,
// write the client files, announce the ports, wait. It returns 0 after finished work or a stop
// signal, 1 when a step such as starting or writing fails, and 2 when the settings file or an
// option value is refused.
int main(int argc, char** argv)
{
    // --write-samples FOLDER: the recorder's sample files, then exit. The burnt-in
    // texts need fonts, so this runs under a (headless) GUI application.
    for (int i = 1; i + 1 < argc; ++i) {
        // The loop bound keeps argv[i + 1] valid. A bare --write-samples as the last argument is
        // therefore not taken here; it reaches the parser below, which reports the missing value.
        if (std::strcmp(argv[i], "--write-samples") != 0)
            continue;
        // A platform the user chose in the environment is kept. The variable has to be set before
        // QGuiApplication is made, because its constructor loads the platform plugin.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        const QString folder = QString::fromLocal8Bit(argv[i + 1]);
        QString error;
        if (!writedemovideosamples(folder, 15, &error)) {
            std::fprintf(stderr, "vo-demohub: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("vo-demohub wrote the video samples into %s\n", qPrintable(folder));
        return 0;
    }
    // Signals are taken by sigwait below, never by the hub's threads.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // New threads inherit the signal mask of the thread that makes them, so this must come before
    // the application and the hub can start any. A thread with SIGTERM unblocked could take it
    // with the default action and end the process past sigwait.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    // The recorders' test pattern burns its texts in, which needs fonts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vo-demohub"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Demonstration hub for Vidadev Oruz (loopback only)"));
    parser.addHelpOption();
    const QCommandLineOption settingsfile(QStringLiteral("settings"),
                                          QStringLiteral("INI file with [Hub], [Users] and [Map] sections."),
                                          QStringLiteral("file"));
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("Loopback address to listen on."),
                                     QStringLiteral("address"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (0: a free one)."), QStringLiteral("port"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the fleet's drive."),
                                  QStringLiteral("number"));
    const QCommandLineOption interval(QStringLiteral("interval-ms"),
                                      QStringLiteral("Milliseconds between position messages."), QStringLiteral("ms"));
    const QCommandLineOption fleetsize(QStringLiteral("fleet-size"), QStringLiteral("Vehicles of the fleet (50)."), QStringLiteral("count"));
    const QCommandLineOption mapdate(QStringLiteral("map-date"),
                                     QStringLiteral("Packed date of the demonstration map set."), QStringLiteral("date"));
    const QCommandLineOption printmapdate(QStringLiteral("print-map-date"),
                                          QStringLiteral("Print the map set date the hub announces and exit."));
    const QCommandLineOption demopassword(QStringLiteral("demo-password"),
                                          QStringLiteral("Password of the user \"demo\"."), QStringLiteral("password"));
    const QCommandLineOption supervisorpassword(QStringLiteral("supervisor-password"),
                                                QStringLiteral("Password of the user \"supervisor\"."),
                                                QStringLiteral("password"));
    const QCommandLineOption orgadminpassword(QStringLiteral("orgadmin-password"),
                                              QStringLiteral("Password of the user \"orgadmin\"."),
                                              QStringLiteral("password"));
    const QCommandLineOption clientsettings(QStringLiteral("client-settings"),
                                            QStringLiteral("Point this client settings file at the hub once it listens."),
                                            QStringLiteral("file"));
    const QCommandLineOption clientuser(
        QStringLiteral("client-user"),
        QStringLiteral("User the client settings name: demo (default), orgadmin or supervisor."), QStringLiteral("user"));
    const QCommandLineOption writesamples(QStringLiteral("write-samples"),
                                          QStringLiteral("Write the recorder's sample video files into folder and exit."),
                                          QStringLiteral("folder"));
    const QCommandLineOption siteadminstore(
        QStringLiteral("siteadmin-store"),
        QStringLiteral("SQLite file of the site administration tables (made and seeded when missing)."),
        QStringLiteral("file"));
    parser.addOptions({writesamples, siteadminstore, clientuser, clientsettings, settingsfile, address, port, seed, interval, fleetsize, mapdate, printmapdate, demopassword,
                       supervisorpassword, orgadminpassword});
    // process() ends the program itself for --help, an unknown option or a missing value, so the
    // code below only has to judge the values.
    parser.process(app);

    tdemosettings settings;
    QString error;
    // The file is loaded before the options are looked at, so an option given on the command line
    // overrides the same setting of the file.
    if (parser.isSet(settingsfile) && !settings.load(parser.value(settingsfile), &error)) {
        std::fprintf(stderr, "vo-demohub: %s\n", qPrintable(error));
        return 2;
    }
    bool ok = true;
    // Leaves the target as it was when the option is absent, which keeps the file's or the default
    // value. A bad number such as "--seed abc" only clears ok, so that one run reports all bad
    // numbers instead of stopping at the first.
    auto number = [&](const QCommandLineOption& o, auto& target) {
        if (!parser.isSet(o))
            return;
        bool good = false;
        const qulonglong v = parser.value(o).toULongLong(&good);
        if (!good) {
            std::fprintf(stderr, "vo-demohub: --%s needs a number\n", qPrintable(o.names().first()));
            ok = false;
            return;
        }
        target = static_cast<std::remove_reference_t<decltype(target)>>(v);
    };
    if (parser.isSet(address))
        settings.address = parser.value(address);
    number(port, settings.port);
    number(seed, settings.seed);
    number(interval, settings.positionintervalms);
    number(mapdate, settings.mapdate);
    // The count is kept in 64 bits until its range is checked: 4294967297 cut to a 32-bit int
    // would be 1 and pass.
    qulonglong vehicles = qulonglong(settings.vehicles);
    number(fleetsize, vehicles);
    // This also checks a count that came from the settings file, as vehicles starts from it. A
    // negative one turns into a huge unsigned number here and fails the upper bound.
    if (vehicles < 1 || vehicles > qulonglong(maxdemofleetsize)) {
        std::fprintf(stderr, "vo-demohub: --fleet-size needs a number from 1 to %d\n", maxdemofleetsize);
        ok = false;
    }
    settings.vehicles = int(std::min(vehicles, qulonglong(maxdemofleetsize)));
    if (parser.isSet(siteadminstore))
        settings.siteadminstore = parser.value(siteadminstore);
    if (parser.isSet(demopassword))
        settings.demopassword = parser.value(demopassword);
    if (parser.isSet(supervisorpassword))
        settings.supervisorpassword = parser.value(supervisorpassword);
    if (parser.isSet(orgadminpassword))
        settings.orgadminpassword = parser.value(orgadminpassword);
    if (parser.isSet(clientuser)) {
        settings.clientuser = parser.value(clientuser);
        // Checked before anything listens, so a mistyped user does not leave a client settings
        // file naming somebody the hub does not know.
        if (!tdemosettings::knownuser(settings.clientuser)) {
            std::fprintf(stderr, "vo-demohub: --client-user must be demo, orgadmin or supervisor\n");
            ok = false;
        }
    }
    if (!ok)
        return 2;

    tdemohub hub(settings);
    // The date is asked of the hub and not of the local settings, since the option promises the
    // date the hub announces. It ends before start(), so no client is served.
    if (parser.isSet(printmapdate)) {
        std::printf("%u\n", hub.settings().mapdate);
        return 0;
    }
    if (!hub.start(&error)) {
        std::fprintf(stderr, "vo-demohub: %s\n", qPrintable(error));
        return 1;
    }
    // The map web service on a port of its own; its authority goes to the demo folder.
    tmapwebservice mapservice;
    // Stays empty without --client-settings; the web service is then neither started nor named to
    // a client.
    QString authority;
    if (parser.isSet(clientsettings)) {
        if (!mapservice.start(settings.address, &error)) {
            std::fprintf(stderr, "vo-demohub: %s\n", qPrintable(error));
            return 1;
        }
        // The settings file's folder wins over that of the client settings: with --settings
        // /tmp/demo/hub.ini the authority becomes /tmp/demo/mapservice-authority.pem. The path is
        // absolute, so it holds for a client started from another folder.
        const QString folder = QFileInfo(parser.isSet(settingsfile) ? parser.value(settingsfile)
                                                                    : parser.value(clientsettings)).absolutePath();
        authority = folder + QStringLiteral("/mapservice-authority.pem");
        if (!mapservice.writeauthority(authority)) {
            std::fprintf(stderr, "vo-demohub: the map service authority %s cannot be written\n", qPrintable(authority));
            return 1;
        }
    }
    // Has to follow hub.start(), because with port 0 the real port is known only then, and the map
    // service's start, which settles the host and authority passed here.
    if (parser.isSet(clientsettings) &&
        !writeclientsettings(parser.value(clientsettings), settings, hub.port(), &error, mapservice.host(), authority)) {
        std::fprintf(stderr, "vo-demohub: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("vo-demohub video server on %s:%u\n", qPrintable(settings.address), unsigned(hub.videoport()));
    std::printf("vo-demohub listening on %s:%u\n", qPrintable(settings.address), unsigned(hub.port()));
    // Output into a pipe or file is buffered, and sigwait blocks next; without the flush a script
    // waiting for the "listening" line would not see it. The client files are already written by
    // then.
    std::fflush(stdout);
    int sig = 0;
    // A signal that came since the mask was set is still pending and is taken at once. The main
    // thread runs no Qt event loop, so nothing may count on events being delivered to it. On
    // return the map service is destroyed before the hub.
    sigwait(&stops, &sig);
    return 0;
}
