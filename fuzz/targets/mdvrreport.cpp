// Messages a recorder console or drive management connection receives: the
// envelope read at the consoles' offset, the queued lines, the packet reports
// with their tagged text, and the recorder's answers the drive window decodes.
// The input is one received hub frame, given to a command console of an own
// recorder, one of a network recorder, and a drive window whose request waits.
// Checks:
// - no input faults;
// - a console shows the server's line or one listed packet, and no packet while locked;
// - the drive window's partition panels show a status label or "..." only, and
//   a request that is closed leaves Cancel hidden.
#include "fuzzcheck.h"

#include "data/nvnetfunc.h"
#include "foundation/universal.h"
#include "video/engine/nvnetcommsfrm.h"
#include "video/engine/nvnethdddebugfrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

struct Forms
{
    Forms()
    {
        own.setdevicetype(dtvelmoramdvr);
        own.SelectAll1Click();
        own.buildmonitorlist();
        network.setdevicetype(dtnvnet);
        network.SelectAll1Click();
        network.buildmonitorlist();
        drive.setdevicetype(dtvelmoraR7410);
    }
    Tmdvrcommsform own, network;
    Tmdvrhdddebugform drive;
};

Forms& forms()
{
    static Forms* f = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "vo_fuzz_mdvrreport";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        return new Forms;
    }();
    return *f;
}

bool partitiontext(const QString& text)
{
    if (text == QLatin1String("..."))
        return true;
    for (int code = 0; code <= 8; ++code)
        if (text == getdevicestatuslabel(code))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Forms& f = forms();
    const QByteArray message = fuzz::bytes(data, size);
    for (Tmdvrcommsform* console : {&f.own, &f.network}) {
        for (bool locked : {false, true}) {
            console->receivepacket->clear();
            console->rxcommslock->setChecked(locked);
            console->link->received(message);
            console->debugdisplay();
            const QString shown = console->receivepacket->toPlainText();
            const bool line = shown.startsWith(QLatin1String("Error : ")) || shown == QLatin1String("Debug Connected");
            if (locked)
                FUZZ_CHECK(shown.isEmpty() || line, "a locked console lists no packet");
            else
                FUZZ_CHECK(shown.isEmpty() || line || shown.contains(QLatin1String(" | ")), "a line or a packet");
        }
    }
    Tmdvrhdddebugform& d = f.drive;
    for (QLabel* l : {d.hddpart1, d.hddpart2, d.sdpart1, d.sdpart2})
        l->setText(QStringLiteral("..."));
    d.factiverequest = 0x8C03;
    d.cancelbtn->setVisible(true);
    d.link->received(message);
    d.debugdisplay();
    for (QLabel* l : {d.hddpart1, d.hddpart2, d.sdpart1, d.sdpart2})
        FUZZ_CHECK(partitiontext(l->text()), "a partition shows a status label");
    if (d.factiverequest == 0)
        FUZZ_CHECK(d.cancelbtn->isHidden(), "a closed request hides Cancel");
    QCoreApplication::processEvents();
    return 0;
}
