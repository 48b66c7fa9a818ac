// The program vidadev-oruz.

#include "client/clientlibraries.h"
#include "comms/commsobject_engine.h"
#include "data/options.h"
#include "platform/debuglog/debuglog.h"
#include "shell/appfrm.h"
#include "shell/logonfrm.h"
#include "shell/stallprobe.h"
#include "shell/termsignal.h"
#include "shell/velmora.h"

#include <QApplication>
#include <QLineEdit>
#include <QLockFile>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#ifndef VO_PROGRAM_VERSION
#define VO_PROGRAM_VERSION "1.0.0"
#endif

int main(int argc, char** argv)
{
    bool demologon = false;
    const char* stallprobefile = nullptr;
    qint64 stallblocksover = 80;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--demo-logon") == 0)
            demologon = true;
        else if (std::strcmp(argv[i], "--stall-probe") == 0 && i + 1 < argc)
            stallprobefile = argv[++i];
        else if (std::strcmp(argv[i], "--stall-blocks-over") == 0 && i + 1 < argc)
            stallblocksover = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--log-stderr") == 0)
            vo::debuglog::setStderr(true);
    }
    vo::debuglog::setEnabled(true);

    // Nothing else is done before this instance knows it may run.
    const std::unique_ptr<QLockFile> instance = acquiresingleinstance();
    if (!instance)
        return 0;

    // Qt 6.4's dock widgets cannot dock a floated panel again under Wayland:
    // ask for XWayland unless the platform was chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    // A logout or shutdown of the desktop stops the program as its Exit does.
    const atermsignalwatch termwatch([] { requestcleanexit(); });
    // For measuring how long the window's thread is kept from its events.
    if (stallprobefile)
        astallprobe::startwritingto(QString::fromLocal8Bit(stallprobefile), &app, stallblocksover);
    // The panel libraries put their factories into the shell's registry.
    registerclientlibraries();
    amainblockoptions mb;
    mb.programversion = QStringLiteral(VO_PROGRAM_VERSION);
    if (demologon) {
        // The demonstration presses "Login" once, with the password from the
        // environment, and only towards a hub on this machine.
        mb.firstlogon = [](QWidget* owner) {
            Tlogonform form(owner, commsengine, &options());
            logonform = &form;
            QTimer::singleShot(0, &form, [&form] {
                const QByteArray password = qgetenv("VO_DEMO_PASSWORD");
                if (!isloopbackhost(options().hostname)) {
                    form.setrunlabel(QStringLiteral("Demonstration log-on only to a hub on this machine"));
                    vo::debuglog::message(QStringLiteral("demo-logon refused: host is not a loopback address"));
                    return;
                }
                if (password.isEmpty())
                    return;
                form.passwordbox->setText(QString::fromUtf8(password));
                form.logonbtnClick();
            });
            form.exec();
            logonform = nullptr;
            return form.loginresult;
        };
    }
    const int code = runmainblock(mb);
    return code;
}
