// "Display All Assets on Map": the active asset panel is handed the map.

#include "shell/mainfrm_focusfakes.h"

#include <QAction>

namespace {

class allassetslist : public focuslist
{
public:
    using focuslist::focuslist;
    void displayallassetsonmap(amaptrackpanel* map) override { maps.push_back(map); }
    std::vector<amaptrackpanel*> maps;
};

using AllAssetsOnMap = FocusWindow;

} // namespace

TEST_F(AllAssetsOnMap, TheActiveListGetsTheActiveMapElseTheMainMap)
{
    registerfake<allassetslist>(spkassetlist);
    start();
    ASSERT_NE(form->displayallassetsaction, nullptr);
    // No asset panel yet: nothing to hand the map to.
    form->displayallassetsaction->trigger();
    auto* list = dynamic_cast<allassetslist*>(form->newassetlist(aotorg, 12, 12, 0, 0, "Acme", QString(), 0));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(form->mainmapframe(), nullptr);
    form->displayallassetsaction->trigger();
    ASSERT_EQ(list->maps.size(), 1u);
    EXPECT_EQ(list->maps[0], form->mainmapframe());

    amaptrackpanel* other = form->loadnewmap(true, false);
    ASSERT_NE(other, nullptr);
    form->factivemap = other;
    form->displayallassetsaction->trigger();
    ASSERT_EQ(list->maps.size(), 2u);
    EXPECT_EQ(list->maps[1], other);
}
