/*
 * Checks the registry that turns a panel kind into a panel through a registered factory, and how
 * long the resulting panels live. A test registers a factory, asks for a panel under an owner
 * widget, and registers an empty factory to clear the kind again. That last step matters because
 * the registry is shared between tests and some factories hold references to a test's locals. With
 * nothing registered, createshellpanel falls back to a placeholder while createtypedpanel gives
 * null. Both a panel that is its own widget and a handle that merely points to one are covered,
 * and either must go when the widget is deleted.
 */
#include "shell/shellpanels.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Answers false to checkifmapcanclose, the opposite of the placeholder, so the reply shows which
// of the two was asked. The list of calls belongs to the test and must outlive the panel.
class RecordingMap : public ashellpanel
{
public:
    explicit RecordingMap(QWidget* owner, QStringList& calls) : fwidget(new QWidget(owner)), fcalls(calls) {}
    QWidget* widget() override { return fwidget; }
    void setmapids(const QString& ids) override { fcalls << "setmapids " + ids; }
    bool checkifmapcanclose() override { return false; }

private:
    QWidget* fwidget;
    QStringList& fcalls;
};

TEST(ShellPanels, UnregisteredKindGivesALabelledPlaceholder)
{
    QWidget owner;
    auto panel = createshellpanel(spkvideohold, &owner);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->placeholder());
    auto* label = qobject_cast<QLabel*>(panel->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Video Hold (not available)");
    EXPECT_EQ(label->parent(), &owner);
    // A placeholder has nothing to lose, so it must not hold up closing.
    EXPECT_TRUE(panel->checkifmapcanclose());
}

TEST(ShellPanels, RegisteredFactoryMakesThePanel)
{
    QStringList calls;
    registershellpanel(spkmaptrack, [&calls](QWidget* owner) { return std::make_unique<RecordingMap>(owner, calls); });
    QWidget owner;
    auto panel = createshellpanel(spkmaptrack, &owner);
    EXPECT_FALSE(panel->placeholder());
    panel->setmapids("0000000100000001");
    EXPECT_FALSE(panel->checkifmapcanclose());
    EXPECT_EQ(calls, QStringList{"setmapids 0000000100000001"});
    registershellpanel(spkmaptrack, {});
    EXPECT_FALSE(shellpanelregistered(spkmaptrack));
    EXPECT_TRUE(createshellpanel(spkmaptrack, &owner)->placeholder());
}

} // namespace

namespace {

// Widget and panel are one object here, so deleting the widget deletes the panel with it.
class fakemap : public QWidget, public amaptrackpanel
{
public:
    explicit fakemap(QWidget* owner) : QWidget(owner) {}
    QWidget* widget() override { return this; }
    void setcanfloat(bool) override {}
    void setfloatingform(bool) override {}
    void registermonitorasset(const QString&, std::uint32_t, bool) override {}
    void SetMapAsOwner() override {}
    void FocusOnMap() override {}
    std::uint32_t getfocusedasset() override { return 0; }
    void triggerassetroute(std::uint32_t, const QString&) override {}
};

// A panel kept apart from its widget.
class handlepanel : public ashellpanel
{
public:
    handlepanel(QWidget* owner, bool& deleted) : fwidget(new QWidget(owner)), fdeleted(deleted) {}
    // Leaves fwidget alone and just raises the flag, so a test can tell the end of the handle from
    // the end of the widget.
    ~handlepanel() override { fdeleted = true; }
    QWidget* widget() override { return fwidget; }

private:
    QWidget* fwidget;
    bool& fdeleted;
};

TEST(ShellPanels, TypedPanelIsMadeOnlyFromItsOwnKindAndLivesWithItsWidget)
{
    QWidget owner;
    registershellpanel(spkmaptrack, {});
    EXPECT_EQ(createtypedpanel<amaptrackpanel>(spkmaptrack, &owner), nullptr);

    // A factory giving another kind of panel makes no typed panel and leaves nothing behind.
    bool deleted = false;
    registershellpanel(spkmaptrack, [&deleted](QWidget* o) { return std::make_unique<handlepanel>(o, deleted); });
    EXPECT_EQ(createtypedpanel<amaptrackpanel>(spkmaptrack, &owner), nullptr);
    // The rejected handle is destroyed during the call, and the empty child list below shows that
    // its widget did not stay behind under owner.
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(owner.findChildren<QWidget*>().isEmpty());

    registershellpanel(spkmaptrack, [](QWidget* o) { return std::make_unique<fakemap>(o); });
    amaptrackpanel* map = createtypedpanel<amaptrackpanel>(spkmaptrack, &owner);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->widget()->parent(), &owner);
    // The reference follows the panel without owning it: it reads null once the widget is deleted,
    // where the raw map pointer would dangle.
    amapref ref = map;
    EXPECT_EQ(ref.get(), map);
    delete map->widget();
    EXPECT_EQ(ref.get(), nullptr);
    registershellpanel(spkmaptrack, {});

    // A handle apart from its widget goes when the widget does.
    deleted = false;
    registershellpanel(spkvideohold, [&deleted](QWidget* o) { return std::make_unique<handlepanel>(o, deleted); });
    ashellpanelptr held = createshellpanel(spkvideohold, &owner);
    // Needed just to reach the widget. After the delete below this pointer is dead, while held has
    // turned null by itself.
    ashellpanel* handle = held.get();
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(deleted);
    delete handle->widget();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(held.get(), nullptr);
    registershellpanel(spkvideohold, {});
}

} // namespace
