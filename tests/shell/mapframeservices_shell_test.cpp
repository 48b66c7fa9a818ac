// The map frames' calls reach the running main window: its map editors and
// its received reports.

#include "shell/mainfrm_focusfakes.h"

#include "data/options.h"
#include "gis/mapfrme_services.h"
#include "shell/mainformservices.h"
#include "shell/mapframeservices_shell.h"

#include <QFile>

#include <functional>

namespace {

// A map editor that records the points of interest it is asked to start.
class poimap : public focusmap
{
public:
    using focusmap::focusmap;
    void addPOI(double lng, double lat) override { points.push_back({lng, lat}); }
    std::vector<std::pair<double, double>> points;
};

class MapFrameServices : public FocusWindow
{
protected:
    void SetUp() override
    {
        FocusWindow::SetUp();
        registerfake<fakeviewer>(spkreportviewer);
        registermapframeservices();
    }
    void TearDown() override
    {
        mapframeservices() = {};
        FocusWindow::TearDown();
    }
};

} // namespace

TEST_F(MapFrameServices, PointsOfInterestGoToTheOrganisationsEditorOnly)
{
    const amapframeservices& s = mapframeservices();
    ASSERT_TRUE(s.haseditmap && s.addeditmappoi && s.openreceivedreports);
    // No window yet: nothing to ask.
    EXPECT_FALSE(s.haseditmap(22));
    s.addeditmappoi(22, afloatpoint{28.1, -26.0});

    start();
    registerfake<poimap>(spkmaptrack);
    options().userlevel = ulorg;
    options().functionlevel = fladministrator;
    EXPECT_FALSE(s.haseditmap(22));
    form->PointsandAreasofInterest1Click();
    ASSERT_EQ(form->editmaps.size(), 1u);
    auto* editor = dynamic_cast<poimap*>(form->editmaps.begin()->second.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(s.haseditmap(22));
    EXPECT_FALSE(s.haseditmap(5));

    // The map frames give longitude first, the asset panels latitude first
    // (through the window's services): both reach the editor the same way.
    struct caller {
        const char* name;
        std::function<void(std::uint32_t orgid, double lng, double lat)> add;
    };
    const caller callers[] = {
        {"map frame", [&](std::uint32_t org, double lng, double lat) { s.addeditmappoi(org, afloatpoint{lng, lat}); }},
        {"asset panel", [](std::uint32_t org, double lng, double lat) {
             mainformservices()->addeditmappoi(org, lat, lng);
         }}};
    for (const caller& c : callers) {
        SCOPED_TRACE(c.name);
        editor->points.clear();
        c.add(5, 1, 2);
        c.add(22, 28.14, -26.0025);
        ASSERT_EQ(editor->points.size(), 1u);
        // Longitude first, as the editor's points carry it.
        EXPECT_EQ(editor->points[0], std::make_pair(28.14, -26.0025));

        // A closing window is asked nothing more.
        form->stopping = true;
        EXPECT_FALSE(s.haseditmap(22));
        c.add(22, 3, 4);
        EXPECT_EQ(editor->points.size(), 1u);
        form->stopping = false;
    }
}

TEST_F(MapFrameServices, BuiltReportOpensInAViewer)
{
    start();
    const QString file = dir.filePath(QStringLiteral("MapReport.vrf"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("report");
    f.close();
    mapframeservices().openreceivedreports(file);
    const auto viewers = panels(dpreportviewer);
    ASSERT_EQ(viewers.size(), 1u);
    auto* viewer = contentof<fakeviewer>(viewers[0], "REPORTPANEL");
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->file, file);
    EXPECT_FALSE(viewer->fkeepreportfile);
    EXPECT_TRUE(QFile::exists(file));
}
