// Report structures: the input as our report template, parsed, written again
// and rendered to PDF with a small table.
// Checks:
// - parsing and rendering any input is without fault;
// - a parsed structure survives being written and read again with the same
//   pages, bands and objects.
#include "fuzzcheck.h"

#include "platform/reportengine/reportengine.h"

#include <QGuiApplication>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "vo_fuzz_reportstructure";
            static char* argv[] = {name, nullptr};
            new QGuiApplication(argc, argv);
        }
        return true;
    }();
    (void)app;
    using namespace vo::reportengine;
    Template t;
    QString error;
    if (!parse(fuzz::bytes(data, size), t, error))
        return 0;
    Template again;
    FUZZ_CHECK(parse(save(t), again, error), "a written structure reads back");
    FUZZ_CHECK(again.pages.size() == t.pages.size(), "pages survive");
    for (int p = 0; p < t.pages.size(); ++p) {
        FUZZ_CHECK(again.pages[p].bands.size() == t.pages[p].bands.size(), "bands survive");
        for (int b = 0; b < t.pages[p].bands.size(); ++b)
            FUZZ_CHECK(again.pages[p].bands[b].objects.size() == t.pages[p].bands[b].objects.size(), "objects survive");
    }
    // Rendering is bounded: a structure of many pages is only parsed.
    int bands = 0;
    for (const Page& p : t.pages)
        bands += int(p.bands.size());
    if (t.pages.size() > 4 || bands > 40)
        return 0;
    Table table;
    table.rows = {{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}};
    (void)renderpdf(t, &table, {}, error);
    return 0;
}
