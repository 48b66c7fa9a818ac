// The system log lines the main window sends for the panels.

#include "shell/mainfrm_focusfakes.h"

#include "foundation/threadfunc_workers.h"
#include "support/qtwait.h"

namespace {

class Usage : public FocusWindow
{
protected:
    QStringList logrequests() const
    {
        QStringList out;
        for (const auto& r : functions->requests())
            if (r.dataid == QLatin1String("SYSTEMLOGMSG"))
                out << QString::number(r.cmd) + QLatin1Char(' ') + r.body;
        return out;
    }
};

} // namespace

TEST_F(Usage, SystemLogLineIsSentOnlyWithTextFromAHandOver)
{
    start();
    tsimpleexecthread empty;
    form->systemlogmessageSend(&empty);
    QObject notathread;
    form->systemlogmessageSend(&notathread);
    form->systemlogmessageSend(nullptr);
    tsimpleexecthread line;
    line.setInfo(QStringLiteral("Directions from A to B"));
    form->systemlogmessageSend(&line);
    VO_TRY_COMPARE(logrequests().size(), 1);
    EXPECT_EQ(logrequests().front(), "8 <logdata>Directions from A to B</logdata>");
}
