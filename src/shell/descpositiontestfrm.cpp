/*
 * Builds a small tool window that runs one of three position checks at a fixed test point and
 * shows the resulting text with the time it took. The constructor lays out the widgets and
 * FormCreate reads the test organisation and takes a search object from the registered map engine.
 * The radio buttons choose the path through checkbtnClick: text extraction, a point and area query
 * on a short-lived client object, or the full description from the search object. FormDestroy
 * hands that object back while the same engine is still registered.
 */
#include "shell/descpositiontestfrm.h"

#include "data/dataservices.h"
#include "data/faultlog.h"
#include "data/options.h"
#include "gis/tatukgisfunc.h"
#include "gis/tatukgisfunc_clientquery.h"
#include "gis/tatukgisfunc_descpos.h"
#include "gis/tatukgisfunc_search.h"
#include "platform/ini/inifile.h"

#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

QPointer<TDescpositiontestform> descpositiontestform;

namespace {

QString booltext(bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); }

} // namespace

TDescpositiontestform::TDescpositiontestform(QWidget* owner) : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Descpositiontestform"));
    setWindowTitle(QStringLiteral("Descriptive Position Test"));
    // Closing the window deletes it, which runs FormDestroy through the destructor. The window
    // must therefore be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(466, 215);
    auto* grid = new QGridLayout(this);
    sourcetxt = new QPlainTextEdit(this);
    sourcetxt->setObjectName(QStringLiteral("sourcetxt"));
    resulttxt = new QPlainTextEdit(this);
    resulttxt->setObjectName(QStringLiteral("resulttxt"));
    timelabel = new QLabel(this);
    timelabel->setObjectName(QStringLiteral("timelabel"));
    checkbtn = new QPushButton(QStringLiteral("Check"), this);
    checkbtn->setObjectName(QStringLiteral("checkbtn"));
    poicheckbox = new QRadioButton(QStringLiteral("POI Check"), this);
    poicheckbox->setObjectName(QStringLiteral("poicheckbox"));
    simpleextractbox = new QRadioButton(QStringLiteral("Simple Extract "), this);
    simpleextractbox->setObjectName(QStringLiteral("simpleextractbox"));
    fullcheckbox = new QRadioButton(QStringLiteral("Full"), this);
    fullcheckbox->setObjectName(QStringLiteral("fullcheckbox"));
    // Radio buttons with the same parent exclude each other, so with one preselected there is
    // always a choice, and the last branch of checkbtnClick can stand for the full check.
    fullcheckbox->setChecked(true);
    grid->addWidget(sourcetxt, 0, 0, 1, 4);
    grid->addWidget(poicheckbox, 1, 0);
    grid->addWidget(simpleextractbox, 1, 1);
    grid->addWidget(fullcheckbox, 1, 2);
    grid->addWidget(checkbtn, 1, 3);
    grid->addWidget(resulttxt, 2, 0, 1, 4);
    grid->addWidget(timelabel, 3, 0, 1, 4);
    connect(checkbtn, &QPushButton::clicked, this, [this] { checkbtnClick(); });
    FormCreate();
}

TDescpositiontestform::~TDescpositiontestform()
{
    FormDestroy();
    // The pointer may already name a newer window, so it is cleared only when it still names this
    // one.
    if (descpositiontestform == this)
        descpositiontestform = nullptr;
}

void TDescpositiontestform::FormCreate()
{
    try {
        const vo::ini::IniFile ini(options().settingsfile());
        ftestorgid = std::uint32_t(ini.ReadInteger(QStringLiteral("Installation"), QStringLiteral("DescPosTestOrg"), 1));
        // The engine is remembered so that FormDestroy can compare it with the one registered
        // then. With no engine the search object stays null and the full check does nothing.
        fengine = registeredmapengine();
        fdescposobject = fengine ? fengine->createsearchobject() : nullptr;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TDescpositiontestform.FormCreate : ") + QString::fromUtf8(e.what()), &e);
    }
}

void TDescpositiontestform::FormDestroy()
{
    try {
        // The engine frees what is left of its search objects when it goes first.
        if (fdescposobject && fengine && registeredmapengine() == fengine)
            fengine->deletesearchobject(fdescposobject);
        fdescposobject = nullptr;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TDescpositiontestform.FormDestroy : ") + QString::fromUtf8(e.what()), &e);
    }
}

// An early return, or a fault that is logged below, leaves the previous result and time on screen.
void TDescpositiontestform::checkbtnClick()
{
    try {
        QElapsedTimer clock;
        // Started before the mode is chosen, so the time for a point and area check includes
        // making and deleting the query object.
        clock.start();
        const afloatpoint point{testlongitude, testlatitude};
        QString result;
        if (simpleextractbox->isChecked()) {
            // Nothing to break out of an empty source.
            const QString source = sourcetxt->toPlainText();
            if (!source.isEmpty())
                result = breakoutdescriptiveposition(point, source, {}, mfmetric, cfdegree);
        } else if (poicheckbox->isChecked()) {
            if (!mapengine)
                return;
            vozizuvavezovuv* engine = mapengine;
            amapqueryclient* made = engine->createClientQueryobject();
            // The cast gives null for another kind of query object. The pointer the engine gave
            // out is kept as well, because that is the one to hand back.
            auto* query = dynamic_cast<ttatukclientqueryobject*>(made);
            aclientqueryresult poi, aoi;
            try {
                if (query) {
                    query->forgid = ftestorgid;
                    query->searchPOI(point, -1, poi);
                    query->searchAOI(point, aoi);
                }
            } catch (...) {
                // Handed back before the fault goes on to the outer handler, which logs it;
                // without this step a failed search would leak the object.
                engine->deleteClientQueryobject(made);
                throw;
            }
            engine->deleteClientQueryobject(made);
            // Tested only after the object has been handed back, so that one of another kind is
            // not leaked either.
            if (!query)
                return;
            result = QStringLiteral("POI : ") + booltext(poi.found) + QStringLiteral(", AOI : ") + booltext(aoi.found);
        } else {
            if (!fdescposobject)
                return;
            bool found = false;
            // The full check passes the source text along with the point and organisation; the
            // found flag is not shown, only the returned text.
            result = fdescposobject->getposition_ex(point, found, dprtfinal, sourcetxt->toPlainText(), mfmetric,
                                                    cfdegree, false, QString(), QString(), ftestorgid, false, 0);
        }
        const qint64 ms = clock.elapsed();
        // Seconds within the minute in two digits, then milliseconds in three: 2345 ms shows as
        // 02.345.
        timelabel->setText(QStringLiteral("%1.%2").arg(ms / 1000 % 60, 2, 10, QLatin1Char('0')).arg(ms % 1000, 3, 10,
                                                                                                   QLatin1Char('0')));
        resulttxt->setPlainText(result);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TDescpositiontestform.checkbtnClick : ") + QString::fromUtf8(e.what()), &e);
    }
}
